// The mesh's settings snapshot: dirty flags, render-as tests, the subdivision
// level.

#include "engine/geometry/mesh.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

struct Flags {
    bool buffers, renderAs, geometry, subdivision, displacement;
};

void expectFlags(MeshState const& s, Flags f, char const* what)
{
    EXPECT_EQ(s.buffersChanged, f.buffers) << what;
    EXPECT_EQ(s.renderAsChanged, f.renderAs) << what;
    EXPECT_EQ(s.geometryChanged, f.geometry) << what;
    EXPECT_EQ(s.subdivisionChanged, f.subdivision) << what;
    EXPECT_EQ(s.displacementChanged, f.displacement) << what;
}

TEST(MeshState, DefaultsAndWholeCopy)
{
    MeshState s;
    EXPECT_EQ(s.renderAs, "mesh");
    EXPECT_EQ(s.rounding, "relative");
    EXPECT_EQ(s.maxMemory, 256u);
    EXPECT_TRUE(s.smoothTerminator);
    EXPECT_TRUE(s.boxFrame == tq::math::Mat4d::identity);
    EXPECT_EQ(s.uvChannels, 0u);

    float data[3] = {};
    s.renderAs = String("box");
    s.pointsBuffer.ptr = data;
    s.subdivLevel = 3;
    s.displacementChanged = true;
    MeshState const copy(s);
    EXPECT_EQ(copy.renderAs, "box");
    EXPECT_EQ(copy.pointsBuffer.ptr, data);
    EXPECT_EQ(copy.subdivLevel, 3u);
    EXPECT_TRUE(copy.displacementChanged);
}

TEST(MeshState, DirtyFlagsNest)
{
    float first[3] = {1, 2, 3};
    float second[3] = {1, 2, 3}; // same contents, another address
    MeshState base;
    base.pointsBuffer.ptr = first;
    base.geometryHash = 11;
    base.updateDirtyState(base);
    expectFlags(base, {false, false, false, false, false}, "unchanged");

    // Each flag sets the later ones of geometry, subdivision, displacement.
    Flags const none{false, false, false, false, false};
    Flags const displacementOn{false, false, false, false, true};
    Flags const subdivisionOn{false, false, false, true, true};
    Flags const geometryOn{false, false, true, true, true};
    Flags const renderAsOn{false, true, true, true, true};
    Flags const buffersOn{true, false, true, true, true};
    struct Case {
        char const* what;
        void (*change)(MeshState&, float*);
        Flags flags;
    } const cases[] = {
        {"points at a new address", [](MeshState& s, float* p) { s.pointsBuffer.ptr = p; }, buffersOn},
        {"tangents buffer appears", [](MeshState& s, float* p) { s.tangentsBuffer.ptr = p; }, buffersOn},
        {"renderAs", [](MeshState& s, float*) { s.renderAs = String("sphere"); }, renderAsOn},
        {"renderAs letter case", [](MeshState& s, float*) { s.renderAs = String("Mesh"); }, renderAsOn},
        {"geometry hash", [](MeshState& s, float*) { s.geometryHash = 12; }, geometryOn},
        {"flipNormals", [](MeshState& s, float*) { s.flipNormals = true; }, geometryOn},
        {"subdivision level", [](MeshState& s, float*) { s.subdivLevel = 2; }, subdivisionOn},
        {"subdivide", [](MeshState& s, float*) { s.subdivide = true; }, subdivisionOn},
        {"subdivision hash", [](MeshState& s, float*) { s.subdivisionHash = 5; }, subdivisionOn},
        {"displace", [](MeshState& s, float*) { s.displace = true; }, displacementOn},
        {"displacement hash", [](MeshState& s, float*) { s.displacementHash = 5; }, displacementOn},
        {"flipU", [](MeshState& s, float*) { s.flipU = true; }, none},
        {"flipV", [](MeshState& s, float*) { s.flipV = true; }, none},
        {"terminator", [](MeshState& s, float*) { s.smoothTerminator = false; }, none},
        {"flat normals and angle",
         [](MeshState& s, float*) {
             s.flatNormals = 1;
             s.smoothAngle = 0.5f;
         },
         none},
        {"memory and proxy",
         [](MeshState& s, float*) {
             s.maxMemory = 1;
             s.radius = 2;
             s.rounding = String("absolute");
         },
         none},
    };
    for (Case const& c : cases) {
        MeshState next(base);
        c.change(next, second);
        next.updateDirtyState(base);
        expectFlags(next, c.flags, c.what);
    }

    // The first update of a mesh rendered as a box.
    MeshState const fresh;
    MeshState box;
    box.renderAs = String("box");
    box.updateDirtyState(fresh);
    expectFlags(box, renderAsOn, "first box update");
}

