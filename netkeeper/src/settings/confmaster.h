#pragma once
// The settings netkeeper keeps in three section files of the configuration folder: amplifier.json
// (the serial number, the host name), wifi.json (method, power, the access point) and ethernet.json
// (method). Each file has its section writer, loaded once at start; a setter replaces the value of a
// key the file already has, a getter reads the writer's copy under its lock.

#include <memory>
#include <string>
#include <utility>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "confsections/section_writer.h"

namespace netkeeperd::settings {

class ConfMaster {
 public:
  // Builds the writers of amplifier.json, ethernet.json and wifi.json in that order and stops at the
  // first that fails: the access comes back with that error and the later writers absent. An
  // operation on a file whose writer is absent answers "settings file <path> is not available".
  static std::pair<std::unique_ptr<ConfMaster>, basekit::Result<void>> Return(std::string folder, basekit::Logger& log);

  // amplifier.json `serial`; empty text when it is missing or not text.
  std::string GetSerialNumber() const;
  basekit::Result<std::string> GetWifiApName() const;
  basekit::Result<std::string> GetWifiApPrefix() const;
  // wifi.json `ap-pwd`: a secret, never logged.
  basekit::Result<std::string> GetWifiApPwd() const;

  basekit::Result<void> SetApName(const std::string& name);
  basekit::Result<void> SetAppassword(const std::string& passphrase);
  basekit::Result<void> SetEthMethod(const std::string& method);
  basekit::Result<void> SetHostname(const std::string& hostname);
  basekit::Result<void> SetWifiApStatus(bool on);
  basekit::Result<void> SetWifiMethod(const std::string& method);
  basekit::Result<void> SetWifiPower(bool on);
  basekit::Result<void> SetWifiApPrefix(const std::string& prefix);

 private:
  ConfMaster(std::string folder, basekit::Logger& log) : folder_(std::move(folder)), log_(log) {}
  using Writer = confsections::ConfigurationWriter;
  basekit::Result<void> Set(Writer* writer, const char* file, const std::string& key, nlohmann::json value);
  basekit::Result<std::string> GetText(const char* key, const char* what) const;

  const std::string folder_;
  basekit::Logger& log_;
  std::unique_ptr<Writer> amp_;
  std::unique_ptr<Writer> wifi_;
  std::unique_ptr<Writer> eth_;
};

}  // namespace netkeeperd::settings
