// Connections between the path trees: their geometry and shadow rays, the
// side tests of the three kinds, continuation rays, and shadow-ray tests
// through hidden, opaque and absorbing surfaces of a small scene.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/scene_kit.h"

#include "engine/atlas/importance_tree.h"
#include "engine/atlas/tree_connection.h"
#include "engine/atlas/visibility_path.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace {

using namespace tq::quelt;
using atlas_test::PlainMaterial;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

float tMaxFor(double length)
{
    return std::bit_cast<float>(std::bit_cast<std::int32_t>(float(length)) - 64);
}

TEST(AtlasConnection, ConnectGeometryAndShadowRay)
{
    TreeConnection c;
    float3 const up{0.f, 0.f, 1.f};
    float3 const down{0.f, 0.f, -1.f};

    // A root end (tA 0) is not moved; end B always is, toward A.
    ASSERT_TRUE(c.connect(double3{0, 0, 0}, up, 0.0, double3{0, 0, 4}, down, true));
    EXPECT_EQ(c.ray.origin.x, 0.0);
    EXPECT_EQ(c.ray.origin.z, 0.0);
    EXPECT_EQ(c.distance, 4.0);
    EXPECT_EQ(c.inverseDistanceSquared, 1.0 / 16.0);
    EXPECT_EQ(c.direction.z, 1.0);
    EXPECT_EQ(c.tMin, 1.1754943508222875e-38);
    double const moved = 4.0 - 1.52587890625e-05;
    EXPECT_EQ(c.tMax, double(tMaxFor(moved)));
    EXPECT_LT(c.tMax, moved);

    // A vertex end (tA > 0) moves along its normal turned toward B.
    ASSERT_TRUE(c.connect(double3{0, 0, 0}, down, 1.0, double3{0, 0, 4}, down, true));
    EXPECT_EQ(c.ray.origin.z, double(float(1.52587890625e-05)));

    struct Failing {
        char const* what;
        double3 b;
        float3 nB;
        bool oneSided;
    };
    Failing const failing[] = {
        {"closer than 1e-24", double3{1e-25, 0, 0}, down, false},
        {"B faces away", double3{0, 0, 4}, up, true},
        {"B grazing", double3{0, 0, 4}, float3{1.f, 0.f, 0.f}, true},
        {"not a number", double3{std::nan(""), 0, 0}, down, false},
    };
    for (Failing const& f : failing)
        EXPECT_FALSE(c.connect(double3{0, 0, 0}, up, 0.0, f.b, f.nB, f.oneSided)) << f.what;
    // Without the one-sided flag the far side of B is fine.
    EXPECT_TRUE(c.connect(double3{0, 0, 0}, up, 0.0, double3{0, 0, 4}, up, false));
    // Points whose moved copies coincide.
    EXPECT_FALSE(c.connect(double3{0, 0, 0}, up, 0.0, double3{0, 0, 1.52587890625e-05}, up, false));
    EXPECT_EQ(c.tMax, 0.0);
}

