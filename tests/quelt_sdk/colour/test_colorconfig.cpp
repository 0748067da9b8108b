// The process's colour configuration: where it is found, the colour spaces
// it offers and the conversions through it.

#include "core/io/image_io.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/colour/color_processor.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colortransform.h"
#include "tests/quelt_sdk/colour/builtin_catalogues.h"
#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <OpenImageIO/simd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using nodelib_test::EnvOverride;
using nodelib_test::TempDir;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::ColorConfig;
using tq_test::LogCapture;
using Strings = std::vector<std::string>;
using Rgba = tq::math::RgbaT<double>;

// Copies a catalogue into standard strings, so that lists compare by value against the expected
// ones and a mismatch prints readably.
Strings strings(StringVector const& v)
{
    Strings out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

// The spelling the loader's messages are expected to use for a file that exists. Paths that lead
// to no file are compared through normalized() instead.
std::string canonical(std::string const& path)
{
    return tq::Path(String(path.c_str()), true).canonical().buf();
}

// The expected spelling of a path at which no configuration was found, such as the missing file or
// the bare "$%".
std::string normalized(std::string const& path)
{
    return tq::Path(String(path.c_str()), true).normalized().buf();
}

// "Linear" and "SRGB" repeat built-in names, "rgb" is left out, "Rgb" is not.
char const* const kConfig = R"(ocio_profile_version: 2
roles:
  default: raw
  scene_linear: ACEScg
file_rules:
  - !<Rule> {name: Default, colorspace: default}
colorspaces:
  - !<ColorSpace>
    name: raw
    isdata: true
  - !<ColorSpace>
    name: Linear
  - !<ColorSpace>
    name: ACEScg
  - !<ColorSpace>
    name: rgb
  - !<ColorSpace>
    name: SRGB
  - !<ColorSpace>
    name: Film Log
)";

// The three built-in names come first in their own spelling, then the configuration's spaces in
// file order with their case kept. "Linear" and "SRGB" add no second entry, because names that
// differ just in case count as one.
Strings const kFromConfig{"linear", "sRGB", "Rec709", "raw", "ACEScg", "Film Log"};
// The fallback of every failed search; "ocio://default" is the CG one.
Strings const& kBuiltIn = colour_test::kStudioCatalogue;
// References rather than copies: the tests compare against the shared catalogues, so a change
// there reaches every test here.
Strings const& kDefault = colour_test::kCgCatalogue;

// Gives each test a good and a broken configuration, a user folder of its own and an environment
// in which neither variable is set, so that settings of the machine cannot steer the search.
class ColourConfig : public ::testing::Test {
protected:
    // The broken file opens a list and braces that it never closes, so it exists and can be read
    // but fails as YAML. That separates a failed load from a file that is not found.
    void SetUp() override
    {
        nodelib_test::writeFile(config, kConfig);
        nodelib_test::writeFile(broken, "ocio_profile_version: 2\ncolorspaces: [ {{{\n");
    }

    // Must stay the first member: the paths below are built from it while the fixture is
    // constructed, and members are initialised in the order of declaration.
    TempDir dir;
    std::string const config = dir / "test.ocio";
    std::string const broken = dir / "broken.ocio";
    // Stands in for the user's folder through QUELT_USER_DIR; the search looks here for ocio.txt.
    std::string const user = dir.dir("user");
    EnvOverride userDir{"QUELT_USER_DIR", user};
    // Without a value the variable counts as unset for the whole test; the table of cases
    // overrides it again for one round at a time.
    EnvOverride ocio{"OCIO", std::nullopt};
    EnvOverride mine{"QUELT_TEST_CFG", std::nullopt};
};

// Runs a function with the working directory set to `where`.
void inDirectory(std::string const& where, std::function<void()> const& run)
{
    // The working directory belongs to the whole process, so it is kept here and put back after
    // the call.
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(where.c_str()), 0);
    // A failing ASSERT inside the function returns from that function alone, so the old directory
    // is still restored below.
    run();
    ASSERT_EQ(::chdir(old), 0);
}

