// The built fw_prime_tool against the simulated board, as root in a mount namespace of its own
// (fw_prime_sysroot_run): the board's model file and GPIO lines and /etc/vantrel are the test's.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace fwprime {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using simboard::Answer;
using simboard::Bytes;

const std::string kFixtures = FIXTURES_DIR;
const std::string kScheme = std::string(VANTREL_SOURCE_DIR) + "/testkit/simboard/fixtures/scheme-4x4.json";

constexpr std::uint8_t kMicro = 0x80;
constexpr std::uint8_t kDsp = 0x88;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The transfer as the loaders send it: the file, then zeros to a whole block.
Bytes Padded(std::string_view file, std::size_t block) {
  Bytes bytes = AsBytes(file);
  bytes.resize((bytes.size() + block - 1) / block * block, 0);
  return bytes;
}

struct Platform {
  std::string_view name;
  std::string_view model;
};
void PrintTo(const Platform& p, std::ostream* out) { *out << p.name; }

const Platform kRpi = {"rpi4", "Raspberry Pi 4 Model B Rev 1.4"};
const Platform kImx8 = {"imx8", "QMB-PRO board"};

struct Outcome {
  int status = -2;
  std::string err;
  std::string out;
};

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool's namespace needs root";
    folder_.Put("runs/.keep", "");
    folder_.Put("etc/configurations/.keep", "");
    folder_.Put("etc/firmware/dsp/.keep", "");
    folder_.Put("sys/class/gpio/export", "");
    for (int pin : {26, 6, 8, 7}) folder_.Put(basekit::Format("sys/class/gpio/gpio%d/value", pin), "0\n");
    folder_.Put("models.json", R"({
      "AmpliModels": [{"Name": "PM-500", "Value": 1}, {"Name": "PM-1000", "Value": 2}, {"Name": "BIG", "Value": 300}],
      "ModelCodes": [{"Model": "SIMAMP-4", "Value": 17, "Board": "rpi4"},
                     {"Model": "SIMAMP-8", "Value": 5, "Board": "imx8"},
                     {"Model": "SIMAMP-X", "Value": 300, "Board": "imx8"},
                     {"Model": "SIMAMP-NB", "Value": 21, "Board": ""}]})");
    Config("simamp-4", {});
    folder_.Put("configs/simamp-8.json", basekit::ReadFile(kFixtures + "/simamp-8.json").value());
    folder_.Put("micro/simmcu-1.0.0.bin", RandomBytes(1500, 1));
    folder_.Put("micro/simmcu-1.2.0.bin", RandomBytes(2500, 2));
    folder_.Put("micro/tarsin-3.0.1.bin", RandomBytes(700, 3));
    Release("dsp/simdsp4-1.0.0", 10);
    Release("dsp/sub/simdsp4-2.0.0", 20);
    Release("dsp/simdsp8-1.0.0", 30);
    StartBoard(kRpi);
  }

  void StartBoard(const Platform& platform) {
    board_.reset();
    folder_.Put("sys/firmware/devicetree/base/model", std::string(platform.model) + std::string(1, '\0'));
    auto board = simboard::SimBoard::Start({.pacing = false, .system_root = folder_.Root()});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    // Long enough that the tool has its port open again before the firmware says it is ready.
    board_->Edit([](simboard::BoardState& s) { s.micro.restart_delay = 1000ms; });
  }

  // The fixture simamp-4.json with the given keys replaced.
  void Config(const std::string& name, const nlohmann::json& changes) {
    nlohmann::json config = nlohmann::json::parse(basekit::ReadFile(kFixtures + "/simamp-4.json").value());
    if (changes.is_object()) config.merge_patch(changes);
    folder_.Put("configs/" + name + ".json", config.dump());
  }

  void Release(const std::string& stem, unsigned seed) {
    folder_.Put(stem + ".boot", RandomBytes(300, seed));
    folder_.Put(stem + ".prm", RandomBytes(150, seed + 1));
    folder_.Put(stem + ".json", basekit::ReadFile(kScheme).value());
  }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"-port",        board_->Path(),
                                     "-mod",         folder_.PathOf("models.json"),
                                     "-modPath",     folder_.PathOf("configs"),
                                     "-microFolder", folder_.PathOf("micro"),
                                     "-dspFolder",   folder_.PathOf("dsp")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  Outcome Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {FW_PRIME_SYSROOT_RUN, folder_.Root(), folder_.PathOf("etc"), FW_PRIME_TOOL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    progtest::Program tool(argv, progtest::NextRunFiles(folder_.PathOf("runs")));
    EXPECT_TRUE(tool.Started()) << tool.StartError();
    Outcome outcome;
    outcome.status = tool.Wait(180s).value_or(-2);
    outcome.err = tool.Err();
    outcome.out = tool.Out();
    return outcome;
  }

  std::vector<simboard::Request> RequestsOf(std::uint8_t address, std::uint8_t command) const {
    std::vector<simboard::Request> found;
    for (const simboard::Request& r : board_->Requests()) {
      if (r.address == address && r.command == command) found.push_back(r);
    }
    return found;
  }

  progtest::TempFolder folder_{"fw_prime_tool_process"};
  std::unique_ptr<simboard::SimBoard> board_;
};

