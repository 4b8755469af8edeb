#pragma once
// The command table: which bytes one read of the receiver's node gives for each key, pressed and
// released, and the matcher that names the key of a chunk.

#include <map>
#include <string>
#include <string_view>

#include "basekit/error.h"

namespace basekit {
class Logger;
}

namespace keyactor {

// Exactly the bytes of one read of the node: hiddev event records of 8 bytes each (usage code,
// page in the upper 16 bits, then the value, both little-endian).
struct CommandBytes {
  std::string pressed;
  std::string released;
};

using CommandTable = std::map<std::string, CommandBytes, std::less<>>;

// The receiver's own reports, used whenever the commands file cannot be read or parsed.
const CommandTable& DefaultCommands();

// The table of a commands file: {"commands": {"<name>": {"pressed": "<base64>", "released": "..."}}},
// keys in any letter case. A file that parses replaces the built-in table whole; one without
// "commands" gives an empty table. On failure the error comes with the built-in table.
struct LoadedCommands {
  CommandTable table;
  basekit::Result<void> status;
};
LoadedCommands ParseCommandsFromFile(const std::string& path, basekit::Logger& log);

// Standard Base64 with "=" fill (line ends are skipped). Error: "illegal base64 data at input byte N".
basekit::Result<std::string> DecodeBase64(std::string_view text);

struct Match {
  std::string name;
  int pressed;  // 1 pressed, 0 released
};

class CommandParser {
 public:
  explicit CommandParser(CommandTable table) : table_(std::move(table)) {}
  // The command whose pressed or released bytes are exactly the chunk; else "command not found".
  basekit::Result<Match> Parse(std::string_view chunk) const;

 private:
  CommandTable table_;
};

}  // namespace keyactor
