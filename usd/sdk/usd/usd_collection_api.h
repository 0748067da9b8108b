#pragma once

// Collections: named sets of prims (and properties) that a prim lists under
// "collection:<name>:" with includes and excludes relationships and an
// expansion rule. A membership query answers, for any path, whether the
// collection holds it.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_schema_base.h"
#include "usd/sdk/usd/usd_schema_registry.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace tq::usd {

// The expansion rules, and "exclude" for the paths a collection leaves out.
namespace UsdCollectionTokens {
inline constexpr std::string_view kExplicitOnly = "explicitOnly";
inline constexpr std::string_view kExpandPrims = "expandPrims";
inline constexpr std::string_view kExpandPrimsAndProperties = "expandPrimsAndProperties";
inline constexpr std::string_view kExclude = "exclude";
} // namespace UsdCollectionTokens

class UsdCollectionMembershipQuery {
public:
    using PathExpansionRuleMap = std::unordered_map<SdfPath, TfToken, SdfPath::Hash>;

    UsdCollectionMembershipQuery() = default;
    explicit UsdCollectionMembershipQuery(PathExpansionRuleMap map) : map_(std::move(map)) {}

    // The nearest listed path at or above `path` decides: an exclude leaves
    // it out; a listed path itself is in; below a listed path, "explicitOnly"
    // takes nothing, "expandPrims" takes the prims and
    // "expandPrimsAndProperties" prims and properties. A path below nothing
    // listed is out. `expansionRule` (when given) receives the rule that
    // decided, empty when none did.
    bool IsPathIncluded(SdfPath const& path, TfToken* expansionRule = nullptr) const;

    PathExpansionRuleMap const& GetAsPathExpansionRuleMap() const noexcept { return map_; }
    bool HasExcludes() const noexcept;

private:
    PathExpansionRuleMap map_;
};

// The collection "collection:<name>:" of a prim (a multiple-apply API
// schema: one instance per name).
class UsdCollectionAPI : public UsdAPISchemaBase {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::MultipleApplyAPI;
    static TfToken const& GetStaticSchemaName();

    UsdCollectionAPI() = default;
    UsdCollectionAPI(UsdPrim const& prim, TfToken const& name) : UsdAPISchemaBase(prim, name) {}
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }

    // The collection a property path names ("/Set.collection:lights"), or
    // of that name on the prim; invalid when the path names no collection.
    static UsdCollectionAPI GetCollection(UsdStagePtr const& stage, SdfPath const& collectionPath);
    static UsdCollectionAPI GetCollection(UsdPrim const& prim, TfToken const& name);
    // "/Set.collection:lights".
    SdfPath GetCollectionPath() const;
    static bool IsCollectionAPIPath(SdfPath const& path, TfToken* name = nullptr);

    UsdRelationship GetIncludesRel() const;
    UsdRelationship GetExcludesRel() const;
    UsdAttribute GetExpansionRuleAttr() const;
    UsdAttribute GetIncludeRootAttr() const;
    // "expandPrims" when not authored.
    TfToken GetExpansionRule() const;

    // Which paths the collection holds: its includes with its expansion rule
    // (the root too when includeRoot is set), an included collection's own
    // members with that collection's rules, then its excludes. A collection
    // that includes itself, directly or through others, counts once.
    UsdCollectionMembershipQuery ComputeMembershipQuery() const;

private:
    UsdAttribute attrNamed(char const* suffix) const;
    UsdRelationship relNamed(char const* suffix) const;
};

// The collection schema's entry of the schema table (collected from
// usd/sdk/usd/usd_schema_families.cpp).
std::vector<UsdSchemaEntry> UsdCollectionSchemaEntries();

} // namespace tq::usd
