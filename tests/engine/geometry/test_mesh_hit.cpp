// The mesh's shading record of a hit: position, normals, offsets, UVs and
// tangent frame, and the slots that forward to a proxy shape.

#include "tests/engine/mesh_test_support.h"
#include "tests/engine/refined_estimate.h"

#include "engine/base/hit_point.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace mesh_test;

// A 2 × 1 rectangle in z = 0 whose UVs are its coordinates scaled to the
// unit square: at (u, v) the point is (2u, v, 0) in both halves.
void fillRectangle(TestMesh& m, bool asTriangles)
{
    m.p = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.n.assign(4, float3{0, 0, 1});
    if (asTriangles)
        m.tris = {{0, 1, 3}, {2, 3, 1}};
    else
        m.polys = {{0, 1, 2, 3}};
    m.bind(1);
}

TEST(MeshHit, MatchesTheTransformedSurfaceUnderRandomInstances)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PlainMaterial const material;
    for (bool asTriangles : {false, true}) {
        TestMesh m;
        fillRectangle(m, asTriangles);
        for (int trial = 0; trial < 50; ++trial) {
            Instance instance;
            instance.updateMatrixes(randomAffine(rng), true);
            float2 uv{unit(rng), unit(rng)};
            unsigned element = 0;
            float3 local{2.f * uv.x, uv.y, 0.f};
            if (asTriangles) {
                // Triangles (0, 1, 3) and (2, 3, 1) split the rectangle on
                // its diagonal; keep to the first.
                if (uv.x + uv.y > 1.f)
                    uv = float2{1.f - uv.x, 1.f - uv.y};
                local = float3{2.f * uv.x, uv.y, 0.f};
            }
            float3 const expectedW = transformPoint(instance.matrix, local);
            float3 const worldUp = transformNormal(instance.inverseMatrix, {0, 0, 1});
            // Come from above half the time, from below otherwise.
            bool const above = trial % 2 == 0;
            float3 const dir = above ? float3{-worldUp.x, -worldUp.y, -worldUp.z} : worldUp;
            RTCRayHit const hit = makeHit(dir, {0, 0, 3}, uv, element);

            float3 position;
            HitPoint hp{};
            TangentFrame frame;
            float2 uvs[16];
            bool const front = m.mesh.onHit(position, hp, frame, uvs, hit, instance, material);
            EXPECT_EQ(front, above);
            expectNear(position, local, 1e-5f, "local");
            expectNear(hp.position, expectedW, 1e-4f, "world");
            float3 const facing = above ? worldUp : float3{-worldUp.x, -worldUp.y, -worldUp.z};
            expectNear(hp.normal, facing, 1e-4f, "normal");
            expectNear(hp.altNormal, facing, 1e-4f, "altNormal");
            // V is flipped unless flipV is set.
            EXPECT_NEAR(uvs[0].x, local.x / 2.f, 1e-5f);
            EXPECT_NEAR(uvs[0].y, 1.f - local.y, 1e-5f);
            EXPECT_EQ(uvs[1].x, 0.f);
            expectNear(frame.normal, hp.altNormal, 0.f, "frame");

            // The double-precision normals of the stored impact agree.
            Impact impact;
            impact.normal = float3{0, 0, 3};
            impact.uv = uv;
            impact.element = element;
            float3 shading, geometric;
            m.mesh.onComputeNormals(shading, geometric, Ray{}, impact, instance.inverseMatrix);
            expectNear(geometric, worldUp, 1e-5f, "geometric");
            expectNear(shading, worldUp, 1e-5f, "shading");

            // The impact's position is the element's point at (u, v),
            // whatever the ray and its single-precision distance say.
            impact.distance = 1e6;
            double3 at{};
            m.mesh.onUpdateImpact(at, impact, Ray{{5, 5, 5}, {0, 0, 1}}, instance);
            expectNear(float3{float(at.x), float(at.y), float(at.z)}, expectedW, 1e-4f, "impact");
        }
    }
}

// Normals are made unit through the processor's reciprocal estimate: a
// unit z is 0.99999994 on some processors and 1 on others.
constexpr float refinedUnitTolerance = engine_test::refinedRelativeTolerance;

