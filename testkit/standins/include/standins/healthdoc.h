#pragma once
// The diagnostics daemon's stand-in: serves HealthdocService with units, versions, environment,
// health text, release notes, party mode, logger sessions and event lists, each read back as set.
// Its event stream sends each event added with AddEvent; its status stream each sample PushStatus
// is given.
//
// It starts healthy ("true"), with valid release notes and two internal units that have versions
// (confhub.service, itemstore.service) beside one other unit (ssh.service).
//
// SystemdCommand takes "start", "restart" and "reload" (the unit becomes "active"), "stop" (the unit
// becomes "inactive"), "enable" and "disable". Refused (code UNKNOWN): another action, a unit that is
// not listed, starting a logger while one records, stopping one while none records, deleting an
// event id that is not listed. A stopped session is saved as "/data/log/<name>.log".

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakegrpc/fake_server.h"
#include "healthdoc.pb.h"

namespace standins {

class Healthdoc {
 public:
  struct State {
    bool system_state = true;
    std::string health = "true";                         // HealthCheck: "true" when every service runs correctly
    std::string changelog;                               // Changelog: JSON text with Tag, Date and Notes
    std::vector<healthdocproto::Units::UnitInfo> units;  // AllUnits
    std::vector<std::string> internal;                   // names of the units InternalUnits lists
    std::vector<healthdocproto::Versions::VersionInfo> internal_versions;
    std::vector<healthdocproto::Versions::VersionInfo> script_versions;
    std::vector<healthdocproto::EnvironmentVariable> environment;
    bool party_mode = false;
    bool logger_running = false;
    healthdocproto::LogConfiguration logger;  // the session that records
    std::vector<healthdocproto::Log> logs;    // saved sessions
    std::vector<healthdocproto::Event> events;
    std::vector<healthdocproto::Event> monitored;  // events of monitored devices, by Serial
  };

  // Serves at `address` (host:port; port 0 takes a free one) until destroyed.
  explicit Healthdoc(const std::string& address = "127.0.0.1:0");

  std::string Address() const { return fake_.Address(); }
  int Port() const { return fake_.Port(); }
  // The fake underneath: its call log, and FailOnce, ReplyOnce or Delay on top of the stand-in.
  fakegrpc::FakeServer& fake() { return fake_; }

  State Snapshot() const;
  void Edit(const std::function<void(State&)>& change);
  // Lists the event and sends it on every open event stream.
  void AddEvent(const healthdocproto::Event& event);
  // Sends one status sample on every open status stream.
  void PushStatus(const healthdocproto::SystemStatusNotification& sample);

 private:
  mutable std::mutex mutex_;
  State state_;
  fakegrpc::FakeServer fake_;  // last: its handlers stop before the state goes
};

}  // namespace standins
