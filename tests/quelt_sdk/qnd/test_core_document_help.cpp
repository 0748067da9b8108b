// The core node document's help texts for what a first scene is made of:
// lights, cameras and meshes, as the HTML reference shows them: it prints
// "TODO" for an input without help, and a user setting up a light needs to
// know its unit.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
