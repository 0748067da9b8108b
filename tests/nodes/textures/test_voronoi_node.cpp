// The voronoi texture node: its patterns against the cell functions at the
// cell coordinate it derives, the parsing of its texts at Prep, the colour
// adjustment and the tilted normal.

#include "tests/nodes/textures/cellular_fixture.h"

#include "quelt_sdk/qnd/nodedefs.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace cellular_test {
namespace {

// At the default scale 0.25 the pattern has 40 cells per unit.
constexpr float kFrequency = 40.0f;

// Checks voronoi nodes by computing the expected pattern separately: a hit's position is scaled to
// a cell coordinate here, handed to the Voronoi functions, and the result compared with what the
// node's outputs give for the same hit. The multiplication runs in double and rounds to float once
// per axis, which matters because many comparisons are exact. Nodes get their settings before Prep
// and are evaluated after it. Other tests work the adjustments and tilted normals out by hand, and
// the last one reads the declarations of the cellular types.
float3 cellOf(float x, float y, float z)
{
    return float3{float(double(kFrequency) * double(x)), float(double(kFrequency) * double(y)),
                  float(double(kFrequency) * double(z))};
}

// Positions run through both signs, x from -0.1 to about 0.2 and y from 0.37 down to about -0.3,
// so cells on either side of the origin are met. The UVs follow a course of their own, which keeps
// a 2D pattern from passing for a 3D one.
std::vector<Hit> someHits()
{
    std::vector<Hit> hits;
    for (int i = 0; i < 24; ++i)
        hits.emplace_back(0.013f * float(i) - 0.1f, 0.37f - 0.029f * float(i), 0.05f * float(i % 5), 0.031f * float(i),
                          0.9f - 0.037f * float(i));
    return hits;
}

class VoronoiNode : public CellularTextures {
public:
    // The settings run between creation and Prep because the mode and dimension texts are parsed
    // at Prep; a text set on the returned node would need another Prep to count.
    impl::Node* voronoi(std::vector<std::function<void(impl::Node*)>> const& settings = {})
    {
        impl::Node* node = make("voronoi");
        for (auto const& apply : settings)
            apply(node);
        prep(node);
        return node;
    }
};

TEST_F(VoronoiNode, DefaultsShadeTheNearestDistanceInGrey)
{
    impl::Node* node = voronoi();
    for (Hit hit : someHits()) {
        tq::math::Pos3f const p = hit.ctx.position;
        float const f1 = Voronoi::DistanceToClosest(cellOf(p[0], p[1], p[2]), 1.0f);
        EXPECT_NEAR(real(node, "outValue", hit), f1, 1e-12);
        Vec3d const v = vector(node, "outVector", hit);
        EXPECT_EQ(v[0], double(f1));
        EXPECT_EQ(v[1], double(f1));
        EXPECT_EQ(v[2], double(f1));
        // The colour is expected to stop at 1 while the vector carries the distance itself: a
        // distance of 1.2 would show as grey 1, and its inverse vector as -0.2.
        double const grey = std::min(1.0, double(f1));
        Rgbad const c = colour(node, "outColor", hit);
        EXPECT_EQ(c.r(), grey);
        EXPECT_EQ(c.b(), grey);
        EXPECT_NEAR(c.a(), grey, 1e-7); // the single-precision mean of three equal channels
        Vec3d const inv = vector(node, "outVectorInv", hit);
        EXPECT_EQ(inv[1], 1.0 - double(f1));
    }
}

TEST_F(VoronoiNode, NegativeScaleMirrorsAndZeroScaleStaysFinite)
{
    impl::Node* plain = voronoi();
    impl::Node* mirrored = voronoi({[&](impl::Node* n) { set(n, "scale", -0.25); }});
    impl::Node* zero = voronoi({[&](impl::Node* n) { set(n, "scale", 0.0); }});
    for (Hit hit : someHits()) {
        Hit opposite = hit;
        tq::math::Pos3f const p = hit.ctx.position;
        // Scaling by -40 instead of 40 flips the sign of the cell coordinate, so the mirrored node
        // at p must equal the plain one at -p. Negating a float loses nothing, hence the exact
        // comparison.
        opposite.ctx.position = tq::math::Pos3f{-p[0], -p[1], -p[2]};
        EXPECT_EQ(real(mirrored, "outValue", hit), real(plain, "outValue", opposite));
        EXPECT_TRUE(std::isfinite(real(zero, "outValue", hit)));
    }
}

TEST_F(VoronoiNode, ModeAndDimensionAreParsedAtPrep)
{
    // The texts also probe the parser: EDGE and 3d show that case is ignored, an unknown mode
    // falls back to closest, and an unknown dimension such as flat gives 2D. A chromatic edge has
    // no colour of its own and expects the closest cell's colour.
    struct Case {
        char const* mode;
        char const* dimension;
        bool chromatic;
        // The expected colour at the hit's 3D and 2D cell coordinates.
        std::function<float3(float3, float2)> expected;
    };
    auto grey = [](float v) { return float3{v, v, v}; };
    Case const cases[] = {
        {"Voronoise", "3D", false, [&](float3 p, float2) { return grey(Voronoi::Voronoise(p, 1.0f, 0.5f)); }},
        {"EDGE", "3d", false, [&](float3 p, float2) { return grey(Voronoi::DistanceToEdge(p, 1.0f)); }},
        {"watercolor", "3D", false, [&](float3 p, float2) { return grey(Voronoi::Aquarela(p, 1.0f, 0.5f)); }},
        {"anything", "3D", false, [&](float3 p, float2) { return grey(Voronoi::DistanceToClosest(p, 1.0f)); }},
        {"closest", "2D", false, [&](float3, float2 q) { return grey(Voronoi::DistanceToClosest(q, 1.0f)); }},
        {"edge", "flat", false, [&](float3, float2 q) { return grey(Voronoi::DistanceToEdge(q, 1.0f)); }},
        {"closest", "3D", true, [&](float3 p, float2) { return Voronoi::ColorToClosest(p, 1.0f); }},
        {"edge", "2D", true, [&](float3, float2 q) { return Voronoi::ColorToClosest(q, 1.0f); }},
        {"voronoise", "2D", true, [&](float3, float2 q) { return Voronoi::VoronoiseColor(q, 1.0f, 0.5f); }},
        // The 2D watercolour colour is the solid one in the plane z = 0.
        {"watercolor", "2D", true,
         [&](float3, float2 q) { return Voronoi::AquarelaColor(float3{q.x, q.y, 0.0f}, 1.0f, 0.5f); }},
    };
    for (Case const& c : cases) {
        impl::Node* node = voronoi({[&](impl::Node* n) {
            set(n, "mode", c.mode);
            set(n, "dimension", c.dimension);
            set(n, "chromatic", c.chromatic);
            set(n, "smoothness", 0.5);
        }});
        for (Hit hit : someHits()) {
            tq::math::Pos3f const p = hit.ctx.position;
            // The 2D patterns read the first UV set, not the position. The product is taken in
            // double and rounded once, as in cellOf, or the exact comparisons below could miss by
            // the last bit.
            float2 const q{float(double(hit.uvs[0].x) * 40.0), float(double(hit.uvs[0].y) * 40.0)};
            float3 const e = c.expected(cellOf(p[0], p[1], p[2]), q);
            Vec3d const v = vector(node, "outVector", hit);
            EXPECT_EQ(v[0], double(e.x)) << c.mode << " " << c.dimension;
            EXPECT_EQ(v[1], double(e.y)) << c.mode << " " << c.dimension;
            EXPECT_EQ(v[2], double(e.z)) << c.mode << " " << c.dimension;
        }
    }
}

TEST_F(VoronoiNode, ColourAdjustments)
{
    Hit probe(0.21f, -0.07f, 0.4f, 0.3f, 0.6f);
    // The unadjusted cell colour, from which the expected values of the cases are worked out by
    // hand.
    float3 const raw = Voronoi::ColorToClosest(cellOf(0.21f, -0.07f, 0.4f), 1.0f);
    double const r = raw.x, g = raw.y, b = raw.z;
    // The weights add up to 1, so a grey colour would keep its value when it loses its saturation.
    double const luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
    struct Case {
        char const* what;
        std::vector<std::pair<char const*, double>> settings;
        Vec3d expected;
    };
    // Wide limits keep the adjusted values visible beyond [0, 1].
    Case const cases[] = {
        {"contrast 1 doubles each channel's distance from 0.5", {{"contrast", 1.0}, {"min", -9}, {"max", 9}},
         {2 * (r - 0.5) + 0.5, 2 * (g - 0.5) + 0.5, 2 * (b - 0.5) + 0.5}},
        {"brightness 1 adds 1", {{"brightness", 1.0}, {"min", -9}, {"max", 9}}, {r + 1, g + 1, b + 1}},
        {"saturation -1 is the luminance", {{"saturation", -1.0}}, {luma, luma, luma}},
        {"min above max gives max", {{"min", 0.9}, {"max", 0.1}}, {0.1, 0.1, 0.1}},
        {"limits", {{"min", 0.2}, {"max", 0.8}},
         {std::clamp(r, 0.2, 0.8), std::clamp(g, 0.2, 0.8), std::clamp(b, 0.2, 0.8)}},
    };
    for (Case const& c : cases) {
        impl::Node* node = voronoi({[&](impl::Node* n) {
            set(n, "chromatic", true);
            for (auto const& [input, value] : c.settings)
                set(n, input, value);
        }});
        Vec3d const v = vector(node, "outVector", probe);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-12) << c.what << " channel " << i;
        // The value is the mean of the three channels after adjustment, unlike alpha below.
        EXPECT_NEAR(real(node, "outValue", probe), (v[0] + v[1] + v[2]) / 3.0, 1e-15) << c.what;
        // Alpha stays the raw average, whatever the adjustment.
        EXPECT_NEAR(colour(node, "outColor", probe).a(), (r + g + b) / 3.0, 1e-7) << c.what;
    }

