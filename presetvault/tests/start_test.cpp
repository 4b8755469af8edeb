// Start-up pieces without the program: the settings file (a broken one kept aside, the fallback
// pass phrase), the header of a new preset and the compatibility test against a scripted hardware
// daemon.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "clients/boardhal_client.h"
#include "confsections/section_file.h"
#include "fakegrpc/fake_server.h"
#include "server/settings.h"
#include "service.pb.h"
#include "store/preset_header.h"
#include "support.h"

namespace presetvault {
namespace {

namespace hal = ::serverProtoFiles;
using testing::CapturingLog;
using testing::TempFolder;

// Calls the start-up functions directly, with no program running. The settings tests write a file,
// load it and compare the values, the files left and the log. The header tests script the daemon's
// replies with SetDevice and Fail, then call NewPresetHeader or CanApplyThisPreset, which combine
// those replies with dsp.json. The two constants are the gRPC paths by which the fake daemon finds
// the scripted reply.
constexpr const char* kDeviceInfo = "/serverProtoFiles.DeviceFunctions/GetDeviceInfo";
constexpr const char* kLastEditor = "/serverProtoFiles.DeviceFunctions/GetLastEditorFlag";

TEST(SettingsTest, ABrokenFileIsKeptAsideAndReplacedByTheDefaults) {
  // Three ways to be broken: not JSON at all, a value of the wrong type, and valid JSON that is
  // not an object.
  const std::string broken[] = {"{not json", R"({"MaxPresets": "many"})", "[1, 2]"};
  for (const std::string& text : broken) {
    TempFolder folder;
    CapturingLog capture;
    const std::string path = folder.Put("device-presets.json", text);
    auto settings = LoadSettings(path, capture.log());
    EXPECT_EQ(settings.Values(), confsections::DevicePresetServiceStruct{}) << text;
    EXPECT_EQ(folder.Read("device-presets.json.corrupt"), text);
    // Loads with the strict loader, not LoadSettings, so a file still broken would show as an
    // error instead of being replaced again.
    auto again = confsections::DevicePresetSettings::Load(path);
    ASSERT_TRUE(again) << "the next start reads the defaults: " << again.error().Text();
    EXPECT_EQ(again->Values(), confsections::DevicePresetServiceStruct{});
    EXPECT_EQ(capture.Count("[ERROR] Cannot load configuration file from " + path + " : "), 1);
  }
}

TEST(SettingsTest, TheFallbackPassPhraseIsASetting) {
  struct Case {
    std::string text;
    std::string passphrase;
  };
  // In order: no entry gives the built-in phrase, an entry overrides it, the key matches whatever
  // its case, and a number instead of a string gives the built-in phrase again.
  const Case cases[] = {
      {"{}", "5820463917"},
      {R"({"FallbackAPPassphrase": "our-own"})", "our-own"},
      {R"({"fallbackappassphrase": "lower"})", "lower"},
      {R"({"FallbackAPPassphrase": 12})", "5820463917"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    CapturingLog capture;
    auto settings = LoadSettings(folder.Put("device-presets.json", c.text), capture.log());
    EXPECT_EQ(FallbackAPPassphrase(settings, capture.log()), c.passphrase) << c.text;
    EXPECT_EQ(capture.Count("our-own"), 0) << "a secret is never logged";
  }
}

class HeaderTest : public ::testing::Test {
 protected:
  // Sets the two things a preset is compared with: the model the daemon reports and the scheme in
  // dsp.json. An empty onboard removes the file, which is no error if it is already absent. The
  // name goes into the JSON unescaped, so it must hold no quotes or backslashes.
  void SetDevice(const std::string& model, const std::string& onboard) {
    hal::DeviceInfoResponse info;
    info.set_model(model);
    fake_.Reply(kDeviceInfo, info);
    if (onboard.empty()) {
      std::filesystem::remove(folder_.PathOf("dsp.json"));
    } else {
      folder_.Put("dsp.json", R"({"onboard-file-name": ")" + onboard + R"("})");
    }
  }

  TempFolder folder_;
  CapturingLog capture_;
  fakegrpc::FakeServer fake_;
  // Members are initialised in the order declared, so fake_ and capture_ must stay above this line
  // and folder_ above sections_.
  BoardhalClient boardhal_{fake_.Address(), capture_.log()};
  confsections::SectionFolder sections_{folder_.Root()};
};

TEST_F(HeaderTest, ANewHeaderFromTheDevice) {
  SetDevice("42", "SIMAMP-4.dsp");
  hal::EditorFlag flag;
  flag.set_lasteditor(hal::EditorFlag::TALMORA);
  fake_.Reply(kLastEditor, flag);
  auto header = NewPresetHeader(boardhal_, sections_, 3, "Show", "matrix", capture_.log());
  ASSERT_TRUE(header) << header.error().Text();
  // The daemon's model text "42" becomes the number 42, the scheme is dsp.json's name with its
  // extension, and the creator is the name of the editor flag.
  EXPECT_EQ(*header, (presetdoc::DevicePresetHeader{.Version = 3, .Name = "Show", .Model = 42,
                                                    .Scheme = "SIMAMP-4.dsp", .BlockDataSize = 0,
                                                    .Creator = "TALMORA", .Type = "matrix"}));

  // Fails a single call, so the failure does not carry over into the dsp.json step below.
  fake_.FailOnce(kDeviceInfo, grpc::StatusCode::UNAVAILABLE, "down");
  EXPECT_FALSE(NewPresetHeader(boardhal_, sections_, 3, "Show", "", capture_.log()));
  EXPECT_EQ(capture_.Count("Cannot get model ID : rpc error: code = Unavailable desc = down"), 1);

  // The daemon answers again and only dsp.json is gone, so the failure must now be the
  // configuration's.
  SetDevice("42", "");
  EXPECT_FALSE(NewPresetHeader(boardhal_, sections_, 3, "Show", "", capture_.log()));
  EXPECT_EQ(capture_.Count("Cannot get dsp configuration : "), 1);
}

TEST_F(HeaderTest, CompatibleByModelOrByScheme) {
  struct Case {
    std::string device_model;  // "down": the daemon fails
    std::string onboard;       // "": dsp.json missing
    int preset_model;
    std::string preset_scheme;
    bool compatible;
  };
  const Case cases[] = {
      {"42", "A.dsp", 42, "B.dsp", true},   // same model
      {"42", "A.dsp", 7, "A.dsp", true},    // another model, same scheme
      {"42", "A.dsp", 7, "B.dsp", false},   // neither
      {"42", "A.dsp", 7, "a.dsp", false},   // the scheme matches exactly
      {"down", "", -1, "B.dsp", true},      // daemon down: the model -1 matches
      {"down", "", 7, "", true},            // dsp.json unreadable: an empty scheme matches
      {"down", "", 7, "B.dsp", false},
  };
  for (const Case& c : cases) {
    SetDevice(c.device_model, c.onboard);
    // Must follow SetDevice, which has just scripted a normal reply for the same call.
    if (c.device_model == "down") fake_.Fail(kDeviceInfo, grpc::StatusCode::UNAVAILABLE, "down");
    presetdoc::DevicePreset preset;
    preset.Header.Model = c.preset_model;
    preset.Header.Scheme = c.preset_scheme;
    // One match is enough. For a device with 42 and A.dsp, a preset with 7 and A.dsp passes by its
    // scheme, while 7 and B.dsp matches neither.
    EXPECT_EQ(CanApplyThisPreset(boardhal_, sections_, preset), c.compatible)
        << c.device_model << " " << c.onboard << " " << c.preset_model << " " << c.preset_scheme;
  }
}

}  // namespace
}  // namespace presetvault
