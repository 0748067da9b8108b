#pragma once

// The primvars of a prim, found by name or listed.

#include "usd/sdk/usd_geom/usd_geom_primvar.h"
#include "usd/sdk/usd_geom/usd_geom_schema_class.h"

#include <vector>

namespace tq::usd {

class UsdGeomPrimvarsAPI : public UsdAPISchemaBase {
    TQ_USD_SCHEMA_CLASS(UsdGeomPrimvarsAPI, UsdAPISchemaBase, NonAppliedAPI)

    // The primvar "primvars:<name>" (a name already in the namespace is
    // taken as it is); invalid when the prim has no such attribute.
    UsdGeomPrimvar GetPrimvar(TfToken const& name) const;
    bool HasPrimvar(TfToken const& name) const { return static_cast<bool>(GetPrimvar(name)); }
    // Every primvar of the prim, authored or built in, in the dictionary
    // order of their names.
    std::vector<UsdGeomPrimvar> GetPrimvars() const;
    // Those of them that have a value (authored or fallback).
    std::vector<UsdGeomPrimvar> GetPrimvarsWithValues() const;
    std::vector<UsdGeomPrimvar> GetAuthoredPrimvars() const;
};

} // namespace tq::usd