    // Inverting a grey pattern turns its value and its alpha over.
    impl::Node* plain = voronoi();
    impl::Node* inverted = voronoi({[&](impl::Node* n) { set(n, "invert", true); }});
    for (Hit hit : someHits()) {
        double const v = real(plain, "outValue", hit);
        // Distances above 1 are left out, since 1 - v would be negative there.
        if (v > 1.0)
            continue;
        EXPECT_NEAR(real(inverted, "outValue", hit), 1.0 - v, 1e-12);
        EXPECT_NEAR(colour(inverted, "outColor", hit).a(), 1.0 - colour(plain, "outColor", hit).a(), 1e-12);
    }
}

TEST_F(VoronoiNode, TiltedNormal)
{
    // Deviation 0 keeps the frame normal for any grey value.
    impl::Node* flat = voronoi({[&](impl::Node* n) {
        set(n, "deviation", 0.0);
        EXPECT_TRUE(in(n, "tangentFrame")->setMat3(kTurnedFrame));
    }});
    for (Hit hit : someHits()) {
        Vec3d const n = vector(flat, "outNormal", hit);
        EXPECT_EQ(n[0], 0.0);
        EXPECT_EQ(n[1], -1.0);
        EXPECT_EQ(n[2], 0.0);
    }
    // The middle band leans along y: e = (-1, 0, 0) at the grey value 0.5.
    impl::Node* middle = voronoi({[&](impl::Node* n) {
        set(n, "deviation", 1.0);
        set(n, "min", 0.5);
        set(n, "max", 0.5);
    }});
    // Where the pattern is hit does not matter: min and max are equal in these nodes, so the
    // limits force the grey value to 0.5, 0.25 or 0.75.
    Hit hit(0.3f, 0.1f, 0.2f);
    EXPECT_TRUE(same(vector(middle, "outNormal", hit), Vec3d{-1.0, 0.0, 0.0}));
    // The low and high bands lean along x and z.
    impl::Node* low = voronoi({[&](impl::Node* n) {
        set(n, "deviation", 1.0);
        set(n, "min", 0.25);
        set(n, "max", 0.25);
    }});
    impl::Node* high = voronoi({[&](impl::Node* n) {
        set(n, "deviation", 0.5);
        set(n, "min", 0.75);
        set(n, "max", 0.75);
    }});
    Vec3d const lowNormal = vector(low, "outNormal", hit);
    // At grey 0.25 the lean is (-0.5, -1, 0) divided by its length, the root of 0.25 + 1.
    // Deviation 1 leaves nothing of the frame normal, so z is exactly 0.
    EXPECT_NEAR(lowNormal[0], -0.5 / std::sqrt(1.25), 1e-15);
    EXPECT_NEAR(lowNormal[1], -1.0 / std::sqrt(1.25), 1e-15);
    EXPECT_EQ(lowNormal[2], 0.0);
    Vec3d const highNormal = vector(high, "outNormal", hit);
    EXPECT_NEAR(highNormal[0], 0.5 * -1.0 / std::sqrt(2.0 + 0.5625), 1e-15);
    // Deviation 0.5 takes half of the unit lean and half of the frame normal (0, 0, 1). The lean's
    // z is 0.75 / 1.6008, about 0.4685, so the sum is 0.234 + 0.5 = 0.734. The mix is not brought
    // back to unit length.
    EXPECT_NEAR(highNormal[2], 0.5 * 0.75 / std::sqrt(2.0 + 0.5625) + 0.5, 1e-15);
}

