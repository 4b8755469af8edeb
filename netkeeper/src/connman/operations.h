#pragma once
// What netkeeper asks of one ConnMan technology or service. Each takes what it needs from the record
// (copied by the caller under the cache's lock) and makes its D-Bus call without any lock held; none
// changes the cached record, which learns of the change from ConnMan's signals. D-Bus errors come back
// unchanged.

#include <string>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"
#include "src/connman/agent.h"
#include "src/connman/records.h"

namespace netkeeperd::connman {

// net.connman.Technology of the record's path.
class TechnologyCalls {
 public:
  TechnologyCalls(dbuskit::Bus& bus, const TechnologyRecord& record, basekit::Logger& log)
      : bus_(bus), path_(record.path), name_(record.message.name()), log_(log) {}

  basekit::Result<void> Enable();
  basekit::Result<void> Disable();
  basekit::Result<void> Scan();
  basekit::Result<void> EnableTethering();
  basekit::Result<void> DisableTethering();
  basekit::Result<void> SetTetheringIdentifier(const std::string& identifier);
  basekit::Result<void> SetTetheringPassphrase(const std::string& passphrase);

 private:
  basekit::Result<void> Set(const char* what, const std::string& property, const dbuskit::Value& value);

  dbuskit::Bus& bus_;
  const std::string path_;
  const std::string name_;
  basekit::Logger& log_;
};

// net.connman.Service of the record's path.
class ServiceCalls {
 public:
  ServiceCalls(dbuskit::Bus& bus, const ServiceRecord& record, basekit::Logger& log)
      : bus_(bus), record_(record), log_(log) {}

  // Hands the pass phrase to the agent for a psk or wep network, connects (ConnMan asks the agent
  // meanwhile), counts "progress" and "already connected" answers as success, then sets AutoConnect.
  basekit::Result<void> Connect(Agent& agent, const std::string& passphrase);
  basekit::Result<void> Disconnect();
  basekit::Result<void> Remove();
  // IPv4.Configuration from the record's IPv4Configuration (four entries).
  basekit::Result<void> ApplyIPv4();
  // Nameservers.Configuration from the record's NameserversConfiguration.
  basekit::Result<void> ApplyDNS();

 private:
  basekit::Result<std::vector<dbuskit::Value>> Call(const std::string& method, const std::vector<dbuskit::Value>& args = {});

  dbuskit::Bus& bus_;
  const ServiceRecord record_;
  basekit::Logger& log_;
};

// One property of an object's GetProperties, or "invalid property".
basekit::Result<dbuskit::Value> GetProperty(dbuskit::Bus& bus, const dbuskit::Target& target, const std::string& name);

}  // namespace netkeeperd::connman