TEST(MeshHit, FrontSideFollowsTheNormalsAfterFlipping)
{
    TestMesh m;
    fillRectangle(m, false);
    PlainMaterial const material;
    Instance const instance;
    struct Case {
        float3 direction;
        bool flip;
        bool front;
        float3 normal;
    } const cases[] = {
        {{0, 0, -1}, false, true, {0, 0, 1}},
        {{0, 0, -1}, true, false, {0, 0, 1}},
        {{0, 0, 1}, false, false, {0, 0, -1}},
        {{0, 0, 1}, true, true, {0, 0, -1}},
        // Grazing exactly: counts as arriving on the normals' side.
        {{1, 0, 0}, false, true, {0, 0, 1}},
    };
    for (Case const& c : cases) {
        m.mesh.state.flipNormals = c.flip;
        float3 position;
        HitPoint hp{};
        TangentFrame frame;
        float2 uvs[16];
        EXPECT_EQ(m.mesh.onHit(position, hp, frame, uvs, makeHit(c.direction, {0, 0, 1}, {0.3f, 0.3f}, 0),
                               instance, material),
                  c.front)
            << c.direction.z << c.flip;
        expectNear(hp.normal, c.normal, refinedUnitTolerance, "normal");
        float3 simple;
        EXPECT_EQ(m.mesh.onSimpleHit(simple, uvs, makeHit(c.direction, {0, 0, 1}, {0.3f, 0.3f}, 0), instance, false),
                  c.front);
        expectNear(simple, c.normal, refinedUnitTolerance, "simple");
        // The smooth normal is the surface's own, whatever the ray or the flip.
        expectNear(m.mesh.onNormalSmoothHit(makeHit(c.direction, {0, 0, 1}, {0.3f, 0.3f}, 0), instance), {0, 0, 1},
                   refinedUnitTolerance, "smooth");
    }
    // Flat shading takes the hit's own normal.
    m.mesh.state.flatNormals = 1;
    expectNear(m.mesh.onNormalSmoothHit(makeHit({0, 0, 1}, {0, 0, -2}, {0.3f, 0.3f}, 0), instance), {0, 0, -1},
               refinedUnitTolerance, "flat");
}

TEST(MeshHit, OffsetGrowsWithPositionAndDistance)
{
    PlainMaterial const material;
    Instance const instance;
    struct Case {
        float3 corner;
        float t;
        float epsilon;
    } const cases[] = {{{1e6f, 0, 0}, 10.f, 3.8146879f}, {{0, 0, 0}, 1e-9f, 1e-12f}, {{0, 0, 0}, 10.f, 3.8146879e-5f}};
    for (Case const& c : cases) {
        TestMesh m;
        m.p = {c.corner, {c.corner.x + 1, 0, 0}, {c.corner.x, 1, 0}};
        m.polys = {{0, 1, 2, 2}};
        m.bind();
        float3 position;
        HitPoint hp{};
        TangentFrame frame;
        float2 uvs[16];
        m.mesh.onHit(position, hp, frame, uvs, makeHit({0, 0, -1}, {0, 0, 1}, {0, 0}, 0, c.t), instance, material);
        EXPECT_FLOAT_EQ(hp.frontPosition.z, c.epsilon);
        EXPECT_FLOAT_EQ(hp.backPosition.z, -c.epsilon);
        EXPECT_EQ(hp.kind, 0u);
    }
}

