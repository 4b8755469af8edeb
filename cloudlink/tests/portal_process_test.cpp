// The portal's changes and commands end to end: the built cloudlink bootstraps against the cloud's
// stand-in and connects to the real broker, the shadow's stand-in publishes desired documents, and
// the daemons beside it are simhal, the built device preset service, and the player's and update
// daemon's stand-ins.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <thread>

#include "cloudside/bootstrap_endpoint.h"
#include "cloudside/broker.h"
#include "cloudside/shadow_service.h"
#include "device-preset-service.pb.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.pb.h"
#include "netwarden.pb.h"
#include "progtest/channel.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"
#include "standins/upkeeper.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Starts the built cloudlink as its own process for each test and judges it from outside: by the
// documents the shadow receives, by the lines on its standard error and by the calls its
// neighbours record. The fixture brings up broker, shadow, bootstrap endpoint, simulated hardware
// and preset service in that order, and each test then launches cloudlink itself. Because
// everything runs concurrently, a test notes counts or document positions first, triggers
// something, and then polls until they move. Reports are read as JSON through FullReport, Apply
// and CommandEntries.
constexpr const char* kPrefix = "devices/vantrel-SN-1/shadow";

// Counts without overlap, since the search resumes behind each hit: "aa" occurs once in "aaa". The
// text must not be empty, or the search would not advance.
int Occurrences(const std::string& all, const std::string& text) {
  int count = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
  return count;
}

// Polls `done` every 50 ms for at most `patience`.
bool Soon(const std::function<bool()>& done, std::chrono::milliseconds patience = 60s) {
  // Only the sleeps are counted, not the time spent in `done`. The default of 60 s therefore means
  // 1200 tries, however long each one takes.
  for (auto waited = 0ms; waited < patience; waited += 50ms) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  // With zero patience this is the only check.
  return done();
}

// The entries reported for `command` in the documents from `first` on, in order, as compact JSON.
std::vector<std::string> CommandEntries(const std::vector<cloudside::ShadowDocument>& documents, std::size_t first,
                                        const std::string& command) {
  std::vector<std::string> entries;
  for (std::size_t i = first; i < documents.size(); ++i) {
    // With false as third argument a malformed payload gives a discarded value instead of an
    // exception. That value is not an object, so the document is skipped below.
    const Json document = Json::parse(documents[i].payload, nullptr, false);
    const Json* commands = nullptr;
    // The document is const, so operator[] may only be used on keys that exist; each contains()
    // guards the access after it.
    if (document.is_object() && document.contains("state") && document["state"].contains("reported") &&
        document["state"]["reported"].contains("commands")) {
      commands = &document["state"]["reported"]["commands"];
    }
    // A command whose value is null still counts as present and gives the entry "null", which is
    // how an acknowledgement shows up.
    if (commands && commands->is_object() && commands->contains(command)) entries.push_back((*commands)[command].dump());
  }
  return entries;
}

