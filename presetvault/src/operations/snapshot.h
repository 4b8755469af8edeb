#pragma once
// Snapshot: the present state of the device as a new preset document, under a header the caller
// built. Sources, in this order: the DSP scheme with its values (the hardware daemon), groups,
// output configuration, Wi-Fi, Ethernet and Bluetooth (section files; the Bluetooth manager's alias
// wins when it answers), player, FIR (section files), AES (the hardware daemon, when amplifier.json
// says the model has it) and labels (section file).
//
//   fails at once, later sources not read   DSP scheme, groups, output configuration, Wi-Fi,
//                                           Ethernet, Bluetooth, AES (asked for)
//   default kept, error line                player, FIR, labels
//   silently kept                           Bluetooth alias when the manager does not answer
//   counts as no AES                        amplifier.json that cannot be read

#include "basekit/error.h"
#include "operations/peers.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace presetdoc {
class PresetDefaults;
}

namespace presetvault {

basekit::Result<presetdoc::DevicePreset> Snapshot(const presetdoc::DevicePresetHeader& header, HalPort& hal,
                                                  BluetoothPort& bluetooth, const presetdoc::PresetDefaults& defaults,
                                                  basekit::Logger& log);

}  // namespace presetvault
