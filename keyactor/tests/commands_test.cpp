// The command table: the receiver's built-in reports byte for byte, the matcher, the commands file
// and its Base64, and the dispatcher that runs each key's action.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "basekit/channel.h"
#include "basekit/logger.h"
#include "progtest/temp_folder.h"
#include "src/commands.h"
#include "src/dispatcher.h"

namespace keyactor {
namespace {

// Takes ints because a braced list of char would refuse a constant such as 0xCD where char is
// signed. Bytes are appended one by one, so zero bytes stay in the string instead of ending it.
std::string Hex(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// One hiddev record: usage code and value, little-endian.
std::string Rec(std::uint32_t usage, std::int32_t value) {
  std::string out;
  // Shifts of 0, 8, 16 and 24 put the lowest byte first: 0x000C00CD becomes CD 00 0C 00.
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((usage >> s) & 0xFF));
  // The cast to unsigned keeps sign bits out of the shift, so a negative value would also give its
  // four plain bytes.
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> s) & 0xFF));
  return out;
}

// The logger's sink holds this object's address, so a Captured must stay where it was built. The
// vector is declared before the logger, so it exists before the first line and outlives the sink.
// No lock guards it: read it only when no other thread can still log.
struct Captured {
  std::vector<std::string> lines;
  basekit::Logger log{basekit::LogStyle::kLeveled, [this](std::string_view line) { lines.emplace_back(line); }};
  Captured() { log.SetLevel(basekit::LogLevel::kDebug); }
  bool Has(std::string_view text) const {
    for (const auto& line : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(KeyactorCommands, BuiltInTableIsTheReceiversReports) {
  const CommandTable& table = DefaultCommands();
  // The count makes the eight cases below cover the whole table: a key added to it fails here
  // until it gets a case of its own.
  ASSERT_EQ(table.size(), 8u);
  // The example of the receiver's documentation, byte for byte.
  EXPECT_EQ(table.at("play").pressed, Hex({0, 0, 0x0C, 0, 0, 0, 0, 0, 0xCD, 0, 0x0C, 0, 1, 0, 0, 0}));
  struct Case {
    const char* name;
    std::string pressed;
    std::string released;
  };
  std::string modifiers;
  // Eight modifier records of 8 bytes each, all with value 0. They make up 64 of the 72 bytes of a
  // bluetooth report.
  for (std::uint32_t u = 0x000700E0; u <= 0x000700E7; ++u) modifiers += Rec(u, 0);
  // A release is not always the press with its value cleared. For play, the press is the
  // 0x000C0000 record and then the key with 1, while the release puts the key first with 0 and
  // ends with 0x000C0000 at 1. Both forms are therefore written out for each key.
  const Case cases[] = {
      {"power", Rec(0x00010081, 0) + Rec(0x00010082, 1) + Rec(0x00010083, 0),
       Rec(0x00010081, 0) + Rec(0x00010082, 0) + Rec(0x00010083, 0)},
      {"bluetooth", modifiers + Rec(0x00070005, 1), modifiers + Rec(0x00070005, 0)},
      {"play", Rec(0x000C0000, 0) + Rec(0x000C00CD, 1), Rec(0x000C00CD, 0) + Rec(0x000C0000, 1)},
      {"mute", Rec(0x000C0000, 0) + Rec(0x000C00E2, 1), Rec(0x000C00E2, 0) + Rec(0x000C0000, 1)},
      {"volup", Rec(0x000C0000, 0) + Rec(0x000C00E9, 1), Rec(0x000C00E9, 0) + Rec(0x000C0000, 1)},
      {"voldown", Rec(0x000C0000, 0) + Rec(0x000C00EA, 1), Rec(0x000C00EA, 0) + Rec(0x000C0000, 1)},
      {"next", Rec(0x000C0000, 0) + Rec(0x000C00B6, 1), Rec(0x000C00B6, 0) + Rec(0x000C0000, 1)},
      {"prev", Rec(0x000C0000, 0) + Rec(0x000C00B5, 1), Rec(0x000C00B5, 0) + Rec(0x000C0000, 1)},
  };
  // Parsing the table's own reports also shows that they are distinct: if two keys shared the same
  // bytes, one of them would come back under the other's name.
  const CommandParser parser(table);
  for (const Case& c : cases) {
    EXPECT_EQ(table.at(c.name).pressed, c.pressed) << c.name;
    EXPECT_EQ(table.at(c.name).released, c.released) << c.name;
    auto pressed = parser.Parse(c.pressed);
    ASSERT_TRUE(pressed) << c.name;
    EXPECT_EQ(pressed->name, c.name);
    EXPECT_EQ(pressed->pressed, 1);
    auto released = parser.Parse(c.released);
    ASSERT_TRUE(released) << c.name;
    EXPECT_EQ(released->name, c.name);
    EXPECT_EQ(released->pressed, 0);
  }
  // Nine records of 8 bytes for bluetooth, three for power.
  EXPECT_EQ(table.at("bluetooth").pressed.size(), 72u);
  EXPECT_EQ(table.at("power").pressed.size(), 24u);
}

TEST(KeyactorCommands, ChunksThatAreNoReportMatchNothing) {
  const CommandParser parser(DefaultCommands());
  const CommandTable& table = DefaultCommands();
  const std::string bluetooth = table.at("bluetooth").pressed;
  // Two 72-byte reports make 144 bytes, which a cut at 100 splits into 100 and 44. The first piece
  // begins with a complete report and must still fail, so a chunk has to equal a report as a
  // whole; a matching start is not enough.
  const std::string two = bluetooth + bluetooth;
  const std::string cases[] = {
      table.at("play").pressed + table.at("play").released,  // two reports in one read
      two.substr(0, 100),                                     // the pieces of a 144-byte read
      two.substr(100),
      "",
      table.at("play").pressed.substr(0, 8),
  };
  for (const std::string& chunk : cases) {
    auto match = parser.Parse(chunk);
    ASSERT_FALSE(match) << chunk.size();
    EXPECT_EQ(match.error().Text(), "command not found");
  }
}

TEST(KeyactorCommands, Base64) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  // The first text decodes to the pressed report of play. In "+/8=" the characters stand for 62,
  // 63 and 60, that is 111110 111111 111100, which gives FB FF with two spare bits dropped.
  const Case cases[] = {
      {"AAAMAAAAAADNAAwAAQAAAA==", true, Hex({0, 0, 0x0C, 0, 0, 0, 0, 0, 0xCD, 0, 0x0C, 0, 1, 0, 0, 0})},
      {"+/8=", true, Hex({0xFB, 0xFF})},
      {"YWJj", true, "abc"},
      {"YWI=", true, "ab"},
      {"", true, ""},
      {"YWJ", false, ""},     // no fill
      {"YW=j", false, ""},    // data after the fill
      {"YW-j", false, ""},    // not of the standard alphabet
      {"Y===", false, ""},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeBase64(c.text);
    EXPECT_EQ(decoded.has_value(), c.ok) << c.text;
    // A failed EXPECT does not end the test, so the result is read only when there is one.
    if (decoded && c.ok) {
      EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
    if (!decoded) {
      // Only the fixed part of the message is compared; the byte offset after it is left open.
      EXPECT_NE(decoded.error().Text().find("illegal base64 data at input byte"), std::string::npos);
    }
  }
}

TEST(KeyactorCommands, CommandsFile) {
  progtest::TempFolder folder("keyactor_commands");
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    bool ok;
    std::size_t entries;
    const char* logged;
  };
  // A failed load still yields the eight built-in entries next to its error status. A valid
  // document without a commands key is no failure: it succeeds with an empty table, so no key
  // would match.
  const Case cases[] = {
      {"valid, keys in any case", R"({"Commands": {"mine": {"PRESSED": "YWJj", "released": "YWI="}}})", true, 1, nullptr},
      {"not JSON", "{commands", false, 8, "error parsing json cmd map file"},
      {"no commands", R"({"other": 1})", true, 0, nullptr},
      {"bad Base64", R"({"commands": {"mine": {"pressed": "Y!", "released": ""}}})", false, 8, "illegal base64 data"},
      {"missing file", nullptr, false, 8, "error reading json cmd map file"},
  };
  for (const Case& c : cases) {
    Captured captured;
    const std::string path = folder.PathOf(std::string(c.name) + ".json");
    // Each case has a file named after it, so the missing-file case cannot pick up the text of an
    // earlier one.
    if (c.text != nullptr) folder.Put(std::string(c.name) + ".json", c.text);
    const LoadedCommands loaded = ParseCommandsFromFile(path, captured.log);
    EXPECT_EQ(loaded.status.has_value(), c.ok) << c.name;
    EXPECT_EQ(loaded.table.size(), c.entries) << c.name;
    if (c.logged != nullptr) {
      EXPECT_TRUE(captured.Has(c.logged)) << c.name;
      EXPECT_TRUE(captured.Has("[WARNING] setting cmd map to default value")) << c.name;
    }
  }
  // A file that parses replaces the built-in table whole.
  folder.Put("mine.json", R"({"commands": {"mine": {"pressed": "YWJj", "released": "YWI="}}})");
  Captured captured;
  const CommandParser parser(ParseCommandsFromFile(folder.PathOf("mine.json"), captured.log).table);
  // "YWJj" decodes to "abc" and "YWI=" to "ab". The release is a prefix of the press, and each is
  // still told apart.
  EXPECT_EQ(parser.Parse("abc")->name, "mine");
  EXPECT_EQ(parser.Parse("ab")->pressed, 0);
  EXPECT_FALSE(parser.Parse(DefaultCommands().at("play").released));
}

// The dispatcher over a recording table: which action each chunk runs.
TEST(KeyactorCommands, DispatcherRunsTheKeysAction) {
  std::vector<std::string> ran;
  std::mutex mutex;
  // The returned action copies its text, because the parameter is gone once record returns. The
  // list and the mutex are shared by reference: actions append on the dispatcher's thread while
  // the test reads on its own.
  auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard guard(mutex);
      ran.push_back(what);
    };
  };
  ActionTables actions{.pressed = {{"volup", record("volup pressed")}},
                       .released = {{"play", record("play released")}, {"volup", record("volup released")}},
                       .close_loops = record("close loops")};
  // A name of the file that is in no action table is recognised and runs nothing.
  CommandTable table = DefaultCommands();
  table["extra"] = {"x", "y"};
  const CommandParser parser(table);
  Captured captured;
  basekit::Channel<std::string> chunks;
  // Declared after everything its thread uses. If an ASSERT leaves the test early, the jthread is
  // destroyed first, requesting stop and joining while the channel, tables and log still exist.
  std::jthread dispatcher([&](std::stop_token stop) { DoActions(chunks, actions, parser, captured.log, stop); });

