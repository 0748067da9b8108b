#pragma once

// A handle on a property of a prim: an attribute or a relationship, authored
// in some layer, built in by the prim's schemas, or neither.

#include "usd/sdk/usd/usd_object.h"
#include "usd/sdk/usd/usd_schema_registry.h"

#include <string>
#include <utility>
#include <vector>

namespace tq::usd {

struct PcpPrimSite;

class UsdProperty : public UsdObject {
public:
    UsdProperty() = default;

    // Some layer holds a spec of the property.
    bool IsAuthored() const;
    // Authored or built in.
    bool IsDefined() const;
    bool IsCustom() const;
    // "primvars:st" -> "st", "primvars".
    TfToken GetBaseName() const;
    TfToken GetNamespace() const;
    std::vector<std::string> SplitName() const;
    // The built-in definition; null when the schemas do not define it.
    UsdSchemaProperty const* GetPropertyDefinition() const;

    // Internal: a handle on a property of a prim record.
    UsdProperty(UsdPrimDataPtr prim, TfToken name, SdfPath proxyPath = {}, Kind kind = Kind::Property)
        : UsdObject(std::move(prim), std::move(name), std::move(proxyPath), kind)
    {
    }

    // Internal: the sites holding a spec of the property, strongest first,
    // each with the property's path in its layer.
    std::vector<std::pair<PcpPrimSite const*, SdfPath>> GetPropertyStack() const;
};

} // namespace tq::usd
