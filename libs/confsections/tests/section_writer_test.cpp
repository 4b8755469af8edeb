// The section writer in a temporary configuration folder: kinds by file name, each kind's entry
// changes and the exact text they leave, refusals that write nothing, permission bits and folders.

#include "confsections/section_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace confsections {
namespace {

namespace fs = std::filesystem;
using writer::Info;
using writer::LabelsConfiguration;
using writer::SingleGroup;

class SectionWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "section-writer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    fs::remove_all(dir_);
  }
  std::string Put(const std::string& name, const std::string& text) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  std::string Get(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  unsigned Mode(const std::string& name) { return static_cast<unsigned>(fs::status(dir_ / name).permissions() & fs::perms::all); }

  fs::path dir_;
  mode_t old_mask_ = 0;
};

TEST_F(SectionWriter, KindsFollowTheFileName) {
  struct Case {
    std::string file;
    std::string kind;  // empty: refused
  };
  const Case cases[] = {
      {"wifi.json", "configurationsection"},      {"device-presets.json", "configurationsection"},
      {"fir.json", "firsection"},                 {"groups.json", "groupssection"},
      {"labels.json", "labelsection"},            {"output-configuration.json", "outconfsection"},
      {"speakers.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto built = ConfigurationWriter::Build(Put(c.file, "{}"));
    if (c.kind.empty()) {
      ASSERT_FALSE(built.error);
      EXPECT_EQ(built.error.error().Text(), "error , cannot find section type : invalid section name speakers");
      continue;
    }
    EXPECT_EQ(built.writer->SectionType(), c.kind);
    EXPECT_EQ(built.writer->SectionName(), c.file.substr(0, c.file.size() - 5));
  }
  auto missing = ConfigurationWriter::Build((dir_ / "ethernet.json").string());
  ASSERT_FALSE(missing.error);
  EXPECT_EQ(missing.error.error().Text(), "writer init error , file " + (dir_ / "ethernet.json").string() + " not exist");
  EXPECT_FALSE(ReturnStructFromSectionType("nosuchsection"));
  EXPECT_EQ(ReturnStructFromSectionType("nosuchsection").error().Text(), "error creating section : invalid type nosuchsection");
}

TEST_F(SectionWriter, GenericEntriesAndTheirText) {
  struct Case {
    std::string name;
    std::string before;
    Info change;
    std::string after;  // empty: refused, the file keeps `before`
    std::string error = {};
  };
  const Case cases[] = {
      {"sorted keys and escapes", R"({"power":false,"ap-name":"A&B"})", {.Key = "power", .ToSet = true},
       R"({"ap-name":"A\u0026B","power":true})"},
      {"a number read as 1.0 is written 1; < and > escaped", R"({"z":1.0,"m":"<x>","a":[1,2.5],"o":{"b":null,"a":1e21}})",
       {.Key = "m", .ToSet = "y"}, R"({"a":[1,2.5],"m":"y","o":{"a":1e+21,"b":null},"z":1})"},
      {"the value may change its type", R"({"method":"dhcp"})", {.Key = "method", .ToSet = {{"x", 1}}},
       R"({"method":{"x":1}})"},
      {"no key is added", R"({"ap-name":"A"})", {.Key = "power", .ToSet = true}, "",
       "cannot find key 'power' in  wifi configuration structure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("wifi.json", c.before);
    auto built = ConfigurationWriter::Build(path);
    ASSERT_TRUE(built.error) << built.error.error().Text();
    auto written = built.writer->Write(c.change);
    if (c.after.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().Text(), c.error);
      EXPECT_EQ(Get("wifi.json"), c.before);
      EXPECT_EQ(built.writer->GetSection(), writer::Section(nlohmann::json::parse(c.before)));
      continue;
    }
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(Get("wifi.json"), c.after);
  }
}

TEST_F(SectionWriter, AFileEditedLaterIsOverwrittenWithTheWritersCopy) {
  auto built = ConfigurationWriter::Build(Put("ethernet.json", R"({"method":"dhcp","other":1})"));
  ASSERT_TRUE(built.error);
  Put("ethernet.json", R"({"method":"manual"})");
  ASSERT_TRUE(built.writer->Write(Info{.Key = "method", .ToSet = "auto"}));
  EXPECT_EQ(Get("ethernet.json"), R"({"method":"auto","other":1})");
  // A file that is not JSON leaves an empty section and the error; nothing can be set then.
  auto broken = ConfigurationWriter::Build(Put("amplifier.json", ""));
  ASSERT_FALSE(broken.error);
  ASSERT_NE(broken.writer, nullptr);
  EXPECT_EQ(broken.writer->GetSection(), writer::Section(nlohmann::json::object()));
}

TEST_F(SectionWriter, WifiStaysPrivateAndFoldersKeepTheirCase) {
  const std::string path = Put("Cfg/wifi.json", R"({"ap-pwd":"secret-1"})");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto built = ConfigurationWriter::Build((dir_ / "Cfg/Wifi.json").string());
  // Wifi.json does not exist: the writer is refused before anything is read.
  EXPECT_FALSE(built.error);
  built = ConfigurationWriter::Build(path);
  ASSERT_TRUE(built.error);
  EXPECT_EQ(built.writer->FilePath(), path);
  ASSERT_TRUE(built.writer->Write(Info{.Key = "ap-pwd", .ToSet = "secret-2"}));
  EXPECT_EQ(Get("Cfg/wifi.json"), R"({"ap-pwd":"secret-2"})");
  EXPECT_EQ(Mode("Cfg/wifi.json"), 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "cfg"));

  // A capitalised name that exists is read and written under its lower-case name.
  Put("Up/Ethernet.json", R"({"method":"x"})");
  Put("Up/ethernet.json", R"({"method":"dhcp"})");
  auto upper = ConfigurationWriter::Build((dir_ / "Up/Ethernet.json").string());
  ASSERT_TRUE(upper.error);
  EXPECT_EQ(upper.writer->FilePath(), (dir_ / "Up/ethernet.json").string());
  ASSERT_TRUE(upper.writer->Write(Info{.Key = "method", .ToSet = "manual"}));
  EXPECT_EQ(Get("Up/ethernet.json"), R"({"method":"manual"})");
  EXPECT_EQ(Get("Up/Ethernet.json"), R"({"method":"x"})");
  EXPECT_EQ(Mode("Up/ethernet.json"), 0644u);  // 0666 less the mask
}