TEST(AtlasConnection, SideTestsOfTheThreeKinds)
{
    PlainMaterial const reflector(sideReflects);
    PlainMaterial const transmitter(sideTransmits);
    PlainMaterial const both(sideReflects | sideTransmits);

    ImportanceNode vi;
    vi.kind = nodeSurface;
    vi.position = double3{0, 0, 0};
    vi.facingNormal = float3{0.f, 0.f, 1.f};
    vi.t = 1.0;
    EmitterSample s{};
    s.position = double3{0, 0, 3};
    s.normal = float3{0.f, 0.f, -1.f};

    struct Case {
        Material const* material;
        float3 facing;
        bool expected;
    };
    Case const dl[] = {
        {&reflector, float3{0.f, 0.f, 1.f}, true},
        {&transmitter, float3{0.f, 0.f, 1.f}, false},
        {&transmitter, float3{0.f, 0.f, -1.f}, true},
        {&reflector, float3{1.f, 0.f, 0.f}, false}, // grazing
    };
    TreeConnection c;
    for (Case const& k : dl) {
        vi.material = k.material;
        vi.facingNormal = k.facing;
        EXPECT_EQ(c.connectDL(vi, s), k.expected);
    }
    vi.material = &reflector;
    vi.facingNormal = float3{0.f, 0.f, 1.f};
    ASSERT_TRUE(c.connectDL(vi, s));
    EXPECT_EQ(c.kind, TreeConnection::kDirectLight);
    EXPECT_EQ(c.cosineA, 1.0);
    EXPECT_EQ(c.cosineB, 1.0);
    EXPECT_EQ(c.importanceNode, &vi);
    EXPECT_EQ(c.emitterSample, &s);
    EXPECT_EQ(c.radianceNode, nullptr);
    // A transmission-only vertex lit from behind whose context has no inner
    // medium is refused.
    MaterialContext ctx{};
    ctx.hitFlags = hitNoInnerIor;
    vi.material = &transmitter;
    vi.facingNormal = float3{0.f, 0.f, -1.f};
    vi.materialContext = &ctx;
    EXPECT_FALSE(c.connectDL(vi, s));
    vi.materialContext = nullptr;
    ImportanceNode medium = vi;
    medium.kind = nodeMedium;
    EXPECT_FALSE(c.connectDL(medium, s));

    // Indirect: A's positive side reflects, B's surface facing A reflects.
    RadianceNode vr;
    vr.kind = nodeSurface;
    vr.position = double3{0, 0, 3};
    vr.t = 1.0;
    struct IndirectCase {
        Material const* a;
        float3 nA;
        Material const* b;
        float3 nB;
        bool expected;
    };
    IndirectCase const indirect[] = {
        {&reflector, float3{0.f, 0.f, 1.f}, &reflector, float3{0.f, 0.f, -1.f}, true},
        {&reflector, float3{0.f, 0.f, 1.f}, &reflector, float3{0.f, 0.f, 1.f}, false},
        {&reflector, float3{0.f, 0.f, 1.f}, &transmitter, float3{0.f, 0.f, 1.f}, true},
        {&transmitter, float3{0.f, 0.f, 1.f}, &both, float3{0.f, 0.f, -1.f}, false},
        {&both, float3{0.f, 1.f, 0.f}, &both, float3{0.f, 0.f, -1.f}, false},
    };
    for (IndirectCase const& k : indirect) {
        vi.material = k.a;
        vi.facingNormal = k.nA;
        vr.material = k.b;
        vr.facingNormal = k.nB;
        EXPECT_EQ(c.connectIndirect(vi, vr), k.expected);
    }
    vi.material = &both;
    vi.facingNormal = float3{0.f, 0.f, 1.f};
    vr.material = &both;
    vr.facingNormal = float3{0.f, 0.f, -1.f};
    ASSERT_TRUE(c.connectIndirect(vi, vr));
    EXPECT_EQ(c.kind, TreeConnection::kIndirect);
    EXPECT_EQ(c.cosineB, 1.0);
}

TEST(AtlasConnection, ContinuationRaysMoveOffSurfacesExceptAtTheCameraRoot)
{
    NodeBranch b;
    b.direction = double3{0.0, 0.0, -1.0};
    ImportanceNode v;
    v.position = double3{1.0, 2.0, 3.0};
    v.facingNormal = float3{0.f, 0.f, 1.f};
    v.kind = nodeSurface;
    v.depth = 2;
    Ray ray;
    v.generateRayUsingBranch(ray, b);
    EXPECT_EQ(ray.origin.z, double(float(3.0 - 1.52587890625e-05)));
    EXPECT_EQ(ray.direction.z, -1.0);
    v.depth = 1;
    v.generateRayUsingBranch(ray, b);
    EXPECT_EQ(ray.origin.z, 3.0);
    v.depth = 2;
    v.kind = nodeMedium;
    v.generateRayUsingBranch(ray, b);
    EXPECT_EQ(ray.origin.z, 3.0);

    RadianceNode r;
    r.position = double3{0.0, 0.0, 0.0};
    r.facingNormal = float3{0.f, 0.f, 1.f};
    r.kind = nodeEmitter;
    r.depth = 1;
    double3 const start{0.0, 0.0, 5.0};
    b.direction = double3{0.0, 0.0, 1.0};
    r.generateRayUsingBranch(ray, b, &start);
    EXPECT_EQ(ray.origin.z, double(float(5.0 + 1.52587890625e-05)));
    r.kind = nodeMedium;
    r.generateRayUsingBranch(ray, b, &start);
    EXPECT_EQ(ray.origin.z, 0.0);
}

class AtlasVisibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<scene_kit::Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        // A sphere of radius 1 around (0, 0, 3) of the absorbing slab
        // material, a hidden rectangle inside it, and an opaque wall off to
        // the side at x = 5.
        sphere = kit->sphere(1.f, double3{0, 0, 3}, slab);
        hidden = kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({0, 0, 3.5}, {0, 0, -1}, {1, 0, 0}), wall);
        kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({5, 0, 3}, {0, 0, -1}, {1, 0, 0}), wall);
        kit->camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        hidden->flags &= ~Flags(instanceVisibleToIndirect);
        ASSERT_TRUE(path.create());
        path.outsideBranch = &tree.vacuumBranch;
    }

    // A direct-light connection from a root at a toward b.
    bool visible(double3 a, double3 b, ImportanceNode const* from = nullptr)
    {
        float3 const n{0.f, 0.f, 1.f};
        if (!connection.connect(a, n, 0.0, b, float3{-n.x, -n.y, -n.z}, false))
            return false;
        connection.kind = TreeConnection::kDirectLight;
        connection.importanceNode = from;
        connection.cosineA = 1.0;
        return connection.checkVisibility(path, wavelengths, kit->scene().spacePartition, kit->scene().instances,
                                          &tree);
    }

    atlas_test::SlabMaterial slab{0.3f};
    PlainMaterial wall{sideReflects};
    std::unique_ptr<scene_kit::Kit> kit;
    Instance* sphere = nullptr;
    Instance* hidden = nullptr;
    ImportanceTree tree;
    VisibilityPath path;
    TreeConnection connection;
    VectorizedData wavelengths{};
};

TEST_F(AtlasVisibility, AbsorbingSlabAttenuatesBetweenEntryAndExitOnly)
{
    // Through the sphere: entry at 2, the hidden surface at 3.5, exit at 4.
    ASSERT_TRUE(visible(double3{0, 0, 0}, double3{0, 0, 6}));
    float const expected = std::exp(-0.3f * 2.f);
    for (float v : path.transmittance.v)
        EXPECT_NEAR(v, expected, 2e-5f);
    EXPECT_EQ(path.nodeCount, 2u);
    EXPECT_EQ(path.nested.current, noIndex); // out again
    EXPECT_EQ(path.nested.deferred.size, 0u);

    // Ending inside: nothing after the last hit is attenuated.
    ASSERT_TRUE(visible(double3{0, 0, 0}, double3{0, 0, 3}));
    for (float v : path.transmittance.v)
        EXPECT_NEAR(v, 1.f, 1e-6f);
    EXPECT_EQ(path.nested.current, sphere->index);

    // Every test starts at 1: a free segment after an attenuated one.
    ASSERT_TRUE(visible(double3{0, 0, 0}, double3{0, 0, 6}));
    ASSERT_TRUE(visible(double3{-3, 0, 0}, double3{-3, 0, 6}));
    for (float v : path.transmittance.v)
        EXPECT_EQ(v, 1.f);
}

TEST_F(AtlasVisibility, OpaqueSurfacesBlockAndHiddenOnesPass)
{
    // The wall at x = 5 blocks; the hidden rectangle alone does not.
    EXPECT_FALSE(visible(double3{5, 0, 0}, double3{5, 0, 6}));
    EXPECT_TRUE(visible(double3{0, 0, 3.2}, double3{0, 0, 3.8}));
    for (float v : path.transmittance.v)
        EXPECT_EQ(v, 1.f) << "the outside medium: no camera-side vertex";

    // From a camera-side vertex inside the sphere: its medium attenuates up
    // to the hidden surface, which keeps it; after the last hit nothing.
    ImportanceNode inside;
    inside.kind = nodeSurface;
    inside.branch.nested = NestedBranch{&slab, &slab.ior, &slab.sigma, nullptr, 0.f, mediumNone};
    tree.nested.current = sphere->index;
    EXPECT_TRUE(visible(double3{0, 0, 3.2}, double3{0, 0, 3.8}, &inside));
    for (float v : path.transmittance.v)
        EXPECT_NEAR(v, std::exp(-0.3f * 0.3f), 2e-5f);
    EXPECT_EQ(path.nodeCount, 0u);
    // Leaving through the back of its surface, the vertex's medium is not
    // the one the ray starts in.
    connection.cosineA = -1.0;
    EXPECT_TRUE(connection.checkVisibility(path, wavelengths, kit->scene().spacePartition, kit->scene().instances,
                                           &tree));
    for (float v : path.transmittance.v)
        EXPECT_EQ(v, 1.f);

    // Once the hidden rectangle counts for the kind of connection, it blocks.
    hidden->flags |= instanceVisibleToIndirect;
    EXPECT_FALSE(visible(double3{0, 0, 3.2}, double3{0, 0, 3.8}));
}

} // namespace