TEST(MeshHit, ShadowTerminatorLiftsOnlyConvexCorners)
{
    PlainMaterial const material;
    Instance const instance;
    float3 position;
    HitPoint hp{};
    TangentFrame frame;
    float2 uvs[16];

    // Flat triangle with normals straight up: the tests give exactly 0.
    TestMesh flat;
    flat.p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    flat.n.assign(3, float3{0, 0, 1});
    flat.tris = {{0, 1, 2}};
    flat.bind();
    RTCRayHit const down = makeHit({0, 0, -1}, {0, 0, 1}, {0.25f, 0.25f}, 0, 1.f);
    flat.mesh.onHit(position, hp, frame, uvs, down, instance, material);
    EXPECT_EQ(hp.kind, 1u);
    float const eps = 3.8146879e-6f;
    expectNear(hp.frontPosition, {0.25f, 0.25f, eps}, 1e-9f, "front");
    expectNear(hp.backPosition, {0.25f, 0.25f, -eps}, 1e-9f, "back");
    EXPECT_FLOAT_EQ(hp.position.x, 0.25f);

    TestMesh flatPolygon;
    flatPolygon.p = flat.p;
    flatPolygon.n = flat.n;
    flatPolygon.polys = {{0, 1, 2, 2}};
    flatPolygon.bind();
    flatPolygon.mesh.onHit(position, hp, frame, uvs, down, instance, material);
    EXPECT_EQ(hp.kind, 0u);

    // One octant of a coarse sphere, normals pointing out of the centre.
    TestMesh sphere;
    sphere.p = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    sphere.n = sphere.p;
    sphere.polys = {{0, 1, 2, 2}};
    sphere.bind();
    float3 const inward = normalised({-1, -1, -1});
    RTCRayHit const hit = makeHit(inward, {1, 1, 1}, {1.f / 3, 1.f / 3}, 0, 1.f);
    sphere.mesh.onHit(position, hp, frame, uvs, hit, instance, material);
    EXPECT_EQ(hp.kind, 1u);
    float3 const plain{hp.position.x + eps * hp.normal.x, hp.position.y + eps * hp.normal.y,
                       hp.position.z + eps * hp.normal.z};
    EXPECT_GT(dot3(hp.frontPosition, hp.frontPosition), dot3(plain, plain) + 1e-3f);

    // Seen from inside, the normals turn with the shading normal toward the
    // ray and the same corners are concave: no lift.
    RTCRayHit const fromInside = makeHit(float3{-inward.x, -inward.y, -inward.z}, {1, 1, 1}, {1.f / 3, 1.f / 3}, 0, 1.f);
    sphere.mesh.onHit(position, hp, frame, uvs, fromInside, instance, material);
    EXPECT_EQ(hp.kind, 0u);
    EXPECT_LT(dot3(hp.altNormal, float3{1, 1, 1}), 0.f);

    sphere.mesh.state.smoothTerminator = false;
    sphere.mesh.onHit(position, hp, frame, uvs, hit, instance, material);
    EXPECT_EQ(hp.kind, 0u);
    sphere.mesh.state.smoothTerminator = true;
    // One corner's normal leaning inward fails its test.
    sphere.n[0] = normalised({-0.5f, 1, 1});
    sphere.mesh.onHit(position, hp, frame, uvs, hit, instance, material);
    EXPECT_EQ(hp.kind, 0u);
}

TEST(MeshHit, SharedPolygonNormalAndTangentSign)
{
    PlainMaterial const material;
    Instance const instance;
    float3 position;
    HitPoint hp{};
    TangentFrame frame;
    float2 uvs[16];

    // A non-planar polygon without normals shades both halves alike.
    TestMesh m;
    m.p = {{0, 0, 0}, {2, 0, 0}, {2, 2, 1}, {0, 2, 0}};
    m.polys = {{0, 1, 2, 3}};
    m.bind();
    m.mesh.onHit(position, hp, frame, uvs, makeHit({0, 0, -1}, {0, 0, 4}, {0.2f, 0.2f}, 0), instance, material);
    float3 const first = hp.altNormal;
    m.mesh.onHit(position, hp, frame, uvs, makeHit({0, 0, -1}, {-2, -2, 4}, {0.8f, 0.8f}, 0), instance, material);
    expectNear(hp.altNormal, first, 1e-6f, "shared");
    expectNear(first, normalised({-2, -2, 8}), 1e-5f, "diagonals");
    expectNear(hp.normal, normalised({-2, -2, 4}), 1e-5f, "own half");

    // Without tangents the frame follows (0, 0, 1) with sign 1.
    Impact impact;
    impact.uv = float2{0.2f, 0.2f};
    impact.element = 0;
    float4 const none = m.mesh.onComputeTangent(impact, Matrix4d::identity(), 0);
    EXPECT_TRUE(none.x == 0.f && none.y == 0.f && none.z == 1.f && none.w == 1.f);

    // With tangents the sign is the product of the corners' signs.
    TestMesh tangents;
    tangents.p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    tangents.polys = {{0, 1, 2, 3}};
    tangents.uv.assign(4, float2{0, 0});
    tangents.t = {{1, 0, 0, 1}, {1, 0, 0, -1}, {1, 0, 0, -1}, {1, 0, 0, 1}};
    tangents.bind(1);
    float4 const firstHalf = tangents.mesh.onComputeTangent(impact, Matrix4d::identity(), 0);
    EXPECT_EQ(firstHalf.w, -1.f); // a, b, d: 1 · -1 · 1
    impact.uv = float2{0.8f, 0.8f};
    float4 const secondHalf = tangents.mesh.onComputeTangent(impact, Matrix4d::identity(), 0);
    EXPECT_EQ(secondHalf.w, 1.f); // c, d, b: -1 · 1 · -1
    EXPECT_FLOAT_EQ(secondHalf.x, 1.f);
    tangents.mesh.onHit(position, hp, frame, uvs, makeHit({0, 0, -1}, {0, 0, 1}, {0.2f, 0.2f}, 0), instance,
                        material);
    // A negative sign turns the tangent against the stored one.
    expectNear(frame.tangent, {-1, 0, 0}, 1e-6f, "tangent");
}