// GoogleTest builds a new fixture for each test, so ports, folder, certificates and recorded calls
// are not shared between tests. Within one test the conf folder outlives a cloudlink process,
// which the restart tests rely on.
class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = cloudside::MakePki(folder_.PathOf("pki"), "vantrel-SN-1");
    // A failed ASSERT in SetUp ends it and keeps the test body from running, so the bodies can use
    // the pointers without checking them.
    ASSERT_TRUE(made) << made.error().Text();
    pki_ = *made;
    // The port is picked up front because the broker, the shadow and the grant handed out at
    // bootstrap must all name the same one.
    broker_port_ = progtest::FreePort();
    broker_ = std::make_unique<cloudside::Broker>(pki_, broker_port_);
    ASSERT_EQ(broker_->StartError(), "");
    shadow_ = std::make_unique<cloudside::ShadowService>(pki_, broker_port_);
    // The shadow has to be ready before cloudlink starts, since the tests judge cloudlink by the
    // documents received here.
    ASSERT_TRUE(shadow_->WaitReady());
    cloudside::DeviceGrant grant = cloudside::GrantOf(pki_);
    // Must be set before the endpoint is built, because the endpoint is given the grant at
    // construction.
    grant.broker_port = broker_port_;
    endpoint_ = std::make_unique<cloudside::BootstrapEndpoint>(pki_, grant);
    auto hal = simhal::SimHal::Start({});
    ASSERT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    // Each of these calls refers to a generated message type, which keeps its code linked in and
    // its descriptors registered with protobuf.
    ASSERT_NE(protofiles::Notification::descriptor(), nullptr);  // the contracts the fake answers
    ASSERT_NE(btwarden::AdapterStatus::descriptor(), nullptr);
    ASSERT_NE(labelsmithproto::AllLabels::descriptor(), nullptr);
    ASSERT_NE(netwarden::Services::descriptor(), nullptr);
    ASSERT_NE(devicepresetserviceproto::DevicePresetHeaderList::descriptor(), nullptr);

    // The four channels match the SIMAMP-4 file name, the four output configurations written below
    // and the size the first test asserts.
    folder_.Put("conf/amplifier.json", R"({"serial":"SN-1","platform":"imx8","out-channels":4})");
    folder_.Put("conf/security.json", R"({"softLock":false,"softLockPasswordHash":"h","tokens":[]})");
    folder_.Put("conf/device-presets.json", "{}");
    folder_.Put("conf/dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
    folder_.Put("conf/groups.json", "[]");
    std::string outputs;
    // The first entry opens the object with a brace and the later ones start with a comma; the
    // closing brace is added when the file is written. Channel 2 becomes the key "CHL002".
    for (int channel = 1; channel <= 4; ++channel) {
      outputs += std::string(outputs.empty() ? "{" : ",") + "\"CHL00" + std::to_string(channel) +
                 R"(":{"preset":"NONE","guid":"0","qty":"1","match":"NONE","match-guid":"0","match-qty":"1",)"
                 R"("balancing":"false","speaker-impedance":"8"})";
    }
    folder_.Put("conf/output-configuration.json", outputs + "}");
    folder_.Put("conf/wifi.json", R"({"ap-name": "Amp"})");
    folder_.Put("conf/ethernet.json", R"({"method": "dhcp"})");
    folder_.Put("conf/bluetooth.json", R"({"alias": "Amp"})");
    // Needs the endpoint to exist, as its base URL goes into the file. Both in-progress flags
    // start as false, and the reboot tests later read "reboot-in-progress" back from here.
    folder_.Put("conf/mqtt.json", R"({"apibaseurl":")" + endpoint_->BaseUrl() +
                                      R"(","bootstrapendpoint":"api/device/v1/bootstrap","heartbeat":false,)"
                                      R"("heartbeatinterval":30,"reboot-in-progress":false,"reportinterval":3600,)"
                                      R"("startupdelay":6,"update-in-progress":false,"website":"https://w"})");
    // Adds one line to "reboots" beside the script for each run, so the file's content also tells
    // how often it ran. Nothing is really rebooted.
    folder_.Put("reboot.sh", "#!/bin/sh\necho reboot >> \"$(dirname \"$0\")/reboots\"\n");
    // A non-zero exit status stands for a reboot that could not be started. Both scripts are made
    // executable below so that they can be run as programs.
    folder_.Put("reboot-fails.sh", "#!/bin/sh\nexit 3\n");
    ::chmod(folder_.PathOf("reboot.sh").c_str(), 0755);
    ::chmod(folder_.PathOf("reboot-fails.sh").c_str(), 0755);

    const int vault_port = progtest::FreePort();
    vault_ = std::make_unique<progtest::Program>(
        PRESETVAULT_BINARY,
        std::vector<std::string>{"-http", std::to_string(vault_port), "-conf", folder_.PathOf("conf/device-presets.json"),
                                 "-presets", folder_.PathOf("presets"), "-backup", folder_.PathOf("backup")},
        progtest::NextRunFiles(folder_.Root()),
        progtest::Program::Env{{"DSP_GRPC_SERVER_URL", hal_->Address()},
                               {"NETKEEPER_GRPC_SERVER_URL", others_.Address()},
                               {"BLUETOOTH_GRPC_SERVER_URL", others_.Address()},
                               {"TUNEPLAY_GRPC_SERVER_URL", player_.Address()},
                               {"LABELSMITH_GRPC_SERVER_URL", others_.Address()},
                               {"NOTIFICATION_GRPC_SERVER_URL", others_.Address()}});
    // The service is a separate process, so its port is polled before any cloudlink is given the
    // address. If it never opens, its error output explains why.
    ASSERT_TRUE(progtest::Connect(vault_port, 20s)) << vault_->Err();
    vault_address_ = "127.0.0.1:" + std::to_string(vault_port);
  }

  // The built cloudlink, bootstrapped and connected, its first report out. `presets` is the device
  // preset service it calls.
  std::unique_ptr<progtest::Program> StartCloudlink(const std::string& reboot_program = "reboot.sh",
                                                    const std::string& presets = "") {
    progtest::Program::Env env;
    // One fake server plays five daemons: each name is completed to a variable such as
    // BLUETOOTH_GRPC_SERVER_URL, and all of them get the same address.
    for (const char* key : {"NOTIFICATION", "BLUETOOTH", "NETWARDEN", "NETKEEPER", "LABELSMITH"}) {
      env[std::string(key) + "_GRPC_SERVER_URL"] = others_.Address();
    }
    env["DSP_GRPC_SERVER_URL"] = hal_->Address();
    env["TUNEPLAY_GRPC_SERVER_URL"] = player_.Address();
    env["UPKEEPER_GRPC_SERVER_URL"] = upkeeper_.Address();
    // An empty argument means the real preset service from SetUp; a test passes its own address
    // when it needs control over the answers.
    env["DEVICEPRESET_GRPC_SERVER_URL"] = presets.empty() ? vault_address_ : presets;
    // Each start gets a new HTTP port but the same conf folder, so a second start finds the
    // settings the first one left.
    auto program = std::make_unique<progtest::Program>(
        CLOUDLINK_BINARY,
        std::vector<std::string>{"-http", std::to_string(progtest::FreePort()), "-conf", folder_.PathOf("conf"),
                                 "-verbose", "-trust", pki_.ca, "-bootstrap-cert", pki_.bootstrap.certificate,
                                 "-bootstrap-key", pki_.bootstrap.key, "-telemetry-file",
                                 folder_.PathOf("telemetry.json"), "-reboot-program", folder_.PathOf(reboot_program)},
        progtest::NextRunFiles(folder_.Root()), env);
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_TRUE(program->Started()) << program->StartError();
    EXPECT_TRUE(program->WaitForErr("[DEBUG] OnConnect callback", 60s)) << program->Err();
    // Waiting for the first publication keeps the start-up report out of the counts that Apply
    // takes afterwards.
    EXPECT_TRUE(program->WaitForErr(std::string("[INFO] Publishing to ") + kPrefix + "/update", 60s)) << program->Err();
    return program;
  }

  // The reported half of the full report that an accepted message without state brings.
  Json FullReport(const progtest::Program& program) {
    // The position is taken before the trigger, so an older report cannot be mistaken for the
    // answer.
    const std::size_t before = shadow_->Documents().size();
    Json reported;
    EXPECT_TRUE(Soon([&] {
      // Repeated only while no new document has arrived: a trigger lost during a reconnection is
      // sent again, but once something comes in no further reports are requested.
      if (shadow_->Documents().size() == before) shadow_->PublishAccepted(kPrefix, "{}");
      for (const auto& document : Since(before)) {
        const Json parsed = Json::parse(document.payload, nullptr, false);
        // The "amplifier" section is the mark of a full report here; a document that only notifies
        // about a command has none and is passed over.
        if (parsed.is_object() && parsed["state"]["reported"].contains("amplifier")) {
          reported = parsed["state"]["reported"];
          return true;
        }
      }
      // This comes on top of the 50 ms in Soon, which does not count it. A report that never comes
      // is therefore given up after 1200 tries of about 550 ms, roughly 11 minutes.
      std::this_thread::sleep_for(500ms);  // the shadow may still be reconnecting
      return false;
    })) << program.Err();
    // Still null if no report came, in which case the EXPECT above has already failed.
    return reported;
  }

  // Applies `desired` and gives the reported half of the diff report that follows (an empty
  // object when nothing changed and nothing went out).
  Json Apply(const progtest::Program& program, const std::string& desired) {
    // All counts come from one copy of the log, taken before publishing, so they describe the same
    // moment.
    const std::string err = program.Err();
    const int applied = Occurrences(err, "[INFO] Start applying desired state ...");
    // The comma ends the topic, so a longer topic that merely begins with the same path is not
    // counted.
    const int published = Occurrences(err, std::string("[INFO] Publishing to ") + kPrefix + "/update,");
    const int unchanged = Occurrences(err, "[DEBUG] Report is not changed");
    const std::size_t before = shadow_->Documents().size();
    shadow_->PublishDesired(kPrefix, desired);
    int now_published = published;
    // Waits for two things: the apply has started, and it has ended either in a publication or in
    // the line saying the report is unchanged. The start alone would be too early to read a
    // result.
    EXPECT_TRUE(Soon([&] {
      const std::string now = program.Err();
      now_published = Occurrences(now, std::string("[INFO] Publishing to ") + kPrefix + "/update,");
      return Occurrences(now, "[INFO] Start applying desired state ...") > applied &&
             (now_published > published || Occurrences(now, "[DEBUG] Report is not changed") > unchanged);
    })) << desired << program.Err();
    // No publication means the unchanged line ended the wait, or that the wait failed.
    if (now_published == published) return Json::object();
    // The log line is written by cloudlink while the document still has to pass through the
    // broker, so its arrival is awaited separately.
    EXPECT_TRUE(shadow_->WaitForDocuments(before + 1));
    const auto documents = shadow_->Documents();
    // The first document after the noted position is taken as the diff report. The size is checked
    // again because the EXPECT above does not stop the function.
    return documents.size() > before ? Json::parse(documents[before].payload)["state"]["reported"] : Json::object();
  }

  std::vector<cloudside::ShadowDocument> Since(std::size_t first) const {
    auto documents = shadow_->Documents();
    // The min keeps the erase range valid when `first` lies beyond the end; the result is then
    // empty.
    documents.erase(documents.begin(), documents.begin() + static_cast<std::ptrdiff_t>(std::min(first, documents.size())));
    return documents;
  }

  // Gives the requests as text in the order of the recorded calls, for example Parameter: "0" for
  // Power, so that whole sequences can be compared.
  std::vector<std::string> HalRequests(std::string_view method) const {
    std::vector<std::string> requests;
    for (const auto& call : hal_->Calls(method)) requests.push_back(call.request);
    return requests;
  }

  // Members are destroyed in reverse order. The folder comes first so that it goes last, after the
  // preset service, which has its files in it, and the servers that service talks to.
  progtest::TempFolder folder_{"cloudlink_portal"};
  cloudside::Pki pki_;
  int broker_port_ = 0;
  std::unique_ptr<cloudside::Broker> broker_;
  std::unique_ptr<cloudside::ShadowService> shadow_;
  std::unique_ptr<cloudside::BootstrapEndpoint> endpoint_;
  std::unique_ptr<simhal::SimHal> hal_;
  // These servers are members held by value, so they exist before SetUp runs and their addresses
  // can go straight into the environment of the programs.
  standins::Tuneplay player_;
  standins::Upkeeper upkeeper_;
  fakegrpc::FakeServer others_;  // Bluetooth, network, labels and notifications: empty answers
  std::unique_ptr<progtest::Program> vault_;
  std::string vault_address_;
};

