#pragma once

// A handle on a relationship: its targets composed across sites (each
// site's list edits applied over the weaker ones') and mapped into the
// stage's namespace.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/usd/usd_property.h"

namespace tq::usd {

class UsdRelationship : public UsdProperty {
public:
    UsdRelationship() = default;

    // False when nothing valid is asked of (an invalid handle, a null
    // pointer); *targets holds the composed targets otherwise.
    bool GetTargets(SdfPathVector* targets) const;
    // Targets that name relationships are replaced by those relationships'
    // forwarded targets, recursively (a cycle is followed once).
    bool GetForwardedTargets(SdfPathVector* targets) const;
    bool HasAuthoredTargets() const;

    // Internal.
    UsdRelationship(UsdPrimDataPtr prim, TfToken name, SdfPath proxyPath = {})
        : UsdProperty(std::move(prim), std::move(name), std::move(proxyPath), Kind::Relationship)
    {
    }
};

} // namespace tq::usd
