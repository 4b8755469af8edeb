/*
 * Claims a bus name, exports the two methods that ConnMan calls, and answers RequestInput with the
 * phrase last given to SetPassphrase. The phrase must therefore be stored before the Connect that
 * will ask for it.
 */
#include "src/connman/agent.h"

namespace netkeeperd::connman {

using dbuskit::Value;

basekit::Result<std::unique_ptr<Agent>> Agent::New(std::shared_ptr<dbuskit::Bus> bus, basekit::Logger& log) {
  log.Info("creating new dbus agent");
  auto reply = bus->RequestName(kAgentName, dbuskit::kNameFlagDoNotQueue);
  if (!reply) return std::unexpected(reply.error());
  // A reply without an error can still say that the name belongs to someone else, so only primary
  // ownership is accepted.
  if (*reply != dbuskit::kNamePrimaryOwner) return basekit::Fail("could not register agent, name already taken");
  std::unique_ptr<Agent> agent(new Agent(bus, log));
  // The handlers hold this raw pointer. The agent stays at one heap address when its unique_ptr is
  // moved, and it owns the export that refers back to it.
  Agent* self = agent.get();
  auto exported = bus->Export(
      kAgentPath, kAgentInterface,
      {{"RequestInput", "oa{sv}", "a{sv}", [self](const dbuskit::Invocation& call) { return self->RequestInput(call); }},
       {"ReportError", "os", "", [self](const dbuskit::Invocation& call) { return self->ReportError(call); }}});
  if (!exported) return std::unexpected(exported.error());
  agent->exported_ = std::move(*exported);
  return agent;
}

void Agent::SetPassphrase(std::string passphrase) {
  std::lock_guard lock(mutex_);
  passphrase_ = std::move(passphrase);
}

dbuskit::MethodResult Agent::RequestInput(const dbuskit::Invocation& call) {
  if (!call.CallerOwns("net.connman")) return std::unexpected(dbuskit::CallError{"net.connman.Agent.Error.Canceled", ""});
  std::lock_guard lock(mutex_);
  // The phrase is not used up: each further request gets the same one until it is replaced, and an
  // empty one before the first SetPassphrase.
  return std::vector<Value>{Value::PropertyDict({{"Passphrase", Value::String(passphrase_)}})};
}

dbuskit::MethodResult Agent::ReportError(const dbuskit::Invocation& call) {
  const auto& args = call.Args();
  // A missing argument is logged as empty text, so a short call does not read past the list.
  log_.Error("dbus error on %s : %+v", args.size() > 0 ? dbuskit::ToText(args[0]) : "",
             args.size() > 1 ? dbuskit::ToText(args[1]) : "");
  return std::vector<Value>{};
}

basekit::Result<void> Agent::Destroy() {
  auto reply = bus_->ReleaseName(kAgentName);
  if (!reply) return std::unexpected(reply.error());
  // On failure the object stays exported, so Destroy can be tried again.
  if (*reply != dbuskit::kNameReleased) return basekit::Fail("could not release the name");
  exported_.reset();
  return {};
}

}  // namespace netkeeperd::connman
