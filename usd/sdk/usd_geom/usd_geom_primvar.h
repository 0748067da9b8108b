#pragma once

// Primvars: attributes in the "primvars:" namespace that carry values over a
// surface, with an interpolation ("constant", "uniform", "varying", "vertex",
// "faceVarying"), an element size, and optionally an index array
// ("primvars:<name>:indices") that lets each distinct value be stored once.

#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd_geom/usd_geom_primvar_flatten.h"

#include <string>
#include <string_view>

namespace tq::usd {

class UsdGeomPrimvar {
public:
    UsdGeomPrimvar() = default;
    // Valid when the attribute is valid and its name is a primvar name.
    explicit UsdGeomPrimvar(UsdAttribute const& attr) : attr_(attr) {}

    explicit operator bool() const { return IsDefined(); }
    bool IsDefined() const;
    UsdAttribute const& GetAttr() const noexcept { return attr_; }
    TfToken GetName() const { return attr_.GetName(); }
    // The name without "primvars:" ("st", "skel:jointIndices").
    TfToken GetPrimvarName() const;
    SdfValueTypeName GetTypeName() const { return attr_.GetTypeName(); }
    bool HasValue() const { return attr_.HasValue(); }

    // The "interpolation" metadata; "constant" when it is not authored.
    TfToken GetInterpolation() const;
    static bool IsValidInterpolation(TfToken const& interpolation);
    // The "elementSize" metadata; 1 when it is not authored.
    int GetElementSize() const;

    UsdAttribute GetIndicesAttr() const;
    bool GetIndices(VtArray<int>* indices, UsdTimeCode time = UsdTimeCode::Default()) const;
    bool IsIndexed() const;

    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        return attr_.Get(value, time);
    }

    // The values at `time`, expanded through the indices when there are any.
    // False, with `value` left empty, when there is no value, the value is of
    // another type than VtArray<T> or an index points outside it.
    template <class T>
    bool ComputeFlattened(VtArray<T>* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        VtValue raw;
        VtArray<int> indices;
        if (!value)
            return false;
        if (!IsDefined() || !attr_.Get(&raw, time)) {
            value->clear();
            return false;
        }
        GetIndices(&indices, time);
        return UsdGeomFlattenPrimvar(raw, indices, GetElementSize(), value);
    }

    // "primvars:st" -> "st"; a name outside the namespace as it is.
    static TfToken StripPrimvarsName(TfToken const& name);
    // In the namespace, and not an index array.
    static bool IsValidPrimvarName(std::string_view name);
    static bool IsPrimvar(UsdAttribute const& attr);

private:
    UsdAttribute attr_;
};

} // namespace tq::usd
