#include "core/math/tq_cdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace tq::quelt;

namespace {

template <class T>
void fill(Vector<T, true>& v, std::vector<double> const& w)
{
    ASSERT_TRUE(v.create(w.size()));
    for (std::size_t i = 0; i < w.size(); ++i)
        v[i] = T(w[i]);
}

// Small deterministic generator for uniform numbers in [0, 1).
struct Lcg {
    std::uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(s >> 11) * 0x1.0p-53;
    }
};

// The bin a correct search must find: the first entry above the search value.
unsigned int firstAbove(CdfValuesFloat const& t, double u)
{
    float v = float(double(t.chooseScale) * u);
    v = v < t.chooseScale ? v : t.chooseScale;
    for (std::uint64_t i = 0; i < t.cdf.size; ++i)
        if (t.cdf[i] > v)
            return unsigned(i);
    return ~0u;
}

// Pearson's statistic of observed against expected counts.
double chiSquare(std::vector<double> const& observed, std::vector<double> const& expected)
{
    double x2 = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        double const d = observed[i] - expected[i];
        x2 += d * d / expected[i];
    }
    return x2;
}

} // namespace

TEST(CdfValuesFloat, ThreeEqualWeightsPadToFour)
{
    Vector<float, true> pdf;
    fill(pdf, {1, 1, 1});
    CdfValuesFloat t;
    ASSERT_TRUE(t.createFromPdf(pdf));
    ASSERT_EQ(t.cdf.size, 4u);
    EXPECT_EQ(t.cdf[0], float(1.0 / 3.0));
    EXPECT_EQ(t.cdf[1], float(2.0 / 3.0));
    EXPECT_EQ(t.cdf[2], 1.0f);
    EXPECT_EQ(t.cdf[3], 1.0f);
    EXPECT_EQ(t.chooseScale, 0.99999994f);
    EXPECT_EQ(t.invLast, 1.0);

    unsigned int bin = 99;
    EXPECT_EQ(t.choose(bin, 0.0), double(1.3333334f));
    EXPECT_EQ(bin, 0u);
    t.choose(bin, 1.0); // never the fill bin
    EXPECT_EQ(bin, 2u);
}

TEST(CdfValuesFloat, SmallTablesAndZeroWidthBins)
{
    struct Case {
        char const* what;
        std::vector<double> weights;
        unsigned int expectedBin; // for every u in [0, 1]
        double density;
    };
    Case const cases[] = {
        {"single weight", {3.5}, 0, 1.0},
        {"zero-width first bin", {0, 1}, 1, 2.0},
        {"zero weights around one", {0, 0, 0, 2, 0}, 3, 8.0},
    };
    for (Case const& c : cases) {
        Vector<float, true> pdf;
        fill(pdf, c.weights);
        CdfValuesFloat t;
        ASSERT_TRUE(t.createFromPdf(pdf)) << c.what;
        for (double u : {0.0, 0.25, 0.5, 0.999999, 1.0}) {
            unsigned int bin = 99;
            EXPECT_EQ(t.choose(bin, u), c.density) << c.what << " u=" << u;
            EXPECT_EQ(bin, c.expectedBin) << c.what << " u=" << u;
        }
    }
}

