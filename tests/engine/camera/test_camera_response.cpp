// The camera response curves: the built-in tables, the lookup and the
// operator around them.

#include "engine/camera/camera_response.h"
#include "engine/camera/camera_response_names.h"
#include "engine/camera/tonemapping_colour.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace tq::quelt;
using impl::CurveSharing;
using impl::cameraResponseCurves;
// Entries per table: 1024, as the axis runs in steps of 1/1023 from 0 to 1.
constexpr std::size_t n = impl::cameraResponseSamples;

// The operator takes and returns XYZ, while the expected values below are easier to state in RGB;
// these two convert on the way in and out.
float3 rgbToXyz(float3 c) { return impl::tonemapRgbToXyz(c); }
float3 xyzToRgb(float3 c) { return impl::tonemapXyzToRgb(c); }

// The block starts with the shared axis, followed by red, green and blue for each curve in turn.
// Curve 2, green, is table 1 + 3·2 + 1 = 8, so it starts at float 8192. Neither argument is
// range-checked.
float const* curveTable(std::size_t curve, int channel)
{
    return impl::cameraResponseTables() + (1 + 3 * curve + std::size_t(channel)) * n;
}

// Exact, case-sensitive search. An unknown name gives the number of curves, one past the last,
// which curveTable must not be given.
std::size_t curveIndex(std::string const& name)
{
    for (std::size_t c = 0; c < cameraResponseCurves.size(); ++c)
        if (cameraResponseCurves[c].name == name)
            return c;
    return cameraResponseCurves.size();
}

bool sameTable(float const* a, float const* b) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

TEST(CameraResponse, EveryTableKeepsTheCurveRules)
{
    float const* tables = impl::cameraResponseTables();
    ASSERT_NE(tables, nullptr);
    // The axis can be compared exactly because the division is done in double and rounded to float
    // once; dividing in float could differ in the last bit.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(tables[i], float(double(i) / 1023.0)) << "axis entry " << i;

    std::size_t allSame = 0;
    for (std::size_t c = 0; c < cameraResponseCurves.size(); ++c) {
        std::string const name(cameraResponseCurves[c].name);
        for (int ch = 0; ch < 3; ++ch) {
            float const* t = curveTable(c, ch);
            // Both ends are exact, so black stays black and white stays white whatever the curve.
            EXPECT_EQ(t[0], 0.0f) << name;
            EXPECT_EQ(t[n - 1], 1.0f) << name;
            for (std::size_t i = 0; i < n; ++i) {
                // Written as a positive range test so that a NaN entry fails too.
                ASSERT_TRUE(t[i] >= 0.0f && t[i] <= 1.0f) << name << " entry " << i;
                if (i > 0) {
                    // Flat stretches are allowed, a falling step is not.
                    ASSERT_GE(t[i], t[i - 1]) << name << " entry " << i;
                }
            }
        }
        float const *r = curveTable(c, 0), *g = curveTable(c, 1), *b = curveTable(c, 2);
        // The sharing mode says which channels must hold equal tables. Only the promised
        // equalities are tested: Separate asserts nothing, and BlueIsRed does not require green to
        // differ.
        switch (cameraResponseCurves[c].sharing) {
        case CurveSharing::AllRed:
            ++allSame;
            EXPECT_TRUE(sameTable(r, g) && sameTable(r, b)) << name;
            break;
        case CurveSharing::BlueIsRed:
            EXPECT_TRUE(sameTable(r, b)) << name;
            break;
        case CurveSharing::GreenIsRed:
            EXPECT_TRUE(sameTable(r, g)) << name;
            break;
        case CurveSharing::BlueIsGreen:
            EXPECT_TRUE(sameTable(g, b)) << name;
            break;
        case CurveSharing::Separate:
            break;
        }
    }
    EXPECT_EQ(allSame, 37u);
    EXPECT_EQ(cameraResponseCurves.size(), 90u);
}

