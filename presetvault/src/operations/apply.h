#pragma once
// Apply: writes a preset document into the running device section by section (the plan of
// apply_plan.h) through the daemons, with a TaskProgress notification per counted step. It stores
// nothing back; for a full preset asked to, it records the preset's name as the last applied one.
//
// Steps that stop the apply: an audio section that cannot be turned into text or (verifying write
// only) written, either call of the output configuration step, the Wi-Fi section, and recording the
// name. Every other failure is logged or ignored and the apply goes on; nothing is rolled back.

#include <functional>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "confsections/bluetooth.h"
#include "confsections/fir.h"
#include "confsections/labels.h"
#include "confsections/network.h"
#include "confsections/player.h"
#include "operations/peers.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace confsections {
class SectionFolder;
}

namespace presetvault {

struct ApplyOptions {
  bool update_last_applied = false;  // record the name at the end (full presets only)
  // Write audio sections without checking the DSP's reply, and go on past a group, FIR or AES
  // write that the hardware daemon refuses (logged). Without it (a restore) the first refused write
  // to the hardware daemon fails the apply.
  bool no_error_checks = false;
};

class Applier {
 public:
  // Records the last applied name (and writes the settings file).
  using RecordLastApplied = std::function<basekit::Result<void>(const std::string& name)>;

  // `sections` gives the device's capabilities (has-aes, has-fir of amplifier.json), read at each apply.
  Applier(Peers& peers, const confsections::SectionFolder& sections, RecordLastApplied record, basekit::Logger& log);

  basekit::Result<void> Apply(const presetdoc::DevicePreset& preset, const std::vector<std::string>& audio,
                              const std::vector<int>& system, ApplyOptions options);

  // The system section appliers.
  basekit::Result<void> ApplyWifi(const confsections::WifiStruct& wifi);
  basekit::Result<void> ApplyEthernet(const confsections::EthernetStruct& ethernet);
  basekit::Result<void> ApplyBluetooth(const confsections::BluetoothStruct& bluetooth);
  basekit::Result<void> ApplyPlayer(const confsections::PlayerStruct& player);
  basekit::Result<void> ApplyFIR(const confsections::FirSection& filters);
  basekit::Result<void> ApplyAES(bool on);
  basekit::Result<void> ApplyLabels(const confsections::LabelsConfiguration& labels);
  // One channel mode per channel; no apply calls it.
  basekit::Result<void> ApplyPBTL(const std::vector<int>& states);

 private:
  // Writes the picked groups, each failure logged; the first failure is the result.
  basekit::Result<void> WriteGroups(const confsections::GroupsSection& groups,
                                    bool (*pick)(const confsections::SingleGroup&));

  Peers& peers_;
  const confsections::SectionFolder& sections_;
  RecordLastApplied record_;
  basekit::Logger& log_;
};

}  // namespace presetvault
