// Geometry modifiers: Modify procedures bound by type name, run on their
// targets in parallel from the stashed inputs, with the mesh update after a
// modifier that declares points or UVs.

#include "engine/mesh/mesh_preprocess.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/meshprep_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq_test;
using tq::LogType;
using tq::quelt::UpdateFlags;
using tq::quelt_sdk::executeGeoModifiers;
namespace ifc = tq::quelt_sdk::interfaces;

// Rewrites one buffer member of every step of the target.
template <class T, class F>
void rewriteSteps(ifc::INode* target, char const* member, F change)
{
    Node node(target);
    Input steps = node.input(String("steps"));
    // A target whose steps input holds no element passes through this loop untouched.
    for (unsigned long long i = 0; i < steps.inputCount(); ++i) {
        Input input = steps.input(i).input(String(member));
        std::vector<T> values = load<T>(input);
        // The changes are made on a vector copy of the buffer, so the node sees nothing of them
        // until the store below writes the whole array back.
        for (T& value : values)
            change(value);
        store(input, values);
    }
}

// Targets scaled so far in the process, and the count when the running test
// began: a test waits for its own scaling only.
tq_test::EventCount g_scaled;
// Written in SetUp before a test runs any modifier and read later from inside a Modify procedure.
// Nothing in between changes it.
int g_scaledBefore = 0;

// Doubling is deliberately not repeatable: a normal of length 1 becomes 2, and a second run on
// that result would give 4. The stash test relies on this to tell a restored input from an already
// modified one.
bool testScaleNormalsModify(ifc::INode*, ifc::ModifyFlags*, ifc::INode* target)
{
    rewriteSteps<Vec3f>(target, "normals", [](Vec3f& n) {
        for (int a = 0; a < 3; ++a)
            n[a] *= 2.0f;
    });
    // Raised after the rewrite, so whoever waits on the count knows that the normals of one target
    // are already doubled and stored.
    g_scaled.raise();
    return true;
}

// Succeeds on any target, meshes or not.
bool testMovePointsModify(ifc::INode*, ifc::ModifyFlags*, ifc::INode* target)
{
    Node node(target);
    // A sphere has no steps to rewrite. The guard lets the procedure report success there too, so
    // that a failure on such a target must come from the mesh update and not from here.
    if (node.hasInput(String("steps"), tq::quelt_sdk::AttrType::Null))
        rewriteSteps<Pos3f>(target, "points", [](Pos3f& p) { p[0] += 1.0f; });
    return true;
}

// Waits (bounded) until the other targets were scaled, so the failure cannot
// stop them before they start.
bool testDropPointsModify(ifc::INode*, ifc::ModifyFlags*, ifc::INode* target)
{
    // The count runs on through the whole process. If the test began at 16, this waits for 17. The
    // result of the wait is ignored, so after five seconds the points are dropped anyway.
    g_scaled.waitFor(g_scaledBefore + 1, std::chrono::seconds(5));
    Input steps = Node(target).input(String("steps"));
    for (unsigned long long i = 0; i < steps.inputCount(); ++i)
        store(steps.input(i).input(String("points")), std::vector<Pos3f>{});
    // Reports success although the points are now empty. The modifier itself therefore counts as
    // run, and it is the mesh update after it that finds too few points.
    return true;
}

// Touches nothing and reports failure, which stands for a modifier that made no change.
bool testFailingModify(ifc::INode*, ifc::ModifyFlags*, ifc::INode*)
{
    return false;
}

class GeoModifiers : public MeshPrep {
protected:
    void SetUp() override
    {
        MeshPrep::SetUp();
        // The bound strings are the type names that the tests pass to modifier(), so a name
        // changed here must change there as well.
        bindModify("testScaleNormals", testScaleNormalsModify);
        bindModify("testMovePoints", testMovePointsModify);
        bindModify("testDropPoints", testDropPointsModify);
        bindModify("testFailing", testFailingModify);
        // Taken anew for each test, because earlier tests in the same process may already have
        // raised the counter.
        g_scaledBefore = g_scaled.value();
    }