// Each case sets the environment, loads one name and checks three results together: the returned
// message, the catalogue then in force, and what was logged.
TEST_F(ColourConfig, SearchOrderAndMessages)
{
    std::string const txt = user + "/ocio.txt";
    std::string const missing = dir / "missing.ocio";
    std::string const canon = canonical(config);
    // Made before its path is canonicalised, so that canonical() is asked about a file that
    // exists. The cases remove it and write their own text.
    nodelib_test::writeFile(txt, "");
    std::string const txtCanonical = canonical(txt);
    // An absent optional means an unset variable or no ocio.txt. For the pointer this differs from
    // an empty string, which means a file without text: the first falls through to the next place,
    // the second is reported as an error.
    struct Case {
        char const* what;
        std::string name;
        std::optional<std::string> mine; // QUELT_TEST_CFG
        std::optional<std::string> ocio; // OCIO
        std::optional<std::string> pointer; // text of ocio.txt
        std::string message;
        Strings const* catalogue;
        // Most failures of the search are told through the returned message alone. Just the file
        // that is found but cannot be parsed also logs an error.
        bool errorLogged = false;
    };
    std::vector<Case> const cases = {
        {"dollar", "$QUELT_TEST_CFG", config, {}, {}, "Using " + canon + " according to the 'QUELT_TEST_CFG' env var.",
         &kFromConfig},
        {"percent", "%QUELT_TEST_CFG%", config, {}, {},
         "Using " + canon + " according to the 'QUELT_TEST_CFG' env var.", &kFromConfig},
        {"bare", "QUELT_TEST_CFG", config, {}, {}, "Using " + canon + " according to the 'QUELT_TEST_CFG' env var.",
         &kFromConfig},
        {"variable names no file", "$QUELT_TEST_CFG", missing, {}, {},
         "Error: no OCIO config found at 'QUELT_TEST_CFG' env var path: " + normalized(missing), &kBuiltIn},
        {"built-in, any case", "OCIO://studio-config-latest", {}, {}, {},
         "Using specified OCIO config: OCIO://studio-config-latest", &kBuiltIn},
        {"absolute file", config, {}, {}, {}, "Using specified OCIO config: " + canon, &kFromConfig},
        {"missing file", missing, {}, {}, {}, "'" + missing + "' env var not set, will use built-in color spaces.",
         &kBuiltIn},
        {"only $ and %", "$%", {}, {}, {}, "The specified OCIO config file was not found: " + normalized("$%"),
         &kBuiltIn},
        {"empty ocio.txt", "", {}, {}, std::string(),
         "Error: read " + txtCanonical + " but could not find the OCIO config it specifies: " + normalized(""),
         &kBuiltIn},
        {"ocio.txt", "", {}, {}, "  " + config + "\n",
         "Using OCIO config " + canon + " according to " + txtCanonical + ".", &kFromConfig},
        {"ocio.txt before OCIO", "", {}, config, "ocio://studio-config-latest",
         "Using " + canon + " according to the 'OCIO' env var.", &kFromConfig},
        {"OCIO", "OCIO", {}, config, {}, "Using " + canon + " according to the 'OCIO' env var.", &kFromConfig},
        {"OCIO unset", "OCIO", {}, {}, {}, "'OCIO' env var not set, will use built-in color spaces.", &kBuiltIn},
        {"nothing", "", {}, {}, {}, "No OCIO config found, will use built-in color spaces.", &kBuiltIn},
        {"broken", broken, {}, {}, {},
         "Failed to load OCIO config " + canonical(broken) + ", will use built-in color spaces.", &kBuiltIn, true},
    };
    // The trace puts the case's label on each failure, since the cases share the same checks.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Begins each case from the good configuration. Where the built-in catalogue is expected,
        // the list then proves that the failed load replaced what was in force, and did not merely
        // leave it.
        ColorConfig::loadOcioConfig(String(config.c_str()));
        // These two live for one round and give way to the fixture's unset variables at its end,
        // so no case sees the settings of the one before.
        EnvOverride m{"QUELT_TEST_CFG", c.mine};
        EnvOverride o{"OCIO", c.ocio};
        // Drops the file of the previous case. It may not exist, so the result is ignored.
        std::remove(txt.c_str());
        if (c.pointer)
            nodelib_test::writeFile(txt, *c.pointer);
        // Starts after the preparing load, so that just the load under test and the listing after
        // it are captured.
        LogCapture log;
        EXPECT_EQ(std::string(ColorConfig::loadOcioConfig(String(c.name.c_str())).buf()), c.message);
        // Checked besides the message, because a message could name the right file while the old
        // spaces stay in force.
        EXPECT_EQ(strings(ColorConfig::colorSpaces()), *c.catalogue);
        if (c.errorLogged)
            EXPECT_TRUE(log.hasPrefix(LogType::Error, "OIIO failed to reset OCIO: ")) << log.dump();
        else
            EXPECT_TRUE(log.empty()) << log.dump();
    }
    std::remove(txt.c_str());

    // A relative name is reported by its canonical path; a bare word is a
    // variable's name, never a file in the working directory.
    nodelib_test::writeFile(dir / "OCIO", kConfig);
    // The folder now holds files called "test.ocio" and "OCIO". The first is found as a relative
    // path; the second must lose to the reading as a variable.
    inDirectory(dir.path(), [&] {
        EXPECT_EQ(std::string(ColorConfig::loadOcioConfig(String("test.ocio")).buf()),
                  "Using specified OCIO config: " + canon);
        // The overrides of the loop have ended, so the variable is unset here and the file of the
        // same name would be the one other candidate.
        EXPECT_EQ(std::string(ColorConfig::loadOcioConfig(String("OCIO")).buf()),
                  "'OCIO' env var not set, will use built-in color spaces.");
    });
}

