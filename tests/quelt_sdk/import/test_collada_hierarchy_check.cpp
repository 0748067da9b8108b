// Collada node references Assimp would follow until the stack overflows or
// memory runs out are refused before Assimp sees the file: instances in a
// cycle, nodes nested past the scene's bound, and instances that make more
// copies than the bound allows. The walk resolves a url as Assimp does (the
// node library, then the visual scene's own tree by id or name) and counts
// the nodes Assimp would make; a file Assimp refuses by itself is left to
// it.

#include "import_test_support.h"

#include "quelt_sdk/import/collada_hierarchy_check.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/import.h"

#include <cstdint>
#include <string>

namespace {

using import_test::ImportTest;
using tq::LogType;
using tq::String;

constexpr char kSceneInstance[] = "<scene><instance_visual_scene url=\"#s\"/></scene>\n";

// A Collada file of one triangle: its node library holds `library`, its
// visual scene "s" holds `scene`, and `instantiation` says which visual
// scene the file shows.
std::string collada(std::string const& library, std::string const& scene,
                    std::string const& instantiation = kSceneInstance, std::string const& sceneAttributes = "id=\"s\"")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_geometries><geometry id=\"tri\"><mesh>\n"
           "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
           "<accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
           "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
           "</source>\n"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
           "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
           "</mesh></geometry></library_geometries>\n"
           "<library_nodes>" +
           library +
           "</library_nodes>\n"
           "<library_visual_scenes><visual_scene " +
           sceneAttributes + ">" + scene + "</visual_scene></library_visual_scenes>\n" + instantiation +
           "</COLLADA>\n";
}

// The file with its <scene> before the libraries.
std::string sceneFirst(std::string text)
{
    return text.insert(text.find("<library_geometries>"), kSceneInstance);
}

constexpr char kTriangle[] = "<instance_geometry url=\"#tri\"/>";

std::string instances(std::string const& id, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "<instance_node url=\"#" + id + "\"/>";
    return out;
}

// `levels` library nodes C0, C1, ... each instancing the next `times` times;
// the last holds the triangle.
std::string instanceLevels(int levels, int times)
{
    std::string out;
    for (int i = 0; i + 1 < levels; ++i)
        out += "<node id=\"C" + std::to_string(i) + "\">" + instances("C" + std::to_string(i + 1), times) +
               "</node>\n";
    return out + "<node id=\"C" + std::to_string(levels - 1) + "\">" + kTriangle + "</node>\n";
}

// `levels` <node> elements, each in the one before.
std::string nestedNodes(int levels)
{
    std::string out;
    for (int i = 0; i < levels; ++i)
        out += "<node>";
    out += kTriangle;
    for (int i = 0; i < levels; ++i)
        out += "</node>";
    return out;
}

std::string cycleWhy(char const* node)
{
    return std::string("its Collada nodes are instanced in a cycle (node ") + node +
           " is below itself), which would overflow the stack of Assimp's Collada reader";
}

std::string const kCopiesWhy =
    "its Collada nodes are instanced so often that Assimp's Collada reader would make more than 65536 copies of them";

class ColladaHierarchyCheck : public ImportTest {};

// Leaf A instanced 330 times by B, and B 198 times by the visual scene:
// 1 + 198 * 331 nodes from 3 of the file, 65,536 beyond one for each.
std::string const kAtCopiesBound = "<node id=\"A\">" + std::string(kTriangle) + "</node><node id=\"B\">" +
                                   instances("A", 330) + "</node>";

