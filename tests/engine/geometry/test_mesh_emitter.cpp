// The mesh as a light: irradiance estimated through its direct-light samples
// against the exact polygon formula on every sampling path, densities that
// agree with the samples, the choice of path and candidates, world areas,
// area samples and the forwarding to a proxy.

#include "tests/engine/mesh_test_support.h"

#include "engine/base/hit_point.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace mesh_test;
using namespace tq::quelt;

constexpr std::uint32_t front = SampleEmitterDL::flagFrontAccepted;
constexpr std::uint32_t back = SampleEmitterDL::flagBackAccepted;

// Uniform floats in [0, 1) from a seeded engine: 24 random bits.
struct Uniform {
    std::mt19937 engine;
    explicit Uniform(unsigned seed) : engine(seed) {}
    float operator()() { return float(engine() >> 8) * 0x1.0p-24f; }
};

// An emitting instance of a mesh, prepared as the render preparation does:
// matrices first, then the world triangles, then the areas.
struct Light {
    TestMesh m;
    Instance instance;
    InstanceEmitterData record;

    void prepare(Matrix4d const& matrix = Matrix4d::identity())
    {
        m.bind();
        instance.intersector = &m.mesh;
        instance.updateMatrixes(matrix, true);
        instance.emitterData = &record;
        record.instance = &instance;
        m.mesh.onPrepareOptimizedEmitter(instance);
        m.mesh.onPrecomputeAreas(instance);
    }

    // A triangle given in object space; it emits to the side of
    // (p1 - p0) × (p2 - p0).
    void triangle(float3 a, float3 b, float3 c)
    {
        auto const i = static_cast<unsigned>(m.p.size());
        m.p.insert(m.p.end(), {a, b, c});
        m.tris.push_back(uint3{i, i + 1, i + 2});
    }

    // The square [x0, x0 + size] × [y0, y0 + size] at height z as two
    // triangles emitting downwards.
    void squareDown(float x0, float y0, float z, float size)
    {
        float3 const q0{x0, y0, z}, q1{x0, y0 + size, z}, q2{x0 + size, y0 + size, z}, q3{x0 + size, y0, z};
        triangle(q0, q1, q2);
        triangle(q0, q2, q3);
    }

    bool sample(SampleEmitterDL& s, HitPoint const& hit, std::uint32_t flags, float u, float2 xi) const
    {
        s = SampleEmitterDL{};
        s.instance = &instance;
        s.flags = flags;
        return m.mesh.onSampleEmitterDL(s, hit, u, xi);
    }
};

// A receiving point without push-off, so that distances are exact.
HitPoint receiver(float3 position, float3 normal)
{
    HitPoint h{};
    h.position = h.frontPosition = h.backPosition = position;
    h.normal = h.altNormal = normal;
    h.kind = HitPoint::kindSurface;
    return h;
}

// The irradiance at x (normal n) from a polygon of unit radiance that lies
// wholly above x's plane: half the sum over the edges of the angle each
// subtends times the cosine of its plane with n (Lambert's formula).
double exactIrradiance(std::vector<float3> const& polygon, float3 x, float3 n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        float3 const p = polygon[i], q = polygon[(i + 1) % polygon.size()];
        double a[3] = {double(p.x) - x.x, double(p.y) - x.y, double(p.z) - x.z};
        double b[3] = {double(q.x) - x.x, double(q.y) - x.y, double(q.z) - x.z};
        double const la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        double const lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int k = 0; k < 3; ++k) {
            a[k] /= la;
            b[k] /= lb;
        }
        double g[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        double const lg = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        double const angle = std::acos(std::fmin(1.0, std::fmax(-1.0, a[0] * b[0] + a[1] * b[1] + a[2] * b[2])));
        sum += angle * (g[0] * n.x + g[1] * n.y + g[2] * n.z) / lg;
    }
    return 0.5 * std::fabs(sum);
}

struct Estimate {
    double mean = 0.0;
    double standardError = 0.0;
};

// The irradiance estimated from n direct-light samples: the receiver's cosine
// over the density, converted to solid angle for area samples.
Estimate estimateIrradiance(Light const& light, HitPoint const& hit, int n, unsigned seed)
{
    Uniform uniform(seed);
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        float const u = uniform();
        float2 const xi{uniform(), uniform()};
        SampleEmitterDL s;
        double f = 0.0;
        if (light.sample(s, hit, front, u, xi)) {
            double const cosine = std::fmax(0.0, dot3(hit.normal, s.direction));
            f = (s.flags & SampleEmitterDL::flagAreaBased) ? cosine * s.geometryTerm / s.pdf : cosine / s.pdf;
        }
        sum += f;
        squares += f * f;
    }
    Estimate e;
    e.mean = sum / n;
    e.standardError = std::sqrt(std::fmax(0.0, squares / n - e.mean * e.mean) / n);
    return e;
}

