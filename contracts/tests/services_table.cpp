/*
 * Supplies no schemas: AllSchemas gets an empty vector from this group.
 */
#include "tables.h"

namespace tables {

std::vector<const conformance::Schema*> ServiceSchemas() { return {}; }

}  // namespace tables
