#pragma once

// The families of schemas the table holds beyond its base entries. Each
// family defines one function giving its entries (in its own source file)
// and adds one line to usd_schema_families.cpp calling it. The table asks
// for them when it is first used: a static registrar in the family's file
// would be dropped from a static library that nothing else pulls it from.

#include "usd/sdk/usd/usd_schema_registry.h"

#include <vector>

namespace tq::usd {

// Every family's entries, in the order of the list.
std::vector<UsdSchemaEntry> UsdCollectSchemaFamilies();

} // namespace tq::usd
