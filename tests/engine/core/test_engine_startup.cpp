// The engine's version, build stamp and load-time values, the bit length
// helper and the default draws of the sample-source interface.

#include "core/system/tq_version.h"
#include "engine/colour/cam16.h"
#include "engine/core/version.h"
#include "engine/sampling/random_manager.h"
#include "engine/util/numeric.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tq::quelt::Cam16;
using tq::quelt::DefaultSetupCam16;
using tq::quelt::float3;

TEST(EngineVersion, VersionAndBuildStamp)
{
    // Two separate calls have to compare equal, so the value may not vary from call to call.
    EXPECT_EQ(tq::queltVersion(), tq::queltVersion());
    EXPECT_EQ(std::string(tq::queltVersion().toString(true).buf()), "26.4.0.0");
    // One build stamp for the whole library.
    EXPECT_EQ(queltBuildDate(), tqCoreBuildDate());
    // The equality above would also hold if both stamps were zero; this lower bound makes an unset
    // stamp fail.
    EXPECT_GT(queltBuildDate(), 1'700'000'000ULL);
}

// The expected count is the position of the highest set bit plus one, so 0, which has no set bit,
// gives 0.
TEST(Numeric, SignificantBitsTable)
{
    struct Case {
        unsigned int value, bits;
    };
    // The values sit on both sides of powers of two, where an error of one would show: 255 still
    // fits in 8 bits and 256 needs 9. The last three cover the top bit of a 32-bit unsigned int,
    // which a signed shift or comparison would get wrong.
    Case const cases[] = {{0, 0},      {1, 1},      {2, 2},        {3, 2},         {4, 3},
                          {255, 8},    {256, 9},    {65535, 16},   {65536, 17},    {4294967295u, 32},
                          {1u << 31, 32}, {(1u << 31) - 1, 31}};
    for (Case const& c : cases)
        EXPECT_EQ(tq::quelt::Numeric::GetNumberOfSignificantBits(c.value), c.bits) << c.value;
}

namespace {

// The published CAM16 equations in double precision, from the defaults'
// inputs alone (L_A, Y_b, surround, D65 white and M16).
double achromaticWhiteFromTheModel()
{
    double const la = 50.0, yb = 20.0, f = 1.0;
    double const xyz[3] = {95.04705810546875, 100.0, 108.88287353515625};
    double const m16[3][3] = {{0.401288, 0.650173, -0.051461},
                              {-0.250268, 1.204414, 0.045854},
                              {-0.002079, 0.048952, 0.953127}};
    // With L_A = 50 this is 1/251, so k4 is about 2.5e-10 and the first term of fl all but
    // vanishes. That leaves fl = 0.1 * cbrt(250), about 0.62996, the value the test expects of the
    // defaults.
    double const k = 1.0 / (5.0 * la + 1.0);
    double const k4 = k * k * k * k;
    double const fl = 0.2 * k4 * (5.0 * la) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * la);
    // The exponent is (-50 - 42) / 92 = -1, so d = 1 - 0.36788 / 3.6, about 0.8978.
    double const d = f * (1.0 - (1.0 / 3.6) * std::exp((-la - 42.0) / 92.0));
    // n is 20 / 100 = 0.2, which makes nbb = 0.725 * 5^0.2, about 1.0003.
    double const n = yb / xyz[1];
    double const nbb = 0.725 * std::pow(1.0 / n, 0.2);
    double adapted[3];
    for (int i = 0; i < 3; ++i) {
        double const cone = m16[i][0] * xyz[0] + m16[i][1] * xyz[1] + m16[i][2] * xyz[2];
        // Scales the cone response part of the way towards the white's Y of 100. For the third
        // cone, 0.8978 * 100 / 108.477 + 0.1022 gives about 0.92984, the dRgb.z checked in the
        // test.
        double const di = d * xyz[1] / cone + 1.0 - d;
        // The power needs no sign handling here because the three cone responses of this white are
        // positive. A negative base with the exponent 0.42 would give NaN.
        double const p = std::pow(fl * di * cone / 100.0, 0.42);
        adapted[i] = 400.0 * p / (p + 27.13) + 0.1;
    }
    // The 0.305 takes out the 0.1 offset that each adapted value carries: 0.1 * (2 + 1 + 1/20) =
    // 0.305. Without it black would not come out as zero.
    return (2.0 * adapted[0] + adapted[1] + adapted[2] / 20.0 - 0.305) * nbb;
}

} // namespace

TEST(Cam16Defaults, AchromaticWhiteMatchesThePublishedModel)
{
    double const expected = achromaticWhiteFromTheModel();
    EXPECT_NEAR(expected, 35.94163, 1e-3); // the model itself, as a sanity check of the test
    // The reference is computed in double and the default is compared as stored, so the check
    // allows an absolute difference of 1e-3 instead of asking for equal bits.
    EXPECT_NEAR(DefaultSetupCam16.aw, expected, 1e-3);
    EXPECT_FLOAT_EQ(DefaultSetupCam16.fl, 0.6299605369567871f);
    EXPECT_FLOAT_EQ(DefaultSetupCam16.dRgb.z, 0.9298414587974548f);
}

