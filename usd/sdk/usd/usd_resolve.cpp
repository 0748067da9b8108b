/*
 * Turns the layered opinions on a prim into single answers. The composing functions build a site
 * list with specStack and read fields through authoredField. Plain fields and attribute values
 * walk from the strongest site and stop at the first usable opinion, dictionaries keep walking to
 * fill missing keys, and path list edits walk from the weakest so that stronger edits apply last.
 * The site pointers in the results lead into the prim's index and must not outlive it.
 */
#include "usd/sdk/usd/usd_resolve.h"

#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/usd/usd_interpolation.h"
#include "usd/sdk/usd/usd_schema_registry.h"

#include <algorithm>
#include <iterator>

namespace tq::usd::usd_detail {

std::vector<PropertySite> specStack(UsdPrimData const& prim, TfToken const& propertyName)
{
    std::vector<PropertySite> stack;
    if (!prim.index)
        return stack;
    for (PcpPrimSite const& site : prim.index->GetSites()) {
        // An empty name asks about the prim itself: each site is taken as it is, without a spec
        // check.
        if (propertyName.IsEmpty()) {
            stack.push_back({&site, site.path});
            continue;
        }
        SdfPath path = site.path.AppendProperty(propertyName);
        if (site.layer->HasSpec(path))
            stack.push_back({&site, std::move(path)});
    }
    return stack;
}

int propertyKind(UsdPrimData const& prim, TfToken const& name)
{
    if (name.IsEmpty())
        return -1;
    for (PropertySite const& s : specStack(prim, name)) {
        SdfSpecType const type = s.site->layer->GetSpecType(s.path);
        if (type == SdfSpecTypeRelationship)
            return 1;
        if (type == SdfSpecTypeAttribute)
            return 0;
    }
    // Reached when no site's spec is an attribute or a relationship, so an authored spec outranks
    // the schema's view.
    if (prim.definition)
        if (UsdSchemaProperty const* const def = prim.definition->GetPropertyDefinition(name))
            return def->isRelationship ? 1 : 0;
    return -1;
}

VtValue const* authoredField(SdfLayer const& layer, SdfPath const& path, TfToken const& field, bool* failed)
{
    VtValue const* const value = layer.GetData().GetFieldValue(path, field);
    // A field the layer lists but yields no value for is a failed read, not an absent field.
    // *failed is left alone when a value is found, so callers start it at false.
    if (!value && failed) {
        TfTokenVector const fields = layer.ListFields(path);
        *failed = std::find(fields.begin(), fields.end(), field) != fields.end();
    }
    return value;
}

namespace {

// Fills the keys of weaker that stronger lacks, merging nested dictionaries.
void mergeWeaker(VtDictionary& stronger, VtDictionary const& weaker)
{
    for (auto const& [key, value] : weaker) {
        auto const it = stronger.find(key);
        if (it == stronger.end()) {
            // Recursion applies the same rule a level down: {a: 1} over {a: 2, b: 3} gives {a: 1,
            // b: 3}. When only one side is a dictionary, the stronger value stays whole.
            stronger[key] = value;
        } else if (it->second.IsHolding<VtDictionary>() && value.IsHolding<VtDictionary>()) {
            VtDictionary merged = it->second.UncheckedGet<VtDictionary>();
            mergeWeaker(merged, value.UncheckedGet<VtDictionary>());
            it->second = VtValue(std::move(merged));
        }
    }
}

template <class T>
std::vector<T> mapItems(std::vector<T> const& items, SdfPath const& anchor, PcpMapFunction const& map)
{
    std::vector<T> out;
    out.reserve(items.size());
    for (T const& item : items) {
        SdfPath const absolute = item.IsAbsolutePath() ? item : item.MakeAbsolutePath(anchor);
        SdfPath mapped = map.IsIdentity() ? absolute : map.MapSourceToTarget(absolute);
        // A path that maps to the empty path has no place in the target namespace and is dropped,
        // so the result can be shorter than the input.
        if (!mapped.IsEmpty())
            out.push_back(std::move(mapped));
    }
    return out;
}

} // namespace

bool composeField(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field, VtValue* value)
{
    bool found = false;
    VtDictionary dictionary;
    for (PropertySite const& s : specStack(prim, propertyName)) {
        VtValue const* const v = authoredField(*s.site->layer, s.path, field);
        if (!v)
            continue;
        if (v->IsHolding<VtDictionary>()) {
            mergeWeaker(dictionary, v->UncheckedGet<VtDictionary>());
            found = true;
            continue;
        }
        if (found) // a dictionary was stronger: weaker non-dictionaries do not count
            continue;
        if (value)
            *value = *v;
        return true;
    }
    // *value is written only when an opinion was found; otherwise it keeps what the caller had in
    // it.
    if (found && value)
        *value = VtValue(std::move(dictionary));
    return found;
}

bool hasAuthoredField(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field)
{
    for (PropertySite const& s : specStack(prim, propertyName))
        if (authoredField(*s.site->layer, s.path, field))
            return true;
    return false;
}

SdfPathVector composePaths(UsdPrimData const& prim, TfToken const& propertyName, TfToken const& field, bool* authored)
{
    SdfPathVector paths;
    if (authored)
        *authored = false;
    std::vector<PropertySite> const stack = specStack(prim, propertyName);
    // Weakest first: each list op edits the result of the weaker ones, and an explicit op replaces
    // it outright. Walking the other way would let weak opinions undo strong ones.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        VtValue const* const v = authoredField(*it->site->layer, it->path, field);
        if (!v || !v->IsHolding<SdfPathListOp>())
            continue;
        // An op counts as authored even when its lists are empty, so a relationship explicitly set
        // to no targets still reports true.
        if (authored)
            *authored = true;
        SdfPathListOp const& op = v->UncheckedGet<SdfPathListOp>();
        SdfPath const anchor = it->site->path;
        PcpMapFunction const& map = prim.index->GetNodes()[it->site->node].mapToRoot;
        SdfPathListOp mapped;
        if (op.IsExplicit()) {
            mapped.SetExplicitItems(mapItems(op.GetExplicitItems(), anchor, map));
        } else {
            for (SdfListOpType type : {SdfListOpTypeAdded, SdfListOpTypeDeleted, SdfListOpTypeOrdered,
                                       SdfListOpTypePrepended, SdfListOpTypeAppended})
                if (!op.GetItems(type).empty())
                    mapped.SetItems(mapItems(op.GetItems(type), anchor, map), type);
        }
        mapped.ApplyOperations(&paths);
    }
    return paths;
}

