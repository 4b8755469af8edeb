#include "standins/cloudlink.h"

#include "serve.h"

namespace standins {
namespace {

using namespace cloudlinkproto;
using fakegrpc::Answer;
using internal::Refuse;

constexpr std::string_view kService = "/cloudlinkproto.CloudlinkService/";

Boolean Flag(bool value) {
  Boolean flag;
  flag.set_value(value);
  return flag;
}

Integer Number(std::int32_t value) {
  Integer number;
  number.set_value(value);
  return number;
}

// Stores `value` in `setting` when it lies in [low, high], else refuses it as the cloud link does.
Answer<Boolean> SetWithin(std::int32_t& setting, std::int32_t value, std::int32_t low, std::int32_t high) {
  if (value < low || value > high) {
    return Refuse("value not valid (allowed " + std::to_string(low) + "-" + std::to_string(high) + ")");
  }
  setting = value;
  return Flag(true);
}

}  // namespace

Cloudlink::Cloudlink(const std::string& address) : fake_(address) {
  internal::Handlers serve(fake_, kService, mutex_, state_);

  serve.On<EmptyMessage, Integer>("GetReportInterval",
                                  [](State& s, const EmptyMessage&) { return Number(s.report_interval); });
  serve.On<Integer, Boolean>("SetReportInterval", [](State& s, const Integer& request) {
    return SetWithin(s.report_interval, request.value(), 5, 3600);
  });
  serve.On<EmptyMessage, Integer>("GetStartupDelay",
                                  [](State& s, const EmptyMessage&) { return Number(s.startup_delay); });
  serve.On<Integer, Boolean>("SetStartupDelay", [](State& s, const Integer& request) {
    return SetWithin(s.startup_delay, request.value(), 5, 30);
  });
  serve.On<EmptyMessage, Boolean>("IsBootstrapped", [](State& s, const EmptyMessage&) { return Flag(s.bootstrapped); });
  serve.On<EmptyMessage, Boolean>("IsConnected", [](State& s, const EmptyMessage&) { return Flag(s.connected); });
  serve.On<EmptyMessage, String>("WebsiteAddress", [](State& s, const EmptyMessage&) {
    String website;
    website.set_value(s.website);
    return website;
  });
  serve.On<EmptyMessage, TelemetryData>("GetTelemetry", [](State& s, const EmptyMessage&) -> Answer<TelemetryData> {
    if (!s.connected) return Refuse("client not connected");
    return s.telemetry;
  });
}

Cloudlink::State Cloudlink::Snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Cloudlink::Edit(const std::function<void(State&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
}

}  // namespace standins
