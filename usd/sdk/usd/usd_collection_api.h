#pragma once

// Collections: named sets of prims (and properties) that a prim lists under
// "collection:<name>:" with includes and excludes relationships and an
// expansion rule. A membership query answers, for any path, whether the
// collection holds it.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"

#include <string_view>
#include <unordered_map>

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

} // namespace tq::usd
