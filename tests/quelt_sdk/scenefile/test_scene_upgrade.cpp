// The upgrade frame: which steps a file version selects and in which order
// they run, the version stamp, and the nodes a step is given.

#include "quelt_sdk/scenefile/scene_upgrade.h"

#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/file_version.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace impl = tq::quelt_sdk::impl;
using roles_test::RoleScene;
using roles_test::SceneRef;
using tq::String;
using tq::StringVector;

std::vector<unsigned> g_ran;

template <unsigned N>
void record(tq::quelt_sdk::Scene, impl::EarlierNodes const&)
{
    g_ran.push_back(N);
}

// The real table with each step's rules replaced by a recorder of its number.
std::vector<impl::UpgradeStep> recordingTable()
{
    static constexpr std::array<std::pair<unsigned, impl::UpgradeStepFn>, 16> recorders{{
        {1, record<1>}, {2, record<2>}, {3, record<3>}, {4, record<4>}, {5, record<5>}, {6, record<6>},
        {7, record<7>}, {8, record<8>}, {9, record<9>}, {10, record<10>}, {11, record<11>}, {12, record<12>},
        {13, record<13>}, {14, record<14>}, {16, record<16>}, {17, record<17>},
    }};
    std::vector<impl::UpgradeStep> table;
    for (impl::UpgradeStep step : impl::upgradeSteps()) {
        for (auto const& [number, fn] : recorders) {
            if (number == step.number)
                step.run = fn;
        }
        table.push_back(step);
    }
    return table;
}

std::vector<unsigned> range(unsigned first)
{
    std::vector<unsigned> steps;
    for (unsigned n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 16u, 17u}) {
        if (n >= first)
            steps.push_back(n);
    }
    return steps;
}

TEST(SceneUpgrade, VersionSelectsTheStepsThatRunInOrder)
{
    struct Case {
        unsigned long long version;
        std::vector<unsigned> steps;
    };
    Case const cases[] = {
        {20181004, range(1)},  // the oldest files see every step
        {20181003, range(2)},  // step 1 only for exactly its version
        {20181005, range(2)},
        {0, range(2)},
        {20191122, range(2)},
        {20191123, range(3)},
        {20230411, range(14)},
        {20230412, range(16)}, // there is no step 15
        {20241014, {17}},
        {20241015, {}},
        {20260424, {}},
        {~0ull, {}},
    };
    std::vector<impl::UpgradeStep> const table = recordingTable();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        SceneRef ref(new RoleScene());
        RoleScene* scene = ref.get();
        scene->setFileVersion(c.version);
        g_ran.clear();
        impl::runUpgradeSteps(table, tq::quelt_sdk::Scene(scene), c.version, impl::EarlierNodes());
        EXPECT_EQ(g_ran, c.steps);
        EXPECT_EQ(scene->fileVersion(), impl::QSX_FILE_VERSION_CURRENT);
    }
    // An empty handle still runs the steps its version selects (they find no
    // nodes) and has nothing to stamp.
    g_ran.clear();
    impl::runUpgradeSteps(table, tq::quelt_sdk::Scene(nullptr), 20241014, impl::EarlierNodes());
    EXPECT_EQ(g_ran, std::vector<unsigned>{17});
}

TEST(SceneUpgrade, BackCompatStampsTheCurrentVersion)
{
    SceneRef ref(new RoleScene());
    RoleScene* scene = ref.get();
    scene->setFileVersion(20181004);
    impl::backCompat(tq::quelt_sdk::Scene(scene), 20181004, impl::EarlierNodes());
    EXPECT_EQ(scene->fileVersion(), 20260424ull);
}

// A step gets the nodes of its types, bases matched without regard to case,
// in scene order, without the nodes the scene held before a merge.
TEST(SceneUpgrade, StepNodesLeaveEarlierNodesOut)
{
    SceneRef ref(new RoleScene());
    RoleScene* scene = ref.get();
    scene->defineCoreTypes();
    scene->define("spot", {"Light"}, {});
    scene->define("lamp", {}, {});
    auto* earlier = scene->createNode(String("spot"), String("s0"), String());
    auto* s1 = scene->createNode(String("spot"), String("s1"), String());
    auto* l1 = scene->createNode(String("lamp"), String("l1"), String());
    scene->createNode(String("material"), String("m1"), String());

    impl::EarlierNodes before;
    before.find(earlier) = earlier->id();
    tq::quelt_sdk::NodeVector const nodes =
        impl::upgradeNodes(tq::quelt_sdk::Scene(scene), StringVector{"light", "lamp"}, before);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].get(), s1);
    EXPECT_EQ(nodes[1].get(), l1);
    EXPECT_TRUE(impl::isEarlierNode(before, earlier));
    EXPECT_FALSE(impl::isEarlierNode(before, s1));
    EXPECT_TRUE(impl::upgradeNodes(tq::quelt_sdk::Scene(nullptr), StringVector{"lamp"}, before).empty());
}

} // namespace
