// The spectrum node: its points passed on as given and the colour they show.

#include "nodes/spectral/spectrum_node.h"

#include "tests/nodes/spectral/spectral_nodes_fixture.h"

#include "engine/colour/spectrum.h"
#include "engine/colour/spectrum_tools.h"

#include <cmath>

namespace {

using namespace spectral_nodes_test;

using SpectrumNodes = SpectralNodes;

tq::quelt::Xyz xyzOf(std::vector<Vec2d> const& points)
{
    std::vector<float> wavelengths, values;
    for (Vec2d const& p : points) {
        wavelengths.push_back(static_cast<float>(p[0]));
        values.push_back(static_cast<float>(p[1]));
    }
    tq::quelt::Xyz xyz{};
    tq::quelt::SpectrumTools::SpectrumToXYZprecise_1964(
        xyz, tq::quelt::Spectrum(values.data(), wavelengths.data(), static_cast<unsigned>(points.size())));
    return xyz;
}

std::vector<Vec2d> flat(double value)
{
    std::vector<Vec2d> points;
    for (int w = 380; w <= 780; w += 5)
        points.push_back(Vec2d{static_cast<double>(w), value});
    return points;
}

TEST_F(SpectrumNodes, NoPointsGiveNoBufferAndGrey)
{
    impl::Node* node = make("spectrum");
    ASSERT_TRUE(node->nodePrep());
    BufRefT<Vec2d> const points = pairsOf(node, "outPoints");
    EXPECT_EQ(points.ptr, nullptr);
    EXPECT_EQ(points.count, 0u);
    EXPECT_EQ(colorOf(node), Rgbad::grey);

    // Points once given and then taken away leave nothing behind.
    ASSERT_TRUE(setPairs(node, "points", flat(1.0)));
    ASSERT_TRUE(node->nodePrep());
    ASSERT_TRUE(setPairs(node, "points", {}));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(pairsOf(node, "outPoints").count, 0u);
    EXPECT_EQ(colorOf(node), Rgbad::grey);
}

TEST_F(SpectrumNodes, PointsPassAsGivenAndShowTheirColour)
{
    impl::Node* node = make("spectrum");
    // One sample spans no wavelengths: black, and the point passes on.
    ASSERT_TRUE(setPairs(node, "points", {{550, 2}}));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(copyOf(pairsOf(node, "outPoints")), (std::vector<Vec2d>{{550, 2}}));
    EXPECT_EQ(colorOf(node), (Rgbad{0, 0, 0, 1}));

    // A flat spectrum has X, Y and Z nearly equal, and the matrix's rows sum
    // to one half.
    ASSERT_TRUE(setPairs(node, "points", flat(1.0)));
    ASSERT_TRUE(node->nodePrep());
    tq::quelt::Xyz const xyz = xyzOf(flat(1.0));
    Rgbad const grey = colorOf(node);
    for (double channel : {grey.r(), grey.g(), grey.b()})
        EXPECT_NEAR(channel, xyz.x / 2, 0.02 * xyz.x);
    EXPECT_EQ(grey.a(), 1.0);
    EXPECT_EQ(grey.r(), static_cast<double>(1.5399781f * xyz.x - 0.76856923f * xyz.y - 0.27140763f * xyz.z));

    // Descending points are neither sorted nor refused: each step integrates
    // with its own (negative) width.
    std::vector<Vec2d> rising{{450, 1}, {550, 3}, {650, 0.5}};
    std::vector<Vec2d> const falling(rising.rbegin(), rising.rend());
    ASSERT_TRUE(setPairs(node, "points", rising));
    ASSERT_TRUE(node->nodePrep());
    Rgbad const up = colorOf(node);
    ASSERT_TRUE(setPairs(node, "points", falling));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(copyOf(pairsOf(node, "outPoints")), falling);
    Rgbad const down = colorOf(node);
    EXPECT_NEAR(down.r(), -up.r(), 1e-6);
    EXPECT_NEAR(down.g(), -up.g(), 1e-6);
    EXPECT_NEAR(down.b(), -up.b(), 1e-6);
    EXPECT_NE(up.r(), 0.0);

    // The data text is read and changes nothing.
    in(node, "data")->setString(String("500\t1\n600\t2\n"));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(copyOf(pairsOf(node, "outPoints")), falling);
    EXPECT_EQ(colorOf(node), down);
}

TEST_F(SpectrumNodes, FedByATemperature)
{
    impl::Node* temperature = make("temperature", "t");
    impl::Node* node = make("spectrum");
    ASSERT_TRUE(temperature->nodePrep());
    ASSERT_TRUE(in(node, "points")->connect(out(temperature, "outSpectrum")));
    ASSERT_TRUE(node->nodePrep());
    BufRefT<Vec2d> const points = pairsOf(node, "outPoints");
    BufRefT<Vec2d> const source = pairsOf(temperature, "outSpectrum");
    ASSERT_EQ(points.size(), 401u);
    EXPECT_NE(points.ptr, source.ptr) << "the node keeps its own copy";
    EXPECT_EQ(copyOf(points), copyOf(source));
    // The colour is that of the same points given as a value.
    impl::Node* given = make("spectrum", "given");
    ASSERT_TRUE(setPairs(given, "points", copyOf(source)));
    ASSERT_TRUE(given->nodePrep());
    EXPECT_EQ(colorOf(node), colorOf(given));
    EXPECT_GT(colorOf(node).g(), 1e12);
}

} // namespace
