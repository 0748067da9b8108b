#include "usd/sdk/usd/usd_collection_api.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

TEST(UsdCollectionMembershipQuery, NearestListedPathDecides)
{
    UsdCollectionMembershipQuery::PathExpansionRuleMap map;
    map[SdfPath("/World")] = TfToken("expandPrims");
    map[SdfPath("/World/Hidden")] = TfToken("exclude");
    map[SdfPath("/World/Hidden/Back")] = TfToken("expandPrims");
    map[SdfPath("/Only")] = TfToken("explicitOnly");
    map[SdfPath("/All")] = TfToken("expandPrimsAndProperties");
    UsdCollectionMembershipQuery const query(map);

    struct Case {
        char const* path;
        bool included;
        char const* rule;
    };
    Case const cases[] = {
        {"/World", true, "expandPrims"},
        {"/World/Car/Wheel", true, "expandPrims"},
        {"/World/Car.visibility", false, ""}, // expandPrims takes no properties
        {"/World/Hidden", false, ""},
        {"/World/Hidden/Child", false, ""},
        {"/World/Hidden/Back/Child", true, "expandPrims"}, // included again below the exclude
        {"/Only", true, "explicitOnly"},
        {"/Only/Child", false, ""},
        {"/All/Child.size", true, "expandPrimsAndProperties"},
        {"/Elsewhere", false, ""},
        {"/WorldWide", false, ""},
    };
    for (Case const& c : cases) {
        TfToken rule("stale");
        EXPECT_EQ(query.IsPathIncluded(SdfPath(c.path), &rule), c.included) << c.path;
        EXPECT_EQ(rule, TfToken(c.rule)) << c.path;
    }
    EXPECT_TRUE(query.HasExcludes());
    EXPECT_FALSE(UsdCollectionMembershipQuery().IsPathIncluded(SdfPath("/World")));
}

} // namespace
} // namespace tq::usd
