// Reverse densities through participating media and the walks' stops: lane
// probabilities and their equal fallback, transmittance of very long
// segments, scattering events, spectral weights replaced or multiplied at a
// connection, and the flag that closes a walk toward the camera.

#include "tests/engine/atlas/mis_test_path.h"

namespace {

using mis_test::MisPath;
using mis_test::PathOptions;
using namespace tq::quelt;

constexpr double kRelative = 1e-6;

class AtlasMisDensities : public MisPath {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(build(PathOptions{})); }

    // A vertex at distance t from its parent along a branch through the
    // medium (extinction e, scattering s), cosine 0.5 at the parent,
    // 1 / distance^2 = 0.25.
    NodeTree vertexIn(SpecF const* e, SpecF const* s, double t, std::uint8_t kind = nodeSurface)
    {
        NodeTree v;
        v.kind = kind;
        v.t = t;
        v.inverseDistanceSquared = 0.25;
        v.branch.nested.attenuation = e;
        v.branch.nested.scattering = s;
        v.branch.cosine = 0.5;
        return v;
    }

    double backwards(NodeTree const& v, SpecF* a, bool scatterAtParent, SpecF const& laneWeight = specFilled(1.f))
    {
        return tiki->computeNodeBackwardsDataForMIS(thread, a, v, laneWeight, 2.0, 2, 0.f, scatterAtParent, false);
    }

    // What the same vertex gives without a medium: cosine, 1/d^2, density.
    static constexpr double kClear = 0.5 * 0.25 * 2.0;
};

TEST_F(AtlasMisDensities, LaneProbabilitiesFollowAlbedoAndWeightsOrFallBackToEqualShares)
{
    SpecF extinction{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}};
    SpecF transmittance;
    double mean = 0.0;
    double meanExtinct = 0.0;
    for (unsigned k = 0; k < 8; ++k) {
        transmittance.v[k] = std::exp(-2.f * extinction.v[k]);
        mean += 0.125 * transmittance.v[k];
        meanExtinct += 0.125 * transmittance.v[k] * extinction.v[k];
    }

    // No lane scatters: equal shares.
    SpecF const none = specFilled(0.f);
    NodeTree const dark = vertexIn(&extinction, &none, 2.0);
    SpecF a = specFilled(1.f);
    EXPECT_NEAR(backwards(dark, &a, false), kClear * mean, kRelative * kClear * mean);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(a.v[k], transmittance.v[k], 1e-6f) << "the weights take the transmittance";
    a = specFilled(1.f);
    EXPECT_NEAR(backwards(dark, &a, true), kClear * meanExtinct, kRelative * kClear * meanExtinct);

    // Every extinction at most 1e-24: no albedo, equal shares, nothing
    // absorbed; ending in a scattering event costs the tiny extinction.
    SpecF const tiny = specFilled(1e-25f);
    SpecF const scattering = specFilled(0.5f);
    NodeTree const thin = vertexIn(&tiny, &scattering, 2.0);
    a = specFilled(1.f);
    EXPECT_NEAR(backwards(thin, &a, false), kClear, kRelative * kClear);
    a = specFilled(1.f);
    EXPECT_NEAR(backwards(thin, &a, true), kClear * 1e-25, kRelative * kClear * 1e-25);

    // One lane carries all albedo-weighted weight: its transmittance alone.
    SpecF one = specFilled(0.f);
    one.v[5] = 0.3f;
    NodeTree const lane = vertexIn(&extinction, &one, 2.0);
    a = specFilled(1.f);
    EXPECT_NEAR(backwards(lane, &a, false), kClear * transmittance.v[5], kRelative * kClear);
}

TEST_F(AtlasMisDensities, VeryLongSegmentsKeepAFiniteTransmittance)
{
    SpecF const extinction = specFilled(1.f);
    SpecF const scattering = specFilled(0.5f);
    NodeTree const far = vertexIn(&extinction, &scattering, 1e6);
    SpecF a = specFilled(1.f);
    double const d = backwards(far, &a, false);
    double const floor = std::exp(-87.3);
    EXPECT_GT(d, 0.0);
    EXPECT_NEAR(d / (kClear * floor), 1.0, 1e-5);
    for (float v : a.v)
        EXPECT_NEAR(v / std::exp(-87.3f), 1.f, 1e-5f);
}

