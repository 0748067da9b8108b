#pragma once

// A handle on an attribute, and value resolution: the strongest site with
// an opinion wins; within a site, at a numeric time its time samples beat
// its default, at the default time samples are ignored. Before the first
// sample the first holds, after the last the last, between two samples the
// value is interpolated linearly for floating-point types (quaternions
// along the arc) and held otherwise. Layer offsets map the stage's times to
// each layer's. A value block gives the schema fallback or no value; a
// fallback counts as a value. Asset paths come back resolved against the
// layer that authored the winning opinion.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/usd/usd_property.h"
#include "usd/sdk/usd/usd_time_code.h"
#include "usd/sdk/vt/vt_value.h"

#include <vector>

namespace tq::usd {

class UsdAttribute : public UsdProperty {
public:
    UsdAttribute() = default;

    // The value at a time. A value of another type than T fails and leaves
    // *value unchanged (a "texCoord2f[]" reads as VtArray<GfVec2f>, not as
    // VtArray<GfVec2d>); so does an attribute without a value.
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        VtValue v;
        if (!value || !Get(&v, time) || !v.IsHolding<T>())
            return false;
        *value = v.UncheckedGet<T>();
        return true;
    }
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const;

    // An authored value (not blocked) or a fallback.
    bool HasValue() const;
    bool HasAuthoredValue() const;
    bool HasFallbackValue() const;
    // The composed type name: authored, else the schema's.
    SdfValueTypeName GetTypeName() const;
    TfToken GetRoleName() const { return GetTypeName().GetRole(); }
    SdfVariability GetVariability() const;

    // The times of the strongest opinion's samples, in the stage's times
    // (empty when the strongest opinion is a default or a block).
    bool GetTimeSamples(std::vector<double>* times) const;
    std::size_t GetNumTimeSamples() const;
    bool ValueMightBeTimeVarying() const { return GetNumTimeSamples() > 1; }

    // Connection sources, composed across sites and mapped into the stage's
    // namespace.
    bool GetConnections(SdfPathVector* sources) const;
    bool HasAuthoredConnections() const;

    // Internal.
    UsdAttribute(UsdPrimDataPtr prim, TfToken name, SdfPath proxyPath = {})
        : UsdProperty(std::move(prim), std::move(name), std::move(proxyPath), Kind::Attribute)
    {
    }
};

} // namespace tq::usd
