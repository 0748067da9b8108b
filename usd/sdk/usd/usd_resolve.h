#pragma once

// Internal: reading composed opinions from a prim's sites, strongest first,
// for the handles of usd_object.h and its descendants.

#include "usd/sdk/pcp/pcp_prim_index.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/usd/usd_prim_data.h"
#include "usd/sdk/usd/usd_time_code.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <vector>

namespace tq::usd::usd_detail {

struct PropertySite {
    PcpPrimSite const* site;
    SdfPath path; // the property's path in the site's layer
};

// The sites that hold a spec of the property (or of the prim itself, for
// an empty name), strongest first.
std::vector<PropertySite> specStack(UsdPrimData const& prim, TfToken const& propertyName);

// Whether the prim's property of that name is a relationship: 1 yes, 0 an
// attribute, -1 neither (no spec and no definition). The strongest spec
// decides, else the prim definition.
int propertyKind(UsdPrimData const& prim, TfToken const& name);

// A field of a spec: null when it is not authored; *failed is set when it is
// authored but its value could not be decoded (the reader said why).
VtValue const* authoredField(SdfLayer const& layer, SdfPath const& path, TfToken const& field, bool* failed = nullptr);

// The composed metadata field of the prim (empty name) or of one of its
// properties: the strongest opinion, dictionaries merged key by key.
// Fallbacks are not consulted.
bool composeField(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field, VtValue* value);
bool hasAuthoredField(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field);

// A path list op field (targets, connections) composed over the sites, the
// paths made absolute in each site and mapped into the stage's namespace.
SdfPathVector composePaths(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field,
                           bool* authored = nullptr);

enum class ValueSource { None, Blocked, Default, TimeSamples, Fallback, Failed };

struct ResolvedValue {
    ValueSource source = ValueSource::None;
    PropertySite where{nullptr, {}};
};

// Resolves the attribute's value at a time into *value (when not null).
ResolvedValue resolveValue(UsdPrimData const& prim, TfToken const& name, UsdTimeCode time, VtValue* value);

// Asset paths (and arrays of them) anchored to the layer that authored them.
VtValue resolveAssetPaths(VtValue const& value, SdfLayer const& layer);

} // namespace tq::usd::usd_detail
