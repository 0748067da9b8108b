// The SDK's built-in icons: the accessors, the registry's name matching
// against the core icon set, the name list, decoding once, and rendering.

#include "core/system/tq_icons.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/svg/icons.h"
#include "quelt_sdk/handles/svg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using tq::String;
using tq::StringVector;
namespace sdk = tq::quelt_sdk;

namespace {

// The three bytes of the UTF-8 byte-order mark. The accessors hand out bytes that begin with it,
// while texts found by name must come without it, so the tests use it both ways.
constexpr char kBom[] = "\xEF\xBB\xBF";

// Takes the accessor's raw bytes with their explicit size, so no terminating zero is needed, and
// drops the mark. The result can then be compared directly with what impl_findQueltSvg returns.
String accessorText(sdk::SvgIconProc proc)
{
    tq::ds::Vector<unsigned char> const& bytes = proc();
    return String(reinterpret_cast<char const*>(bytes.data()), bytes.size()).removeUtf8Bom();
}

// Expands the icon list macro once more, turning each entry into a string. The names come bare,
// "areaLight" rather than "areaLight_svg", so callers add "_svg" before they search the registry.
std::vector<std::string> iconNames()
{
    std::vector<std::string> names;
#define QUELT_TEST_ICON_NAME(name) names.push_back(#name);
    QUELT_SDK_ICONS(QUELT_TEST_ICON_NAME)
#undef QUELT_TEST_ICON_NAME
    return names;
}

// ---- Accessors and artwork ---------------------------------------------------

TEST(IconAccessors, UnpackOnceIntoTheSameBytes)
{
    tq::ds::Vector<unsigned char> const& first = sdk::areaLight_svg();
    tq::ds::Vector<unsigned char> const& second = sdk::areaLight_svg();
    // Compares addresses, not contents: a second unpacking into another vector would hold equal
    // bytes and still fail here.
    EXPECT_EQ(&first, &second);
    ASSERT_GT(first.size(), 100u);
    std::string const text(reinterpret_cast<char const*>(first.data()), first.size());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind(std::string(kBom) + "<?xml", 0), 0u); // mark, then the XML declaration
    EXPECT_EQ(text.back(), '\n');
    // No zero byte may sit inside the text or be counted at its end, or code that reads it as a C
    // string would see less than size() says.
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST(IconAccessors, RegistryHoldsEveryAccessorUnderItsName)
{
    auto const& procs = sdk::impl::svgIconProcs();
    std::vector<std::string> const names = iconNames();
    ASSERT_EQ(names.size(), 152u);
    // Equal counts together with the loop below tie the two sets to each other: a registry entry
    // missing from the macro list would make the count differ.
    EXPECT_EQ(procs.keys().size(), 152u);
    EXPECT_EQ(procs.findNode(String("areaLight_svg"))->value, &sdk::areaLight_svg);
    EXPECT_EQ(procs.findNode(String("quelt_b_svg"))->value, &sdk::quelt_b_svg);
    for (std::string const& name : names) {
        auto const* node = procs.findNode(String((name + "_svg").c_str()));
        ASSERT_NE(node, nullptr) << name;
        // Checks the stored spelling as well as the hit, so a key reached through a looser match
        // would still show up here.
        EXPECT_EQ(node->key, String((name + "_svg").c_str()));
    }
}

TEST(IconAccessors, EveryIconHasItsCanvasAndRenders)
{
    // Every icon not listed here is drawn on 288 x 288.
    std::vector<std::pair<std::string, std::string>> const canvases = {
        {"closeDisabled", "0 0 224 224"}, {"closeHovered", "0 0 224 224"},    {"closeNormal", "0 0 224 224"},
        {"closePressed", "0 0 224 224"},  {"remove", "0 0 224 224"},          {"hidden", "0 0 256 256"},
        {"inherit", "0 0 256 256"},       {"visible", "0 0 256 256"},         {"quickMaterial", "0 0 288 288.67"},
        {"sheet", "0 0 244.67 251.03"},   {"quelt", "0 0 33.75 49.77"},
    };
    auto const& procs = sdk::impl::svgIconProcs();
    for (std::string const& name : iconNames()) {
        String const text = accessorText(procs.findNode(String((name + "_svg").c_str()))->value);
        std::string viewBox = "0 0 288 288";
        for (auto const& [n, box] : canvases) {
            if (n == name)
                viewBox = box;
        }
        EXPECT_NE(std::strstr(text.buf(), ("viewBox=\"" + viewBox + "\"").c_str()), nullptr) << name;

        sdk::Svg icon;
        // Background 0 leaves untouched pixels fully transparent, so one pixel with a non-zero
        // alpha byte is enough to prove that the icon drew something.
        ASSERT_TRUE(icon.render(32, 32, text, 0, false)) << name << ": " << icon.status().buf();
        bool drawn = false;
        for (int y = 0; y < 32 && !drawn; ++y) {
            for (int x = 0; x < 32 && !drawn; ++x)
                drawn = (icon.getPixel(x, y) >> 24) != 0;
        }
        EXPECT_TRUE(drawn) << name << " draws nothing";
    }
}

// ---- Lookup by name ----------------------------------------------------------

TEST(IconRegistry, NamesAreMatchedLooselyAndCoreNamesExactly)
{
    String const areaLight = accessorText(&sdk::areaLight_svg);
    String const help = accessorText(&sdk::help_svg);
    String const quelt = accessorText(&sdk::quelt_svg);
    String const nodeHelp = accessorText(&sdk::nodeHelp_svg);
    String const queltB = accessorText(&sdk::quelt_b_svg);
    // If both sets held the same drawing, the cases for "help" and "Help" below could not tell
    // which set had answered.
    ASSERT_NE(help, tq::icons::svgIcon("help")); // the two sets draw their own

    struct Case {
        char const* name;
        String expected;
    };
    // An exact core name wins: "help" gives the core drawing. "Help" misses that exact match and
    // falls through to the registry, which ignores case and supplies one missing "_svg". A name
    // that already ends in "_svg_svg" finds nothing, and neither does "area light", because its
    // space becomes an underscore that areaLight lacks.
    Case const cases[] = {
        {"areaLight", areaLight},
        {"AREALIGHT", areaLight},
        {"areaLight_svg", areaLight},
        {"AreaLight_SVG", areaLight},
        {"help", tq::icons::svgIcon("help")}, // the core set, matched exactly
        {"Help", help},
        {"HELP", help},
        {"help_svg", help},
        {"quelt", tq::icons::svgIcon("quelt")},
        {"Quelt", quelt},
        {"node-help", tq::icons::svgIcon("node-help")},
        {"nodeHelp", nodeHelp},
        {"quelt-b", tq::icons::svgIcon("quelt-b")},
        {"quelt_b", queltB},
        {"Quelt B", queltB}, // a space stands for an underscore
        {"", String()},      // looked up as unnamed_svg
        {"area light", String()},
        {"2d", String()},
        {"close-normal", String()},
        {"areaLight_svg_svg", String()},
        {"noSuchIcon", String()},
    };
    for (Case const& c : cases) {
        String const text = impl_findQueltSvg(c.name);
        EXPECT_EQ(text, c.expected) << "'" << c.name << "'";
        EXPECT_NE(std::strncmp(text.buf(), kBom, 3), 0) << "'" << c.name << "' keeps its byte-order mark";
    }
}

TEST(IconRegistry, UnknownNameGivesNothingAndRendersNothing)
{
    tq::flushStartupMessages();
    struct Counter {
        int messages = 0;
        static void receive(void* context, tq::LogType, char const*) { ++static_cast<Counter*>(context)->messages; }
    } counter;
    tq::subscribeLog(&counter, &Counter::receive);
    EXPECT_TRUE(impl_findQueltSvg("noSuchIcon").isEmpty());
    sdk::Svg const icon(impl_renderSvg("noSuchIcon", 64, 64, 0, false));
    // The counter lives on this stack frame, so it is unsubscribed before the test can end, and
    // before its total is read.
    tq::unsubscribeLog(&counter);
    EXPECT_EQ(counter.messages, 0);

    // The handle exists but holds no bitmap. Its status is empty too, whereas rendering a blank
    // text would report "The given SVG text was blank."
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.ok());
    EXPECT_EQ(icon.status(), "");
    EXPECT_EQ(icon.svg(), "");
    EXPECT_EQ(icon.xres(), 0);
    EXPECT_EQ(icon.bg(), 0u);
    EXPECT_EQ(icon.buf().ptr, nullptr);
}

