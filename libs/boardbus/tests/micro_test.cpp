// The microcontroller facade over the simulated board.

#include "boardbus/micro.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace micro {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using simboard::Answer;
using wirebus::Bytes;

class Facade : public wirebus::testing::OverSimBoard {
 protected:
  Controller& controller() { return *controller_; }
  void SetUp() override {
    OverSimBoard::SetUp();
    controller_ = std::make_unique<Controller>(comm_, log_);
  }
  std::unique_ptr<Controller> controller_;
};

TEST_F(Facade, TheDeviceInformationWhole) {
  board_->Edit([](simboard::BoardState& s) {
    s.micro.version = {2, 1, 5};
    s.micro.model = 18;
    s.micro.serial_number = {'A', 'B', 0xE9, '1'};
    s.dsp.project_name = "SIMAMP-8";
    s.dsp.project_revision = {1, 2, 3};
    s.dsp.sample_rate = {4, 8, 0, 0};
    s.dsp.param_file_name = "SIMAMP-8-params";
    s.dsp.param_revision = {4, 5, 6};
  });
  const DeviceInfo info = controller().GetDeviceInfo();
  EXPECT_EQ(basekit::Format("%+v", info),
            "{Model:18 SerialNumber:AB\u00e91 FirmwareVersion:2.1.5 ProjectHeader:{SigmaStudioProjectName:SIMAMP-8 "
            "SigmaStudioProjectRev:1.2.3 SampleRate:4800} ParamHeader:{ParamFileName:SIMAMP-8-params ParamRev:4.5.6}}");
}

