// The photometric light: profile lookups (samples, blends, folds, ranges),
// which profiles are refused and what is said about them once per path, the
// photometric angles of a direction, and the light's node, radiance and
// light paths.

#include "tests/engine/material_fixture.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "engine/base/instance.h"
#include "engine/lights/emitter_ies.h"
#include "engine/sampling/sample_emitter_dl.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tq::quelt;
using engine_test::MaterialNodesTest;
using engine_test::Node;
using tq::LogType;
using tq::quelt_sdk::AttrType;

constexpr float piF = 3.14159265f;

tq::String fixture(char const* name)
{
    return tq::String((std::string(QUELT_TEST_DATA_DIR "/photometric/") + name).c_str());
}

// Writes the text byte for byte, replacing what the path held, so a test can mend a file in place.
// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before a profile is loaded from it.
void write(std::string const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// One horizontal angle; `values` are the three candela values at 0, 45, 90.
std::string iesText(std::string const& values)
{
    // The header fixes three vertical angles and one horizontal angle whatever `values` holds.
    // Passing two numbers therefore gives a file that ends too early, and passing "nan" or a
    // negative number changes a value without disturbing the counts.
    return "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n" + values + "\n";
}

// getEnergy takes radians and blends linearly in both angles. Halfway between the first two angles
// of the first two planes it gives (100 + 80 + 200 + 160) / 4 = 135.
TEST(IesProfile, ReadsSamplesAndBlendsHalfway)
{
    // quadrant.ies: planes 0, 45, 90 degrees of 100 80 60, 200 160 120,
    // 300 240 180 at vertical 0, 45, 90.
    IesLdt profile;
    ASSERT_TRUE(profile.initialize(fixture("quadrant.ies")));
    EXPECT_EQ(profile.symmetry, ProfileSymmetry::Quadrant);
    // q is 45 degrees, one grid step of the fixture in either direction, and e is half a step.
    float const q = piF / 4.f, e = piF / 8.f;
    struct Case {
        float vertical, horizontal, expected;
    } const cases[] = {
        {0.f, 0.f, 100.f},       {q, 0.f, 80.f},          {0.f, q, 200.f},
        {q, 2.f * q, 240.f},     {e, 0.f, 90.f},          {0.f, e, 150.f},
        {e, e, 135.f},           {2.f * q - 1e-4f, 0.f, 60.f},
        // The last vertical angle and beyond, and no angle at all, are dark.
        {profile.verticalMax, 0.f, 0.f}, {3.f * q, 0.f, 0.f},     {-1e-3f, 0.f, 0.f},
        {std::nanf(""), 0.f, 0.f}, {0.f, std::nanf(""), 100.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + ", " + std::to_string(c.horizontal));
        // The tolerance covers the entry placed 1e-4 rad short of 90 degrees. The last step falls
        // 20 cd over 0.785 rad, so the value there is about 60.0025 and not exactly 60. At
        // verticalMax itself the result drops to 0.
        EXPECT_NEAR(profile.getEnergy(c.vertical, c.horizontal), c.expected, 2e-2f);
    }
}

// A quadrant profile repeats in all four quarters, a bilateral one is mirrored across the 0-180
// plane, and a full one is read as it stands.
TEST(IesProfile, FoldsTheHorizontalAngleByItsSymmetry)
{
    IesLdt quadrant, bilateral, full;
    ASSERT_TRUE(quadrant.initialize(fixture("quadrant.ies")));
    ASSERT_TRUE(bilateral.initialize(fixture("bilateral.ies")));
    ASSERT_TRUE(full.initialize(fixture("full.ies")));
    EXPECT_EQ(bilateral.symmetry, ProfileSymmetry::Bilateral);
    EXPECT_EQ(full.symmetry, ProfileSymmetry::Full);
    // The angles stay below pi/2, so phi, pi - phi, pi + phi and 2 pi - phi fall in four different
    // quadrants. For 0.2 they are 0.2, 2.94, 3.34 and 6.08.
    for (float phi : {0.2f, 0.7f, 1.3f}) {
        SCOPED_TRACE(phi);
        // About 29 degrees, between two vertical angles, so each comparison goes through the
        // vertical blend as well as the fold.
        float const v = 0.5f;
        float const a = quadrant.getEnergy(v, phi);
        EXPECT_NEAR(quadrant.getEnergy(v, piF - phi), a, 1e-3f);
        EXPECT_NEAR(quadrant.getEnergy(v, piF + phi), a, 1e-3f);
        EXPECT_NEAR(quadrant.getEnergy(v, 2.f * piF - phi), a, 1e-3f);
        EXPECT_NEAR(bilateral.getEnergy(v, 2.f * piF - phi), bilateral.getEnergy(v, phi), 1e-3f);
        // The full profile is not mirrored: 270 degrees has its own plane.
        EXPECT_GT(std::abs(full.getEnergy(v, 2.f * piF - phi) - full.getEnergy(v, phi)), 1.f);
    }
    // full.ies, multiplier 0.5: plane 270 starts at 100, plane 360 repeats 0.
    EXPECT_NEAR(full.getEnergy(0.f, 1.5f * piF), 50.f, 1e-3f);
    // A full turn may end on the closing plane or wrap to plane 0. Both hold 5 cd, so rounding in
    // 2 pi does not matter.
    EXPECT_NEAR(full.getEnergy(0.f, 2.f * piF), 5.f, 1e-3f);
}

// uplight.ies starts at 90 degrees vertical and the reader itself delivers it, so the refusal
// comes from IesLdt::initialize, after a successful read that left no error to report.
TEST(IesProfile, LayoutsItCannotFoldAreRefusedWithoutAMessage)
{
    IesLdt profile;
    // A good table is loaded first, so that the failed loads below have something to keep. Its
    // five vertical angles and rotational symmetry are the mark to look for.
    ASSERT_TRUE(profile.initialize(fixture("rotational.ies")));
    // The capture starts after the good load, so the log holds just what the two refused files
    // cause.
    tq_test::LogCapture log;
    for (char const* file : {"quarter_turn.ies", "uplight.ies"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(profile.initialize(fixture(file)));
        // A failed load keeps the table it had.
        EXPECT_EQ(profile.symmetry, ProfileSymmetry::Rotational);
        // Checking a count besides the symmetry shows that the old table is kept whole and not
        // half replaced.
        EXPECT_EQ(profile.verticalCount, 5u);
    }
    EXPECT_TRUE(log.empty()) << log.dump();
}

// Unlike the layouts above, these files fail in the reader, and its text reaches the log behind
// the name of the loader that was chosen.
TEST(IesProfile, MalformedProfilesAreRefusedWithAnError)
{
    tq_test::TempDir const tmp("ies-malformed");
    // Two values for the three angles the header announces.
    write(tmp.file("short.ies"), iesText("30 20"));
    struct Case {
        tq::String path;
        char const* says;
    } const cases[] = {
        {tq::String(tmp.file("short.ies").c_str()), "IES loader: the file ends before a candela value"},
        {fixture("ldt_one_gamma.ldt"), "LDT loader: a profile needs at least two vertical angles"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.says);
        // A fresh capture for each case keeps the counts apart. A path reports once per process,
        // so these files must not have been loaded by an earlier test in the same run, or the
        // count would be 0.
        tq_test::LogCapture log;
        IesLdt profile;
        EXPECT_FALSE(profile.initialize(c.path));
        // A new profile has no earlier table to fall back on, so a failed load leaves it empty.
        EXPECT_FALSE(profile.hasTable());
        EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
        EXPECT_TRUE(log.hasPrefix(LogType::Error, c.says)) << log.dump();
    }
}

// The record of reported paths lies outside the profile object and covers errors and warnings
// together: once a path has reported an error, a later warning for it is dropped too.
TEST(IesProfile, EachPathReportsOnceForTheLifeOfTheProcess)
{
    tq_test::TempDir const tmp("ies-once");
    std::string const path = tmp.file("broken.ies");
    write(path, iesText("30 20 nan"));
    tq_test::LogCapture log;
    // Two separate objects load the same path, which shows that the silence of the second does not
    // depend on state in the first.
    IesLdt first, second;
    EXPECT_FALSE(first.initialize(tq::String(path.c_str())));
    EXPECT_FALSE(second.initialize(tq::String(path.c_str())));
    EXPECT_EQ(log.count(), 1u) << log.dump();
    EXPECT_EQ(log.count(LogType::Error), 1u);

    // Mended, the file loads, but its warning is no longer shown.
    write(path, iesText("30 20 -10"));
    // A negative intensity does not stop the load. It is set to 0, so the -10 at index 2 reads as
    // 0 while the other two values stay.
    IesLdt mended;
    EXPECT_TRUE(mended.initialize(tq::String(path.c_str())));
    EXPECT_EQ(mended.candela[2], 0.f);
    EXPECT_EQ(log.count(), 1u) << log.dump();

    // Another path has its own say.
    std::string const other = tmp.file("negative.ies");
    // The same text under a new name warns, so it is the path that is remembered and not the
    // content.
    write(other, iesText("30 20 -10"));
    EXPECT_TRUE(mended.initialize(tq::String(other.c_str())));
    // Counting by type leaves out the error of the first path, which is still in this capture.
    EXPECT_EQ(log.count(LogType::Warning), 1u) << log.dump();
    EXPECT_TRUE(log.hasPrefix(LogType::Warning, "IES loader: 1 negative intensities set to 0")) << log.dump();
}

// The ending is compared without regard to case: LAMP.LDT goes to the EULUMDAT reader and
// ROUND.IES to the IES one.
TEST(IesProfile, TheEndOfThePathChoosesTheReader)
{
    tq_test::TempDir const tmp("ies-case");
    std::filesystem::copy_file(QUELT_TEST_DATA_DIR "/photometric/ldt_sym0.ldt", tmp.file("LAMP.LDT"));
    std::filesystem::copy_file(QUELT_TEST_DATA_DIR "/photometric/rotational.ies", tmp.file("ROUND.IES"));
    IesLdt eulumdat, ies;
    ASSERT_TRUE(eulumdat.initialize(tq::String(tmp.file("LAMP.LDT").c_str())));
    EXPECT_EQ(eulumdat.symmetry, ProfileSymmetry::Full);
    // Four stored planes plus the closing plane at 360 degrees, which repeats plane 0 so that the
    // blend has a right-hand neighbour in the last quarter.
    EXPECT_EQ(eulumdat.horizontalCount, 5u);
    ASSERT_TRUE(ies.initialize(tq::String(tmp.file("ROUND.IES").c_str())));
    EXPECT_EQ(ies.symmetry, ProfileSymmetry::Rotational);
}

// EULUMDAT intensities are per 1000 lm of lamp flux, so the 2000 lm lamp doubles them: 1000 cd/klm
// becomes 2000 cd. The horizontal angles passed here vary freely because a rotational profile
// ignores them.
TEST(IesProfile, AnEulumdatDownlightLightsBelowAndAboveTheHorizon)
{
    // ldt_sym1.ldt: gamma 0 to 180 in steps of 45, 1000 500 100 50 20 cd/klm
    // for 2000 lm.
    IesLdt profile;
    ASSERT_TRUE(profile.initialize(fixture("ldt_sym1.ldt")));
    EXPECT_EQ(profile.symmetry, ProfileSymmetry::Rotational);
    EXPECT_NEAR(profile.verticalMax, piF, 1e-6f);
    EXPECT_NEAR(profile.getEnergy(0.f, 0.f), 2000.f, 1e-2f);
    EXPECT_NEAR(profile.getEnergy(piF / 4.f, 1.f), 1000.f, 1e-1f);
    // 0.625 pi is 112.5 degrees, midway between 200 cd at 90 and 100 cd at 135 degrees.
    EXPECT_NEAR(profile.getEnergy(piF * 0.625f, 2.f), 150.f, 1e-1f); // halfway past the horizon
    EXPECT_NEAR(profile.getEnergy(piF * 0.75f, 3.f), 100.f, 1e-1f);
    // 178.2 degrees lies 0.96 of the way from 135 to 180, so 100 - 0.96 · 60 = 42.4. The angle
    // stops short of 180 because the last vertical angle itself is dark.
    EXPECT_NEAR(profile.getEnergy(piF * 0.99f, 3.f), 42.4f, 1e-1f);

    // At 45 degrees the C90 plane stores 201 cd/klm, which 2000 lm turns into 402 cd.
    IesLdt circle;
    ASSERT_TRUE(circle.initialize(fixture("ldt_sym2.ldt")));
    // C270 mirrors C90: 200·2 + gamma index.
    EXPECT_NEAR(circle.getEnergy(piF / 4.f, 1.5f * piF), 402.f, 1e-2f);
}

// The result is (vertical, horizontal) in radians: the first measured from +z, the second from +x
// towards +y and kept in 0 to 2 pi, so -y gives 1.5 pi and not -pi/2. On the z axis, where no
// horizontal angle exists, it is 0. The direction need not have unit length, as (1, 0, 1) shows.
TEST(IesProfile, PhotometricAnglesOfDirections)
{
    struct Case {
        float3 p;
        float vertical, horizontal;
    } const cases[] = {
        {{0, 0, 1}, 0.f, 0.f},
        {{0, 0, -1}, piF, 0.f},
        {{1, 0, 0}, piF / 2.f, 0.f},
        {{0, 1, 0}, piF / 2.f, piF / 2.f},
        {{-1, 0, 0}, piF / 2.f, piF},
        {{0, -1, 0}, piF / 2.f, 1.5f * piF},
        {{1, 0, 1}, piF / 4.f, 0.f},
        {{0, -1, -1}, 0.75f * piF, 1.5f * piF},
        {{1, 0, 1e-30f}, piF / 2.f, 0.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + " " + std::to_string(c.p.y) + " " + std::to_string(c.p.z));
        float2 const a = photometricAngles(c.p);
        EXPECT_NEAR(a.x, c.vertical, 1e-5f);
        EXPECT_NEAR(a.y, c.horizontal, 1e-5f);
    }
}

class IesLight : public MaterialNodesTest {
protected:
    // Sets the three inputs that together name the profile file. They must be in place before an
    // EmitterIES is built from the node, since its constructor loads the profile. EXPECT is used
    // because ASSERT cannot return from a function with a result.
    Node light(char const* name, std::string const& dir, char const* file, char const* ext)
    {
        Node node = make("iesLight", name);
        EXPECT_TRUE(node.findInput(tq::String("dir")).set(tq::String(dir.c_str())));
        EXPECT_TRUE(node.findInput(tq::String("file")).set(tq::String(file)));
        EXPECT_TRUE(node.findInput(tq::String("ext")).set(tq::String(ext)));
        return node;
    }

    static std::string fixtures() { return QUELT_TEST_DATA_DIR "/photometric"; }

    // Eight lanes of base spectra. Red rises from lane to lane, so a mix-up between lanes changes
    // the result; the other fields are zero.
    static VectorizedData spectral()
    {
        VectorizedData s{};
        for (int i = 0; i < 8; ++i) {
            s.emissionRed[i] = 0.3f + 0.01f * float(i);
            s.emissionGreen[i] = 0.4f;
            s.emissionBlue[i] = 0.2f;
        }
        return s;
    }
};

TEST_F(IesLight, ReadsItsNode)
{
    Node node = light("ies", fixtures(), "rotational", ".ies");
    add(node, "multiplier", AttrType::Real, 2.0);
    add(node, "color", AttrType::Rgba, tq::math::Rgbad{{2.0, 0.5, -1.0, 1.0}});
    EmitterIES lamp{node};
    EXPECT_FLOAT_EQ(lamp.intensityScale, 0.012f);
    // The red of 2 is cut to 1 while the blue of -1 passes through: the colour is limited from
    // above but not from below.
    EXPECT_EQ(lamp.lightColor.r, 1.f);
    EXPECT_EQ(lamp.lightColor.g, 0.5f);
    EXPECT_EQ(lamp.lightColor.b, -1.f);
    EXPECT_TRUE(lamp.profile.hasTable());
    EXPECT_EQ(lamp.lobeCount, 0u);
    EXPECT_EQ(lamp.contextSize, sizeof(MaterialContext));

    // A profile that does not load: the light stays, dark, whatever its
    // multiplier.
    tq_test::TempDir const tmp("ies-dark");
    write(tmp.file("broken.ies"), iesText("30 20"));
    Node broken = light("broken", tmp.path(), "broken", ".ies");
    add(broken, "multiplier", AttrType::Real, 5.0);
    tq_test::LogCapture log;
    EmitterIES dark{broken};
    // The failed profile overrides the multiplier of 5, and the constructor still completes with a
    // usable light that gives no radiance.
    EXPECT_EQ(dark.intensityScale, 0.f);
    EXPECT_FALSE(dark.profile.hasTable());
}

TEST_F(IesLight, AnotherExtensionGivesTheEmptyPathAndOneError)
{
    tq_test::TempDir const tmp("ies-ext");
    write(tmp.file("profile.txt"), iesText("30 20 10"));
    // The menu offers neither: the node keeps the text with a warning.
    Node a = light("a", tmp.path(), "profile", ".txt");
    Node b = light("b", tmp.path(), "profile", ".txt");
    // The path does resolve to the existing file, so the failure below comes from the light
    // declining the extension and not from a file that cannot be found.
    tq::String const found = a.scene(true).resolveInputPath(a, false);
    EXPECT_TRUE(found.endsWith(tq::String("profile.txt"))) << found.buf();
    tq_test::LogCapture log;
    EmitterIES first{a};
    // Both lights end up with the same empty path, so the second finds it already reported. The
    // prefix below shows that an empty path goes to the IES reader.
    EmitterIES second{b};
    EXPECT_EQ(first.intensityScale, 0.f);
    EXPECT_EQ(second.intensityScale, 0.f);
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "IES loader: ")) << log.dump();
}