// The YAML parser shares an aliased node; OpenColorIO builds every use of
// it anew. Groups of ten aliases seven deep (a kilobyte) made ten million
// transforms, and an alias inside its own node a node without end; both are
// refused before OpenColorIO reads them. A node shared a few times loads.
TEST_F(ColourConfig, AliasesStandingForTooMuchOrForThemselvesAreRefused)
{
    // The smallest configuration the cases build on: the space "lin" fills both roles, so it must
    // be declared for the text to load.
    std::string const head = "ocio_profile_version: 2\nroles:\n  default: lin\n  scene_linear: lin\n"
                             "colorspaces:\n  - !<ColorSpace>\n    name: lin\n";
    // Writes the space l<i> with a group of transforms anchored under the same name. level(1,
    // "*l0") gives a space l1 whose group has the transform of l0 as its one child.
    auto level = [](int i, std::string const& children) {
        return "  - !<ColorSpace>\n    name: l" + std::to_string(i) + "\n    to_scene_reference: &l" +
               std::to_string(i) + " !<GroupTransform> {children: [" + children + "]}\n";
    };
    // Level 0 holds a single real transform; the levels above consist of aliases.
    std::string nested = head + level(0, "!<ExponentTransform> {value: [1.1, 1.1, 1.1, 1]}");
    // Each level repeats the one below ten times, so level 1 stands for 10 transforms, level 2 for
    // 100 and level 7 for 10,000,000, while the text grows by one short entry a level.
    for (int i = 1; i <= 7; ++i) {
        std::string children;
        // For level 1 this yields "*l0, *l0" and so on, ten times, with a comma before each but
        // the first.
        for (int k = 0; k < 10; ++k)
            children += (k ? ", *l" : "*l") + std::to_string(i - 1);
        nested += level(i, children);
    }
    // Ordinary sharing must go on working: l1 uses l0 three times and "again" uses l1 once more,
    // which makes six uses of the one transform in the expanded groups.
    std::string const shared = head + level(0, "!<ExponentTransform> {value: [1.1, 1.1, 1.1, 1]}") +
                               level(1, "*l0, *l0, *l0") + "  - !<ColorSpace>\n    name: again\n"
                               "    to_scene_reference: *l1\n";
    // The reason is compared as the start of what follows the fixed prefix of the log line, so it
    // need not be the whole text.
    struct Case {
        char const* what;
        std::string text;
        char const* reason; // nullptr: loads
    };
    // The size in the first reason is part of the expected text, so a change to the nested text
    // can change it. In the third case l0 is first anchored on an empty group, and the alias in l1
    // is a plain one. The name is then anchored again on a list that holds *l0, which now means
    // the list itself. A check that knew just the first anchor of a name would miss it.
    Case const cases[] = {
        {"ten aliases a level, seven deep", nested, "The colour configuration's aliases stand for 1.04e+09 bytes"},
        {"an alias inside its own node", head + level(0, "*l0"),
         "The colour configuration's YAML has an alias inside the node it stands for, a node without end."},
        {"a node anchored twice, the second time around its alias", head + level(0, "") + level(1, "*l0") +
                                                                       "  - !<ColorSpace>\n    name: m\n"
                                                                       "    to_scene_reference: &l0 [*l0]\n",
         "The colour configuration's YAML has an alias inside the node it stands for, a node without end."},
        {"a node shared a few times", shared, nullptr},
    };
    // One path serves all cases, so each load has to read the file anew: the last case must
    // succeed at a path that was refused just before.
    std::string const file = dir / "aliases.ocio";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        nodelib_test::writeFile(file, c.text);
        LogCapture log;
        std::string const message = ColorConfig::loadOcioConfig(String(file.c_str())).buf();
        if (c.reason == nullptr) {
            EXPECT_EQ(message, "Using specified OCIO config: " + canonical(file));
            // The spaces of the file follow the built-in names in file order, the one that reuses
            // a node by alias included.
            EXPECT_EQ(strings(ColorConfig::colorSpaces()),
                      (Strings{"linear", "sRGB", "Rec709", "lin", "l0", "l1", "again"}));
            EXPECT_TRUE(log.empty()) << log.dump();
        } else {
            EXPECT_EQ(message, "Failed to load OCIO config " + canonical(file) + ", will use built-in color spaces.");
            // A refused configuration leaves nothing of itself behind, not even "lin", which is
            // valid taken alone.
            EXPECT_EQ(strings(ColorConfig::colorSpaces()), kBuiltIn);
            EXPECT_TRUE(log.hasPrefix(LogType::Error, std::string("OIIO failed to reset OCIO: ") + c.reason))
                << log.dump();
        }
    }
}

