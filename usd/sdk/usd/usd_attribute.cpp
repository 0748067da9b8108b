/*
 * Answers queries about one attribute by passing its prim data and property name to the
 * composition helpers in usd_detail. Values come from resolveValue, whose reported source decides
 * success; sample times come from a walk over the spec stack; connections come from composePaths.
 * No result is cached here, so each call composes again.
 */
#include "usd/sdk/usd/usd_attribute.h"

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/usd/usd_resolve.h"

namespace tq::usd {

using usd_detail::ValueSource;

bool UsdAttribute::Get(VtValue* value, UsdTimeCode time) const
{
    if (!IsValid() || !value)
        return false;
    // Resolving into a local keeps the caller's value unchanged on failure.
    VtValue v;
    ValueSource const source = usd_detail::resolveValue(*prim_, propName_, time, &v).source;
    if (source == ValueSource::None || source == ValueSource::Blocked || source == ValueSource::Failed || v.IsEmpty())
        return false;
    *value = std::move(v);
    return true;
}

bool UsdAttribute::HasValue() const
{
    if (!IsValid())
        return false;
    // Only the source is wanted, so no value is passed. A numeric time lets time samples count; an
    // attribute with nothing but samples has a value here, yet Get at the default time can fail.
    ValueSource const source = usd_detail::resolveValue(*prim_, propName_, UsdTimeCode::EarliestTime(), nullptr).source;
    return source == ValueSource::Default || source == ValueSource::TimeSamples || source == ValueSource::Fallback;
}

bool UsdAttribute::HasAuthoredValue() const
{
    if (!IsValid())
        return false;
    ValueSource const source = usd_detail::resolveValue(*prim_, propName_, UsdTimeCode::EarliestTime(), nullptr).source;
    return source == ValueSource::Default || source == ValueSource::TimeSamples;
}

bool UsdAttribute::HasFallbackValue() const
{
    // Asks the schema definition directly, so an authored value that hides the fallback does not
    // change the answer.
    return IsValid() && prim_->definition && prim_->definition->GetAttributeFallbackValue(propName_, nullptr);
}

SdfValueTypeName UsdAttribute::GetTypeName() const
{
    TfToken name;
    if (!GetMetadata(SdfFieldKeys->TypeName, &name))
        return {};
    return SdfSchema::GetInstance().FindType(name);
}

SdfVariability UsdAttribute::GetVariability() const
{
    // Stands as the answer when the metadata cannot be read.
    SdfVariability variability = SdfVariabilityVarying;
    GetMetadata(SdfFieldKeys->Variability, &variability);
    return variability;
}

bool UsdAttribute::GetTimeSamples(std::vector<double>* times) const
{
    if (!times || !IsValid())
        return false;
    // Old contents go even if no samples turn up; an empty list still returns true.
    times->clear();
    for (usd_detail::PropertySite const& s : usd_detail::specStack(*prim_, propName_)) {
        SdfLayer const& layer = *s.site->layer;
        VtValue const* const samples = usd_detail::authoredField(layer, s.path, SdfFieldKeys->TimeSamples);
        // An empty sample map is no opinion: the search goes on to this site's default, then to
        // weaker sites.
        if (samples && samples->IsHolding<SdfTimeSampleMap>() && !samples->UncheckedGet<SdfTimeSampleMap>().empty()) {
            // Layer times become stage times: under an offset that adds 10, a sample at 5 is
            // reported at 15.
            for (auto const& entry : samples->UncheckedGet<SdfTimeSampleMap>())
                times->push_back(s.site->offset * entry.first);
            return true;
        }
        // A default (or block) in a stronger site hides weaker samples.
        if (usd_detail::authoredField(layer, s.path, SdfFieldKeys->Default))
            return true;
    }
    return true;
}

std::size_t UsdAttribute::GetNumTimeSamples() const
{
    std::vector<double> times;
    // An invalid attribute leaves the list empty and so counts 0.
    GetTimeSamples(&times);
    return times.size();
}

bool UsdAttribute::GetConnections(SdfPathVector* sources) const
{
    if (!sources || !IsValid())
        return false;
    *sources = usd_detail::composePaths(*prim_, propName_, SdfFieldKeys->ConnectionPaths);
    return true;
}

bool UsdAttribute::HasAuthoredConnections() const
{
    if (!IsValid())
        return false;
    bool authored = false;
    // The composed paths are dropped; only the flag matters.
    usd_detail::composePaths(*prim_, propName_, SdfFieldKeys->ConnectionPaths, &authored);
    return authored;
}

} // namespace tq::usd