TEST_F(ColladaHierarchyCheck, NodesAssimpWouldBuildAreCountedAndBoundsRefused)
{
    std::string const leaf = std::string("<node id=\"L\">") + kTriangle + "</node>";
    struct Case {
        char const* name;
        std::string text;
        std::string why; // empty for a file the check passes
        bool scene = true;
        std::uint64_t nodes = 0, made = 0, depth = 0;
    };
    Case const cases[] = {
        // s, r, two copies of P with three of L each, and one more L.
        {"instanced", collada(leaf + "<node id=\"P\">" + instances("L", 3) + "</node>",
                              "<node id=\"r\">" + instances("P", 2) + instances("L", 1) + "</node>"),
         "", true, 4, 11, 3},
        {"at the copies bound", collada(kAtCopiesBound, instances("B", 198)), "", true, 3, 65539, 2},
        {"past the copies bound", collada(kAtCopiesBound, instances("B", 198) + instances("A", 1)), kCopiesWhy},
        // Each of 27 levels instancing the next twice: 2^27 nodes.
        {"doubling levels", collada(instanceLevels(27, 2), "<node id=\"root\">" + instances("C0", 1) + "</node>"),
         kCopiesWhy},
        // A library node's own nodes are copied with it.
        {"nested in a library node",
         collada("<node id=\"P\"><node/><node><node>" + std::string(kTriangle) + "</node></node></node>",
                 instances("P", 2)),
         "", true, 5, 9, 3},
        {"own instance", collada("<node id=\"A\">" + instances("A", 1) + "</node>", instances("A", 1)),
         cycleWhy("'A'")},
        {"two nodes", collada("<node id=\"A\">" + instances("B", 1) + "</node><node id=\"B\">" + instances("A", 1) +
                                  "</node>",
                              instances("A", 1)),
         cycleWhy("'A'")},
        // Visual scenes are in the node library too, and an unnamed one is
        // called "Scene".
        {"the visual scene", collada("", "<node id=\"a\">" + instances("s", 1) + "</node>"), cycleWhy("'s'")},
        {"the unnamed scene", collada("", "<node id=\"a\">" + instances("Scene", 1) + "</node>"), cycleWhy("'s'")},
        // A url the library lacks names a node of the visual scene's tree by
        // its id, or else by its name.
        {"scene node by id", collada("", "<node id=\"a\"/><node id=\"b\">" + instances("a", 1) + "</node>"), "",
         true, 3, 4, 2},
        {"scene node by name",
         collada("", "<node id=\"a\" name=\"an\"/><node id=\"b\">" + instances("an", 1) + "</node>"), "", true, 3, 4,
         2},
        {"scene ancestor", collada("", "<node id=\"a\"><node id=\"b\">" + instances("a", 1) + "</node></node>"),
         cycleWhy("'a'")},
        // "#" names the library's node without an id.
        {"empty url", collada("<node>" + instances("", 1) + "</node>", instances("", 1)),
         cycleWhy("without an id")},
        // Assimp logs a url it cannot resolve and passes over it: a node
        // inside a library node is not in the library, nor one in <extra>,
        // nor one in a comment.
        {"nothing named", collada(leaf, "<node id=\"r\">" + instances("nowhere", 1) + "</node>"), "", true, 2, 2, 1},
        {"inside a library node",
         collada("<node id=\"L\"><node id=\"in\">" + instances("r", 1) + "</node></node>",
                 "<node id=\"r\">" + instances("in", 1) + "</node>"),
         "", true, 2, 2, 2},
        {"in extra",
         collada("", "<node id=\"r\"><extra><node id=\"x\">" + instances("r", 1) + "</node></extra>" +
                         instances("x", 1) + "</node>"),
         "", true, 2, 2, 1},
        {"in a comment", collada("<node id=\"A\"><!--" + instances("A", 1) + "--></node>", instances("A", 1)), "", true,
         2, 2, 1},
        // A later library node of an id takes the earlier one's place.
        {"later of one id cycles",
         collada("<node id=\"A\"/><node id=\"A\">" + instances("A", 1) + "</node>", instances("A", 1)),
         cycleWhy("'A'")},
        {"earlier of one id cycles",
         collada("<node id=\"A\">" + instances("A", 1) + "</node><node id=\"A\"/>", instances("A", 1)), "", true, 2,
         2, 1},
        {"nested 256", collada("", nestedNodes(256)), "", true, 257, 257, 256},
        {"nested 257", collada("", nestedNodes(257)),
         "its Collada nodes are nested 257 levels deep, deeper than 256"},
        // Assimp's parser recurses into nodes no scene reaches as well.
        {"nested 257 unreached", collada("<node id=\"D\">" + nestedNodes(256) + "</node>", ""),
         "its Collada nodes are nested 257 levels deep, deeper than 256"},
        {"instance chain 256", collada(instanceLevels(256, 1), instances("C0", 1)), "", true, 257, 257, 256},
        {"instance chain 257", collada(instanceLevels(257, 1), instances("C0", 1)),
         "its Collada nodes are nested 257 levels deep, deeper than 256"},
        // Assimp refuses these by itself before it builds a node: the scene
        // is looked up among the nodes read before it, and one file shows
        // one scene at most.
        {"no scene", collada("<node id=\"A\">" + instances("A", 1) + "</node>", instances("A", 1), ""), "", false},
        {"scene before its library",
         sceneFirst(collada("<node id=\"A\">" + instances("A", 1) + "</node>", instances("A", 1), "")), "", false},
        {"two scenes",
         collada("<node id=\"A\">" + instances("A", 1) + "</node>", instances("A", 1),
                 "<scene><instance_visual_scene url=\"#s\"/><instance_visual_scene url=\"#s\"/></scene>\n"),
         "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(std::string(c.name) + ".dae", c.text);
        EXPECT_EQ(tq::quelt_sdk::colladaHierarchyProblem(path), c.why);
        if (!c.why.empty())
            continue;
        tq::quelt_sdk::ColladaHierarchy const found = tq::quelt_sdk::colladaHierarchy(path);
        EXPECT_EQ(found.scene, c.scene);
        if (!c.scene)
            continue;
        EXPECT_FALSE(found.cycle);
        EXPECT_EQ(found.nodes, c.nodes);
        EXPECT_EQ(found.made, c.made);
        EXPECT_EQ(found.depth, c.depth);
    }
}

// Through the import: the 3 KB file of doubling levels (which filled 10 GB
// in Assimp before it was stopped) and a cycle are refused with one line,
// and instanced nodes Assimp can build import.
TEST_F(ColladaHierarchyCheck, ImportRefusesWhatAssimpCouldNotBuild)
{
    struct Case {
        char const* name;
        std::string text;
        std::string why; // empty for a file that imports
    };
    Case const cases[] = {
        {"doubling.dae", collada(instanceLevels(27, 2), "<node id=\"root\">" + instances("C0", 1) + "</node>"),
         kCopiesWhy},
        {"cycle.dae", collada("<node id=\"A\">" + instances("B", 1) + "</node><node id=\"B\">" + instances("A", 1) +
                                  "</node>",
                              instances("A", 1)),
         cycleWhy("'A'")},
        {"instanced.dae", collada(instanceLevels(3, 2), instances("C0", 2)), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(c.name, c.text);
        std::string const canonical = tq::Path(String(path.c_str()), true).canonical().buf();
        tq_test::LogCapture log;
        tq::quelt_sdk::Node slot;
        int const result = tq::quelt_sdk::import(String(path.c_str()), scene, slot, nullptr, true);
        EXPECT_EQ(result, c.why.empty() ? 0 : 1) << log.dump();
        EXPECT_EQ(static_cast<bool>(slot), c.why.empty());
        if (!c.why.empty())
            EXPECT_TRUE(log.has(LogType::Error, "Cannot import '" + canonical + "': " + c.why + ".")) << log.dump();
        else
            EXPECT_FALSE(log.hasPrefix(LogType::Error, "Cannot import")) << log.dump();
    }
}

} // namespace
