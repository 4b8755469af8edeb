#pragma once
// The streamer's settings and its command line: each option is a name followed by its value, the
// last occurrence wins, and each applied option is echoed as a warning.

#include <cstdint>
#include <string>
#include <vector>

#include "src/logger.h"

namespace ndirelay {

struct Settings {
  std::string file_path = "last_connection_data.txt";
  std::uint32_t defaultTimeout = 2000;  // ms: one search's wait, and the pause after sources were found
  std::int32_t input_channels = 0;
  float input_gain_dB = 0;
  float output_gain_dB = 0;
  std::string output_device_name = "default";
  std::string input_device_name = "default";
  // The control service is for the local gateway: loopback unless -ip says otherwise.
  std::string ip = "127.0.0.1";
  std::string port = "50051";

  std::string Address() const { return ip + ":" + port; }
};

// Applies the options among `args` (the program name excluded) to `settings`, and -ll to the
// logger's filter. An argument that is no option name is skipped, a value is never read as a name,
// and a name without a value after it changes nothing. A number is read from the start of its value
// (blanks, a sign, digits: "3.7" gives 3); a value with no such number, outside 32 bits, or a
// negative -t is refused with an error line and leaves the setting as it was.
void ParseOptions(const std::vector<std::string>& args, Settings& settings, Logger& logger);

}  // namespace ndirelay