TEST_F(Facade, EachFailedQueryIsLoggedAndStandsInForItsValues) {
  board_->ScriptOnce(0x80, 0x80, Answer::Data({}, 0x01));
  board_->ScriptOnce(0x88, 0x80, Answer::Data({}, 0x02));
  board_->ScriptOnce(0x88, 0x81, Answer::Data({}, 0x03));
  board_->ScriptOnce(0x80, 0x9A, Answer::Data({}, 0x1C));
  board_->ScriptOnce(0x80, 0xA2, Answer::Data({}, 0x09));
  const DeviceInfo info = controller().GetDeviceInfo();
  EXPECT_EQ(info.FirmwareVersion, "HAL_ERROR");
  EXPECT_EQ(info.Project.SigmaStudioProjectName, "HAL_BUSY");
  EXPECT_EQ(info.Project.SampleRate, "HAL_BUSY");
  EXPECT_EQ(info.Param.ParamFileName, "HAL_TIMEOUT");
  EXPECT_EQ(info.Param.ParamRev, "HAL_TIMEOUT");
  EXPECT_EQ(info.Model, "28");  // the failure's code byte, 0x1C
  EXPECT_EQ(info.SerialNumber, "FM24CL64_READ_ERR");
  std::lock_guard lock(lines_mutex_);
  const std::string logged = basekit::Join(lines_, "");
  EXPECT_THAT(logged, HasSubstr("[ERROR] error getting micro firmware version: HAL_ERROR"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error getting project header : HAL_BUSY"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error getting param header : HAL_TIMEOUT"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error getting model :INFO_MOD_TYPE_ERR"));
  EXPECT_THAT(logged, HasSubstr("[ERROR] error getting serial number : FM24CL64_READ_ERR"));
}

TEST_F(Facade, AHeaderOfAnotherLengthIsAnUnknownError) {
  board_->ScriptOnce(0x88, 0x80, Answer::Data(Bytes(39, 'x')));
  board_->ScriptOnce(0x88, 0x81, Answer::Data(Bytes(37, 'x')));
  const DeviceInfo info = controller().GetDeviceInfo();
  EXPECT_EQ(info.Project.SigmaStudioProjectName, "unknown error");
  EXPECT_EQ(info.Project.SigmaStudioProjectRev, "unknown error");
  EXPECT_EQ(info.Project.SampleRate, "unknown error");
  EXPECT_EQ(info.Param.ParamRev, "unknown error");
  EXPECT_EQ(info.FirmwareVersion, "2.1.5");
  EXPECT_EQ(info.Model, "17");
}

TEST_F(Facade, ReadingsOfTheMicrocontroller) {
  board_->Edit([](simboard::BoardState& s) {
    s.micro.temperature[1][2] = 0;
    s.micro.temperature[0][1] = 45;
    s.micro.protection[1][3] = 2;
    s.micro.impedances = {8000, 7990, 4000, 0x01020304, 0, 0, 0, 1};
    s.micro.config = {0x01, 0x80, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
  });
  EXPECT_EQ(controller().GetChannelTemperature(1, 2).value, 90);  // a 0 reads 90
  EXPECT_EQ(controller().GetChannelTemperature(0, 1).value, 45);
  EXPECT_EQ(controller().GetChannelProtection(1, 3).value, 2);
  auto impedances = controller().GetImpedances();
  ASSERT_TRUE(impedances) << impedances.error().Text();
  EXPECT_EQ(*impedances, (std::vector<std::uint64_t>{8000, 7990, 4000, 0x01020304, 0, 0, 0, 1}));
  auto flags = controller().GetConfig();
  ASSERT_TRUE(flags) << flags.error().Text();
  ASSERT_EQ(flags->expected.size(), 32u);
  ASSERT_EQ(flags->detected.size(), 32u);
  EXPECT_EQ(flags->detected[0], 1);   // bit 0 of byte 0
  EXPECT_EQ(flags->detected[15], 1);  // bit 7 of byte 1
  EXPECT_EQ(flags->detected[1], 0);
  EXPECT_EQ(flags->expected[0], 1);   // flags 32 on: byte 4
  EXPECT_EQ(flags->expected[1], 1);
  EXPECT_EQ(flags->expected[2], 0);
  EXPECT_EQ(controller().GetBoardRevision().value_or(0), 3);
  EXPECT_EQ(Controller::ReturnStatusString(32), "not found");

  board_->ScriptOnce(0x80, 0xA9, Answer::Data({1, 2, 3}));
  EXPECT_EQ(controller().GetConfig().error().Text(), "wrong response data size, length=24, expected=64");
  board_->ScriptOnce(0x80, 0xB6, Answer::Data(Bytes(31)));
  EXPECT_FALSE(controller().GetImpedances());
  board_->ScriptOnce(0x80, 0x9B, Answer::Data({}));
  const Reading empty = controller().GetChannelTemperature(0, 0);
  EXPECT_FALSE(empty.ok());  // too little data is a failure, not a reading
}

TEST_F(Facade, AFailedReadingGivesItsCode) {
  board_->ScriptOnce(0x80, 0x88, Answer::Data({}, 0x03));
  const Reading reading = controller().GetTemperatureThreshold();
  EXPECT_EQ(reading.value, 3);
  EXPECT_EQ(reading.error->Text(), "HAL_TIMEOUT");
}

TEST_F(Facade, PowerCodeFourIsSuccessAndOthersAreNot) {
  board_->Edit([](simboard::BoardState& s) { s.micro.power = 1; });
  EXPECT_TRUE(controller().Power(1));  // already on: MAIN_WRONG_STATUS
  EXPECT_TRUE(controller().Power(0));
  EXPECT_EQ(board_->State().micro.power, 0);
  board_->ScriptOnce(0x80, 0x9E, Answer::Result(0x05));
  EXPECT_EQ(controller().Power(1).error().Text(), "M24M01_WRITE_ERR");
}

TEST_F(Facade, SettersReachTheDevice) {
  ASSERT_TRUE(controller().SetTemperatureThreshold(0x155));  // the low 8 bits
  ASSERT_TRUE(controller().SetFrontalButtonLEDStatus(1, 2, 3, 4, 0x1FF));
  ASSERT_TRUE(controller().SetChannelMode(3, 1));
  ASSERT_TRUE(controller().SetAttenuation(1, 12));
  const simboard::BoardState state = board_->State();
  EXPECT_EQ(state.micro.temperature_threshold, 0x55);
  EXPECT_EQ(state.micro.button_leds, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 0xFF}));
  EXPECT_EQ(controller().GetChannelMode(3).value, 1);
  EXPECT_EQ(controller().GetAttenuation(1).value, 12);
}

TEST_F(Facade, ResetWaitsForTheMachineToBeReady) {
  board_->Edit([](simboard::BoardState& s) { s.micro.restart_delay = std::chrono::milliseconds(200); });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(controller().Reset());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(board_->State().micro.resets, 1);

  board_->Edit([](simboard::BoardState& s) { s.micro.restart_delay = std::chrono::seconds(30); });
  Controller impatient(comm_, log_, 1);
  EXPECT_EQ(impatient.Reset().error().Text(), "restart timeout [ timeout 1 seconds ] ");
  board_->ScriptOnce(0x80, 0x9D, Answer::Result(0x01));
  EXPECT_EQ(impatient.Reset().error().Text(), "HAL_ERROR");
}

TEST(FacadeVersion, VersionAndDigitTexts) {
  const Bytes reply = {0x07, 0x02, 0x01, 0x05};
  EXPECT_EQ(convertVersion(std::span(reply).subspan(1)), "2.1.5");
  EXPECT_EQ(convertVersion(Bytes{}), "");
  EXPECT_EQ(convertSliceToStringLiteral(Bytes{4, 8, 0, 0, 0}), "48000");
  EXPECT_EQ(convertVersion(Bytes{255, 0}), "255.0");
}

}  // namespace
}  // namespace micro
