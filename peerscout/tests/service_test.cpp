// The gRPC service in this process: subscribers, and SetSettings as the gateway calls it.

#include "src/service.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>
#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"
#include "peerscout.grpc.pb.h"
#include "src/server.h"
#include "src/subscribers.h"
#include "buspeers/tools.h"

namespace peerscout {
namespace {

using namespace std::chrono_literals;
using testing_support::DiscoveryFixture;
using testing_support::IpsOf;

// One SubscribeDiscovered call read on a task of its own.
class Stream {
 public:
  explicit Stream(PeerscoutService::Stub& stub) {
    reader_ = stub.SubscribeDiscovered(&context_, EmptyMessage());
    task_ = std::thread([this] {
      DiscoveryResult result;
      while (reader_->Read(&result)) results_.TrySend(IpsOf(result));
      status_ = reader_->Finish();
      results_.Close();
    });
  }
  ~Stream() {
    context_.TryCancel();
    task_.join();
  }
  std::optional<std::vector<std::string>> Next(std::chrono::milliseconds limit = 60s) {
    auto next = results_.ReceiveFor(limit);
    if (!next) return std::nullopt;
    return *next;
  }
  void Cancel() { context_.TryCancel(); }

 private:
  grpc::ClientContext context_;
  std::unique_ptr<grpc::ClientReader<DiscoveryResult>> reader_;
  basekit::Channel<std::vector<std::string>> results_{1000};
  grpc::Status status_;
  std::thread task_;
};

class Service : public DiscoveryFixture {
 protected:
  // The manager, the gRPC service on a free loopback port, and a client of it.
  void StartService(int32_t timeout = 300) {
    subscribers_ = std::make_unique<Subscribers>(log_);
    forward_to_ = subscribers_.get();
    StartManager(timeout);
    service_ = NewPeerscoutService(*manager_, *subscribers_);
    auto server = StartServer(0, *service_);
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(server->server);
    const int port = server->port;
    stub_ = PeerscoutService::NewStub(
        grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  }

  grpc::Status SetSettings(bool running, const std::string& type, int32_t timeout) {
    grpc::ClientContext context;
    Settings settings;
    settings.set_running(running);
    settings.set_servicestring(type);
    settings.set_timeout(timeout);
    EmptyMessage reply;
    return stub_->SetSettings(&context, settings, &reply);
  }

  Settings GetSettings() {
    grpc::ClientContext context;
    Settings settings;
    EXPECT_TRUE(stub_->GetSettings(&context, EmptyMessage(), &settings).ok());
    return settings;
  }

  std::vector<std::string> Discovered() {
    grpc::ClientContext context;
    DiscoveryResult result;
    EXPECT_TRUE(stub_->Discovered(&context, EmptyMessage(), &result).ok());
    return IpsOf(result);
  }

  void TearDown() override {
    if (server_) server_->Shutdown(std::chrono::system_clock::now() + 3s);
    manager_.reset();
  }

  std::unique_ptr<Subscribers> subscribers_;
  std::unique_ptr<grpc::Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<PeerscoutService::Stub> stub_;
};

TEST(Subscribers, OneThatNeverReadsIsFinishedWhileTheOthersGoOn) {
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  Subscribers subscribers(log);
  auto stalled = subscribers.Add();
  auto reader = subscribers.Add();
  DiscoveryResult result;
  for (size_t i = 0; i <= kSubscriberQueue; ++i) {
    result.add_devices()->set_ip("10.0.0." + std::to_string(i));
    subscribers.Notify(result);  // never waits
    ASSERT_TRUE(reader->queue.TryReceive());
  }
  EXPECT_TRUE(stalled->queue.Closed());
  EXPECT_EQ(subscribers.Count(), 1u);
  // What it had queued before, it still gets, in order; then its stream ends.
  for (size_t i = 0; i < kSubscriberQueue; ++i) {
    auto queued = stalled->queue.TryReceive();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->devices_size(), static_cast<int>(i + 1));
  }
  EXPECT_EQ(stalled->queue.TryReceive().error(), basekit::ChannelError::kClosed);
}

TEST_F(Service, SubscribersGetChangesOnlyAndACancelledOneIsDropped) {
  StartPeers();
  Publish("amp-1", "10.250.0.71");
  StartService();
  ASSERT_TRUE(WaitForList({"10.250.0.71"})) << avahi_->Logs();
  Stream kept(*stub_);
  Stream cancelled(*stub_);
  ASSERT_TRUE(buspeers::WaitUntil([&] { return subscribers_->Count() == 2; }));
  // Nothing at subscription: the first message is the next change.
  Publish("amp-2", "10.250.0.72");
  EXPECT_EQ(kept.Next(), (std::vector<std::string>{"10.250.0.71", "10.250.0.72"}));
  EXPECT_EQ(cancelled.Next(), (std::vector<std::string>{"10.250.0.71", "10.250.0.72"}));
  cancelled.Cancel();
  ASSERT_TRUE(buspeers::WaitUntil([&] { return subscribers_->Count() == 1; }));
  Publish("amp-3", "10.250.0.73");
  EXPECT_EQ(kept.Next(), (std::vector<std::string>{"10.250.0.71", "10.250.0.72", "10.250.0.73"}));
  EXPECT_EQ(Discovered(), (std::vector<std::string>{"10.250.0.71", "10.250.0.72", "10.250.0.73"}));
}

TEST_F(Service, SetSettingsWhileRunningAndWhileStopped) {
  StartPeers();
  Publish("amp-1", "10.250.0.81");
  Publish("other-1", "10.250.0.82", {}, "_other._tcp");
  StartService();
  ASSERT_TRUE(WaitForList({"10.250.0.81"})) << avahi_->Logs();

  // Stop while running: OK; Running stays true until the routine has ended, then an empty list.
  ASSERT_TRUE(SetSettings(false, kServiceName, 300).ok());
  auto emptied = Next();
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->ips.empty());
  EXPECT_TRUE(emptied->running);
  ASSERT_TRUE(buspeers::WaitUntil([&] { return !GetSettings().running(); }));
  EXPECT_TRUE(Discovered().empty());

