// Energy-compensation lookups on tables filled with known values: bins and
// slices, the exits that leave weights alone, the conductor blend, the
// dielectric entering/exiting choice and the bidirectional placement.

#include "engine/bsdf/white_furnace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tq::quelt;
using WF = BsdfMSAWhiteFurnace;

// Entry i of every table holds a value that names it: normalisation
// 1 / (1 + row/256), compensation column/256 + slice, dielectric exit + 100.
class WhiteFurnace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WF::Create());
        for (std::uint32_t s = 0; s < WF::slices; ++s)
            for (std::uint32_t i = 0; i < WF::sliceEntries; ++i) {
                float const n = 1.f / (1.f + float(i >> 8) / 256.f);
                float const c = float(i & 255u) / 256.f + float(s);
                if (s == 0) {
                    WF::S_vDataConductorCosAngle[i] = {n, c};
                    WF::S_vDataConductorUniform[i] = {n * 0.5f, c * 2.f};
                }
                WF::S_vDataDielectricEnter[(s << 16) | i] = {n, c};
                WF::S_vDataDielectricExit[(s << 16) | i] = {n, c + 100.f};
            }
    }
    static void TearDownTestSuite() { WF::ResetToIdentity(); }
};

TEST_F(WhiteFurnace, BinsAndSlices)
{
    EXPECT_EQ(WF::Entry(float2{0.5f, 0.5f}, 0.f) >> 8, 128u);
    EXPECT_EQ(WF::Entry(float2{0.2f, 0.6f}, 0.f) >> 8, 112u);
    struct B {
        float v;
        std::uint32_t bin;
    } const bins[] = {{0.f, 0}, {0.5f, 128}, {1.f, 255}, {7.f, 255}, {-1.f / 256.f, 255}, {std::nanf(""), 255},
                      {-0.001f, 255}, {0.99999f, 255}};
    for (B const& b : bins)
        EXPECT_EQ(WF::Bin(b.v), b.bin) << b.v;

    EXPECT_NEAR(WF::S_aIors[3], 1.414296f, 1e-5f);
    EXPECT_NEAR(WF::S_aIors[15], 4.000937f, 1e-5f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WF::S_aIorsMapping[i], 0) << i;
    EXPECT_GT(WF::S_aIorsMapping[4], 0);
    EXPECT_LT(WF::S_aIorsMapping[113], 15);
    for (int i = 114; i < 128; ++i)
        EXPECT_EQ(WF::S_aIorsMapping[i], 15) << i;
    struct S {
        float x;
        std::uint32_t slice;
    } const slices[] = {{1.f, 0}, {1.5f, 4}, {1.414f, 3}, {1.0905f, 0}, {3.7f, 15}, {5.f, 15}, {2.f, 7}};
    for (S const& s : slices)
        EXPECT_EQ(WF::Slice(s.x), s.slice) << s.x;
    // A slice starts at its lower bound.
    EXPECT_EQ(WF::Slice(WF::S_aIors[3]), 4u);
    EXPECT_EQ(WF::Slice(WF::S_aIors[14]), 15u);
}

TEST_F(WhiteFurnace, ConductorLookups)
{
    SpecF const f0 = specFilled(0.5f);
    float3 const wi{0.f, 0.6f, 0.8f}, wo{0.f, 0.f, 0.5f};
    float2 const alpha{0.5f, 0.5f};
    // Entry (128, 128): C = (1/1.5, 0.5), U = (1/3, 1).
    SpecF w = specFilled(1.f);
    EXPECT_FLOAT_EQ(WF::AdjustConductor(w, 0.f, f0, wi, wo, alpha, 1.f), 1.5f);
    EXPECT_FLOAT_EQ(w.v[0], 1.f + 0.5f * 0.5f * 0.8f);
    w = specFilled(1.f);
    EXPECT_FLOAT_EQ(WF::AdjustConductor(w, 0.f, f0, wi, wo, alpha, 0.f), 3.f);
    EXPECT_FLOAT_EQ(w.v[7], 1.f + 0.5f * 1.f);
    // A blend carries the cosine on the cosine table's share.
    w = specFilled(1.f);
    float const n = 0.25f * (1.f / 3.f) + 0.75f * (1.f / 1.5f);
    EXPECT_FLOAT_EQ(WF::AdjustConductor(w, 0.f, f0, wi, wo, alpha, 0.75f), 1.f / n);
    EXPECT_FLOAT_EQ(w.v[0], 1.f + 0.5f * (1.f * 0.25f + 0.5f * 0.8f * 0.75f));
    // Too smooth: nothing changes.
    w = specFilled(1.f);
    EXPECT_EQ(WF::AdjustConductor(w, 0.f, f0, wi, wo, float2{0.5f, 0.003f}, 1.f), 1.f);
    EXPECT_EQ(w.v[0], 1.f);

    // Bidirectional: the rescale lands on the side rescaleFirst names.
    double3 const wid{0.0, 0.6, 0.8}, wod{0.0, 0.0, 0.5};
    SpecF v = specFilled(1.f), r = specFilled(1.f);
    auto const [p, q] = WF::AdjustConductorBPT(v, r, 0, 0, f0, wid, wod, alpha, true, false);
    // e1 at μ1 = 0.8 (column 204), e2 at μ2 = 0.5 (column 128); uniform table.
    float const N = 0.5f / 1.5f, T1 = 2.f * 204.f / 256.f, T2 = 2.f * 128.f / 256.f;
    EXPECT_FLOAT_EQ(p, 1.f / N);
    EXPECT_FLOAT_EQ(q, 1.f / N);
    EXPECT_FLOAT_EQ(v.v[0], 1.f + 0.5f * T1 * 1.6f);
    EXPECT_FLOAT_EQ(r.v[0], 1.f + 0.5f * T2);
    v = specFilled(1.f);
    r = specFilled(1.f);
    (void)WF::AdjustConductorBPT(v, r, 0, 0, f0, double3{0, 0, 0.01}, wod, alpha, false, false);
    EXPECT_FLOAT_EQ(r.v[0], 1.f + 0.5f * (2.f * 2.f / 256.f) * 16.f); // capped at 16
}

