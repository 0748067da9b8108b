#pragma once

// The connectable view of a shading prim: its inputs and outputs and where
// an input's connection leads. Shaders, node graphs and materials (and types
// derived from them) are connectable; other prims are not.

#include "usd/sdk/usd_geom/usd_geom_schema_class.h"
#include "usd/sdk/usd_shade/usd_shade_input.h"

#include <vector>

namespace tq::usd {

class UsdShadeConnectableAPI : public UsdAPISchemaBase {
    TQ_USD_SCHEMA_CLASS(UsdShadeConnectableAPI, UsdAPISchemaBase, NonAppliedAPI)

    // The input "inputs:<name>"; invalid when the prim has no such attribute
    // (shaders carry no built-in inputs).
    UsdShadeInput GetInput(TfToken const& name) const;
    UsdShadeOutput GetOutput(TfToken const& name) const;
    std::vector<UsdShadeInput> GetInputs() const;
    std::vector<UsdShadeOutput> GetOutputs() const;

    // Does the attribute's connection reach an input or output of a
    // connectable prim?
    static bool HasConnectedSource(UsdAttribute const& shadingAttr);
    static bool HasConnectedSource(UsdShadeInput const& input) { return HasConnectedSource(input.GetAttr()); }
    // The first target of the attribute's composed connections that is an
    // input or output of a connectable prim: that prim, the attribute's base
    // name ("rgb", "result") and whether it is an Input or an Output. False,
    // with the source invalid, the name empty and the type Invalid, when no
    // target is.
    static bool GetConnectedSource(UsdAttribute const& shadingAttr, UsdShadeConnectableAPI* source,
                                   TfToken* sourceName, UsdShadeAttributeType* sourceType);
    static bool GetConnectedSource(UsdShadeInput const& input, UsdShadeConnectableAPI* source, TfToken* sourceName,
                                   UsdShadeAttributeType* sourceType)
    {
        return GetConnectedSource(input.GetAttr(), source, sourceName, sourceType);
    }

    // Is a prim of this type connectable?
    static bool IsConnectablePrim(UsdPrim const& prim);

protected:
    bool IsCompatible() const override { return IsConnectablePrim(GetPrim()); }
};

} // namespace tq::usd
