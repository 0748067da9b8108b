// The bump map: the normal solved from three height samples, its strength
// curve, the step and repeat Prep finds along the chain behind `map`, a
// mirroring object, contexts it cannot shift, the outputs a connected map
// leaves to the standard ones, and the record protocol.

#include "nodes/textures/map_textures.h"
#include "nodes/textures/normal_maps.h"
#include "tests/nodes/textures/map_texture_fixture.h"

namespace image_texture_test {
namespace {

using tq::LogType;
using tq::math::Mat4d;

constexpr int kRampSide = 8;
constexpr double kSlope = 0.8; // the ramp's height over the unit square

class BumpMapTest : public MapTextures {
public:
    void SetUp() override
    {
        MapTextures::SetUp();
        // Grey heights rising along u ("u.exr") or along v ("v.exr"), one
        // texel step a slope / side apart; nearest lookups keep it exact.
        for (bool alongU : {true, false}) {
            std::vector<float> pixels;
            for (int y = 0; y < kRampSide; ++y)
                for (int x = 0; x < kRampSide; ++x) {
                    float const h = float(kSlope * ((alongU ? x : y) + 0.5) / kRampSide);
                    pixels.insert(pixels.end(), {h, h, h});
                }
            ASSERT_TRUE(writeImage(path(alongU ? "u.exr" : "v.exr"), kRampSide, kRampSide, 3, OIIO::TypeDesc::FLOAT,
                                   pixels));
        }
    }
    impl::Node* bumpMap(char const* name, double strength)
    {
        impl::Node* node = make("bumpMap", name);
        node->findInput(String("tangentFrame"))->setMat3(Mat3d::identity);
        node->findInput(String("strength"))->setReal(strength);
        return node;
    }
    static BumpMap& record(impl::Node* node) { return *static_cast<BumpMap*>(node->data()); }
    static double curve(double s) { return s * s * 10 * s; }
};

// A point well inside a texel, so that one step lands in the next.
constexpr float kU = 0.3f, kV = 0.45f;

TEST_F(BumpMapTest, SlopesFromTheNodesOwnFile)
{
    double const step = kSlope / kRampSide; // one texel's rise
    struct Case {
        char const* what;
        char const* file;
        double strength;
        bool mirrored;
        Vec3d want;
    } const cases[] = {
        {"strength 0: half the normal", "u.exr", 0, false, {0, 0, 0.5}},
        {"the default strength's curve", "u.exr", 0.25, false, {-step * 0.15625, 0, 0.5}},
        {"a stronger ramp along u", "u.exr", 1, false, {-step * curve(1), 0, 0.5}},
        {"a negative strength inverts", "u.exr", -0.5, false, {step * curve(0.5), 0, 0.5}},
        {"a ramp along v", "v.exr", 1, false, {0, -step * curve(1), 0.5}},
        {"a mirrored object turns v", "v.exr", 1, true, {0, step * curve(1), 0.5}},
        {"a mirrored object leaves u", "u.exr", 1, true, {-step * curve(1), 0, 0.5}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = bumpMap(("b" + std::to_string(n++)).c_str(), c.strength);
        setFile(node, c.file);
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(record(node).res.x(), kRampSide);
        EXPECT_DOUBLE_EQ(record(node).texel.x(), 1.0 / kRampSide);
        UvContext at(kU, kV);
        if (c.mirrored)
            at.ctx.objectToWorld[0] = -1;
        expectVector(vector(node, "outNormal", at.ctx), c.want, 1e-6);
        // Everything the samples moved is back.
        EXPECT_EQ(at.ctx.uvs, at.uvs);
        EXPECT_EQ(at.ctx.position[0], 0.f);
        EXPECT_EQ(at.ctx.nodeData, nullptr);
    }
}

TEST_F(BumpMapTest, AProjectedBumpIgnoresTheMirror)
{
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        impl::Node* node = bumpMap(mirrored ? "m" : "p", 0);
        node->findInput(String("projection"))->setString(String("planar"));
        connect(node, "map", numberSource(0.5, mirrored ? "hm" : "hp"));
        ASSERT_TRUE(node->nodePrep());
        UvContext at(kU, kV);
        if (mirrored)
            at.ctx.objectToWorld[0] = -1;
        // A flat height: only the frame's part, whatever the object.
        expectVector(vector(node, "outNormal", at.ctx), Vec3d{0, 0, 0.5}, 1e-12);
    }
}

TEST_F(BumpMapTest, TheChainBehindTheMapSetsStepAndRepeat)
{
    struct Case {
        char const* what;
        char const* texform;  // null: the image is read as it is
        Vec2d repeat, coverage;
        Vec2d wantRepeat;
    } const cases[] = {
        {"no texform", nullptr, {}, {}, {{1, 1}}},
        {"a repeat of 4 divides the slopes by 4", "texform", {{4, 4}}, {}, {{4, 4}}},
        {"a repeat of (0, 0) is ignored", "texform", {{0, 0}}, {}, {{1, 1}}},
        {"coverage (0.5, 0.5) doubles the repeat", "mayaTexform", {{1, 1}}, {{0.5, 0.5}}, {{2, 2}}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const name = "c" + std::to_string(n++);
        impl::Node* image = make("fileTexture", (name + "i").c_str());
        setFile(image, "u.exr");
        if (c.texform) {
            impl::Node* texform = make(c.texform, (name + "t").c_str());
            texform->findInput(String("repeat"))->setVec2(c.repeat);
            if (c.coverage.x() != 0)
                texform->findInput(String("coverage"))->setVec2(c.coverage);
            ASSERT_TRUE(texform->nodePrep());
            connect(image, "uvCoord", texform->outputNamed(String("outUV")));
        }
        need(image);
        ASSERT_TRUE(image->nodePrep());
        impl::Node* node = bumpMap(name.c_str(), 1);
        connect(node, "map", image->outputNamed(String("outAverage")));
        ASSERT_TRUE(node->nodePrep());
        EXPECT_EQ(record(node).repeat.x(), c.wantRepeat.x());
        EXPECT_EQ(record(node).repeat.y(), c.wantRepeat.y());
        // The image's resolution, found on the chain.
        EXPECT_EQ(record(node).res.x(), kRampSide);
    }

    // The slope through a texform of repeat 4: four texels a step, divided
    // by the repeat back to one.
    impl::Node* texform = make("texform", "four");
    texform->findInput(String("repeat"))->setVec2(Vec2d{{4, 4}});
    ASSERT_TRUE(texform->nodePrep());
    impl::Node* image = make("fileTexture", "image");
    setFile(image, "u.exr");
    connect(image, "uvCoord", texform->outputNamed(String("outUV")));
    need(image);
    ASSERT_TRUE(image->nodePrep());
    impl::Node* node = bumpMap("b", 1);
    connect(node, "map", image->outputNamed(String("outAverage")));
    ASSERT_TRUE(node->nodePrep());
    // The expected slopes from the chain's own heights one texel apart.
    float const u = 0.4f, v = 0.45f, texel = 1.0f / kRampSide;
    UvContext here(u, v), alongU(u + texel, v), alongV(u, v + texel);
    double const h0 = real(image, "outAverage", here.ctx);
    double const hu = real(image, "outAverage", alongU.ctx);
    double const hv = real(image, "outAverage", alongV.ctx);
    EXPECT_NE(h0, hu);
    UvContext at(u, v);
    expectVector(vector(node, "outNormal", at.ctx), Vec3d{(h0 - hu) * curve(1) / 4, (h0 - hv) * curve(1) / 4, 0.5},
                 1e-6);
}

TEST_F(BumpMapTest, WithoutAResolutionTheStepIsA2048th)
{
    impl::Node* node = bumpMap("b", 1);
    connect(node, "map", numberSource(0.5, "h"));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(record(node).res.x(), 2048);
    EXPECT_EQ(record(node).res.y(), 2048);
    EXPECT_DOUBLE_EQ(record(node).texel.y(), 1.0 / 2048);
    EXPECT_DOUBLE_EQ(record(node).sceneScale, 1.0);
    // A constant height: no slope whatever the strength.
    UvContext at;
    expectVector(vector(node, "outNormal", at.ctx), Vec3d{0, 0, 0.5}, 1e-12);
}

TEST_F(BumpMapTest, AContextWithoutSixteenSetsKeepsTheNormal)
{
    impl::Node* node = bumpMap("b", 1);
    setFile(node, "u.exr");
    connect(node, "normal", vectorSource(Vec3d{0.1, 0.2, 0.9}, "chain"));
    ASSERT_TRUE(node->nodePrep());
    tq::quelt::float2 four[4] = {{kU, kV}, {kU, kV}, {kU, kV}, {kU, kV}};
    EvalCtx ctx;
    ctx.uvs = four;
    ctx.uvCount = 4;
    expectVector(vector(node, "outNormal", ctx), Vec3d{0.1, 0.2, 0.9}, 0, "the chained normal as it is");
    // With sixteen sets the chain adds to the solved normal.
    UvContext at(kU, kV);
    expectVector(vector(node, "outNormal", at.ctx),
                 Vec3d{-kSlope / kRampSide * curve(1) + 0.1, 0.2, 0.5 + 0.9}, 1e-6);
}

TEST_F(BumpMapTest, AConnectedMapServesOnlyTheStandardOutputs)
{
    impl::Node* node = bumpMap("b", 1);
    connect(node, "map", numberSource(0.25, "h"));
    ASSERT_TRUE(node->nodePrep());
    UvContext at;
    Rgbad const c = colour(node, "outColor", at.ctx);
    EXPECT_EQ(c.r(), 0.25);
    EXPECT_EQ(c.a(), 0.25);
    EXPECT_FALSE(answersVector(node, "outVector", at.ctx));
    EXPECT_FALSE(answersPair(node, "outRes", at.ctx));

    impl::Node* plain = bumpMap("plain", 1);
    setFile(plain, "u.exr");
    ASSERT_TRUE(plain->nodePrep());
    EXPECT_TRUE(answersVector(plain, "outVector", at.ctx));
    EXPECT_TRUE(answersPair(plain, "outRes", at.ctx));
}

TEST_F(BumpMapTest, InitRebindsFreeEmptiesAndAFailedInitKeepsTheRecord)
{
    impl::Node* node = bumpMap("b", 1);
    void* const first = node->data();
    ASSERT_TRUE(node->nodeInit());
    EXPECT_EQ(node->data(), first);

    void* empty = nullptr;
    EXPECT_TRUE(bumpMapFree(nullptr, &empty));
    EXPECT_EQ(empty, nullptr);

    impl::Node* plain = make("fileTexture", "plain");
    void* slot = nullptr;
    LogCapture log;
    EXPECT_FALSE(bumpMapInit(plain, &slot));
    EXPECT_TRUE(log.contains(LogType::Warning, "nodeInit() failed for map")) << log.dump();
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(bumpMapFree(plain, &slot));
    EXPECT_EQ(slot, nullptr);
}

} // namespace
} // namespace image_texture_test
