#include "presetdoc/defaults.h"

#include "basekit/logger.h"
#include "confsections/section_file.h"

namespace presetdoc {

namespace {
constexpr int kDefaultFirFilters = 8;
constexpr int kDefaultFirTaps = 400;
}  // namespace

confsections::FirSection GetDefaultFIR() {
  confsections::FirFilter flat;
  flat.TapsNumber = kDefaultFirTaps;
  flat.Taps.assign(kDefaultFirTaps, 0.0f);
  flat.Taps[0] = 1.0f;
  flat.Name = "Flat";
  flat.Slot = 0;
  return confsections::FirSection(kDefaultFirFilters, flat);
}

PresetDefaults::PresetDefaults(const confsections::SectionFolder& sections, std::string fallback_ap_passphrase,
                               basekit::Logger& log)
    : sections_(sections), fallback_ap_passphrase_(std::move(fallback_ap_passphrase)), log_(log) {}

DevicePreset PresetDefaults::GetDefaultPreset() const {
  DevicePreset preset;
  preset.Wifi = GetDefaultWifi();
  preset.Ethernet.Method = "dhcp";
  preset.Bluetooth = GetDefaultBluetooth();
  preset.Player = {.RadioMode = false, .AutoStartOnBoot = false, .Mode = "USB", .Volume = 50, .DemoMode = false};
  preset.FIR = GetDefaultFIR();
  preset.AES = false;
  return preset;
}

confsections::WifiStruct PresetDefaults::GetDefaultWifi() const {
  std::string prefix(kAPNamePrefix);
  std::string name;
  std::string passphrase;
  if (auto amplifier = sections_.GetAmplifierConfiguration(); amplifier) {
    name = prefix + amplifier->Serial;
    passphrase = amplifier->Serial;
  } else {
    name = prefix + "vamplifier";
    passphrase = fallback_ap_passphrase_;
    // The pass phrase itself is a secret: the line says only that it falls back.
    log_.Warning("Cannot get amplifier serial, the access point pass phrase falls back to its default : %+v",
                 amplifier.error());
  }
  if (auto wifi = sections_.GetWifiConfiguration(); wifi) {
    name = wifi->APName;
    passphrase = wifi->APPassword;
    prefix = wifi->Prefix;
  }
  return {.APName = name, .APPassword = passphrase, .APStatus = true, .Method = "dhcp", .Power = true, .Prefix = prefix};
}

confsections::BluetoothStruct PresetDefaults::GetDefaultBluetooth() const {
  const std::string serial = sections_.GetAmplifierConfiguration().value_or(confsections::AmplifierStruct{}).Serial;
  confsections::BluetoothStruct bluetooth;
  auto file = sections_.GetBluetoothConfiguration();
  bluetooth.Alias = file ? file->Alias : serial;
  bluetooth.Password = serial;
  return bluetooth;
}

}  // namespace presetdoc