  // Start while stopped: the stop's error text, and discovery starts.
  auto started = SetSettings(true, kServiceName, 300);
  EXPECT_EQ(started.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(started.error_message(), "discovery routine is already in selected state");
  EXPECT_TRUE(GetSettings().running());
  ASSERT_TRUE(WaitForList({"10.250.0.81"}));

  // A new type while running: once the old routine has ended, devices of the new type only.
  ASSERT_TRUE(SetSettings(true, "_other._tcp", 300).ok());
  EXPECT_EQ(GetSettings().servicestring(), "_other._tcp");
  ASSERT_TRUE(WaitForList({}));
  ASSERT_TRUE(WaitForList({"10.250.0.82"}));

  // Timeout 0 is stored as sent: passes follow each other without a pause, each browse window one
  // poll of 100 ms, too short for the device's announcement to come in.
  ASSERT_TRUE(SetSettings(true, "_other._tcp", 0).ok());
  EXPECT_EQ(GetSettings().timeout(), 0);
  ASSERT_TRUE(WaitForList({}));
  while (passes_.TryReceive()) {
  }
  const auto counting = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 10; ++pass) ASSERT_TRUE(passes_.ReceiveFor(60s));
  // Ten passes of the stored 300 ms pause and window would take over 6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - counting, 6s);
}

TEST_F(Service, WithoutAvahiTheListIsEmptyAndSettingsAnswerAtOnce) {
  auto bus = buspeers::PrivateBus::Start();
  ASSERT_TRUE(bus) << bus.error().Text();
  bus_ = std::move(*bus);
  StartService();
  ASSERT_TRUE(buspeers::WaitUntil([&] {
    std::lock_guard lock(log_mutex_);
    return std::any_of(log_lines_.begin(), log_lines_.end(), [](const std::string& line) {
      return line.find("[ERROR] cannot create a new Avahi server : ") != std::string::npos;
    });
  }));
  EXPECT_TRUE(Discovered().empty());
  auto answer = SetSettings(true, "_other._tcp", 500);
  EXPECT_EQ(answer.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(answer.error_message(), kNotAvailable);
  const Settings stored = GetSettings();
  EXPECT_TRUE(stored.running());
  EXPECT_EQ(stored.servicestring(), "_other._tcp");
  EXPECT_EQ(stored.timeout(), 500);
  EXPECT_EQ(SetSettings(false, kServiceName, 2000).error_message(), kNotAvailable);
  EXPECT_FALSE(GetSettings().running());
}

}  // namespace
}  // namespace peerscout
