// Input-path nodes whose file is missing, looked for again at the end of an
// import: in the folders the import's own nodes name, beside the stage, and
// in what an archive unpacked.

#include "import_run_support.h"
#include "usdz_test_support.h"

#include "core/system/tq_path.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tq::LogType;
using tq::String;
using tq::quelt_sdk::ImporterUsd;
using tq::quelt_sdk::Node;
using usd_import_test::ImportRunTest;
using usd_import_test::messages;
using usd_import_test::writeBytes;
using usd_import_test::writeUsdz;

namespace fsys = std::filesystem;

// Writes small files into a temporary folder, makes input-path nodes in the fixture's scene, and
// checks where each node points after the search and what was logged. Most tests call
// resolveInputPaths directly through resolve, so the order of the folders can be tried without
// opening a stage; the last two run a whole import. Files and nodes must be in place before the
// search runs. A node whose file exists keeps its path, and one whose file is found nowhere keeps
// it too, with an error logged.
class ImportInputPaths : public ImportRunTest {
protected:
    // The folder need not exist, which is how the tests make a node whose file is missing. The
    // extension includes its dot, or is "*" for any.
    Node pathNode(char const* id, std::string const& dir, char const* file, char const* ext,
                  char const* type = "inputImagePath")
    {
        Node node = scene.createNode(String(type), String(id), String());
        node[String("dir")] = dir.c_str();
        node[String("file")] = file;
        node[String("ext")] = ext;
        return node;
    }
    // Makes the parent folders first, so that the relative path may have several parts. The
    // content is a single letter even for a .png, as the search goes by path and not by what the
    // file holds.
    std::string file(std::string const& relative)
    {
        std::string const path = dir.file(relative);
        fsys::create_directories(fsys::path(path).parent_path());
        writeBytes(path, "x");
        return path;
    }
    // Finds the node again by its id and gives its full path, which is empty for a node without a
    // file name.
    std::string pathOf(char const* id) const { return scene.findNode(String(id)).asPath().buf(); }

    // Resolves the scene's nodes against a stage at stageFile; the listed
    // nodes count as there before the import.
    void resolve(std::string const& stageFile, tq::quelt_sdk::NodeVector existing = {})
    {
        auto const imp = importer(stageFile);
        // Fills in by hand what prepareImport returns in a real import: the scene to work on and
        // the input-path nodes it held beforehand. No stage is opened, so stageFile need not
        // exist; its folder is what matters.
        ImporterUsd::PreparedScene prepared;
        prepared.scene = scene;
        prepared.inputPaths = existing;
        imp->resolveInputPaths(prepared, String(stageFile.c_str()));
    }

    tq_test::TempDir dir{"input-paths"};
};

TEST_F(ImportInputPaths, NodesNamingAFileOrNothingAreLeftAloneSilently)
{
    std::string const present = file("here/a.png");
    pathNode("present", dir.file("here"), "a", ".png");
    pathNode("empty", dir.file("here"), "", ".png");
    tq_test::LogCapture const log;
    resolve(dir.file("stage.usda"));
    EXPECT_EQ(pathOf("present"), present);
    EXPECT_EQ(pathOf("empty"), "");
    // A search logs a line starting with "USD:" whether it finds the file or not, so the absence
    // of one shows that neither node was searched for.
    EXPECT_FALSE(log.contains("USD:")) << log.all();
}

TEST_F(ImportInputPaths, NodeFoldersComeFirstInOrderThenTheStageFolders)
{
    // x.png lies in three places, so the order of the folders alone decides which copy "lost"
    // gets: that of node a, before that of node b and the one beside the stage.
    std::string const first = file("first/x.png");
    file("second/x.png");
    file("x.png");
    std::string const fromTextures = file("textures/t.png");
    std::string const fromRes = file("res/r.png");
    // Written with backslashes and doubled separators: searched normalized.
    std::string messy = dir.file("first");
    for (char& ch : messy)
        if (ch == '/')
            ch = '\\';
    // The literal adds two backslashes at the end. The path expected for "lost" has plain single
    // slashes, so the folder must be normalized before the file name is joined to it.
    pathNode("a", messy + "\\\\", "x", ".png");
    pathNode("b", dir.file("second"), "x", ".png");
    pathNode("lost", "/nowhere/on/this/machine", "x", ".png");
    pathNode("tex", "/nowhere", "t", ".png");
    pathNode("res", "/nowhere", "r", ".png");
    pathNode("gone", "/nowhere", "missing", ".png");
    tq_test::LogCapture const log;
    resolve(dir.file("stage.usda"));
    EXPECT_EQ(pathOf("lost"), first);
    EXPECT_EQ(pathOf("tex"), fromTextures);
    EXPECT_EQ(pathOf("res"), fromRes);
    EXPECT_TRUE(log.has(LogType::Info, "USD: Path for tex resolved: t.png -> " + fromTextures + "."))
        << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "USD: Path for gone not found: /nowhere/missing.png.")) << log.all();
    EXPECT_EQ(pathOf("gone"), "/nowhere/missing.png");
}