TEST_F(VoronoiNode, ColourThatLeansNowhereKeepsTheFrameNormal)
{
    // Contrast 1 with the limits [0, 0.5] maps a cell colour whose red and
    // green are at least 0.5 and whose blue is at most 0.25 to (0.5, 0.5, 0):
    // e has no length there.
    Hit found;
    bool any = false;
    for (int i = 0; i < 4000 && !any; ++i) {
        Hit hit(0.0071f * float(i), 0.0113f * float(i % 97), 0.0031f * float(i % 13));
        tq::math::Pos3f const p = hit.ctx.position;
        float3 const c = Voronoi::ColorToClosest(cellOf(p[0], p[1], p[2]), 1.0f);
        // Red or green of 0.5 and more comes to at least 0.5 and is cut to the max. Blue of 0.25
        // gives 2 * (0.25 - 0.5) + 0.5 = 0, and a smaller blue goes below 0 and is raised to it.
        if (c.x >= 0.5f && c.y >= 0.5f && c.z <= 0.25f) {
            found = hit;
            any = true;
        }
    }
    // Without a match, found would still be the default hit and the checks below would say nothing
    // about this case.
    ASSERT_TRUE(any);
    impl::Node* node = voronoi({[&](impl::Node* n) {
        set(n, "chromatic", true);
        set(n, "contrast", 1.0);
        set(n, "max", 0.5);
        set(n, "deviation", 0.7);
        EXPECT_TRUE(in(n, "tangentFrame")->setMat3(kTurnedFrame));
    }});
    Rgbad const c = colour(node, "outColor", found);
    // These confirm that the node really reaches the colour without a lean before its normal is
    // judged. Scaling a lean of zero length to unit length would divide by zero, so even at
    // deviation 0.7 the frame normal must come back whole.
    ASSERT_EQ(c.r(), 0.5);
    ASSERT_EQ(c.g(), 0.5);
    ASSERT_EQ(c.b(), 0.0);
    EXPECT_TRUE(same(vector(node, "outNormal", found), Vec3d{0.0, -1.0, 0.0}));
}

