// The update area's routes against the update daemon's stand-in: request, exact reply, the calls
// the daemon received and what it holds afterwards.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/mender/upkeeper_controller.h"
#include "frame/docs.h"
#include "standins/upkeeper.h"

namespace serpiogate {
namespace {

using testing::AreaFixture;
using testing::CallTexts;
using State = standins::Upkeeper::State;

// A char array is enough here, since the one place that joins it adds a std::string.
constexpr char kService[] = "/upkeeperproto.UpkeeperService/";
// The gateway's reply to the failure injected in the case loop. Its code and text come from the
// UNAVAILABLE and "down" given to FailOnce there, so both places change together.
constexpr char kDown[] = R"({"status":500,"msg":"rpc error: code = Unavailable desc = down"})";
constexpr char kInstalled[] = R"({"OsVersion":"1.0.0","MicroVersion":"1.0.0","DSPVersion":"1.0.0"})";

// The three versions differ from each other and from the installed 1.0.0, so a reply with two
// fields swapped, or one that shows the installed versions, cannot pass.
void Offered(State& s) {
  s.next.set_osversion("2.0.0");
  s.next.set_microversion("4.0");
  s.next.set_dspversion("5.0");
  s.deploy_size = 5000;
}

// Builds on Offered, so the state holds an offered version as well as the finished download.
void Downloaded(State& s) {
  Offered(s);
  s.downloaded = true;
}

// Flag and description are separate because the gateway asks for them with separate calls,
// CheckUpdateViaUSB and ArtifactProvides, and one can fail without the other.
void OnDrive(State& s) {
  s.usb_update = true;
  s.artifact = "rootfs-image 2.1.0";
}

// The .invalid ending is reserved and never resolves, so the name cannot lead to a real server.
void Enrolled(State& s) {
  s.server_domain = "updates.invalid";
  s.token.set_token("tok-123");
  s.token.set_created("2026-12-31T10:00:00Z");
}

// One request against a new daemon. Rows are filled by position, so the order of the fields is
// part of the table.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  // Puts the daemon into a starting state, usually by one of the functions above; nullptr leaves
  // it as created.
  std::function<void(State&)> setup;
  std::vector<std::string> failing;  // rpcs that fail once with Unavailable "down"
  int status;
  std::string reply;
  // Compared as a whole and in order; an empty list means the request was refused before the
  // daemon was asked.
  std::vector<std::string> calls;
  // Checks the daemon's state after the request, for routes whose reply is empty and so says
  // nothing about the effect. The default lets rows without such a check end at calls.
  std::function<void(const State&)> after = nullptr;
};

TEST(MenderAreaTest, RoutesAgainstTheUpdateDaemon) {
  const auto updating = [](const State& s) { EXPECT_TRUE(s.updating); };
  // Returns a check for the wanted value. The inner lambda copies yes, because it runs long after
  // this call has returned.
  const auto downloaded = [](bool yes) { return [yes](const State& s) { EXPECT_EQ(s.downloaded, yes); }; };
  const auto firmware = [](std::string micro, std::string dsp) {
    // Captures copies of both texts for the same reason: references to the parameters would dangle
    // by the time the loop runs the check.
    return [micro, dsp](const State& s) {
      EXPECT_EQ(s.current.microversion(), micro);
      EXPECT_EQ(s.current.dspversion(), dsp);
      // A firmware install must leave the system version alone, even when Offered has 2.0.0
      // waiting.
      EXPECT_EQ(s.current.osversion(), "1.0.0");
    };
  };
  // The /v2 rows show which failures are tolerated. The status makes its five calls even if some
  // fail and leaves those parts blank. For OTA a failed NextVersion gives 500 and ends the
  // request, while a failed DeploySize only gives Size 0. For USB a failed description becomes
  // "Unknown". Firmware needs both keys: {"Micro": "1.2.3"} alone installs the latest, giving 4.0
  // and 5.0, whereas two empty texts count as given and reach InstallFirmware.
  const Case cases[] = {
      // ---- /mender ----
      {"update without a download", "GET", "/mender/do-update", "", nullptr, {}, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no update has been downloaded"})", {"DoUpdate{}"}},
      {"update", "GET", "/mender/do-update", "", Downloaded, {}, 200, "", {"DoUpdate{}"}, updating},
      {"installed versions", "GET", "/mender/current-version", "", nullptr, {}, 200, kInstalled, {"CurrentVersion{}"}},
      {"versions on offer", "GET", "/mender/next-version", "", Offered, {}, 200,
       R"({"OsVersion":"2.0.0","MicroVersion":"4.0","DSPVersion":"5.0"})", {"NextVersion{}"}},
      {"nothing on offer", "GET", "/mender/next-version", "", nullptr, {}, 200,
       R"({"OsVersion":"","MicroVersion":"","DSPVersion":""})", {"NextVersion{}"}},
      {"next versions failing", "GET", "/mender/next-version", "", nullptr, {"NextVersion"}, 500, kDown,
       {"NextVersion{}"}},
      {"update on the drive", "GET", "/mender/check-usb-update", "", OnDrive, {}, 200, R"({"CanUpdate":true})",
       {"CheckUpdateViaUSB{}"}},
      {"USB update without one", "GET", "/mender/do-usb-update", "", nullptr, {}, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no update found on the USB drive"})",
       {"DoUpdateViaUSB{}"}},
      {"USB update", "GET", "/mender/do-usb-update", "", OnDrive, {}, 200, "", {"DoUpdateViaUSB{}"}, updating},
      {"not updating", "GET", "/mender/is-updating", "", nullptr, {}, 200, R"({"Value":false})", {"IsUpdating{}"}},
      {"deploy size", "GET", "/mender/deploy/size", "", Offered, {}, 200, R"({"Size":5000})", {"DeploySize{}"}},
      {"what the drive provides, as is", "GET", "/mender/usb/provides", "", OnDrive, {}, 200,
       R"({"Content":"rootfs-image 2.1.0"})", {"ArtifactProvides{}"}},
      {"an empty Content is left out", "GET", "/mender/usb/provides", "", nullptr, {}, 200, "{}",
       {"ArtifactProvides{}"}},
      {"download", "GET", "/mender/deploy/download", "", Offered, {}, 200, "", {"DeployDownload{}"}, downloaded(true)},
      {"download with nothing on offer", "GET", "/mender/deploy/download", "", nullptr, {}, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = no update available"})", {"DeployDownload{}"}},
      {"is downloaded", "GET", "/mender/deploy/is-downloaded", "", Downloaded, {}, 200, R"({"CanUpdate":true})",
       {"IsDeployDownloaded{}"}},
      {"abort the download", "GET", "/mender/deploy/abort-download", "", Downloaded, {}, 200, "",
       {"AbortDeployDownload{}"}, downloaded(false)},
      {"latest firmware", "PUT", "/mender/firmware/install-latest", "", Offered, {}, 200, "",
       {"InstallLatestFirmware{}"}, firmware("4.0", "5.0")},
      {"firmware of the path, decoded", "PUT", "/mender/firmware/install/2.1/3.4%20beta", "", nullptr, {}, 200, "",
       {R"(InstallFirmware{MicroVersion: "2.1" DSPVersion: "3.4 beta"})"}, firmware("2.1", "3.4 beta")},
      {"firmware refused", "PUT", "/mender/firmware/install/2.1/3.4", "", nullptr, {"InstallFirmware"}, 500, kDown,
       {R"(InstallFirmware{MicroVersion: "2.1" DSPVersion: "3.4"})"}},
      {"authenticated", "GET", "/mender/server/is-authenticated", "", nullptr, {}, 200, R"({"CanUpdate":true})",
       {"IsAuthenticated{}"}},
      {"inventory answers the empty message", "GET", "/mender/server/send-inventory", "", nullptr, {}, 200, "{}",
       {"SendInventory{}"}},
      {"inventory failing", "GET", "/mender/server/send-inventory", "", nullptr, {"SendInventory"}, 500, kDown,
       {"SendInventory{}"}},
      {"token, as is", "GET", "/mender/server/token", "", Enrolled, {}, 200,
       R"({"Token":"tok-123","Created":"2026-12-31T10:00:00Z"})", {"GetDeviceToken{}"}},
      {"no token", "GET", "/mender/server/token", "", nullptr, {}, 200, "{}", {"GetDeviceToken{}"}},
      {"domain, as is", "GET", "/mender/server/domain", "", Enrolled, {}, 200, R"({"Content":"updates.invalid"})",
       {"GetServerDomain{}"}},
      // ---- /v2/mender ----
      {"status", "GET", "/v2/mender", "", Enrolled, {}, 200,
       R"({"Domain":"updates.invalid","Token":{"Token":"tok-123","Created":"2026-12-31T10:00:00Z"},)"
       R"("Authenticated":true,"Version":)" + std::string(kInstalled) + R"(,"Updating":false})",
       {"GetServerDomain{}", "GetDeviceToken{}", "IsAuthenticated{}", "CurrentVersion{}", "IsUpdating{}"}},
      {"status, two calls failing", "GET", "/v2/mender", "", Enrolled, {"GetDeviceToken", "CurrentVersion"}, 200,
       R"({"Domain":"updates.invalid","Token":{"Token":"","Created":""},"Authenticated":true,)"
       R"("Version":{"OsVersion":"","MicroVersion":"","DSPVersion":""},"Updating":false})",
       {"GetServerDomain{}", "GetDeviceToken{}", "IsAuthenticated{}", "CurrentVersion{}", "IsUpdating{}"}},
      {"inventory, empty answer", "PUT", "/v2/mender", "", nullptr, {}, 200, "", {"SendInventory{}"}},
      {"inventory v2 failing", "PUT", "/v2/mender", "", nullptr, {"SendInventory"}, 500, kDown, {"SendInventory{}"}},
      {"OTA", "GET", "/v2/mender/ota", "", Offered, {}, 200, R"({"Version":"2.0.0","Size":5000})",
       {"NextVersion{}", "DeploySize{}"}},
      {"OTA, the size failing", "GET", "/v2/mender/ota", "", Offered, {"DeploySize"}, 200,
       R"({"Version":"2.0.0","Size":0})", {"NextVersion{}", "DeploySize{}"}},
      {"OTA, the version failing", "GET", "/v2/mender/ota", "", Offered, {"NextVersion"}, 500, kDown,
       {"NextVersion{}"}},
      {"OTA update", "PUT", "/v2/mender/ota", "", Downloaded, {}, 200, "", {"DoUpdate{}"}, updating},
      {"USB, nothing on the drive", "GET", "/v2/mender/usb", "", nullptr, {}, 200, R"({"Version":"","Size":0})",
       {"CheckUpdateViaUSB{}"}},
      {"USB", "GET", "/v2/mender/usb", "", OnDrive, {}, 200, R"({"Version":"rootfs-image 2.1.0","Size":0})",
       {"CheckUpdateViaUSB{}", "ArtifactProvides{}"}},
      {"USB, the description failing", "GET", "/v2/mender/usb", "", OnDrive, {"ArtifactProvides"}, 200,
       R"({"Version":"Unknown","Size":0})", {"CheckUpdateViaUSB{}", "ArtifactProvides{}"}},
      {"USB, the check failing", "GET", "/v2/mender/usb", "", OnDrive, {"CheckUpdateViaUSB"}, 500, kDown,
       {"CheckUpdateViaUSB{}"}},
      {"USB update v2", "PUT", "/v2/mender/usb", "", OnDrive, {}, 200, "", {"DoUpdateViaUSB{}"}, updating},
      {"downloaded as Value", "GET", "/v2/mender/download", "", Downloaded, {}, 200, R"({"Value":true})",
       {"IsDeployDownloaded{}"}},
      {"downloaded failing", "GET", "/v2/mender/download", "", Downloaded, {"IsDeployDownloaded"}, 500, kDown,
       {"IsDeployDownloaded{}"}},
      {"download v2", "POST", "/v2/mender/download", "", Offered, {}, 200, "", {"DeployDownload{}"}, downloaded(true)},
      {"abort v2", "DELETE", "/v2/mender/download", "", Downloaded, {}, 200, "", {"AbortDeployDownload{}"},
       downloaded(false)},
      {"firmware, Micro alone installs the latest", "PUT", "/v2/mender/firmware", R"({"Micro": "1.2.3"})", Offered,
       {}, 200, "", {"InstallLatestFirmware{}"}, firmware("4.0", "5.0")},
      {"firmware, two empty texts", "PUT", "/v2/mender/firmware", R"({"Micro": "", "DSP": ""})", nullptr, {}, 200, "",
       {"InstallFirmware{}"}, firmware("1.0.0", "1.0.0")},
      {"firmware, a null is unset", "PUT", "/v2/mender/firmware", R"({"Micro": null, "DSP": "x"})", nullptr, {}, 200,
       "", {"InstallLatestFirmware{}"}},
      {"firmware, nothing given", "PUT", "/v2/mender/firmware", "{}", nullptr, {}, 200, "", {"InstallLatestFirmware{}"}},
      {"firmware, both, keys in any case", "PUT", "/v2/mender/firmware", R"({"micro": "2.2", "dsp": "3.3"})", nullptr,
       {}, 200, "", {R"(InstallFirmware{MicroVersion: "2.2" DSPVersion: "3.3"})"}, firmware("2.2", "3.3")},
      {"firmware refused", "PUT", "/v2/mender/firmware", R"({"Micro": "2.2", "DSP": "3.3"})", nullptr,
       {"InstallFirmware"}, 500, kDown, {R"(InstallFirmware{MicroVersion: "2.2" DSPVersion: "3.3"})"}},
      {"firmware, empty body", "PUT", "/v2/mender/firmware", "", nullptr, {}, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"firmware, a number", "PUT", "/v2/mender/firmware", R"({"Micro": 1, "DSP": "3"})", nullptr, {}, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Micro of type string"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each row, since many routes change the daemon and a pending failure or a
    // recorded call would spoil the next row.
    standins::Upkeeper daemon;
    // Setup and failures come before the request; rows without a setup skip the call, as an empty
    // std::function would throw.
    if (c.setup) daemon.Edit(c.setup);
    // Each named rpc fails one time. In the status row with GetDeviceToken and CurrentVersion,
    // these two fail and the other three still answer.
    for (const auto& rpc : c.failing) daemon.fake().FailOnce(kService + rpc, grpc::StatusCode::UNAVAILABLE, "down");
    AreaFixture<mender::UpkeeperController> area("mender", "UPKEEPER", daemon.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    // This shows what the reply cannot: "USB, nothing on the drive" must stop after
    // CheckUpdateViaUSB and not ask for a description.
    EXPECT_EQ(CallTexts(daemon.fake()), c.calls);
    // The snapshot is taken after the answer, so the check sees what the request left behind.
    if (c.after) c.after(daemon.Snapshot());
  }
}

// With the daemon stopped the status still answers, with empty texts and false flags; the routes of
// one call answer 500.
TEST(MenderAreaTest, TheDaemonStopped) {
  // Declared outside the block so that the address outlives the daemon it came from.
  std::string address;
  {
    // Started only to obtain an address that was really in use; the end of the block destroys it
    // before the area is set up.
    standins::Upkeeper gone;
    address = gone.Address();
  }
  // The area is built although nobody answers at the address, so a missing daemon shows up in the
  // requests, not at construction.
  AreaFixture<mender::UpkeeperController> area("mender", "UPKEEPER", address);
  const auto status = area.Serve("GET", "/v2/mender");
  // Five failed calls still make a 200, because the status blanks each part it cannot get. A
  // client therefore cannot tell a stopped daemon from one without data by this route.
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body,
            R"({"Domain":"","Token":{"Token":"","Created":""},"Authenticated":false,)"
            R"("Version":{"OsVersion":"","MicroVersion":"","DSPVersion":""},"Updating":false})");
  // One route from each version, both of which depend on their first call: CurrentVersion here and
  // NextVersion for the OTA route.
  testing::ExpectUnavailable<mender::UpkeeperController>("mender", "UPKEEPER", "GET", "/mender/current-version");
  testing::ExpectUnavailable<mender::UpkeeperController>("mender", "UPKEEPER", "GET", "/v2/mender/ota");
}

// No request is served here; the test compares the router's own list with fixed texts and then
// with the generated document.
TEST(MenderAreaTest, EveryRouteIsInTheApiDocumentInRegistrationOrder) {
  standins::Upkeeper daemon;
  AreaFixture<mender::UpkeeperController> area("mender", "UPKEEPER", daemon.Address());
  std::vector<std::string> routes;
  // Each route becomes one text such as "PUT /mender/firmware/install/:micro/:dsp", with the path
  // parameters still as placeholders.
  for (const auto& route : area.router().Routes()) routes.push_back(route->method + " " + route->pattern);
  // Comparing vectors checks the order too, so a route that is added, removed or moved in the
  // controller needs the same change here.
  EXPECT_EQ(routes, (std::vector<std::string>{
                        "GET /mender/do-update", "GET /mender/current-version", "GET /mender/next-version",
                        "GET /mender/check-usb-update", "GET /mender/do-usb-update", "GET /mender/is-updating",
                        "GET /mender/deploy/size", "GET /mender/usb/provides", "GET /mender/deploy/download",
                        "GET /mender/deploy/is-downloaded", "GET /mender/deploy/abort-download",
                        "PUT /mender/firmware/install-latest", "PUT /mender/firmware/install/:micro/:dsp",
                        "GET /mender/server/is-authenticated", "GET /mender/server/send-inventory",
                        "GET /mender/server/token", "GET /mender/server/domain", "GET /v2/mender", "PUT /v2/mender",
                        "GET /v2/mender/ota", "PUT /v2/mender/ota", "GET /v2/mender/usb", "PUT /v2/mender/usb",
                        "GET /v2/mender/download", "POST /v2/mender/download", "DELETE /v2/mender/download",
                        "PUT /v2/mender/firmware", "POST /v2/mender/upload"}));
  // The document is built from the same router. Parsing throws on malformed JSON, which fails the
  // test before any route is looked up.
  const auto doc = nlohmann::json::parse(ReadDoc(area.router(), GatewaySwaggerInfo()));
  // CheckDoc returns its findings as texts; comparing with an empty vector, instead of asking
  // whether it is empty, makes a failure print them.
  EXPECT_EQ(CheckDoc(area.router(), doc), std::vector<std::string>{});
}

}  // namespace
}  // namespace serpiogate
