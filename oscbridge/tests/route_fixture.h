#pragma once
// The routes of every controller over their peers: simhal for the hardware daemon, one fake server
// for the Bluetooth manager, the preset service, the network manager and the player, a recording
// stand-in for timedatectl and the reboot program, and a reply sender that keeps every reply.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basekit/files.h"
#include "basekit/reboot_guard.h"
#include "fakegrpc/fake_server.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "src/bridge.h"
#include "src/codec.h"
#include "tests/log_lines.h"

namespace oscbridge::testing {

// Under test the board's own reboot program is refused, by any path.
inline const bool kRebootGuard = [] { return ::setenv(basekit::kNoRealRebootVariable, "1", 1) == 0; }();

class KeptReplies final : public Replier {
 public:
  void Send(const Message& reply) override {
    std::lock_guard guard(mutex_);
    replies_.push_back(reply);
  }
  std::vector<Message> Take() {
    std::lock_guard guard(mutex_);
    return std::exchange(replies_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Message> replies_;
};

// "SetAlias {Alias: "amp"}": the rpc's name and its request in protobuf's short text form.
inline std::string Describe(const std::string& wire_name, const std::string& request) {
  std::string name = wire_name.substr(1);
  std::replace(name.begin(), name.end(), '/', '.');
  const auto* method = google::protobuf::DescriptorPool::generated_pool()->FindMethodByName(name);
  if (method == nullptr) return wire_name + " (unknown)";
  std::unique_ptr<google::protobuf::Message> message(
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(method->input_type())->New());
  message->ParseFromString(request);
  return method->name() + " {" + message->ShortDebugString() + "}";
}

inline constexpr const char* kAmplifierJson =
    R"({"serial":"SN-0042","model":"VT-4","platform":"rpi4","hostname":"amp-7","board-id":"B7",)"
    R"("power":5000000001,"impedance":8,"in-channels":4,"out-channels":-2})";

class Routes {
 public:
  Routes() : folder("oscbridge_routes") {
    folder.Put("amplifier.json", kAmplifierJson);
    // A stand-in for both programs: it writes its arguments to a file and fails for the zone "Bad/Zone".
    folder.Put("record.sh", "#!/bin/sh\necho \"$0 $*\" >> " + folder.PathOf("commands.txt") +
                                "\n[ \"$2\" != Bad/Zone ]\n");
    std::filesystem::permissions(folder.PathOf("record.sh"), std::filesystem::perms::owner_all);
    auto started = simhal::SimHal::Start({});
    if (!started) throw std::runtime_error(started.error().Text());
    hal = std::move(*started);
    BridgeSettings settings{
        .peers = {.bluetooth = fake.Address(), .presets = fake.Address(), .hal = hal->Address(),
                  .network = fake.Address(), .player = fake.Address()},
        .scheme = std::string(VANTREL_SOURCE_DIR) + "/testkit/simhal/fixtures/scheme.json",
        .system = {.amplifier = folder.PathOf("amplifier.json"), .timedatectl = folder.PathOf("record.sh"),
                   .reboot = folder.PathOf("record.sh")},
        .dispatcher = {}};
    auto made = Bridge::Create(settings, replies, clock, lines.log);
    if (!made) throw std::runtime_error(made.error().Text());
    bridge = std::move(*made);
  }

  // Runs the message through the routes in this task, as the dispatcher would.
  std::size_t Send(const Message& message) { return bridge->routes().Dispatch(message); }

  // The calls the fake and simhal received since the last look, described.
  std::vector<std::string> FakeCalls() {
    std::vector<std::string> described;
    const auto calls = fake.Calls();
    for (std::size_t i = fake_seen_; i < calls.size(); ++i) described.push_back(Describe(calls[i].method, calls[i].request));
    fake_seen_ = calls.size();
    return described;
  }
  std::vector<std::string> HalCalls() {
    std::vector<std::string> described;
    for (const auto& call : hal->Calls()) described.push_back(call.method + " {" + call.request + "}");
    hal->ClearCalls();
    return described;
  }
  std::string Commands() { return basekit::ReadFile(folder.PathOf("commands.txt")).value_or(""); }

  progtest::TempFolder folder;
  fakegrpc::FakeServer fake;
  std::unique_ptr<simhal::SimHal> hal;
  KeptReplies replies;
  basekit::RealClock clock;
  LogLines lines;
  std::unique_ptr<Bridge> bridge;

 private:
  std::size_t fake_seen_ = 0;
};

}  // namespace oscbridge::testing