TEST_F(VoronoiNode, FrameAndSpaceComeFromTheHit)
{
    // The frame as the render connects it: from the hit through impactInfo.
    impl::Node* info = make("impactInfo", "info");
    impl::Node* node = make("voronoi");
    ASSERT_TRUE(in(node, "tangentFrame")->connect(info->outputNamed(String("tangentFrame"))));
    set(node, "deviation", 0.0);
    set(node, "space", "world");
    prep(info);
    prep(node);
    Hit hit(0.25f, 0.5f, -0.125f);
    // The last three entries are the frame's normal, here (1, 0, 0). With deviation 0 the node
    // must return just that, which shows that the connected frame arrives.
    hit.ctx.tangentFrame = tq::math::Mat3f{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
    EXPECT_TRUE(same(vector(node, "outNormal", hit), Vec3d{1.0, 0.0, 0.0}));
    // World space moves the point with its object.
    hit.ctx.objectToWorld = Mat4d::identity;
    // Entry 12 is the shift along x, so the hit at 0.25 is looked up at 2.25.
    hit.ctx.objectToWorld.m[12] = 2.0;
    float const f1 = Voronoi::DistanceToClosest(cellOf(2.25f, 0.5f, -0.125f), 1.0f);
    EXPECT_NEAR(real(node, "outValue", hit), f1, 1e-12);

    // A transform that flattens an axis maps it far out, not to infinity.
    impl::Node* flattened = make("voronoi");
    Mat4d squash = Mat4d::identity;
    // Entry 10 scales z, and at 0 the matrix has no inverse.
    squash.m[10] = 0.0;
    EXPECT_TRUE(in(flattened, "xform")->setMat4(squash));
    prep(flattened);
    EXPECT_TRUE(std::isfinite(real(flattened, "outValue", hit)));
}

TEST_F(VoronoiNode, RefusesWhatItCannotAnswer)
{
    impl::Node* node = voronoi();
    impl::Node* other = voronoi();
    Hit hit(0.1f, 0.2f, 0.3f);
    for (char const* output : {"outValue", "outVector", "outVectorInv", "outNormal", "outColor", "outAlpha"})
        EXPECT_FALSE(evalDirect(node, output, nullptr, hit)) << output;
    double value = 0.0;
    // The output belongs to a node of the same type and settings while the data is this node's
    // own, so nothing but the ownership of the output can give the mismatch away.
    hit.ctx.output = other->outputNamed(String("outValue"));
    hit.ctx.nodeData = node->data();
    EXPECT_FALSE(node->m_nodeEvalProc(&hit.ctx, &value));
    EXPECT_FALSE(node->m_nodeEvalProc(nullptr, &value));
    hit.ctx.nodeData = nullptr;
    EXPECT_FALSE(node->m_nodeEvalProc(&hit.ctx, &value));
}

} // namespace
} // namespace cellular_test

