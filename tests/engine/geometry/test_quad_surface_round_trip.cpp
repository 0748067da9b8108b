// A direct-lighting sample of a flat light, followed as a ray back into
// Embree, must land where it was taken: the hit has the sample's uv, the hit
// record's texture coordinates are the ones the sample gives its emitter,
// and the density that the hit asks for is the one the sample carried. Run
// for the rectangle and for polygons of 0 (a disk), 3, 4 and 7 sides under
// scaling, rotating and mirroring placements.

#include "tests/engine/geometry/flat_light_kit.h"

#include "engine/base/surface_samples.h"
#include "engine/base/tangent_frame.h"
#include "engine/geometry/polygon_surface.h"
#include "engine/geometry/quad_surface.h"
#include "engine/materials/material_lambert.h"
#include "engine/sampling/sample_emitter_dl.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace tq::quelt;
using flat_light_test::pointAt;

// One named transform. The same matrix must place both the instance and its copy in the Embree
// scene.
struct Placement {
    char const* what;
    Matrix4d m;
    // Polygons take their area from a uniform scale only.
    bool uniform;
};

// Flips one local axis and so reverses handedness: a normal taken from the cross product of
// transformed edges would point the wrong way unless corrected.
Matrix4d const mirror{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

std::vector<Placement> placements()
{
    // Its scale is 1, and the mirrored and stretched placements build on it.
    Matrix4d const turned = flat_light_test::rotation(double3{1, -2, 0.5}, 2.1, 1.0, double3{-1, 0.5, 3});
    return {
        {"rotated", turned, true},
        {"scaled and rotated", flat_light_test::rotation(double3{0.3, 1, 1}, -0.9, 2.5, double3{4, 0, -2}), true},
        {"mirrored", flat_light_test::times(turned, mirror), true},
        {"stretched", flat_light_test::times(turned, Matrix4d{{{1.5, 0, 0, 0}, {0, 0.6, 0, 0}, {0, 0, 1, 0},
                                                                {0, 0, 0, 1}}}),
         false},
    };
}

// Draws light samples from one shading point, shoots each as a ray, and compares the hit with the
// sample. The surface type has to be named at the call, since it cannot be deduced from a lambda
// passed as std::function.
template <class S>
void roundTrip(std::string const& what, std::function<void(S&)> shape, Placement const& placement,
               double3 shadingLocal, bool solidAngle)
{
    SCOPED_TRACE(what + ", " + placement.what);
    RTCDevice device = rtcNewDevice(nullptr);
    ASSERT_NE(device, nullptr);
    {
        auto placed = std::make_unique<flat_light_test::Placed<S>>(placement.m, shape);
        S& surface = placed->surface;
        Instance const& instance = placed->instance;
        surface.onSetupEmbree(device);
        ASSERT_NE(surface.embreeScene, nullptr);
        // The rays below are in world space, so the surface's own local scene is wrapped in an
        // instance with the placement's matrix.
        RTCScene top = flat_light_test::instanceScene(device, surface.embreeScene, placement.m);
        MaterialLambert material{tq::quelt_sdk::Node()};

        float3 const p = placed->world(shadingLocal);
        // Facing the light, from its lit side.
        float3 const n = neg(instance.planeNormal);
        HitPoint const hp = pointAt(p, n);
        std::mt19937 rng(9u);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        constexpr int strata = 8;
        for (int i = 0; i < strata; ++i)
            for (int j = 0; j < strata; ++j) {
                // One jittered point in each of 8 × 8 strata covers the whole parameter square: i
                // = 3 with a jitter of 0.4 gives 0.425.
                float2 const u{(i + uniform(rng)) / strata, (j + uniform(rng)) / strata};
                SampleEmitterDL s{};
                s.instance = &instance;
                // The uv comparisons further down need the sample's uv, hence the second flag.
                s.flags = SampleEmitterDL::flagFrontAccepted | SampleEmitterDL::flagNeedsUVs;
                ASSERT_TRUE(surface.onSampleEmitterDL(s, hp, uniform(rng), u)) << u.x << ' ' << u.y;
                EXPECT_EQ((s.flags & SampleEmitterDL::flagAreaBased) == 0, solidAngle);
                EXPECT_GT(dot(s.normal, instance.planeNormal), 0.999f) << "emits toward the instance normal";

                RTCRayHit const rh = flat_light_test::trace(top, hp.frontPosition, s.direction);
                ASSERT_NE(rh.hit.geomID, RTC_INVALID_GEOMETRY_ID) << u.x << ' ' << u.y;
                // The tolerance is relative because distances range from under 1 to more than 60
                // across the placements.
                EXPECT_NEAR(rh.ray.tfar, s.distance, 2e-4f * s.distance);
                EXPECT_NEAR(rh.hit.u, s.uv.x, 2e-4f);
                EXPECT_NEAR(rh.hit.v, s.uv.y, 2e-4f);

                float3 local;
                HitPoint hit{};
                TangentFrame frame;
                float2 hitUvs[uvChannelCount];
                float2 sampleUvs[uvChannelCount];
                EXPECT_TRUE(surface.onHit(local, hit, frame, hitUvs, rh, instance, material)) << "the lit side";
                // The hit derives its texture coordinates from the ray hit, the sample from its
                // own uv. A textured light would look different to the two strategies if these
                // disagreed.
                surface.onComputeUVs(sampleUvs, s.normal, s.uv, 0);
                EXPECT_NEAR(hitUvs[5].x, sampleUvs[5].x, 2e-4f);
                EXPECT_NEAR(hitUvs[5].y, sampleUvs[5].y, 2e-4f);

                PdfEmitterDL pdf{};
                pdf.instance = &instance;
                pdf.point = hp.position;
                pdf.flags = SampleEmitterDL::flagFrontAccepted;
                // The density is asked for with the uv that Embree found, not the sample's, as a
                // path that happened to hit the light would do.
                pdf.uv = float2{rh.hit.u, rh.hit.v};
                ASSERT_TRUE(surface.onPdfEmitterDL(pdf));
                // Weights that combine light samples with chance hits only sum to one if both
                // sides report the same density for the same point.
                EXPECT_FLOAT_EQ(pdf.pdf, s.pdf);
                EXPECT_EQ((pdf.flags & PdfEmitterDL::flagAreaPdf) == 0, solidAngle);
            }

        // From behind, the light shows only its unlit side.
        HitPoint const behind = pointAt(placed->world(double3{0.1, 0.1, -0.7}), instance.planeNormal);
        // The point lies under the shape and faces it, so only the side it is on can cause the
        // refusal.
        SampleEmitterDL s{};
        s.instance = &instance;
        s.flags = SampleEmitterDL::flagFrontAccepted;
        EXPECT_FALSE(surface.onSampleEmitterDL(s, behind, 0.5f, float2{0.4f, 0.6f}));

        // The surface's scene and the scene that instances it are both given up while the device
        // is still held.
        surface.releaseEmbree();
        rtcReleaseScene(top);
    }
    rtcReleaseDevice(device);
}

TEST(FlatLightRoundTrip, Rectangle)
{
    auto const shape = [](QuadSurface& q) {
        q.width = 1.5f;
        q.height = 0.75f;
    };
    for (Placement const& placement : placements()) {
        // The local area is 1.125, so the branches part at a squared distance of 36 when nothing
        // is scaled. The near point has 0.41 and the far one about 625. A uniform scale multiplies
        // both sides alike, so the branch stays the same.
        roundTrip<QuadSurface>("near", shape, placement, double3{0.2, -0.1, 0.6}, true);
        roundTrip<QuadSurface>("far", shape, placement, double3{0.4, 0.3, 25.0}, false);
    }
}

TEST(FlatLightRoundTrip, Polygons)
{
    // Zero sides means a disk and has no sector angle; otherwise the full turn is split evenly,
    // about 0.898 radians for 7 sides. Polygons are expected to give area samples even at this
    // close point, where the rectangle switches to solid angle.
    for (std::uint32_t sides : {0u, 3u, 4u, 7u}) {
        auto const shape = [sides](PolygonalSurface& p) {
            p.radius = 0.8f;
            p.sides = sides;
            p.sectorAngle = sides >= 3 ? 6.2831853f / float(sides) : 0.f;
        };
        for (Placement const& placement : placements())
            if (placement.uniform)
                roundTrip<PolygonalSurface>(std::to_string(sides) + " sides", shape, placement,
                                            double3{0.2, -0.1, 0.6}, false);
    }
}

} // namespace
