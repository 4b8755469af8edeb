#pragma once
// The defaults that fill the sections a preset document lacks. The Wi-Fi and Bluetooth defaults come
// from the device's own section files (amplifier.json, wifi.json, bluetooth.json), read afresh at
// each call, so every reading of a document sees the device as it is now.

#include <string>
#include <string_view>

#include "confsections/bluetooth.h"
#include "confsections/fir.h"
#include "confsections/network.h"
#include "presetdoc/document.h"

namespace basekit {
class Logger;
}

namespace confsections {
class SectionFolder;
}

namespace presetdoc {

// What the access point's pass phrase falls back to when the amplifier serial cannot be read; a
// setting of the program that reads documents, with this default.
inline constexpr std::string_view kDefaultFallbackAPPassphrase = "5820463917";

// Put before the serial number in the default access-point name.
inline constexpr std::string_view kAPNamePrefix = "Vantrel-";

// 8 flat filters: 400 taps each, the first 1 and the others 0, named "Flat", slot 0.
confsections::FirSection GetDefaultFIR();

class PresetDefaults {
 public:
  // `sections` is the configuration folder (with its logger, the failed reads are logged there);
  // both it and `log` must outlive the defaults. The pass phrase is a secret and is never logged.
  PresetDefaults(const confsections::SectionFolder& sections, std::string fallback_ap_passphrase, basekit::Logger& log);

  // A preset with an empty header, no AudioSettings, Groups or OutputConfiguration, the default
  // Wi-Fi, Ethernet "dhcp", the default Bluetooth, the default player (mode "USB", volume 50), the
  // default FIR filters, AES off and no labels.
  DevicePreset GetDefaultPreset() const;

  // The access point named after the serial ("Vantrel-" and the serial, pass phrase the serial; the
  // name "Vantrel-vamplifier" and the fallback pass phrase when amplifier.json cannot be read),
  // overridden by ap-name, ap-pwd and prefix of wifi.json when it reads; on, DHCP, powered.
  confsections::WifiStruct GetDefaultWifi() const;

  // The alias of bluetooth.json when it reads, else the serial; the serial as password; every flag
  // off.
  confsections::BluetoothStruct GetDefaultBluetooth() const;

  const confsections::SectionFolder& Sections() const { return sections_; }

 private:
  const confsections::SectionFolder& sections_;
  std::string fallback_ap_passphrase_;
  basekit::Logger& log_;
};

}  // namespace presetdoc
