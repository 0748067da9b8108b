// The noise texture against direct calls of the noise function: the
// octaves' mean at the default frequencies, the amplitude, octave and
// persistence edges, the output mapping, the space the point is taken into,
// the frequency of a zero scale, and points beyond the noise lattice.

#include "tests/nodes/textures/procedural_texture_fixture.h"

#include "core/math/tq_simplex_noise.h"

#include <algorithm>
#include <cmath>

namespace procedural_texture_test {
namespace {

using tq::math::Pos3f;
using tq::quelt::SimplexNoise;

// The mean of the noise at frequencies f, 2f and 4f, in single precision
// as the texture sums it.
float meanOfThree(float f, Pos3f const& p)
{
    float sum = 0.0f;
    for (int octave = 0; octave < 3; ++octave) {
        sum += SimplexNoise::Noise(f * p[0], f * p[1], f * p[2]);
        f *= 2.0f;
    }
    return sum / 3.0f;
}

EvalCtx at(Pos3f const& p)
{
    EvalCtx ctx;
    ctx.position = p;
    return ctx;
}

Pos3f const kPoints[] = {{0.1f, 0.2f, 0.3f}, {-1.37f, 0.58f, 2.2f}, {0.013f, -0.4f, 0.77f}, {3.5f, 3.25f, -8.0f}};

using NoiseTexture = ProceduralTextures;

TEST_F(NoiseTexture, TheDefaultsAreTheMeanOfThreeOctaves)
{
    impl::Node* node = make("noise");
    ASSERT_TRUE(node->nodePrep());
    bool someNonZero = false;
    for (Pos3f const& p : kPoints) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
        EvalCtx ctx = at(p);
        double const value = real(node, "outValue", &ctx);
        EXPECT_EQ(value, double(meanOfThree(20.0f, p)));
        EXPECT_GE(value, -1.0);
        EXPECT_LE(value, 1.0);
        someNonZero = someNonZero || value != 0.0;
        double const c = std::clamp(value, 0.0, 1.0);
        Rgbad const seen = colour(node, &ctx);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seen[i], c) << i;
        Vec3d const v = vector(node, &ctx, "outVector");
        EXPECT_EQ(v.y(), value);
    }
    EXPECT_TRUE(someNonZero);
}

