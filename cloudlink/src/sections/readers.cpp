/*
 * Turns requests for settings into reads of the section files, through one folder object that does
 * the decoding and writing. Three values from the amplifier record are also cached, under one
 * mutex, so that repeated callers do not go back to the file. A failed read leaves its cached
 * value unset, and the next call tries again.
 */
#include "sections/readers.h"

#include "basekit/logger.h"

namespace cloudlink {

SectionReaders::SectionReaders(basekit::Logger& log, std::string folder) : folder_(std::move(folder)), log_(log) {}

basekit::Result<confsections::AmplifierStruct> SectionReaders::GetAmplifierConfiguration() const {
  return folder_.GetAmplifierConfiguration();
}
basekit::Result<confsections::MicroStruct> SectionReaders::GetMicroConfiguration() const {
  return folder_.GetMicroConfiguration();
}
basekit::Result<confsections::DSPStruct> SectionReaders::GetDSPConfiguration() const {
  return folder_.GetDSPConfiguration();
}
basekit::Result<confsections::BluetoothStruct> SectionReaders::GetBluetoothConfiguration() const {
  return folder_.GetBluetoothConfiguration();
}
basekit::Result<confsections::SecurityConfiguration> SectionReaders::GetSecurityConfiguration() const {
  return folder_.GetSecurityConfiguration();
}
basekit::Result<confsections::DevicePresetServiceStruct> SectionReaders::GetDevicePresetConfiguration() const {
  return folder_.GetDevicePresetConfiguration();
}

// The lock is held across the file read, so callers that arrive together wait and then find the
// kept value. GetAmplifierConfiguration must therefore not take cache_mutex_ itself.
basekit::Result<std::string> SectionReaders::GetSerialNumber() {
  std::lock_guard lock(cache_mutex_);
  if (!serial_.empty()) return serial_;
  auto amplifier = GetAmplifierConfiguration();
  if (!amplifier) {
    log_.Error("Cannot get device serial number : %+v", amplifier.error());
    return std::unexpected(amplifier.error());
  }
  // An empty serial is returned as a success, but it also means "not read yet", so the next call
  // reads the file again.
  serial_ = amplifier->Serial;
  return serial_;
}

basekit::Result<std::string> SectionReaders::GetPlatform() {
  std::lock_guard lock(cache_mutex_);
  if (!platform_.empty()) return platform_;
  auto amplifier = GetAmplifierConfiguration();
  if (!amplifier) {
    log_.Error("Cannot get device platform : %+v", amplifier.error());
    return std::unexpected(amplifier.error());
  }
  // The match is case-sensitive: "IMX8" or an empty field gives "rpi4".
  platform_ = amplifier->Plaform == "imx8" ? "imx8" : "rpi4";
  return platform_;
}

basekit::Result<std::int64_t> SectionReaders::GetNumberOfChannels() {
  std::lock_guard lock(cache_mutex_);
  if (channels_ != 0) return channels_;
  auto amplifier = GetAmplifierConfiguration();
  if (!amplifier) {
    log_.Error("Cannot get device number of channels : %+v", amplifier.error());
    return std::unexpected(amplifier.error());
  }
  channels_ = amplifier->OutChanels;
  return channels_;
}

basekit::Result<void> SectionReaders::SetSoftLock(bool lock) {
  auto security = GetSecurityConfiguration();
  if (!security) return std::unexpected(security.error());
  // Only this field of the record just read changes, so the write carries the others over.
  security->SoftLock = lock;
  return folder_.Write(*security);
}

}  // namespace cloudlink
