#pragma once
// The tables of every schema, one *_table.cpp per group of schemas. Each file defines one function
// listed here; AllSchemas gathers them.

#include <vector>

#include "conformance.h"

namespace tables {

std::vector<const conformance::Schema*> HalSchemas();       // hal_table.cpp
std::vector<const conformance::Schema*> ServiceSchemas();   // services_table.cpp
std::vector<const conformance::Schema*> DaemonSchemas();    // daemons_table.cpp

std::vector<const conformance::Schema*> AllSchemas();       // tables.cpp

}  // namespace tables