// Rotated about z, scaled unevenly and moved: the light keeps facing down.
Matrix4d placement()
{
    double const c = std::cos(0.5), s = std::sin(0.5);
    Matrix4d m = Matrix4d::identity();
    m.m[0][0] = 2.0 * c;
    m.m[0][1] = -1.5 * s;
    m.m[1][0] = 2.0 * s;
    m.m[1][1] = 1.5 * c;
    m.m[0][3] = 1.0;
    m.m[1][3] = -1.0;
    m.m[2][3] = 3.0;
    return m;
}

// The lights of the irradiance and density checks, each with its receiver
// and the outline of what it emits from, in world space.
struct Scenario {
    char const* what;
    std::unique_ptr<Light> light;
    HitPoint hit;
    std::vector<float3> outline;
};

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> out;
    Matrix4d const m = placement();
    auto world = [&](float x, float y, float z) { return transformPoint(m, float3{x, y, z}); };
    float3 const up{0.f, 0.f, 1.f};
    // Two triangles close by (solid-angle sampling) and far away (area
    // sampling).
    struct Square {
        char const* what;
        float3 receiver;
    };
    for (Square const& q : {Square{"two triangles near", {0.2f, 0.3f, -0.6f}},
                            Square{"two triangles far", {0.7f, 0.4f, -10.f}}}) {
        auto light = std::make_unique<Light>();
        light->squareDown(0.f, 0.f, 0.f, 1.f);
        light->prepare(m);
        float3 const below = world(q.receiver.x, q.receiver.y, q.receiver.z);
        out.push_back({q.what, std::move(light), receiver(below, up),
                       {world(0, 0, 0), world(0, 1, 0), world(1, 1, 0), world(1, 0, 0)}});
    }
    {
        // 4 × 5 squares: 40 triangles, the uniform path.
        auto light = std::make_unique<Light>();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x)
                light->squareDown(0.25f * float(x), 0.2f * float(y), 0.f, 0.2f);
        light->prepare(m);
        float3 const below = world(0.3f, 0.4f, -0.5f);
        // Gaps between the columns: no outline, the exact value is summed
        // per triangle.
        out.push_back({"40 triangles", std::move(light), receiver(below, up), {}});
    }
    {
        // A trapezoid whose halves (a, b, d) and (c, d, b) differ fourfold in
        // area, seen from near its wide end.
        auto light = std::make_unique<Light>();
        light->m.p = {{-2.f, -1.f, 0.f}, {2.f, -1.f, 0.f}, {0.5f, 1.f, 0.f}, {-0.5f, 1.f, 0.f}};
        // Listed so that (b - a) × (d - a) points down, toward the receiver.
        light->m.polys = {uint4{0, 3, 2, 1}};
        light->prepare();
        out.push_back({"trapezoid quad", std::move(light), receiver(float3{1.5f, -0.8f, -0.6f}, up),
                       {{-2.f, -1.f, 0.f}, {-0.5f, 1.f, 0.f}, {0.5f, 1.f, 0.f}, {2.f, -1.f, 0.f}}});
    }
    return out;
}

// The exact irradiance of a scenario: from its outline, or summed over its
// triangles when it has none.
double exactOf(Scenario const& s)
{
    if (!s.outline.empty())
        return exactIrradiance(s.outline, s.hit.position, s.hit.normal);
    double sum = 0.0;
    std::uint64_t const n = s.light->m.mesh.triangles.size;
    std::vector<float3> triangle(3);
    Matrix4d const& m = s.light->instance.matrix;
    for (std::uint64_t i = 0; i < n; ++i) {
        uint3 const t = s.light->m.tris[i];
        triangle = {transformPoint(m, s.light->m.p[t.x]), transformPoint(m, s.light->m.p[t.y]),
                    transformPoint(m, s.light->m.p[t.z])};
        sum += exactIrradiance(triangle, s.hit.position, s.hit.normal);
    }
    return sum;
}