namespace cellular_test {
namespace {

// The three types must derive from both normalTexture and texture3d, and the base must be abstract
// and declare the frame input they share.
TEST_F(CellularTextures, DocumentDeclaresTheCellularTypes)
{
    ifc::INode* base = scene->findDefType(String("normalTexture"));
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->isAbstract());
    EXPECT_TRUE(base->hasInputNamed(String("tangentFrame"), tq::quelt_sdk::AttrType::Mat3));
    for (char const* type : {"voronoi", "flakes", "scratches"}) {
        ifc::INode* def = scene->findDefType(String(type));
        ASSERT_NE(def, nullptr) << type;
        EXPECT_TRUE(def->isTypeOf(String("normalTexture"))) << type;
        EXPECT_TRUE(def->isTypeOf(String("texture3d"))) << type;
        EXPECT_NE(def->outputNamed(String("outNormal")), nullptr) << type;
    }
    // A jitter limited to [0, 0] would force every host that clamps to the
    // limits onto the lattice: the whole unit range is allowed.
    tq::String const text(std::string(reinterpret_cast<char const*>(tq::quelt_sdk::queltNodeDefs().data()),
                                      tq::quelt_sdk::queltNodeDefs().size())
                              .c_str());
    // The definitions are JSON with comments, which the parser rejects by default, so they are
    // stripped first.
    nlohmann::json const doc = nlohmann::json::parse(text.stripComments().buf());
    EXPECT_EQ(doc["voronoi"]["inputs"]["jitter"]["min"], 0);
    EXPECT_EQ(doc["voronoi"]["inputs"]["jitter"]["max"], 1);
}

} // namespace
} // namespace cellular_test
