// The storage, channel label, auto-standby and SMB share areas once against the built daemons,
// each on a free port in a temporary root: what the daemon keeps and refuses is what the gateway
// answers. powerwatch runs over simhal, labelsmith beside the player's stand-in, and the board's
// programs are the stand-ins committed beside powerwatch and systemhand.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/labels/labelsmith_controller.h"
#include "areas/powerwatch/powerwatch_controller.h"
#include "areas/storage/itemstore_controller.h"
#include "areas/systemhand/systemhand_controller.h"
#include "basekit/files.h"
#include "basekit/reboot_guard.h"
#include "fakegrpc/fake_server.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;

// Set before main: no program a test starts runs the board's real reboot program.
const bool kRebootGuard = [] { return ::setenv(basekit::kNoRealRebootVariable, "1", 1) == 0; }();

// One request with the exact status and body it must get; an empty reply means an empty body. The
// fields are std::string because some texts are put together at run time, such as those with the
// mount point.
struct Step {
  std::string method, target, body;
  int status;
  std::string reply;
};

// Sends the steps in order to one area, so each step finds the state the earlier ones left in the
// daemon. The checks do not stop the loop: after one failed step, later failures may only be its
// consequence.
template <class Controller>
void RunSteps(AreaFixture<Controller>& area, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    // Adds the request to each failure below, as the line number alone would be the same for all
    // steps.
    SCOPED_TRACE(step.method + " " + step.target + " " + step.body);
    const auto answer = area.Serve(step.method, step.target, step.body);
    EXPECT_EQ(answer.status, step.status);
    EXPECT_EQ(answer.body, step.reply);
  }
}

// One daemon on a free port with its output in the folder; answers once it serves.
class Daemon {
 public:
  // Finds a port, starts the program on it and returns after the wait for a connection, so a test
  // can send requests straight away. The checks are EXPECT and not ASSERT, since gtest's fatal
  // checks cannot be used in a constructor.
  Daemon(const std::string& binary, std::vector<std::string> args, const progtest::TempFolder& folder,
         progtest::Program::Env env = {}) {
    progtest::PortHolder holder;
    port_ = holder.Port();
    // The holder has to let go of the port before the program starts, or the daemon could not
    // listen on it.
    holder.Close();
    // The port goes in front of the caller's arguments: {"-db", file} becomes {"-http", port,
    // "-db", file}.
    args.insert(args.begin(), {"-http", std::to_string(port_)});
    // Set after the caller's variables were taken over, so the daemon reports to this object's own
    // hub_ whatever env held under that name.
    env["NOTIFICATION_GRPC_SERVER_URL"] = hub_.Address();
    program_ = std::make_unique<progtest::Program>(binary, args, progtest::NextRunFiles(folder.Root()), env);
    EXPECT_TRUE(program_->Started()) << program_->StartError();
    EXPECT_TRUE(progtest::Connect(port_)) << program_->Err();
  }
  // Each test thus also checks that its daemon ends with 0 on SIGTERM. In the tests below the area
  // is declared after the daemon and is destroyed first, so no area is left talking to a stopped
  // daemon.
  ~Daemon() { EXPECT_EQ(program_->Stop(SIGTERM), 0) << program_->Err(); }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Declared before program_: it has its address before the constructor's body needs it, and it is
  // still there while the destructor waits for the daemon to end.
  fakegrpc::FakeServer hub_;  // the notification service the daemons announce changes to
  int port_ = 0;
  std::unique_ptr<progtest::Program> program_;
};

// The opening of an error answer, left unfinished on purpose: a test adds the daemon's message and
// the closing quote and brace. The daemon's own refusals arrive in this form with status 500.
const std::string kUnknown = R"({"status":500,"msg":"rpc error: code = Unknown desc = )";

TEST(SystemDaemonsTest, StorageOverItemstore) {
  progtest::TempFolder folder("serpiogate_itemstore");
  // The database is a new file in the temporary folder, so the first listing is empty.
  Daemon itemstore(ITEMSTORE_BINARY, {"-db", folder.PathOf("itemstore.db")}, folder);
  AreaFixture<storage::ItemstoreController> area("storage", "ITEMSTORE", itemstore.Address());
  RunSteps(area, {
      {"GET", "/storage", "", 200, R"({"Items":[]})"},
      {"PUT", "/storage?key=theme", R"({"Value":"dark"})", 200, ""},
      {"PUT", "/storage?key=b", R"({"Value":"2"})", 200, ""},
      {"PUT", "/storage?key=a", R"({"Value":"<1>"})", 200, ""},
      {"GET", "/storage?key=theme", "", 200, R"({"Value":"dark"})"},
      {"GET", "/storage", "", 200,
       R"({"Items":[{"Key":"a","Data":"\u003c1\u003e"},{"Key":"b","Data":"2"},{"Key":"theme","Data":"dark"}]})"},
      {"GET", "/storage?key=absent", "", 200, R"({"Value":""})"},
      {"PUT", "/storage", R"({"Value":"x"})", 500, kUnknown + R"(key required"})"},
      {"DELETE", "/storage?key=b", "", 200, ""},
      {"DELETE", "/storage?key=absent", "", 200, ""},
      {"GET", "/storage", "", 200, R"({"Items":[{"Key":"a","Data":"\u003c1\u003e"},{"Key":"theme","Data":"dark"}]})"},
      {"DELETE", "/storage", "", 200, ""},
      {"GET", "/storage", "", 200, R"({"Items":[]})"},
  });
}

