#include "usd/sdk/usd/usd_collection_api.h"

namespace tq::usd {

bool UsdCollectionMembershipQuery::HasExcludes() const noexcept
{
    for (auto const& [path, rule] : map_)
        if (rule == UsdCollectionTokens::kExclude)
            return true;
    return false;
}

bool UsdCollectionMembershipQuery::IsPathIncluded(SdfPath const& path, TfToken* expansionRule) const
{
    if (expansionRule)
        *expansionRule = TfToken();
    if (map_.empty() || path.IsEmpty())
        return false;
    bool const property = path.IsPropertyPath();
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
        return included;
    }
    return false;
}

} // namespace tq::usd