    // Two triangles over four vertices, each written as a quad that repeats its last index. The
    // normals are (0, 0, 1), so one doubling shows as z = 2. No tangents are given.
    Node square(char const* name)
    {
        return mesh(name, {{0, 1, 2, 2}, {0, 2, 3, 3}},
                    {{squarePoints(), std::vector<Vec3f>(4, Vec3f{0, 0, 1}), squareUvs(false), {}}});
    }

    // A null modifies leaves that input as the node definition has it. Otherwise it is the
    // comma-separated list of the buffers which the modifier declares to change.
    Node modifier(char const* type, char const* name, char const* modifies = nullptr)
    {
        Node node = make(type, name);
        EXPECT_FALSE(node.isNull()) << type;
        if (modifies)
            node.input(String("modifies")).set(modifies);
        return node;
    }

    // Appends to the list, so a target can carry several modifiers, and one modifier node can be
    // attached to several targets.
    static void attach(Node target, Node modifier) { target.input(String("modifiers")).appendElement().set(modifier); }

    static std::vector<Pos3f> points(Node const& m) { return load<Pos3f>(step(m, 0).input(String("points"))); }
    static std::vector<Vec3f> normals(Node const& m) { return load<Vec3f>(step(m, 0).input(String("normals"))); }
};

TEST_F(GeoModifiers, StashMakesEveryPreparationStartFromTheOriginalInputs)
{
    Node const m = square("m");
    attach(m, modifier("testScaleNormals", "scale", "normals"));
    UpdateFlags flags{};
    ASSERT_TRUE(executeGeoModifiers(NodeVector{m}, flags));
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(m.dirty(false));
    std::vector<Vec3f> const first = normals(m);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0][2], 2.0f);
    EXPECT_TRUE(step(m, 0).hasInput(String("normals_stash")));
    // The stash holds the normals as they were before the first run, z = 1, while the live buffer
    // holds 2.
    EXPECT_EQ(load<Vec3f>(step(m, 0).input(String("normals_stash")))[0][2], 1.0f);

    // The second run has to start from the stash. Working on the live buffer would turn 2 into 4
    // and fail the comparison below.
    ASSERT_TRUE(executeGeoModifiers(NodeVector{m}, flags));
    std::vector<Vec3f> const second = normals(m);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(second[i][a], first[i][a]);
    // The modification mark is held only while the modifiers run.
    EXPECT_FALSE(dynamic_cast<tq::quelt_sdk::impl::Node*>(m.get())->modifying());
}

TEST_F(GeoModifiers, DeclaredNamesDecideStashAndMeshUpdate)
{
    // Stale tangents of the right size: only a mesh update replaces them.
    std::vector<Vec4f> const stale(4, Vec4f{0, 0, 1, 1});
    // The field stashes says whether points_stash must exist afterwards, and updates says whether
    // the tangents must have been recomputed. The row "Points" separates the two: the stash still
    // finds the buffer, but the differently spelled name does not call for a mesh update. The
    // empty name in "uvs,,points" does no harm.
    struct Case {
        char const* modifies;
        bool stashes;
        bool updates;
    } const cases[] = {
        {"uvs,,points", true, true},
        {"points", true, true},
        {"uvs", false, true},
        {"Points", true, false},
        {"normals", false, false},
    };
    for (Case const& c : cases) {
        Node const m = square("m");
        store(step(m, 0).input(String("tangents")), stale);
        attach(m, modifier("testMovePoints", "move", c.modifies));
        UpdateFlags flags{};
        ASSERT_TRUE(executeGeoModifiers(NodeVector{m}, flags)) << c.modifies;
        EXPECT_TRUE(flags.geometry) << c.modifies;
        // The modifier moves the points in each row, even where its declaration does not mention
        // them; the declaration steers just the stash and the update.
        EXPECT_EQ(points(m)[0][0], 1.0f) << c.modifies;
        EXPECT_EQ(step(m, 0).hasInput(String("points_stash")), c.stashes) << c.modifies;
        std::vector<Vec4f> const t = tangents(m);
        ASSERT_EQ(t.size(), 4u) << c.modifies;
        // The stale tangent is (0, 0, 1, 1). A recomputed one points along x, so x goes from 0 to
        // 1 and z from 1 to 0.
        EXPECT_EQ(t[0][0], c.updates ? 1.0f : 0.0f) << c.modifies;
        EXPECT_EQ(t[0][2], c.updates ? 0.0f : 1.0f) << c.modifies;
        // Both nodes go before the next row, which creates "m" and "move" again under the same
        // names.
        sdk->removeNode(m.get());
        sdk->removeNodeByID(String("move"));
    }
}

