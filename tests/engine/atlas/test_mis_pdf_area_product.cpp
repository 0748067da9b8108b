// Extended-range path densities: sums across exponent gaps (the power of two
// formed exactly), squares normalised by the next sum, the weight ratio
// across exponents, and the specular test of a lobe.

#include "engine/atlas/pdf_area_product.h"
#include "engine/atlas/tiki_mis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using tq::quelt::PdfAreaProduct;

double valueOf(PdfAreaProduct const& p)
{
    return std::ldexp(p.mantissa, int(p.exponent));
}

TEST(AtlasMisPdfAreaProduct, PowersTableHoldsEverySixtyFourthPowerOfTwo)
{
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(tq::quelt::Powers2From128[i], std::ldexp(1.0, 64 * (i + 1))) << i;
}

TEST(AtlasMisPdfAreaProduct, SumsAcrossExponentGapsDivideByExactPowersOfTwo)
{
    // A mantissa with every bit in use: any rounding of 2^d would show.
    constexpr double kBits = 1.2345678901234567;
    struct Case {
        std::int32_t gap;
        bool negligible;
    };
    Case const cases[] = {{0, false}, {1, false}, {63, false}, {64, false}, {127, false},
                          {128, false}, {1023, false}, {1024, true}, {1280, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap);
        // The larger exponent on the other side, then on this side.
        PdfAreaProduct const small{c.negligible ? kBits : std::ldexp(kBits, int(c.gap)), 0};
        PdfAreaProduct const large{1.0, c.gap};
        PdfAreaProduct a = small;
        a += large;
        PdfAreaProduct b = large;
        b += small;
        double const expected = c.negligible ? 1.0 : 1.0 + kBits;
        for (PdfAreaProduct const& r : {a, b}) {
            EXPECT_EQ(r.exponent, c.gap);
            EXPECT_EQ(r.mantissa, expected);
        }
    }
}

TEST(AtlasMisPdfAreaProduct, SquaresReachBeyondTheLimitUntilTheNextSum)
{
    PdfAreaProduct p{1e64, 0};
    p.square();
    EXPECT_EQ(p.mantissa, 1e128);
    EXPECT_EQ(p.exponent, 0);
    p += PdfAreaProduct{};
    EXPECT_LE(p.mantissa, PdfAreaProduct::kLimit);
    EXPECT_EQ(p.exponent, 256);
    EXPECT_NEAR(valueOf(p) / 1e128, 1.0, 1e-15);

    // Squaring doubles the exponent; products add them.
    PdfAreaProduct q{3.0, 128};
    q.square();
    EXPECT_EQ(q.mantissa, 9.0);
    EXPECT_EQ(q.exponent, 256);
    PdfAreaProduct const r = PdfAreaProduct::squareOf(PdfAreaProduct{2.0, 128}, PdfAreaProduct{1e40, 0});
    EXPECT_EQ(r.exponent, 256);
    EXPECT_NEAR(r.mantissa / 4e80, 1.0, 1e-15);
    // An infinite density leaves an infinite product rather than a loop.
    PdfAreaProduct endless = PdfAreaProduct::of(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(endless.mantissa));
    endless += PdfAreaProduct{1.0, 0};
    EXPECT_TRUE(std::isinf(endless.mantissa));
    // A density alone is reduced before it enters the product.
    PdfAreaProduct const big = PdfAreaProduct::of(1e200);
    EXPECT_LE(big.mantissa, PdfAreaProduct::kLimit);
    EXPECT_NEAR(valueOf(big) / 1e200, 1.0, 1e-15);
}

TEST(AtlasMisPdfAreaProduct, WeightRatio)
{
    struct Case {
        char const* what;
        PdfAreaProduct own;
        PdfAreaProduct sum;
        double expected;
    };
    Case const cases[] = {
        {"same exponent", {3.0, 128}, {4.0, 128}, 0.75},
        {"own exponent lower", {1.0, 0}, {2.0, 128}, std::ldexp(0.5, -128)},
        {"own exponent higher", {1.0, 256}, {2.0, 128}, std::ldexp(0.5, 128)},
        {"own below 1e-256", {9e-257, 0}, {1e-300, 0}, 0.0},
        // Exponents 2^31 apart: the difference is taken in 64 bits, so the
        // tiny own share stays tiny rather than turning huge.
        {"exponents 2^31 apart", {1.0, -(1 << 30)}, {1.0, 1 << 30}, 0.0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PdfAreaProduct::ratio(c.own, c.sum), c.expected) << c.what;
}

// Sixty bounces of area density 1e-6, as in a scene a few hundred units
// across, squared: far below the double range, yet each path keeps its
// share of the weight, and zero on either side of a sum adds nothing.
TEST(AtlasMisPdfAreaProduct, LongPathsOfSmallDensitiesKeepTheirWeight)
{
    PdfAreaProduct path{1.0, 0};
    for (int bounce = 0; bounce < 60; ++bounce)
        path.multiply(1e-6);
    EXPECT_GE(path.mantissa, PdfAreaProduct::kLowLimit);
    EXPECT_LE(path.mantissa, PdfAreaProduct::kLimit);
    EXPECT_NEAR(std::log10(path.mantissa) + path.exponent * std::log10(2.0), -360.0, 1e-9);

    PdfAreaProduct const own = PdfAreaProduct::squareOf(path);
    PdfAreaProduct other = path;
    other.multiply(3.0).square();
    PdfAreaProduct sum{};
    sum += own;
    sum += PdfAreaProduct{};
    sum += other;
    // About a hundred and twenty double roundings lie behind each figure.
    EXPECT_NEAR(PdfAreaProduct::ratio(own, sum), 0.1, 1e-10);
    EXPECT_NEAR(PdfAreaProduct::ratio(other, sum), 0.9, 1e-10);

    // A sum whose terms lie 1024 or more powers of two apart is the larger.
    PdfAreaProduct tiny{1.0, -2048};
    tiny += PdfAreaProduct{1.0, 0};
    EXPECT_EQ(tiny.mantissa, 1.0);
    EXPECT_EQ(tiny.exponent, 0);
}

TEST(AtlasMisPdfAreaProduct, SpecularLobesAreStrictlyAboveTheLimit)
{
    struct Case {
        float smoothness;
        bool specular;
    };
    Case const cases[] = {{0.995f, false}, {0.9951f, true}, {-0.995f, false}, {-0.9951f, true},
                          {0.f, false},    {1.f, true},     {-1.f, true}};
    for (Case const& c : cases)
        EXPECT_EQ(tq::quelt::mis::isSpecular(c.smoothness), c.specular) << c.smoothness;
}

} // namespace