// The writable field at `path` of a reported half, as {"value":...,"retval":...}, or null.
Json FieldAt(const Json& reported, std::initializer_list<const char*> path) {
  const Json* at = &reported;
  for (const char* key : path) {
    // A missing step gives null, which equals a nullptr in a test table. "Not in the report" can
    // thus be compared like any other value, but a field that is present and null looks the same.
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &(*at)[key];
  }
  return *at;
}

// All rows run against one cloudlink, and each builds on the state the previous row left, so their
// order matters. Setting standby back to false, for instance, fails twice before it works, and the
// value stays true until then.
TEST_F(PortalTest, EachDesiredChangeShowsInTheNextReportWithItsOutcome) {
  auto cloudlink = StartCloudlink();
  const Json full = FullReport(*cloudlink);
  const Json applied = full["outputConfiguration"]["applied"]["value"];
  // Stops here if the size is wrong, because changed[1] below needs the second element.
  ASSERT_EQ(applied.size(), 4u) << full.dump();
  using Vector = std::vector<std::string>;
  // The expected report is the whole volumes section, not just the entry that failed: a copy of
  // the current one in which only OUTPUT carries -300.
  Json volumes_failed = full["volumes"];
  for (Json& section : volumes_failed) {
    if (section["value"]["name"] == "OUTPUT") section["retval"] = -300;
  }
  Json changed = applied;
  // Index 1 is the second channel, which is why the check further down expects the single call to
  // name CHL002.
  changed[1] = {{"speaker", "SB18 subwoofer"}, {"speakerQuantity", 1}, {"match", "SB18 subwoofer"}};

  struct Case {
    const char* name;
    std::function<void()> before;
    std::string desired;
    // An initializer_list does not own its strings' array. It stays valid here because the rows
    // are aggregates initialised in place, so the arrays live as long as `cases`; copying rows
    // into a longer-lived container would leave it dangling.
    std::initializer_list<const char*> path;
    Json reported;  // the field at `path` in the next report; null: left out
    std::function<void()> check;
  };
  // A retval of 100 marks success and -300 a failed change, reported with the value still in
  // force. The repeated failure must show again although neither value nor retval differs from the
  // report before.
  const Case cases[] = {
      {"standby true", {}, R"({"amplifier":{"standby":{"value":true}}})", {"amplifier", "standby"},
       {{"value", true}, {"retval", 100}}, [&] { EXPECT_EQ(HalRequests("Power").back(), R"(Parameter: "0")"); }},
      {"standby false with Power failing",
       [&] { hal_->Fail("Power", grpc::StatusCode::UNAVAILABLE, "micro busy"); },
       R"({"amplifier":{"standby":{"value":false}}})", {"amplifier", "standby"}, {{"value", true}, {"retval", -300}},
       {}},
      {"the failure again, the value unchanged", {}, R"({"amplifier":{"standby":{"value":false}}})",
       {"amplifier", "standby"}, {{"value", true}, {"retval", -300}}, {}},
      {"standby false once Power works", [&] { hal_->ClearFaults(); }, R"({"amplifier":{"standby":{"value":false}}})",
       {"amplifier", "standby"}, {{"value", false}, {"retval", 100}},
       [&] { EXPECT_EQ(HalRequests("Power").back(), R"(Parameter: "1")"); }},
      {"routing", [&] { hal_->ClearCalls(); }, R"({"routing":{"value":[[true,false],[false,true]]}})", {"routing"},
       nullptr,  // as simhal's matrix already was
       [&] {
         // Desired true becomes "0" and false becomes "1", because the parameter is a mute:
         // [[true,false],[false,true]] unmutes CHL001/MUTE01 and CHL002/MUTE02 and mutes the other
         // two.
         EXPECT_EQ(HalRequests("SetValue"),
                   (Vector{R"(Section: "MATRIX" Channel: "CHL001" Block: "MUTE01" Parameter: "ON_OFF" Value: "0")",
                           R"(Section: "MATRIX" Channel: "CHL001" Block: "MUTE02" Parameter: "ON_OFF" Value: "1")",
                           R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE01" Parameter: "ON_OFF" Value: "1")",
                           R"(Section: "MATRIX" Channel: "CHL002" Block: "MUTE02" Parameter: "ON_OFF" Value: "0")"}));
       }},
      {"a volumes entry without channels", {}, R"({"volumes":[{"value":{"name":"OUTPUT"}}]})", {"volumes"},
       volumes_failed, {}},
      {"an output configuration equal to the previous report's", [&] { hal_->ClearCalls(); },
       Json{{"outputConfiguration", {{"applied", {{"value", applied}}}}}}.dump(), {"outputConfiguration", "applied"},
       nullptr, [&] { EXPECT_EQ(hal_->CallCount("SetOutConfOnChannel"), 0); }},
      {"one output channel changed", {}, Json{{"outputConfiguration", {{"applied", {{"value", changed}}}}}}.dump(),
       {"outputConfiguration", "applied", "retval"}, 100, [&] {
         // All four channels were sent but only the changed one may reach the hardware. The count
         // starts from the ClearCalls of the row before, so that row must stay directly ahead of
         // this one.
         ASSERT_EQ(hal_->CallCount("SetOutConfOnChannel"), 1);
         EXPECT_THAT(HalRequests("SetOutConfOnChannel")[0], HasSubstr(R"(Channel: "CHL002")"));
       }},
      {"a first preset", {}, R"({"devicePreset":{"presets":{"value":["show"]}}})", {"devicePreset", "presets"},
       {{"value", {"show"}}, {"retval", 100}}, {}},
      {"one preset more creates the last desired name", {}, R"({"devicePreset":{"presets":{"value":["show","evening"]}}})",
       {"devicePreset", "presets"}, {{"value", {"show", "evening"}}, {"retval", 100}}, {}},
      {"two presets fewer change nothing", {}, R"({"devicePreset":{"presets":{"value":[]}}})",
       {"devicePreset", "presets"}, nullptr, {}},
      {"stop while stopped", {}, R"({"player":{"status":{"state":{"value":"stop"}}}})", {"player"}, nullptr,
       [&] { EXPECT_EQ(player_.fake().CallCount("/tuneplayproto.TuneplayService/Stop"), 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults and cleared call lists must be in place before the document goes out, and the check
    // runs only after Apply has seen the outcome.
    if (c.before) c.before();
    const Json reported = Apply(*cloudlink, c.desired);
    EXPECT_EQ(FieldAt(reported, c.path), c.reported) << reported.dump();
    if (c.check) c.check();
  }
  // Two fewer changed nothing: both presets are still there, reported as applied.
  EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"devicePreset", "presets"}),
            (Json{{"value", {"show", "evening"}}, {"retval", 100}}));
  EXPECT_THAT(cloudlink->Err(), HasSubstr("[INFO] Created device preset \"evening\"\n"));
  EXPECT_THAT(cloudlink->Err(), HasSubstr("[INFO] Set player state to stop\n"));
  // SIGTERM must lead to an orderly exit with status 0, not to death by the signal.
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();
}

