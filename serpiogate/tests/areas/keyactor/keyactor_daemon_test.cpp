// The remote-control area's routes once against the built keyactor instead of its fake: what the
// daemon keeps and refuses is what the gateway answers.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "areas/area_fixture.h"
#include "areas/keyactor/keyactor_controller.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;

// One daemon serves the whole test, and the gateway area is pointed at it by the same address
// string the daemon gets in its environment. The requests then run in sequence against that single
// process, so a reply depends on the writes before it.
TEST(KeyactorAreaTest, RoutesAgainstTheBuiltKeyactor) {
  progtest::TempFolder folder("serpiogate_keyactor_daemon");
  std::filesystem::create_directory(folder.PathOf("dev"));
  // The port has to be known before the launch, since the daemon is told its listening address
  // through KEYACTOR_GRPC_SERVER_URL.
  const int port = progtest::FreePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // Its writable files lie in the temporary folder, so a run starts without settings from an
  // earlier one. The other four service addresses name a port this test starts nothing on.
  progtest::Program daemon(
      KEYACTOR_BINARY,
      {"-devdir", folder.PathOf("dev"), "-dfp", std::string(VANTREL_SOURCE_DIR) + "/testkit/simhal/fixtures/scheme.json",
       "-cfg", folder.PathOf("keyactor.json"), "-prm", folder.PathOf("keyactorParam.json"), "-cmdfile",
       folder.PathOf("commands.json")},
      progtest::Files(folder.PathOf("keyactor")),
      {{"KEYACTOR_GRPC_SERVER_URL", address}, {"NOTIFICATION_GRPC_SERVER_URL", "127.0.0.1:1"},
       {"DSP_GRPC_SERVER_URL", "127.0.0.1:1"}, {"TUNEPLAY_GRPC_SERVER_URL", "127.0.0.1:1"},
       {"BLUETOOTH_GRPC_SERVER_URL", "127.0.0.1:1"}});
  // Both checks are ASSERTs because without a running, reachable daemon each later case would fail
  // for the same reason; the daemon's own error text is printed instead.
  ASSERT_TRUE(daemon.Started()) << daemon.StartError();
  ASSERT_TRUE(progtest::Connect(port)) << daemon.Err();
  AreaFixture<keyactor::KeyactorController> area("keyactor", "KEYACTOR", address);

  // The order of the rows matters. After Type 1, Aligned true and Offset 2.5 are stored, two
  // refused writes follow, and the next GET must still show those three values. The group is
  // likewise read empty, filled, read, reset and read empty again.
  const struct {
    std::string method, target, body;
    int status;
    std::string reply;
  } cases[] = {
      {"GET", "/keyactor", "", 200, R"({"Type":0,"Aligned":false,"Offset":2})"},
      {"PUT", "/keyactor", R"({"Type":1,"Aligned":true,"Offset":2.5})", 200, ""},
      {"GET", "/keyactor", "", 200, R"({"Type":1,"Aligned":true,"Offset":2.5})"},
      {"PUT", "/keyactor", R"({"Type":2})", 500,
       R"x({"status":500,"msg":"rpc error: code = Unknown desc = error: wrong value (0: player , 1: dsp)"})x"},
      {"PUT", "/keyactor", R"({"Offset":100})", 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = invalid offset, must be \u003e= 0 and \u003c= 100"})"},
      {"GET", "/keyactor", "", 200, R"({"Type":1,"Aligned":true,"Offset":2.5})"},
      {"GET", "/keyactor/group", "", 200, "[]"},
      {"PUT", "/keyactor/group", R"({"Section":"output","Channel":"chl002","Block":"volume01"})", 200, ""},
      {"GET", "/keyactor/group", "", 200, R"([{"Section":"OUTPUT","Channel":"CHL002","Block":"VOLUME01"}])"},
      {"PUT", "/keyactor/group", R"({"Section":"OUTPUT","Channel":"CHL009","Block":"VOLUME01"})", 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = block OUTPUT.CHL009.VOLUME01 to volume control group: not found"})"},
      {"DELETE", "/keyactor/group", "", 200, ""},
      {"GET", "/keyactor/group", "", 200, "[]"},
      {"GET", "/keyactor/dongle", "", 200, R"({"Value":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    const auto answer = area.Serve(c.method, c.target, c.body);
    // EXPECT lets the remaining rows run after a mismatch, though a failed write can also upset
    // the reads that follow it.
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
  }
  // Every volume block of the scheme, in order: INPATCH, INPUT, OUTPUT, four channels each.
  const auto blocks = area.Serve("GET", "/keyactor/blocks");
  EXPECT_EQ(blocks.status, 200);
  // Just the first and last entries are compared, which pins the order of the sections and the
  // upper-case names without spelling out the whole list.
  EXPECT_TRUE(blocks.body.starts_with(R"([{"Section":"INPATCH","Channel":"CHL001","Block":"VOLUME01"},)")) << blocks.body;
  EXPECT_TRUE(blocks.body.ends_with(R"({"Section":"OUTPUT","Channel":"CHL004","Block":"VOLUME01"}])")) << blocks.body;
  // SIGTERM must end in a normal exit with code 0; a daemon killed by the signal or failing in its
  // shutdown is caught here.
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace serpiogate