TEST(MeshState, RenderAs)
{
    struct Case {
        char const* name;
        bool box, mesh;
    } const cases[] = {
        {"mesh", false, true},  {"box", true, false},       {"BOX", true, false},      {"infinitycove", true, false},
        {"infinityCove", true, false}, {"sphere", false, false}, {"Cylinder", false, false}, {"plane", false, false},
        {"disk", false, false}, {"teapot", false, true},    {"", false, true},         {"boxes", false, true},
    };
    for (Case const& c : cases) {
        MeshState s;
        s.renderAs = String(c.name);
        EXPECT_EQ(s.renderAsBox(), c.box) << c.name;
        EXPECT_EQ(s.renderAsMesh(), c.mesh) << c.name;
    }
}

// A subdivision object on a node of a scene whose settings carry the levels.
class SubdLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        Node settings = scene.settings(true);
        ASSERT_FALSE(settings.isNull());
        subdivLevel = make(settings, "subdivLevel", AttrType::UInt);
        iprSubdivLevel = make(settings, "iprSubdivLevel", AttrType::Int);
        maxSubdivLevel = make(settings, "maxSubdivLevel", AttrType::UInt);
        owner = scene.createNode(String("xform"), String("owner"), String());
        ASSERT_FALSE(owner.isNull());
        subdivision = owner.createInput(String("subdivisionObject"), AttrType::Object);
        ASSERT_FALSE(subdivision.isNull());
        level = subdivision.createInput(String("level"), AttrType::Int);
        iprLevel = subdivision.createInput(String("iprLevel"), AttrType::Int);
        ASSERT_FALSE(level.isNull());
    }

    static Input make(Node& node, char const* name, AttrType type)
    {
        Input in = node.findInput(String(name));
        if (in.isNull())
            in = node.createInput(String(name), type);
        EXPECT_FALSE(in.isNull()) << name;
        return in;
    }

    tq::quelt_sdk::Scene scene;
    Node owner;
    Input subdivision, level, iprLevel, subdivLevel, iprSubdivLevel, maxSubdivLevel;
};

TEST_F(SubdLevel, LevelsFallBackAndAreCapped)
{
    struct Case {
        long long level, iprLevel, subdivLevel, iprSubdivLevel, maxSubdivLevel;
        bool ipr;
        std::int64_t expected;
    } const cases[] = {
        {3, -1, 0, -1, 2, false, 2},   // capped
        {-1, -1, 0, -1, 5, false, 0},  // the settings' level
        {-1, -1, 4, -1, 5, false, 4},
        {3, -1, 0, -1, 5, true, 0},    // IPR with both IPR levels -1
        {3, 1, 0, -1, 5, true, 1},
        {3, -1, 0, 2, 5, true, 2},
        {3, 4, 0, 2, 3, true, 3},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(level.setInt(c.level));
        ASSERT_TRUE(iprLevel.setInt(c.iprLevel));
        ASSERT_TRUE(subdivLevel.setUInt(static_cast<unsigned long long>(c.subdivLevel)));
        ASSERT_TRUE(iprSubdivLevel.setInt(c.iprSubdivLevel));
        ASSERT_TRUE(maxSubdivLevel.setUInt(static_cast<unsigned long long>(c.maxSubdivLevel)));
        EXPECT_EQ(GetSubdLevel(subdivision, c.ipr), c.expected) << c.level << " " << c.ipr;
    }
}

// An override node on a node-typed input carries the levels itself.
TEST_F(SubdLevel, OverrideNodeCarriesTheLevels)
{
    Node override = scene.createNode(String("xform"), String("override"), String());
    ASSERT_FALSE(override.isNull());
    ASSERT_TRUE(override.createInput(String("level"), AttrType::Int).setInt(2));
    ASSERT_TRUE(override.createInput(String("iprLevel"), AttrType::Int).setInt(1));
    Input resolved = owner.createInput(String("__resolvedSubdivision__"), AttrType::Node);
    ASSERT_TRUE(resolved.setNode(override));
    ASSERT_TRUE(maxSubdivLevel.setUInt(5));
    EXPECT_EQ(GetSubdLevel(resolved, false), 2);
    EXPECT_EQ(GetSubdLevel(resolved, true), 1);
}

// Missing values read as 0 and are not added to the scene on the way.
TEST(SubdLevelMissing, ReadsZeroAndAddsNothing)
{
    tq::quelt_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    Node settings = scene.settings(true);
    Node owner = scene.createNode(String("xform"), String("owner"), String());
    Input subdivision = owner.createInput(String("subdivisionObject"), AttrType::Object);
    ASSERT_FALSE(subdivision.isNull());
    auto const settingsInputs = settings.inputCount();
    EXPECT_EQ(GetSubdLevel(subdivision, false), 0);
    EXPECT_EQ(GetSubdLevel(subdivision, true), 0);
    EXPECT_EQ(settings.inputCount(), settingsInputs);
    EXPECT_EQ(subdivision.inputCount(), 0u);
    EXPECT_EQ(GetSubdLevel(Input(), true), 0); // no input at all
}

} // namespace
