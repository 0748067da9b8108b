#pragma once

// The render family's entries of the schema table (the registry collects them
// from usd/sdk/usd/usd_schema_families.cpp).

#include "usd/sdk/usd/usd_schema_registry.h"

#include <vector>

namespace tq::usd {

std::vector<UsdSchemaEntry> UsdRenderSchemaEntries();

} // namespace tq::usd
