#include "areas/system/system_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <string>

#include "areas/relay_hub.h"
#include "areas/route_calls.h"
#include "areas/system/records.h"
#include "basekit/format.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/values.h"
#include "webserve/router.h"
#include "jsontext/reader.h"
#include "ws/hub.h"

namespace serpiogate::system {
namespace {

using route_calls::CallsOf;
using route_calls::RouteRow;
using route_docs::Get;
using route_docs::kBad;
using route_docs::kEmpty;
using route_docs::kFailed;
using route_docs::Put;
using route_docs::WithBody;

// A line break or another control character would add a line (a setting) to the time service's file.
bool HoldsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

void WithoutUnlockSecrets(nlohmann::json& composite) {
  if (!composite.is_object()) return;
  const auto security = composite.find("security");
  if (security == composite.end() || !security->is_object()) return;
  if (security->contains("softLockPasswordHash")) (*security)["softLockPasswordHash"] = "";
  if (const auto tokens = security->find("tokens"); tokens != security->end() && !tokens->is_null()) {
    *tokens = nlohmann::json::array();
  }
}

std::string AttachmentOf(std::string_view name) {
  const bool plain = std::all_of(name.begin(), name.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; });
  if (plain) {
    std::string quoted;
    for (const char ch : name) {
      if (ch == '"' || ch == '\\') quoted += '\\';
      quoted += ch;
    }
    return "attachment; filename=\"" + quoted + "\"";
  }
  // RFC 5987: the UTF-8 bytes, every one but the unreserved letters percent-encoded.
  std::string encoded;
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (std::isalnum(byte) || std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos) {
      encoded += ch;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return "attachment; filename*=utf-8''" + encoded;
}

SystemController::SystemController(const BoardPaths& board) : data_(board.data), service_(board) {}
SystemController::~SystemController() = default;

void SystemController::GetConfiguration(Context& c) {
  auto content = service_.GetConfiguration();
  if (!content) return InternalError(c, content.error());
  auto composite = jsontext::Parse(*content);
  if (!composite) return InternalError(c, composite.error());
  WithoutUnlockSecrets(*composite);
  ReplyValue(c, *composite);
}

void SystemController::GetDownload(Context& c) {
  // Files of the data partition only: no folder, nothing that leads out of it by ".." or a link.
  const auto file = data_.Open(c.Query("path"), Folders::kRefused);
  if (file.fd < 0) return c.AbortWithStatus(400);
  const auto slash = file.name.rfind('/');
  c.SetHeader("Content-Disposition", AttachmentOf(slash == std::string::npos ? file.name : file.name.substr(slash + 1)));
  ServeFile(c, file.fd, file.name);
}

void SystemController::PutNtp(Context& c) {
  StringDto body;
  if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
  if (HoldsControl(body.Value)) {
    return BadRequest(c, basekit::Error("invalid NTP servers: a line break or another control character"));
  }
  if (auto written = service_.PutNtp(body.Value); !written) return InternalError(c, written.error());
  Ok(c);
}

void SystemController::PutTimezone(Context& c) {
  StringDto body;
  if (auto bound = BindJSON(c, body); !bound) return BadRequest(c, bound.error());
  auto zones = service_.GetTimezones();
  if (!zones) return InternalError(c, zones.error());
  if (std::find(zones->begin(), zones->end(), body.Value) == zones->end()) {
    return BadRequest(c, basekit::Error(basekit::Format("unknown time zone %q", body.Value)));
  }
  if (auto set = service_.PutTimezone(body.Value); !set) return InternalError(c, set.error());
  Ok(c);
}

basekit::Result<void> SystemController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineSystemRecords(router);
  const CallsOf of(service_);