// A slow preset list holds the first apply open while the second message arrives. The order of the
// two log lines then shows that the second one waited.
TEST_F(PortalTest, AMessageThatArrivesDuringADelayedApplyIsAppliedAfterIt) {
  fakegrpc::FakeServer presets;
  // Two seconds leave room to notice the start of the first apply, which Soon looks for every 50
  // ms, and to publish the second message within the delay.
  presets.Delay("/devicepresetserviceproto.DevicePresetService/GetDevicePresetHeaderList", 2s);
  auto cloudlink = StartCloudlink("reboot.sh", presets.Address());
  const int applied = Occurrences(cloudlink->Err(), "[INFO] Start applying desired state ...");
  shadow_->PublishDesired(kPrefix, R"({"devicePreset":{"presets":{"value":["a"]}}})");
  // Without this wait both messages could arrive before the first apply begins, and the overlap
  // would not be tested.
  ASSERT_TRUE(Soon([&] {
    return Occurrences(cloudlink->Err(), "[INFO] Start applying desired state ...") > applied;
  })) << cloudlink->Err();
  shadow_->PublishDesired(kPrefix, R"({"general":{"led":{"value":false}}})");
  ASSERT_TRUE(cloudlink->WaitForErr("[INFO] Set LED status to false", 60s)) << cloudlink->Err();
  const std::string err = cloudlink->Err();
  const auto created = err.find("[INFO] Created device preset \"a\"");
  // The LED line is already known to be in the log from the wait above; this confirms the other
  // one, so the comparison below is between two real positions.
  ASSERT_NE(created, std::string::npos) << err;
  EXPECT_LT(created, err.find("[INFO] Set LED status to false"));
  EXPECT_EQ(presets.CallCount("/devicepresetserviceproto.DevicePresetService/CreateDevicePresetAndSave"), 1);
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();
}