// The GAIN of GAINCORRECTION's channel in a scheme file.
float FileGain(const std::string& path, int channel) {
  const nlohmann::json scheme = nlohmann::json::parse(basekit::ReadFile(path).value_or("{}"));
  return scheme["structure"]["GAINCORRECTION"][basekit::Format("CHL%03d", channel)]["VOLUME-1"]["parameters"]["GAIN"]["value"]
      .get<float>();
}

TEST_F(Tool, TheCommandLineAloneDecidesWhatRuns) {
  const auto version = Run({"-onlyMicro", "-mod", "x", "-v"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "0.2.0\n");

  const auto usage = Run({"-port", board_->Path(), "-verbose"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_THAT(usage.err, HasSubstr("Usage of "));
  EXPECT_THAT(usage.err, HasSubstr("-mod string\n    \tpath of the .json file with machine codes and amplifier modules code list"));
  EXPECT_TRUE(board_->Requests().empty());

  // Case-sensitive search; a name found inside another passes the search and fails to load.
  Config("abc", {});
  const auto upper = Run(Args({"-cfg", "ABC"}));
  EXPECT_EQ(upper.status, 1);
  EXPECT_THAT(upper.err, HasSubstr("[ERROR] cannot find model 'ABC.json' configuration file in " + folder_.PathOf("configs")));
  const auto part = Run(Args({"-cfg", "ab"}));
  EXPECT_EQ(part.status, 1);
  EXPECT_THAT(part.err, HasSubstr("[ERROR] error loading model configurations from file " + folder_.PathOf("configs/ab.json") +
                                  " : open " + folder_.PathOf("configs/ab.json") + ": no such file or directory"));
  EXPECT_TRUE(board_->Requests().empty());

  // -onlyMicro takes only tarsin-X.Y.Z.bin, whatever -mod names, and -verbose changes nothing.
  const auto only = Run({"-onlyMicro", "-verbose", "-mod", "nowhere.json", "-port", board_->Path(), "-microFolder",
                         folder_.PathOf("micro")});
  EXPECT_EQ(only.status, 0) << only.err;
  EXPECT_THAT(only.err, HasSubstr("[INFO] microcontroller firmware version : 3.0.1"));
  EXPECT_THAT(only.err, Not(HasSubstr("[DEBUG]")));
  EXPECT_THAT(only.err, HasSubstr("[INFO] firmware restarted in "));
  const Bytes flash = board_->State().bootloader.flash;
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 700), AsBytes(RandomBytes(700, 3)));
  EXPECT_TRUE(board_->State().dsp.program.empty());
}

class FullRun : public Tool, public ::testing::WithParamInterface<Platform> {};

TEST_P(FullRun, TheBoardEndsProgrammedIdentifiedAndRecorded) {
  const bool rpi = GetParam().name == "rpi4";
  StartBoard(GetParam());
  board_->Edit([](simboard::BoardState& s) {
    s.micro.model = 5;  // SIMAMP-8, which the imx8 run detects
    s.micro.aes = 1;
    s.micro.power = 0;
    s.micro.board_revision = 1;  // AK5534
  });
  const std::string in_use = folder_.PathOf("etc/firmware/dsp/in-use.json");
  const std::string old_target = folder_.Put("etc/firmware/dsp/old.json", "old scheme");
  fs::create_symlink(old_target, in_use);
  std::vector<std::string> extra = {"-sn", "SN00000042", "-writeConfig", "-doublecheck", "-verbose", "-timeout", "20"};
  if (rpi) extra.insert(extra.end(), {"-cfg", "simamp-4"});
  const Outcome run = Run(Args(extra));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[INFO] firmware programming ended in "));
  EXPECT_THAT(run.err, HasSubstr(rpi ? "[INFO] platform QMB\n" : "[INFO] platform QMB-PRO\n"));
  if (!rpi) {
    EXPECT_THAT(run.err, HasSubstr("[INFO] automatically detect model SIMAMP-8"));
  }

  const simboard::BoardState s = board_->State();
  const Bytes image = AsBytes(RandomBytes(2500, 2));  // simmcu-1.2.0, the latest
  EXPECT_EQ(Bytes(s.bootloader.flash.begin(), s.bootloader.flash.begin() + 2500), image);
  const std::string release = rpi ? "dsp/sub/simdsp4-2.0.0" : "dsp/simdsp8-1.0.0";
  EXPECT_THAT(run.err, HasSubstr("[INFO] using dsp: " + folder_.PathOf(release + ".boot")));
  EXPECT_EQ(s.dsp.program, Padded(folder_.Read(release + ".boot"), 128));
  EXPECT_EQ(s.dsp.program_sum_matched, true);
  EXPECT_EQ(s.dsp.parameters, Padded(folder_.Read(release + ".prm"), 64));
  EXPECT_EQ(s.dsp.parameters_sum_matched, true);
  for (std::uint8_t area = 0x90; area <= 0x97; ++area) EXPECT_EQ(s.dsp.areas.at(area).size(), 17u * 128) << int(area);

  EXPECT_EQ(s.micro.model, rpi ? 17 : 5);
  EXPECT_EQ(s.micro.serial_number, AsBytes("SN00000042"));
  EXPECT_EQ(s.micro.modules, (std::array<std::uint8_t, 2>{1, static_cast<std::uint8_t>(rpi ? 255 : 2)}));
  EXPECT_EQ(s.micro.channels, rpi ? 4 : 8);
  EXPECT_EQ(s.micro.temperature_threshold, 85);
  EXPECT_EQ(s.dsp.autosend_interval_ms, rpi ? 250 : 500);
  const std::array<std::uint8_t, 8> attenuations =
      rpi ? std::array<std::uint8_t, 8>{0, 0, 3, 3, 0, 0, 0, 0} : std::array<std::uint8_t, 8>{0, 1, 2, 3, 0, 1, 2, 3};
  EXPECT_EQ(s.micro.attenuation, attenuations);
  EXPECT_EQ(s.micro.aes, rpi ? 1 : 0);
  EXPECT_EQ(s.micro.power, 1);

  // One entry per read-back block of the scheme (INPUT, INMETERS, FACTORY -1 and -2, two channels).
  EXPECT_EQ(RequestsOf(kDsp, 0x9C).size(), 8u);
  const float presence_out = rpi ? -70 : -70.25f;
  EXPECT_EQ(s.dsp.autoread.at({1, 1}).min_db, presence_out);
  EXPECT_EQ(s.dsp.autoread.at({0, 0}).min_db, -60);
  EXPECT_EQ(s.dsp.autoread.at({0, 0}).max_db, -1.5f);
  EXPECT_EQ(s.dsp.autoread.at({2, 1}).max_db, 0);

  // AK5534, a scheme named without its layout: four channels at -4 dB, in the DSP and in the copy.
  for (std::uint16_t block = 107; block <= 110; ++block) EXPECT_EQ(s.dsp.undeclared.at(block).values.at(0), -4.0f);
  EXPECT_FALSE(fs::is_symlink(in_use));
  EXPECT_EQ(folder_.Read("etc/firmware/dsp/old.json"), "old scheme");
  EXPECT_EQ(folder_.Read("etc/firmware/dsp/in-use.json"), folder_.Read(release + ".json"));
  for (int channel = 1; channel <= 4; ++channel) EXPECT_EQ(FileGain(in_use, channel), -4.0f);

  const nlohmann::json micro = nlohmann::json::parse(folder_.Read("etc/configurations/micro.json"));
  EXPECT_EQ(micro["onboard-version"], "2.1.5");
  EXPECT_EQ(micro["onboard-fw"], "2.1.5");
  EXPECT_EQ(micro["programmed"], true);
  const nlohmann::json dsp = nlohmann::json::parse(folder_.Read("etc/configurations/dsp.json"));
  EXPECT_EQ(dsp["onboard-file-name"], "SIMAMP-4");
  EXPECT_EQ(dsp["onboard-version"], "1.0.3");
  EXPECT_EQ(dsp["onboard-preset-dsp"], "1.0.1");

  // Again on the same board: the scheme already says -4 dB, and the gains are sent all the same.
  board_->ClearRequests();
  const Outcome again = Run(Args(extra));
  ASSERT_EQ(again.status, 0) << again.err;
  std::size_t gains = 0;
  for (const simboard::Request& r : RequestsOf(kDsp, 0x97)) {
    if (r.payload.size() == 7 && r.payload[0] == 0 && r.payload[1] >= 107 && r.payload[1] <= 110) ++gains;
  }
  EXPECT_EQ(gains, 4u);
}

INSTANTIATE_TEST_SUITE_P(EachPlatform, FullRun, ::testing::Values(kRpi, kImx8),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, EachEssentialFailureStopsTheRunWithItsLine) {
  Config("unlisted", {{"Model", "SIMAMP-Z"}});
  Config("big-model", {{"Model", "SIMAMP-X"}});
  Config("big-module", {{"Module1", "BIG"}});
  Config("no-board", {{"Model", "SIMAMP-NB"}});
  folder_.Put("empty/.keep", "");
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the common ones, which name the board of the case
    std::function<void(simboard::SimBoard&)> fault;
    std::string line;
  };
  const auto none = [](simboard::SimBoard&) {};
  const Case cases[] = {
      {"no model list", {"-cfg", "simamp-4", "-mod", folder_.PathOf("none.json")}, none,
       "[ERROR] error loading amplifier model & info from file " + folder_.PathOf("none.json") + " : open " +
           folder_.PathOf("none.json") + ": no such file or directory"},
      {"unknown model byte", {}, [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.model = 0x42; }); },
       "[ERROR] cannot find current model byte in models .json"},
      {"no micro release", {"-cfg", "simamp-4", "-microFolder", folder_.PathOf("empty")}, none,
       "Cannot program micro : cannot find a valid micro firmware package"},
      {"no dsp release", {"-cfg", "simamp-4", "-dspFolder", folder_.PathOf("empty")}, none,
       "[ERROR] cannot find a valid dsp firmware package : no compatible DSP firmware bundle found"},
      {"unlisted model", {"-cfg", "unlisted"}, none, "[ERROR] error : model code SIMAMP-Z not found "},
      {"model code 300", {"-cfg", "big-model"}, none,
       "[ERROR] error writing model : model code 300 out of range 0-255"},
      {"module code 300", {"-cfg", "big-module"}, none,
       "[ERROR] error writing module type : model code 300 out of range 0-255"},
      {"model refused", {"-cfg", "simamp-4"},
       [](simboard::SimBoard& b) { b.ScriptOnce(kMicro, 0x99, Answer::Result(0xFF)); }, "[ERROR] error writing model : "},
      {"short serial number", {"-cfg", "simamp-4", "-sn", "SN-1"}, none,
       "[ERROR] error writing serial-number : error invalid payload lenght "},
      {"no board name", {"-cfg", "no-board"}, none, "[ERROR] error : board type not found"},
      {"restart never comes", {"-cfg", "simamp-4", "-timeout", "1"},
       [](simboard::SimBoard& b) { b.Script(kMicro, 0x9D, Answer::Result(0)); },
       "[ERROR] firmware restart error : restart timeout [ timeout 1 seconds ] "},
      {"restart too slow", {"-cfg", "simamp-4", "-timeout", "1"},
       [](simboard::SimBoard& b) { b.Edit([](auto& s) { s.micro.restart_delay = 2000ms; }); },
       "[ERROR] firmware restart error : restart timeout [ timeout 1 seconds ] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoard(kRpi);
    c.fault(*board_);
    board_->Edit([](simboard::BoardState& s) { s.micro.model = s.micro.model == 0x42 ? 0x42 : 3; });
    const Outcome run = Run(Args(c.args));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.line));
    EXPECT_THAT(run.err, Not(HasSubstr("firmware programming ended")));
    if (c.name == "model code 300" || c.name == "unlisted model") {
      EXPECT_EQ(board_->State().micro.model, 3);  // nothing of another model stored
      EXPECT_TRUE(RequestsOf(kMicro, 0x99).empty());
    }
    if (c.name == "restart too slow") {
      EXPECT_THAT(run.err, HasSubstr("[INFO] firmware restarted in "));  // the wait after programming passed
    }
  }
}