  const Handler configuration = [this](Context& c) { GetConfiguration(c); };
  const Handler download = [this](Context& c) { GetDownload(c); };
  const Handler time = of.As<StringResponse>(&SystemService::GetTime);
  const Handler uptime = of.As<FloatResponse>(&SystemService::GetUptime);
  const Handler ntp = of.As<StringResponse>(&SystemService::GetNtp);
  const Handler put_ntp = [this](Context& c) { PutNtp(c); };
  const Handler reboot = [this](Context& c) {
    service_.Reboot();
    Ok(c);
  };

  const Operation configuration_doc = Get(
      "The composite configuration document, every section by its name",
      {}, "");
  Operation download_doc{
      .summary = "Downloads a file of the data partition as an attachment",
      .description = "path names a file below the data partition; a path that leads out of it, a folder or a "
                     "missing file answers 400 with an empty body. Ranges and conditional requests are honoured.",
      .params = {route_docs::Query("path", "the file's path below the data partition")},
      .responses = {{200, "OK"}, {206, "Partial Content"}, {400, "Bad Request"}},
      .produces = {"application/octet-stream"}};
  const Operation time_doc = Get("The clock, as the clock tool prints it", {}, "data.StringResponse");
  const Operation uptime_doc = Get("Hours since boot, to two decimals", {}, "data.FloatResponse");
  const Operation ntp_doc =
      Get("The NTP servers, blank-separated; empty for the system's default servers", {}, "data.StringResponse");
  const Operation put_ntp_doc = WithBody(
      Put("Sets the NTP servers; they take effect when the time service next starts", {}), "data.StringDto");
  const Operation reboot_doc{.summary = "Reboots the device 2 s after answering; a \"reboot\" notification goes first",
                             .responses = {kEmpty}};

  auto legacy = router.Group("/" + std::string(key));
  route_calls::Register(legacy, {
      {"GET", "/configuration", configuration, configuration_doc},
      {"GET", "/fs/download", download, download_doc},
      {"GET", "/time", time, time_doc},
      {"GET", "/uptime", uptime, uptime_doc},
      {"GET", "/ntp", ntp, ntp_doc},
      {"PUT", "/ntp", put_ntp, put_ntp_doc},
      {"GET", "/reboot", reboot, reboot_doc},
  });
  auto v2 = router.Group("/v2/" + std::string(key));
  route_calls::Register(v2, {
      {"GET", "/configuration", configuration, configuration_doc},
      {"GET", "/reboot", reboot, reboot_doc},
      {"GET", "/timezones", of.As<StringArrayResponse>(&SystemService::GetTimezones),
       Get("The time zones the device knows", {}, "data.StringArrayResponse")},
      {"GET", "/timezone", of.As<StringResponse>(&SystemService::GetTimezone),
       Get("The time zone; \"unknown\" when it has no area (UTC)", {}, "data.StringResponse")},
      {"PUT", "/timezone", [this](Context& c) { PutTimezone(c); },
       WithBody(Put("Sets the time zone, one of the list; a \"timezone\" notification follows", {}), "data.StringDto")},
      {"GET", "/fs/download", download, download_doc},
      {"GET", "/time", time, time_doc},
      {"GET", "/uptime", uptime, uptime_doc},
      {"GET", "/ntp", ntp, ntp_doc},
      {"PUT", "/ntp", put_ntp, put_ntp_doc},
  });

  // ---- Every notification of the hub, relayed to browsers ----
  notifications_ = StartRelayHub(32, router.Log());
  service_.RelayNotifications(*notifications_);
  legacy.GET("/ws/notification", notifications_->Route(),
             route_docs::Websocket("Every notification of the configuration hub",
                       "Each message is one notification, the device's host name in front of its path; the hub's "
                       "\"Ping\" every 5 s too. A changed secret arrives with an empty value.",
                       R"({"MessageType":"configuration","Path":"amp-1.player.volume","ValueType":"float",)"
                       R"("Value":"42.000000","Subsystem":"NOTIFICATOR","Priority":1})"));
  return {};
}

}  // namespace serpiogate::system
