// The displacement map: its height along the frame's normal from a
// connected map or from its own image, the two modes, the outputs a
// connected map leaves to the standard texture ones, and the record it
// builds on the file texture's (a forced read, a read again when the file
// changes, Init, Free).

#include "nodes/textures/displacement_map.h"
#include "nodes/textures/map_textures.h"
#include "tests/nodes/textures/map_texture_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace image_texture_test {
namespace {

using tq::LogType;
using Box = tq::math::AabbT<float>;

constexpr std::uint32_t kNoRead = 99; // a cache result no read gives

// Fixture for a node with two sources of height: whatever is connected to "map", or an image it
// reads itself. Tests choose the source after making the node and before nodePrep(), then evaluate
// it and look into its record to see which path Prep took.
class DisplacementMapTest : public MapTextures {
public:
    // Only the stored inputs are set here. The frame is the one the expectations pass to
    // normalOf(), so a displacement along any other axis would show.
    impl::Node* displacementMap(char const* name, double height, double offset, char const* mode)
    {
        impl::Node* node = make("displacementMap", name);
        node->findInput(String("height"))->setReal(height);
        node->findInput(String("offset"))->setReal(offset);
        node->findInput(String("mode"))->setString(String(mode));
        node->findInput(String("tangentFrame"))->setMat3(tiltedFrame());
        return node;
    }
    // The cast is unchecked, so this is only for nodes made as "displacementMap". It returns the
    // live record, which lets a test plant a value in it before a Prep.
    static DisplacementMap& map(impl::Node* node) { return *static_cast<DisplacementMap*>(node->data()); }
};

// In absolute mode the displacement is (offset + red) * height. In relative mode it is height / 30
// * (offset + red) * the sum of the box's extents: a height of 2, red 0.5 and extents of 6 give 2
// / 30 * 0.5 * 6 = 0.2. A wholly black map gives 0 before the offset counts, but green or blue
// alone is enough to let the offset through.
TEST_F(DisplacementMapTest, HeightAlongTheNormalByMode)
{
    Box const zeroBox{};
    Box const box{{0, 0, 0}, {1, 2, 3}};       // extents sum to 6
    Box const flatBox{{-1, -1, 5}, {2, 2, 5}}; // 3 + 3 + 0
    struct Case {
        char const* what;
        Vec3d m;
        double h, o;
        char const* mode;
        Box box;
        double s; // the displacement along n
    } const cases[] = {
        {"a black map, whatever the offset", {0, 0, 0}, 1, 5, "absolute", box, 0},
        {"no red but green: the offset alone", {0, 0.5, 0}, 2, 0.5, "absolute", box, 1},
        {"no red but blue", {0, 0, 1e-3}, 2, -0.25, "absolute", box, -0.5},
        {"a height of 0", {1, 1, 1}, 0, 1, "absolute", box, 0},
        {"a negative height, against the normal", {0.5, 0, 0}, -0.5, 0, "absolute", box, -0.25},
        {"absolute in capitals", {0.5, 0, 0}, 2, 0.25, "ABSOLUTE", box, 1.5},
        {"relative: a thirtieth of the extents", {0.5, 0, 0}, 2, 0, "relative", box, 2.0 / 30 * 0.5 * 6},
        {"an empty mode is relative", {0.5, 0, 0}, 2, 0, "", box, 2.0 / 30 * 0.5 * 6},
        {"any other text is relative", {0.5, 0, 0}, 2, 0.5, "absolut", box, 2.0 / 30 * 1.0 * 6},
        {"relative over a box of no size", {1, 0, 0}, 2, 0, "relative", zeroBox, 0},
        {"relative over a flat box", {1, 0, 0}, 3, 0, "relative", flatBox, 3.0 / 30 * 6},
    };
    int n = 0;
    Vec3d const normal = normalOf(tiltedFrame());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds two nodes to the same scene, "d0" and "d0m" for the first, so the counter
        // keeps their names apart.
        std::string const name = "d" + std::to_string(n++);
        impl::Node* node = displacementMap(name.c_str(), c.h, c.o, c.mode);
        connect(node, "map", vectorSource(c.m, (name + "m").c_str()));
        ASSERT_TRUE(node->nodePrep());
        EXPECT_TRUE(map(node).mapConnected);
        UvContext at;
        // The box belongs to the evaluation context and not to the node, so relative mode can only
        // learn it at evaluation, after Prep.
        at.ctx.bbox = c.box;
        Vec3d const want{normal.x() * c.s, normal.y() * c.s, normal.z() * c.s};
        expectVector(vector(node, "outDisplacement", at.ctx), want, 1e-12, "outDisplacement");
        // outNormal carries the same scaled displacement, not a unit normal.
        expectVector(vector(node, "outNormal", at.ctx), want, 1e-12, "outNormal");
    }
}

