/*
 * Turns requests on one technology or service into D-Bus method calls to ConnMan and hands any
 * error back to the caller. Property changes go out as SetProperty with the property's name and
 * its value wrapped in a variant. Connecting is the one request with several steps: the agent gets
 * the pass phrase, ConnMan is asked to connect, and AutoConnect is switched on last. The objects
 * work on their own copies of path, name or record, so later changes to the cache do not reach
 * them.
 */
#include "src/connman/operations.h"

#include "basekit/text.h"
#include "src/connman/fields.h"

namespace netkeeperd::connman {

using dbuskit::Value;

// `what` is a format string whose single %s takes the technology's name. The value is not logged,
// which keeps a tethering pass phrase out of the debug output. The reply's content is ignored;
// only success or failure counts.
basekit::Result<void> TechnologyCalls::Set(const char* what, const std::string& property, const Value& value) {
  log_.Debug(what, name_);
  auto reply = bus_.Call({"net.connman", path_, "net.connman.Technology"}, "SetProperty",
                         {Value::String(property), Value::Variant(value)});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

basekit::Result<void> TechnologyCalls::Enable() { return Set("%s Enable called", "Powered", Value::Bool(true)); }
basekit::Result<void> TechnologyCalls::Disable() { return Set("%s Disable called", "Powered", Value::Bool(false)); }
basekit::Result<void> TechnologyCalls::EnableTethering() {
  return Set("%s EnableTethering called", "Tethering", Value::Bool(true));
}
basekit::Result<void> TechnologyCalls::DisableTethering() {
  return Set("%s DisableTethering called", "Tethering", Value::Bool(false));
}
basekit::Result<void> TechnologyCalls::SetTetheringIdentifier(const std::string& identifier) {
  return Set("%s SetTetheringIdentifier called", "TetheringIdentifier", Value::String(identifier));
}
basekit::Result<void> TechnologyCalls::SetTetheringPassphrase(const std::string& passphrase) {
  return Set("%s SetTetheringPassphrase called", "TetheringPassphrase", Value::String(passphrase));
}

basekit::Result<void> TechnologyCalls::Scan() {
  log_.Debug("%s Scan called", name_);
  auto reply = bus_.Call({"net.connman", path_, "net.connman.Technology"}, "Scan");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// Every service call except Connect goes through here, with the bus's default time limit; Connect
// needs its own and calls the bus directly.
basekit::Result<std::vector<Value>> ServiceCalls::Call(const std::string& method, const std::vector<Value>& args) {
  return bus_.Call({"net.connman", record_.path, "net.connman.Service"}, method, args);
}

// Blocks until ConnMan answers, which can take as long as the connection attempt itself, so it
// must not run on a thread that others wait for. Success means that the connect request was
// accepted and AutoConnect was set.
basekit::Result<void> ServiceCalls::Connect(Agent& agent, const std::string& passphrase) {
  const std::string& name = record_.message.name();
  log_.Info("called %s connect", name);
  // The pass phrase must be with the agent before the call below, because ConnMan asks for it
  // while that call is still pending. One matching entry is enough: for {"wps", "psk"} the second
  // sets it and the loop ends. A network with neither leaves the agent as it was.
  for (const auto& security : record_.message.security()) {
    if (security == "psk" || security == "wep") {
      agent.SetPassphrase(passphrase);
      break;
    }
  }
  // No time limit of our own: ConnMan answers once it has connected or given up.
  auto reply = bus_.Call({"net.connman", record_.path, "net.connman.Service"}, "Connect", {},
                         std::chrono::microseconds(UINT64_MAX >> 1));
  std::string body;
  if (!reply) {
    // The error is told apart by its text, in lower case so that capitals do not matter: "Already
    // connected" passes and goes on to AutoConnect, while "Input/output error" is returned. If
    // that wording changes, these cases become failures.
    const std::string text = basekit::ToLower(reply.error().Text());
    if (text.find("progress") == std::string::npos && text.find("already connected") == std::string::npos) {
      log_.Error("%s connect returned an error : %+v", name, reply.error());
      return std::unexpected(reply.error());
    }
  } else {
    for (const auto& value : *reply) body += dbuskit::ToText(value);
  }
  log_.Debug("setting %s AutoConnect=true", name);
  // Also reached when the service was already connected or connecting. A failure here is returned
  // as the result of the whole call, though the connection is not undone.
  if (auto set = Call("SetProperty", {Value::String("AutoConnect"), Value::Variant(Value::Bool(true))}); !set) {
    log_.Error("cannot set %s AutoConnect=true : %+v", name, set.error());
    return std::unexpected(set.error());
  }
  log_.Info("connect call on %s returned : %s", name, body);
  return {};
}

basekit::Result<void> ServiceCalls::Disconnect() {
  log_.Debug("called %s Disconnect", record_.message.name());
  if (auto reply = Call("Disconnect"); !reply) {
    log_.Error("cannot disconnect %s : %+v", record_.message.name(), reply.error());
    return std::unexpected(reply.error());
  }
  return {};
}

basekit::Result<void> ServiceCalls::Remove() {
  log_.Debug("called %s Remove", record_.message.name());
  if (auto reply = Call("Remove"); !reply) {
    log_.Error("cannot remove %s : %+v", record_.message.name(), reply.error());
    return std::unexpected(reply.error());
  }
  return {};
}

// A record without an IPv4 configuration passes null to StructToDict, which fails, so ConnMan is
// not called and its settings stay as they are.
basekit::Result<void> ServiceCalls::ApplyIPv4() {
  log_.Debug("called %s ApplyIPv4", record_.message.name());
  auto dict = StructToDict(record_.message.has_ipv4_configuration() ? &record_.message.ipv4_configuration() : nullptr);
  if (!dict) {
    log_.Error("cannot apply IPv4 to %s : %+v", record_.message.name(), dict.error());
    return std::unexpected(dict.error());
  }
  if (auto reply = Call("SetProperty", {Value::String("IPv4.Configuration"), Value::Variant(*dict)}); !reply) {
    return std::unexpected(reply.error());
  }
  return {};
}

// The whole server list is sent at once as a string array, in the record's order. An empty list is
// sent too, not skipped.
basekit::Result<void> ServiceCalls::ApplyDNS() {
  log_.Debug("called %s ApplyDNS", record_.message.name());
  std::vector<std::string> servers(record_.message.nameservers_configuration().begin(),
                                   record_.message.nameservers_configuration().end());
  if (auto reply = Call("SetProperty", {Value::String("Nameservers.Configuration"), Value::Variant(Value::Strings(servers))});
      !reply) {
    return std::unexpected(reply.error());
  }
  return {};
}

// The object's complete dictionary is fetched and searched for one name. An empty reply is caught
// before at(0) could throw, and gives the same error as a missing property. The value comes back
// without its variant, so callers can read its type directly.
basekit::Result<Value> GetProperty(dbuskit::Bus& bus, const dbuskit::Target& target, const std::string& name) {
  auto reply = bus.Call(target, "GetProperties");
  if (!reply) return std::unexpected(reply.error());
  if (reply->empty()) return basekit::Fail("invalid property");
  const Value* value = reply->at(0).Find(name);
  if (value == nullptr) return basekit::Fail("invalid property");
  return value->Unwrapped();
}

}  // namespace netkeeperd::connman
