#pragma once
// What an apply of a preset will do, decided from the document alone before any daemon is called:
// the preset's kind (from its header Type), the number of progress jobs, which requested audio
// sections are written, passed over or skipped, which groups are marked, and whether the output
// configuration step runs.
//
//   type, lower-cased        kind     audio sections written               groups, outconf, system
//   "", "device", "full"     full     every requested one the preset has   yes
//   "matrix"                 matrix   only MATRIX and INPATCH              no
//   anything else            other    none                                 no
//
// Jobs: full = requested audio names + requested system values; matrix = 2; other = 0.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presetdoc/document.h"

namespace presetvault {

enum class PresetKind { kFull, kMatrix, kOther };

PresetKind KindOf(std::string_view type);

// The system sections of the device preset contract, by their wire number.
enum SystemSection : int {
  kNone = 0,
  kOutputConfiguration = 1,
  kWifi = 2,
  kEthernet = 3,
  kBluetooth = 4,
  kPlayer = 5,
  kFir = 6,
  kAes = 7,
  kLabels = 8,
};

// Both directions of the contract's name table: "OUTPUTCONFIGURATION" for 1, and back. A number
// without a name is written in decimal.
std::string SystemSectionName(int value);
std::optional<int> SystemSectionValue(std::string_view name);

// What happens to one requested audio section name.
enum class AudioStep {
  kPassedOver,  // never applied (FACTORY, GAINCORRECTION, DCBLOCK, SAFETY, INMETERS): no log, no progress
  kSkipped,     // not in the preset, or not allowed for its kind: "Section %s does not exist in DSP, skipping ..."
  kWritten,     // written to the DSP and counted
};

struct AudioPlan {
  std::string name;  // as requested
  AudioStep step = AudioStep::kSkipped;
  std::string key;   // for kWritten: the AudioSettings key it was found under
};

struct ApplyPlan {
  PresetKind kind = PresetKind::kOther;
  int jobs = 0;
  std::vector<AudioPlan> audio;  // one per requested name, in the requested order
  bool input_groups = false;     // a full preset asked for INPUT: groups of Type 0 are written
  bool output_groups = false;    // a full preset asked for OUTPUT: groups of Type 1 are written
  bool output_configuration = false;  // a full preset asked for OUTPUTCONFIGURATION
};

// The plan of applying `audio` and `system` of `preset`. A requested name is present when it equals
// one of the preset's DSP sections without regard to case; its settings are taken under the exact
// key when there is one, else under the key that matched without regard to case.
ApplyPlan PlanApply(const presetdoc::DevicePreset& preset, const std::vector<std::string>& audio,
                    const std::vector<int>& system);

}  // namespace presetvault
