#include "src/agent.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace btwarden {
namespace {

using dbuskit::CallError;
using dbuskit::Invocation;
using dbuskit::MethodResult;
using dbuskit::Value;

const char* const kFailed = "org.freedesktop.DBus.Error.Failed";

// "/org/bluez/hci<N>/dev_<address with underscores>": a device of an adapter.
bool IsDeviceOfAdapter(std::string_view path) {
  constexpr std::string_view kPrefix = "/org/bluez/hci";
  if (!path.starts_with(kPrefix)) return false;
  path.remove_prefix(kPrefix.size());
  const auto digits = std::find_if_not(path.begin(), path.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  if (digits == path.begin()) return false;
  path.remove_prefix(static_cast<std::size_t>(digits - path.begin()));
  constexpr std::string_view kDevice = "/dev_";
  if (!path.starts_with(kDevice) || path.size() == kDevice.size()) return false;
  path.remove_prefix(kDevice.size());
  return std::all_of(path.begin(), path.end(), [](unsigned char c) { return std::isxdigit(c) != 0 || c == '_'; });
}

std::string DevicePathOf(const Invocation& call) {
  if (call.Args().empty() || call.Args()[0].Text() == nullptr) return "";
  return *call.Args()[0].Text();
}

}  // namespace

basekit::Result<std::unique_ptr<Agent>> Agent::Start(dbuskit::Bus& bus, std::string pin, bool secure_pairing,
                                                     basekit::Logger& log) {
  std::unique_ptr<Agent> agent(new Agent(bus, std::move(pin), log));
  auto exported = bus.Export(kAgentPath, "org.bluez.Agent1", agent->Methods());
  if (!exported) return std::unexpected(exported.error());
  agent->exported_ = std::move(*exported);
  const dbuskit::Target manager{"org.bluez", "/org/bluez", "org.bluez.AgentManager1"};
  const std::string capability = secure_pairing ? "KeyboardDisplay" : "NoInputNoOutput";
  if (auto registered = bus.Call(manager, "RegisterAgent", {Value::ObjectPath(kAgentPath), Value::String(capability)});
      !registered) {
    return std::unexpected(registered.error());
  }
  if (auto made_default = bus.Call(manager, "RequestDefaultAgent", {Value::ObjectPath(kAgentPath)}); !made_default) {
    return std::unexpected(made_default.error());
  }
  return agent;
}

void Agent::SetPin(std::string pin) {
  std::lock_guard lock(mutex_);
  pin_ = std::move(pin);
}

std::string Agent::Pin() const {
  std::lock_guard lock(mutex_);
  return pin_;
}

std::optional<CallError> Agent::Refused(const Invocation& call, std::string_view request) const {
  if (call.CallerOwns("org.bluez")) return std::nullopt;
  log_.Warning("agent request %s from %s refused: the caller does not own org.bluez", request, call.Sender());
  return CallError{"org.bluez.Error.Rejected", "Rejected"};
}

std::optional<CallError> Agent::Trust(const Invocation& call) {
  const std::string device = DevicePathOf(call);
  if (!IsDeviceOfAdapter(device)) {
    return CallError{kFailed, "cannot find the adapter of device " + device};
  }
  if (auto trusted = bus_.SetProperty({"org.bluez", device, "org.bluez.Device1"}, "Trusted", Value::Bool(true));
      !trusted) {
    return CallError{kFailed, trusted.error().Text()};
  }
  return std::nullopt;
}

std::vector<dbuskit::Method> Agent::Methods() {
  // A request that trusts the device first, then answers `answer`.
  const auto trusting = [this](std::string name, std::string in, std::string out,
                               std::function<std::vector<Value>()> answer) {
    return dbuskit::Method{name, in, out, [this, name, answer](const Invocation& call) -> MethodResult {
                             if (auto refused = Refused(call, name)) return std::unexpected(*refused);
                             log_.Info("agent request %s for %s", name, DevicePathOf(call));
                             if (auto failed = Trust(call)) return std::unexpected(*failed);
                             return answer();
                           }};
  };
  // A request that is only accepted (or, for Cancel and Release, ignored).
  const auto accepting = [this](std::string name, std::string in) {
    return dbuskit::Method{name, in, "", [this, name](const Invocation& call) -> MethodResult {
                             if (auto refused = Refused(call, name)) return std::unexpected(*refused);
                             log_.Info("agent request %s accepted", name);
                             return std::vector<Value>{};
                           }};
  };
  return {
      trusting("RequestPinCode", "o", "s", [this] { return std::vector<Value>{Value::String(Pin())}; }),
      trusting("RequestPasskey", "o", "u", [] { return std::vector<Value>{Value::Uint32(0)}; }),
      trusting("RequestConfirmation", "ou", "", [] { return std::vector<Value>{}; }),
      accepting("RequestAuthorization", "o"),
      accepting("AuthorizeService", "os"),
      accepting("DisplayPinCode", "os"),
      accepting("DisplayPasskey", "ouq"),
      accepting("Cancel", ""),
      accepting("Release", ""),
  };
}

}  // namespace btwarden
