#pragma once

// The light family's entries of the schema table (the registry collects them
// from usd/sdk/usd/usd_schema_families.cpp).

#include "usd/sdk/usd/usd_schema_registry.h"

#include <vector>

namespace tq::usd {

std::vector<UsdSchemaEntry> UsdLuxSchemaEntries();

} // namespace tq::usd