TEST_F(WhiteFurnace, DielectricLookups)
{
    float3 const wi{0.f, 0.f, -1.f}, wo{0.f, 0.f, 0.5f};
    float2 const alpha{0.5f, 0.5f};
    // Entering 1.0 → 1.5: slice 4 of the entering table; the reverse pair the exit table.
    SpecF w = specFilled(1.f);
    EXPECT_FLOAT_EQ(WF::AdjustDielectric(w, wi, wo, alpha, 1.f, 1.5f, 0.f, 2.f, true), 1.5f);
    EXPECT_FLOAT_EQ(w.v[0], 2.f + 4.5f);
    w = specFilled(1.f);
    (void)WF::AdjustDielectric(w, wi, wo, alpha, 1.5f, 1.f, 0.f, 1.f, true);
    EXPECT_FLOAT_EQ(w.v[0], 1.f + 104.5f);
    // Ratio within 1 %: only scaled.
    for (float far : {1.005f, 1.f / 1.005f}) {
        w = specFilled(1.f);
        EXPECT_EQ(WF::AdjustDielectric(w, wi, wo, alpha, 1.f, far, 0.f, 3.f, true), 1.f);
        EXPECT_EQ(w.v[3], 3.f);
    }
    // A sheet reads the conductor table even when smooth; no additive term.
    w = specFilled(1.f);
    EXPECT_FLOAT_EQ(WF::AdjustDielectric(w, wi, wo, float2{0.001f, 0.001f}, 1.f, 1.5f, 1.3f, 1.f, true),
                    1.f / WF::S_vDataConductorCosAngle[128].normalization);
    EXPECT_EQ(w.v[0], 1.f);

    // Bidirectional reflection from outside: both entries from the entering table.
    double3 const wid{0.0, 0.6, 0.8}, wod{0.0, 0.0, 0.5};
    SpecF v = specFilled(1.f), r = specFilled(0.5f);
    auto const [p, q] = WF::AdjustDielectricBPT(v, r, wid, wod, alpha, 1.f, 1.5f, 0.f, 1.f, true, true);
    float const T1 = 204.f / 256.f + 4.f, m = 0.5f;
    EXPECT_FLOAT_EQ(p, 1.5f);
    EXPECT_FLOAT_EQ(q, 1.5f);
    EXPECT_FLOAT_EQ(v.v[0], std::min((T1 + m) / m, 16.f));
    EXPECT_FLOAT_EQ(r.v[0], 0.5f + T1);
    // Transmission reads wi's entry from the other table.
    v = specFilled(1.f);
    r = specFilled(0.5f);
    (void)WF::AdjustDielectricBPT(v, r, double3{0, 0.6, -0.8}, wod, alpha, 1.f, 1.5f, 0.f, 1.f, true, true);
    EXPECT_FLOAT_EQ(r.v[0], 0.5f + 204.f / 256.f + 104.f);
    // Nothing to rescale against: only scaled.
    v = specFilled(1.f);
    r = specFilled(0.f);
    auto const [a, b] = WF::AdjustDielectricBPT(v, r, wid, wod, alpha, 1.f, 1.5f, 0.f, 2.f, false, true);
    EXPECT_EQ(a, 1.f);
    EXPECT_EQ(b, 1.f);
    EXPECT_EQ(v.v[0], 2.f);
}

} // namespace
