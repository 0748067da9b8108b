// The road of a mesh node to a shaded hit: the node is built, the space
// partition hands the mesh to Embree and instances it, and every camera ray
// into an open box of quads is shaded through the mesh's own hit.

#include "tests/engine/geometry_fixture.h"
#include "tests/engine/mesh_test_support.h"

#include "engine/accel/embree_utils.h"
#include "engine/base/ray_masks.h"
#include "engine/base/hit_point.h"
#include "engine/base/space_partition.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using geometry_test::bufferOf;
using mesh_test::PlainMaterial;
using tq::String;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using namespace tq::quelt;

class MeshSceneTrace : public geometry_test::GeometryScene {
protected:
    void SetUp() override
    {
        GeometryScene::SetUp();
        scene->embreeDevice = rtcNewDevice(nullptr);
        ASSERT_NE(scene->embreeDevice, nullptr);
        scene->spacePartition.initializeEmbreeScene(scene->embreeDevice, false);
    }

    void TearDown() override { scene->spacePartition.free(*scene); }

    // A box of side 2 around the origin without its +z face, walls facing in.
    Node makeOpenBox()
    {
        Node mesh = place("mesh", "box");
        static std::vector<tq::math::Pos3f> const points = {
            tq::math::Pos3f{{-1, -1, -1}}, tq::math::Pos3f{{1, -1, -1}}, tq::math::Pos3f{{1, 1, -1}},
            tq::math::Pos3f{{-1, 1, -1}},  tq::math::Pos3f{{-1, -1, 1}}, tq::math::Pos3f{{1, -1, 1}},
            tq::math::Pos3f{{1, 1, 1}},    tq::math::Pos3f{{-1, 1, 1}}};
        // Back (z = -1), left, right, floor (y = -1), ceiling.
        static std::vector<tq::math::Vec4u> const walls = {
            tq::math::Vec4u{{0, 1, 2, 3}}, tq::math::Vec4u{{0, 3, 7, 4}}, tq::math::Vec4u{{1, 5, 6, 2}},
            tq::math::Vec4u{{0, 4, 5, 1}}, tq::math::Vec4u{{3, 2, 6, 7}}};
        mesh.input(String("polygons")).set(bufferOf(walls, tq::DataType::Vec4u));
        Input steps = mesh.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(points, tq::DataType::Pos3f));
        return mesh;
    }

    // Whether a ray carrying `mask` from (0, 0, 3) straight down is blocked
    // in the top-level scene: into the open box, onto its back wall.
    bool occludedDown(std::uint32_t mask) const
    {
        RTCRay ray{};
        ray.org_z = 3.f;
        ray.dir_z = -1.f;
        ray.tfar = 1e30f;
        ray.mask = mask;
        RTCRay* one = &ray;
        RTCOccludedArguments args;
        rtcInitOccludedArguments(&args);
        QueltOccludedMp(scene->spacePartition.embreeScene, args, &one, 1);
        return !(ray.tfar >= 0.f);
    }

    PlainMaterial material;
};

