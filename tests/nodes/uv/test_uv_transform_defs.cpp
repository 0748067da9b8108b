// The core definitions of the UV transform types as their procedures rely
// on them (input types, defaults, the limit that bounds the frame search),
// the groups a host shows, and the procedures a host finds by name in the
// shared library.

#include "tests/nodes/uv/uv_transform_fixture.h"

#include "quelt_sdk/interfaces/layout.h"

#include <dlfcn.h>

namespace {

using namespace uv_test;

using UvTransformDefs = UvTransforms;

// Each group's header and items, "Header: a b c", one line per group; a
// collapsed one ends in " (closed)" and a separator shows as "--".
std::string groups(ifc::ILayout const* root)
{
    std::string text;
    // A null root ends the loop before its first pass, so a missing layout shows up as an empty
    // text in the comparison.
    for (unsigned long long i = 0; root && i < root->layoutCount(); ++i) {
        ifc::ILayout const* group = root->layout(i);
        // Whatever lies directly under the root without being a header is left out, so the
        // comparison says nothing about it.
        if (!group->isHeader())
            continue;
        text += std::string(group->name().buf()) + ":";
        for (unsigned long long j = 0; j < group->layoutCount(); ++j) {
            ifc::ILayout const* item = group->layout(j);
            text += std::string(" ") + (item->isSeparator() ? std::string("--") : std::string(item->name().buf()));
        }
        // The line break belongs to the group, so the last line of an expected text ends in one
        // too.
        text += group->expand() ? "\n" : " (closed)\n";
    }
    return text;
}

TEST_F(UvTransformDefs, InputsOutputsAndGroups)
{
    // This test sets no input and runs no Prep, so the values read below are the defaults of the
    // definitions.
    impl::Node* const texform = make("texform", "tf");
    impl::Node* const maya = make("mayaTexform", "mtf");
    for (impl::Node* node : {texform, maya}) {
        SCOPED_TRACE(node->type().buf());
        EXPECT_TRUE(node->isTypeOf(String("texture")));
        for (char const* name : {"mirrorU", "mirrorV", "stagger", "autoAspect", "flipU", "flipV"}) {
            // Starts at the opposite of the expected default, so a getter that reports success
            // without writing still fails the check.
            bool value = true;
            ASSERT_TRUE(in(node, name)->getBool(value, false, nullptr)) << name;
            EXPECT_FALSE(value) << name;
        }
        for (char const* name : {"wrapU", "wrapV"}) {
            bool value = false;
            ASSERT_TRUE(in(node, name)->getBool(value, false, nullptr)) << name;
            EXPECT_TRUE(value) << name;
        }
        // The offset starts at (1, 1) because its default is (0, 0), which an untouched zero could
        // pass for.
        Vec2d repeat{}, offset{1, 1}, center{}, repeatMin{}, repeatMax{};
        ASSERT_TRUE(in(node, "repeat")->getVec2(repeat, false, nullptr));
        ASSERT_TRUE(in(node, "offset")->getVec2(offset, false, nullptr));
        ASSERT_TRUE(in(node, "center")->getVec2(center, false, nullptr));
        EXPECT_EQ(repeat, (Vec2d{1, 1}));
        EXPECT_EQ(offset, (Vec2d{0, 0}));
        EXPECT_EQ(center, (Vec2d{0.5, 0.5}));
        ASSERT_TRUE(in(node, "repeat")->hardMinVec2(repeatMin));
        ASSERT_TRUE(in(node, "repeat")->hardMaxVec2(repeatMax));
        // The range includes 0, so the decal convention, which divides by the repeat, can meet a
        // zero within the limits.
        EXPECT_EQ(repeatMin, (Vec2d{-1e6, -1e6}));
        EXPECT_EQ(repeatMax, (Vec2d{1e6, 1e6}));
        double rotateMax = 0.0;
        ASSERT_TRUE(in(node, "rotate")->hardMaxReal(rotateMax));
        EXPECT_EQ(rotateMax, 360.0);
        EXPECT_EQ(str(in(node, "rotate")->info()->units()), "°");
        String mode;
        ASSERT_TRUE(in(node, "mode")->getString(mode, false, nullptr));
        // Both types carry mode and center, though mayaTexform's result does not depend on them.
        EXPECT_EQ(str(mode), "standard");
        EXPECT_EQ(in(node, "mode")->info()->enumItemCount(), 3u);
        for (char const* output : {"outU", "outV", "outUV", "outColor", "outAInv"})
            EXPECT_NE(out(node, output), nullptr) << output;
        EXPECT_EQ(out(node, "outUV")->type(), AttrType::Vec2);
        EXPECT_EQ(out(node, "outU")->type(), AttrType::Real);
    }
    // A texture accepts either for its coordinate.
    impl::Node* const probe = make("plainProbe", "probe");
    // Only asks whether the connection is possible and makes none. For texform, the aspect tests
    // make the same kind of connection.
    EXPECT_TRUE(in(probe, "uvCoord")->canConnect(out(maya, "outUV")));
    EXPECT_EQ(str(in(texform, "autoAspect")->help(String("en"))),
              "If outUV is connected to a node with an outAspect attribute (usually a fileTexture node), its value "
              "will be used to set Repeat:V.");

    Vec2d coverage{}, frameMax{};
    ASSERT_TRUE(in(maya, "coverage")->getVec2(coverage, false, nullptr));
    EXPECT_EQ(coverage, (Vec2d{1, 1}));
    // The frame search is bounded by this limit.
    ASSERT_TRUE(in(maya, "translateFrame")->hardMaxVec2(frameMax));
    // The further the frame moves, the more unit steps lead to a copy: a translation of 1.25 takes
    // a u of 0.3 to -0.95, one step from 0.05. The search stops after 1002, so a higher limit here
    // needs a longer search.
    EXPECT_EQ(frameMax, (Vec2d{1000, 1000}));
    EXPECT_EQ(str(in(maya, "rotateFrame")->info()->units()), "°");

    // Compared as one text, so the order of groups and items, the separators and the closed state
    // all count.
    EXPECT_EQ(groups(texform->layout()), "Transform: autoAspect -- repeat offset rotate\n"
                                         "Tiling: mirrorU mirrorV wrapU wrapV stagger\n"
                                         "UV Space: mode center flipU flipV (closed)\n");
    EXPECT_EQ(groups(maya->layout()), "Transform: autoAspect -- repeat offset rotate\n"
                                      "Tiling: mirrorU mirrorV wrapU wrapV stagger\n"
                                      "Frame: coverage translateFrame rotateFrame\n"
                                      "UV Space: flipU flipV (closed)\n");
}

// Hosts link the shared library, where the types find their procedures.
TEST(UvTransformProcedures, AreExportedByTheBuiltLibrary)
{
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so the names are looked up
    // through this handle.
    void* const library = ::dlopen(QUELT_LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
    // Must stop here: on Linux a null handle makes dlsym search the default scope, where the test
    // program's own procedures could answer.
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (char const* type : {"texform", "mayaTexform"}) {
        for (char const* kind : {"Init", "Prep", "Eval", "Free"}) {
            // "texform" and "Init" give "texformInit". The lookup takes the plain name, so a
            // procedure exported under a C++ mangled name is not found.
            std::string const name = std::string(type) + kind;
            EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
        }
    }
}

} // namespace
