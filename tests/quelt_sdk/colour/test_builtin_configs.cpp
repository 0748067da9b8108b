// The built-in colour configurations: each "ocio://" name loads the one it
// names with OpenColorIO's own contents and answers, and the colour spaces
// of the earlier built-in configuration, which stored scenes name, convert
// as they did.

#include "core/io/image_io.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/colorconfig_state.h"
#include "quelt_sdk/colour/colortransform.h"
#include "tests/quelt_sdk/colour/builtin_catalogues.h"
#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <OpenColorIO/OpenColorIO.h>

#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace OCIO = OCIO_NAMESPACE;
using nodelib_test::EnvOverride;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::ColorConfig;
using tq_test::LogCapture;
using Strings = std::vector<std::string>;
using Rgba = tq::math::RgbaT<double>;

constexpr char const* kCgName = "cg-config-v1.0.0_aces-v1.3_ocio-v2.1";
constexpr char const* kStudioName = "studio-config-v1.0.0_aces-v1.3_ocio-v2.1";

Strings strings(tq::StringVector const& v)
{
    Strings out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

// Loads a configuration for the whole process and gives the message of the load. A later load
// replaces it, so each test loads what it needs first.
std::string load(std::string const& name)
{
    return ColorConfig::loadOcioConfig(String(name.c_str())).buf();
}

// The configuration text the library hands OpenColorIO and the image
// library for a built-in name. The colour spaces it lists with the text,
// without reading the text again, are the ones OpenColorIO reads of it.
OCIO::ConstConfigRcPtr preparedConfig(std::string const& name)
{
    std::string reason;
    // The lock is held to the end of the function, since the prepared configuration is reached
    // through a pointer and its text and list are read further down.
    std::lock_guard<std::mutex> lock(tq::quelt_sdk::impl::s_colorConfigMutex);
    tq::quelt_sdk::impl::PreparedConfig const* prepared = tq::quelt_sdk::impl::builtinConfig(name, reason);
    EXPECT_NE(prepared, nullptr) << reason;
    // EXPECT does not stop the function, and the ASSERT macros cannot be used where a value is
    // returned. So null is returned here and the callers assert on it.
    if (prepared == nullptr)
        return nullptr;
    std::istringstream in(prepared->text);
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromStream(in);
    Strings listed;
    // Without arguments OpenColorIO counts the active colour spaces, so the prepared list must
    // hold those, in the configuration's order.
    for (int i = 0, n = config->getNumColorSpaces(); i < n; ++i)
        listed.emplace_back(config->getColorSpaceNameByIndex(i));
    EXPECT_EQ(prepared->colorSpaces, listed) << name;
    return config;
}

// Reads the published file directly with OpenColorIO, giving a reference that does not pass
// through the code under test.
OCIO::ConstConfigRcPtr publishedConfig(char const* configName)
{
    return OCIO::Config::CreateFromFile(
        (std::string(QUELT_TEST_DATA_DIR "/../../resources/colour/") + configName + ".ocio").c_str());
}

// The three channels start at different levels, for example 0.18, 0.09 and 0.045, so a transform
// that mixes or swaps channels shows in the one that is returned.
float applied(OCIO::ConstProcessorRcPtr const& processor, float value, int channel = 0)
{
    float rgb[3] = {value, value * 0.5f, value * 0.25f};
    processor->getDefaultCPUProcessor()->applyRGB(rgb);
    return rgb[channel];
}

// The override is a member of the fixture, so it is in place before a test's body starts and lasts
// until the body has ended.
class BuiltinConfigs : public ::testing::Test {
protected:
    // OpenColorIO's own current configuration, which file rules are asked
    // first, reads the variable.
    EnvOverride ocio{"OCIO", std::nullopt};
};

// Each name is checked from several sides: the message and log of the load, the colour-space list,
// the configuration's name, displays and roles, two known colour results and the views held by the
// image library.
TEST_F(BuiltinConfigs, EachNameLoadsTheConfigurationItNames)
{
    struct Case {
        char const* name;
        char const* config;
        Strings const* catalogue;
        int displays;
        Strings srgbViews;
    };
    Strings const cgViews{"ACES 1.0 - SDR Video", "Un-tone-mapped", "Raw"};
    Strings const studioViews{"ACES 1.0 - SDR Video", "ACES 1.0 - SDR Video (D60 sim on D65)", "Un-tone-mapped",
                              "Raw"};
    // The config members hold the pointers kCgName and kStudioName themselves, so comparing
    // pointers in the loop is enough to pick the other configuration for the load that goes first.
    std::vector<Case> const cases = {
        {"ocio://default", kCgName, &colour_test::kCgCatalogue, 5, cgViews},
        {"ocio://cg-config-latest", kCgName, &colour_test::kCgCatalogue, 5, cgViews},
        {"OCIO://CG-config-v1.0.0_ACES-v1.3_OCIO-v2.1", kCgName, &colour_test::kCgCatalogue, 5, cgViews},
        {"ocio://studio-config-latest", kStudioName, &colour_test::kStudioCatalogue, 9, studioViews},
        {"ocio://studio-config-v1.0.0_aces-v1.3_ocio-v2.1", kStudioName, &colour_test::kStudioCatalogue, 9,
         studioViews},
    };
    // Roles are compared as a whole map, so an additional role fails just as a missing or
    // redirected one does. The order in which OpenColorIO lists them does not matter.
    std::map<std::string, std::string> const roles{
        {"aces_interchange", "ACES2065-1"},   {"cie_xyz_d65_interchange", "CIE-XYZ-D65"},
        {"color_picking", "sRGB - Texture"},  {"color_timing", "ACEScct"},
        {"compositing_log", "ACEScct"},       {"data", "Raw"},
        {"matte_paint", "sRGB - Texture"},    {"scene_linear", "ACEScg"},
        {"texture_paint", "ACEScct"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Another built-in one first, so that each is loaded anew.
        load(c.config == kCgName ? "ocio://studio-config-latest" : "ocio://default");
        // The capture starts after the preparatory load, so the empty log speaks for the load
        // under test alone.
        LogCapture log;
        // The message repeats the name as it was asked for, capitals and aliases included, and not
        // the name it resolves to.
        EXPECT_EQ(load(c.name), std::string("Using specified OCIO config: ") + c.name);
        EXPECT_TRUE(log.empty()) << log.dump();
        EXPECT_EQ(strings(ColorConfig::colorSpaces()), *c.catalogue);

        OCIO::ConstConfigRcPtr const config = preparedConfig(c.name);
        ASSERT_TRUE(config);
        // The alias, the "latest" name and the spelling with capitals must all end at the full
        // configuration name.
        EXPECT_EQ(std::string(config->getName()), c.config);
        EXPECT_EQ(config->getNumDisplays(), c.displays);
        std::map<std::string, std::string> got;
        for (int i = 0; i < config->getNumRoles(); ++i)
            got[config->getRoleName(i)] = config->getRoleColorSpace(i);
        EXPECT_EQ(got, roles);

        // OpenColorIO's own answers for its configurations: a texture
        // encoding, and the ACES output transform of the sRGB display.
        Rgba const grey{{0.18, 0.18, 0.18, 1}};
        // A neutral grey stays neutral between the two primaries, so what is left is the sRGB
        // curve: 1.055 * 0.18^(1/2.4) - 0.055 is about 0.46136.
        EXPECT_NEAR(ColorConfig::transform(grey, String("ACEScg"), String("sRGB - Texture"))[0], 0.46136, 5e-5);
        OCIO::DisplayViewTransformRcPtr const view = OCIO::DisplayViewTransform::Create();
        view->setSrc("ACES2065-1");
        view->setDisplay("sRGB - Display");
        view->setView("ACES 1.0 - SDR Video");
        float rgb[3] = {0.18f, 0.18f, 0.18f};
        config->getProcessor(view)->getDefaultCPUProcessor()->applyRGB(rgb);
        // Red and blue are held to the same value, because a neutral input has to come out neutral
        // on the sRGB display.
        EXPECT_NEAR(rgb[0], 0.35595, 5e-5);
        EXPECT_NEAR(rgb[2], 0.35595, 5e-5);

        // The image library holds the same configuration.
        tq::imageio::ImageIo* const io = tq::imageio::imageIo();
        ASSERT_NE(io, nullptr);
        // The views are asked of the image library and not of the config above, which shows that
        // the load reached both holders.
        EXPECT_EQ(io->displayViews(tq::imageio::Config::Process, "sRGB - Display"), c.srgbViews);
    }
}

// What is loaded is the published configuration: the same colour spaces
// (active and inactive), aliases, families, displays, views and
// transforms, with the earlier names only added.
TEST_F(BuiltinConfigs, ContentsAreThePublishedOnes)
{
    for (char const* configName : {kCgName, kStudioName}) {
        SCOPED_TRACE(configName);
        OCIO::ConstConfigRcPtr const published = publishedConfig(configName);
        OCIO::ConstConfigRcPtr const prepared = preparedConfig(std::string("ocio://") + configName);
        ASSERT_TRUE(published && prepared);
        // This counts active colour spaces alone, so the earlier names may not add an active one.
        // They have to come in as something that leaves this count unchanged.
        EXPECT_EQ(prepared->getNumColorSpaces(), published->getNumColorSpaces());
        EXPECT_STREQ(prepared->getDefaultViewTransformName(), published->getDefaultViewTransformName());
        EXPECT_STREQ(prepared->getActiveDisplays(), published->getActiveDisplays());
        EXPECT_STREQ(prepared->getActiveViews(), published->getActiveViews());
        // The search covers scene-referred and display-referred spaces, active or not, so the loop
        // also reaches those that the catalogues leave out.
        int const all = published->getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL);
        for (int i = 0; i < all; ++i) {
            char const* name =
                published->getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i);
            SCOPED_TRACE(name);
            OCIO::ConstColorSpaceRcPtr const before = published->getColorSpace(name);
            OCIO::ConstColorSpaceRcPtr const after = prepared->getColorSpace(name);
            // An assertion is needed here because the space is dereferenced in every check that
            // follows.
            ASSERT_TRUE(after);
            // OpenColorIO also finds a space by an alias. Comparing the name makes sure that this
            // is the space itself and not another one that has taken the name as an alias.
            EXPECT_STREQ(after->getName(), name);
            EXPECT_STREQ(after->getFamily(), before->getFamily());
            EXPECT_EQ(after->isData(), before->isData());
            // The loop runs over the published aliases, so the prepared space may have more, but
            // those must come after the published ones for the indices to agree.
            for (std::size_t a = 0; a < before->getNumAliases(); ++a)
                EXPECT_STREQ(after->getAlias(a), before->getAlias(a));
            // The values go from near black to 4.0, well above 1, so curves are compared beyond
            // the display range too.
            for (float value : {0.01f, 0.18f, 0.9f, 4.0f}) {
                // Both sides run the same transforms in the same library, so the results are
                // compared exactly and not within a tolerance. Each direction looks at a channel
                // of its own.
                EXPECT_EQ(applied(prepared->getProcessor(name, "ACES2065-1"), value, 1),
                          applied(published->getProcessor(name, "ACES2065-1"), value, 1));
                EXPECT_EQ(applied(prepared->getProcessor("ACEScg", name), value, 2),
                          applied(published->getProcessor("ACEScg", name), value, 2));
            }
        }
        // The counts are asserted because the loops below use the published indices on the
        // prepared configuration.
        ASSERT_EQ(prepared->getNumDisplays(), published->getNumDisplays());
        for (int d = 0; d < published->getNumDisplays(); ++d) {
            char const* display = published->getDisplay(d);
            SCOPED_TRACE(display);
            ASSERT_EQ(prepared->getNumViews(display), published->getNumViews(display));
            for (int v = 0; v < published->getNumViews(display); ++v) {
                char const* name = published->getView(display, v);
                EXPECT_STREQ(prepared->getView(display, v), name);
                OCIO::DisplayViewTransformRcPtr const view = OCIO::DisplayViewTransform::Create();
                view->setSrc("ACEScg");
                view->setDisplay(display);
                view->setView(name);
                // A view is compared by its result, since equal display and view names alone could
                // still lead to different transforms.
                EXPECT_EQ(applied(prepared->getProcessor(view), 0.18f), applied(published->getProcessor(view), 0.18f));
            }
        }
    }
}

