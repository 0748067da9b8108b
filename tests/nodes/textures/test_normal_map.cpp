// The normal map: the decode of a map colour with its flips, full-range
// blue and strength, in the hit's frame (and any orthonormal frame), the
// turn of the texture chain measured at Prep, an object's mirroring, the
// faces of a projected mapping, the outputs a connected map leaves to the
// standard ones, and the record protocol.

#include "nodes/textures/map_textures.h"
#include "nodes/textures/normal_maps.h"
#include "tests/nodes/textures/map_texture_fixture.h"

#include <cmath>
#include <numbers>
#include <random>

namespace image_texture_test {
namespace {

using tq::LogType;
using tq::math::Mat4d;

class NormalMapTest : public MapTextures {
public:
    // Sets the frame but does not prep, so the caller can still connect a map and set inputs
    // before calling nodePrep().
    impl::Node* normalMap(char const* name, Mat3d const& frame = Mat3d::identity)
    {
        impl::Node* node = make("normalMap", name);
        node->findInput(String("tangentFrame"))->setMat3(frame);
        return node;
    }
    // The cast from the untyped data pointer is unchecked, so this may be called on normalMap
    // nodes only.
    static NormalMap& record(impl::Node* node) { return *static_cast<NormalMap*>(node->data()); }

    // Orthonormal frames, rows tangent, bitangent, normal, right-handed.
    static std::vector<Mat3d> randomFrames(int count)
    {
        // The fixed seed gives the same frames on every run with a given standard library, so a
        // failing frame can be reproduced.
        std::mt19937 random(20261220);
        std::normal_distribution<double> gauss;
        std::vector<Mat3d> frames;
        while (int(frames.size()) < count) {
            // Four independent Gaussians, scaled to length 1, form a unit quaternion spread evenly
            // over all rotations.
            double q[4] = {gauss(random), gauss(random), gauss(random), gauss(random)};
            double const l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            double const w = q[0] / l, x = q[1] / l, y = q[2] / l, z = q[3] / l;
            // Each row is the image of one axis under the rotation. With w = 1 and the rest 0 this
            // is the identity; a quarter turn about z, w = z = sqrt(0.5), gives the tangent (0, 1,
            // 0) and the bitangent (-1, 0, 0).
            frames.push_back(Mat3d{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
                                    2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                                    2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}});
        }
        return frames;
    }
    // x·tangent + y·bitangent + z·normal.
    static Vec3d inFrame(Mat3d const& f, Vec3d const& v)
    {
        // The vector multiplies the matrix from the left, because the axes lie in rows: elements 0
        // to 2 are the tangent, 3 to 5 the bitangent, 6 to 8 the normal.
        return Vec3d{v.x() * f[0] + v.y() * f[3] + v.z() * f[6], v.x() * f[1] + v.y() * f[4] + v.z() * f[7],
                     v.x() * f[2] + v.y() * f[5] + v.z() * f[8]};
    }
};

struct DecodeCase {
    char const* what;
    Vec3d colour;
    bool flipRed, flipGreen, fullRangeBlue;
    double strength;
    bool chained;  // a chained normal (0, 0, 1)
    Vec3d decoded; // the result in the frame's coordinates, before a chain
};

// Red 0.75 decodes to 2 * 0.75 - 1 = 0.5. Green has its sign turned, so 0.75 gives -0.5 until it
// is flipped. Black is a case of its own: by the same rule it would be (-1, 1, -1), yet it stands
// for the frame's normal.
DecodeCase const kDecodeCases[] = {
    {"black: the frame's normal", {0, 0, 0}, false, false, false, 1, false, {0, 0, 1}},
    {"flat", {0.5, 0.5, 1}, false, false, false, 1, false, {0, 0, 1}},
    {"red up", {0.75, 0.5, 1}, false, false, false, 1, false, {0.5, 0, 1}},
    {"red up, flipped", {0.75, 0.5, 1}, true, false, false, 1, false, {-0.5, 0, 1}},
    {"green up: OpenGL's y", {0.5, 0.75, 1}, false, false, false, 1, false, {0, -0.5, 1}},
    {"green up, flipped", {0.5, 0.75, 1}, false, true, false, 1, false, {0, 0.5, 1}},
    {"half blue", {0.5, 0.5, 0.5}, false, false, false, 1, false, {0, 0, 0}},
    {"half blue, full range", {0.5, 0.5, 0.5}, false, false, true, 1, false, {0, 0, 0.25}},
    {"strength scales x and y only", {0.75, 0.5, 1}, false, false, false, 2, false, {1, 0, 1}},
    {"a chained normal adds", {0.5, 0.5, 1}, false, false, false, 1, true, {0, 0, 1}},
    {"black with a chain: the chain", {0, 0, 0}, false, false, false, 1, true, {0, 0, 0}},
};

TEST_F(NormalMapTest, DecodeInTheFrame)
{
    std::vector<Mat3d> frames = randomFrames(4);
    // The identity goes first, so a failure in frame 0 can be read directly in the table's
    // coordinates, and one that starts at frame 1 points to the change of frame.
    frames.insert(frames.begin(), Mat3d::identity);
    int n = 0;
    for (Mat3d const& frame : frames)
        for (DecodeCase const& c : kDecodeCases) {
            // Uses n before the next line raises it. With 11 cases, n from 0 to 10 is frame 0 and
            // 11 begins frame 1.
            SCOPED_TRACE(std::string(c.what) + " in frame " + std::to_string(n / std::size(kDecodeCases)));
            // The number keeps node names distinct across all frames and cases; the suffixes m and
            // c name the sources that belong to this node.
            std::string const name = "n" + std::to_string(n++);
            impl::Node* node = normalMap(name.c_str(), frame);
            connect(node, "map", vectorSource(c.colour, (name + "m").c_str()));
            if (c.chained)
                connect(node, "normal", vectorSource(Vec3d{0, 0, 1}, (name + "c").c_str()));
            node->findInput(String("flipRed"))->setBool(c.flipRed);
            node->findInput(String("flipGreen"))->setBool(c.flipGreen);
            node->findInput(String("fullRangeBlue"))->setBool(c.fullRangeBlue);
            node->findInput(String("strength"))->setReal(c.strength);
            ASSERT_TRUE(node->nodePrep());
            EXPECT_EQ(record(node).uvAngle, 0.0);
            Vec3d want = inFrame(frame, c.decoded);
            bool const black = c.colour.x() == 0 && c.colour.y() == 0 && c.colour.z() == 0;
            // The chained normal is added as it stands, not turned into the frame: flat in the
            // identity frame gives (0, 0, 1) + (0, 0, 1) = (0, 0, 2). A black map adds nothing, so
            // the chain alone remains and the table's decoded value is not used.
            if (c.chained)
                want = black ? Vec3d{0, 0, 1} : Vec3d{want.x(), want.y(), want.z() + 1};
            UvContext at;
            expectVector(vector(node, "outNormal", at.ctx), want, 1e-12);
        }
}

// Without a file the lookup falls outside the image onto the border colour,
// whose default decodes to the frame's normal; the frame's scale stays.
TEST_F(NormalMapTest, TheDefaultBorderLeavesTheNormal)
{
    // For an orthonormal frame the inverse and the transpose are the same, so the test above
    // cannot tell them apart. With axes of length 2 they differ: the normal comes out as 1/2, not
    // 2.
    Mat3d const scaled{{2, 0, 0, 0, 2, 0, 0, 0, 2}};
    impl::Node* node = normalMap("n", scaled);
    ASSERT_TRUE(node->nodePrep());
    UvContext at;
    Rgbad const border = colour(node, "outColor", at.ctx);
    EXPECT_EQ(border.b(), 1.0);
    expectVector(vector(node, "outNormal", at.ctx), Vec3d{0, 0, 0.5}, 1e-12, "the inverse frame");
}

TEST_F(NormalMapTest, AMirroringObjectFlipsYInSurfaceMappingOnly)
{
    Mat4d mirror = Mat4d::identity;
    // Negating x alone makes the determinant -1, which turns a right-handed frame into a
    // left-handed one.
    mirror[0] = -1;
    for (char const* projection : {"surface", "planar"}) {
        SCOPED_TRACE(projection);
        impl::Node* node = normalMap(projection);
        node->findInput(String("projection"))->setString(String(projection));
        node->findInput(String("space"))->setString(String("world"));
        // Green 0.75 decodes to y = -0.5. A nonzero y is needed, or a flip would leave no trace in
        // the result.
        connect(node, "map", vectorSource(Vec3d{0.5, 0.75, 1}, (std::string(projection) + "m").c_str()));
        ASSERT_TRUE(node->nodePrep());
        UvContext plain, mirrored;
        mirrored.ctx.objectToWorld = mirror;
        Vec3d const a = vector(node, "outNormal", plain.ctx);
        Vec3d const b = vector(node, "outNormal", mirrored.ctx);
        if (std::string(projection) == "surface") {
            expectVector(a, Vec3d{0, -0.5, 1}, 1e-12);
            expectVector(b, Vec3d{0, 0.5, 1}, 1e-12);
        } else {
            // For the planar mapping only the independence from the mirror is checked, not the
            // value itself.
            expectVector(b, a, 1e-12);
        }
    }
}

TEST_F(NormalMapTest, TheChainsTurnIsMeasuredOnceAtPrep)
{
    // A texform turned a quarter round carries a step along u onto v.
    impl::Node* texform = make("texform", "turn");
    texform->findInput(String("rotate"))->setReal(90.0);
    ASSERT_TRUE(texform->nodePrep());
    impl::Node* image = make("fileTexture", "image");
    // The map's chain is two nodes long: the normal map reads the image, and the image takes its
    // coordinates from the texform.
    connect(image, "uvCoord", texform->outputNamed(String("outUV")));
    ASSERT_TRUE(image->nodePrep());
    // Two points 0.001 apart along u. Their images under the texform show which way it turns.
    UvContext a(0.5f, 0.5f), b(0.5f + 1e-3f, 0.5f);
    Vec2d uvA{}, uvB{};
    ASSERT_TRUE(texform->outputNamed(String("outUV"))->evalVec2(uvA, &a.ctx));
    ASSERT_TRUE(texform->outputNamed(String("outUV"))->evalVec2(uvB, &b.ctx));
    double const sign = uvB.y() > uvA.y() ? 1.0 : -1.0; // the texform's own sense of rotation
    // After a quarter turn a step along u has no u part left; this confirms the setup before the
    // angle is judged.
    EXPECT_NEAR(std::fabs(uvB.x() - uvA.x()), 0.0, 1e-6);

    impl::Node* node = normalMap("n");
    connect(node, "map", image->outputNamed(String("outVector")));
    ASSERT_TRUE(node->nodePrep());
    EXPECT_FALSE(record(node).uvSource.isNull());
    // The stored angle runs against the texform's turn: if v grows along the step, sign is 1 and
    // the angle is about -1.5708.
    EXPECT_NEAR(record(node).uvAngle, -sign * std::numbers::pi / 2, 1e-6);

    // Unconnected again: no source, no turn.
    node->findInput(String("map"))->disconnect();
    // Disconnecting is followed by another prep, since it is prep that looks for the source and
    // measures the turn.
    ASSERT_TRUE(node->nodePrep());
    EXPECT_TRUE(record(node).uvSource.isNull());
    EXPECT_EQ(record(node).uvAngle, 0.0);
}

TEST_F(NormalMapTest, ProjectedFaces)
{
    struct Case {
        char const* what;
        // Becomes the normal row of the frame as it is, without being scaled to length 1. Its
        // largest component by size picks the face.
        Vec3d nf;
        Vec3d colour;
        char const* space;
        // The normal plus the unit decoded vector laid on the face, minus the face's axis. In the
        // first row (0.3, 0, 0.5) has length sqrt(0.34); its z goes along x and its x along y,
        // giving about (0.857, 0.614, 0.2).
        Vec3d want;
    } const cases[] = {
        {"world, the +x face", {1, 0.1, 0.2}, {0.65, 0.5, 0.75}, "world",
         {1 + 0.5 / std::sqrt(0.34) - 1, 0.1 + 0.3 / std::sqrt(0.34), 0.2}},
        // Ties go to the later axis: y over x, z over y.
        {"a tie of x and y: the +y face", {1, 1, 0.5}, {0.75, 0.5, 1}, "world",
         {1 - 0.5 / std::sqrt(1.25), 1 + 1 / std::sqrt(1.25) - 1, 0.5}},
        {"a zero normal: the -z face", {0, 0, 0}, {0.75, 0.5, 1}, "world",
         {-0.5 / std::sqrt(1.25), 0, -1 / std::sqrt(1.25) + 1}},
        {"a zero decoded vector: the frame's normal", {0, 0.6, 0.8}, {0.5, 0.5, 0.5}, "world", {0, 0.6, 0.8}},
        {"a zero decoded vector in object space", {0, 0.6, 0.8}, {0.5, 0.5, 0.5}, "object", {0, 0.6, 0.8}},
        {"object space of the identity: as world", {1, 0.1, 0.2}, {0.65, 0.5, 0.75}, "object",
         {1 + 0.5 / std::sqrt(0.34) - 1, 0.1 + 0.3 / std::sqrt(0.34), 0.2}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const name = "p" + std::to_string(n++);
        // Tangent and bitangent stay the x and y axes whatever the normal is, so this frame need
        // not be orthonormal.
        impl::Node* node = normalMap(name.c_str(), Mat3d{{1, 0, 0, 0, 1, 0, c.nf.x(), c.nf.y(), c.nf.z()}});
        node->findInput(String("projection"))->setString(String("planar"));
        node->findInput(String("space"))->setString(String(c.space));
        connect(node, "map", vectorSource(c.colour, (name + "m").c_str()));
        ASSERT_TRUE(node->nodePrep());
        UvContext at;
        Vec3d const got = vector(node, "outNormal", at.ctx);
        // The colour (0.5, 0.5, 0.5) decodes to a vector of length 0. Dividing by that length
        // would give values that are not numbers, hence the separate check for finite results.
        EXPECT_TRUE(std::isfinite(got.x()) && std::isfinite(got.y()) && std::isfinite(got.z()));
        expectVector(got, c.want, 1e-6);
    }
}

TEST_F(NormalMapTest, AConnectedMapServesOnlyTheStandardOutputs)
{
    impl::Node* node = normalMap("n");
    connect(node, "map", vectorSource(Vec3d{0.2, 0.4, 0.9}, "m"));
    ASSERT_TRUE(node->nodePrep());
    UvContext at;
    Rgbad const c = colour(node, "outColor", at.ctx);
    EXPECT_DOUBLE_EQ(c.r(), 0.2);
    EXPECT_DOUBLE_EQ(c.b(), 0.9);
    EXPECT_DOUBLE_EQ(c.a(), 1.0);
    // The connected map supplies a colour but no image, so the node refuses these two outputs. The
    // unconnected node below answers both, even without a file.
    EXPECT_FALSE(answersVector(node, "outVector", at.ctx));
    EXPECT_FALSE(answersPair(node, "outRes", at.ctx));

    impl::Node* plain = normalMap("plain");
    ASSERT_TRUE(plain->nodePrep());
    EXPECT_TRUE(answersVector(plain, "outVector", at.ctx));
    EXPECT_TRUE(answersPair(plain, "outRes", at.ctx));
}

TEST_F(NormalMapTest, InitRebindsFreeReleasesAndAFailedInitKeepsTheRecord)
{
    impl::Node* node = normalMap("n");
    void* const first = node->data();
    // A second init on a live node has to bind the existing record again. A new one would change
    // the pointer and leave the first without an owner.
    ASSERT_TRUE(node->nodeInit());
    EXPECT_EQ(node->data(), first);

    void* empty = nullptr;
    // With nothing in the slot, free succeeds and does not need the node.
    EXPECT_TRUE(normalMapFree(nullptr, &empty));
    EXPECT_EQ(empty, nullptr);

    // A node of another type, on which the init cannot bind map and so fails.
    impl::Node* plain = make("fileTexture", "plain");
    void* slot = nullptr;
    // Has to exist before the init call so that the warning is captured.
    LogCapture log;
    EXPECT_FALSE(normalMapInit(plain, &slot));
    EXPECT_TRUE(log.contains(LogType::Warning, "nodeInit() failed for map")) << log.dump();
    // The failed init leaves the record it made in the slot, so the caller still has to free it.
    // Free then sets the slot back to null.
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(normalMapFree(plain, &slot));
    EXPECT_EQ(slot, nullptr);
}

} // namespace
} // namespace image_texture_test