TEST(SystemDaemonsTest, LabelsOverLabelsmith) {
  progtest::TempFolder folder("serpiogate_labelsmith");
  // Written before the daemon starts, so the file is there from its first read.
  folder.Put("dsp.json", R"({"programmed": true, "onboard-file-name": "SIMAMP-4"})");
  // Declared before the daemon, which gets its address at the start and is stopped before the
  // player goes.
  standins::Tuneplay player;
  Daemon labelsmith(LABELSMITH_BINARY,
                    {"-labels", folder.PathOf("labels.json"), "-dsp", folder.PathOf("dsp.json"), "-defaults",
                     std::string(VANTREL_SOURCE_DIR) + "/labelsmith/defaults"},
                    folder, {{"TUNEPLAY_GRPC_SERVER_URL", player.Address()}});
  AreaFixture<labels::LabelsmithController> area("labels", "LABELSMITH", labelsmith.Address());

  // Shows that input 0 has another name first, so the rename below is a real change.
  const auto before = area.Serve("GET", "/v2/labels?matrix=INPATCH");
  ASSERT_EQ(before.status, 200);
  EXPECT_TRUE(before.body.starts_with(R"({"Name":"INPATCH","In":[{"Writable":true,"Labels":["Analog 1"],"Linked":[]},)"))
      << before.body;
  // Only the beginning of the listing, up to the first input. The rest, which depends on the
  // default labels, is not compared.
  const std::string renamed = R"({"Name":"INPATCH","In":[{"Writable":true,"Labels":["Guitar"],"Linked":[]},)";
  ASSERT_EQ(area.Serve("PUT", "/v2/labels?matrix=INPATCH&direction=in&channel=0", R"({"Value":"Guitar"})").status, 200);
  EXPECT_TRUE(area.Serve("GET", "/v2/labels?matrix=INPATCH").body.starts_with(renamed));
  // Without a matrix the answer is a list of all matrices with INPATCH first, hence the bracket in
  // front of the same text.
  const auto all = area.Serve("GET", "/v2/labels");
  EXPECT_TRUE(all.body.starts_with("[" + renamed)) << all.body;

  // Taken after the accepted rename and compared again after the refused ones.
  const std::string file = folder.Read("labels.json");
  // 65 letters are one more than the limit of 64 the daemon names. A channel that is no number, or
  // that does not fit 32 bits such as 4294967297, answers 400 with a parse message and no rpc
  // error. The first expected text uses the delimiter x because it contains a bracket followed by
  // a quote, which would end a plain raw string.
  RunSteps(area, {
      {"PUT", "/v2/labels?matrix=INPATCH&direction=in&channel=0", R"({"Value":")" + std::string(65, 'x') + R"("})", 500,
       kUnknown + R"x(label name is too long (more than 64 chars)"})x"},
      {"PUT", "/v2/labels?matrix=INPATCH&direction=in&channel=abc", R"({"Value":"Bass"})", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"abc\": invalid syntax"})"},
      {"PUT", "/v2/labels?matrix=INPATCH&direction=in&channel=4294967297", R"({"Value":"Bass"})", 400,
       R"({"status":400,"msg":"strconv.ParseInt: parsing \"4294967297\": value out of range"})"},
      {"GET", "/v2/labels?matrix=unknown", "", 500, kUnknown + R"(not found"})"},
  });
  // None of the refused requests may have written anything.
  EXPECT_EQ(folder.Read("labels.json"), file);
}

