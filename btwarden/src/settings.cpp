/*
 * Loads the Bluetooth settings, repairs them where needed and keeps the file in step with the
 * record in memory. Load is the only way to get a ConfigMaster, and it ends with a first rewrite
 * of the file. After that the getters copy the record under the mutex, and the setters go through
 * Update, which changes the record and rewrites the file under that same mutex.
 */
#include "src/settings.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/format.h"
#include "confsections/section_file.h"

namespace btwarden {
namespace {

// The settings as the debug line shows them: everything but the PIN.
std::string Described(const BtConfig& c) {
  return basekit::Format("{PowerOnBoot:%t Alias:%s DiscoverableOnBoot:%t PairableOnBoot:%t AlwaysDiscoverable:%t SecurePairing:%t}",
                         c.PowerOnBoot, c.Alias, c.DiscoverableOnBoot, c.PairableOnBoot, c.AlwaysDiscoverable,
                         c.SecurePairing);
}

// A stored PIN of the wrong length becomes the amplifier's serial number, or the default PIN when
// amplifier.json cannot be read. amplifier.json that is not JSON leaves the PIN as it was.
void RepairPassword(const std::string& folder, const std::string& default_pin, BtConfig& config, basekit::Logger& log) {
  log.Warning("the stored default password has a wrong length");
  log.Info("password will be restored to default (serial number)");
  auto text = basekit::ReadFile(folder + "/amplifier.json");
  if (!text) {
    log.Error("error getting amplifier serial number: %+v", text.error());
    config.Password = default_pin;
    log.Warning("password falls back to the default PIN");
    return;
  }
  // With exceptions turned off, text that is not JSON yields a discarded value, which is not an
  // object and so ends in the error branch below.
  const nlohmann::json amplifier = nlohmann::json::parse(*text, nullptr, false);
  const auto serial = amplifier.is_object() ? amplifier.find("serial") : amplifier.end();
  // A string, a null or an absent serial passes. A serial of another type, say the number 1234, is
  // refused and the PIN stays as it was.
  const bool serial_ok = amplifier.is_object() && (serial == amplifier.end() || serial->is_string() || serial->is_null());
  if (!serial_ok) {
    log.Error("error unmarshalling json: %+v",
              amplifier.is_discarded() ? std::string("invalid character in amplifier.json")
                                       : std::string("json: cannot unmarshal the serial number"));
    return;
  }
  config.Password = (serial != amplifier.end() && serial->is_string()) ? serial->get<std::string>() : "";
  log.Info("password restored to the amplifier serial number");
}

}  // namespace

// Both limits are included: 6 and 20 bytes pass, 5 and 21 do not. Bytes are counted, not
// characters.
bool PinLengthValid(std::size_t length) { return length >= kMinPinLength && length <= kMaxPinLength; }

basekit::Error PinLengthError(std::size_t length) {
  return basekit::Error(basekit::Format("error setting password: wrong lenght %d (must be > 6 and < 20", length));
}

basekit::Result<std::unique_ptr<ConfigMaster>> ConfigMaster::Load(const std::string& folder,
                                                                  const std::string& default_pin, basekit::Logger& log) {
  const std::string path = folder + "/bluetooth.json";
  // Clears what interrupted writes left beside the file before it is read; a failure here is
  // logged and does not stop the load.
  if (auto removed = basekit::RemoveWriteLeftovers(path); !removed) {
    log.Warning("cannot remove leftover temporary files of %s : %+v", path, removed.error());
  }
  auto text = basekit::ReadFile(path);
  if (!text) return std::unexpected(text.error());
  BtConfig config;
  if (auto parsed = confsections::ParseSection<BtConfig>(*text); parsed) {
    config = *parsed;
  } else {
    // The bad file must be moved before the rewrite at the end of this method, which would
    // otherwise replace its content with the defaults.
    const std::string aside = path + ".corrupt";
    log.Error("cannot parse %s : %+v, keeping it as %s and starting from the default settings", path, parsed.error(),
              aside);
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      log.Error("cannot keep %s aside : %+v", path, basekit::PathError("rename", path, errno));
    }
  }
  // Runs for a default record too, so a file that did not parse also gets its PIN checked.
  if (!PinLengthValid(config.Password.size())) RepairPassword(folder, default_pin, config, log);
  log.Debug("loaded bluetooth configuration : %+v", Described(config));

  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<ConfigMaster> master(new ConfigMaster(path, std::move(config), log));
  // RewriteLocked expects the lock. It is released after master has moved into the result; the
  // object stays at the same heap address, so the mutex is still there to unlock.
  std::lock_guard lock(master->mutex_);
  // A failed rewrite is only logged, so the manager still starts, with the settings it holds in
  // memory.
  if (auto written = master->RewriteLocked(); !written) log.Error("cannot update config file : %+v", written.error());
  return master;
}

bool ConfigMaster::GetAlwaysDiscoverable() const { return Get().AlwaysDiscoverable; }
bool ConfigMaster::GetDiscoverableOnBoot() const { return Get().DiscoverableOnBoot; }
std::string ConfigMaster::GetPassword() const { return Get().Password; }
bool ConfigMaster::GetPowerOnBoot() const { return Get().PowerOnBoot; }
bool ConfigMaster::GetSecurePairing() const { return Get().SecurePairing; }
std::string ConfigMaster::GetAlias() const { return Get().Alias; }

// Returns a copy, so a caller gets one consistent record and holds no reference into data that a
// setter may change.
BtConfig ConfigMaster::Get() const {
  std::lock_guard lock(mutex_);
  return config_;
}

// The change is applied before the write and not rolled back, so memory keeps the new value when
// the write fails. A template in this file is enough, as the setters below are its callers.
template <class Change>
basekit::Result<void> ConfigMaster::Update(Change change) {
  std::lock_guard lock(mutex_);
  change(config_);
  return RewriteLocked();
}

basekit::Result<void> ConfigMaster::SetAlias(const std::string& alias) {
  return Update([&](BtConfig& c) { c.Alias = alias; });
}
basekit::Result<void> ConfigMaster::SetAlwaysDiscoverable(bool on) {
  return Update([&](BtConfig& c) { c.AlwaysDiscoverable = on; });
}
basekit::Result<void> ConfigMaster::SetDiscoverableOnBoot(bool on) {
  return Update([&](BtConfig& c) { c.DiscoverableOnBoot = on; });
}
basekit::Result<void> ConfigMaster::SetPowerOnBoot(bool on) {
  return Update([&](BtConfig& c) { c.PowerOnBoot = on; });
}
basekit::Result<void> ConfigMaster::SetSecurePairing(bool on) {
  return Update([&](BtConfig& c) { c.SecurePairing = on; });
}

basekit::Result<void> ConfigMaster::SetPassword(const std::string& password) {
  // The check comes before Update, so a refused PIN touches neither the record nor the file.
  if (!PinLengthValid(password.size())) return std::unexpected(PinLengthError(password.size()));
  return Update([&](BtConfig& c) { c.Password = password; });
}

// The caller must hold mutex_. It is not taken here because std::mutex cannot be locked twice by
// one thread.
basekit::Result<void> ConfigMaster::RewriteLocked() {
  log_.Debug("updating config file ...");
  return confsections::WriteSectionFile(path_, config_);
}

}  // namespace btwarden