TEST_F(BuiltinConfigs, OtherNamesFallBackOnTheStudioConfiguration)
{
    // OpenColorIO 2.4's newer configurations among them: they need a newer
    // OpenColorIO than the one linked.
    for (char const* name : {"ocio://cg-config-v2.2.0_aces-v1.3_ocio-v2.4", "ocio://studio-config-v2.1.0_aces-v1.3_ocio-v2.3",
                             "ocio://nothing", "ocio://"}) {
        SCOPED_TRACE(name);
        // The default configuration is loaded first because its catalogue is the shorter CG one.
        // The studio catalogue found at the end can then come from the fallback alone, not from an
        // earlier load.
        load("ocio://default");
        LogCapture log;
        EXPECT_EQ(load(name), std::string("Failed to load OCIO config ") + name + ", will use built-in color spaces.");
        // The text ends after the name, and the closing quote is added in the check. The whole
        // name must therefore be quoted in the error, while whatever follows it is left open.
        std::string const cause = std::string("OIIO failed to reset OCIO: no built-in configuration is named '") + name;
        EXPECT_TRUE(log.hasPrefix(LogType::Error, cause + "'")) << log.dump();
        EXPECT_EQ(strings(ColorConfig::colorSpaces()), colour_test::kStudioCatalogue);
    }
}