// One command's documents as the shadow received them, from the start to the acknowledgement.
TEST_F(PortalTest, CommandsReportTheirStartTheirResultAndTheAcknowledgement) {
  auto cloudlink = StartCloudlink();
  // Creates the preset that the successful apply-device-preset row needs. An empty result would
  // mean that no report went out and nothing was created.
  ASSERT_FALSE(Apply(*cloudlink, R"({"devicePreset":{"presets":{"value":["show"]}}})").empty());
  // Builds the compact form that dump() gives, with the keys in alphabetical order: entry("[]", 0)
  // is {"parms":[],"retval":0}.
  const auto entry = [](const char* parms, int retval) {
    return std::string(R"({"parms":)") + parms + R"(,"retval":)" + std::to_string(retval) + "}";
  };
  struct Case {
    const char* command;
    const char* content;
    std::vector<std::string> entries;  // before the acknowledgement
  };
  // Each command first reports 0 for its start and then its result: 100 for success, -400 for a
  // wrong number of parameters, -100 for a command that was tried and failed, -500 for an unknown
  // name. Names are case-sensitive, so "Refresh" is unknown. The last row has no entries, so it
  // publishes nothing and only tests an acknowledgement without a preceding command.
  const Case cases[] = {
      {"apply-device-preset", R"({"parms":[]})", {entry("[]", 0), entry("[]", -400)}},
      {"apply-device-preset", R"({"parms":["show","show"]})",
       {entry(R"(["show","show"])", 0), entry(R"(["show","show"])", -400)}},
      {"apply-device-preset", R"({"parms":["show"]})", {entry(R"(["show"])", 0), entry(R"(["show"])", 100)}},
      {"apply-device-preset", R"({"parms":["nosuch"]})", {entry(R"(["nosuch"])", 0), entry(R"(["nosuch"])", -100)}},
      {"refresh", R"({"parms":["now"]})", {entry(R"(["now"])", 0), entry(R"(["now"])", -400)}},
      {"download-update", R"({"parms":[]})", {entry("[]", 0), entry("[]", -100)}},  // nothing on offer
      {"reset", R"({"parms":[]})", {entry("[]", 0), entry("[]", -500)}},
      {"Refresh", R"({"parms":[]})", {entry("[]", 0), entry("[]", -500)}},
      {"refresh", "null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.content);
    const std::size_t first = shadow_->Documents().size();
    if (!c.entries.empty()) {
      shadow_->PublishDesired(kPrefix, std::string(R"({"commands":{")") + c.command + "\":" + c.content + "}}");
      // Waits for the last expected entry; the whole sequence is compared afterwards, which also
      // catches a repeated or missing one.
      ASSERT_TRUE(shadow_->WaitForCommand(kPrefix, c.command, c.entries.back())) << cloudlink->Err() << vault_->Err();
      EXPECT_EQ(CommandEntries(shadow_->Documents(), first, c.command), c.entries);
    }
    // A fresh position keeps the command's own entries out of the search for the acknowledgement.
    const std::size_t acknowledged = shadow_->Documents().size();
    shadow_->AcknowledgeCommand(kPrefix, c.command);
    ASSERT_TRUE(Soon([&] { return !CommandEntries(shadow_->Documents(), acknowledged, c.command).empty(); }))
        << cloudlink->Err();
    // Exactly one null may follow, so an acknowledgement is answered once and the command is not
    // run again.
    EXPECT_EQ(CommandEntries(shadow_->Documents(), acknowledged, c.command), std::vector<std::string>{"null"});
    EXPECT_EQ(shadow_->LastCommand(kPrefix, c.command), "null");
  }
  // With nothing on offer, download-update has to fail before it asks the update daemon to deploy
  // anything.
  EXPECT_EQ(upkeeper_.fake().CallCount("/upkeeperproto.UpkeeperService/DeployDownload"), 0);
  EXPECT_THAT(cloudlink->Err(), HasSubstr("[INFO] Acknowledge command \"refresh\"\n"));
  EXPECT_THAT(cloudlink->Err(), HasSubstr(R"([INFO] Command notified : {"state": { "reported": { "commands": { "reset": {"parms":[],"retval":-500} } } } })"));

  // A refresh: its start, a full report, then its completion.
  std::size_t first = shadow_->Documents().size();
  shadow_->PublishDesired(kPrefix, R"({"commands":{"refresh":{"parms":[]}}})");
  ASSERT_TRUE(shadow_->WaitForCommand(kPrefix, "refresh", entry("[]", 100)));
  // Turns the documents into a list of kinds, so that one comparison checks both their order and
  // that nothing else came in between.
  std::vector<std::string> kinds;
  for (const auto& document : Since(first)) {
    const Json reported = Json::parse(document.payload)["state"]["reported"];
    if (reported.contains("commands")) kinds.push_back(reported["commands"]["refresh"].dump());
    if (reported.contains("amplifier")) kinds.push_back("full report");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{entry("[]", 0), "full report", entry("[]", 100)}));

  // A download: 50 in every report until the update daemon has it, then 100, and it leaves the reports.
  upkeeper_.Edit([](standins::Upkeeper::State& s) {
    s.next.set_osversion("2.0.0");
    // Keeps the download unfinished until FinishDownload, so the state in between can be observed
    // for as long as the test needs.
    s.hold_downloads = true;
  });
  first = shadow_->Documents().size();
  shadow_->PublishDesired(kPrefix, R"({"commands":{"download-update":{"parms":[]}}})");
  // No earlier command in this test returned 50, so this line can only come from the download.
  ASSERT_TRUE(cloudlink->WaitForErr("[INFO] Return value : 50", 30s)) << cloudlink->Err();
  // Two reports are requested to show that the pending entry stays and is not dropped after being
  // sent once.
  for (int report = 0; report < 2; ++report) {
    EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"commands", "download-update"}), Json::parse(entry("[]", 50)));
  }
  upkeeper_.FinishDownload();
  ASSERT_TRUE(shadow_->WaitForCommand(kPrefix, "download-update", entry("[]", 100)));
  EXPECT_EQ(CommandEntries(shadow_->Documents(), first, "download-update").front(), entry("[]", 0));
  EXPECT_EQ(upkeeper_.fake().CallCount("/upkeeperproto.UpkeeperService/DeployDownload"), 1);
  // Once the download is complete the whole "commands" section disappears from full reports.
  EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"commands"}), nullptr);
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();
}