TEST_F(ColourConfig, CatalogueAndLookups)
{
    ColorConfig::loadOcioConfig(String(config.c_str()));
    // The list is the caller's own: adding "mine" to it below must not show in the next query.
    StringVector copy = ColorConfig::colorSpaces();
    EXPECT_EQ(strings(copy), kFromConfig);
    copy.push_back(String("mine"));
    EXPECT_EQ(strings(ColorConfig::colorSpaces()), kFromConfig);

    struct Find {
        char const* name;
        char const* found;
    };
    // Blanks around a name and its case are ignored, and the answer has the catalogue's spelling:
    // " LINEAR " gives "linear". "rgb" is declared in the file but left out of the catalogue, so
    // it is found no more than "nothing" is.
    for (Find const& f : {Find{" LINEAR ", "linear"}, Find{"srgb", "sRGB"}, Find{"\tacescg\n", "ACEScg"},
                          Find{"film log", "Film Log"}, Find{"rgb", ""}, Find{"nothing", ""}}) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::string(ColorConfig::findColorSpace(String(f.name)).buf()), f.found);
    }

    struct Parse {
        char const* path;
        char const* withDefault;
    };
    // None of these paths contains the name of a space, so the answer comes from the default
    // alone. PNG in any case gives sRGB; the others here, JPEG too, give linear.
    for (Parse const& p : {Parse{"x.PNG", "sRGB"}, Parse{"x.jpeg", "linear"}, Parse{"x.exr", "linear"},
                           Parse{"noext", "linear"}}) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String(p.path), true).buf()), p.withDefault);
        EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String(p.path), false).buf()), "");
    }
}

// The built-in curves, at and around each threshold and where they must not
// change anything.
TEST(ColourCurves, Thresholds)
{
    using tq::quelt_sdk::impl::linearToRec709;
    using tq::quelt_sdk::impl::linearToSrgb;
    using tq::quelt_sdk::impl::rec709ToLinear;
    using tq::quelt_sdk::impl::srgbToLinear;
    // The expected values are computed in float like the curves themselves, with their constants
    // written out, so that the narrow tolerance below can hold.
    struct Case {
        char const* from;
        char const* to;
        double in;
        double out;
    };
    // At its threshold sRGB is expected on the straight part and Rec709 on the power part. For
    // Rec709 the check can tell them apart: 0.018 gives about 0.08125 by the power and would give
    // 0.081 by the straight line. Negative values follow the straight part and are not clamped:
    // -0.5 becomes -6.46 in sRGB.
    std::vector<Case> const cases = {
        {"sRGB", "linear", 0.04045, 0.04045f * 0.07739938f},
        {"SRGB", "Linear", 0.5, std::pow(0.5f * 0.94786733f + 0.052132703f, 2.4f)},
        {"linear", "sRGB", 0.0031308, 0.0031308f * 12.92f},
        {"linear", "srgb", 0.5, 1.055f * std::pow(0.5f, 0.41666666f) - 0.055f},
        {"Rec709", "linear", 0.081, std::pow(0.081f * 0.9099181f + 0.09008189f, 2.2222223f)},
        {"Rec709", "linear", 0.08, 0.08f * 0.22222222f},
        {"linear", "Rec709", 0.018, 1.099f * std::pow(0.018f, 0.45f) - 0.099f},
        {"linear", "Rec709", 0.01, 0.045},
        {"linear", "sRGB", -0.5, -0.5f * 12.92f},
        {"Rec709", "linear", -1.0, -0.22222222f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " of " + std::to_string(c.in));
        Rgba const out = ColorConfig::transform(Rgba{{c.in, c.in, c.in, 0.25}}, String(c.from), String(c.to));
        EXPECT_NEAR(out[0], c.out, 1e-7);
        // Equal inputs must give equal channels, and alpha passes through without a curve.
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(out[3], 0.25);
    }
    EXPECT_NEAR(ColorConfig::colorSpaceToLinear(Rgba{{0.5, 0, 0, 1}}, String("sRGB"))[0], 0.214, 1e-3);
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has to stay NaN. A comparison with NaN is false, so a curve that clamps or picks its
    // branch carelessly could turn it into a number.
    EXPECT_TRUE(std::isnan(ColorConfig::linearToColorSpace(Rgba{{nan, 0, 0, 1}}, String("sRGB"))[0]));
    EXPECT_TRUE(std::isnan(ColorConfig::linearToColorSpace(Rgba{{nan, 0, 0, 1}}, String("Rec709"))[0]));
    EXPECT_TRUE(std::isnan(srgbToLinear(float(nan))) && std::isnan(rec709ToLinear(float(nan))));
    // Zero must map to exactly zero. The power part would give -0.055 for sRGB and -0.099 for
    // Rec709.
    EXPECT_EQ(linearToSrgb(0.0f), 0.0f);
    EXPECT_EQ(linearToRec709(0.0f), 0.0f);
}

