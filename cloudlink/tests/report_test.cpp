// State reports in process: the diff rules over scripted data, and the 900 s rule on a manual clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "basekit/clock.h"
#include "config/settings.h"
#include "progtest/temp_folder.h"
#include "reports/state_report.h"
#include "sections/readers.h"
#include "support.h"

namespace cloudlink {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Builds the device state the diff cases start from. Each call returns a fresh, equal value, so a
// case can alter its own copy while the previous state stays as it was. The expected JSON below
// depends on these exact figures.
DeviceData Baseline() {
  DeviceData d;
  d.amplifier = {.serial = "SN-1", .hostname = "amp", .model = "M4", .standby = {false, 100}, .signal = {{{0, 1}}}};
  d.devicePreset.presets = {std::vector<std::string>{"a", "b", "c"}, 100};
  d.client = {{60, 100}, 10, 3600, 30};
  d.outputConfiguration.applied = {std::vector<StateOutputConfiguration>{{"S", 1, 1, "M", 2, 1}}, 100};
  d.outputConfiguration.presets = std::vector<StateFactoryPreset>{{"P1", 1, 2, 4}, {"P2", 2, 2, 8}};
  d.player.status = {.mode = {"USB", 100}, .current = "t", .currentLength = 3, .state = {"stop", 100}, .playlist = 2,
                     .volume = {40, 100}, .seek = {0, 100}};
  d.general = {.temperatureThreshold = 80, .temperatures = std::vector<std::int64_t>{40, 41}, .protections =
                   std::vector<bool>{false, false}, .led = {true, 100}};
  // Three by three although the reports are made for 2 out-channels, so the routing cases have
  // cells on both sides of that limit.
  d.routing = {std::vector<std::vector<bool>>{{true, false, false}, {false, true, false}, {false, false, true}}, 100};
  d.security.lock = {false, 100};
  d.volumeSpecs = {-80, 12, 0.5};
  d.volumes = std::vector<WritableVolumeSection>{{{"OUTPUT", std::vector<double>{0, -3}, std::vector<std::string>{"1", "2"}}, 100}};
  return d;
}

// Runs ReportText for 2 out-channels and strips the state and reported wrappers; a null previous
// asks for a full report.
Json Reported(const DeviceData& now, const DeviceData* previous, const std::vector<Command>& commands = {}) {
  testing::LogLines log;
  auto text = ReportText(now, previous, 2, commands, log.logger());
  // An expectation, because ASSERT_TRUE cannot be used in a function that returns a value. With no
  // text, "{}" still parses and the lookups yield a JSON null, which differs from the empty object
  // of an unchanged report, so the case fails without a crash.
  EXPECT_TRUE(text);
  return Json::parse(text.value_or("{}"))["state"]["reported"];
}

TEST(ReportTextTest, DiffReportsLeaveOutWhatDidNotChange) {
  struct Case {
    const char* name;
    std::function<void(DeviceData&)> change;
    Json expected;  // the reported object of the diff report
  };
  // Temperatures are held against the 40 and 41 of Baseline: 45 and 36 each differ by exactly 5
  // and count as unchanged, while 46 differs by 6, and then the list goes out whole, with the
  // unmoved 41 in it. A new retval counts as a change even where the value is the same.
  const Case cases[] = {
      {"nothing changed", [](DeviceData&) {}, Json::object()},
      {"temperatures within 5", [](DeviceData& d) { d.general.temperatures = std::vector<std::int64_t>{45, 36}; },
       Json::object()},
      {"temperatures beyond 5", [](DeviceData& d) { d.general.temperatures = std::vector<std::int64_t>{46, 41}; },
       {{"general", {{"temperatures", {46, 41}}}}}},
      {"presets reordered", [](DeviceData& d) { d.devicePreset.presets.value = std::vector<std::string>{"c", "a", "b"}; },
       Json::object()},
      {"factory presets of the same count",
       [](DeviceData& d) { d.outputConfiguration.presets = std::vector<StateFactoryPreset>{{"X", 9, 1, 4}, {"Y", 8, 1, 4}}; },
       Json::object()},
      {"routing beyond out-channels", [](DeviceData& d) { (*d.routing.value)[2][2] = false; }, Json::object()},
      {"routing within out-channels", [](DeviceData& d) { (*d.routing.value)[0][1] = true; },
       {{"routing", {{"value", {{true, true, false}, {false, true, false}, {false, false, true}}}, {"retval", 100}}}}},
      {"a failed standby with the same value", [](DeviceData& d) { d.amplifier.standby.retval = -300; },
       {{"amplifier", {{"standby", {{"value", false}, {"retval", -300}}}}}}},
      {"the player's volume", [](DeviceData& d) { d.player.status.volume.value = 41; },
       {{"player", {{"status", {{"volume", {{"value", 41}, {"retval", 100}}}}}}}}},
      {"a volume section", [](DeviceData& d) { (*d.volumes)[0].value.channels = std::vector<double>{0, -4}; },
       {{"volumes", {{{"value", {{"name", "OUTPUT"}, {"channels", {0, -4}}, {"labels", {"1", "2"}}}}, {"retval", 100}}}}}},
      {"an output configuration entry more", [](DeviceData& d) {
         // Equal to the entry already there, so a comparison that only looked for unknown entries
         // would miss it; the number of entries has to count too.
         d.outputConfiguration.applied.value->push_back({"S", 1, 1, "M", 2, 1});
       },
       {{"outputConfiguration", {{"applied", {{"value", {{{"speaker", "S"}, {"speakerGUID", 1}, {"speakerQuantity", 1},
                                                          {"match", "M"}, {"matchGUID", 2}, {"matchQuantity", 1}},
                                                         {{"speaker", "S"}, {"speakerGUID", 1}, {"speakerQuantity", 1},
                                                          {"match", "M"}, {"matchGUID", 2}, {"matchQuantity", 1}}}},
                                             {"retval", 100}}}}}}},
  };
  const DeviceData previous = Baseline();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceData now = Baseline();
    c.change(now);
    EXPECT_EQ(Reported(now, &previous), c.expected);
  }
}