// The reboot program only leaves a trace, so the test plays the restart itself by stopping
// cloudlink and starting it again on the same conf folder.
TEST_F(PortalTest, ARebootIsReportedDoneAtTheFirstConnectionAfterTheRestart) {
  auto cloudlink = StartCloudlink();
  const std::size_t first = shadow_->Documents().size();
  shadow_->PublishDesired(kPrefix, R"({"commands":{"reboot":{"parms":[]}}})");
  ASSERT_TRUE(cloudlink->WaitForErr("[INFO] Return value : 50", 30s)) << cloudlink->Err();
  EXPECT_EQ(folder_.Read("reboots"), "reboot\n");
  // The flag on disk is what carries the pending reboot over to the next process.
  EXPECT_THAT(folder_.Read("conf/mqtt.json"), HasSubstr(R"("reboot-in-progress":true)"));
  EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"commands", "reboot"}), Json::parse(R"({"parms":[],"retval":50})"));
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();

  const std::size_t restarted = shadow_->Documents().size();
  // The new process is started before the old object is released by the assignment, which is
  // harmless to the shared folder only because the old one was stopped above.
  cloudlink = StartCloudlink();
  ASSERT_TRUE(shadow_->WaitForCommand(kPrefix, "reboot", R"({"parms":[],"retval":100})")) << cloudlink->Err();
  EXPECT_EQ(CommandEntries(shadow_->Documents(), first, "reboot").front(), R"({"parms":[],"retval":0})");
  // After the restart the completion must be the only entry: neither the start nor the 50 is sent
  // a second time.
  EXPECT_EQ(CommandEntries(shadow_->Documents(), restarted, "reboot"),
            std::vector<std::string>{R"({"parms":[],"retval":100})"});
  // Polled because the file may be written a little after the document has reached the shadow.
  ASSERT_TRUE(Soon([&] { return folder_.Read("conf/mqtt.json").find(R"("reboot-in-progress":false)") != std::string::npos; }));

  // A later reconnection publishes nothing more.
  broker_->Stop();
  ASSERT_TRUE(cloudlink->WaitForErr("[WARNING] Connection lost : ", 30s));
  ASSERT_TRUE(broker_->Start());
  // The line appears once for the first connection and once for the reconnection. Waiting for the
  // second shows that recovery ran again, which gives the checks for silence below their meaning.
  ASSERT_TRUE(Soon([&] { return Occurrences(cloudlink->Err(), "[INFO] Recovering pending commands") == 2; }))
      << cloudlink->Err();
  EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"commands"}), nullptr);
  EXPECT_EQ(CommandEntries(shadow_->Documents(), restarted, "reboot").size(), 1u);
  EXPECT_EQ(Occurrences(cloudlink->Err(), "[INFO] Notifying cloud about reboot command"), 1);
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();
}