TEST_F(GeoModifiers, ModifiersThatChangeNothingLeaveTheFlagsAlone)
{
    Node const m = square("m");
    attach(m, modifier("testInert", "inert", "normals"));
    attach(m, modifier("testFailing", "failing", "points"));
    UpdateFlags flags{};
    // A modifier that reports failure does not fail the whole step. It merely counts as having
    // changed nothing, so the geometry flag stays false.
    EXPECT_TRUE(executeGeoModifiers(NodeVector{m}, flags));
    EXPECT_FALSE(flags.geometry);
    EXPECT_EQ(normals(m)[0][2], 1.0f);

    // No target, no task; still true.
    LogCapture log;
    EXPECT_TRUE(executeGeoModifiers(NodeVector{}, flags));
    EXPECT_EQ(log.count(LogType::Progress, "0|Execute modifiers"), 1u) << log.dump();
    EXPECT_EQ(log.count(LogType::Progress, "1|"), 1u) << log.dump();
}

TEST_F(GeoModifiers, MeshesSharingOneModifierAreBothModified)
{
    Node const shared = modifier("testScaleNormals", "scale", "normals");
    NodeVector targets;
    for (int i = 0; i < 16; ++i) {
        Node const m = square(("m" + std::to_string(i)).c_str());
        attach(m, shared);
        targets.push_back(m);
    }
    UpdateFlags flags{};
    ASSERT_TRUE(executeGeoModifiers(targets, flags));
    // Exactly 2 on the last vertex means that each target was scaled once, although all sixteen
    // run through the same modifier node.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(normals(targets[i])[3][2], 2.0f) << i;
}

TEST_F(GeoModifiers, AFailedMeshUpdateFailsTheStepButNotTheOthers)
{
    LogCapture log;
    Node const good = square("good");
    attach(good, modifier("testScaleNormals", "scale", "normals"));
    Node const bad = square("bad");
    attach(bad, modifier("testDropPoints", "drop", "points"));
    // The target's remaining modifiers still run after the failure.
    attach(bad, modifier("testScaleNormals", "scaleToo", "normals"));
    UpdateFlags flags{};
    // The drop procedure waits on work done for another target, so a scheduling mistake could hang
    // the call. The watchdog bounds that.
    tq_test::runWithWatchdog("failing modifiers",
                             [&] { EXPECT_FALSE(executeGeoModifiers(NodeVector{good, bad}, flags)); });
    // The flag is set despite the failure, because buffers did change.
    EXPECT_TRUE(flags.geometry);
    EXPECT_EQ(normals(good)[0][2], 2.0f);
    EXPECT_EQ(normals(bad)[0][2], 2.0f);
    // The square's highest index is 3, hence the need for 4 points.
    EXPECT_TRUE(log.has(LogType::Error, "Mesh 'bad': step 0 has too few points: 0 (need 4).")) << log.dump();
}

TEST_F(GeoModifiers, AProceduralTargetCannotTakeAPointsModifier)
{
    LogCapture log;
    Node const ball = make("sphere", "ball");
    attach(ball, modifier("testMovePoints", "move", "points"));
    UpdateFlags flags{};
    EXPECT_FALSE(executeGeoModifiers(NodeVector{ball}, flags));
    // The modifier reported success on the sphere, so the flag is set. The failure comes from the
    // update that declaring "points" asks for.
    EXPECT_TRUE(flags.geometry);
    EXPECT_TRUE(log.has(LogType::Error, "Node 'ball': cannot preprocess sphere as mesh.")) << log.dump();
}

} // namespace