TEST(IconRegistry, RenderDrawsTheNamedIcon)
{
    // blueDot: a disc of #2F86D6 in the middle of an empty canvas.
    sdk::Svg const plain(impl_renderSvg("BlueDot", 64, 64, 0, false));
    ASSERT_TRUE(plain.ok()) << plain.status().buf();
    EXPECT_EQ(plain.xres(), 64);
    EXPECT_EQ(plain.getPixel(32, 32), 0xFF2F86D6u);
    EXPECT_EQ(plain.getPixel(0, 0), 0u);

    sdk::Svg const onWhite(impl_renderSvg("blueDot", 4, 4, 0xFFFFFFFFu, true));
    ASSERT_TRUE(onWhite.ok());
    // The asked 4 x 4 is raised to the smallest bitmap, 10 x 10, so (5, 5) is the middle of the
    // disc and (0, 0) shows the white background.
    EXPECT_EQ(onWhite.xres(), 10);
    EXPECT_TRUE(onWhite.bgr());
    EXPECT_EQ(onWhite.getPixel(0, 0), 0xFFFFFFFFu);
    // With bgr true red and blue change places in the value: 2F86D6 reads as D6862F, under the
    // same alpha FF.
    EXPECT_EQ(onWhite.getPixel(5, 5), 0xFFD6862Fu);
}

