#include "standins/button.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "button.grpc.pb.h"
#include "call.h"
#include "fakegrpc/matchers.h"

namespace {

using namespace buttonproto;
using fakegrpc::EqualsProto;
using standins_test::Call;
using standins_test::IsRefusal;
using standins_test::Ok;
using Stub = ButtonService::Stub;

SetGpioConfiguration Gpio(int id, int trigger, std::string address) {
  SetGpioConfiguration request;
  request.set_id(id);
  request.mutable_configuration()->set_triggervalue(trigger);
  request.mutable_configuration()->set_oscaddress(std::move(address));
  return request;
}

class ButtonTest : public testing::Test {
 protected:
  // Drops the status, so a failed call shows up as an empty configuration.
  Configuration Read() { return Call(*stub_, &Stub::GetConfiguration).reply; }

  // Declared before the stub, which needs its address; destruction runs the other way, so the stub
  // goes first.
  standins::Button button_;
  std::unique_ptr<Stub> stub_ = standins_test::Connect<ButtonService>(button_.Address());
};

TEST_F(ButtonTest, StartsWithAFrontButtonTwoInputsAndItsActions) {
  Configuration configuration = Read();
  // An assertion that stops the test, because buttons(0) below needs an element.
  ASSERT_EQ(configuration.buttons_size(), 1);
  EXPECT_EQ(configuration.buttons(0).buttonid(), 0);
  EXPECT_EQ(configuration.gpios_size(), 2);
  EXPECT_TRUE(Call(*stub_, &Stub::HasFrontalButton).reply.value());

  Actions actions = Call(*stub_, &Stub::GetActions).reply;
  ASSERT_EQ(actions.actions_size(), 3);
  EXPECT_EQ(actions.actions(1).id(), 1);
  EXPECT_EQ(actions.actions(1).name(), "standby");
}

TEST_F(ButtonTest, AButtonReadsBackWholeAsSet) {
  // The gateway's read, modify, write: every field of the button goes back.
  ButtonConfiguration button = Read().buttons(0);
  button.set_actionmid(2);
  button.set_presetguid(17);
  button.add_audiosections("INPUT");
  button.add_systemsections(5);
  button.set_upperpresstime(4000);
  ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetConfiguration, button).status));
  // Compares the whole message, so a field lost on the way fails too.
  EXPECT_THAT(Read().buttons(0), EqualsProto(button));

  // The one button has id 0, so these are its nearest neighbours on either side.
  for (int id : {1, -1}) {
    ButtonConfiguration missing;
    missing.set_buttonid(id);
    EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::SetConfiguration, missing).status,
                          "button " + std::to_string(id) + " does not exist"));
  }
  // The refused calls must not have touched the existing button.
  EXPECT_THAT(Read().buttons(0), EqualsProto(button));
}

TEST_F(ButtonTest, AGpioEntryIsAddedOrReplacedByItsTriggerValue) {
  const struct {
    SetGpioConfiguration request;
    std::vector<std::string> addresses;  // of GPIO 1's entries afterwards
  } steps[] = {
      {Gpio(1, 1, "/preset/apply"), {"/preset/apply"}},
      {Gpio(1, 0, "/standby"), {"/preset/apply", "/standby"}},
      {Gpio(1, 1, "/mute"), {"/mute", "/standby"}},
  };
  // The steps build on one another. The third repeats trigger value 1, so it replaces the first
  // entry in its place and the count stays at two.
  for (const auto& step : steps) {
    ASSERT_TRUE(Ok(Call(*stub_, &Stub::SetGpio, step.request).status));
    Configuration configuration = Read();
    std::vector<std::string> addresses;
    for (const auto& entry : configuration.gpios(1).conf()) addresses.push_back(entry.oscaddress());
    EXPECT_EQ(addresses, step.addresses) << step.request.ShortDebugString();
  }
  EXPECT_EQ(Read().gpios(0).conf_size(), 0);
  // With GPIOs 0 and 1 present, 2 is the first that is missing.
  EXPECT_TRUE(IsRefusal(Call(*stub_, &Stub::SetGpio, Gpio(2, 1, "/x")).status, "gpio 2 does not exist"));
}

}  // namespace
