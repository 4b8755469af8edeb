#pragma once
// The Bluetooth manager's settings: bluetooth.json of the configuration folder, loaded (with the
// repair of a PIN of the wrong length) and rewritten whole at start and after every change.
// One lock guards the record and the file, so that two rewrites never overlap. The file holds the
// PIN: it is written 0600, and the PIN never reaches a log line.

#include <memory>
#include <mutex>
#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "confsections/bluetooth.h"
#include "src/records.h"

namespace btwarden {

using BtConfig = confsections::BluetoothStruct;

class ConfigMaster {
 public:
  // Reads <folder>/bluetooth.json and rewrites it. A missing or unreadable file fails. A file that
  // does not parse, or holds a value of the wrong type, is kept as bluetooth.json.corrupt and the
  // manager starts from the zero record, so that one bad byte cannot keep Bluetooth off for good.
  static basekit::Result<std::unique_ptr<ConfigMaster>> Load(const std::string& folder, const std::string& default_pin,
                                                             basekit::Logger& log);

  bool GetAlwaysDiscoverable() const;
  bool GetDiscoverableOnBoot() const;
  std::string GetPassword() const;
  bool GetPowerOnBoot() const;
  bool GetSecurePairing() const;
  std::string GetAlias() const;
  BtConfig Get() const;

  // Each setter keeps its new value even when the rewrite fails; the rewrite's error is returned.
  basekit::Result<void> SetAlias(const std::string& alias);
  basekit::Result<void> SetAlwaysDiscoverable(bool on);
  basekit::Result<void> SetDiscoverableOnBoot(bool on);
  basekit::Result<void> SetPassword(const std::string& password);  // 6 to 20 bytes, else nothing changes
  basekit::Result<void> SetPowerOnBoot(bool on);
  basekit::Result<void> SetSecurePairing(bool on);

  const std::string& Path() const { return path_; }

 private:
  ConfigMaster(std::string path, BtConfig config, basekit::Logger& log)
      : path_(std::move(path)), config_(std::move(config)), log_(log) {}

  template <class Change>
  basekit::Result<void> Update(Change change);
  basekit::Result<void> RewriteLocked();

  const std::string path_;
  mutable std::mutex mutex_;
  BtConfig config_;
  basekit::Logger& log_;
};

// The length error of a PIN the settings refuse (also the server's answer before it changes anything).
basekit::Error PinLengthError(std::size_t length);
bool PinLengthValid(std::size_t length);

}  // namespace btwarden
