/*
 * Reads and replaces single keys of three JSON files through one writer per file. Return builds
 * the writers, the getters look keys up with TextOf, and the setters go through Set. Both ways
 * check for an absent writer first, so the object can be used even after Return reports an error.
 */
#include "src/settings/confmaster.h"

namespace netkeeperd::settings {
namespace {

// The text under `key` of a generic section, if it holds text.
std::optional<std::string> TextOf(const confsections::writer::Section& section, const std::string& key) {
  // A section of another kind, a missing key and a value that is not a string all give nullopt. A
  // serial stored as the number 42, for instance, counts as absent.
  const auto* object = std::get_if<confsections::writer::ConfigurationSection>(&section);
  if (object == nullptr || !object->is_object()) return std::nullopt;
  auto found = object->find(key);
  if (found == object->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

// The caller gets an object in every case. If ethernet.json fails, `amp_` is set while `eth_` and
// `wifi_` stay null, so SetHostname reaches its writer and SetWifiPower answers with an error.
std::pair<std::unique_ptr<ConfMaster>, basekit::Result<void>> ConfMaster::Return(std::string folder, basekit::Logger& log) {
  std::unique_ptr<ConfMaster> conf(new ConfMaster(std::move(folder), log));
  for (auto [file, slot] : {std::pair{"/amplifier.json", &conf->amp_}, std::pair{"/ethernet.json", &conf->eth_},
                            std::pair{"/wifi.json", &conf->wifi_}}) {
    auto built = Writer::Build(conf->folder_ + file);
    // `error` is a Result, which tests true on success, so the negation means that the build
    // failed.
    if (!built.error) return {std::move(conf), std::move(built.error)};
    *slot = std::move(built.writer);
  }
  return {std::move(conf), basekit::Result<void>()};
}

std::string ConfMaster::GetSerialNumber() const {
  // An absent writer gives the same empty text as a missing key, so callers cannot tell the two
  // apart.
  if (!amp_) return "";
  return amp_->Read([](const auto& section) { return TextOf(section, "serial").value_or(""); });
}

// `key` is looked up, while `what` just words the error. The message holds the key's name and the
// folder but no value, which keeps the pass phrase out of the log.
basekit::Result<std::string> ConfMaster::GetText(const char* key, const char* what) const {
  if (!wifi_) return basekit::Fail(basekit::Format("settings file %s/wifi.json is not available", folder_));
  auto text = wifi_->Read([key](const auto& section) { return TextOf(section, key); });
  if (!text) {
    const std::string error = basekit::Format("cannot read %s, cannot find field \"%s\" in %s", what, key, folder_);
    log_.Error("%s", error);
    return basekit::Fail(error);
  }
  return *text;
}

basekit::Result<std::string> ConfMaster::GetWifiApName() const { return GetText("ap-name", "AP-name"); }
basekit::Result<std::string> ConfMaster::GetWifiApPrefix() const { return GetText("prefix", "AP-prefix"); }
basekit::Result<std::string> ConfMaster::GetWifiApPwd() const { return GetText("ap-pwd", "AP-password"); }

// The argument's C++ type decides the JSON type that is written, by conversion to
// `nlohmann::json`.
basekit::Result<void> ConfMaster::Set(Writer* writer, const char* file, const std::string& key, nlohmann::json value) {
  if (writer == nullptr) return basekit::Fail(basekit::Format("settings file %s/%s is not available", folder_, file));
  return writer->Write(confsections::writer::Info{.Key = key, .ToSet = std::move(value)});
}

basekit::Result<void> ConfMaster::SetApName(const std::string& name) { return Set(wifi_.get(), "wifi.json", "ap-name", name); }
basekit::Result<void> ConfMaster::SetAppassword(const std::string& passphrase) {
  return Set(wifi_.get(), "wifi.json", "ap-pwd", passphrase);
}
basekit::Result<void> ConfMaster::SetEthMethod(const std::string& method) {
  return Set(eth_.get(), "ethernet.json", "method", method);
}
basekit::Result<void> ConfMaster::SetHostname(const std::string& hostname) {
  return Set(amp_.get(), "amplifier.json", "hostname", hostname);
}
// Stored as JSON true or false, not as text, so TextOf would not return it.
basekit::Result<void> ConfMaster::SetWifiApStatus(bool on) { return Set(wifi_.get(), "wifi.json", "ap-status", on); }
basekit::Result<void> ConfMaster::SetWifiMethod(const std::string& method) {
  return Set(wifi_.get(), "wifi.json", "method", method);
}
basekit::Result<void> ConfMaster::SetWifiPower(bool on) { return Set(wifi_.get(), "wifi.json", "power", on); }
basekit::Result<void> ConfMaster::SetWifiApPrefix(const std::string& prefix) {
  return Set(wifi_.get(), "wifi.json", "prefix", prefix);
}

}  // namespace netkeeperd::settings