TEST(MeshEmitter, IrradianceMatchesThePolygonFormulaOnEveryPath)
{
    for (Scenario const& s : scenarios()) {
        SCOPED_TRACE(s.what);
        double const exact = exactOf(s);
        Estimate const e = estimateIrradiance(*s.light, s.hit, 200000, 7);
        EXPECT_GT(exact, 1e-4);
        EXPECT_LT(e.standardError, 0.05 * exact);
        EXPECT_NEAR(e.mean, exact, 3.0 * e.standardError) << "exact " << exact;
    }
}

TEST(MeshEmitter, DensityEqualsWhatEachSampleRecorded)
{
    std::vector<Scenario> all = scenarios();
    {
        // Three triangles, one facing away: the density counts the two
        // candidates, not all three.
        auto light = std::make_unique<Light>();
        light->squareDown(0.f, 0.f, 1.f, 1.f);
        light->triangle({2.f, 0.f, 1.f}, {3.f, 0.f, 1.f}, {2.f, 1.f, 1.f});
        light->prepare();
        all.push_back({"a triangle facing away", std::move(light), receiver({0.5f, 0.5f, 0.f}, {0, 0, 1}), {}});
    }
    for (Scenario const& s : all) {
        SCOPED_TRACE(s.what);
        Uniform uniform(11);
        int recorded = 0;
        for (int i = 0; i < 200; ++i) {
            SampleEmitterDL sample;
            float const u = uniform();
            float2 const xi{uniform(), uniform()};
            if (!s.light->sample(sample, s.hit, front, u, xi))
                continue;
            ++recorded;
            PdfEmitterDL query{};
            query.instance = &s.light->instance;
            query.point = s.hit.frontPosition;
            query.originNormal = s.hit.normal;
            query.element = sample.element;
            query.flags = front;
            ASSERT_TRUE(s.light->m.mesh.onPdfEmitterDL(query));
            EXPECT_FLOAT_EQ(query.pdf, sample.pdf);
            EXPECT_EQ((query.flags & PdfEmitterDL::flagAreaPdf) != 0,
                      (sample.flags & SampleEmitterDL::flagAreaBased) != 0);
        }
        EXPECT_GT(recorded, 150);
    }
}

// What a sample records, whichever way it was drawn.
enum class Outcome { solidAngle, area, none };

