#pragma once
// The records of ConnMan's technologies and services: the object path and the generated message,
// filled from ConnMan's dictionaries; and the Manager's two list calls.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "basekit/logger.h"
#include "dbuskit/bus.h"
#include "netservices.pb.h"
#include "technology.pb.h"

namespace netkeeperd::connman {

struct TechnologyRecord {
  std::string path;
  netkeeper::Technology message;
};

struct ServiceRecord {
  std::string path;
  netkeeper::Service message;
};

// The record of `dictionary`; the fill's error when it fails (no record then).
basekit::Result<TechnologyRecord> NewTechnology(const std::string& path, const dbuskit::Value& dictionary,
                                                basekit::Logger& log);
// Likewise, with `Id` the path's last part after "/net/connman/service/" (the whole path otherwise)
// and "Unnamed network" for an empty name.
basekit::Result<ServiceRecord> NewService(const std::string& path, const dbuskit::Value& dictionary, basekit::Logger& log);

// net.connman.Manager's GetTechnologies and GetServices, in reply order; the first record that cannot
// be built fails the whole call.
basekit::Result<std::vector<TechnologyRecord>> GetTechnologies(dbuskit::Bus& bus, basekit::Logger& log);
basekit::Result<std::vector<ServiceRecord>> GetServices(dbuskit::Bus& bus, basekit::Logger& log);

}  // namespace netkeeperd::connman
