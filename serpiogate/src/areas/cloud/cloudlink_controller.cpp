#include "areas/cloud/cloudlink_controller.h"

#include <string>

#include <nlohmann/json.hpp>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/partial_update.h"
#include "frame/values.h"
#include "frame/web.h"
#include "webserve/router.h"

namespace serpiogate::cloud {
namespace {

using namespace route_calls;
using namespace route_docs;

}  // namespace

basekit::Result<void> CloudlinkController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineCloudRecords(router);
  CloudlinkService& service = service_;
  const CallsOf of(service);
  auto root = router.Group("/" + std::string(key));
  auto v2 = router.Group("/v2/" + std::string(key));

  // The cloud link checks the settings' ranges; its refusal answers 500 with its text.
  Register(root, {
      {"GET", "/bootstrap", of.As<BooleanResponse>(&CloudlinkService::IsBootstrapped),
       Get("Whether the device is bootstrapped", {}, "data.BooleanResponse")},
      {"GET", "/connection", of.As<BooleanResponse>(&CloudlinkService::IsConnected),
       Get("Whether the cloud link is connected", {}, "data.BooleanResponse")},
      {"GET", "/report-interval", of.As<IntegerResponse>(&CloudlinkService::GetReportInterval),
       Get("The report interval in seconds", {}, "data.IntegerResponse")},
      {"PUT", "/report-interval", of(&CloudlinkService::SetReportInterval, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Sets the report interval (5 to 3600 s)", {}), "data.IntegerDto")},
      {"GET", "/startup-delay", of.As<IntegerResponse>(&CloudlinkService::GetStartupDelay),
       Get("The start-up delay in seconds", {}, "data.IntegerResponse")},
      {"PUT", "/startup-delay", of(&CloudlinkService::SetStartupDelay, BodyMember(&IntegerDto::Value)),
       WithBody(Put("Sets the start-up delay (5 to 30 s)", {}), "data.IntegerDto")},
      {"GET", "/telemetry",
       [&service](Context& c) {
         auto figures = service.GetTelemetryValue();
         if (!figures) return InternalError(c, figures.error());
         ReplyValue(c, *figures);
       },
       Get("The cloud link's traffic figures, the counters as texts", {}, "data.CloudTelemetryStrings")},
      {"GET", "/website", of.As<StringResponse>(&CloudlinkService::WebsiteAddress),
       Get("The cloud's website", {}, "data.StringResponse")},
  });

  v2.GET(
      "",
      [&service](Context& c) {
        // In this order; the first failing call answers and the rest are not made.
        auto website = service.WebsiteAddress();
        if (!website) return InternalError(c, website.error());
        auto interval = service.GetReportInterval();
        if (!interval) return InternalError(c, interval.error());
        auto delay = service.GetStartupDelay();
        if (!delay) return InternalError(c, delay.error());
        auto bootstrapped = service.IsBootstrapped();
        if (!bootstrapped) return InternalError(c, bootstrapped.error());
        auto connected = service.IsConnected();
        if (!connected) return InternalError(c, connected.error());
        Reply(c, CloudStatusResponse{.Website = *website,
                                     .ReportInterval = *interval,
                                     .StartupDelay = *delay,
                                     .Bootstrapped = *bootstrapped,
                                     .Connected = *connected});
      },
      Get("The cloud link's state and settings", {}, "data.CloudStatusResponse"));

  // The report interval first; one applied before a failing start-up delay stays applied.
  v2.PUT(
      "",
      [&service](Context& c) {
        CloudStatusDto change;
        if (auto bound = BindJSON(c, change); !bound) return BadRequest(c, bound.error());
        auto applied = ApplyGiven(
            Given(change.ReportInterval, [&service](std::int32_t seconds) { return service.SetReportInterval(seconds); }),
            Given(change.StartupDelay, [&service](std::int32_t seconds) { return service.SetStartupDelay(seconds); }));
        if (!applied) return InternalError(c, applied.error());
        Ok(c);
      },
      WithBody(Put("Changes the cloud link's settings; an absent or null key leaves that one alone", {}),
               "data.CloudStatusDto"));

  Register(v2, {
      {"GET", "/telemetry", of(&CloudlinkService::GetTelemetry),
       Get("The cloud link's traffic figures", {}, "data.CloudTelemetryResponse")},
  });
  return {};
}

}  // namespace serpiogate::cloud