// Bit for bit: the hit stage relies on the record without UV sets being the
// same one, only cheaper.
bool sameBits(float3 a, float3 b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameRecord(float3 position, HitPoint const& hp, TangentFrame const& frame, float3 expectedPosition,
                      HitPoint const& expected, TangentFrame const& expectedFrame)
{
    EXPECT_TRUE(sameBits(position, expectedPosition));
    EXPECT_TRUE(sameBits(hp.position, expected.position));
    EXPECT_TRUE(sameBits(hp.frontPosition, expected.frontPosition));
    EXPECT_TRUE(sameBits(hp.backPosition, expected.backPosition));
    EXPECT_TRUE(sameBits(hp.normal, expected.normal));
    EXPECT_TRUE(sameBits(hp.altNormal, expected.altNormal));
    EXPECT_EQ(hp.kind, expected.kind);
    EXPECT_TRUE(sameBits(frame.normal, expectedFrame.normal));
    EXPECT_TRUE(sameBits(frame.tangent, expectedFrame.tangent));
    EXPECT_TRUE(sameBits(frame.bitangent, expectedFrame.bitangent));
}

TEST(MeshHit, WithoutUVsWritesTheSameRecord)
{
    // Every branch of the record: smooth normals with and without the
    // terminator lift, flat polygons sharing a diagonal normal (computed at
    // the hit or stored at the hand-over to the ray tracer), a triangle grid,
    // UV channels with tangents, flipped normals.
    struct Case {
        char const* name;
        bool triangles;
        bool smooth;
        bool terminator;
        bool flip;
        bool tangents;
        bool stored;
    };
    Case const cases[] = {
        {"flat polygon", false, false, false, false, false, false},
        {"flat polygon, stored normals", false, false, false, false, false, true},
        {"flat polygon, stored normals, flipped", false, false, false, true, false, true},
        {"smooth polygon", false, true, false, false, false, false},
        {"smooth polygon, terminator", false, true, true, false, false, false},
        {"smooth triangles, terminator", true, true, true, false, false, false},
        {"flat triangles, flipped", true, false, false, true, false, true},
        {"smooth polygon with tangents, flipped", false, true, true, true, true, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PlainMaterial const material;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TestMesh m;
        // A bent quad, so that its halves and the diagonal normal differ.
        m.p = {{0, 0, 0}, {2, 0, 0.3f}, {2, 1, 0}, {0, 1, 0.4f}};
        m.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0}, {1, 0.5f}, {0.5f, 1}, {0, 0.5f}};
        if (c.smooth)
            m.n = {normalised({-0.3f, -0.2f, 1}), normalised({0.3f, -0.2f, 1}), normalised({0.2f, 0.3f, 1}),
                   normalised({-0.2f, 0.3f, 1})};
        if (c.tangents)
            m.t = {{1, 0, 0, 1}, {1, 0.1f, 0, -1}, {0, 1, 0, 1}, {1, 0, 0.2f, -1},
                   {1, 0, 0, 1}, {1, 0, 0, 1},     {0, 1, 0, 1}, {0, 1, 0, 1}};
        // The second polygon is a triangle (c = d).
        if (c.triangles)
            m.tris = {{0, 1, 3}, {2, 3, 1}};
        else
            m.polys = {{0, 1, 2, 3}, {1, 2, 3, 3}};
        m.bind(2);
        m.mesh.state.smoothTerminator = c.terminator;
        m.mesh.state.flipNormals = c.flip;
        if (c.stored) {
            m.mesh.updatePolygonNormals();
            // Only a flat polygon mesh keeps them.
            EXPECT_EQ(m.mesh.polygonNormals.size, c.smooth || c.triangles ? 0u : 2u);
        }
        for (int trial = 0; trial < 40; ++trial) {
            Instance instance;
            instance.updateMatrixes(randomAffine(rng), true);
            float2 const uv{unit(rng), unit(rng)};
            unsigned const element = unsigned(trial % 2);
            float3 const dir = normalised({unit(rng) - 0.5f, unit(rng) - 0.5f, trial % 3 == 0 ? 1.f : -1.f});
            RTCRayHit const hit = makeHit(dir, {0.1f, -0.2f, 1}, uv, element, 0.5f + unit(rng));

            float3 fullPosition, position;
            HitPoint full{}, hp{};
            TangentFrame fullFrame, frame;
            float2 uvs[16];
            // The full record computes any shared normal itself, so that the
            // stored ones are held against the hit's own arithmetic.
            Vector<float3, true> stored = std::move(m.mesh.polygonNormals);
            bool const fullFront = m.mesh.onHit(fullPosition, full, fullFrame, uvs, hit, instance, material);
            m.mesh.polygonNormals = std::move(stored);
            bool const front = m.mesh.onHitWithoutUVs(position, hp, frame, hit, instance, material);
            EXPECT_EQ(front, fullFront);
            expectSameRecord(position, hp, frame, fullPosition, full, fullFrame);
        }
    }
}