TEST(SystemDaemonsTest, AutoStandbyOverPowerwatch) {
  // The variable has to be set before any program is started here; without it the test stops at
  // once.
  ASSERT_TRUE(kRebootGuard);
  progtest::TempFolder folder("serpiogate_powerwatch");
  folder.Put("amplifier.json", R"({"module1":"DA4","in-channels":2})");
  // Started before the daemon, which receives its address through the environment.
  auto hal = simhal::SimHal::Start({});
  ASSERT_TRUE(hal) << hal.error().Text();
  const std::string standins = std::string(VANTREL_SOURCE_DIR) + "/powerwatch/devstack/";
  // Nothing was put at limits.json, so the first GET below shows the daemon's defaults: inactive,
  // -80 and 10.
  Daemon powerwatch(POWERWATCH_BINARY,
                    {"-conf", folder.PathOf("limits.json"), "-amplifier", folder.PathOf("amplifier.json"), "-meminfo",
                     folder.PathOf("meminfo"), "-top", standins + "top", "-reboot", standins + "umount-and-reboot.sh",
                     "-memdump", folder.PathOf("mem.dump")},
                    folder,
                    {{"DSP_GRPC_SERVER_URL", (*hal)->Address()}, {"POWERWATCH_STANDIN_LOG", folder.PathOf("standins.log")}});
  AreaFixture<powerwatch::PowerwatchController> area("powerwatch", "POWERWATCH", powerwatch.Address());
  // The second PUT leaves out TimeThreshold, which then counts as 0 and lies outside the daemon's
  // bounds. The request is refused as a whole: the last GET still shows -62.5 and not the -50 sent
  // along with it.
  RunSteps(area, {
      {"GET", "/powerwatch/standby", "", 200, R"({"Active":false,"DbThreshold":-80,"TimeThreshold":10})"},
      {"PUT", "/powerwatch/standby", R"({"Active":true,"DbThreshold":-62.5,"TimeThreshold":15})", 200, ""},
      {"GET", "/powerwatch/standby", "", 200, R"({"Active":true,"DbThreshold":-62.5,"TimeThreshold":15})"},
      {"PUT", "/powerwatch/standby", R"({"Active":true,"DbThreshold":-50})", 500,
       kUnknown + R"x(out-of-bounds time threshold (must be \u003e 1 second and \u003c 10 minutes)"})x"},
      {"GET", "/powerwatch/standby", "", 200, R"({"Active":true,"DbThreshold":-62.5,"TimeThreshold":15})"},
  });
}

TEST(SystemDaemonsTest, SmbShareOverSystemhand) {
  progtest::TempFolder folder("serpiogate_systemhand");
  // The folder must exist before canonical() is called on it, which throws for a path that is not
  // there.
  std::filesystem::create_directories(folder.PathOf("media/smb"));
  // An empty mount table: nothing is mounted at the start.
  folder.Put("mounts", "");
  // Resolves links in the temporary path, so that one and the same text can be expected in the
  // answers, the mount table and the log.
  const std::string mount_point = std::filesystem::canonical(folder.PathOf("media/smb")).string();
  const std::string standins = std::string(VANTREL_SOURCE_DIR) + "/systemhand/devstack/";
  Daemon systemhand(SYSTEMHAND_BINARY,
                    {"-conf", folder.PathOf("system.json"), "-mountcifs", standins + "mount.cifs", "-umount",
                     standins + "umount", "-mounts", folder.PathOf("mounts"), "-credentials",
                     folder.PathOf(".smb_credentials"), "-mountpoint", mount_point},
                    folder, {{"SYSTEMHAND_STANDIN_LOG", folder.PathOf("mounts.log")}});
  AreaFixture<systemhand::SystemhandController> area("systemhand", "SYSTEMHAND", systemhand.Address());
  // Mounting is tried before a share is configured, and the daemon refuses the empty path. After
  // the configuration the same PUT answers 200. Only RemotePath is sent; the other fields read
  // back as empty texts and false.
  RunSteps(area, {
      {"GET", "/systemhand/smb", "", 200, R"({"Mounted":false,"MountPoint":")" + mount_point + R"("})"},
      {"PUT", "/systemhand/smb", "", 500, kUnknown + R"(Invalid share path \"\" : it must begin with //"})"},
      {"PUT", "/systemhand/smb/configuration", R"({"RemotePath":"//nas/music"})", 200, ""},
      {"GET", "/systemhand/smb/configuration", "", 200,
       R"({"User":"","Password":"","Domain":"","RemotePath":"//nas/music","AutoMount":false})"},
      {"PUT", "/systemhand/smb", "", 200, ""},
  });
  // The stand-in mounts nothing: the kernel's table gets the share as a real mount would put it.
  const std::string mounted = "mount.cifs [-v] [//nas/music] [" + mount_point + "]";
  // The log puts each argument in brackets, so this also checks that share and mount point were
  // passed as two separate arguments.
  EXPECT_NE(folder.Read("mounts.log").find(mounted), std::string::npos) << folder.Read("mounts.log");
  // One line in the form of the kernel's table: share, mount point, type, options and two numbers.
  folder.Put("mounts", "//nas/music " + mount_point + " cifs rw 0 0\n");
  // Mounted turns true because of the line just written, which shows that the daemon goes by the
  // table and not by its own earlier mount.
  RunSteps(area, {
      {"GET", "/systemhand/smb", "", 200, R"({"Mounted":true,"MountPoint":")" + mount_point + R"("})"},
      {"DELETE", "/systemhand/smb", "", 200, ""},
  });
  // The expected end joins the last argument of the mount with the umount line, so no other logged
  // run may lie between the two or follow them.
  const std::string log = folder.Read("mounts.log");
  EXPECT_TRUE(log.ends_with("[credentials=" + folder.PathOf(".smb_credentials") + "]\numount [-l] [" + mount_point + "]\n"))
      << log;
}

}  // namespace
}  // namespace serpiogate
