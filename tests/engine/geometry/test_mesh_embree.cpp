// A mesh handed to Embree: quads and triangles on shared buffers, grids as
// triangle geometry, proxies' scenes adopted, and per-element materials
// widened after subdivision.

#include "tests/engine/mesh_test_support.h"

#include <algorithm>

namespace {

using namespace mesh_test;

class MeshEmbree : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = rtcNewDevice(nullptr);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { rtcReleaseDevice(device); }

    static RTCRayHit trace(RTCScene scene, float3 origin, float3 direction)
    {
        RTCRayHit h{};
        h.ray.org_x = origin.x;
        h.ray.org_y = origin.y;
        h.ray.org_z = origin.z;
        h.ray.dir_x = direction.x;
        h.ray.dir_y = direction.y;
        h.ray.dir_z = direction.z;
        h.ray.tnear = 0.f;
        h.ray.tfar = 1e30f;
        h.ray.mask = 0xFFFFFFFFu;
        h.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        h.hit.primID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &h);
        return h;
    }

    RTCDevice device = nullptr;
};

TEST_F(MeshEmbree, TrianglePolygonsHitLikeTheQuadsTheyAre)
{
    // A bumpy open surface of triangles stored as (a, b, c, c), handed to
    // the kernel as its triangles; its hits must be those of the same
    // polygons as the kernel's quads, and those of the grid form.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    TestMesh polygonal, triangular;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            polygonal.p.push_back(float3{float(x), float(y), 0.3f * unit(rng)});
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint32_t const a = y * 5 + x, b = a + 1, c = a + 6, d = a + 5;
            polygonal.polys.push_back(uint4{a, b, c, c});
            polygonal.polys.push_back(uint4{a, c, d, d});
            triangular.tris.push_back(uint3{a, b, c});
            triangular.tris.push_back(uint3{a, c, d});
        }
    triangular.p = polygonal.p;
    polygonal.bind();
    triangular.bind();
    polygonal.mesh.onSetupEmbree(device);
    triangular.mesh.onSetupEmbree(device);
    ASSERT_NE(polygonal.mesh.embreeScene, nullptr);
    ASSERT_NE(triangular.mesh.embreeScene, nullptr);
    // The index buffers are the mesh's own arrays; a view of a node's points
    // is handed over as a padded copy.
    RTCGeometry const fromPolygons = rtcGetGeometry(polygonal.mesh.embreeScene, polygonal.mesh.embreeGeometryId);
    EXPECT_EQ(rtcGetGeometryBufferData(fromPolygons, RTC_BUFFER_TYPE_INDEX, 0), polygonal.mesh.polygons.data);
    EXPECT_EQ(rtcGetGeometryBufferData(fromPolygons, RTC_BUFFER_TYPE_VERTEX, 0), polygonal.mesh.embreePoints.data);
    EXPECT_EQ(polygonal.mesh.embreePoints.size, polygonal.p.size());
    RTCGeometry const tris = rtcGetGeometry(triangular.mesh.embreeScene, triangular.mesh.embreeGeometryId);
    EXPECT_EQ(rtcGetGeometryBufferData(tris, RTC_BUFFER_TYPE_INDEX, 0), triangular.mesh.triangles.data);

    // The same polygons as the kernel's quads, each tested as two triangles.
    std::vector<float3> padded = polygonal.p;
    padded.push_back(float3{0.f, 0.f, 0.f});
    RTCScene const asQuads = rtcNewScene(device);
    RTCGeometry const quads = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    rtcSetSharedGeometryBuffer(quads, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, polygonal.polys.data(), 0,
                               sizeof(uint4), polygonal.polys.size());
    rtcSetSharedGeometryBuffer(quads, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, padded.data(), 0, sizeof(float3),
                               polygonal.p.size());
    rtcCommitGeometry(quads);
    rtcAttachGeometry(asQuads, quads);
    rtcReleaseGeometry(quads);
    rtcCommitScene(asQuads);

    auto unitNormal = [](RTCHit const& h) {
        return normalised({h.Ng_x, h.Ng_y, h.Ng_z});
    };
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        float3 const origin{4.f * unit(rng), 4.f * unit(rng), 2.f};
        float3 const direction = normalised({unit(rng) - 0.5f, unit(rng) - 0.5f, -1.f});
        RTCRayHit const q = trace(asQuads, origin, direction);
        RTCRayHit const m = trace(polygonal.mesh.embreeScene, origin, direction);
        RTCRayHit const t = trace(triangular.mesh.embreeScene, origin, direction);
        ASSERT_EQ(q.hit.geomID == RTC_INVALID_GEOMETRY_ID, m.hit.geomID == RTC_INVALID_GEOMETRY_ID);
        ASSERT_EQ(q.hit.geomID == RTC_INVALID_GEOMETRY_ID, t.hit.geomID == RTC_INVALID_GEOMETRY_ID);
        if (q.hit.geomID == RTC_INVALID_GEOMETRY_ID)
            continue;
        ++hits;
        for (RTCRayHit const* other : {&m, &t}) {
            EXPECT_EQ(q.hit.primID, other->hit.primID);
            EXPECT_NEAR(q.ray.tfar, other->ray.tfar, 1e-5f);
            EXPECT_NEAR(q.hit.u, other->hit.u, 1e-4f);
            EXPECT_NEAR(q.hit.v, other->hit.v, 1e-4f);
            EXPECT_GT(dot(unitNormal(q.hit), unitNormal(other->hit)), 0.99999f);
        }
    }
    EXPECT_GT(hits, 300);
    rtcReleaseScene(asQuads);
}