TEST(CameraResponse, QuotedRows)
{
    std::size_t const kodachrome = curveIndex("KODACHROME_64CD");
    std::size_t const rows[] = {1, 256, 512, 768, 1022};
    float const red[] = {0.000195146f, 0.450969f, 0.816847f, 0.952924f, 0.99987f};
    float const green[] = {0.000195743f, 0.455086f, 0.831215f, 0.950463f, 0.999808f};
    for (std::size_t k = 0; k < 5; ++k) {
        // Exact floats, so any change in the stored data shows. Blue is checked against the red
        // values because this film shares those two.
        EXPECT_EQ(curveTable(kodachrome, 0)[rows[k]], red[k]);
        EXPECT_EQ(curveTable(kodachrome, 1)[rows[k]], green[k]);
        EXPECT_EQ(curveTable(kodachrome, 2)[rows[k]], red[k]);
    }
    EXPECT_EQ(curveTable(curveIndex("GAMMAPLUS0_2"), 0)[1], 0.2482874f);
    // The gamma 1 curve is the axis itself, so a lookup returns its input; the operator test below
    // relies on that as its identity.
    EXPECT_TRUE(sameTable(curveTable(curveIndex("GAMMAPLUS1_0"), 0), impl::cameraResponseTables()));
    EXPECT_NEAR(curveTable(curveIndex("GAMMAPLUS2_2"), 0)[512], std::pow(512.0 / 1023.0, 2.2), 1e-6);
}

TEST(CameraResponse, LookupOnAxisSamplesAndBeyond)
{
    float const* axis = impl::cameraResponseTables();
    float const* curve = curveTable(curveIndex("KODACHROME_64CD"), 1);
    // On an axis sample the interpolation weight is 0, so the stored value must come back without
    // rounding error. The two ends are checked separately below.
    for (std::size_t i : {1u, 2u, 100u, 511u, 512u, 777u, 1021u, 1022u})
        EXPECT_EQ(impl::cameraResponseLookup(axis, curve, axis[i]), curve[i]) << i;
    EXPECT_EQ(impl::cameraResponseLookup(axis, curve, 0.0f), 0.0f);
    EXPECT_EQ(impl::cameraResponseLookup(axis, curve, -3.0f), 0.0f);
    // NaN is treated like a value below the range and gives the curve's first entry.
    EXPECT_EQ(impl::cameraResponseLookup(axis, curve, std::nanf("")), 0.0f);
    EXPECT_EQ(impl::cameraResponseLookup(axis, curve, 1.0f), 1.0f);
    EXPECT_EQ(impl::cameraResponseLookup(axis, curve, 7.0f), 1.0f);
    // The sample found is the one a plain bisection over the axis finds.
    auto bisect = [axis, curve](float v) {
        // Keeps axis[lo] <= v < axis[hi] for v from 0 up to but not including 1. For v =
        // axis[300], mid goes 511, 255, 383 and so on until lo = 300 and hi = 301, where mid
        // equals lo and the loop ends.
        std::size_t lo = 0, hi = n - 1, mid = (n - 1) / 2;
        while (mid != lo) {
            if (axis[mid] <= v)
                lo = mid;
            else
                hi = mid;
            mid = (lo + hi) / 2;
        }
        return curve[lo] + (curve[lo + 1] - curve[lo]) * ((v - axis[lo]) / (axis[hi] - axis[lo]));
    };
    // Each inner sample is tried with its float neighbours and the midpoint to the next. The
    // neighbour below belongs to the previous interval, so a search off by one shows here.
    // Stopping at n - 2 keeps axis[i + 1] in range.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        for (float v : {axis[i], std::nextafter(axis[i], 0.0f), std::nextafter(axis[i], 1.0f),
                        axis[i] * 0.5f + axis[i + 1] * 0.5f})
            ASSERT_EQ(impl::cameraResponseLookup(axis, curve, v), bisect(v)) << v;
    }
    float const half = (axis[300] + axis[301]) * 0.5f;
    EXPECT_NEAR(impl::cameraResponseLookup(axis, curve, half), (curve[300] + curve[301]) * 0.5f, 1e-6f);
}

