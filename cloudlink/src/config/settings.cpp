#include "config/settings.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "basekit/files.h"
#include "basekit/logger.h"
#include "jsontext/reader.h"
#include "jsontext/writer.h"

#ifndef CLOUDLINK_API_BASE_URL
#error "CLOUDLINK_API_BASE_URL is a build setting"
#endif
#ifndef CLOUDLINK_WEBSITE
#error "CLOUDLINK_WEBSITE is a build setting"
#endif

namespace cloudlink {

void Encode(jsontext::Writer& out, const Configuration& c) {
  out.BeginObject();
  out.Field("apibaseurl", c.ApiBaseUrl);
  out.Field("bootstrapendpoint", c.BootstrapEndpoint);
  out.Field("heartbeat", c.Heartbeat);
  out.Field("heartbeatinterval", c.HeartbeatInterval);
  out.Field("reboot-in-progress", c.RebootInProgress);
  out.Field("reportinterval", c.ReportInterval);
  out.Field("startupdelay", c.StartupDelay);
  out.Field("update-in-progress", c.UpdateInProgress);
  out.Field("website", c.Website);
  out.EndObject();
}

basekit::Result<void> Decode(const nlohmann::json& object, Configuration& c) {
  jsontext::ObjectReader in(object);
  in.Read("apibaseurl", c.ApiBaseUrl);
  in.Read("bootstrapendpoint", c.BootstrapEndpoint);
  in.Read("heartbeat", c.Heartbeat);
  in.Read("heartbeatinterval", c.HeartbeatInterval);
  in.Read("reboot-in-progress", c.RebootInProgress);
  in.Read("reportinterval", c.ReportInterval);
  in.Read("startupdelay", c.StartupDelay);
  in.Read("update-in-progress", c.UpdateInProgress);
  in.Read("website", c.Website);
  return in.Finish();
}

const Configuration& DefaultConfiguration() {
  static const Configuration defaults{
      .ApiBaseUrl = CLOUDLINK_API_BASE_URL,
      .BootstrapEndpoint = "api/device/v1/bootstrap",
      .Heartbeat = true,
      .HeartbeatInterval = 30,
      .RebootInProgress = false,
      .ReportInterval = 60,
      .StartupDelay = 6,
      .UpdateInProgress = false,
      .Website = CLOUDLINK_WEBSITE,
  };
  return defaults;
}

namespace {

// The record is taken whole or not at all: one unusable value discards every other one with it.
basekit::Result<void> Check(const Configuration& c) {
  const std::pair<const char*, bool> rules[] = {
      {"apibaseurl is empty", c.ApiBaseUrl.empty()},
      {"bootstrapendpoint is empty", c.BootstrapEndpoint.empty()},
      {"website is empty", c.Website.empty()},
      {"heartbeatinterval is not above 0", c.HeartbeatInterval <= 0},
      {"reportinterval is not above 0", c.ReportInterval <= 0},
      {"startupdelay is not above 0", c.StartupDelay <= 0},
  };
  for (const auto& [text, broken] : rules) {
    if (broken) return basekit::Fail(std::string("invalid configuration: ") + text);
  }
  return {};
}

Configuration Load(const std::string& path, basekit::Logger& log) {
  if (!basekit::Exists(path)) return DefaultConfiguration();
  auto text = basekit::ReadFile(path);
  basekit::Result<Configuration> loaded =
      text ? ParseConfiguration(*text) : basekit::Result<Configuration>(std::unexpected(text.error()));
  if (loaded) return *loaded;

  log.Warning("Cannot use configuration file %s : %+v, defaults will be used", path, loaded.error());
  // The first save comes moments after the start: keep the file aside before it replaces it.
  const std::string aside = path + ".corrupt";
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    log.Error("Cannot keep configuration file %s aside : %+v", path, basekit::PathError("rename", path, errno));
  } else {
    log.Warning("Configuration file %s kept aside as %s", path, aside);
  }
  return DefaultConfiguration();
}

}  // namespace

basekit::Result<Configuration> ParseConfiguration(std::string_view text) {
  Configuration configuration;
  if (auto decoded = jsontext::Unmarshal(text, configuration); !decoded) return std::unexpected(decoded.error());
  if (auto checked = Check(configuration); !checked) return std::unexpected(checked.error());
  return configuration;
}

SettingsHandler::SettingsHandler(basekit::Logger& log, std::string path)
    : path_(std::move(path)), configuration_(Load(path_, log)) {}

#define CLOUDLINK_GETTER(Type, Name, Member) \
  Type SettingsHandler::Name() const {       \
    std::lock_guard lock(mutex_);            \
    return configuration_.Member;            \
  }
CLOUDLINK_GETTER(std::string, GetApiBaseUrl, ApiBaseUrl)
CLOUDLINK_GETTER(std::string, GetBootstrapEndpoint, BootstrapEndpoint)
CLOUDLINK_GETTER(bool, GetHeartbeat, Heartbeat)
CLOUDLINK_GETTER(std::int32_t, GetHeartbeatInterval, HeartbeatInterval)
CLOUDLINK_GETTER(bool, GetRebootInProgress, RebootInProgress)
CLOUDLINK_GETTER(std::int32_t, GetReportInterval, ReportInterval)
CLOUDLINK_GETTER(std::int32_t, GetStartupDelay, StartupDelay)
CLOUDLINK_GETTER(bool, GetUpdateInProgress, UpdateInProgress)
CLOUDLINK_GETTER(std::string, GetWebsite, Website)
#undef CLOUDLINK_GETTER

template <class T>
basekit::Result<void> SettingsHandler::Update(T Configuration::*member, T value) {
  std::lock_guard lock(mutex_);
  configuration_.*member = value;
  return SaveLocked();
}

basekit::Result<void> SettingsHandler::UpdateHeartbeat(bool heartbeat) {
  return Update(&Configuration::Heartbeat, heartbeat);
}
basekit::Result<void> SettingsHandler::UpdateRebootInProgress(bool in_progress) {
  return Update(&Configuration::RebootInProgress, in_progress);
}
basekit::Result<void> SettingsHandler::UpdateReportInterval(std::int32_t seconds) {
  return Update(&Configuration::ReportInterval, seconds);
}
basekit::Result<void> SettingsHandler::UpdateStartupDelay(std::int32_t seconds) {
  return Update(&Configuration::StartupDelay, seconds);
}
basekit::Result<void> SettingsHandler::UpdateUpdateInProgress(bool in_progress) {
  return Update(&Configuration::UpdateInProgress, in_progress);
}

basekit::Result<void> SettingsHandler::SaveLocked() const {
  auto text = jsontext::Marshal(configuration_);
  if (!text) return std::unexpected(text.error());
  // Atomic: the file holds the reboot flag across a restart, and is rewritten at every start.
  return basekit::Write(path_, *text);
}

}  // namespace cloudlink
