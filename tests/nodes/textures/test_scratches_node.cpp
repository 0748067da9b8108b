// The scratches texture node: the values without scratches, the directions
// anisotropy and rotation give, the groove's profile across one scratch,
// and the outputs that describe the texture coordinate instead.

#include "tests/nodes/textures/cellular_fixture.h"

#include <vector>

namespace cellular_test {
namespace {

// UV pairs a little apart across some hundred cells of the default grid
// (200 cells per unit of texture coordinate).
std::vector<Hit> grid()
{
    std::vector<Hit> hits;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            hits.emplace_back(0.0f, 0.0f, 0.0f, 0.3f + 0.00731f * float(i), 0.1f + 0.00677f * float(j));
    return hits;
}

class ScratchesNode : public CellularTextures {
public:
    // Fed the hit's UVs directly: the surface projection instead of the
    // type's cubic one.
    impl::Node* scratches(std::vector<std::pair<char const*, double>> const& settings = {},
                          char const* dimension = nullptr)
    {
        impl::Node* node = make("scratches");
        set(node, "projection", "surface");
        for (auto const& [input, value] : settings)
            set(node, input, value);
        if (dimension)
            set(node, "dimension", dimension);
        prep(node);
        return node;
    }

    static bool scratched(impl::Node* node, Hit& hit)
    {
        return colour(node, "outColor", hit) != Rgbad{{0.5, 0.5, 1.0, 1.0}};
    }
};

TEST_F(ScratchesNode, ProjectsCubicallyByDefault)
{
    impl::Node* node = make("scratches");
    String projection;
    ASSERT_TRUE(in(node, "projection")->getString(projection, false, nullptr));
    EXPECT_EQ(std::string(projection.buf()), "cubic");
    ASSERT_TRUE(in(make("voronoi"), "projection")->getString(projection, false, nullptr));
    EXPECT_EQ(std::string(projection.buf()), "surface");
}

TEST_F(ScratchesNode, NothingToScratchWith)
{
    for (char const* input : {"scale", "width", "depth"}) {
        impl::Node* node = scratches({{input, 0.0}});
        EXPECT_TRUE(in(node, "tangentFrame")->setMat3(kTurnedFrame));
        prep(node);
        for (Hit hit : grid()) {
            EXPECT_TRUE(same(vector(node, "outNormal", hit), Vec3d{0.0, -1.0, 0.0})) << input;
            EXPECT_EQ(colour(node, "outColor", hit), (Rgbad{{0.5, 0.5, 1.0, 1.0}})) << input;
            EXPECT_EQ(colour(node, "outColorInv", hit), (Rgbad{{0.5, 0.5, 0.0, 0.0}})) << input;
            EXPECT_EQ(real(node, "outAlpha", hit), 0.0) << input;
            EXPECT_EQ(real(node, "outAlphaInv", hit), 1.0) << input;
            double const u = hit.uvs[0].x, v = hit.uvs[0].y;
            EXPECT_NEAR(real(node, "outAverage", hit), (u + v) / 3.0, 1e-15) << input;
        }
    }
}

TEST_F(ScratchesNode, AnisotropyAlignsTheScratches)
{
    // Along the rotation: 0 leans every groove across x, a quarter turn
    // across y.
    impl::Node* along = scratches({{"anisotropy", 1.0}});
    impl::Node* turned = scratches({{"anisotropy", 1.0}, {"rotation", 0.25}});
    impl::Node* free = scratches();
    int alongCount = 0, turnedCount = 0, freeLeansBoth = 0;
    for (Hit hit : grid()) {
        if (scratched(along, hit)) {
            ++alongCount;
            Vec3d const n = vector(along, "outNormal", hit);
            EXPECT_EQ(n[1], 0.0);
            EXPECT_NE(n[0], 0.0);
        }
        if (scratched(turned, hit)) {
            ++turnedCount;
            Vec3d const n = vector(turned, "outNormal", hit);
            EXPECT_LT(std::fabs(n[0]), 1e-7 * std::fabs(n[1]));
        }
        if (scratched(free, hit)) {
            Vec3d const n = vector(free, "outNormal", hit);
            freeLeansBoth += std::fabs(n[0]) > 0.01 * std::fabs(n[1]) && std::fabs(n[1]) > 0.01 * std::fabs(n[0]);
        }
    }
    EXPECT_GT(alongCount, 50);
    EXPECT_GT(turnedCount, 50);
    EXPECT_GT(freeLeansBoth, 50);
}

TEST_F(ScratchesNode, GrooveAcrossOneScratch)
{
    // At a scale of √50 a grid cell is a unit of texture coordinate, so the
    // scratch of cell (0, 0) lies where its numbers put it. Narrow ones
    // (half widths up to 1e-4) leave it alone around its centre.
    double const scale = std::sqrt(50.0);
    CellRandom r(CellRandom::seed(0u, 0u));
    float const cu = r.nextUnit();
    float const cv = r.nextUnit();
    r.next(); // the direction, which anisotropy 1 overrides
    double const halfWidth = double(r.nextUnit()) * 0.25 * 0.02 / 50.0;
    double const depthFactor = double(float(double(r.nextUnit()) * 0.5));
    ASSERT_GT(halfWidth, 1e-6);
    ASSERT_GT(depthFactor, 1e-5);
    auto const theta = float(0.125 * 6.283185307179586);
    double const c = std::cos(theta), s = std::sin(theta);

    std::vector<std::pair<char const*, double>> const settings = {
        {"scale", scale}, {"width", 0.25}, {"anisotropy", 1.0}, {"rotation", 0.125}};
    impl::Node* node = scratches(settings);
    // On the centre line the groove is level: the frame normal, with alpha.
    Hit centre(0.0f, 0.0f, 0.0f, cu, cv);
    EXPECT_EQ(colour(node, "outColor", centre), (Rgbad{{0.5, 0.5, 1.0, 1.0}}));
    EXPECT_EQ(colour(node, "outColorInv", centre), (Rgbad{{0.5, 0.5, 0.0, 0.0}}));
    EXPECT_EQ(real(node, "outAlpha", centre), 1.0);
    EXPECT_TRUE(same(vector(node, "outNormal", centre), Vec3d{0.0, 0.0, 1.0}));

    // Half a half width to either side the groove leans opposite ways, by
    // half the depth factor.
    double const step = 0.5 * halfWidth;
    Hit plus(0.0f, 0.0f, 0.0f, float(cu + step * c), float(cv + step * s));
    Hit minus(0.0f, 0.0f, 0.0f, float(cu - step * c), float(cv - step * s));
    Vec3d const a = vector(node, "outNormal", plus);
    Vec3d const b = vector(node, "outNormal", minus);
    double const lean = 0.5 * depthFactor;
    EXPECT_NEAR(a[0], -c * lean, 1e-3 * lean);
    EXPECT_NEAR(a[1], -s * lean, 1e-3 * lean);
    EXPECT_NEAR(b[0], c * lean, 1e-3 * lean);
    EXPECT_NEAR(b[1], s * lean, 1e-3 * lean);
    EXPECT_NEAR(a[2], 1.0 - lean, 1e-3 * lean);
    EXPECT_EQ(real(node, "outAlpha", plus), 1.0);
    Rgbad const shown = colour(node, "outColor", plus);
    double const length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    EXPECT_NEAR(shown.r(), 0.5 + 0.5 * a[0] / length, 1e-12);
    EXPECT_NEAR(shown.b(), a[2] / length, 1e-12);

    // A mirrored object turns the second tangent over only.
    Hit mirrored = plus;
    mirrored.ctx.objectToWorld.m[5] = -1.0;
    Vec3d const m = vector(node, "outNormal", mirrored);
    EXPECT_EQ(m[0], a[0]);
    EXPECT_EQ(m[1], -a[1]);
    EXPECT_EQ(m[2], a[2]);

    // A negative depth raises the groove: the lean reverses and no alpha.
    std::vector<std::pair<char const*, double>> raisedSettings = settings;
    raisedSettings.emplace_back("depth", -0.5);
    impl::Node* raised = scratches(raisedSettings);
    Vec3d const up = vector(raised, "outNormal", plus);
    EXPECT_NEAR(up[0], -a[0], 1e-6 * lean);
    EXPECT_NEAR(up[2], 1.0 + lean, 1e-3 * lean);
    EXPECT_EQ(real(raised, "outAlpha", plus), 0.0);
    EXPECT_EQ(real(raised, "outAlphaInv", plus), 1.0);
}

TEST_F(ScratchesNode, StandardOutputsDescribeTheCoordinate)
{
    impl::Node* solid = scratches();
    impl::Node* planar = scratches({}, "2D");
    int covered = 0;
    for (Hit hit : grid()) {
        double const u = hit.uvs[0].x, v = hit.uvs[0].y;
        EXPECT_NEAR(real(solid, "outAverage", hit), (u + v) / 3.0, 1e-15);
        EXPECT_EQ(real(solid, "outR", hit), u);
        // The dimension plays no part.
        for (char const* output : {"outColor", "outColorInv"})
            EXPECT_EQ(colour(planar, output, hit), colour(solid, output, hit)) << output;
        EXPECT_TRUE(same(vector(planar, "outNormal", hit), vector(solid, "outNormal", hit)));
        EXPECT_EQ(real(planar, "outAlpha", hit), real(solid, "outAlpha", hit));
        covered += real(solid, "outAlpha", hit) == 1.0;
    }
    EXPECT_GT(covered, 50);
}

TEST_F(ScratchesNode, RefusesANullOutput)
{
    impl::Node* node = scratches();
    Hit hit(0.0f, 0.0f, 0.0f, 0.4f, 0.3f);
    for (char const* output : {"outNormal", "outColor", "outColorInv", "outAlpha", "outAlphaInv", "outAverage"})
        EXPECT_FALSE(evalDirect(node, output, nullptr, hit)) << output;
}

} // namespace
} // namespace cellular_test