TEST(CameraResponse, OperatorOnIdentityAndKodachrome)
{
    CameraResponseFunctions op;
    EXPECT_EQ(op.exposure, 100.0f);
    EXPECT_EQ(op.burn, 1.0f);
    // Pointer equality: the operator refers to the built-in tables rather than to a copy.
    EXPECT_EQ(op.redCurve, curveTable(curveIndex("KODACHROME_64CD"), 0));

    // Identity curve, burn 1: the input comes back (up to the two conversions).
    ASSERT_TRUE(op.initialize("GAMMAPLUS1_0", 1.0f, 1.0f));
    for (float3 rgb : {float3{0.2f, 0.5f, 0.9f}, float3{3.0f, 1.5f, 0.25f}, float3{0.0f, 0.0f, 0.0f}}) {
        float3 const out = xyzToRgb(op.onCompute(rgbToXyz(rgb)));
        // The tolerance is relative above 1, so a channel of 3 may be off by 3e-5.
        EXPECT_NEAR(out.x, rgb.x, 1e-5f * std::max(1.0f, rgb.x));
        EXPECT_NEAR(out.y, rgb.y, 1e-5f * std::max(1.0f, rgb.y));
        EXPECT_NEAR(out.z, rgb.z, 1e-5f * std::max(1.0f, rgb.z));
    }
    // Burn 0: brighter than white keeps its hue, the largest channel at 1.
    ASSERT_TRUE(op.initialize("GAMMAPLUS1_0", 1.0f, 0.0f));
    // Dividing by the largest channel, 3, gives 1, 0.5 and 0.1; with burn 0 the factor 3 is not
    // put back.
    float3 const clipped = xyzToRgb(op.onCompute(rgbToXyz({3.0f, 1.5f, 0.3f})));
    EXPECT_NEAR(clipped.x, 1.0f, 1e-5f);
    EXPECT_NEAR(clipped.y, 0.5f, 1e-5f);
    EXPECT_NEAR(clipped.z, 0.1f, 1e-5f);
    // Negative RGB counts as 0.
    float3 const neg = xyzToRgb(op.onCompute(rgbToXyz({-0.5f, 0.5f, 0.5f})));
    EXPECT_NEAR(neg.x, 0.0f, 1e-5f);
    EXPECT_NEAR(neg.y, 0.5f, 1e-5f);

    // The Kodachrome greys.
    ASSERT_TRUE(op.initialize("KODACHROME_64CD", 1.0f, 1.0f));
    // Grey 0.5 falls at 0.5·1023 = 511.5, between two samples, so red comes out just under the
    // quoted 0.816847 of entry 512. Blue repeats red.
    struct Row {
        float grey;
        float3 want;
    } const rows[] = {
        {0.5f, {0.81639f, 0.83083f, 0.81639f}},
        {0.25f, {0.45047f, 0.45451f, 0.45047f}},
        {1.0f, {1.0f, 1.0f, 1.0f}},
        {2.0f, {2.0f, 2.0f, 2.0f}}, // white times k = 2 with burn 1
    };
    for (Row const& row : rows) {
        float3 const out = xyzToRgb(op.onCompute(rgbToXyz({row.grey, row.grey, row.grey})));
        EXPECT_NEAR(out.x, row.want.x, 1e-3f) << row.grey;
        EXPECT_NEAR(out.y, row.want.y, 1e-3f) << row.grey;
        EXPECT_NEAR(out.z, row.want.z, 1e-3f) << row.grey;
    }
}

TEST(CameraResponse, UnknownNamesKeepTheCurve)
{
    CameraResponseFunctions op;
    // Starts from a curve other than the default, so falling back to the default would be noticed.
    ASSERT_TRUE(op.initialize("GOLD_100CD", 2.0f, 0.5f));
    float const* gold = op.redCurve;
    float const* goldGreen = op.greenCurve;
    float const* goldBlue = op.blueCurve;
    // Wrong case, stray spaces and unlisted names all fail: names are neither trimmed nor
    // case-folded.
    for (char const* name : {"kodachrome_64cd", " KODACHROME_64CD", "KODACHROME_64CD ", "", "NOPE"}) {
        // A new capture per name, so an earlier message can't satisfy the check.
        tq_test::LogCapture log;
        EXPECT_FALSE(op.initialize(name, 3.0f, 0.25f)) << name;
        EXPECT_TRUE(log.has(tq::LogType::Error, std::string("Camera response model '") + name + "' not found."))
            << log.all();
        EXPECT_EQ(op.redCurve, gold);
        EXPECT_EQ(op.greenCurve, goldGreen);
        EXPECT_EQ(op.blueCurve, goldBlue);
        // Exposure and burn are taken over even when the name is refused; only the three curve
        // pointers stay.
        EXPECT_EQ(op.exposure, 3.0f);
        EXPECT_EQ(op.burn, 0.25f);
    }
}

} // namespace