TEST_F(MeshSceneTrace, CameraRaysIntoAnOpenBoxAreShadedOnTheInside)
{
    Node node = makeOpenBox();
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    ASSERT_TRUE(mesh.valid);
    // No normals on the node: smoothing keeps the 90° edges hard.
    EXPECT_EQ(mesh.points.size, 20u);

    *scene->intersectors.add() = &mesh;
    // Twice the size, moved away from the camera.
    Matrix4d const placement{{{2, 0, 0, 0.5}, {0, 2, 0, 0}, {0, 0, 2, -4}, {0, 0, 0, 1}}};
    auto const index = static_cast<Index>(scene->instances.size);
    Instance* instance = new Instance(index, pathsTo(node)[0], index, mesh, placement, material,
                                      ElementMaterials(), 0);
    *scene->instances.add() = instance;
    scene->spacePartition.build(*scene);
    ASSERT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
    EXPECT_FALSE(mesh.embreeDirty);
    ASSERT_NE(mesh.embreeScene, nullptr);

    // The world box is x in [-1.5, 2.5], y in [-2, 2], z in [-6, -2]. The
    // rays keep off the box's edges, where either wall may be reported.
    float3 const eye{0.5f, 0.f, 3.f};
    int shaded = 0;
    int sideWalls = 0;
    for (int j = -4; j <= 4; ++j) {
        for (int i = -4; i <= 4; ++i) {
            float3 const dir = mesh_test::normalised({0.09f * i + 0.013f, 0.09f * j + 0.007f, -1.f});
            RTCRayHit hit;
            scene->spacePartition.intersect(hit, eye, dir, 0.f, 1e30f);
            ASSERT_NE(hit.hit.geomID, RTC_INVALID_GEOMETRY_ID) << i << ' ' << j;
            ASSERT_EQ(hit.hit.instID[0], index);
            float3 local;
            HitPoint hp{};
            TangentFrame frame;
            float2 uvs[16];
            EXPECT_TRUE(mesh.onHit(local, hp, frame, uvs, hit, *instance, material)) << "inside faces the eye";
            // The hit lies on the ray and on a wall of the box.
            float const t = hit.ray.tfar;
            mesh_test::expectNear(hp.position, {eye.x + t * dir.x, eye.y + t * dir.y, eye.z + t * dir.z}, 2e-5f);
            bool const onWall = std::fabs(hp.position.z + 6.f) < 1e-4f || std::fabs(hp.position.x + 1.5f) < 1e-4f ||
                                std::fabs(hp.position.x - 2.5f) < 1e-4f || std::fabs(std::fabs(hp.position.y) - 2.f) < 1e-4f;
            EXPECT_TRUE(onWall) << hp.position.x << ' ' << hp.position.y << ' ' << hp.position.z;
            EXPECT_LT(mesh_test::dot3(hp.normal, dir), 0.f);
            mesh_test::expectNear(hp.altNormal, hp.normal, 1e-5f, "flat wall");
            // The origins for leaving rays are pushed off the wall: toward
            // the inside of the box, or through the wall.
            float3 const f = hp.frontPosition, p = hp.position, k = hp.backPosition;
            EXPECT_GT(mesh_test::dot3({f.x - p.x, f.y - p.y, f.z - p.z}, hp.normal), 0.f);
            EXPECT_LT(mesh_test::dot3({k.x - p.x, k.y - p.y, k.z - p.z}, hp.normal), 0.f);
            float const slack = 1e-5f;
            EXPECT_TRUE(f.x >= -1.5f - slack && f.x <= 2.5f + slack && f.y >= -2.f - slack && f.y <= 2.f + slack &&
                        f.z > -6.f)
                << i << ' ' << j;
            ++shaded;
            sideWalls += std::fabs(hp.position.z + 6.f) < 1e-4f ? 0 : 1;
        }
    }
    EXPECT_EQ(shaded, 81);
    EXPECT_GT(sideWalls, 10);
    scene->spacePartition.free(*scene);
    // The scene's lists only refer to the mesh, which this test owns.
    scene->instances.size -= 1;
    delete instance;
    scene->intersectors.size -= 1;
}

