// Volume loops, "dsp" notifications and KeyactorService calls on one executor at once: bounded in
// count, for the thread sanitizer to look at, and ending with the group's files in a valid form.

#include <gtest/gtest.h>
#include <grpcpp/grpcpp.h>

#include <thread>

#include "keyactor.grpc.pb.h"
#include "nlohmann/json.hpp"
#include "rpc/server.h"
#include "src/service.h"
#include "tests/fixture.h"

namespace keyactor {
namespace {

using namespace std::chrono_literals;
using testing::Rig;

TEST(KeyactorConcurrency, LoopsNotificationsAndCallsAtOnce) {
  Rig rig;
  // Type 1 is dsp, and the two blocks grouped next are the ones counted at the end.
  ASSERT_TRUE(rig.ex->SetVolumeType(1));
  ASSERT_TRUE(rig.ex->AddToVolumeGroup("OUTPUT", "CHL001", "VOLUME01"));
  ASSERT_TRUE(rig.ex->AddToVolumeGroup("OUTPUT", "CHL002", "VOLUME01"));
  // Atomic because the calls thread flips it while the service reads it through the lambda. It is
  // declared before the service and the server, so it outlives both.
  std::atomic<bool> connected{false};
  auto service = NewKeyactorService(*rig.ex, [&] { return connected.load(); });
  // Port 0 lets the system pick a free port, which the channel then reads back.
  auto server = rpc::Server::Start("127.0.0.1:0", {service.get()});
  ASSERT_TRUE(server) << server.error().Text();
  auto stub = keyactorproto::KeyactorService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string((*server)->Port()), grpc::InsecureChannelCredentials()));

  std::jthread keys([&] {
    for (int i = 0; i < 20; ++i) {
      (i % 2 == 0) ? rig.ex->VolUpPressed() : rig.ex->VolDownPressed();
      // The release waits until a loop sleeps on the rig's clock, so each round has a loop running
      // before it is ended.
      rig.clock.WaitForSleepers(1);
      (i % 2 == 0) ? rig.ex->VolUpReleased() : rig.ex->VolDownReleased();
      // Lets the sleep run out, so the loop can see the release and JoinLoops can return.
      rig.clock.Advance(100ms);
      rig.ex->JoinLoops();
      if (i % 5 == 0) rig.ex->ToggleMute();
    }
  });
  std::jthread notifications([&] {
    for (int i = 0; i < 200; ++i) {
      // Channels run from CHL001 to CHL003, so every third notice concerns a block outside the
      // group. Values run from -40 to 9.
      rig.ex->OnNotice({"dsp", "amp.OUTPUT.CHL00" + std::to_string(1 + i % 3) + ".VOLUME01", "float",
                        std::to_string(-40 + i % 50)});
    }
  });
  std::jthread calls([&] {
    for (int i = 0; i < 50; ++i) {
      // A ClientContext serves a single call, hence one for each.
      grpc::ClientContext c1, c2, c3, c4, c5;
      keyactorproto::SetVolumeOffsetDBRequest step;
      // Steps of 1 to 4 are all accepted, so a failed status here is a real error.
      step.set_offset(static_cast<float>(1 + i % 4));
      keyactorproto::EmptyRequest empty;
      EXPECT_TRUE(stub->SetVolumeOffsetDB(&c1, step, &empty).ok());
      keyactorproto::Boolean aligned;
      aligned.set_value(i % 2 == 0);
      EXPECT_TRUE(stub->SetAlignedMode(&c2, aligned, &empty).ok());
      keyactorproto::BlockInfoList group;
      EXPECT_TRUE(stub->GetGroup(&c3, {}, &group).ok());
      EXPECT_EQ(group.available_size(), 2);
      keyactorproto::Boolean dongle;
      EXPECT_TRUE(stub->GetDongleStatus(&c4, {}, &dongle).ok());
      // A separate load and store, which loses no flip because no other thread writes the flag.
      connected = !connected;
      keyactorproto::SetVolumeOffsetDBRequest read;
      EXPECT_TRUE(stub->GetVolumeOffsetDB(&c5, {}, &read).ok());
    }
  });
  // Joined by hand, since the jthread destructors would wait only after the checks below.
  keys.join();
  notifications.join();
  calls.join();
  (*server)->Stop();

  // Both files hold whole documents of the two grouped blocks.
  auto settings = nlohmann::json::parse(rig.Settings());
  // A half-written file would already have thrown in parse.
  EXPECT_EQ(settings["dspVolumeBlocks"].size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(rig.Params()).size(), 2u);
}

}  // namespace
}  // namespace keyactor
