/*
 * Returns an empty list, which adds nothing to AllSchemas.
 */
#include "tables.h"

namespace tables {

std::vector<const conformance::Schema*> HalSchemas() { return {}; }

}  // namespace tables