TEST(IconRegistry, IconIsDecodedOnceWhenTwoThreadsAskAtOnce)
{
    // Each round takes an icon nobody asked for yet, so both threads race to
    // decode it. Decoded once, both get the one cached text, buffer and all.
    char const* const names[] = {"sun", "Water", "voronoi_svg", "TREE", "spd", "lens", "mesh", "grid"};
    for (char const* name : names) {
        String results[2];
        // A latch cannot be reset, so each round makes its own. Neither thread starts its lookup
        // before both have arrived.
        std::latch start(2);
        auto ask = [&](int i) {
            start.arrive_and_wait();
            // Each thread writes only its own slot, and the slots are read after both joins, so
            // the array needs no lock.
            results[i] = impl_findQueltSvg(name);
        };
        std::thread a(ask, 0);
        std::thread b(ask, 1);
        a.join();
        b.join();
        ASSERT_FALSE(results[0].isEmpty()) << name;
        // Buffer addresses are compared here, since two separate decodings would give equal
        // characters in different buffers.
        EXPECT_EQ(results[0].buf(), results[1].buf()) << name;
        EXPECT_EQ(impl_findQueltSvg(name).buf(), results[0].buf()) << name;
    }
}

// ---- The name list -----------------------------------------------------------

TEST(IconRegistry, NameListIsTheSortedRegistryThenTheCoreSet)
{
    StringVector const names = impl_queltSvgNames();
    StringVector const core = tq::icons::svgIconNames();
    ASSERT_EQ(names.size(), 152u + core.size());
    EXPECT_EQ(names[0], "areaLight");
    EXPECT_EQ(names[151], "yellowDot");
    // Strictly ascending order also rules out duplicates. The bare names are what is sorted: by
    // their keys "cloneAll_svg" would come before "clone_svg", because 'A' is less than '_'.
    for (uint64_t i = 1; i < 152; ++i)
        EXPECT_TRUE(names[i - 1] < names[i]) << names[i - 1].buf() << " / " << names[i].buf();
    for (uint64_t i = 0; i < core.size(); ++i)
        EXPECT_EQ(names[152 + i], core[i]);
    // Without the suffix "clone" sorts before "cloneAll".
    EXPECT_LT(names.find("clone"), names.find("cloneAll"));
    // The list keeps a name that both sets hold, once from each. Both entries look up the core
    // drawing, since an exact core name wins.
    int helps = 0;
    for (String const& name : names)
        helps += name == "help";
    EXPECT_EQ(helps, 2);

    // Every name of the list finds an icon.
    for (String const& name : names)
        EXPECT_FALSE(impl_findQueltSvg(name).isEmpty()) << name.buf();
}

TEST(IconRegistry, NameListIsACopy)
{
    StringVector first = impl_queltSvgNames();
    StringVector const second = impl_queltSvgNames();
    EXPECT_TRUE(first.equalTo(second, true, false));
    // Changes one copy at both ends. If the list were shared, the third call would show "extra" or
    // lack "areaLight" at its front.
    first.push_back("extra");
    first.erase("areaLight");
    StringVector const third = impl_queltSvgNames();
    EXPECT_TRUE(second.equalTo(third, true, false));
    EXPECT_EQ(third[0], "areaLight");
    EXPECT_FALSE(third.contains("extra"));
}

} // namespace
