// The colour-space menus the core definitions name, and the display node's
// change procedure.

#include "nodes/colorspace_enums.h"

#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/qnd/nodedefs.h"

#include "tests/nodes/core/records_fixture.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <set>
#include <vector>

namespace {

using namespace records_test;

// Plain strings let gtest compare whole lists and print them when they differ.
std::vector<std::string> texts(tq::StringVector const& list)
{
    std::vector<std::string> out;
    for (String const& text : list)
        out.push_back(str(text));
    return out;
}

TEST(ColourSpaceMenus, AppendTheirFirstItemThenEveryColourSpace)
{
    struct Case {
        char const* name;
        void (*fill)(tq::StringVector*);
        char const* first; // null: the colour spaces alone
    };
    Case const cases[] = {
        {"settings", &settings_colorSpace_enumValues, nullptr},
        {"ocioDisplay", &ocioDisplay_colorSpace_enumValues, nullptr},
        {"renderPass", &renderPass_colorSpace_enumValues, "Auto"},
        {"fileTexture", &fileTexture_colorSpace_enumValues, "Auto"},
        {"optional", &optional_colorSpace_enumValues, "None"},
    };
    std::vector<std::string> const spaces = texts(tq::quelt_sdk::ColorConfig::colorSpaces());
    // This must be fatal, because the next check reads three items from the start of the list.
    ASSERT_GE(spaces.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(spaces.begin(), spaces.begin() + 3),
              (std::vector<std::string>{"linear", "sRGB", "Rec709"}));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The second list already holds "Auto", which shows that a fill neither clears the list
        // nor looks for duplicates: renderPass must give kept, Auto, Auto, linear and so on.
        for (std::vector<std::string> const& held : {std::vector<std::string>{}, {"kept", "Auto"}}) {
            tq::StringVector list;
            for (std::string const& text : held)
                list.push_back(String(text.c_str()));
            c.fill(&list);
            std::vector<std::string> expected = held;
            if (c.first)
                expected.push_back(c.first);
            // The expected names come from ColorConfig at run time, so the test holds for a
            // configuration with more spaces than the three checked above.
            expected.insert(expected.end(), spaces.begin(), spaces.end());
            EXPECT_EQ(texts(list), expected);
        }
        c.fill(nullptr); // nothing to fill, nothing done
    }
}

// The functions are found by name when the definitions load, so each one the
// core document names must be exported by the built library.
TEST(ColourSpaceMenus, EveryMenuTheCoreDocumentNamesIsExported)
{
    auto const& bytes = tq::quelt_sdk::queltNodeDefs();
    // The length is passed along, so the text doesn't depend on a terminating zero in the embedded
    // bytes.
    String const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // The parser rejects comments by default, so they are stripped first.
    nlohmann::json const doc = nlohmann::json::parse(text.stripComments().buf());
    std::set<std::string> named;
    // The walk keeps its own stack of pointers into doc, which must stay alive and unchanged until
    // the walk ends. The order of visits doesn't matter, since the names go into a set.
    std::vector<nlohmann::json const*> pending{&doc};
    while (!pending.empty()) {
        nlohmann::json const& item = *pending.back();
        pending.pop_back();
        if (item.is_object()) {
            auto const values = item.find("values");
            // A string under "values" names a function that fills the menu. Values of other kinds
            // name none and are only walked through.
            if (values != item.end() && values->is_string())
                named.insert(values->get<std::string>());
        }
        if (item.is_structured()) {
            for (auto const& member : item)
                pending.push_back(&member);
        }
    }
    // Without this check a walk that found nothing would leave the loop over the names empty, and
    // the test would pass.
    EXPECT_TRUE(named.count("settings_colorSpace_enumValues") && named.count("renderPass_colorSpace_enumValues"));

    // Lookup through this handle searches the library and its dependencies, so a function that is
    // merely linked into the test program can't hide a missing export.
    void* const library = ::dlopen(QUELT_LIBRARY_FILE, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (std::string const& name : named)
        EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
    // The library's other entry points, found the same way.
    for (char const* name : {"fileTexture_colorSpace_enumValues", "ocioDisplay_colorSpace_enumValues",
                             "optional_colorSpace_enumValues", "ocioDisplayChanged", "libInit", "libFree",
                             "queltCoreNodesLinked", "textureInit", "texturePrep", "textureEval", "textureFree",
                             "texture3dInit", "texture3dPrep", "texture3dEval", "texture3dFree"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
}

using DisplayNode = RecordsScene;

TEST_F(DisplayNode, AChangedDisplayChangesNothing)
{
    impl::Node* node = make("ocioDisplay", "d");
    // The flag is cleared first, so that a dirty node afterwards can only come from the change
    // procedure.
    node->setDirty(false);
    // One hash serves all three inputs, because the loop calls the procedure directly and sets no
    // input.
    unsigned long long const hash = node->hash(tq::StringVector());
    for (char const* input : {"view", "display", "colorSpace"}) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(ocioDisplayChanged(in(node, input)));
        EXPECT_EQ(node->hash(tq::StringVector()), hash);
        EXPECT_FALSE(node->dirty(false));
        // This is fatal on null because the next line reads through the pointer.
        ASSERT_NE(in(node, "view")->info(), nullptr);
        EXPECT_EQ(in(node, "view")->info()->enumItemCount(), 0u); // no menu of views either
    }
    // A null input is accepted and answered with true, like the others.
    EXPECT_TRUE(ocioDisplayChanged(nullptr));
}

} // namespace