TEST_F(DisplacementMapTest, AConnectedMapServesOnlyTheStandardOutputs)
{
    impl::Node* node = displacementMap("d", 1, 0, "absolute");
    connect(node, "map", vectorSource(Vec3d{0.2, 0.4, 0.9}, "m"));
    ASSERT_TRUE(node->nodePrep());
    UvContext at;
    // With a map connected there is no image of the node's own to answer for, so the file outputs
    // report failure while the colour and average below come from the map: (0.2 + 0.4 + 0.9) / 3 =
    // 0.5.
    EXPECT_FALSE(answersVector(node, "outVector", at.ctx));
    EXPECT_FALSE(answersVector(node, "outVectorInv", at.ctx));
    EXPECT_FALSE(answersPair(node, "outRes", at.ctx));
    Rgbad const c = colour(node, "outColor", at.ctx);
    EXPECT_DOUBLE_EQ(c.r(), 0.2);
    EXPECT_DOUBLE_EQ(c.g(), 0.4);
    EXPECT_DOUBLE_EQ(c.b(), 0.9);
    EXPECT_DOUBLE_EQ(c.a(), 1.0);
    EXPECT_NEAR(real(node, "outAverage", at.ctx), 0.5, 1e-15);
    // The nested evaluation leaves the context as it found it.
    EXPECT_EQ(at.ctx.nodeData, nullptr);
    EXPECT_EQ(at.ctx.output, nullptr);
}

// A ramp in red over a 4 x 4 image the node reads itself (forced: nothing
// is connected), sampled at each texel's centre.
TEST_F(DisplacementMapTest, TheNodesOwnFileGivesOffsetPlusRedTimesHeight)
{
    constexpr int kSide = 4;
    std::vector<float> pixels;
    for (int i = 0; i < kSide * kSide; ++i) {
        pixels.push_back(float(i) / 16.0f);
        // Green is never 0, so the first texel, whose red is 0, is not black and still takes the
        // offset: (0.25 + 0) * 2 = 0.5.
        pixels.push_back(0.5f);
        pixels.push_back(0.0f);
    }
    ASSERT_TRUE(writeImage(path("ramp.exr"), kSide, kSide, 3, OIIO::TypeDesc::FLOAT, pixels));
    double const h = 2.0, o = 0.25;
    impl::Node* node = displacementMap("d", h, o, "absolute");
    setFile(node, "ramp.exr");
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(map(node).forceLoad);
    EXPECT_TRUE(map(node).data.loaded);
    EXPECT_FALSE(map(node).mapConnected);
    Vec3d const normal = normalOf(tiltedFrame());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Half a texel in from each edge, so that the coordinate is a texel's centre and the
            // expected height is that texel's alone.
            UvContext at((float(x) + 0.5f) / kSide, (float(y) + 0.5f) / kSide);
            // Three floats per texel, red first. At x = 1, y = 2 the index is 3 * 9 = 27, red is 9
            // / 16 = 0.5625 and s is (0.25 + 0.5625) * 2 = 1.625.
            double const s = (o + double(pixels[std::size_t(3 * (y * kSide + x))])) * h;
            expectVector(vector(node, "outDisplacement", at.ctx), Vec3d{normal.x() * s, normal.y() * s, normal.z() * s},
                         1e-6, "texel " + std::to_string(x) + "," + std::to_string(y));
        }
    // Unconnected, the file outputs are the file texture's own.
    UvContext at;
    Vec2d res{};
    ASSERT_TRUE(node->outputNamed(String("outRes"))->evalVec2(res, &at.ctx));
    EXPECT_EQ(res.x(), kSide);
    EXPECT_EQ(res.y(), kSide);
}

