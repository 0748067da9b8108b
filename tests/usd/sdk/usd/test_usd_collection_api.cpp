/*
 * Checks which paths a collection takes in, first through a query built by hand from a map of path
 * to rule, then through collections read from a stage. The first test fixes how one map is looked
 * up; the second builds such queries from includes, excludes and expansion rules written in layer
 * text. ComputeMembershipQuery joins the two halves: it turns a prim and an instance name into the
 * same kind of query the first test fills itself. The rule a path gets comes from the closest
 * listed path at or above it.
 */
#include "usd/sdk/usd/usd_collection_api.h"

#include <gtest/gtest.h>

namespace tq::usd {
namespace {

// For /World/Hidden/Back/Child the closest listed path is /World/Hidden/Back, so its expandPrims
// wins over the exclude one level further up.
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
    // /WorldWide guards against comparing paths as plain text: it begins with the characters of
    // /World but is its sibling, not its child.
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
        // Starts with a wrong token, so a query that leaves the rule untouched for an excluded
        // path fails the comparison below.
        TfToken rule("stale");
        EXPECT_EQ(query.IsPathIncluded(SdfPath(c.path), &rule), c.included) << c.path;
        EXPECT_EQ(rule, TfToken(c.rule)) << c.path;
    }
    EXPECT_TRUE(query.HasExcludes());
    // A default-made query lists no paths, so nothing is included.
    EXPECT_FALSE(UsdCollectionMembershipQuery().IsPathIncluded(SdfPath("/World")));
}

} // namespace
} // namespace tq::usd

// Collections read from a stage.
#include "tests/usd/sdk/usd/usd_stage_files.h"

namespace tq::usd {
namespace {

TEST(UsdCollectionAPI, MembershipFromIncludesExcludesAndNestedCollections)
{
    test::StageFiles files;
    UsdStageRefPtr const stage = files.open("collections.usda", R"(
def Xform "Set" ( prepend apiSchemas = ["CollectionAPI:cars", "CollectionAPI:all", "CollectionAPI:loop", "CollectionAPI:root"] )
{
    rel collection:cars:includes = [</World/Car>]
    rel collection:cars:excludes = [</World/Car/Wheel>]
    uniform token collection:cars:expansionRule = "explicitOnly"
    rel collection:all:includes = [</Set.collection:cars>, </World/Tree>]
    rel collection:loop:includes = [</Set.collection:loop>, </World/Tree>]
    uniform bool collection:root:includeRoot = 1
    rel collection:root:excludes = [</World/Tree>]
}
def Xform "World"
{
    def Xform "Car" { def Xform "Wheel" {} def Xform "Seat" {} }
    def Xform "Tree" { def Xform "Leaf" {} }
}
)");
    ASSERT_TRUE(stage);
    UsdPrim const set = stage->GetPrimAtPath(SdfPath("/Set"));
    // The instance name must match the part after the colon in apiSchemas: "CollectionAPI:cars"
    // answers to "cars".
    EXPECT_TRUE(set.HasAPI<UsdCollectionAPI>(TfToken("cars")));
    EXPECT_FALSE(set.HasAPI<UsdCollectionAPI>(TfToken("trucks")));

    UsdCollectionAPI const cars(set, TfToken("cars"));
    EXPECT_EQ(cars.GetCollectionPath(), SdfPath("/Set.collection:cars"));
    EXPECT_EQ(cars.GetExpansionRule(), TfToken("explicitOnly"));
    UsdCollectionMembershipQuery const carQuery = cars.ComputeMembershipQuery();
    EXPECT_TRUE(carQuery.IsPathIncluded(SdfPath("/World/Car")));
    EXPECT_FALSE(carQuery.IsPathIncluded(SdfPath("/World/Car/Seat"))); // explicit only
    EXPECT_FALSE(carQuery.IsPathIncluded(SdfPath("/World/Car/Wheel")));

    // "all" takes the cars with their own rule and the tree with its own.
    UsdCollectionMembershipQuery const all =
        UsdCollectionAPI::GetCollection(stage, SdfPath("/Set.collection:all")).ComputeMembershipQuery();
    EXPECT_TRUE(all.IsPathIncluded(SdfPath("/World/Car")));
    EXPECT_FALSE(all.IsPathIncluded(SdfPath("/World/Car/Wheel")));
    EXPECT_TRUE(all.IsPathIncluded(SdfPath("/World/Tree/Leaf")));

    // A collection that includes itself counts once.
    UsdCollectionMembershipQuery const loop = UsdCollectionAPI(set, TfToken("loop")).ComputeMembershipQuery();
    // The self-include must neither recurse without end nor drop the targets listed after it.
    EXPECT_TRUE(loop.IsPathIncluded(SdfPath("/World/Tree")));

    // "root" has no includes at all; includeRoot alone brings in the stage, and the exclude on
    // /World/Tree then takes out the tree and its leaf.
    UsdCollectionMembershipQuery const root = UsdCollectionAPI(set, TfToken("root")).ComputeMembershipQuery();
    EXPECT_TRUE(root.IsPathIncluded(SdfPath("/World/Car/Seat")));
    EXPECT_FALSE(root.IsPathIncluded(SdfPath("/World/Tree/Leaf")));

    // The path must name the collection itself. A property inside one, a bare prim path and a
    // missing instance name each give an invalid object.
    EXPECT_FALSE(UsdCollectionAPI::GetCollection(stage, SdfPath("/Set.collection:cars:includes")));
    EXPECT_FALSE(UsdCollectionAPI::GetCollection(stage, SdfPath("/Set")));
    EXPECT_FALSE(UsdCollectionAPI::GetCollection(set, TfToken()));
}

} // namespace
} // namespace tq::usd
