// Stand-in for native instancing: instanceable prims are composed in place,
// each with its own copy of what it references, so nothing is shared and
// the stage has no prototypes. Warns once per stage that holds such prims.

#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/usd/usd_stage.h"

namespace tq::usd {

std::vector<UsdPrim> UsdStage::GetPrototypes() const
{
    return {};
}

UsdPrim UsdPrim::GetPrototype() const
{
    return {};
}

void UsdStage::reportInstancing() const
{
    std::size_t instanceable = 0;
    for (auto const& [path, prim] : prims_)
        if (UsdPrim(prim).IsInstanceable())
            ++instanceable;
    if (instanceable > 0)
        TfPostWarning(std::to_string(instanceable) + " instanceable prims of @" + GetRootLayer()->GetIdentifier()
                      + "@ are composed in place: instancing is not supported yet, nothing is shared and the stage "
                        "has no prototypes");
}

} // namespace tq::usd