// Every colour space of the earlier configuration, by its name and by each
// alias, converts to and from the reference as it did, for single colours,
// for the film's float images and for 8-bit images; the names a scene's
// texture or output may hold are still found.
TEST_F(BuiltinConfigs, EarlierColourSpacesConvertAsBefore)
{
    OCIO::ConstConfigRcPtr const earlier = OCIO::Config::CreateFromFile(QUELT_TEST_DATA_DIR "/colour/earlier-builtin.ocio");
    // The count is pinned so that a test file that lost its colour spaces cannot turn the loops
    // below into an empty success.
    ASSERT_EQ(earlier->getNumColorSpaces(), 8);
    std::vector<Rgba> const colours{Rgba{{0.2, 0.4, 0.6, 1}}, Rgba{{1, 0, 0, 1}}, Rgba{{0.9, 0.05, 0.5, 1}}};
    for (char const* configName : {"ocio://default", "ocio://studio-config-latest"}) {
        load(configName);
        for (int i = 0; i < earlier->getNumColorSpaces(); ++i) {
            OCIO::ConstColorSpaceRcPtr const space = earlier->getColorSpace(earlier->getColorSpaceNameByIndex(i));
            std::string upper = space->getName();
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF, which a plain char can hold.
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            // The name is given in capitals with a space before and a tab after it, so " LINEAR\t"
            // has to find "linear". The lookup must trim and ignore case.
            EXPECT_FALSE(ColorConfig::findColorSpace(String((" " + upper + "\t").c_str())).isEmpty())
                << configName << ": " << upper;
            Strings names{space->getName()};
            for (std::size_t a = 0; a < space->getNumAliases(); ++a)
                names.push_back(space->getAlias(a));
            for (std::string const& name : names) {
                SCOPED_TRACE(std::string(configName) + ": " + name);
                OCIO::ConstCPUProcessorRcPtr const from =
                    earlier->getProcessor(name.c_str(), "ACES2065-1")->getDefaultCPUProcessor();
                OCIO::ConstCPUProcessorRcPtr const to =
                    earlier->getProcessor("ACES2065-1", name.c_str())->getDefaultCPUProcessor();
                for (Rgba const& colour : colours) {
                    float rgbFrom[3] = {float(colour[0]), float(colour[1]), float(colour[2])};
                    // The second array is filled before the first is transformed, because applyRGB
                    // works in place and would otherwise hand the second transform a converted
                    // colour.
                    float rgbTo[3] = {rgbFrom[0], rgbFrom[1], rgbFrom[2]};
                    from->applyRGB(rgbFrom);
                    to->applyRGB(rgbTo);
                    Rgba const gotFrom = ColorConfig::transform(colour, String(name.c_str()), String("ACES2065-1"));
                    Rgba const gotTo = ColorConfig::transform(colour, String("ACES2065-1"), String(name.c_str()));
                    for (int k = 0; k < 3; ++k) {
                        // The tolerance grows with the expected value: 1e-5 near 0, and 4e-5 for a
                        // value of 3.
                        EXPECT_NEAR(gotFrom[k], rgbFrom[k], 1e-5 * (1 + std::fabs(rgbFrom[k])));
                        EXPECT_NEAR(gotTo[k], rgbTo[k], 1e-5 * (1 + std::fabs(rgbTo[k])));
                    }
                }

                // The film's images go out of "linear" into the output's
                // space; a data space copies them, and one that cannot be
                // resolved fails.
                tq::quelt::Vector2d<tq::quelt::float3, true> image, out;
                ASSERT_TRUE(image.create({2, 1}) && out.create({2, 1}));
                image.data[0] = {0.2f, 0.4f, 0.6f};
                // The second pixel has a channel above 1, so clamping to the display range on the
                // way through would show.
                image.data[1] = {1.5f, 0.02f, 0.3f};
                // The result goes to an image of its own. The source stays as it was and is read
                // again below to work out the expected pixels.
                ASSERT_TRUE(tq::quelt_sdk::colorConfigTransformRgb(image, out, String(name.c_str())));
                OCIO::ConstCPUProcessorRcPtr const output =
                    earlier->getProcessor("linear", name.c_str())->getDefaultCPUProcessor();
                for (int p = 0; p < 2; ++p) {
                    float rgb[3] = {image.data[p].x, image.data[p].y, image.data[p].z};
                    output->applyRGB(rgb);
                    EXPECT_NEAR(out.data[p].x, rgb[0], 1e-5 * (1 + std::fabs(rgb[0])));
                    EXPECT_NEAR(out.data[p].z, rgb[2], 1e-5 * (1 + std::fabs(rgb[2])));
                }
                // The pixel is declared inside the loop, so every name starts from the same bytes
                // whatever the transform does to them. For 8-bit images the success of the call is
                // checked, not the values.
                tq::math::RgbaT<unsigned char> pixels[1] = {{{10, 120, 240, 255}}};
                tq::quelt_sdk::Image const bytes(1, 1, pixels, reinterpret_cast<tq::math::RgbT<float>*>(pixels));
                EXPECT_TRUE(ColorConfig::transform(bytes, String(name.c_str()), String("ACES2065-1")));
            }
        }
    }
}

