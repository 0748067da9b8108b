#pragma once

// The shading prims: shaders (one node, identified by "info:id"), node
// graphs (networks of shaders with an interface of inputs and outputs) and
// materials (node graphs whose outputs are the surface, displacement and
// volume terminals).

#include "usd/sdk/usd_shade/usd_shade_connectable_api.h"

namespace tq::usd {

// The connectable members every shading prim has.
#define TQ_USD_SHADE_CONNECTABLE_MEMBERS                                                                \
    UsdShadeConnectableAPI ConnectableAPI() const { return UsdShadeConnectableAPI(GetPrim()); }         \
    UsdShadeInput GetInput(TfToken const& name) const { return ConnectableAPI().GetInput(name); }       \
    UsdShadeOutput GetOutput(TfToken const& name) const { return ConnectableAPI().GetOutput(name); }    \
    std::vector<UsdShadeInput> GetInputs() const { return ConnectableAPI().GetInputs(); }               \
    std::vector<UsdShadeOutput> GetOutputs() const { return ConnectableAPI().GetOutputs(); }

class UsdShadeShader : public UsdTyped {
    TQ_USD_SCHEMA_CLASS(UsdShadeShader, UsdTyped, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetImplementationSourceAttr, "info:implementationSource")
    TQ_USD_SCHEMA_ATTR(GetIdAttr, "info:id")
    TQ_USD_SHADE_CONNECTABLE_MEMBERS
    // The "info:id" token; false when it has no value.
    bool GetShaderId(TfToken* id) const;
};

class UsdShadeNodeGraph : public UsdTyped {
    TQ_USD_SCHEMA_CLASS(UsdShadeNodeGraph, UsdTyped, ConcreteTyped)
    TQ_USD_SHADE_CONNECTABLE_MEMBERS
};

class UsdShadeMaterial : public UsdShadeNodeGraph {
    TQ_USD_SCHEMA_CLASS(UsdShadeMaterial, UsdShadeNodeGraph, ConcreteTyped)
    TQ_USD_SCHEMA_ATTR(GetSurfaceAttr, "outputs:surface")
    TQ_USD_SCHEMA_ATTR(GetDisplacementAttr, "outputs:displacement")
    TQ_USD_SCHEMA_ATTR(GetVolumeAttr, "outputs:volume")
};

#undef TQ_USD_SHADE_CONNECTABLE_MEMBERS

} // namespace tq::usd
