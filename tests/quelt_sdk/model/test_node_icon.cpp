// A node's icon (its own, a base's built-in one, or the question mark), the
// rendered icon, its help page and its library.

#include "quelt_sdk/model/node.h"

#include "quelt_sdk/svg/icons.h"
#include "quelt_sdk/qnd/libinfo.h"
#include "quelt_sdk/svg/missing_icon.h"
#include "quelt_sdk/handles/svg.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::impl::Node;

namespace {

// The fixture holds each node's first reference and releases it in its destructor, so nodes are
// freed even when an ASSERT ends a test early.
struct NodeIcon : ::testing::Test {
    std::vector<Node*> nodes;
    ~NodeIcon() override
    {
        for (Node* node : nodes)
            node->decRef();
    }
    // The type also serves as the node's name. Leaving out the icon gives a node without one of
    // its own, which sends svgIcon to the bases.
    Node* make(char const* type, std::vector<char const*> bases, String icon = String())
    {
        auto* node = new Node(nullptr, type, type);
        for (char const* base : bases)
            node->m_bases.push_back(base);
        node->m_svgIcon = icon;
        nodes.push_back(node);
        return node;
    }
};

String const kOwn("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");

TEST_F(NodeIcon, OwnIconWithoutByteOrderMark)
{
    // The icon is given with the three bytes of a UTF-8 byte order mark in front, and must come
    // back without them. The "camera" base has a built-in icon, so this also shows that the node's
    // own icon wins.
    Node* node = make("withIcon", {"node", "camera"}, String("\xEF\xBB\xBF") + kOwn);
    EXPECT_EQ(str(node->svgIcon(true)), str(kOwn));
    EXPECT_EQ(str(node->svgIcon(false)), str(kOwn));
}

TEST_F(NodeIcon, FirstBaseWithABuiltInIcon)
{
    // Stored order counts, and the type's own name is not looked up.
    Node* node = make("xform", {"noSuchBase", "camera", "xform"});
    // Passing true asks for the node's own icon alone, so the bases are not consulted.
    EXPECT_TRUE(node->svgIcon(true).isEmpty());
    String const camera = impl_findQueltSvg("camera");
    // Without this check, two empty strings would compare equal below and prove nothing.
    ASSERT_FALSE(camera.isEmpty());
    EXPECT_EQ(str(node->svgIcon(false)), str(camera));
    // rfind with position 0 gives 0 only if the text starts with the mark, so any other result
    // means it is absent.
    EXPECT_NE(str(node->svgIcon(false)).rfind("\xEF\xBB\xBF", 0), 0u);
}

TEST_F(NodeIcon, QuestionMarkWhenNothingHasAnIcon)
{
    Node* node = make("lonely", {"noSuchBase", "neitherThis"});
    EXPECT_EQ(str(node->svgIcon(false)), str(tq::quelt_sdk::impl::s_missingSvgIcon));

    // Rendered: grey question mark, transparent around it.
    tq::quelt_sdk::Svg const svg(node->renderSvg(288, 288, 0, false));
    // Checked first, because the pixel reads below need a rendered image.
    ASSERT_TRUE(svg.ok()) << str(svg.status());
    EXPECT_EQ(svg.xres(), 288);
    // The size matches the 288 by 288 view box, so pixel positions equal the icon's own
    // coordinates. The top byte is alpha: FF is opaque, and the shift by 24 below isolates it.
    EXPECT_EQ(svg.getPixel(136, 206), 0xFFB6B6B6u); // the dot
    EXPECT_EQ(svg.getPixel(144, 70), 0xFFB6B6B6u);  // the top of the hook
    EXPECT_EQ(svg.getPixel(144, 104) >> 24, 0u);    // inside the hook
    EXPECT_EQ(svg.getPixel(0, 0) >> 24, 0u);
    EXPECT_EQ(svg.getPixel(287, 287) >> 24, 0u);
}

TEST_F(NodeIcon, BothFallbackIconsAreTheSameDocument)
{
    std::string const icon = str(tq::quelt_sdk::s_missingSvgIcon);
    EXPECT_EQ(icon, str(tq::quelt_sdk::impl::s_missingSvgIcon));
    EXPECT_EQ(icon.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    EXPECT_NE(icon.find("viewBox=\"0 0 288.00 288.00\""), std::string::npos);
    EXPECT_NE(icon.find("#B6B6B6"), std::string::npos);
    // The question mark has to be drawn as shapes, not set as text.
    EXPECT_EQ(icon.find("<text"), std::string::npos);
}

TEST_F(NodeIcon, LibraryOfTheType)
{
    Node* unbound = make("plain", {"node"});
    // Without a library, the pointer is null and both strings are empty.
    EXPECT_EQ(unbound->libInfo(), nullptr);
    EXPECT_TRUE(unbound->libPath().isEmpty());
    EXPECT_TRUE(unbound->libID().isEmpty());

    TempDir dir;
    std::string const path = dir / "bound-1.qnd";
    writeFile(path, R"({ "libInfo": { "prefix": "bd", "version": "1", "sdkVersion": "26.4.0.0" } })");
    auto* lib = new tq::quelt_sdk::impl::LibRecord();
    ASSERT_TRUE(lib->load(String(path.c_str()), String()));
    Node* bound = make("bdType", {"node"});
    bound->initLibInfo(lib);
    lib->decRef(); // the node keeps the library alive
    EXPECT_EQ(bound->libInfo(), static_cast<tq::quelt_sdk::interfaces::ILibInfo*>(lib));
    // The library reports its resolved path, so the expected one is resolved too; the temporary
    // directory may be reached through a symbolic link.
    EXPECT_EQ(str(bound->libPath()), fs::canonical(path).string());
    EXPECT_FALSE(bound->libID().isEmpty());
    EXPECT_EQ(bound->libID(), lib->id());
}

TEST_F(NodeIcon, HelpIgnoresItsTextArgument)
{
    Node* node = make("camera", {"node"});
    EXPECT_EQ(str(node->htmlHelp(false, "a")), str(node->htmlHelp(false, "something else")));
}

} // namespace
