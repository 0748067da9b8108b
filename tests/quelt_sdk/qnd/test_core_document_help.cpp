// The core node document's help texts for what a first scene is made of:
// lights, cameras and meshes, as the HTML reference shows them: it prints
// "TODO" for an input without help, and a user setting up a light needs to
// know its unit.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

// The reference section of each type, from its name's line to the next
// type's, up to its table of outputs: the rows of its inputs.
std::string inputRowsOf(std::string const& page, std::string const& type)
{
    std::string const marker = "<div class=\"quelt-node-name\">(";
    std::size_t const begin = page.find(marker + type + ")</div>");
    if (begin == std::string::npos)
        return std::string();
    std::size_t end = page.find(marker, begin + marker.size());
    std::size_t const outputs = page.find(">Outputs</th>", begin);
    if (outputs < end)
        end = outputs;
    return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The reference writes "TODO" where an input has no help; the labels of the
// rows that do tell which inputs they are.
TEST(CoreDocumentHelp, NoInputOfALightACameraOrAMeshReadsTodo)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    std::string const page = scene.htmlHelp(String("en")).buf();
    std::string const todo = "<span class=\"quelt-todo\">";
    for (char const* type : {"light", "pointLight", "spotLight", "areaLight", "directionalLight", "sun", "iesLight",
                             "camera", "mesh"}) {
        ASSERT_FALSE(scene.findDef(String(type)).isNull()) << type;
        std::string const rows = inputRowsOf(page, type);
        if (std::string(type) == "light")
            continue; // abstract: its inputs show in every light's section
        ASSERT_FALSE(rows.empty()) << type << " has no section in the reference";
        EXPECT_NE(rows.find("quelt-td-info"), std::string::npos) << type << " shows no input rows";
        std::size_t at = rows.find(todo);
        while (at != std::string::npos) {
            std::size_t const row = rows.rfind("<tr>", at);
            ADD_FAILURE() << type << ": " << rows.substr(row, at - row);
            at = rows.find(todo, at + todo.size());
        }
    }
}

// The inputs whose number a user cannot read without its unit say it.
TEST(CoreDocumentHelp, LightAndSizeInputsSayTheirUnit)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    struct Case {
        char const* type;
        char const* input;
        char const* unit;
    };
    for (Case const& c : {Case{"pointLight", "intensity", "relative number"},
                          Case{"pointLight", "color", "no unit"},
                          Case{"areaLight", "intensity", "lumens"},
                          Case{"areaLight", "sizeX", "scene units"},
                          Case{"areaLight", "sizeY", "scene units"},
                          Case{"spotLight", "radius", "scene units"},
                          Case{"directionalLight", "size", "degrees"},
                          Case{"sun", "size", "degrees"},
                          Case{"sun", "latitude", "degrees"},
                          Case{"iesLight", "rotationY", "degrees"}}) {
        Node def = scene.findDef(String(c.type));
        ASSERT_FALSE(def.isNull()) << c.type;
        std::string const help = def.findInput(String(c.input)).help().buf();
        EXPECT_NE(help.find(c.unit), std::string::npos) << c.type << "." << c.input << ": " << help;
    }
}

// Every input a core type declares says what it is, its members and the
// first element of its object arrays included: the reference shows the text,
// and the documents say that every input has one.
TEST(CoreDocumentHelp, EveryCoreTypeAndEveryInputItDeclaresHasHelp)
{
    Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
    NodeVector const defs = scene.defs(String());
    ASSERT_EQ(defs.size(), 168u);
    std::vector<std::string> missing;
    std::function<void(std::string const&, Input const&)> visit = [&](std::string const& where, Input const& in) {
        std::string const path = where + "." + in.name().buf();
        // An array's text is kept with its elements.
        bool const described = !in.help(String("en")).isEmpty() ||
                               (in.isArray() && in.inputCount() > 0 && !in.input(0ull).help(String("en")).isEmpty());
        if (!described)
            missing.push_back(path);
        if (in.isObject() || in.isObjectArray())
            for (Input const& child : in.inputs())
                visit(path, child);
    };
    for (Node const& def : defs) {
        std::string const type = def.type().buf();
        if (def.help(String("en")).isEmpty())
            missing.push_back(type);
        for (Input const& in : def.inputs())
            visit(type, in);
    }
    EXPECT_EQ(missing.size(), 0u) << "types and inputs without help";
    for (std::size_t i = 0; i < missing.size() && i < 20; ++i)
        ADD_FAILURE() << missing[i] << " has no help";
}

} // namespace
