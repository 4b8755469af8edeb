#pragma once
// The control file of simboard's process form, read again whenever its text changes:
//
//   {
//     "answers": [
//       {"address": 128, "command": 128, "data": [1, 4, 10], "status": 0},
//       {"address": 128, "command": 157, "result": 0, "delay_ms": 50, "once": true},
//       {"address": 136, "command": 148, "result": 0, "fault": "bad-checksum"},
//       {"address": 136, "command": 149, "raw": [2, 0, 200, 0, 2, 149, 0, 95, 4]}
//     ],
//     "send": [[2, 0, 192, 0, 2, 172, 0, 110, 4]],
//     "meters_every_ms": 200,
//     "micro": {"version": [2, 1, 5], "model": 17, "serial_number": "SN00000001", "board_revision": 3,
//               "config": [7, 0, 0, 0, 7, 0, 0, 0], "impedances": [8000, 8000, 4000, 4000, 0, 0, 0, 0],
//               "restart_delay_ms": 300},
//     "dsp": {"project_name": "SIMAMP-4", "param_file_name": "SIMAMP-4-params"}
//   }
//
// "answers" replace the scripts; "send" frames go out once each time the file changes;
// "meters_every_ms" sends a DSP meter frame periodically (0 or absent: none); "micro" and "dsp"
// set the devices' state (keys left out keep theirs).
// Faults: no-answer, bad-checksum, length-0, length-1, length-65535, no-end-byte, truncated,
// noise-before, noise-inside, wrong-sender, other-command, duplicate.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basekit/error.h"
#include "simboard/simboard.h"

namespace simboard::internal {

struct ScriptedAnswer {
  std::uint8_t address = 0;
  std::uint8_t command = 0;
  bool once = false;
  Answer answer;
};

struct MicroControl {
  std::optional<Bytes> version;
  std::optional<std::uint8_t> model;
  std::optional<std::string> serial_number;
  std::optional<std::uint8_t> board_revision;
  std::optional<Bytes> config;
  std::optional<std::vector<std::uint32_t>> impedances;
  std::optional<int> restart_delay_ms;
};

struct DspControl {
  std::optional<std::string> project_name;
  std::optional<std::string> param_file_name;
};

struct Control {
  std::vector<ScriptedAnswer> answers;
  std::vector<Bytes> send;
  int meters_every_ms = 0;
  MicroControl micro;
  DspControl dsp;
};

basekit::Result<Control> ParseControl(std::string_view text);

// Applies a control to a board: scripts replaced, frames sent, meters started or stopped.
void Apply(const Control& control, SimBoard& board);

}  // namespace simboard::internal