TEST(MeshHit, UntransformedPlacementWritesTheTransformedRecord)
{
    // Only transforms that round to the identity exactly let hits skip them.
    {
        Instance instance;
        EXPECT_TRUE(instance.untransformed);
        std::mt19937 rng(3);
        instance.updateMatrixes(randomAffine(rng), true);
        EXPECT_FALSE(instance.untransformed);
        instance.updateMatrixes(Matrix4d::identity(), true);
        EXPECT_TRUE(instance.untransformed);
    }

    // A bent quad, a triangle (c = d) and an axis-aligned quad through the
    // origin, whose hit normals have signed zeros.
    TestMesh m;
    m.p = {{0, 0, 0}, {2, 0, 0.3f}, {2, 1, 0}, {0, 1, 0.4f}, {-0.f, 0, 0}, {-3, 0, 0}, {-3, 0, -2}, {0, -0.f, -2}};
    m.polys = {{0, 1, 2, 3}, {1, 2, 3, 3}, {4, 5, 6, 7}};
    m.bind();
    // Handed over as a mesh placed once without a transform.
    m.mesh.embreeDirect = true;
    m.mesh.updatePolygonNormals();
    ASSERT_EQ(m.mesh.flatFrames.size, 3u);
    EXPECT_EQ(m.mesh.polygonNormals.size, 0u);

    struct Case {
        char const* name;
        unsigned element;
        float3 ng;
        float3 direction;
        float2 uv;
    };
    Case const cases[] = {
        {"bent quad, first half, from above", 0, {-0.3f, -0.4f, 2}, {0.1f, 0.2f, -1}, {0.2f, 0.3f}},
        {"bent quad, second half, from below", 0, {0.2f, -0.6f, 2}, {0.1f, -0.3f, 1}, {0.7f, 0.8f}},
        {"bent quad, grazing", 0, {0, 0, 2}, {1, 0, 0}, {0.4f, 0.1f}},
        {"triangle, from above", 1, {0.3f, 0.4f, 2}, {0, 0, -1}, {0.3f, 0.3f}},
        {"triangle, from below", 1, {0.3f, 0.4f, 2}, {0.2f, 0, 1}, {0.1f, 0.6f}},
        {"axis-aligned, signed zeros", 2, {-0.f, -6, 0.f}, {0.3f, 1, -0.2f}, {0.5f, 0.25f}},
        {"axis-aligned, all negative zeros", 2, {-0.f, -6, -0.f}, {-0.f, -1, -0.f}, {0.f, 0.f}},
        {"axis-aligned, other half at a corner", 2, {0.f, -6, -0.f}, {0, 1, 0}, {1.f, 1.f}},
    };
    Instance untransformed;
    // The same identity placement through the general arithmetic.
    Instance general;
    general.untransformed = false;
    PlainMaterial const material;
    for (bool flip : {false, true}) {
        m.mesh.state.flipNormals = flip;
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            RTCRayHit const hit = makeHit(normalised(c.direction), c.ng, c.uv, c.element, 2.5f);
            float3 expectedPosition, position;
            HitPoint expected{}, hp{};
            TangentFrame expectedFrame, frame;
            bool const expectedFront =
                m.mesh.onHitWithoutUVs(expectedPosition, expected, expectedFrame, hit, general, material);
            bool const front = m.mesh.onHitWithoutUVs(position, hp, frame, hit, untransformed, material);
            EXPECT_EQ(front, expectedFront);
            expectSameRecord(position, hp, frame, expectedPosition, expected, expectedFrame);
        }
    }

    // Placed otherwise, or with tangents to follow, the mesh keeps the
    // shared normals instead.
    m.mesh.embreeDirect = false;
    m.mesh.updatePolygonNormals();
    EXPECT_EQ(m.mesh.flatFrames.size, 0u);
    EXPECT_EQ(m.mesh.polygonNormals.size, 3u);
    m.uv.assign(m.p.size(), float2{0, 0});
    m.t.assign(m.p.size(), float4{1, 0, 0, 1});
    m.bind(1);
    m.mesh.embreeDirect = true;
    m.mesh.updatePolygonNormals();
    EXPECT_EQ(m.mesh.flatFrames.size, 0u);
    EXPECT_EQ(m.mesh.polygonNormals.size, 3u);
}