TEST(CdfValuesFloat, DoubleTablesOfEverySizeFindTheRightBin)
{
    // Sizes that are not powers of two let coarse probes run past the end
    // when left unbounded; the sanitizer build checks every read.
    struct Case {
        std::uint64_t n, m;
    };
    Case const cases[] = {{8, 8}, {15, 15}, {17, 18}, {100, 108}, {127, 135}, {129, 144},
                          {1000, 1000}, {1001, 1125}, {12345, 13887}, {262144, 262144}};
    Lcg rng{7};
    for (Case const& c : cases) {
        std::vector<double> w(c.n);
        for (double& x : w)
            x = rng.next() < 0.2 ? 0.0 : rng.next(); // some zero-width bins
        w[0] = 0.0;
        PdfValuesDouble pdf;
        fill(pdf, w);
        CdfValuesFloat t;
        ASSERT_TRUE(t.createFromPdf(pdf)) << c.n;
        ASSERT_EQ(t.cdf.size, c.m) << c.n;
        for (std::uint64_t i = c.n; i < c.m; ++i)
            EXPECT_EQ(t.cdf[i], t.cdf[c.n - 1]);

        for (int k = 0; k <= 2000; ++k) {
            double const u = k < 2000 ? rng.next() : 1.0;
            unsigned int bin = ~0u;
            double const density = t.choose(bin, u);
            ASSERT_EQ(bin, firstAbove(t, u)) << "n=" << c.n << " u=" << u;
            ASSERT_LT(bin, c.n);
            ASSERT_GT(density, 0.0);
        }
    }
}

TEST(CdfValuesFloat, SamplingFollowsTheWeights)
{
    std::vector<double> w(40);
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = 1.0 + double(i % 7) * 0.5 + (i == 13 ? 20.0 : 0.0);
    double total = 0.0;
    for (double x : w)
        total += x;
    PdfValuesDouble pdf;
    fill(pdf, w);
    CdfValuesFloat t;
    ASSERT_TRUE(t.createFromPdf(pdf));

    int const draws = 200000;
    std::vector<double> observed(w.size()), expected(w.size());
    Lcg rng{99};
    for (int k = 0; k < draws; ++k) {
        unsigned int bin;
        double const density = t.choose(bin, rng.next());
        ASSERT_LT(bin, w.size());
        // The density is the bin's probability times the table size.
        ASSERT_NEAR(density, w[bin] / total * double(t.cdf.size), 1e-4);
        observed[bin] += 1.0;
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        expected[i] = draws * w[i] / total;
    // 39 degrees of freedom: the 99.9% point is about 72.
    EXPECT_LT(chiSquare(observed, expected), 72.0);
}

TEST(CdfValuesFloat, DegenerateInputs)
{
    CdfValuesFloat t;
    unsigned int bin = 99;
    EXPECT_EQ(t.choose(bin, 0.5), 0.0); // a table that was never built
    EXPECT_EQ(bin, 0u);

    // All-zero weights: density 0, never NaN, and no read past the table.
    for (std::size_t n : {1u, 3u, 8u, 100u}) {
        Vector<float, true> pdf;
        fill(pdf, std::vector<double>(n, 0.0));
        ASSERT_TRUE(t.createFromPdf(pdf));
        for (double u : {0.0, 0.5, 1.0}) {
            bin = 99;
            EXPECT_EQ(t.choose(bin, u), 0.0) << n;
            EXPECT_EQ(bin, 0u);
        }
    }

    // Inputs too small for the table layout are refused and leave it empty.
    Vector<float, true> noFloats;
    EXPECT_FALSE(t.createFromPdf(noFloats));
    EXPECT_EQ(t.cdf.size, 0u);
    PdfValuesDouble sevenDoubles;
    fill(sevenDoubles, std::vector<double>(7, 1.0));
    EXPECT_FALSE(t.createFromPdf(sevenDoubles));
    EXPECT_EQ(t.cdf.size, 0u);
    EXPECT_EQ(t.choose(bin, 0.5), 0.0);

    // Rebuilding with the same table size keeps the buffer.
    PdfValuesDouble eight;
    fill(eight, std::vector<double>(8, 1.0));
    ASSERT_TRUE(t.createFromPdf(eight));
    float const* const buf = t.cdf.data;
    ASSERT_TRUE(t.createFromPdf(eight));
    EXPECT_EQ(t.cdf.data, buf);
}

class CdfValuesOpt2MBTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t n = CdfValuesOpt2MB::binCount;
    PdfValuesDouble pdf;
    CdfValuesOpt2MB t;

    void SetUp() override
    {
        ASSERT_TRUE(pdf.create(n));
        for (std::uint32_t i = 0; i < n; ++i)
            pdf[i] = 0.0;
    }
};