  const CommandTable& keys = DefaultCommands();
  struct Case {
    std::string chunk;
    std::vector<std::string> ran;  // after this chunk
  };
  // Play has no pressed action, so its press runs nothing. Two reports in one chunk match no key,
  // and that runs close_loops; "x" is a known name without an action, and that does not.
  const Case cases[] = {
      {keys.at("play").pressed, {}},
      {keys.at("play").released, {"play released"}},
      {keys.at("volup").pressed, {"volup pressed"}},
      {keys.at("volup").released, {"volup released"}},
      {keys.at("play").pressed + keys.at("play").released, {"close loops"}},
      {"x", {}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    // The second send is a play press, which has no action here, so it serves as a barrier and
    // adds nothing to the list.
    ASSERT_TRUE(chunks.Send(c.chunk));
    // The next send is taken only once the action of this one has returned.
    ASSERT_TRUE(chunks.Send(keys.at("play").pressed));
    std::lock_guard guard(mutex);
    // Only the entries added since the last case are compared. After "play released" seen is 1, so
    // the volup press is checked from index 1 on.
    const std::vector<std::string> now(ran.begin() + static_cast<long>(seen), ran.end());
    EXPECT_EQ(now, c.ran) << c.chunk.size();
    seen = ran.size();
  }
  // join() alone requests no stop, so the channel is closed first to let the dispatcher finish.
  // The join must come before the log is read, as the captured lines have no lock.
  chunks.Close();
  dispatcher.join();
  // Unmatched bytes are logged in decimal, so 0x0C appears as 12.
  EXPECT_TRUE(captured.Has("error parsing command [0 0 12 0"));
  EXPECT_TRUE(captured.Has("received command play 0 ( pressed : 1 , released 0 )"));
}

}  // namespace
}  // namespace keyactor
