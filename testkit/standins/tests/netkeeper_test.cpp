#include "standins/netkeeper.h"

#include <gtest/gtest.h>

#include <chrono>

#include "call.h"
#include "netservices.grpc.pb.h"
#include "technology.grpc.pb.h"

namespace {

using namespace netkeeper;
using Empty = google::protobuf::Empty;
using standins_test::Call;
using standins_test::Ok;
using ServiceStub = ServiceManager::Stub;
using TechnologyStub = TechnologyManager::Stub;

class NetkeeperTest : public testing::Test {
 protected:
  // Declared ahead of the stubs because members are initialised in order and both stubs need its
  // address; it is also destroyed after them.
  standins::Netkeeper netkeeper_;
  std::unique_ptr<ServiceStub> services_ = standins_test::Connect<ServiceManager>(netkeeper_.Address());
  std::unique_ptr<TechnologyStub> technologies_ = standins_test::Connect<TechnologyManager>(netkeeper_.Address());
};

TEST_F(NetkeeperTest, UnknownServicesAndTechnologiesAreRefusedAsTheManagerDoes) {
  DisconnectParams unknown;
  unknown.set_id("nowhere");
  ConnectionParams connect;
  connect.set_id("nowhere");
  SetIPv4ConfigSettings ipv4;
  ipv4.set_id("nowhere");
  // The braced list is built in full before the loop starts, so all four calls have been made when
  // the first status is checked.
  for (const auto& status : {Call(*services_, &ServiceStub::Connect, connect).status,
                             Call(*services_, &ServiceStub::Disconnect, unknown).status,
                             Call(*services_, &ServiceStub::Remove, unknown).status,
                             Call(*services_, &ServiceStub::SetIPv4Config, ipv4).status}) {
    EXPECT_EQ(status.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(status.error_message(), "service nowhere not found");
  }
  TechnologyName bluetooth;
  bluetooth.set_name("Bluetooth");
  const auto refused = Call(*technologies_, &TechnologyStub::Enable, bluetooth).status;
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(refused.error_message(), "technology Bluetooth not found");

  // With an id that exists, the lookup passes and the refusal now comes from the address: 300 does
  // not fit an octet, which ends at 255.
  ipv4.set_id("ethernet_020000000001_cable");
  ipv4.set_method(SetIPv4ConfigSettings::MANUAL);
  ipv4.set_address("10.0.0.300");
  const auto invalid = Call(*services_, &ServiceStub::SetIPv4Config, ipv4).status;
  EXPECT_EQ(invalid.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(invalid.error_message(), "Invalid ip");
}

TEST_F(NetkeeperTest, TheAccessPointPassPhraseIsOnlyInItsGetter) {
  APProperties settings;
  settings.set_name("Stage");
  settings.set_pwd("pass words");
  ASSERT_TRUE(Ok(Call(*technologies_, &TechnologyStub::SetAPInfo, settings).status));
  // An empty pass phrase keeps the stored one.
  settings.set_pwd("");
  ASSERT_TRUE(Ok(Call(*technologies_, &TechnologyStub::SetAPInfo, settings).status));
  const auto read = Call(*technologies_, &TechnologyStub::GetAPWifiInfo).reply;
  // The name was sent as "Stage" twice and reads back with a single "AMP-" prefix, so the prefix
  // belongs to the reply and does not pile up.
  EXPECT_EQ(read.name(), "AMP-Stage");
  EXPECT_EQ(read.pwd(), "pass words");
  const auto listed = Call(*technologies_, &TechnologyStub::ListTechnologies).reply;
  ASSERT_EQ(listed.technologies_size(), 2);
  EXPECT_EQ(listed.technologies(1).tethering_identifier(), "AMP-Stage");
  EXPECT_EQ(listed.technologies(1).tethering_passphrase(), "");
}

TEST_F(NetkeeperTest, SubscriptionsSendTheWholeListAtOnceAndOnEachChange) {
  // The context must outlive the stream reader, hence its place before it.
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));  // every read is bounded
  auto reader = services_->SubscribeServices(&context, Empty());
  Services list;
  ASSERT_TRUE(reader->Read(&list));
  EXPECT_EQ(list.services_size(), 3);
  ASSERT_TRUE(Ok(Call(*technologies_, &TechnologyStub::Scan).status));
  ASSERT_TRUE(reader->Read(&list));
  ASSERT_EQ(list.services_size(), 4);
  EXPECT_EQ(list.services(3).name(), "Cafe");
  // A second scan finds nothing new and sends nothing; the next change sends the whole list.
  ASSERT_TRUE(Ok(Call(*technologies_, &TechnologyStub::Scan).status));
  // Messages arrive in order, so a list sent by the second scan would be read below in place of
  // the one that follows this disconnect.
  DisconnectParams wired;
  wired.set_id("ethernet_020000000001_cable");
  ASSERT_TRUE(Ok(Call(*services_, &ServiceStub::Disconnect, wired).status));
  ASSERT_TRUE(reader->Read(&list));
  ASSERT_EQ(list.services_size(), 4);
  EXPECT_EQ(list.services(0).state(), "idle");
  // The subscription is still open here; cancelling ends it without waiting for the deadline.
  context.TryCancel();
}

}  // namespace