TEST_F(AtlasMisDensities, ScatteringEventsContinueWithTheAlbedoAndRescaleHugeWeights)
{
    SpecF extinction = specFilled(1.f);
    SpecF scattering = specFilled(0.25f);
    scattering.v[3] = 0.75f;
    NodeTree const event = vertexIn(&extinction, &scattering, 1.0, nodeMedium);
    SpecF a = specFilled(1e17f);
    double const d = backwards(event, &a, false);
    // Survival is the largest albedo, 0.75; the grey transmittance exp(-1)
    // is the lane mix whatever the shares.
    double const expected = kClear * 0.75 * std::exp(-1.0);
    EXPECT_NEAR(d, expected, kRelative * expected);
    // Weights past 1e16 were brought back to a largest lane of 1.
    for (float v : a.v)
        EXPECT_NEAR(v, std::exp(-1.f), 1e-6f);
}

TEST_F(AtlasMisDensities, ConnectionsReplaceOrMultiplyTheSpectralWeights)
{
    NodeTree v;
    v.kind = nodeSurface;
    SpecF lane = specFilled(0.5f);
    lane.v[2] = 0.9f;
    SpecF a = specFilled(3.f);
    double const clear =
        tiki->computeConnectionNodesDataForMIS(thread, &a, v, lane, 2.0, 2, 0.f, false, false, 4.0, 0.125, nullptr,
                                               nullptr, nullptr);
    EXPECT_DOUBLE_EQ(clear, 0.125 * 2.0);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(a.v[k], lane.v[k]) << "replaced";

    SpecF const extinction = specFilled(0.5f);
    SpecF const scattering = specFilled(0.25f);
    SpecF const albedo = specFilled(0.5f);
    a = specFilled(3.f);
    double const through = tiki->computeConnectionNodesDataForMIS(thread, &a, v, lane, 2.0, 2, 0.f, false, false, 4.0,
                                                                  0.125, &scattering, &extinction, &albedo);
    double const t = std::exp(-2.0);
    EXPECT_NEAR(through, 0.125 * 2.0 * t, kRelative * through);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_NEAR(a.v[k], 3.f * lane.v[k] * float(t), 1e-6f) << "multiplied";
    // Ending in a scattering event at the far end costs its extinction.
    a = specFilled(3.f);
    double const event = tiki->computeConnectionNodesDataForMIS(thread, &a, v, lane, 2.0, 2, 0.f, true, false, 4.0,
                                                                0.125, &scattering, &extinction, &albedo);
    EXPECT_NEAR(event, through * 0.5, kRelative * through);
}

TEST_F(AtlasMisDensities, TheFlagClosingAWalkTowardTheCamera)
{
    ImportanceNode& v2 = *cameraSide[1];
    ImportanceNode const& v1 = *cameraSide[0];
    NodeBranch leaving = emitterHit().branch;
    PdfAreaProduct const light = PdfAreaProduct::of(0.01);
    auto walk = [&]() {
        PdfAreaProduct const r =
            tiki->computeMisRemainingRadiance(thread, nullptr, thread.importanceTree, v2, leaving, light, 1, 0.f);
        return std::ldexp(r.mantissa, int(r.exponent));
    };
    double const join = std::pow(std::ldexp(v1.pdfArea.mantissa, int(v1.pdfArea.exponent)) * 0.01, 2.0);
    double const full = walk();
    EXPECT_GT(full, join * (1.0 + 1e-9)) << "the join at v1 and the camera term";

    // A flag on the vertex's producing branch keeps the join at its parent
    // and nothing beyond.
    v2.branch.flags |= branchFlagged;
    EXPECT_NEAR(walk(), join, 1e-12 * join);
    // A flag on the starting branch: nothing at all.
    v2.branch.flags &= std::uint16_t(~branchFlagged);
    leaving.flags |= branchFlagged;
    EXPECT_EQ(walk(), 0.0);
}

} // namespace