TEST_F(ImportInputPaths, APreexistingNodeGivesNoFolderButIsResolved)
{
    std::string const only = file("only/y.png");
    file("only/z.png");
    // This node's own file exists, so it needs no search itself. It is here to name the folder
    // "only" while being listed as there before the import.
    Node const old = pathNode("old", dir.file("only"), "z", ".png");
    pathNode("wanted", "/nowhere", "y", ".png");
    pathNode("oldMissing", "/nowhere", "y", ".png");
    resolve(dir.file("elsewhere/stage.usda"), tq::quelt_sdk::NodeVector{old, scene.findNode(String("oldMissing"))});
    // The old node named the only folder holding y.png, which is not searched.
    EXPECT_EQ(pathOf("wanted"), "/nowhere/y.png");
    EXPECT_EQ(pathOf("oldMissing"), "/nowhere/y.png");

    // A new node naming it makes the pre-existing missing one found too.
    pathNode("newer", dir.file("only"), "z", ".png");
    // The failed search left oldMissing as it was, so the second run starts from the same state.
    // "newer" is not in the list and counts as the import's own, which brings its folder into the
    // search.
    resolve(dir.file("elsewhere/stage.usda"), tq::quelt_sdk::NodeVector{old, scene.findNode(String("oldMissing"))});
    EXPECT_EQ(pathOf("oldMissing"), only);
}

TEST_F(ImportInputPaths, AnyExtensionTriesTheEnumsInOrder)
{
    // The .tga is written first and also matches, so the test shows that the order of the
    // extensions picks the .jpg, not the order of creation.
    file("maps/m.tga");
    std::string const jpg = file("maps/m.jpg");
    // Names the folder that holds both candidates, although its own file, unrelated.png, is not
    // there.
    pathNode("maps", dir.file("maps"), "unrelated", ".png");
    pathNode("any", "/nowhere", "m", "*");
    resolve(dir.file("stage.usda"));
    EXPECT_EQ(pathOf("any"), jpg);
}

TEST_F(ImportRunTest, ImportingIntoASceneResolvesTheWorkingScenesNodesOnly)
{
    tq_test::TempDir folder{"paths-into"};
    // Its file is missing as well, so it would be reported if the search covered the target scene.
    Node target = scene.createNode(String("inputImagePath"), String("targetPath"), String());
    target[String("dir")] = "/nowhere";
    target[String("file")] = "nothing";
    std::string const stage = folder.file("into.usda");
    // The marker's text runs on the working scene during preparation and makes workPath there.
    // That node is not in the target scene, so the log is where its outcome shows.
    writeBytes(stage, R"(#usda 1.0
def Xform "quelt_preprocess_data" {
    custom string quelt_qsa = "inputImagePath workPath:\n  .dir = \"/nowhere\";\n  .file = \"lost\";\n  .ext = \".png\";\n"
}
)");
    tq_test::LogCapture const log;
    ASSERT_EQ(importFile(stage, true), 0) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "USD: Path for workPath not found: /nowhere/lost.png.")) << log.all();
    EXPECT_FALSE(log.contains("targetPath")) << log.all();
}

TEST_F(ImportRunTest, ATextureOfATwoLayerArchiveIsFoundInTheUnpackedCopy)
{
    tq_test::TempDir folder{"paths-usdz"};
    tq_test::TempDir out{"paths-usdz-out"};
    // Names the folder the archive is unpacked below, so the test can look there for the copy.
    scene.global(true)[String("usdzTempDir")] = out.path().c_str();
    // The path a texture inside the archive is given when the stage opens
    // from the archive itself: a folder named after it, beside it.
    std::string const named = folder.file("Car/tex");
    // The text is unescaped twice: C++ turns the doubled backslash before n into one, and the
    // stage's string then turns that pair into the line break the node text needs.
    std::string const root = "#usda 1.0\n(\n  subLayers = [@sub.usda@]\n)\n"
                             "def Xform \"quelt_preprocess_data\" {\n"
                             "    custom string quelt_qsa = \"inputImagePath tex:\\n  .dir = \\\"" +
                             named + "\\\";\\n  .file = \\\"a\\\";\\n  .ext = \\\".png\\\";\\n\"\n}\n";
    std::string const archive = folder.file("Car.usdz");
    // root.usda must come first, since a usdz package opens at its first file. Its sublayer makes
    // this an archive of two layers.
    ASSERT_TRUE(writeUsdz(archive, {{"root.usda", root}, {"sub.usda", "#usda 1.0\n"}, {"tex/a.png", "png"}}));
    tq_test::LogCapture const log;
    ASSERT_EQ(importFile(archive), 0) << log.all();
    // The import's own folder: the archive's name and six characters.
    std::string folderMade;
    // The six characters cannot be known in advance, so the folder's name is read from disk. The
    // loop keeps the last entry, which serves because the import is expected to make just one.
    for (auto const& entry : std::filesystem::directory_iterator(out.path()))
        folderMade = entry.path().string();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(folderMade.rfind(out.path() + "/Car.usdz.", 0), 0u) << folderMade;
    std::string const copy = folderMade + "/tex/a.png";
    EXPECT_EQ(std::string(scene.findNode(String("tex")).asPath().buf()), copy);
    EXPECT_TRUE(log.has(LogType::Info, "USD: Path for tex resolved: a.png -> " + copy + ".")) << log.all();
}

} // namespace