// A mesh placed once stands in the top-level scene itself; placed twice, or with surfaces whose crossings matter, it is
// instanced. Every query names the same instance, element and distance
// either way, and the geometry carries its instance's shadow class.
TEST_F(MeshSceneTrace, AMeshPlacedOnceJoinsTheTopSceneAndIsHitAlike)
{
    Node node = makeOpenBox();
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    *scene->intersectors.add() = &mesh;
    PlainMaterial transmitting;
    transmitting.sides = sideTransmits;
    Flags const blocking = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;

    struct Hit {
        std::uint32_t instance, element;
        float distance;
    };
    // Watertight tests may round the distance differently in the last bits.
    auto expectSame = [](std::vector<Hit> const& a, std::vector<Hit> const& b, char const* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].instance, b[k].instance) << what << ' ' << k;
            EXPECT_EQ(a[k].element, b[k].element) << what << ' ' << k;
            EXPECT_NEAR(a[k].distance, b[k].distance, 1e-5f) << what << ' ' << k;
        }
    };
    float3 const eye{0.f, 0.f, 3.f};
    auto rays = [&] {
        std::vector<Hit> hits;
        for (int j = -3; j <= 3; ++j) {
            for (int i = -3; i <= 3; ++i) {
                float3 const dir = mesh_test::normalised({0.09f * i + 0.013f, 0.09f * j + 0.007f, -1.f});
                RTCRayHit raw;
                scene->spacePartition.intersect(raw, eye, dir, 0.f, 1e30f);
                Impact impact;
                impact.distance = 1e30;
                scene->spacePartition.intersect(impact, Ray{{eye.x, eye.y, eye.z}, {dir.x, dir.y, dir.z}}, 0.f, false);
                RTCRayHit batch{};
                batch.ray = raw.ray;
                batch.ray.tfar = 1e30f;
                batch.ray.mask = rayMaskAll;
                batch.hit.geomID = batch.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                RTCRayHit* one = &batch;
                RTCIntersectArguments args;
                rtcInitIntersectArguments(&args);
                QueltIntersectMp(scene->spacePartition.embreeScene, args, &one, 1);
                EXPECT_EQ(batch.hit.instID[0], raw.hit.instID[0]);
                EXPECT_EQ(batch.hit.geomID, 0u) << "as the own scene's only geometry";
                EXPECT_EQ(impact.instance, raw.hit.instID[0]);
                EXPECT_EQ(impact.element, raw.hit.primID);
                hits.push_back({raw.hit.instID[0], raw.hit.primID, raw.ray.tfar});
            }
        }
        return hits;
    };
    auto build = [&](std::vector<std::pair<Matrix4d, Material const*>> const& placements) {
        scene->spacePartition.free(*scene);
        for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k)
            delete scene->instances[k];
        scene->instances.size = reservedInstanceSlots;
        for (auto const& [matrix, material] : placements) {
            auto const index = static_cast<Index>(scene->instances.size);
            *scene->instances.add() =
                new Instance(index, pathsTo(node)[0], index, mesh, matrix, *material, ElementMaterials(), blocking);
        }
        scene->spacePartition.build(*scene);
        ASSERT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
        scene->spacePartition.refreshRayMasks(*scene);
    };
    Matrix4d const identity = Matrix4d::identity();
    Matrix4d const aside{{{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    build({{identity, &material}});
    EXPECT_TRUE(mesh.embreeDirect);
    EXPECT_FALSE(mesh.embreeRobust);
    EXPECT_EQ(scene->spacePartition.directGeometries, 1u);
    EXPECT_EQ(scene->spacePartition.opaqueShadowInstances, 1u);
    EXPECT_TRUE(occludedDown(rayMaskOpaque));
    EXPECT_FALSE(occludedDown(rayMaskJudged));
    std::vector<Hit> const direct = rays();

    build({{identity, &material}, {aside, &material}});
    EXPECT_FALSE(mesh.embreeDirect) << "placed twice";
    EXPECT_EQ(scene->spacePartition.directGeometries, 0u);
    expectSame(rays(), direct, "instanced");

    build({{identity, &transmitting}});
    EXPECT_TRUE(mesh.embreeDirect) << "placed once, it holds every element that can join";
    EXPECT_TRUE(mesh.embreeRobust) << "refracting surfaces are crossed watertight";
    EXPECT_TRUE(mesh.ownSceneBuilt()) << "for the random walks inside it";
    expectSame(rays(), direct, "watertight");
    EXPECT_TRUE(occludedDown(rayMaskOpaque)) << "refraction without transparency still blocks shadow rays";

    scene->spacePartition.free(*scene);
    for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k)
        delete scene->instances[k];
    scene->instances.size = reservedInstanceSlots;
    scene->intersectors.size -= 1;
}

// A mesh placed once with a transform joins the top-level scene with its
// points taken to world space. Every hit must read as it did through an
// instance: the same instance, element, distance and barycentrics, the
// object-space geometric normal, and from the mesh's hit the same world
// point, normals, object point and UV. A mirroring transform turns Embree's
// normal of the world corners around; moving the one instance afterwards
// must move its geometry with it.
TEST_F(MeshSceneTrace, AMeshPlacedOnceUnderATransformIsHitAsThroughAnInstance)
{
    Node node = makeOpenBox();
    static std::vector<tq::math::Vec2f> const uvs = {
        tq::math::Vec2f{{0.1f, 0.2f}}, tq::math::Vec2f{{0.9f, 0.1f}}, tq::math::Vec2f{{0.8f, 0.7f}},
        tq::math::Vec2f{{0.2f, 0.9f}}, tq::math::Vec2f{{0.3f, 0.4f}}, tq::math::Vec2f{{0.6f, 0.3f}},
        tq::math::Vec2f{{0.7f, 0.6f}}, tq::math::Vec2f{{0.4f, 0.8f}}};
    node.input(String("steps")).input(0ull).input(String("uvs")).set(bufferOf(uvs, tq::DataType::Vec2f));
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    ASSERT_EQ(mesh.state.uvChannels, 1u);
    *scene->intersectors.add() = &mesh;
    Flags const blocking = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;

    struct Hit {
        std::uint32_t instance, element;
        float distance;
        float2 barycentric;
        float3 objectNormal, position, normal, altNormal, local;
        float2 uv;
        bool front;
    };
    // The rays of an eye in the box's own space, taken to world space with
    // the placement, so that every placement meets the same object points.
    auto rays = [&](Matrix4d const& m, Instance const& instance) {
        auto const world = [&](float3 v, double w) {
            return float3{static_cast<float>(m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z + m.m[0][3] * w),
                          static_cast<float>(m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z + m.m[1][3] * w),
                          static_cast<float>(m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z + m.m[2][3] * w)};
        };
        float3 const eye = world({0.f, 0.f, 3.f}, 1.0);
        std::vector<Hit> hits;
        for (int j = -3; j <= 3; ++j) {
            for (int i = -3; i <= 3; ++i) {
                float3 const dir = world(mesh_test::normalised({0.09f * i + 0.013f, 0.09f * j + 0.007f, -1.f}), 0.0);
                RTCRayHit raw;
                scene->spacePartition.intersect(raw, eye, dir, 0.f, 1e30f);
                EXPECT_NE(raw.hit.geomID, RTC_INVALID_GEOMETRY_ID) << i << ' ' << j;
                if (raw.hit.geomID == RTC_INVALID_GEOMETRY_ID)
                    continue;
                Hit h{};
                h.instance = raw.hit.instID[0];
                h.element = raw.hit.primID;
                h.distance = raw.ray.tfar;
                h.barycentric = float2{raw.hit.u, raw.hit.v};
                h.objectNormal = mesh_test::normalised({raw.hit.Ng_x, raw.hit.Ng_y, raw.hit.Ng_z});
                HitPoint hp{};
                TangentFrame frame;
                float2 uvOut[16];
                h.front = mesh.onHit(h.local, hp, frame, uvOut, raw, instance, material);
                h.position = hp.position;
                h.normal = hp.normal;
                h.altNormal = hp.altNormal;
                h.uv = uvOut[0];
                hits.push_back(h);
            }
        }
        return hits;
    };
    auto expectSame = [](std::vector<Hit> const& a, std::vector<Hit> const& b, char const* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].instance, b[k].instance) << what << ' ' << k;
            EXPECT_EQ(a[k].element, b[k].element) << what << ' ' << k;
            EXPECT_EQ(a[k].front, b[k].front) << what << ' ' << k;
            EXPECT_NEAR(a[k].distance, b[k].distance, 2e-5f * a[k].distance) << what << ' ' << k;
            EXPECT_NEAR(a[k].barycentric.x, b[k].barycentric.x, 1e-5f) << what << ' ' << k;
            EXPECT_NEAR(a[k].barycentric.y, b[k].barycentric.y, 1e-5f) << what << ' ' << k;
            EXPECT_NEAR(a[k].uv.x, b[k].uv.x, 1e-5f) << what << ' ' << k;
            EXPECT_NEAR(a[k].uv.y, b[k].uv.y, 1e-5f) << what << ' ' << k;
            mesh_test::expectNear(a[k].objectNormal, b[k].objectNormal, 1e-5f, what);
            mesh_test::expectNear(a[k].position, b[k].position, 1e-4f, what);
            mesh_test::expectNear(a[k].normal, b[k].normal, 1e-5f, what);
            mesh_test::expectNear(a[k].altNormal, b[k].altNormal, 1e-5f, what);
            mesh_test::expectNear(a[k].local, b[k].local, 1e-5f, what);
        }
    };
    // Builds the scene with the box at `m` and, when `twice`, a second copy
    // far aside, which keeps the first one an instance.
    auto build = [&](Matrix4d const& m, bool twice) -> Instance& {
        scene->spacePartition.free(*scene);
        for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k)
            delete scene->instances[k];
        scene->instances.size = reservedInstanceSlots;
        Matrix4d const aside{{{1, 0, 0, 1000}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Instance* placed = nullptr;
        for (Matrix4d const* at : {&m, &aside}) {
            if (at == &aside && !twice)
                break;
            auto const index = static_cast<Index>(scene->instances.size);
            auto* instance =
                new Instance(index, pathsTo(node)[0], index, mesh, *at, material, ElementMaterials(), blocking);
            *scene->instances.add() = instance;
            placed = placed != nullptr ? placed : instance;
        }
        scene->spacePartition.build(*scene);
        EXPECT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
        scene->spacePartition.refreshRayMasks(*scene);
        return *placed;
    };

    double const c = std::cos(0.5), s = std::sin(0.5);
    struct Case {
        char const* what;
        Matrix4d matrix;
    };
    Case const cases[] = {
        {"identity", Matrix4d::identity()},
        {"y-up to z-up, turned about z", {{{c, 0, s, 0}, {s, 0, -c, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
        {"scale and translation", {{{2, 0, 0, 0.5}, {0, 2, 0, 0}, {0, 0, 2, -4}, {0, 0, 0, 1}}}},
        {"non-uniform scale and shear", {{{3, 0.4, 0, 1}, {0, 0.5, 0, -2}, {0, 0, 1.5, 7}, {0, 0, 0, 1}}}},
        {"mirrored", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
    };
    std::vector<std::vector<Hit>> instanced;
    for (Case const& k : cases) {
        Instance const& shared = build(k.matrix, true);
        EXPECT_FALSE(mesh.embreeDirect) << k.what;
        instanced.push_back(rays(k.matrix, shared));
        // The next build deletes the shared instance.
        auto const sharedIndex = shared.index;
        Instance const& alone = build(k.matrix, false);
        EXPECT_TRUE(mesh.embreeDirect) << k.what;
        EXPECT_EQ(scene->spacePartition.directGeometries, 1u) << k.what;
        EXPECT_EQ(alone.index, sharedIndex) << k.what;
        expectSame(rays(k.matrix, alone), instanced.back(), k.what);
    }

    // An edit that moves the one instance builds again without a free: the
    // geometry must be handed over anew at its new place.
    Instance& moved = build(cases[2].matrix, false);
    ASSERT_TRUE(mesh.embreeDirect);
    moved.updateMatrixes(cases[3].matrix, true);
    scene->spacePartition.build(*scene);
    ASSERT_TRUE(scene->spacePartition.waitForBuild(std::chrono::seconds(20))) << "the build did not end";
    EXPECT_TRUE(mesh.embreeDirect);
    expectSame(rays(cases[3].matrix, moved), instanced[3], "moved");

    scene->spacePartition.free(*scene);
    for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k)
        delete scene->instances[k];
    scene->instances.size = reservedInstanceSlots;
    scene->intersectors.size -= 1;
}

// The top level tests its elements watertight only where a mesh placed
// once whose crossings matter has joined it, and such a mesh joins only
// where meshes like it hold at least half of the elements that can join:
// otherwise it stays an instance of its own watertight scene. That holds
// for the first scene the partition made and for one made again after a
// free. A joined mesh whose crossings matter keeps its own scene built, with
// the instance's ray mask, for the walks inside it.
TEST_F(MeshSceneTrace, TheTopLevelIsWatertightOnlyWhereJoinedGeometryNeedsIt)
{
    Node node = makeOpenBox();
    Mesh mesh;
    ASSERT_TRUE(mesh.createOrUpdate(pathsTo(node)[0], false));
    // Opaque meshes of as many elements each, placed beside it.
    Mesh opaque[2];
    for (Mesh& other : opaque)
        ASSERT_TRUE(other.createOrUpdate(pathsTo(node)[0], false));
    for (Mesh* m : {&mesh, &opaque[0], &opaque[1]})
        *scene->intersectors.add() = m;
    PlainMaterial transmitting;
    transmitting.sides = sideTransmits;
    // Judged hit by hit by shadow rays, with crossings that do not matter
    // and with crossings that do.
    PlainMaterial emitting;
    emitting.flags = isEmitter;
    PlainMaterial glowing;
    glowing.sides = sideTransmits;
    glowing.flags = isEmitter;
    Flags const blocking = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;

    struct Case {
        char const* what;
        Material const* material;
        bool freedFirst;
        unsigned opaqueBeside;
        bool ownRobust;
        bool joins;
    };
    Case const cases[] = {
        {"opaque, first scene", &material, false, 0, false, true},
        {"refracting, after a free", &transmitting, true, 0, true, true},
        {"opaque, after a free", &material, true, 0, false, true},
        {"refracting, kept scene", &transmitting, false, 0, true, true},
        {"refracting beside as many opaque elements", &transmitting, false, 1, true, true},
        {"refracting beside twice as many opaque elements", &transmitting, false, 2, true, false},
        {"refracting beside twice as many, after a free", &transmitting, true, 2, true, false},
        {"opaque beside opaque", &material, false, 2, false, true},
        // The mesh kept as it was set up, its instance's shadow class changed:
        // without an own scene, then with one built over the geometry.
        {"emitting, kept mesh", &emitting, false, 0, false, true},
        {"refracting, kept scene", &transmitting, false, 0, true, true},
        {"refracting and emitting, kept mesh", &glowing, false, 0, true, true},
    };
    for (Case const& c : cases) {
        if (c.freedFirst)
            scene->spacePartition.free(*scene);
        // A kept top-level scene lets go of the instances replaced here.
        for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k) {
            scene->instances[k]->detachEmbree(scene->spacePartition.embreeScene);
            delete scene->instances[k];
        }
        scene->instances.size = reservedInstanceSlots;
        auto place = [&](Mesh& m, double x, Material const& placed) {
            auto const index = static_cast<Index>(scene->instances.size);
            Matrix4d const at{{{1, 0, 0, x}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            *scene->instances.add() =
                new Instance(index, pathsTo(node)[0], index, m, at, placed, ElementMaterials(), blocking);
        };
        place(mesh, 0.0, *c.material);
        for (unsigned k = 0; k < c.opaqueBeside; ++k)
            place(opaque[k], 10.0 * (k + 1), material);
        // The build thread's body, run here to its end.
        scene->spacePartition.buildInternal(*scene);
        RTCScene const top = scene->spacePartition.embreeScene;
        ASSERT_NE(top, nullptr) << c.what;
        bool const watertightTop = c.ownRobust && c.joins;
        EXPECT_EQ((rtcGetSceneFlags(top) & RTC_SCENE_FLAG_ROBUST) != 0, watertightTop) << c.what;
        EXPECT_EQ(mesh.embreeRobust, c.ownRobust) << c.what;
        EXPECT_EQ(mesh.embreeDirect, c.joins) << c.what;
        EXPECT_EQ(mesh.ownSceneBuilt(), !c.joins || c.ownRobust) << c.what;
        EXPECT_EQ(scene->spacePartition.directGeometries, c.opaqueBeside + (c.joins ? 1u : 0u)) << c.what;
        if (mesh.ownSceneBuilt()) {
            EXPECT_EQ((rtcGetSceneFlags(mesh.embreeScene) & RTC_SCENE_FLAG_ROBUST) != 0, c.ownRobust) << c.what;
        }
        // The top level's shadow classes are the instance's, whether its
        // geometry stands there itself or through an instance.
        bool const opaqueClass = (scene->instances[reservedInstanceSlots]->embreeMask & rayMaskOpaque) != 0;
        EXPECT_EQ(opaqueClass, c.material != &emitting && c.material != &glowing) << c.what;
        EXPECT_EQ(occludedDown(rayMaskOpaque), opaqueClass) << c.what;
        EXPECT_EQ(occludedDown(rayMaskJudged), !opaqueClass) << c.what;
        if (c.joins) {
            RTCGeometry const own = rtcGetGeometry(mesh.embreeScene, mesh.embreeGeometryId);
            EXPECT_EQ(rtcGetGeometry(top, scene->instances[reservedInstanceSlots]->embreeInstanceId), own) << c.what;
            EXPECT_EQ(mesh.embreeDirectMask, scene->instances[reservedInstanceSlots]->embreeMask) << c.what;
        }
    }

    scene->spacePartition.free(*scene);
    for (std::uint64_t k = reservedInstanceSlots; k < scene->instances.size; ++k)
        delete scene->instances[k];
    scene->instances.size = reservedInstanceSlots;
    scene->intersectors.size -= 3;
}

} // namespace