TEST_F(IesLight, TheProfileShapesDirectLightButNotLightPaths)
{
    // rotational.ies: 200 180 140 80 20 cd at 0 to 90 degrees from +z.
    Node node = light("ies", fixtures(), "rotational", ".ies");
    add(node, "color", AttrType::Rgba, tq::math::Rgbad{{1.0, 0.5, 0.25, 1.0}});
    EmitterIES lamp{node};
    // The factor below divides by whiteRadiant, so a value near zero would make the comparisons
    // meaningless.
    ASSERT_GT(lamp.whiteRadiant, 1e-9);
    VectorizedData const s = spectral();
    SpecF colour;
    colourSpectrum(colour, Rgb{1.f, 0.5f, 0.25f}, s);
    // Radiance per candela before the colour is applied. Light paths carry this factor alone,
    // direct light multiplies it by the candela looked up.
    float const factor = float(lamp.intensityScale / lamp.whiteRadiant);

    // The sample's direction points at the light; the profile is read the
    // other way, from the light to the shaded point.
    struct Case {
        char const* what;
        float3 toLight;
        double rotationX; // degrees
        bool turnedInstance;
        float candela;
    } const cases[] = {
        {"below, along +z", {0, 0, -1}, 0.0, false, 200.f},
        {"45 degrees off", {-0.70710678f, 0, -0.70710678f}, 0.0, false, 140.f},
        {"in the horizon", {1, 0, 0}, 0.0, false, 0.f},
        {"beyond the table", {0, 0, 1}, 0.0, false, 0.f},
        // Turning the profile about x by 90 degrees takes +y onto its +z.
        {"rotated profile", {0, -1, 0}, 90.0, false, 200.f},
        // The instance turned the same way: world -y is the light's +z.
        {"turned instance", {0, 1, 0}, 0.0, true, 200.f},
    };
    Instance turned;
    Matrix4d m = Matrix4d::identity();
    // This quarter turn about x sends the light's +z to world -y. With the direction to the light
    // at +y, the shaded point lies along -y from the light and so receives the 200 cd of the axis.
    m.m[1][1] = 0.0, m.m[1][2] = -1.0, m.m[2][1] = 1.0, m.m[2][2] = 0.0;
    turned.updateMatrixes(m, true);
    Instance plain;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The lamp is shared by all cases, so the rotation is written every time, zero included.
        // Otherwise the 90 degrees would carry over into the turned instance case.
        ASSERT_TRUE(node.findInput(tq::String("rotationX")).set(c.rotationX));
        // Takes the changed rotation from the node into the lamp before it is evaluated.
        ASSERT_TRUE(lamp.initialize());
        SampleEmitterDL sample{};
        sample.instance = c.turnedInstance ? &turned : &plain;
        sample.direction = c.toLight;
        // Filling with -1 shows that both calls write their result even when it is dark; an
        // untouched lane would differ from the expected 0.
        SpecF byDl = specFilled(-1.f), traced = specFilled(-1.f);
        lamp.onRadianceByDL(byDl, s, sample);
        lamp.onTraceRadiance(traced, s, EmitterSample{}, c.toLight, nullptr);
        for (int i = 0; i < 8; ++i) {
            // The tolerance is scaled by the peak of 200 cd and not by the case's own value, which
            // would leave no room at all where 0 is expected.
            EXPECT_NEAR(byDl.v[i], colour.v[i] * factor * c.candela, 1e-3f * colour.v[i] * factor * 200.f) << i;
            // The traced radiance is the same in every case, whatever the direction, the rotation
            // or the instance.
            EXPECT_FLOAT_EQ(traced.v[i], colour.v[i] * factor) << i;
        }
    }

    // Light paths leave uniformly.
    EXPECT_DOUBLE_EQ(lamp.onTracePdf(double3{0, 0, 1}, double3{1, 2, 3}, TangentFrame(float3{0, 0, 1})),
                     0.07957747154594767);
    // Another direction, position and frame give the same density, 1 / (4 pi), that of the whole
    // sphere.
    EXPECT_DOUBLE_EQ(lamp.onTracePdf(double3{0, 1, 0}, double3{}, TangentFrame(float3{1, 0, 0})),
                     0.07957747154594767);
    SpecF weight{};
    double3 origin{}, position{1, 2, 3}, direction{};
    // The returned density matches onTracePdf, and the weight checked below is its reciprocal, 4
    // pi = 12.566.
    EXPECT_NEAR(lamp.onTrace(weight, origin, position, direction, TangentFrame(float3{0.f, 0.6f, 0.8f}),
                             double2{0.1, 0.2}),
                0.07957747154594767, 1e-15);
    EXPECT_FLOAT_EQ(direction.z, 0.8);
    // The path starts at the given position: origin was zero before the call.
    EXPECT_EQ(origin.y, 2.0);
    EXPECT_FLOAT_EQ(weight.v[3], 12.566371f);
}

} // namespace
