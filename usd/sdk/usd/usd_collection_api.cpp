/*
 * Flattens a collection's relationships into a map from path to rule, then decides membership by
 * climbing from a path to its nearest mapped ancestor. ComputeMembershipQuery starts the build,
 * and addMembers recurses through included collections. The finished query owns its map, so later
 * edits to the stage need a new query. Property names are all built from one prefix and the
 * instance name.
 */
#include "usd/sdk/usd/usd_collection_api.h"

#include "usd/sdk/usd/usd_stage.h"
#include "usd/sdk/usd_geom/usd_schema_table_helpers.h"

#include <set>

namespace tq::usd {

using namespace schema_table;

bool UsdCollectionMembershipQuery::HasExcludes() const noexcept
{
    for (auto const& [path, rule] : map_)
        if (rule == UsdCollectionTokens::kExclude)
            return true;
    return false;
}

bool UsdCollectionMembershipQuery::IsPathIncluded(SdfPath const& path, TfToken* expansionRule) const
{
    // Cleared first, so every false result leaves the rule empty.
    if (expansionRule)
        *expansionRule = TfToken();
    if (map_.empty() || path.IsEmpty())
        return false;
    // Taken from the path asked about, because p turns into a prim path as the loop climbs.
    bool const property = path.IsPropertyPath();
    // With /A as expandPrims and /A/B as exclude, /A/C climbs to /A and is in, while /A/B/D stops
    // at /A/B and is out.
    for (SdfPath p = path; !p.IsEmpty(); p = p.GetParentPath()) {
        auto const it = map_.find(p);
        if (it == map_.end())
            continue;
        TfToken const& rule = it->second;
        if (rule == UsdCollectionTokens::kExclude)
            return false;
        bool const listed = p == path;
        bool included = listed;
        if (!listed) {
            if (rule == UsdCollectionTokens::kExpandPrimsAndProperties)
                included = true;
            else if (rule == UsdCollectionTokens::kExpandPrims)
                included = !property;
        }
        if (included && expansionRule)
            *expansionRule = rule;
        // The nearest entry is final even when it says no: an explicitOnly /A/B keeps /A/B/C out
        // although /A above it expands.
        return included;
    }
    return false;
}

namespace {

constexpr std::string_view kCollectionPrefix = "collection:";

// Writes one collection's entries into the shared map, where a later write to the same path
// replaces an earlier one. Order therefore matters: root, includes in listed order, then this
// collection's own excludes, which beat all of them.
void addMembers(UsdCollectionAPI const& collection, UsdCollectionMembershipQuery::PathExpansionRuleMap& map,
                std::set<SdfPath>& visited)
{
    SdfPath const self = collection.GetCollectionPath();
    // Ends cycles. Entries are never removed from visited, so a collection reached by two routes
    // adds its members only the first time.
    if (!visited.insert(self).second)
        return;
    TfToken const rule = collection.GetExpansionRule();
    bool includeRoot = false;
    UsdAttribute const root = collection.GetIncludeRootAttr();
    if (root.IsValid() && root.Get(&includeRoot, UsdTimeCode::Default()) && includeRoot)
        map[SdfPath::AbsoluteRootPath()] = rule;
    UsdStageRefPtr const stage = collection.GetPrim().GetStage();
    SdfPathVector includes;
    collection.GetIncludesRel().GetTargets(&includes);
    for (SdfPath const& path : includes) {
        if (UsdCollectionAPI::IsCollectionAPIPath(path)) {
            UsdCollectionAPI const inner = UsdCollectionAPI::GetCollection(stage, path);
            // Expanded in place with its own rule and excludes. If the inner collection excludes
            // /A, the list "/A, inner" ends with /A excluded, while "inner, /A" ends with it
            // included.
            if (inner)
                addMembers(inner, map, visited);
            continue;
        }
        map[path] = rule;
    }
    SdfPathVector excludes;
    collection.GetExcludesRel().GetTargets(&excludes);
    static TfToken const exclude(UsdCollectionTokens::kExclude);
    for (SdfPath const& path : excludes)
        map[path] = exclude;
}

} // namespace

TQ_USD_SCHEMA_NAME(UsdCollectionAPI, "CollectionAPI")

std::vector<UsdSchemaEntry> UsdCollectionSchemaEntries()
{
    // These names must match what relNamed and attrNamed build, with the instance name in place of
    // __INSTANCE_NAME__. includeRoot has no fallback here; addMembers treats a failed read as
    // false.
    return {{TfToken("CollectionAPI"), TfToken(), UsdSchemaKind::MultipleApplyAPI, {},
             {rel("collection:__INSTANCE_NAME__:includes"), rel("collection:__INSTANCE_NAME__:excludes"),
              uniform("collection:__INSTANCE_NAME__:expansionRule", types().Token, token("expandPrims")),
              uniform("collection:__INSTANCE_NAME__:includeRoot", types().Bool)}}};
}

bool UsdCollectionAPI::IsCollectionAPIPath(SdfPath const& path, TfToken* name)
{
    if (!path.IsPropertyPath())
        return false;
    std::string const& property = path.GetName();
    // The bare prefix with no instance name after it is refused.
    if (!std::string_view(property).starts_with(kCollectionPrefix) || property.size() == kCollectionPrefix.size())
        return false;
    std::string_view const instance = std::string_view(property).substr(kCollectionPrefix.size());
    // "collection:lights" names the collection; "collection:lights:includes"
    // one of its properties.
    if (instance.find(':') != std::string_view::npos)
        return false;
    // Written only on success, so a caller's token survives a false result.
    if (name)
        *name = TfToken(instance);
    return true;
}

UsdCollectionAPI UsdCollectionAPI::GetCollection(UsdStagePtr const& stage, SdfPath const& collectionPath)
{
    TfToken name;
    if (!stage || !IsCollectionAPIPath(collectionPath, &name))
        return {};
    // A path without a prim on the stage ends as an invalid collection through the checks of the
    // other overload.
    return GetCollection(stage->GetPrimAtPath(collectionPath.GetPrimPath()), name);
}

UsdCollectionAPI UsdCollectionAPI::GetCollection(UsdPrim const& prim, TfToken const& name)
{
    if (!prim.IsValid() || name.IsEmpty())
        return {};
    return UsdCollectionAPI(prim, name);
}

SdfPath UsdCollectionAPI::GetCollectionPath() const
{
    if (!GetPrim().IsValid() || GetName().IsEmpty())
        return {};
    // The inverse of IsCollectionAPIPath; addMembers uses this path as the collection's identity.
    return GetPath().AppendProperty(TfToken(std::string(kCollectionPrefix) + GetName().GetString()));
}

UsdAttribute UsdCollectionAPI::attrNamed(char const* suffix) const
{
    if (GetName().IsEmpty())
        return {};
    // For instance "lights" and suffix "includeRoot" this asks for
    // "collection:lights:includeRoot".
    return GetAttr(TfToken(std::string(kCollectionPrefix) + GetName().GetString() + ":" + suffix));
}

UsdRelationship UsdCollectionAPI::relNamed(char const* suffix) const
{
    if (GetName().IsEmpty())
        return {};
    return GetRel(TfToken(std::string(kCollectionPrefix) + GetName().GetString() + ":" + suffix));
}

UsdRelationship UsdCollectionAPI::GetIncludesRel() const
{
    return relNamed("includes");
}

UsdRelationship UsdCollectionAPI::GetExcludesRel() const
{
    return relNamed("excludes");
}

UsdAttribute UsdCollectionAPI::GetExpansionRuleAttr() const
{
    return attrNamed("expansionRule");
}

UsdAttribute UsdCollectionAPI::GetIncludeRootAttr() const
{
    return attrNamed("includeRoot");
}

TfToken UsdCollectionAPI::GetExpansionRule() const
{
    static TfToken const fallback(UsdCollectionTokens::kExpandPrims);
    TfToken rule;
    UsdAttribute const attr = GetExpansionRuleAttr();
    // The text is not checked against the named rules. IsPathIncluded gives an unfamiliar rule the
    // effect of explicitOnly: the listed path is in, nothing below it.
    if (attr.IsValid() && attr.Get(&rule, UsdTimeCode::Default()) && !rule.IsEmpty())
        return rule;
    return fallback;
}

UsdCollectionMembershipQuery UsdCollectionAPI::ComputeMembershipQuery() const
{
    UsdCollectionMembershipQuery::PathExpansionRuleMap map;
    // An invalid collection yields an empty map, and such a query holds no path.
    if (GetPrim().IsValid() && !GetName().IsEmpty()) {
        std::set<SdfPath> visited;
        addMembers(*this, map, visited);
    }
    return UsdCollectionMembershipQuery(std::move(map));
}

} // namespace tq::usd