TEST(ReportTextTest, AFullReportHoldsEverySectionAndBothModesTheCommandsInProgress) {
  const DeviceData data = Baseline();
  const Json full = Reported(data, nullptr, {{"download-update", {{}, 50}}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  // Baseline leaves bluetooth, dsp, ethernet, micro, wifi and os unset, yet a full report still
  // has a key for each of them.
  EXPECT_THAT(keys, ::testing::UnorderedElementsAre("amplifier", "bluetooth", "devicePreset", "dsp", "ethernet", "micro",
                                                    "client", "outputConfiguration", "player", "security", "wifi", "os",
                                                    "general", "routing", "volumeSpecs", "volumes", "commands"));
  EXPECT_EQ(full["commands"], Json::parse(R"({"download-update":{"parms":[],"retval":50}})"));
  // Comparing the data with itself leaves no section to report, so what remains shows that
  // commands in progress bypass the comparison.
  EXPECT_EQ(Reported(data, &data, {{"reboot", {{}, 50}}}), Json::parse(R"({"commands":{"reboot":{"parms":[],"retval":50}}})"));
}

TEST(StateReportsTest, AReportWithNothingChangedGoesOutOnlyAfter900Seconds) {
  progtest::TempFolder folder("cloudlink_reports");
  folder.Put("amplifier.json", R"({"serial":"SN-1","platform":"imx8"})");  // no routing to compare
  testing::LogLines log;
  SettingsHandler settings(log.logger(), folder.PathOf("mqtt.json"));
  SectionReaders readers(log.logger(), folder.Root() + "/");
  CloudServices none;
  basekit::ManualClock clock;
  std::vector<std::string> published;
  // The callback takes the place of the real sending and writes to published by reference, so
  // published must be declared before reports and outlive it.
  StateReports reports(readers, settings, none, "SN-1", [&](const std::string& text) { published.push_back(text); },
                       log.logger(), clock);

  reports.SendStateReport(true, {});  // no previous report: everything
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(Json::parse(published[0])["state"]["reported"].contains("amplifier"));
  reports.SendStateReport(true, {});
  EXPECT_EQ(published.size(), 1u) << published.back();
  EXPECT_THAT(log.All(), ::testing::HasSubstr(R"([DEBUG] Report is not changed {"state":{"reported":{}}}, message not sent)"));
  // Exactly 900 s after the first report is not enough: the limit has to be exceeded. The attempt
  // held back here must not restart the count either, or the one a second later, at 901 s, would
  // stay unsent too.
  clock.Advance(900s);
  reports.SendStateReport(true, {});
  EXPECT_EQ(published.size(), 1u);
  clock.Advance(1s);
  reports.SendStateReport(true, {});
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[1], R"({"state":{"reported":{}}})");
  // A change that failed is sent again in every diff report.
  reports.SendStateReport(true, {{"amplifier.standby", basekit::Error("power failed")}});
  // The clock has not moved since the second report, so both failures go out for their content
  // alone. This one equals the one before it and would vanish in a plain comparison with the
  // previous report.
  reports.SendStateReport(true, {{"amplifier.standby", basekit::Error("power failed")}});
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[3], R"({"state":{"reported":{"amplifier":{"standby":{"value":true,"retval":-300}}}}})");
  // Once a change of it succeeds, the unchanged value is left out again.
  reports.SendStateReport(true, {{"amplifier.standby", std::nullopt}});
  // No time has passed, so an empty diff is held back, and the unchanged count shows that standby
  // dropped out of it.
  EXPECT_EQ(published.size(), 4u);
}

}  // namespace
}  // namespace cloudlink
