/*
 * Joins the three groups into one list, in the order HalSchemas, ServiceSchemas, DaemonSchemas,
 * copying pointers and not schemas.
 */
#include "tables.h"

namespace tables {

std::vector<const conformance::Schema*> AllSchemas() {
  std::vector<const conformance::Schema*> all;
  for (auto group : {HalSchemas, ServiceSchemas, DaemonSchemas})
    for (const conformance::Schema* schema : group()) all.push_back(schema);
  return all;
}

}  // namespace tables