TEST(Cam16Defaults, PostAdaptationPoints)
{
    // 0 gives 0.1; an adapted value of 100 gives 11.88512; a negative one the mirror.
    float3 const zero = Cam16::PostAdaptation({0.0f, 0.0f, 0.0f}, nullptr);
    EXPECT_FLOAT_EQ(zero.x, 0.1f);
    EXPECT_FLOAT_EQ(zero.z, 0.1f);
    // Dividing by dRgb undoes the scaling inside PostAdaptation, so the adapted values are exactly
    // the round 100 and -100. For 100, p = 0.62996^0.42, about 0.8236, and 400 * p / (p + 27.13) +
    // 0.1 gives 11.88512.
    float3 const hundred = {100.0f / DefaultSetupCam16.dRgb.x, -100.0f / DefaultSetupCam16.dRgb.y, 0.0f};
    float3 const a = Cam16::PostAdaptation(hundred, nullptr);
    EXPECT_NEAR(a.x, 11.88512f, 1e-4f);
    // The mirror applies to the curve before the offset is added: -(11.88512 - 0.1) + 0.1 =
    // -11.68512, which is -11.88512 + 0.2.
    EXPECT_NEAR(a.y, -11.88512f + 0.2f, 1e-4f);
    // The setup given wins over the default.
    tq::quelt::SetupCam16 other = DefaultSetupCam16;
    // A zero dRgb wipes out the input, so just the 0.1 offset is left. Had the default setup been
    // used, x would be 11.88512 again.
    other.dRgb = {0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(Cam16::PostAdaptation(hundred, &other).x, 0.1f);
}

namespace {

// Returns 0.1, 0.2, ... from successive single draws; nothing else is used.
class Steps final : public tq::quelt::RandomManager {
public:
    // This and the other unused draws return zero, so a wide draw that took its components from
    // one of them would miss the expected steps.
    std::uint32_t uniformUint() override { return 0; }
    std::uint32_t uniformUint(unsigned int) override { return 0; }
    double uniformDouble() override { return 0.0; }
    tq::quelt::double2 uniformDouble2() override { return {}; }
    float uniformFloat() override { return 0.0f; }
    tq::quelt::float2 uniformFloat2() override { return {}; }
    // The counter goes up before the multiplication, so the first draw is 0.1 and can be told from
    // the zero of the other draws.
    float uniformRandomFloat() override { return 0.1f * float(++floats); }
    tq::quelt::float2 uniformRandomFloat2() override { return {}; }
    double uniformRandomDouble() override { return 0.1 * double(++doubles); }
    tq::quelt::double2 uniformRandomDouble2() override { return {}; }

    // Floats and doubles are counted apart, and both counters are public so that the test can
    // restart a sequence or see which kind was drawn.
    int floats = 0;
    int doubles = 0;
};

} // namespace

TEST(RandomManager, WideDrawsTakeSingleDrawsInOrder)
{
    using ::testing::DoubleEq;
    using ::testing::ElementsAre;
    using ::testing::FloatEq;
    Steps s;
    // Steps does not override the three- and four-component draws, so these calls run the
    // interface's own versions, which come back to the single draws above.
    tq::quelt::RandomManager& source = s; // through the interface's slots

    // The order matters as much as the count: x must take the first draw. Filling the components
    // from last to first would put 0.4 in x.
    tq::quelt::float4 const f4 = source.uniformRandomFloat4();
    EXPECT_THAT((std::vector<float>{f4.x, f4.y, f4.z, f4.w}),
                ElementsAre(FloatEq(0.1f), FloatEq(0.2f), FloatEq(0.3f), FloatEq(0.4f)));
    // Restarts the sequence; otherwise x of the next draw would be 0.5.
    s.floats = 0;
    tq::quelt::float3 const f3 = source.uniformRandomFloat3();
    EXPECT_THAT((std::vector<float>{f3.x, f3.y, f3.z}), ElementsAre(FloatEq(0.1f), FloatEq(0.2f), FloatEq(0.3f)));

    tq::quelt::double4 const d4 = source.uniformRandomDouble4();
    EXPECT_THAT((std::vector<double>{d4.x, d4.y, d4.z, d4.w}),
                ElementsAre(DoubleEq(0.1), DoubleEq(0.2), DoubleEq(0.3), DoubleEq(0.4)));
    s.doubles = 0;
    tq::quelt::double3 const d3 = source.uniformRandomDouble3();
    EXPECT_THAT((std::vector<double>{d3.x, d3.y, d3.z}), ElementsAre(DoubleEq(0.1), DoubleEq(0.2), DoubleEq(0.3)));
    // The count was reset before the three-component float draw, which took it to 3. A double draw
    // built on float draws would have raised it further.
    EXPECT_EQ(s.floats, 3); // the double draws leave the float ones alone
}