TEST_F(NoiseTexture, EdgesOfTheFractalSum)
{
    struct Case {
        char const* what;
        double amplitude, persistence, range, offset;
        // The expected value at the point p.
        double (*expected)(Pos3f const& p);
    };
    Case const cases[] = {
        // Only the mapping is left; the point, not a number here, is never
        // sampled.
        {"amplitude 0", 0.0, 1.0, 0.3, 0.8, [](Pos3f const&) { return (2.0 * 0.8 - 1.0) * 2.0 * 0.3; }},
        {"persistence 0: the first octave alone", 1.0, 0.0, 0.5, 0.5,
         [](Pos3f const& p) { return double(SimplexNoise::Noise(20.0f * p[0], 20.0f * p[1], 20.0f * p[2])); }},
        // The amplitude weighs the octaves (cancelled by the mean), then
        // scales the mean.
        {"amplitude 2", 2.0, 1.0, 0.5, 0.5, [](Pos3f const& p) { return double(meanOfThree(20.0f, p)) * 2.0; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        impl::Node* node = make("noise");
        in(node, "amplitude")->setReal(c.amplitude);
        in(node, "persistence")->setReal(c.persistence);
        in(node, "range")->setReal(c.range);
        in(node, "offset")->setReal(c.offset);
        ASSERT_TRUE(node->nodePrep());
        for (Pos3f const& p : kPoints) {
            EvalCtx ctx = at(c.amplitude == 0.0 ? Pos3f{NAN, NAN, NAN} : p);
            EXPECT_DOUBLE_EQ(real(node, "outValue", &ctx), c.expected(p));
        }
        scene->removeNode(node);
    }
}

TEST_F(NoiseTexture, NoOctaveGivesZero)
{
    impl::Node* count = make("number", "count");
    in(count, "value")->setReal(0.0);
    ASSERT_TRUE(count->nodePrep());
    impl::Node* node = make("noise");
    connect(node, "octaves", count, "outValue");
    ASSERT_TRUE(node->nodePrep());
    EvalCtx ctx = at(kPoints[1]);
    ASSERT_NE(meanOfThree(20.0f, kPoints[1]), 0.0f);
    EXPECT_EQ(real(node, "outValue", &ctx), 0.0);
}

// A count past the definition's range is read, and summed up to 64 octaves:
// 4,294,967,295 octaves once took minutes a lookup. At the default
// lacunarity the octaves past 64 lie beyond the lattice and would only have
// weighed the mean down.
TEST_F(NoiseTexture, OctavesPastSixtyFourAreNotSummed)
{
    impl::Node* atLimit = make("noise", "atLimit");
    in(atLimit, "octaves")->setUInt(64);
    impl::Node* past = make("noise", "past");
    in(past, "octaves")->setUInt(100);
    impl::Node* most = make("noise", "most");
    in(most, "octaves")->setUInt(4294967295ull);
    for (impl::Node* node : {atLimit, past, most})
        ASSERT_TRUE(node->nodePrep());
    bool someNonZero = false;
    for (Pos3f const& p : kPoints) {
        EvalCtx ctx = at(p);
        double const expected = real(atLimit, "outValue", &ctx);
        someNonZero = someNonZero || expected != 0.0;
        EXPECT_EQ(real(past, "outValue", &ctx), expected);
        EXPECT_EQ(real(most, "outValue", &ctx), expected);
    }
    EXPECT_TRUE(someNonZero);
}

TEST_F(NoiseTexture, RangeAndOffsetMapOntoTheUnitInterval)
{
    impl::Node* node = make("noise");
    in(node, "range")->setReal(0.25);
    in(node, "offset")->setReal(1.0);
    ASSERT_TRUE(node->nodePrep());
    for (Pos3f const& p : kPoints) {
        EvalCtx ctx = at(p);
        double const value = real(node, "outValue", &ctx);
        EXPECT_DOUBLE_EQ(value, (1.0 + double(meanOfThree(20.0f, p))) * 0.5);
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
        Vec3d const inv = vector(node, &ctx, "outVectorInv");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(inv[i], 1.0 - value) << i;
    }
}

TEST_F(NoiseTexture, WorldSpaceSamplesThePointWhereTheObjectPutsIt)
{
    impl::Node* object = make("noise", "object");
    in(object, "space")->setString(String("object"));
    impl::Node* world = make("noise", "world");
    in(world, "space")->setString(String("world"));
    ASSERT_TRUE(object->nodePrep());
    ASSERT_TRUE(world->nodePrep());
    // Points whose shift by 10 is exact in single precision.
    for (Pos3f const& p : {Pos3f{0.125f, 0.5f, -0.25f}, Pos3f{-1.375f, 2.0f, 0.75f}}) {
        EvalCtx placed = at(p);
        placed.objectToWorld.m[12] = 10.0;
        EvalCtx shifted = at(Pos3f{p[0] + 10.0f, p[1], p[2]});
        double const inWorld = real(world, "outValue", &placed);
        EXPECT_EQ(inWorld, real(object, "outValue", &shifted));
        EXPECT_NE(inWorld, real(object, "outValue", &placed));
    }
}

TEST_F(NoiseTexture, AZeroScaleSamplesAtTheHighestFrequencyAndFarPointsAddNothing)
{
    impl::Node* node = make("noise");
    in(node, "scale")->setReal(0.0);
    ASSERT_TRUE(node->nodePrep());
    Pos3f const tiny{1.3e-21f, -0.7e-21f, 2.9e-21f};
    EvalCtx near = at(tiny);
    float const expected = meanOfThree(float(1e21), tiny);
    ASSERT_NE(expected, 0.0f);
    EXPECT_EQ(real(node, "outValue", &near), double(expected));

    // At 1e21 times an ordinary point no lattice cell exists: every octave
    // adds 0, and so does a point that is not a number.
    for (Pos3f const& p : {Pos3f{0.5f, 0.25f, 0.0f}, Pos3f{NAN, 0.0f, 0.0f}}) {
        EvalCtx far = at(p);
        EXPECT_EQ(real(node, "outValue", &far), 0.0);
    }
}

} // namespace
} // namespace procedural_texture_test