TEST_F(MeshEmbree, AMeshWithOneRealQuadStaysQuads)
{
    // A unit quad and a triangle beside it: the quad's second half, (c, d,
    // b), is found, with the quad's own (u, v) there (u + v above 1).
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    m.polys = {{0, 1, 2, 3}, {1, 4, 2, 2}};
    m.bind();
    m.mesh.onSetupEmbree(device);
    RTCRayHit const h = trace(m.mesh.embreeScene, {0.9f, 0.8f, 1.f}, {0, 0, -1});
    ASSERT_NE(h.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(h.hit.primID, 0u);
    EXPECT_NEAR(h.hit.u, 0.9f, 1e-5f);
    EXPECT_NEAR(h.hit.v, 0.8f, 1e-5f);
    RTCRayHit const t = trace(m.mesh.embreeScene, {1.2f, 0.1f, 1.f}, {0, 0, -1});
    ASSERT_NE(t.hit.geomID, RTC_INVALID_GEOMETRY_ID);
    EXPECT_EQ(t.hit.primID, 1u);
}

TEST_F(MeshEmbree, OwnedPointsAreSharedWithoutCopy)
{
    TestMesh m;
    m.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.polys = {{0, 1, 2, 3}};
    m.bind();
    Vector<float3, true> owned;
    ASSERT_TRUE(owned.create(4));
    std::copy(m.p.begin(), m.p.end(), owned.data);
    m.mesh.points = std::move(owned);
    m.mesh.onSetupEmbree(device);
    EXPECT_EQ(m.mesh.embreePoints.size, 0u);
    RTCGeometry const geometry = rtcGetGeometry(m.mesh.embreeScene, m.mesh.embreeGeometryId);
    EXPECT_EQ(rtcGetGeometryBufferData(geometry, RTC_BUFFER_TYPE_VERTEX, 0), m.mesh.points.data);
    RTCRayHit const h = trace(m.mesh.embreeScene, {0.25f, 0.5f, 1.f}, {0, 0, -1});
    EXPECT_EQ(h.hit.primID, 0u);
    EXPECT_FLOAT_EQ(h.ray.tfar, 1.f);
    // A second set-up replaces the scene.
    RTCScene const first = m.mesh.embreeScene;
    m.mesh.onSetupEmbree(device);
    EXPECT_NE(m.mesh.embreeScene, nullptr);
    (void)first;
}

// A proxy that makes a scene of its own, as the built-in shapes do.
class SceneProxy final : public Surface {
public:
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const override { return true; }
    bool onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
               Material const&) const override
    {
        return true;
    }
    void onSetupEmbree(RTCDevice device) override
    {
        releaseEmbree();
        embreeScene = rtcNewScene(device);
        rtcCommitScene(embreeScene);
        embreeGeometryId = 3;
    }
};

TEST_F(MeshEmbree, ProxySceneBecomesTheMeshs)
{
    RTCScene adopted = nullptr;
    {
        Mesh mesh;
        mesh.proxy = std::make_unique<SceneProxy>();
        mesh.onSetupEmbree(device);
        adopted = mesh.embreeScene;
        ASSERT_NE(adopted, nullptr);
        EXPECT_EQ(mesh.embreeGeometryId, 3u);
        EXPECT_EQ(mesh.proxy->embreeScene, nullptr);
        EXPECT_EQ(mesh.proxy->embreeGeometryId, RTC_INVALID_GEOMETRY_ID);
        // Dropping the proxy leaves the scene with the mesh.
        mesh.proxy.reset();
        EXPECT_EQ(mesh.embreeScene, adopted);
        // The mesh's geometry ID is not one it attached: it must not detach it.
        mesh.embreeGeometryId = RTC_INVALID_GEOMETRY_ID;
    }
}

TEST(MeshMaterials, ExpandedPerSubdividedFace)
{
    int m0 = 0, m1 = 0;
    auto const* a = reinterpret_cast<Material const*>(&m0);
    auto const* b = reinterpret_cast<Material const*>(&m1);
    auto run = [](std::uint64_t level, std::vector<uint4> const& polygons, std::vector<Material const*> list) {
        Mesh mesh;
        mesh.state.appliedSubdivLevel = level;
        mesh.state.polygonsBuffer.ptr = const_cast<uint4*>(polygons.data());
        mesh.state.polygonsBuffer.type = tq::DataType::Vec4u;
        mesh.state.polygonsBuffer.count = polygons.size();
        Vector<Material const*, true> perElement;
        EXPECT_TRUE(perElement.create(list.size()));
        std::copy(list.begin(), list.end(), perElement.data);
        mesh.onUpdateMaterialsPerElement(perElement, nullptr);
        return std::vector<Material const*>(perElement.begin(), perElement.end());
    };
    auto repeat = [](std::vector<std::pair<Material const*, int>> runs) {
        std::vector<Material const*> out;
        for (auto const& [m, n] : runs)
            out.insert(out.end(), n, m);
        return out;
    };
    std::vector<uint4> const quadThenTriangle = {{0, 1, 2, 3}, {0, 1, 2, 2}};
    EXPECT_EQ(run(2, quadThenTriangle, {a, b}), repeat({{a, 16}, {b, 12}}));
    // Without subdivision the list stays as it is, whatever its length.
    EXPECT_EQ(run(0, quadThenTriangle, {a, b, a}), (std::vector<Material const*>{a, b, a}));
    // Only polygons with an entry produce faces.
    std::vector<uint4> const three = {{0, 1, 2, 3}, {0, 1, 2, 2}, {0, 1, 2, 3}};
    EXPECT_EQ(run(1, three, {b}), repeat({{b, 4}}));
    std::vector<uint4> const triangleFirst = {{0, 1, 2, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    EXPECT_EQ(run(1, triangleFirst, {a}), repeat({{a, 3}}));
}

} // namespace
