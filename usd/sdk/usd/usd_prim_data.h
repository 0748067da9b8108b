#pragma once

// Internal: the composed record of one prim, owned by its stage and shared
// with the handles that point at it. A record the stage let go (after an
// Unload or with the stage itself) has no stage, and its handles are
// invalid.

#include "usd/sdk/pcp/pcp_prim_index.h"
#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_common.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq::usd {

class UsdPrimDefinition;

enum UsdPrimFlag : std::uint32_t {
    UsdPrimFlagActive = 1u << 0,
    UsdPrimFlagLoaded = 1u << 1,
    UsdPrimFlagModel = 1u << 2,
    UsdPrimFlagGroup = 1u << 3,
    UsdPrimFlagAbstract = 1u << 4,
    UsdPrimFlagDefined = 1u << 5,
    UsdPrimFlagHasDefiningSpecifier = 1u << 6,
    UsdPrimFlagInstance = 1u << 7,
    UsdPrimFlagHasPayload = 1u << 8,
    UsdPrimFlagPseudoRoot = 1u << 9,
    UsdPrimFlagPrototype = 1u << 10,
    UsdPrimFlagInPrototype = 1u << 11,
    UsdPrimFlagInstanceProxy = 1u << 12,
};

struct UsdPrimData {
    UsdStage* stage = nullptr;    // null once the stage let the record go
    SdfPath path;
    UsdPrimData* parent = nullptr;
    std::vector<std::shared_ptr<UsdPrimData>> children; // composed order
    std::shared_ptr<PcpPrimIndex const> index;
    TfToken typeName;
    SdfSpecifier specifier = SdfSpecifierOver;
    TfTokenVector apiSchemas;                           // authored, composed
    UsdPrimDefinition const* definition = nullptr;
    std::uint32_t flags = 0;
    std::string instanceKey;                            // an instance's: what picks its prototype

    bool Has(UsdPrimFlag flag) const noexcept { return (flags & flag) != 0; }
};

using UsdPrimDataPtr = std::shared_ptr<UsdPrimData const>;

} // namespace tq::usd
