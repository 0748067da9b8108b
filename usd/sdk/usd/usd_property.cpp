/*
 * Tells where a property comes from, its authored specs or its schema definition, and takes its
 * name apart at the colons. The origin queries check IsValid first; the name functions work on the
 * stored name alone and so also on an invalid handle.
 */
#include "usd/sdk/usd/usd_property.h"

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/usd/usd_resolve.h"

namespace tq::usd {

std::vector<std::pair<PcpPrimSite const*, SdfPath>> UsdProperty::GetPropertyStack() const
{
    std::vector<std::pair<PcpPrimSite const*, SdfPath>> stack;
    if (!IsValid())
        return stack;
    // The paths are moved out of the list made for this call; the site pointers are handed on
    // without ownership.
    for (usd_detail::PropertySite& s : usd_detail::specStack(*prim_, propName_))
        stack.emplace_back(s.site, std::move(s.path));
    return stack;
}

bool UsdProperty::IsAuthored() const
{
    return IsValid() && !usd_detail::specStack(*prim_, propName_).empty();
}

UsdSchemaProperty const* UsdProperty::GetPropertyDefinition() const
{
    return IsValid() && prim_->definition ? prim_->definition->GetPropertyDefinition(propName_) : nullptr;
}

bool UsdProperty::IsDefined() const
{
    // The definition is asked first, which spares building the spec stack for a built-in property.
    return GetPropertyDefinition() != nullptr || IsAuthored();
}

bool UsdProperty::IsCustom() const
{
    bool custom = false;
    GetMetadata(SdfFieldKeys->Custom, &custom);
    return custom;
}

// Splits at the last colon, as GetNamespace does: "a:b:c" has the base name "c" and the namespace
// "a:b".
TfToken UsdProperty::GetBaseName() const
{
    std::string const& name = propName_.GetString();
    std::size_t const colon = name.rfind(':');
    return colon == std::string::npos ? propName_ : TfToken(name.substr(colon + 1));
}

TfToken UsdProperty::GetNamespace() const
{
    std::string const& name = propName_.GetString();
    std::size_t const colon = name.rfind(':');
    return colon == std::string::npos ? TfToken() : TfToken(name.substr(0, colon));
}

std::vector<std::string> UsdProperty::SplitName() const
{
    std::vector<std::string> parts;
    std::string const& name = propName_.GetString();
    std::size_t begin = 0;
    // For "a:b:c" begin moves from 0 to 2 to 4, and the rest after the last colon is added below.
    // A name without a colon gives one part, and a trailing colon gives an empty last part.
    for (std::size_t colon = name.find(':'); colon != std::string::npos; colon = name.find(':', begin)) {
        parts.push_back(name.substr(begin, colon - begin));
        begin = colon + 1;
    }
    parts.push_back(name.substr(begin));
    return parts;
}

} // namespace tq::usd