VtValue resolveAssetPaths(VtValue const& value, SdfLayer const& layer)
{
    auto const resolve = [&](SdfAssetPath const& asset) {
        if (asset.GetAssetPath().empty())
            return asset;
        // The authored text is kept and only the resolved half is new. Anchoring uses the layer
        // that holds the opinion, because the same relative path can lead elsewhere from another
        // layer.
        return SdfAssetPath(asset.GetAssetPath(),
                            ArGetResolver().Resolve(layer.ComputeAbsolutePath(asset.GetAssetPath())));
    };
    if (value.IsHolding<SdfAssetPath>())
        return VtValue(resolve(value.UncheckedGet<SdfAssetPath>()));
    if (value.IsHolding<VtArray<SdfAssetPath>>()) {
        VtArray<SdfAssetPath> assets = value.UncheckedGet<VtArray<SdfAssetPath>>();
        for (SdfAssetPath& asset : assets)
            asset = resolve(asset);
        return VtValue(std::move(assets));
    }
    return value;
}

namespace {

// The sample value at a layer time: the first before the first sample, the
// last after the last, interpolated or held between.
VtValue sampleAt(SdfTimeSampleMap const& samples, double time)
{
    // The map must not be empty, or the next branch would dereference end; resolveValue checks
    // that first. lower_bound gives the first sample at or after the time.
    auto const upper = samples.lower_bound(time);
    if (upper == samples.begin())
        return upper->second;
    if (upper == samples.end())
        return std::prev(upper)->second;
    if (upper->first == time)
        return upper->second;
    auto const lower = std::prev(upper);
    // Samples at 10 and 20 with time 12.5 give alpha 0.25. The lower key is below the time and the
    // upper one above it, so the divisor is not zero.
    double const alpha = (time - lower->first) / (upper->first - lower->first);
    VtValue blended;
    if (UsdLinearInterpolate(lower->second, upper->second, alpha, &blended))
        return blended;
    return lower->second;
}

bool isBlock(VtValue const& v)
{
    return v.IsHolding<SdfValueBlock>();
}

} // namespace

// Strength goes by site before it goes by kind of opinion: at a numeric time a site's samples beat
// its own default, yet a stronger site's default beats a weaker site's samples. A field that
// cannot be decoded ends the search as Failed instead of letting a weaker opinion show through.
ResolvedValue resolveValue(UsdPrimData const& prim, TfToken const& name, UsdTimeCode time, VtValue* value)
{
    ResolvedValue result;
    auto const& keys = *SdfFieldKeys.operator->();
    for (PropertySite const& s : specStack(prim, name)) {
        SdfLayer const& layer = *s.site->layer;
        bool failed = false;
        if (time.IsNumeric()) {
            VtValue const* const samples = authoredField(layer, s.path, keys.TimeSamples, &failed);
            if (failed) {
                result = {ValueSource::Failed, s};
                return result;
            }
            if (samples && samples->IsHolding<SdfTimeSampleMap>() && !samples->UncheckedGet<SdfTimeSampleMap>().empty()) {
                // The offset carries layer time to stage time, so its inverse is needed to look up
                // samples: with a pure shift of 10, stage time 25 reads layer time 15.
                double const layerTime = s.site->offset.GetInverse() * time.GetValue();
                VtValue v = sampleAt(samples->UncheckedGet<SdfTimeSampleMap>(), layerTime);
                // A block hides this site's default and all weaker sites, but not the schema's
                // fallback, which is tried after the loop.
                if (isBlock(v)) {
                    result.source = ValueSource::Blocked;
                    break;
                }
                if (value)
                    *value = resolveAssetPaths(v, layer);
                return {ValueSource::TimeSamples, s};
            }
        }
        VtValue const* const def = authoredField(layer, s.path, keys.Default, &failed);
        if (failed)
            return {ValueSource::Failed, s};
        if (!def)
            continue;
        if (isBlock(*def)) {
            result.source = ValueSource::Blocked;
            break;
        }
        if (value)
            *value = resolveAssetPaths(*def, layer);
        return {ValueSource::Default, s};
    }
    // A block, or no opinion: the schema's fallback where there is one.
    if (prim.definition && prim.definition->GetAttributeFallbackValue(name, value))
        return {ValueSource::Fallback, {nullptr, {}}};
    // Blocked survives to here only when the schema has no fallback, so callers can tell a block
    // from no opinion at all.
    if (result.source != ValueSource::Blocked)
        result.source = ValueSource::None;
    return result;
}

} // namespace tq::usd::usd_detail
