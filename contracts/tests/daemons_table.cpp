/*
 * Gives AllSchemas an empty group, so no schema comes from here.
 */
#include "tables.h"

namespace tables {

std::vector<const conformance::Schema*> DaemonSchemas() { return {}; }

}  // namespace tables
