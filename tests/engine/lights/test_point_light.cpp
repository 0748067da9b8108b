// The point light and its surface: direct-lighting samples with their
// geometry factor, uniform emission directions, direction UVs and the
// light's radiance and tracing densities.

#include "tests/engine/material_fixture.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/base/surface_samples.h"
#include "engine/geometry/point_surface.h"
#include "engine/lights/emitter_point.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <cmath>
#include <random>

namespace {

using namespace tq::quelt;
using engine_test::makeContext;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using engine_test::ScriptedRandom;
using tq::quelt_sdk::AttrType;

constexpr double pi = 3.141592653589793;

// A pure translation: the offset sits in the fourth column, so at(1, 2, 3) puts an instance's
// origin at (1, 2, 3).
Matrix4d at(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

TEST(PointSurface, DirectLightingSamples)
{
    PointSurface light;
    Instance instance;
    // The light has no position of its own; it comes from the instance, so the matrices must be
    // set before any sampling.
    instance.updateMatrixes(at(1, 2, 3), true);

    HitPoint hp{};
    hp.kind = HitPoint::kindSurfaceless;
    hp.position = float3{1.f, 2.f, 7.f};
    SampleEmitterDL s{};
    s.instance = &instance;
    ASSERT_TRUE(light.onSampleEmitterDL(s, hp, 0.f, float2{0.5f, 0.5f}));
    // The receiver is 4 units up the z axis from the light, so the inverse square of the distance
    // gives 1/16.
    EXPECT_NEAR(s.geometryTerm, 1.f / 16.f, 1e-7f);
    EXPECT_EQ(s.pdf, 1.f);
    EXPECT_NE(s.flags & SampleEmitterDL::flagAreaBased, 0u);
    EXPECT_NEAR(s.normal.z, 1.f, 1e-6f); // toward the shading point

    // A shading point at the light has no direction to it.
    hp.position = float3{1.f, 2.f, 3.f};
    SampleEmitterDL at{};
    at.instance = &instance;
    EXPECT_FALSE(light.onSampleEmitterDL(at, hp, 0.f, float2{0.5f, 0.5f}));

    // The double-precision form: the light's position, facing the receiver.
    SurfaceSample area{};
    // The position is both input and output: the receiver goes in and the light's position comes
    // back. From (1, 2, 3) to (4, 6, 3) the offset is (3, 4, 0) with length 5, hence the normal
    // (0.6, 0.8, 0). The field must be set again before the next call.
    area.position = double3{4, 6, 3};
    ASSERT_TRUE(light.onGenerateAreaSampleDL(area, instance, nullptr, 0.f, float2{}, 0.0, false, false));
    EXPECT_EQ(area.position.x, 1.0);
    EXPECT_NEAR(area.normal.x, 0.6f, 1e-6f);
    EXPECT_NEAR(area.normal.y, 0.8f, 1e-6f);
    area.position = double3{1, 2, 3};
    EXPECT_FALSE(light.onGenerateAreaSampleDL(area, instance, nullptr, 0.f, float2{}, 0.0, false, false));

    PdfEmitterDL pdf{};
    ASSERT_TRUE(light.onPdfEmitterDL(pdf));
    EXPECT_EQ(pdf.pdf, 1.f);
    EXPECT_EQ(pdf.flags, PdfEmitterDL::flagAreaPdf);
    // A point is chosen with certainty, so the density is 1 even for all-zero arguments.
    EXPECT_EQ(light.onComputePdfAreaSampleDL(instance, double3{}, float2{}, 0, nullptr, double3{}, float3{}, false,
                                             false),
              1.0);

    // Visibility: the light in front of or behind the plane through p.
    float3 const p{1.f, 2.f, 0.f};
    // The light is at z = 3 and p at z = 0, so it lies in front for the normal +z. Flipping the
    // normal puts it behind, which the last call still accepts with both flags true.
    EXPECT_TRUE(light.onIsVisibleByNormalsSingleSide(p, float3{0, 0, 1}, instance, true));
    EXPECT_FALSE(light.onIsVisibleByNormalsSingleSide(p, float3{0, 0, 1}, instance, false));
    EXPECT_TRUE(light.onIsVisibleByNormalsBPT(p, float3{0, 0, 1}, instance, true, false));
    EXPECT_FALSE(light.onIsVisibleByNormalsBPT(p, float3{0, 0, 1}, instance, false, false));
    EXPECT_TRUE(light.onIsVisibleByNormalsBPT(p, float3{0, 0, -1}, instance, true, true));
}

TEST(PointSurface, EmissionDirectionsAreUniform)
{
    PointSurface light;
    Instance instance;
    instance.updateMatrixes(at(0, 0, 0), true);
    SurfaceSample s{};
    // The second random number sets the height: 0 gives exactly z = 1 and 1 gives exactly z = -1.
    // The first one only turns around the axis, so it has no effect at these poles.
    ASSERT_TRUE(light.onGenerateAreaSample(s, instance, 0.f, float2{0.3f, 0.f}));
    EXPECT_EQ(s.normal.z, 1.f);
    ASSERT_TRUE(light.onGenerateAreaSample(s, instance, 0.f, float2{0.3f, 1.f}));
    EXPECT_EQ(s.normal.z, -1.f);

    std::mt19937 rng(11u);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    // Slices of equal height cut equal areas from a sphere, so all 80 bins expect the same count,
    // 160000 / 80 = 2000.
    constexpr int zBins = 10, phiBins = 8, n = 160000;
    double counts[zBins][phiBins] = {};
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(light.onGenerateAreaSample(s, instance, 0.f, float2{uniform(rng), uniform(rng)}));
        // z = 1 would land on index 10, one past the last bin, so it is held at 9.
        int const zb = std::min(zBins - 1, int((s.normal.z + 1.f) / 2.f * zBins));
        // atan2 gives angles from -pi to pi; negative ones move up a full turn so that the bins
        // run from 0 to 2 pi.
        double phi = std::atan2(s.normal.y, s.normal.x);
        if (phi < 0)
            phi += 2 * pi;
        counts[zb][std::min(phiBins - 1, int(phi / (2 * pi) * phiBins))] += 1;
        EXPECT_EQ(s.pdf, 1.0);
    }
    double chi = 0, expected = double(n) / (zBins * phiBins);
    for (auto const& row : counts)
        for (double c : row)
            chi += (c - expected) * (c - expected) / expected;
    // With 80 bins and a fixed total there are 79 degrees of freedom, and a uniform source exceeds
    // 124 only about once in a thousand seeds.
    EXPECT_LT(chi, 124.0);
}

TEST(PointSurface, DirectionUvsAndAreas)
{
    PointSurface light;
    struct Case {
        float3 direction;
        // A negative u means it is not checked: at the poles on the y axis the angle around that
        // axis is undefined.
        float u, v;
    } const cases[] = {
        {{0, 1, 0}, -1.f, 1.f},
        {{0, -1, 0}, -1.f, 0.f},
        {{1, 0, 0}, 1.f, 0.5f},
        {{-1, 0, 0}, 0.5f, 0.5f},
    };
    for (Case const& c : cases) {
        // Checking u in the first slot and v in the last also shows that the result reaches both
        // ends of the array.
        float2 uvs[16];
        light.onComputeUVs(uvs, c.direction, float2{}, 0);
        if (c.u >= 0.f) {
            EXPECT_NEAR(uvs[0].x, c.u, 1e-6f);
        }
        EXPECT_NEAR(uvs[15].y, c.v, 1e-6f);
    }

    Instance instance;
    InstanceEmitterData data;
    // Starts with stale areas and a non-zero total, so that the reset to nothing is visible.
    ASSERT_TRUE(data.areas.create(3));
    data.totalArea = 5.0;
    instance.emitterData = &data;
    light.onPrecomputeAreas(instance);
    EXPECT_EQ(data.areas.size, 0u);
    EXPECT_EQ(data.totalArea, 0.0);
    EXPECT_TRUE(light.onIsAreaZero());
    EXPECT_EQ(light.onGetNumElements(), 1u);
}

class PointLight : public MaterialNodesTest {};

TEST_F(PointLight, IntensityColourAndTracing)
{
    Node node = make("pointLight", "p");
    add(node, "intensity", AttrType::Real, 2.0);
    add(node, "multiplier", AttrType::Real, 5.0);
    // Red is above 1 on purpose: it is clamped to 1 while the others keep their values. Dividing
    // by the largest component would have turned green into 0.5 / 3.
    add(node, "color", AttrType::Rgba, tq::math::Rgbad{{3.0, 0.5, 0.2, 1.0}});
    EmitterPoint light{node};
    EXPECT_FLOAT_EQ(light.intensityScale, 0.06f);
    EXPECT_EQ(light.lightColor.r, 1.f);
    EXPECT_EQ(light.lightColor.g, 0.5f);
    EXPECT_FLOAT_EQ(light.lightColor.b, 0.2f);
    EXPECT_EQ(light.lobeCount, 0u);
    EXPECT_EQ(light.contextSize, sizeof(MaterialContext));
    EXPECT_FALSE(light.onRadianceRequireChannelsUV());
    // This value is a divisor below, so the test stops here if it is close to zero.
    ASSERT_GT(light.whiteRadiant, 1e-9);

    VectorizedData spectral{};
    // Red rises and blue falls from lane to lane, so swapped lanes or primaries change the result.
    for (int i = 0; i < 8; ++i) {
        spectral.emissionRed[i] = 0.3f + 0.01f * float(i);
        spectral.emissionGreen[i] = 0.4f;
        spectral.emissionBlue[i] = 0.3f - 0.01f * float(i);
    }
    SpecF expected;
    colourSpectrum(expected, Rgb{1.f, 0.5f, 0.2f}, spectral);
    float const factor = float(light.intensityScale / light.whiteRadiant);
    // Filled with -1 so that a lane left unwritten cannot pass for a result.
    SpecF byDl = specFilled(-1.f), traced = specFilled(-1.f);
    light.onRadianceByDL(byDl, spectral, SampleEmitterDL{});
    light.onTraceRadiance(traced, spectral, EmitterSample{}, float3{0, 0, 1}, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(byDl.v[i], expected.v[i] * factor);
        EXPECT_EQ(traced.v[i], byDl.v[i]);
    }

    // No path ever hits it; light paths leave along the sampled normal.
    auto big = makeContext();
    ScriptedRandom rng;
    SpecF const ior = specFilled(1.f);
    big->context.woLocal = float3{7.f, 7.f, 7.f};
    EXPECT_FALSE(light.onHit(big->context, rng, float3{0, 0, 1}, float3{0, 0, 1}, ior, nullptr, 0, false));
    EXPECT_EQ(big->context.woLocal.x, 7.f);
    // The direction is at right angles to the frame's normal and still has the full density:
    // uniform over the whole sphere, 1 / (4 pi), with no cosine.
    EXPECT_DOUBLE_EQ(light.onTracePdf(double3{0, 1, 0}, double3{4, 5, 6}, TangentFrame(float3{0, 0, 1})),
                     1.0 / (4 * pi));
    SpecF weight{};
    double3 origin{}, position{1, 2, 3}, direction{};
    TangentFrame const frame(float3{0.f, 0.6f, 0.8f});
    // The direction is the frame's normal, already drawn by the surface, so y is 0.6. The weight
    // is the inverse of the returned density, 4 pi.
    EXPECT_NEAR(light.onTrace(weight, origin, position, direction, frame, double2{0.1, 0.2}), 1.0 / (4 * pi), 1e-15);
    EXPECT_FLOAT_EQ(direction.y, 0.6);
    EXPECT_EQ(origin.z, 3.0);
    EXPECT_FLOAT_EQ(weight.v[5], float(4 * pi));
}

TEST_F(PointLight, AConnectedColourAsksForUvsButStaysConstant)
{
    Node node = make("pointLight", "p");
    add(node, "color", AttrType::Rgba, tq::math::Rgbad{{0.5, 0.5, 0.5, 1.0}});
    EmitterPoint plain{node};
    EXPECT_FALSE(plain.onRadianceRequireChannelsUV());
    Node textured = make("pointLight", "t");
    tq::quelt_sdk::Input color = add(textured, "color", AttrType::Rgba, tq::math::Rgbad{{0.5, 0.5, 0.5, 1.0}});
    // Whether a real output may feed a colour is up to the node library, so a refusal skips the
    // test instead of failing it.
    if (!color.connect(valueOutput("v", 0.25)))
        GTEST_SKIP() << "a real output cannot feed a colour here";
    EmitterPoint light{textured};
    // Both nodes hold the same grey, so the connection alone makes the difference.
    EXPECT_TRUE(light.onRadianceRequireChannelsUV());
}

} // namespace