// Records the arguments of every forwarded call.
class RecordingProxy final : public Surface {
public:
    mutable int calls = 0;
    mutable std::uint32_t element = 0;
    mutable float2 uv{0, 0};
    mutable Instance const* instance = nullptr;

    std::uint64_t onGetNumElements() const override { return ++calls, 42; }
    void onComputeNormals(float3& s, float3& g, Ray const&, Impact const& impact, Matrix4d const&) const override
    {
        ++calls;
        element = impact.element;
        s = g = float3{7, 7, 7};
    }
    bool onSimpleHit(float3& n, float2*, RTCRayHit const& hit, Instance const& i, bool) const override
    {
        ++calls;
        element = hit.hit.primID;
        instance = &i;
        n = float3{8, 8, 8};
        return false;
    }
    bool onHit(float3&, HitPoint& hp, TangentFrame&, float2*, RTCRayHit const& hit, Instance const& i,
               Material const&) const override
    {
        ++calls;
        element = hit.hit.primID;
        instance = &i;
        hp.kind = 9;
        return false;
    }
    void onComputeUVs(float2*, float3, float2 at, std::uint32_t e) const override
    {
        ++calls;
        uv = at;
        element = e;
    }
    bool onIsVisibleByNormals(float3, Instance const&) const override { return ++calls, false; }
};

TEST(MeshHit, ProxyAnswersEverySlot)
{
    Mesh mesh;
    auto owned = std::make_unique<RecordingProxy>();
    RecordingProxy const& proxy = *owned;
    mesh.proxy = std::move(owned);
    PlainMaterial const material;
    Instance const instance;
    float3 position, normal;
    HitPoint hp{};
    TangentFrame frame;
    float2 uvs[16];
    RTCRayHit const hit = makeHit({0, 0, -1}, {0, 0, 1}, {0.1f, 0.2f}, 5);

    EXPECT_EQ(mesh.onGetNumElements(), 42u);
    EXPECT_FALSE(mesh.onHit(position, hp, frame, uvs, hit, instance, material));
    EXPECT_EQ(hp.kind, 9u);
    EXPECT_EQ(proxy.element, 5u);
    EXPECT_EQ(proxy.instance, &instance);
    // The proxy keeps the base hit without UV sets, which answers through
    // its onHit.
    hp.kind = 0;
    EXPECT_FALSE(mesh.onHitWithoutUVs(position, hp, frame, hit, instance, material));
    EXPECT_EQ(hp.kind, 9u);
    EXPECT_FALSE(mesh.onSimpleHit(normal, uvs, hit, instance, true));
    expectNear(normal, {8, 8, 8}, 0.f);
    mesh.onComputeUVs(uvs, float3{}, float2{0.3f, 0.4f}, 11);
    EXPECT_EQ(proxy.element, 11u);
    EXPECT_EQ(proxy.uv.y, 0.4f);
    Impact impact;
    impact.element = 13;
    float3 s, g;
    mesh.onComputeNormals(s, g, Ray{}, impact, Matrix4d::identity());
    EXPECT_EQ(proxy.element, 13u);
    EXPECT_FALSE(mesh.onIsVisibleByNormals(float3{0, 0, 1}, instance));
    EXPECT_EQ(proxy.calls, 7);
    // The proxy's own defaults answer where it keeps them.
    EXPECT_TRUE(mesh.onIsVisibleByNormalsSingleSide(float3{}, float3{}, instance, false));
}

TEST(MeshHit, EmptyMeshHasNoElementsAndAnInvertedBox)
{
    Mesh mesh;
    EXPECT_EQ(mesh.onGetNumElements(), 0u);
    mesh.updateBoundingBox();
    EXPECT_GT(mesh.bounds.min.x, mesh.bounds.max.x);
}

} // namespace