// Whole images take the vector path for sRGB; it agrees with the scalar
// curve, and alpha is never touched.
TEST(ColourCurves, ImagePathsMatchTheCurves)
{
    constexpr std::uint32_t n = 4096;
    tq::quelt::Vector2d<tq::quelt::float3, true> source, target;
    tq::quelt::Vector2d<tq::quelt::float4, true> rgba;
    ASSERT_TRUE(source.create({n, 1}) && target.create({n, 1}) && rgba.create({n, 1}));
    for (std::uint32_t i = 0; i < n; ++i) {
        // Runs from -0.1 to 1.2, so the samples cover negative values, both parts of each curve
        // and values above one.
        float const v = -0.1f + 1.3f * float(i) / float(n - 1);
        // The channels hold different values, so a result written to the wrong channel shows in
        // the checks of x and z.
        source.data[i] = {v, v * 0.5f, v * 0.25f};
        // Lies outside 0 to 1 on purpose: a curve or a clamp applied to alpha would change it.
        rgba.data[i] = {v, v, v, 7.0f};
    }
    // The overload for three channels writes to a second image, so the source is still there to
    // compare with; the one for four channels converts in place. With no space named the target is
    // sRGB, as the loop below checks.
    ASSERT_TRUE(tq::quelt_sdk::colorConfigTransformRgb(source, target, String()));
    ASSERT_TRUE(tq::quelt_sdk::colorConfigTransformRgb(rgba, String("Rec709")));
    for (std::uint32_t i = 0; i < n; ++i) {
        float const v = source.data[i].x;
        // The vector path uses the image library's fast power: a few units
        // in the last place apart from the scalar curve.
        float const x = tq::quelt_sdk::impl::linearToSrgb(v);
        float const z = tq::quelt_sdk::impl::linearToSrgb(source.data[i].z);
        // The error allowed grows with the value; the small constant keeps the bound usable near
        // zero, where the relative part vanishes.
        ASSERT_NEAR(target.data[i].x, x, 3e-5 * std::fabs(x) + 1e-6) << v;
        ASSERT_NEAR(target.data[i].z, z, 3e-5 * std::fabs(z) + 1e-6);
        // Compared far more closely than sRGB, within a few units in the last place.
        ASSERT_FLOAT_EQ(rgba.data[i].x, tq::quelt_sdk::impl::linearToRec709(v));
        ASSERT_EQ(rgba.data[i].w, 7.0f);
    }

    // The factory shares its built-in processors, whatever the case of the
    // names and whichever configuration is asked; a fourth channel stays as
    // it is.
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    // Both requests must end at the same object, so the pointers are compared and not just the
    // results.
    auto const a = io->processor(tq::imageio::Config::Default, "srgb", "LINEAR");
    auto const b = io->processor(tq::imageio::Config::Process, "sRGB", "linear");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    float pixel[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    std::string error;
    // Passed as source and as target, so the conversion runs in place on the one pixel.
    tq::imageio::Pixels const one{pixel, 1, 1, 4, tq::imageio::PixelType::Float};
    ASSERT_TRUE(io->convert(*a, one, one, error)) << error;
    EXPECT_NEAR(pixel[0], 0.214, 1e-3);
    EXPECT_EQ(pixel[3], 0.5f);
}

// Float images from linear into sRGB or Rec709, or into linear itself, are
// converted by the library itself, without the image module; they come out
// bit for bit as the module converts them, NaN, infinity and negative values
// included.
TEST(ColourCurves, FloatImagesConvertAsTheImageModuleDoes)
{
    // A ramp from -0.2 to 1.4, followed by the values most likely to set two implementations
    // apart: both zeros, the thresholds, a tiny and a very large number, NaN and infinity.
    std::vector<float> values;
    for (int i = 0; i < 2048; ++i)
        values.push_back(-0.2f + 1.6f * float(i) / 2047.f);
    for (float v : {0.f, -0.f, 0.0031308f, 0.04045f, 0.018f, 0.081f, 1.f, 1e-30f, 65504.f,
                    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        values.push_back(v);
    // The library's own conversions choose the configuration in use first;
    // the module's processors here come from the same one.
    (void)ColorConfig::colorSpaces();
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    // "srgb" checks that case does not lead to another path, and "linear" that a conversion into
    // the same space agrees as well.
    for (char const* to : {"sRGB", "Rec709", "srgb", "linear"}) {
        for (int channels : {3, 4}) {
            SCOPED_TRACE(std::string(to) + ", " + std::to_string(channels) + " channels");
            // That makes 2059 pixels, no multiple of four or eight, so a loop that works on groups
            // of pixels has a remainder to handle too.
            int const width = int(values.size());
            std::vector<float> source(std::size_t(width) * channels);
            // Each channel reads seven places further on, wrapping at the end: pixel 0 takes
            // values 0, 7 and 14, and 21 for a fourth channel. Channels thus differ within a
            // pixel, and special values meet ordinary ones.
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    source[std::size_t(x) * channels + c] = values[std::size_t(x + c * 7) % values.size()];
            std::vector<float> ours = source;
            std::vector<float> module = source;
            tq::quelt::Vector2d<tq::quelt::float3, true> in3, out3;
            tq::quelt::Vector2d<tq::quelt::float4, true> in4;
            if (channels == 3) {
                // Three channels go through a second image and four are converted in place, as the
                // two overloads require. The copies rely on the pixel types being packed floats
                // without padding.
                ASSERT_TRUE(in3.create({std::uint32_t(width), 1}) && out3.create({std::uint32_t(width), 1}));
                std::memcpy(in3.data, source.data(), source.size() * sizeof(float));
            } else {
                ASSERT_TRUE(in4.create({std::uint32_t(width), 1}));
                std::memcpy(in4.data, source.data(), source.size() * sizeof(float));
            }
            auto const processor = io->processor(tq::imageio::Config::Process, "linear", to);
            ASSERT_TRUE(processor);
            std::string error;
            // Source and target are the same memory, so "module" holds the result afterwards while
            // "source" keeps the inputs for the message.
            tq::imageio::Pixels const pixels{module.data(), width, 1, channels, tq::imageio::PixelType::Float};
            ASSERT_TRUE(io->convert(*processor, pixels, pixels, error)) << error;

            if (channels == 3) {
                ASSERT_TRUE(tq::quelt_sdk::colorConfigTransformRgb(in3, out3, String(to)));
                std::memcpy(ours.data(), out3.data, ours.size() * sizeof(float));
            } else {
                ASSERT_TRUE(tq::quelt_sdk::colorConfigTransformRgb(in4, String(to)));
                std::memcpy(ours.data(), in4.data, ours.size() * sizeof(float));
            }
            // Bits are compared because NaN never equals itself and -0 equals 0: a comparison of
            // floats would fail on the first and overlook the second.
            for (std::size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(ours[i]), std::bit_cast<std::uint32_t>(module[i]))
                    << "value " << source[i] << " at " << i;
        }
    }
}

// A batch of colours converts each to the bits one colour's conversion
// gives it, at the strides of packed RGB and of RGBA texels, the fourth
// float left as it is: built-in curves (one call for the batch) and a
// processor of the configuration (one call a colour) alike.
TEST(ColourCurves, ColoursInABatchConvertAsOneAtATime)
{
    std::vector<float> values;
    for (int i = 0; i < 1500; ++i)
        values.push_back(-0.2f + 1.6f * float(i) / 1499.f);
    for (float v : {0.f, -0.f, 0.0031308f, 0.04045f, 0.018f, 0.081f, 1.f, 1e-30f, 65504.f,
                    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
        values.push_back(v);
    (void)ColorConfig::colorSpaces();
    tq::imageio::ImageIo* const io = tq::imageio::imageIo();
    ASSERT_NE(io, nullptr);
    struct Pair {
        char const* from;
        char const* to;
    };
    // The first four pairs have linear on one side and are built-in curves. The last has it on
    // neither side and needs a processor of the configuration.
    for (Pair const pair : {Pair{"sRGB", "linear"}, Pair{"linear", "sRGB"}, Pair{"Rec709", "linear"},
                            Pair{"linear", "Rec709"}, Pair{"sRGB", "Rec709"}}) {
        auto const processor = io->processor(tq::imageio::Config::Process, pair.from, pair.to);
        // Just this pair may be missing; for the others a missing processor is a failure.
        if (!processor && std::string(pair.to) == "Rec709" && std::string(pair.from) == "sRGB")
            continue; // a configuration without the pair
        ASSERT_TRUE(processor) << pair.from << " to " << pair.to;
        for (int channels : {3, 4}) {
            SCOPED_TRACE(std::string(pair.from) + " to " + pair.to + ", " + std::to_string(channels) + " floats");
            std::size_t const count = values.size();
            std::vector<float> batch(count * std::size_t(channels));
            for (std::size_t x = 0; x < count; ++x)
                for (int c = 0; c < channels; ++c)
                    batch[x * std::size_t(channels) + std::size_t(c)] = values[(x + std::size_t(c) * 7) % count];
            // Copied before the batch is converted, so both ways start from the same input.
            std::vector<float> single = batch;
            // The stride is in bytes: 12 for packed RGB and 16 for RGBA.
            processor->applyEach(batch.data(), count, std::ptrdiff_t(channels * sizeof(float)));
            for (std::size_t x = 0; x < count; ++x)
                processor->apply(&single[x * std::size_t(channels)]);
            for (std::size_t i = 0; i < batch.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(batch[i]), std::bit_cast<std::uint32_t>(single[i]))
                    << "at " << i;
            // Compared with the input, because the check above would pass if both ways changed the
            // fourth float alike. That float was filled from 3 * 7 = 21 places further on.
            for (std::size_t x = 0; channels == 4 && x < count; ++x) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(batch[x * 4 + 3]),
                          std::bit_cast<std::uint32_t>(values[(x + 21) % count]));
            }
        }
    }
}

TEST_F(ColourConfig, BuiltInConfiguration)
{
    // The image library reads the built-in configuration from a file made
    // for the call, which is gone again before the next: nothing is left
    // in the temporary folder, even by a process that ends without its
    // exit handlers. Another configuration first, so that the built-in one
    // is given to the library anew.
    std::string const temporary = dir.dir("tmp");
    EnvOverride tmp{"TMPDIR", temporary};
    ColorConfig::loadOcioConfig(String(config.c_str()));
    ColorConfig::loadOcioConfig(String("ocio://default"));
    EXPECT_EQ(strings(ColorConfig::colorSpaces()), kDefault);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));

    // Pure ACEScg red lies outside the gamut of the linear space, hence the negative green and
    // blue: the conversion must not clamp them.
    Rgba const red = ColorConfig::colorSpaceToLinear(Rgba{{1, 0, 0, 0.5}}, String("ACEScg"));
    EXPECT_NEAR(red[0], 1.70505, 1e-4);
    EXPECT_NEAR(red[1], -0.13026, 1e-4);
    EXPECT_NEAR(red[2], -0.02400, 1e-4);
    EXPECT_EQ(red[3], 0.5);

    // There and back must return the colour within rounding, which ties the two directions to the
    // same space.
    Rgba const colour{{0.2, 0.4, 0.6, 1}};
    Rgba const back = ColorConfig::transform(ColorConfig::linearToColorSpace(colour, String("ACEScg")),
                                             String("ACEScg"), String("linear"));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], colour[i], 1e-5);

    // The configuration's own sRGB space, reached from another of its
    // spaces, agrees with the built-in curve; so do its aliases.
    Rgba const viaConfig = ColorConfig::transform(red, String("linear"), String("sRGB"));
    Rgba const direct = ColorConfig::transform(Rgba{{1, 0, 0, 0.5}}, String("ACEScg"), String("sRGB"));
    // The tolerance is relative, a thousandth of the value, since the configuration's processor
    // and the built-in curve compute the result differently.
    EXPECT_NEAR(direct[0], viaConfig[0], 1e-3 * std::fabs(viaConfig[0]));
    EXPECT_NEAR(direct[1], viaConfig[1], 1e-3 * std::fabs(viaConfig[1]));
    Rgba const alias = ColorConfig::transform(Rgba{{1, 0, 0, 0.5}}, String("ACEScg"), String("srgb_tx"));
    EXPECT_NEAR(alias[0], direct[0], 1e-6);
    // Both this name and the next contain the name of a space, which is taken even without the
    // default.
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String("shot_sRGB.tif"), false).buf()), "sRGB");
    // "straw" here and "drawer" below contain the letters "raw", which must not be taken for a
    // space inside a longer word.
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String("straw_Rec709.png"), false).buf()), "Rec709");
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String("drawer.png"), true).buf()), "sRGB");
    // Asked again after the conversions, since these may make the library read the configuration
    // once more.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST_F(ColourConfig, UnresolvableNames)
{
    ColorConfig::loadOcioConfig(String("ocio://default"));
    LogCapture log;
    Rgba const colour{{0.2, 0.4, 0.6, 1}};
    // A single colour that cannot be converted comes back as it was, and nothing is logged; the
    // overload for images reports the failure instead.
    Rgba const same = ColorConfig::transform(colour, String("nowhere"), String("linear"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(same[i], colour[i]);
    // Names equal but for their case need no conversion, so it does not matter that the space is
    // unknown.
    Rgba const equal = ColorConfig::transform(colour, String("nowhere"), String("NOWHERE"));
    EXPECT_EQ(equal[0], colour[0]);
    EXPECT_TRUE(log.empty()) << log.dump();

    tq::math::RgbaT<unsigned char> pixels[2] = {{{10, 20, 30, 40}}, {{50, 60, 70, 80}}};
    // The image refers to these pixels, so the results of its conversions are read from the array.
    tq::quelt_sdk::Image const image(2, 1, pixels, reinterpret_cast<tq::math::RgbT<float>*>(pixels));
    EXPECT_FALSE(ColorConfig::transform(image, String("nowhere"), String("linear")));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot convert from 'nowhere' to 'linear'.")) << log.dump();
    EXPECT_EQ(pixels[0][0], 10);
    // The same name on both sides succeeds without work, while an empty image fails even for a
    // pair that is known.
    EXPECT_TRUE(ColorConfig::transform(image, String(), String()));
    EXPECT_FALSE(ColorConfig::transform(tq::quelt_sdk::Image(), String("sRGB"), String("linear")));
    EXPECT_TRUE(ColorConfig::colorSpaceToLinear(image, String("sRGB")));
    EXPECT_EQ(pixels[1][0], 8); // 50/255 decoded is 0.0319, 8.1 in bytes
    // Alpha keeps its byte; it is not decoded with the colours.
    EXPECT_EQ(pixels[1][3], 80);

    // Into a fresh 8-bit image: made with the source's size, opaque even
    // when the conversion cannot be made.
    tq::quelt::Vector2d<tq::quelt::float3, true> source;
    ASSERT_TRUE(source.create({3, 2}));
    for (std::uint32_t i = 0; i < source.count; ++i)
        source.data[i] = {0.5f, 0.5f, 0.5f};
    tq::quelt::Vector2d<tq::quelt::Rgba8, true> bytes;
    // The failure is reported, yet the image has its size and full alpha, so a caller that shows
    // it regardless gets an opaque picture.
    EXPECT_FALSE(tq::quelt_sdk::colorConfigGenerateRgba8(source, bytes, String("nowhere")));
    ASSERT_EQ(bytes.width, 3u);
    ASSERT_EQ(bytes.height, 2u);
    for (std::uint32_t i = 0; i < bytes.count; ++i)
        EXPECT_EQ(bytes.data[i].a, 255);
    EXPECT_TRUE(tq::quelt_sdk::colorConfigGenerateRgba8(source, bytes, String()));
    // 0.7354 * 255 is about 187.5, so cutting off the fraction would give 187. Index 5 is the last
    // of the 3 by 2 pixels.
    EXPECT_EQ(bytes.data[5].g, 188); // 0.7354 of 255, rounded

    // A size mismatch changes nothing; too many pixels are refused.
    tq::quelt::Vector2d<tq::quelt::float3, true> other;
    // Has six pixels like the 3 by 2 source, so a check of the count alone would let it through:
    // width and height must both match.
    ASSERT_TRUE(other.create({2, 3}));
    // A value no conversion of 0.5 gives, so any write to the target would show.
    other.data[0] = {9.0f, 9.0f, 9.0f};
    EXPECT_FALSE(tq::quelt_sdk::colorConfigTransformRgb(source, other, String("sRGB")));
    EXPECT_EQ(other.data[0].x, 9.0f);
    tq::quelt::Vector2d<tq::quelt::Rgba8, true> huge;
    // The product is 4,295,032,832, just above what 32 bits hold; wrapped it would be 65,536 and
    // look like a small image.
    EXPECT_FALSE(huge.create({65536, 65537}));
    EXPECT_EQ(huge.data, nullptr);
    EXPECT_EQ(huge.count, 0u);
}

// Loads on one thread while others list and convert: every list is whole,
// every conversion gives one of the two configurations' answers. One of the
// two is in use before the others start: a process that has loaded nothing
// lists the studio configuration, which is neither.
TEST_F(ColourConfig, LoadsRaceQueriesAndConversions)
{
    ColorConfig::loadOcioConfig(String("ocio://default"));
    // Tells the workers to end. It and the counter are atomic because several threads use them
    // without a lock.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto lister = [&] {
        while (!stop.load()) {
            Strings const list = strings(ColorConfig::colorSpaces());
            // A list that mixes the two configurations, or is caught half filled, equals neither
            // and is counted.
            if (list != kDefault && list != kFromConfig)
                ++bad;
        }
    };
    // The images belong to this thread alone, so what it shares with the others is just the
    // configuration.
    auto converter = [&] {
        tq::quelt::Vector2d<tq::quelt::float3, true> source, target;
        if (!source.create({16, 16}) || !target.create({16, 16}))
            return;
        for (std::uint32_t i = 0; i < source.count; ++i)
            source.data[i] = {0.25f, 0.5f, 0.75f};
        while (!stop.load()) {
            // sRGB is built in and there under either configuration, so a failure at any moment
            // counts as wrong.
            if (!tq::quelt_sdk::colorConfigTransformRgb(source, target, String("sRGB")))
                ++bad;
            // Asks for a space of the configuration while the loads replace it; the result is not
            // kept.
            ColorConfig::colorSpaceToLinear(Rgba{{1, 0, 0, 1}}, String("ACEScg"));
        }
    };
    // No ASSERT may stand between here and the joins: it would return early and destroy running
    // threads, which ends the process.
    std::thread a(lister), b(lister), c(converter);
    // Even rounds load the built-in configuration and odd ones the file, so each load after the
    // first replaces the other one.
    for (int i = 0; i < 30; ++i)
        ColorConfig::loadOcioConfig(String(i % 2 ? config.c_str() : "ocio://default"));
    // Must come before the joins, as the workers loop until they see it.
    stop = true;
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