TEST_F(Tool, OptionalFailuresAreLoggedAndTheRunEndsWell) {
  board_->Edit([](simboard::BoardState& s) { s.micro.power = 1; });  // power on answers MAIN_WRONG_STATUS
  Config("aes", {{"HasAes", true}});
  board_->ScriptOnce(kMicro, 0x87, Answer::Result(0xFF));  // the temperature threshold
  for (int i = 0; i < 3; ++i) board_->ScriptOnce(kDsp, 0x90, Answer::Device());
  board_->ScriptOnce(kDsp, 0x90, Answer::Result(0xFF));  // FIR slot 3
  board_->ScriptOnce(kDsp, 0x9C, Answer::Data({0x0B}, 1));  // the first autoread entry
  board_->ScriptOnce(kMicro, 0xA4, Answer::Result(0xFF));  // AES
  board_->Script(kMicro, 0x70, Answer::Result(0xFF));       // no board revision
  const Outcome run = Run(Args({"-cfg", "aes", "-sn", "SN00000001", "-verbose", "-s", ""}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[DEBUG] [ERROR] error writing temperature threshold : "));
  EXPECT_THAT(run.err, HasSubstr("[ERROR] error selecting Fir slot : "));
  EXPECT_THAT(run.err, HasSubstr("[ERROR] error setting autoread for block "));
  EXPECT_THAT(run.err, HasSubstr("[DEBUG] [ERROR] error programming AES relè : "));
  EXPECT_THAT(run.err, Not(HasSubstr("error sending power on command")));
  EXPECT_THAT(run.err, HasSubstr("[ERROR] Cannot get board revision id : "));
  EXPECT_THAT(run.err, HasSubstr("[DEBUG] gaincorrection will not be attenuated"));
  EXPECT_THAT(run.err, Not(HasSubstr("now creating dspService scheme copy")));
  EXPECT_THAT(run.err, HasSubstr("[INFO] firmware programming ended in "));
  const simboard::BoardState s = board_->State();
  EXPECT_EQ(s.dsp.areas.count(0x93), 0u);
  EXPECT_EQ(s.dsp.areas.at(0x94).size(), 17u * 128);
  EXPECT_EQ(RequestsOf(kDsp, 0x9C).size(), 8u);
  EXPECT_FALSE(folder_.Has("etc/firmware/dsp/in-use.json"));
}

}  // namespace
}  // namespace fwprime