TEST_F(SectionWriter, FirGroupsLabelsAndOutputConfiguration) {
  const std::string free_group = R"({"Name":"","Id":"","Volume":0,"Delay":0,"Channel":"","Version":"","FilterMap":null,"Slot":0})";
  const std::string g1 = R"({"Name":"One","Id":"G1","Volume":-3.5,"Delay":2,"Channel":"1,2","Version":"1","FilterMap":[0,1],"Slot":0})";
  const std::string g2 = R"({"Name":"Two","Id":"G2","Volume":0.1,"Delay":0,"Channel":"3","Version":"1","FilterMap":[2],"Slot":1})";
  const std::string cleared = R"({"Name":"","Id":"","Volume":0,"Delay":0,"Channel":"","Version":"","FilterMap":[-1,-1,-1,-1,-1,-1,-1,-1],"Slot":0})";
  const std::string g3 = R"({"Name":"Three","Id":"G3","Volume":0,"Delay":0,"Channel":"","Version":"","FilterMap":null,"Slot":-1})";
  const std::string fir = R"({"tapsNumber":2,"taps":[0.5,0.25],"name":"a","Slot":0})";
  const std::string fir_new = R"({"tapsNumber":1,"taps":[0.1],"name":"b","Slot":1})";

  struct Case {
    std::string name;
    std::string file;
    std::string before;
    writer::Change change;
    std::string after;  // empty: refused
    std::string error = {};
  };
  const Case cases[] = {
      {"delete_G2 clears its entry", "groups.json", "[" + g1 + "," + g2 + "]", SingleGroup{.Name = "delete_G2", .Id = "G2", .Slot = -1},
       "[" + g1 + "," + cleared + "]"},
      {"a new id takes the first free entry", "groups.json", "[" + g1 + "," + free_group + "]",
       SingleGroup{.Name = "Three", .Id = "G3", .Slot = -1}, "[" + g1 + "," + g3 + "]"},
      {"no free entry: rewritten unchanged", "groups.json", "[" + g1 + "]", SingleGroup{.Name = "Three", .Id = "G3", .Slot = -1},
       "[" + g1 + "]"},
      {"an id already there is replaced", "groups.json", "[" + g1 + "]",
       SingleGroup{.Name = "New", .Id = "G1", .Slot = -1},
       R"([{"Name":"New","Id":"G1","Volume":0,"Delay":0,"Channel":"","Version":"","FilterMap":null,"Slot":-1}])"},
      {"a group slot beyond the list", "groups.json", "[" + g1 + "]", SingleGroup{.Id = "G9", .Slot = 1}, "",
       "error : slot 1 is beyond the 1 entries of the section"},
      {"a FIR slot", "fir.json", "[" + fir + "," + fir + "]",
       confsections::FirFilter{.TapsNumber = 1, .Taps = {0.1f}, .Name = "b", .Slot = 1}, "[" + fir + "," + fir_new + "]"},
      {"FIR slot 8", "fir.json", "[" + fir + "]", confsections::FirFilter{.Slot = 8}, "", "error : invalid slot number 8"},
      {"a FIR slot beyond the list", "fir.json", "[" + fir + "]", confsections::FirFilter{.Slot = 3}, "",
       "error : slot 3 is beyond the 1 entries of the section"},
      {"labels of CHL001 to CHL008 only", "labels.json",
       R"({"input":{"CHL001":"a","CHL003":"c","CHL009":"i"},"output":{"CHL002":"b"}})",
       LabelsConfiguration{.Input = {{"CHL001", "A"}, {"CHL009", "I"}, {"CHL004", "D"}}, .Output = {{"CHL002", "B<"}}},
       R"({"input":{"CHL001":"A","CHL003":"","CHL009":"i"},"output":{"CHL002":"B\u003c"}})"},
      {"an output key", "output-configuration.json", R"({"CHL001":{"mode":"a","z":"q"}})",
       Info{.Channel = "CHL001", .Key = "mode", .ToSet = "b"}, R"({"CHL001":{"mode":"b","z":"q"}})"},
      {"an unknown channel", "output-configuration.json", R"({"CHL001":{"mode":"a"}})",
       Info{.Channel = "CHL002", .Key = "mode", .ToSet = "b"}, "", "channel CHL002 not found"},
      {"an unknown key", "output-configuration.json", R"({"CHL001":{"mode":"a"}})",
       Info{.Channel = "CHL001", .Key = "gain", .ToSet = "b"}, "", "gain not found on channel CHL001"},
      {"an output value that is not text", "output-configuration.json", R"({"CHL001":{"mode":"a"}})",
       Info{.Channel = "CHL001", .Key = "mode", .ToSet = 3}, "", "mode on channel CHL001 takes a text value"},
      {"a value of another kind", "fir.json", "[" + fir + "]", Info{.Key = "x"}, "", "section type firsection takes no entry change"},
      {"groups take no labels", "groups.json", "[" + g1 + "]", LabelsConfiguration{}, "",
       "section type groupssection takes no labels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = ConfigurationWriter::Build(Put(c.file, c.before));
    ASSERT_TRUE(built.error) << built.error.error().Text();
    auto written = built.writer->Write(c.change);
    if (c.after.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().Text(), c.error);
      EXPECT_EQ(Get(c.file), c.before);
      continue;
    }
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(Get(c.file), c.after);
  }
}

TEST_F(SectionWriter, AFieldOfTheWrongTypeIsSkippedAndReported) {
  auto built = ConfigurationWriter::Build(Put("fir.json", R"([{"tapsNumber":"two","name":"kept","Slot":0}])"));
  ASSERT_FALSE(built.error);
  const auto& section = std::get<writer::FirSection>(built.writer->GetSection());
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].Name, "kept");
  EXPECT_EQ(section[0].TapsNumber, 0);
  // Read runs under the writer's lock.
  EXPECT_EQ(built.writer->Read([](const writer::Section& s) { return std::get<writer::FirSection>(s).size(); }), 1u);
}

}  // namespace
}  // namespace confsections