// A reboot program that fails must end the command with -100 and leave no pending flag, so that
// the next start has nothing to report.
TEST_F(PortalTest, AFailedRebootIsReportedAndNothingFollowsTheRestart) {
  auto cloudlink = StartCloudlink("reboot-fails.sh");
  shadow_->PublishDesired(kPrefix, R"({"commands":{"reboot":{"parms":[]}}})");
  ASSERT_TRUE(shadow_->WaitForCommand(kPrefix, "reboot", R"({"parms":[],"retval":-100})")) << cloudlink->Err();
  EXPECT_THAT(folder_.Read("conf/mqtt.json"), HasSubstr(R"("reboot-in-progress":false)"));
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();

  const std::size_t restarted = shadow_->Documents().size();
  cloudlink = StartCloudlink("reboot-fails.sh");
  // Asking for a full report also ensures that the restarted process has connected and answered
  // before the checks that nothing was sent.
  EXPECT_EQ(FieldAt(FullReport(*cloudlink), {"commands"}), nullptr);
  EXPECT_TRUE(CommandEntries(shadow_->Documents(), restarted, "reboot").empty());
  EXPECT_THAT(cloudlink->Err(), ::testing::Not(HasSubstr("Notifying cloud about reboot command")));
  EXPECT_EQ(cloudlink->Stop(SIGTERM), 0) << cloudlink->Err();
}

}  // namespace
}  // namespace cloudlink