TEST(MeshEmitter, PathAndCandidateChoice)
{
    struct Case {
        char const* what;
        void (*build)(Light&);
        float3 position, normal;
        std::uint32_t flags;
        Outcome outcome;
        // Elements samples may come from (bits).
        std::uint64_t elements;
    };
    Case const cases[] = {
        {"32 triangles: the small path, by solid angle when near",
         [](Light& l) {
             for (int i = 0; i < 16; ++i)
                 l.squareDown(float(i % 4) - 2.f, float(i / 4) - 2.f, 0.3f, 1.f);
         },
         {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, front, Outcome::solidAngle, ~0ull},
        {"33 triangles: the uniform path, always by area",
         [](Light& l) {
             for (int i = 0; i < 16; ++i)
                 l.squareDown(float(i % 4) - 2.f, float(i / 4) - 2.f, 0.3f, 1.f);
             l.triangle({5.f, 5.f, 0.3f}, {5.f, 5.1f, 0.3f}, {5.1f, 5.f, 0.3f});
         },
         {0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, front, Outcome::area, ~0ull},
        {"area just under 1/32 at distance 1: by area",
         [](Light& l) { l.triangle({0.f, 0.f, 1.f}, {0.f, 0.225f, 1.f}, {0.25f, 0.f, 1.f}); },
         {0.25f / 3.f, 0.075f, 0.f}, {0.f, 0.f, 1.f}, front, Outcome::area, 1},
        {"area just over 1/32 at distance 1: by solid angle",
         [](Light& l) { l.triangle({0.f, 0.f, 1.f}, {0.f, 0.275f, 1.f}, {0.25f, 0.f, 1.f}); },
         {0.25f / 3.f, 0.275f / 3.f, 0.f}, {0.f, 0.f, 1.f}, front, Outcome::solidAngle, 1},
        {"a zero-area triangle gives nothing",
         [](Light& l) { l.triangle({0.f, 0.f, 1.f}, {1.f, 0.f, 1.f}, {2.f, 0.f, 1.f}); },
         {0.5f, 0.f, 0.f}, {0.f, 0.f, 1.f}, front | back, Outcome::none, 0},
        {"reflection-only below the light's front: facing triangles only",
         [](Light& l) {
             l.squareDown(0.f, 0.f, 1.f, 1.f);
             // Beside them, facing up, away from the receiver.
             l.triangle({2.f, 0.f, 1.f}, {3.f, 0.f, 1.f}, {2.f, 1.f, 1.f});
         },
         {0.5f, 0.5f, 0.f}, {0.f, 0.f, 1.f}, front, Outcome::solidAngle, 0b11},
        {"reflection-only above the light's back: nothing",
         [](Light& l) { l.squareDown(0.f, 0.f, 1.f, 1.f); },
         {0.5f, 0.5f, 2.f}, {0.f, 0.f, -1.f}, front, Outcome::none, 0},
        {"the light wholly behind the shading plane: nothing",
         [](Light& l) { l.squareDown(0.f, 0.f, 1.f, 1.f); },
         {0.5f, 0.5f, 0.f}, {0.f, 0.f, -1.f}, front, Outcome::none, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Light light;
        c.build(light);
        light.prepare();
        HitPoint const hit = receiver(c.position, c.normal);
        Uniform uniform(3);
        for (int i = 0; i < 64; ++i) {
            SampleEmitterDL s;
            float const u = uniform();
            float2 const xi{uniform(), uniform()};
            bool const ok = light.sample(s, hit, c.flags, u, xi);
            if (c.outcome == Outcome::none) {
                EXPECT_FALSE(ok);
                continue;
            }
            ASSERT_TRUE(ok) << i;
            EXPECT_EQ((s.flags & SampleEmitterDL::flagAreaBased) != 0, c.outcome == Outcome::area) << i;
            EXPECT_TRUE((c.elements >> s.element) & 1u) << s.element;
        }
    }
}

TEST(MeshEmitter, DegenerateElementsHaveNoDensity)
{
    Light light;
    light.triangle({0.f, 0.f, 1.f}, {1.f, 0.f, 1.f}, {2.f, 0.f, 1.f});
    light.prepare();
    PdfEmitterDL query{};
    query.instance = &light.instance;
    query.point = float3{0.5f, 0.f, 0.f};
    query.originNormal = float3{0.f, 0.f, 1.f};
    query.element = 0;
    query.flags = front;
    EXPECT_FALSE(light.m.mesh.onPdfEmitterDL(query));
    SurfaceSample area{};
    EXPECT_FALSE(light.m.mesh.onGenerateAreaSample(area, light.instance, 0.5f, {0.5f, 0.5f}));
    EXPECT_EQ(light.m.mesh.onComputePdfAreaSample(0, light.instance), 0.0);
}

TEST(MeshEmitter, WorldAreas)
{
    struct Case {
        char const* what;
        std::vector<float3> points;
        std::vector<uint4> polygons;
        Matrix4d matrix;
        double total;
        bool inverse;
    };
    Matrix4d scaled = Matrix4d::identity();
    scaled.m[0][0] = 3.0;
    scaled.m[1][1] = 0.5;
    std::vector<float3> const square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Case const cases[] = {
        {"empty mesh", {}, {}, Matrix4d::identity(), 0.0, false},
        {"unit square under scales 3 and 0.5", square, {uint4{0, 1, 2, 3}}, scaled, 1.5, true},
        {"a triangle as a polygon", square, {uint4{0, 1, 2, 2}}, Matrix4d::identity(), 0.5, true},
        // Split on b-d as the ray tracer splits it: 1/2 + √3/2, where the
        // a-c split would give √2.
        {"a bent quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {uint4{0, 1, 2, 3}}, Matrix4d::identity(),
         0.5 + 0.5 * std::sqrt(3.0), true},
        // Its area, 5e-27, is below what single precision resolves.
        {"total below 1e-24", {{0, 0, 0}, {1e-13f, 0, 0}, {0, 1e-13f, 0}}, {uint4{0, 1, 2, 2}},
         Matrix4d::identity(), 0.0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Light light;
        light.m.p = c.points;
        light.m.polys = c.polygons;
        light.prepare(c.matrix);
        EXPECT_NEAR(light.record.totalArea, c.total, 1e-6 * c.total + 1e-30);
        EXPECT_EQ(light.record.areas.size, c.polygons.size());
        if (c.inverse)
            EXPECT_NEAR(light.record.inverseTotalArea, 1.0 / c.total, 1e-6 / c.total);
        else
            EXPECT_EQ(light.record.inverseTotalArea, 0.0);
    }
}

TEST(MeshEmitter, AreaSamplesPickElementsUniformly)
{
    struct Case {
        char const* what;
        float u;
        bool triangles;
        Index element;
    };
    Case const cases[] = {
        {"u = 0", 0.f, true, 0},
        {"u just below 1, triangles", 0x1.fffffep-1f, true, 39},
        {"u = 1, triangles", 1.f, true, 39},
        {"u just below 1, polygons", 0x1.fffffep-1f, false, 39},
        {"u = 0.5, polygons", 0.5f, false, 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Light light;
        for (int i = 0; i < 40; ++i) {
            float const x = float(i);
            if (c.triangles) {
                light.triangle({x, 0.f, 0.f}, {x, 1.f, 0.f}, {x + 0.5f + 0.01f * x, 0.f, 0.f});
            } else {
                auto const k = static_cast<unsigned>(light.m.p.size());
                light.m.p.insert(light.m.p.end(), {{x, 0.f, 0.f}, {x + 0.5f, 0.f, 0.f}, {x + 0.5f, 1.f + 0.1f * x, 0.f},
                                                   {x, 1.f, 0.f}});
                light.m.polys.push_back(uint4{k, k + 1, k + 2, k + 3});
            }
        }
        light.prepare(placement());
        SurfaceSample s{};
        ASSERT_TRUE(light.m.mesh.onGenerateAreaSample(s, light.instance, c.u, {0.3f, 0.6f}));
        EXPECT_EQ(s.element, c.element);
        double const area = light.record.areas[c.element];
        EXPECT_NEAR(s.pdf, 1.0 / (40.0 * area), 1e-6 * s.pdf);
        EXPECT_EQ(s.pdf, light.m.mesh.onComputePdfAreaSample(c.element, light.instance));
        // On the element's world plane, z = 3 under the placement.
        EXPECT_NEAR(s.position.z, 3.0, 1e-5);
        EXPECT_NEAR(std::fabs(s.normal.z), 1.f, 1e-5f);
    }
}

// A proxy that answers every emitter slot with values of its own.
class RecordingProxy final : public Surface {
public:
    std::uint64_t onGetNumElements() const override { return 1; }
    void onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const override {}
    bool onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const override { return false; }
    bool onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
               Material const&) const override
    {
        return false;
    }
    void onPrepareOptimizedEmitter(Instance&) override { ++prepared; }
    void onPrecomputeAreas(Instance&) override { ++areas; }
    bool onSampleEmitterDL(SampleEmitterDL& s, HitPoint const&, float u, float2 uv) const override
    {
        s.pdf = u + uv.x + uv.y;
        s.element = 77;
        return true;
    }
    bool onPdfEmitterDL(PdfEmitterDL& pdf) const override
    {
        pdf.pdf = 0.125f;
        return false;
    }
    bool onGenerateAreaSample(SurfaceSample& s, Instance const&, float, float2) const override
    {
        s.element = 5;
        s.pdf = 2.5;
        return true;
    }
    double onComputePdfAreaSample(Index element, Instance const&) const override { return 1000.0 + element; }

    int prepared = 0;
    int areas = 0;
};

TEST(MeshEmitter, AProxyAnswersForTheMesh)
{
    Light light;
    light.squareDown(0.f, 0.f, 1.f, 1.f);
    auto proxy = std::make_unique<RecordingProxy>();
    RecordingProxy const& seen = *proxy;
    light.m.mesh.proxy = std::move(proxy);
    light.prepare();
    EXPECT_EQ(seen.prepared, 1);
    EXPECT_EQ(seen.areas, 1);
    // The mesh's own areas were not written.
    EXPECT_EQ(light.record.areas.size, 0u);

    SampleEmitterDL s;
    HitPoint const hit = receiver({0.5f, 0.5f, 0.f}, {0.f, 0.f, 1.f});
    ASSERT_TRUE(light.sample(s, hit, front, 0.25f, {0.5f, 0.125f}));
    EXPECT_EQ(s.pdf, 0.875f);
    EXPECT_EQ(s.element, 77u);
    PdfEmitterDL query{};
    query.instance = &light.instance;
    EXPECT_FALSE(light.m.mesh.onPdfEmitterDL(query));
    EXPECT_EQ(query.pdf, 0.125f);
    SurfaceSample area{};
    EXPECT_TRUE(light.m.mesh.onGenerateAreaSample(area, light.instance, 0.5f, {0.5f, 0.5f}));
    EXPECT_EQ(area.element, 5u);
    EXPECT_EQ(area.pdf, 2.5);
    EXPECT_EQ(light.m.mesh.onComputePdfAreaSample(3, light.instance), 1003.0);
}

} // namespace