TEST_F(CdfValuesOpt2MBTest, SingleWeightTakesEveryDraw)
{
    for (std::uint32_t k : {0u, 7u, 8u, 262143u, 262144u, 1234567u, n - 1}) {
        SetUp();
        pdf[k] = 1.0;
        ASSERT_TRUE(t.createFromPdf(pdf));
        for (float u : {0.0f, 0.3f, 0.5f, 0.99999994f}) {
            unsigned int bin = ~0u;
            EXPECT_EQ(t.choose(bin, u), 2097152.0f) << k;
            EXPECT_EQ(bin, k) << "u=" << u;
        }
    }
}

TEST_F(CdfValuesOpt2MBTest, UOneGivesTheLastBinAndTinyWeightsStayReachable)
{
    pdf[1000] = 1.0;
    pdf[1001] = 1e-9; // too small to move the float sum
    pdf[1002] = 1e-50; // rounds to zero in float: no weight at all
    ASSERT_TRUE(t.createFromPdf(pdf));
    EXPECT_GT(t.cdf[1001], t.cdf[1000]);
    EXPECT_EQ(t.cdf[1002], t.cdf[1001]);

    unsigned int bin = 0;
    t.choose(bin, 1.0f);
    EXPECT_EQ(bin, n - 1);

    bool sawTiny = false;
    float u = 1.0f;
    for (int i = 0; i < 8; ++i) {
        u = std::nextafter(u, 0.0f);
        t.choose(bin, u);
        sawTiny = sawTiny || bin == 1001;
        EXPECT_NE(bin, 1002u);
    }
    EXPECT_TRUE(sawTiny);
}

TEST_F(CdfValuesOpt2MBTest, SamplingFollowsTheWeights)
{
    // Weights vary across the image rows and columns; draws are grouped into
    // 64 bands of 32768 bins. Small integer weights keep the float running
    // sums exact, so the check sees the search and not the table's rounding.
    int const groups = 64;
    std::vector<double> expected(groups), observed(groups);
    double total = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const row = i / 2048, col = i % 2048;
        double const w = (row % 3 == 0 ? 0.0 : 1.0 + double(row / 256)) * (col < 1024 ? 1.0 : 2.0);
        pdf[i] = w;
        expected[i / (n / groups)] += w;
        total += w;
    }
    ASSERT_TRUE(t.createFromPdf(pdf));

    int const draws = 300000;
    Lcg rng{5};
    for (int k = 0; k < draws; ++k) {
        unsigned int bin;
        float const density = t.choose(bin, float(rng.next()));
        ASSERT_LT(bin, n);
        ASSERT_NE(pdf[bin], 0.0);
        ASSERT_NEAR(density, float(pdf[bin] / total * n), 1e-3 * density);
        observed[bin / (n / groups)] += 1.0;
    }
    for (double& e : expected)
        e = e / total * draws;
    // 63 degrees of freedom: the 99.9% point is about 103.
    EXPECT_LT(chiSquare(observed, expected), 103.0);
}

TEST_F(CdfValuesOpt2MBTest, DegenerateInputs)
{
    unsigned int bin = 99;
    EXPECT_EQ(t.choose(bin, 0.5f), 0.0f); // never built
    EXPECT_EQ(bin, 0u);

    ASSERT_TRUE(t.createFromPdf(pdf)); // all zero: density 0, not 0 x infinity
    for (float u : {0.0f, 0.5f, 1.0f}) {
        float const d = t.choose(bin, u);
        EXPECT_EQ(d, 0.0f);
        EXPECT_LT(bin, n);
    }

    PdfValuesDouble shortPdf;
    ASSERT_TRUE(shortPdf.create(n - 1));
    EXPECT_FALSE(t.createFromPdf(shortPdf));
    EXPECT_EQ(t.cdf.size, 0u);
    EXPECT_EQ(t.index.size, 0u);
    EXPECT_EQ(t.choose(bin, 0.5f), 0.0f);
    EXPECT_EQ(bin, 0u);
}
