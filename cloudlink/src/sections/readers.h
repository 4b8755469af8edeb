#pragma once
// The device's identity and the other daemons' settings, read straight from their section files in
// the configuration folder at every call, and the soft lock written back into security.json.
// The serial number, the platform and the number of channels are kept once a read gave them.

#include <cstdint>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "confsections/section_file.h"

namespace basekit {
class Logger;
}

namespace cloudlink {

class SectionReaders {
 public:
  explicit SectionReaders(basekit::Logger& log, std::string folder = std::string(confsections::kDefaultFolder));

  // Each reads its file afresh. A file that cannot be read or decoded gives the error (callers that
  // carry on take the empty record); these readers log nothing.
  basekit::Result<confsections::AmplifierStruct> GetAmplifierConfiguration() const;
  basekit::Result<confsections::MicroStruct> GetMicroConfiguration() const;
  basekit::Result<confsections::DSPStruct> GetDSPConfiguration() const;
  basekit::Result<confsections::BluetoothStruct> GetBluetoothConfiguration() const;
  basekit::Result<confsections::SecurityConfiguration> GetSecurityConfiguration() const;
  basekit::Result<confsections::DevicePresetServiceStruct> GetDevicePresetConfiguration() const;

  // `serial` of amplifier.json; kept once not empty. A failed read logs "Cannot get device serial
  // number : <error>".
  basekit::Result<std::string> GetSerialNumber();
  // "imx8" when `platform` is exactly "imx8", "rpi4" for anything else; kept once read. A failed
  // read logs "Cannot get device platform : <error>".
  basekit::Result<std::string> GetPlatform();
  // `out-channels`; kept once not 0. A failed read logs "Cannot get device number of channels :
  // <error>".
  basekit::Result<std::int64_t> GetNumberOfChannels();

  // Sets `softLock` in security.json, keeping the password hash and the tokens. The file is
  // replaced atomically at mode 0600 (it holds the hash); one that cannot be read or decoded is
  // left alone and its error returned. Nothing of the file is logged.
  basekit::Result<void> SetSoftLock(bool lock);

 private:
  const confsections::SectionFolder folder_;
  basekit::Logger& log_;
  std::mutex cache_mutex_;  // the three kept values
  std::string serial_;
  std::string platform_;
  std::int64_t channels_ = 0;
};

}  // namespace cloudlink
