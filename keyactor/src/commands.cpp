/*
 * Supplies the bytes that stand for each key of the remote and finds the key whose bytes equal a
 * received chunk. A commands file passes through JSON parsing, DecodeTable and the Base64 decoding
 * of each field; an error at any step drops the whole file, and the built-in table is returned
 * together with the error. CommandParser takes the resulting table as its own and compares whole
 * chunks, so an entry matches only if it has the same records in the same order. The built-in
 * table is built once and then only read.
 */
#include "src/commands.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"

namespace keyactor {
namespace {

struct Record {
  std::uint32_t usage;
  std::int32_t value;
};

// Writes the bytes by shifting, so the order does not depend on the host. Usage 0x00070005 with
// value 1 gives 05 00 07 00 01 00 00 00.
std::string Records(std::initializer_list<Record> records) {
  std::string bytes;
  for (const Record& r : records) {
    // Shifted as unsigned, so a negative value yields its two's complement bytes.
    const auto value = static_cast<std::uint32_t>(r.value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((r.usage >> shift) & 0xFF));
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return bytes;
}

// A key of the Consumer page: the page's null usage, then the key's usage, as the receiver reports it.
CommandBytes ConsumerKey(std::uint32_t usage) {
  // The record that turns to 0 comes first in both reports: the null usage on a press, the key on
  // a release. Parse compares exactly, so swapping the records would break the match.
  return {Records({{0x000C0000, 0}, {usage, 1}}), Records({{usage, 0}, {0x000C0000, 1}})};
}

CommandTable BuildDefaults() {
  // The keyboard report of the Bluetooth key: the eight modifiers at 0, then the key "b".
  std::string modifiers;
  // Together with the key's own record this makes nine records, 72 bytes; press and release differ
  // only in the value of the last one.
  for (std::uint32_t usage = 0x000700E0; usage <= 0x000700E7; ++usage) modifiers += Records({{usage, 0}});
  return {
      {"power",
       {Records({{0x00010081, 0}, {0x00010082, 1}, {0x00010083, 0}}),
        Records({{0x00010081, 0}, {0x00010082, 0}, {0x00010083, 0}})}},
      {"bluetooth", {modifiers + Records({{0x00070005, 1}}), modifiers + Records({{0x00070005, 0}})}},
      {"play", ConsumerKey(0x000C00CD)},
      {"mute", ConsumerKey(0x000C00E2)},
      {"volup", ConsumerKey(0x000C00E9)},
      {"voldown", ConsumerKey(0x000C00EA)},
      {"next", ConsumerKey(0x000C00B6)},
      {"prev", ConsumerKey(0x000C00B5)},
  };
}

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Covers "=" and line ends too, which is why DecodeBase64 handles those before it calls here.
  return -1;
}

basekit::Error Base64Error(std::size_t at) {
  // The position is zero-based and counts skipped line ends as well.
  return basekit::Error(basekit::Format("illegal base64 data at input byte %d", at));
}

// The text of one Base64 field of a command, or the error of the field.
basekit::Result<std::string> BytesField(const nlohmann::json& command, std::string_view key) {
  const nlohmann::json* field = jsontext::FindKey(command, key);
  // A missing or null field is not an error, so a command may give only one of its two reports.
  if (field == nullptr || field->is_null()) return std::string();
  if (!field->is_string()) return basekit::Fail(jsontext::detail::TypeError(*field, key, "string"));
  return DecodeBase64(field->get_ref<const std::string&>());
}

basekit::Result<CommandTable> DecodeTable(const nlohmann::json& document) {
  if (!document.is_object()) return basekit::Fail(jsontext::detail::TypeError(document, {}, "object"));
  CommandTable table;
  const nlohmann::json* commands = jsontext::FindKey(document, "commands");
  if (commands == nullptr || commands->is_null()) return table;
  if (!commands->is_object()) return basekit::Fail(jsontext::detail::TypeError(*commands, "commands", "object"));
  for (const auto& [name, command] : commands->items()) {
    if (!command.is_object()) return basekit::Fail(jsontext::detail::TypeError(command, "commands", "object"));
    auto pressed = BytesField(command, "pressed");
    // One bad field rejects the whole table, so a file is never taken over in part.
    if (!pressed) return std::unexpected(pressed.error());
    auto released = BytesField(command, "released");
    if (!released) return std::unexpected(released.error());
    table[name] = {std::move(*pressed), std::move(*released)};
  }
  return table;
}

}  // namespace

const CommandTable& DefaultCommands() {
  // Initialised on the first call, which C++ makes thread-safe; the returned reference stays valid
  // until the program exits.
  static const CommandTable table = BuildDefaults();
  return table;
}

basekit::Result<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;     // sextets in the current quantum
  int padding = 0;   // "=" seen in the current quantum
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      // A single sextet holds six bits, too few for a byte, so fill may start only after two.
      if (count < 2) return basekit::Fail(Base64Error(i));
      ++padding;
      if (count + padding > 4) return basekit::Fail(Base64Error(i));
      if (count + padding == 4) {
        // Two sextets hold 12 bits, of which the low 4 are dropped; three hold 18, of which the
        // low 2 are dropped. "TQ==" gives "M", and "TWE=" gives "Ma".
        out.push_back(static_cast<char>((bits >> (count == 2 ? 4 : 10)) & 0xFF));
        if (count == 3) out.push_back(static_cast<char>((bits >> 2) & 0xFF));
        count = 0;
        bits = 0;
        // Nothing but line ends may follow the fill.
        for (std::size_t j = i + 1; j < text.size(); ++j) {
          if (text[j] != '\r' && text[j] != '\n') return basekit::Fail(Base64Error(j));
        }
        return out;
      }
      continue;
    }
    const int value = Sextet(c);
    // A sextet after fill is refused as well: "TQ=A" fails at byte 3.
    if (value < 0 || padding > 0) return basekit::Fail(Base64Error(i));
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // Four sextets make 24 bits, taken out as three bytes from the top: "TWFu" gives "Man".
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      count = 0;
      bits = 0;
    }
  }
  // Input that ends inside a quantum is reported at its length: "TWE" without fill fails at byte
  // 3.
  if (count != 0 || padding != 0) return basekit::Fail(Base64Error(text.size()));
  return out;
}

LoadedCommands ParseCommandsFromFile(const std::string& path, basekit::Logger& log) {
  auto text = basekit::ReadFile(path);
  if (!text) {
    log.Error("error reading json cmd map file : %+v", text.error());
    log.Warning("setting cmd map to default value");
    return {DefaultCommands(), std::unexpected(text.error())};
  }
  auto document = jsontext::Parse(*text);
  // A JSON syntax error is carried over into table, so both kinds of failure take the one fallback
  // below.
  auto table = document ? DecodeTable(*document) : basekit::Result<CommandTable>(std::unexpected(document.error()));
  if (!table) {
    log.Error("error parsing json cmd map file : %+v", table.error());
    log.Warning("setting cmd map to default value");
    return {DefaultCommands(), std::unexpected(table.error())};
  }
  return {std::move(*table), {}};
}

basekit::Result<Match> CommandParser::Parse(std::string_view chunk) const {
  // The map is walked in name order, so if two commands have the same bytes, the alphabetically
  // first name wins; within one command, pressed is tried before released.
  for (const auto& [name, bytes] : table_) {
    if (chunk == bytes.pressed) return Match{name, 1};
    if (chunk == bytes.released) return Match{name, 0};
  }
  return basekit::Fail("command not found");
}

}  // namespace keyactor