TEST_F(DisplacementMapTest, TouchingTheFileReadsItAgainAtTheNextPrep)
{
    ASSERT_TRUE(writeImage(path("height.png"), 2, 2, 3, OIIO::TypeDesc::UINT8, std::vector<float>(12, 0.5f)));
    impl::Node* node = displacementMap("d", 1, 0, "absolute");
    setFile(node, "height.png");
    ASSERT_TRUE(node->nodePrep());
    ASSERT_TRUE(map(node).data.loaded);
    // Plants a value no read produces and prepares again: if it is still there, Prep did not go to
    // the file.
    auto readsAgain = [&] {
        map(node).readResult = kNoRead;
        EXPECT_TRUE(node->nodePrep());
        return map(node).readResult != kNoRead;
    };
    // Has to come before the file is touched. It shows that an unchanged file is not read again,
    // without which the true result further down would prove nothing.
    EXPECT_FALSE(readsAgain());
    struct stat st{};
    ASSERT_EQ(::stat(path("height.png").c_str(), &st), 0);
    // Access time, then modification time. Two whole seconds ahead, so that the change shows even
    // where file times are kept to the second.
    struct timespec const later[2] = {{st.st_mtime + 2, 0}, {st.st_mtime + 2, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("height.png").c_str(), later, 0), 0);
    EXPECT_TRUE(readsAgain());
    EXPECT_TRUE(map(node).data.loaded);
}

TEST_F(DisplacementMapTest, InitRebindsFreeEmptiesAndAFailedInitKeepsTheRecord)
{
    impl::Node* node = displacementMap("d", 1, 0, "absolute");
    void* const first = node->data();
    // make() has already run Init once, so this is a second one on a live record: it must bind
    // again in place rather than replace the record.
    ASSERT_TRUE(node->nodeInit());
    EXPECT_EQ(node->data(), first);
    EXPECT_NE(map(node).outDisplacement.output, nullptr);
    // The test has called no Prep yet, so the flag must already hold after Init.
    EXPECT_TRUE(map(node).absoluteMode);

    void* empty = nullptr;
    // Freeing an empty slot counts as success, even without a node.
    EXPECT_TRUE(displacementMapFree(nullptr, &empty));
    EXPECT_EQ(empty, nullptr);

    // A file texture lacks the map's own inputs: its file-texture part binds,
    // then "map" fails; the record stays for Free, never loaded.
    impl::Node* plain = make("fileTexture", "plain");
    void* slot = nullptr;
    LogCapture log;
    EXPECT_FALSE(displacementMapInit(plain, &slot));
    EXPECT_TRUE(log.contains(LogType::Warning, "nodeInit() failed for map")) << log.dump();
    // Asserted, not just expected, because the slot is dereferenced next.
    ASSERT_NE(slot, nullptr);
    // Already set although Init failed, so it does not depend on "map" having been bound.
    EXPECT_TRUE(static_cast<DisplacementMap*>(slot)->forceLoad);
    EXPECT_TRUE(displacementMapFree(plain, &slot));
    EXPECT_EQ(slot, nullptr);

    // A second capture, so that the messages for null arguments are looked for apart from the
    // warning above.
    LogCapture nullLog;
    // Free has emptied the slot, so this Init starts from null again, now without a node to bind
    // to.
    EXPECT_FALSE(displacementMapInit(nullptr, &slot));
    EXPECT_FALSE(displacementMapPrep(node, nullptr));
    EXPECT_TRUE(nullLog.contains(LogType::Error, "Null node passed to initNodeInfo.")) << nullLog.dump();
    EXPECT_TRUE(nullLog.contains(LogType::Error, "Null data passed to getNodeInfo.")) << nullLog.dump();
    EXPECT_FALSE(displacementMapEval(nullptr, &slot));
}

} // namespace
} // namespace image_texture_test