// A file's name gives the colour space it holds as a whole word, the one
// ending furthest right; the earlier configuration's names are found too.
TEST_F(BuiltinConfigs, FileNamesGiveWholeColourSpaceNames)
{
    // An empty named text means that no colour space may be found in the path when no default is
    // asked for.
    struct Case {
        char const* path;
        char const* named;
    };
    // Underscores and points end a word, letters do not: "raw_normal.png" gives "Raw", but the
    // "raw" in "straw.png" follows a letter and gives nothing. In "x_sRGB - Texture.png" both
    // "sRGB" and "sRGB - Texture" fit, and the longer one wins because it ends further right.
    std::vector<Case> const cases = {
        {"shot_sRGB.tif", "sRGB"},
        {"straw_Rec709.png", "Rec709"},
        {"drawer.png", ""},
        {"textures/straw.png", ""},
        {"raw_normal.png", "Raw"},
        {"wood_ACEScg.exr", "ACEScg"},
        {"plate_ACEScct.exr", "ACEScct"},
        {"plate_acescc.exr", "ACEScc"},
        {"ACEScg_ACEScc.exr", "ACEScc"},
        {"ACEScgX.exr", ""},
        {"x_sRGB - Texture.png", "sRGB - Texture"},
        {"Linear Rec.709 (sRGB).exr", "Linear Rec.709 (sRGB)"},
        {"mask_Non-Colour Data.png", "Non-Colour Data"},
        {"xyz_CIE-XYZ-D65.exr", "CIE-XYZ-D65"},
    };
    // The same table must hold for both configurations, so it names no camera space that the
    // studio configuration alone offers.
    for (char const* configName : {"ocio://default", "ocio://studio-config-latest"}) {
        load(configName);
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(configName) + ": " + c.path);
            EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String(c.path), false).buf()), c.named);
        }
        // With the second argument true, a path that names no colour space gives "sRGB" where the
        // table above expects an empty text for the same file.
        EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String("drawer.png"), true).buf()), "sRGB");
    }
    // The name tested next is in the studio catalogue but not in the CG one, so this configuration
    // is loaded explicitly.
    load("ocio://studio-config-latest");
    // This name has a point inside it, so the search may not stop at the first point as if the
    // extension began there. The shorter "S-Log3 S-Gamut3" fits too, but ends further left.
    EXPECT_EQ(std::string(ColorConfig::parseColorSpace(String("clip_S-Log3 S-Gamut3.Cine.exr"), false).buf()),
              "S-Log3 S-Gamut3.Cine");
}

} // namespace
