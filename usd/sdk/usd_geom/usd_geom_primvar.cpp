/*
 * Implements single primvars together with the API that finds them on a prim. A primvar is an
 * attribute recognised by its name alone, and its indices live in a sibling attribute with a
 * suffixed name. Lookups build on the same name rule, and the filtered lists start from
 * GetPrimvars, so a change to IsValidPrimvarName reaches all of them.
 */
#include "usd/sdk/usd_geom/usd_geom_primvar.h"

#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd_geom/usd_geom_primvars_api.h"

#include <array>

namespace tq::usd {

namespace {

constexpr std::string_view kPrimvarsPrefix = "primvars:";
constexpr std::string_view kIndicesSuffix = ":indices";
constexpr std::array<std::string_view, 5> kInterpolations{"constant", "uniform", "varying", "vertex",
                                                          "faceVarying"};

TfToken const& interpolationKey()
{
    static TfToken const key("interpolation");
    return key;
}

} // namespace

// Accepts "primvars:st", but not the bare "primvars:", which names nothing, nor
// "primvars:st:indices", which belongs to another primvar.
bool UsdGeomPrimvar::IsValidPrimvarName(std::string_view name)
{
    return name.size() > kPrimvarsPrefix.size() && name.starts_with(kPrimvarsPrefix)
        && !name.ends_with(kIndicesSuffix);
}

bool UsdGeomPrimvar::IsPrimvar(UsdAttribute const& attr)
{
    return attr.IsValid() && IsValidPrimvarName(attr.GetName().GetString());
}

bool UsdGeomPrimvar::IsDefined() const
{
    return IsPrimvar(attr_);
}

// "primvars:st" becomes "st"; a name without the prefix comes back unchanged.
TfToken UsdGeomPrimvar::StripPrimvarsName(TfToken const& name)
{
    std::string_view const text = name.GetString();
    if (!text.starts_with(kPrimvarsPrefix))
        return name;
    return TfToken(text.substr(kPrimvarsPrefix.size()));
}

TfToken UsdGeomPrimvar::GetPrimvarName() const
{
    return StripPrimvarsName(GetName());
}

// An authored token is returned as it stands, even one that IsValidInterpolation would refuse.
TfToken UsdGeomPrimvar::GetInterpolation() const
{
    TfToken interpolation;
    if (attr_.GetMetadata(interpolationKey(), &interpolation) && !interpolation.IsEmpty())
        return interpolation;
    static TfToken const constant("constant");
    return constant;
}

// The comparison is exact, so "faceVarying" passes and "facevarying" does not.
bool UsdGeomPrimvar::IsValidInterpolation(TfToken const& interpolation)
{
    for (std::string_view i : kInterpolations)
        if (interpolation == i)
            return true;
    return false;
}

int UsdGeomPrimvar::GetElementSize() const
{
    static TfToken const key("elementSize");
    int size = 1;
    if (!attr_.GetMetadata(key, &size))
        return 1;
    return size;
}

// For "primvars:st" this looks up "primvars:st:indices". A primvar without that attribute gives an
// invalid result, which GetIndices and IsIndexed treat as not indexed.
UsdAttribute UsdGeomPrimvar::GetIndicesAttr() const
{
    if (!IsDefined())
        return {};
    UsdPrim const prim = attr_.GetPrim();
    TfToken const name(GetName().GetString() + std::string(kIndicesSuffix));
    return prim.HasAttribute(name) ? prim.GetAttribute(name) : UsdAttribute();
}

bool UsdGeomPrimvar::GetIndices(VtArray<int>* indices, UsdTimeCode time) const
{
    UsdAttribute const attr = GetIndicesAttr();
    return attr.IsValid() && attr.Get(indices, time);
}

// The attribute's existence is not enough; it must also have a value.
bool UsdGeomPrimvar::IsIndexed() const
{
    UsdAttribute const attr = GetIndicesAttr();
    return attr.IsValid() && attr.HasValue();
}

// Takes the name with or without the prefix, so "st" and "primvars:st" find the same attribute. An
// invalid prim, an empty name and a missing attribute all give a default-constructed primvar.
UsdGeomPrimvar UsdGeomPrimvarsAPI::GetPrimvar(TfToken const& name) const
{
    UsdPrim const prim = GetPrim();
    if (!prim.IsValid() || name.IsEmpty())
        return {};
    std::string_view const text = name.GetString();
    TfToken const full = text.starts_with(kPrimvarsPrefix) ? name : TfToken(std::string(kPrimvarsPrefix) + name.GetString());
    if (!prim.HasAttribute(full))
        return {};
    UsdGeomPrimvar primvar(prim.GetAttribute(full));
    return primvar ? primvar : UsdGeomPrimvar();
}

// Index attributes are filtered out by the name rule, so an indexed primvar appears once. An
// invalid prim gives an empty list.
std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetPrimvars() const
{
    std::vector<UsdGeomPrimvar> result;
    UsdPrim const prim = GetPrim();
    if (!prim.IsValid())
        return result;
    for (UsdAttribute const& attr : prim.GetAttributes())
        if (UsdGeomPrimvar::IsPrimvar(attr))
            result.emplace_back(attr);
    return result;
}

// Narrows the list by whether a value can be had, whereas GetAuthoredPrimvars asks whether the
// attribute is authored.
std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetPrimvarsWithValues() const
{
    std::vector<UsdGeomPrimvar> result;
    for (UsdGeomPrimvar const& p : GetPrimvars())
        if (p.HasValue())
            result.push_back(p);
    return result;
}

std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetAuthoredPrimvars() const
{
    std::vector<UsdGeomPrimvar> result;
    for (UsdGeomPrimvar const& p : GetPrimvars())
        if (p.GetAttr().IsAuthored())
            result.push_back(p);
    return result;
}

} // namespace tq::usd
