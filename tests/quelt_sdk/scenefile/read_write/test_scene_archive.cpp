// Scene archives: what a qsz holds (checked with an independent zip reader),
// the input paths the archived scene names, names that collide inside the
// archive or beside it, the files an archive refuses to carry, and the
// reading that points the scene at the unpacked files.

#include "tests/quelt_sdk/scene_write_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace write_test;

namespace {

// Lists the entries of the zip file given as the only argument, the bytes of
// every entry under "res/" (or of a non-qsx entry) after "=", then whether
// the archive's checksums hold.
char const* const kListZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        data = z.read(info)
        if info.filename.lower().endswith('.qsx') and not info.filename.startswith('res/'):
            print(info.filename + ' ' + data[:3].decode('latin-1'))
        else:
            print(info.filename + '=' + data.decode('latin-1'))
    print('intact' if z.testzip() is None else 'damaged')
)";

// The output lines of python3 running the script on the archive; the path is
// one element of the argument vector, never seen by a shell.
std::vector<std::string> zipEntries(std::string const& archive)
{
    int out[2];
    if (::pipe(out) != 0)
        return {"pipe failed"};
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        char const* argv[] = {"python3", "-c", kListZip, archive.c_str(), nullptr};
        ::execvp("python3", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Types the archive tests add: a file node that takes only ".png" files, and
// one that names other scene files.
char const* const kArchiveTypes = R"({
    "pngOnly": {
        "bases": [ "inputImagePath" ],
        "inputs": { "ext": { "type": "string", "value": ".png", "enum": { "values": [ ".png" ] } } }
    },
    "sceneFile": {
        "bases": [ "inputPath" ],
        "inputs": { "ext": { "type": "string", "value": ".qsx", "enum": { "values": [ ".qsx", ".qsa" ] } } }
    }
})";

// A scene in proj using two textures of one name from two folders.
class Archive : public WriteScene {
protected:
    void SetUp() override
    {
        WriteScene::SetUp();
        ASSERT_TRUE(scene->parseDefs(String(kArchiveTypes)));
        nodelib_test::writeFile(a + "/wood.png", "A");
        nodelib_test::writeFile(b + "/wood.png", "B");
        scene->setLocation(String((proj + "/car.qsa").c_str()));
        wood = fileNode("wood", a, "wood");
        wood2 = fileNode("wood2", b, "wood");
    }

    // The archive copied into a new folder of its own.
    std::string copied(std::string const& archive, std::string const& folder)
    {
        std::string const to = tmp.dir(folder) + "/" + std::filesystem::path(archive).filename().string();
        std::filesystem::copy_file(archive, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    // The bytes of the file a node of a scene finds.
    static std::string found(RoleScene* s, char const* node)
    {
        return readFile(str(s->resolveInputPath(s->findNode(String(node)), false)));
    }

    std::string proj = tmp.dir("proj");
    std::string a = tmp.dir("a");
    std::string b = tmp.dir("b");
    std::string temp = tmp.dir("temp");
    EnvOverride tmpdir{"TMPDIR", temp};
    ifc::INode* wood = nullptr;
    ifc::INode* wood2 = nullptr;
};

} // namespace

TEST_F(Archive, RoundTrip)
{
    std::string const archive = proj + "/car.qsz";
    {
        Watch watch(scene);
        LogCapture log;
        ASSERT_TRUE(write(archive));
        EXPECT_EQ(watch.observer.changes(), 0);
        EXPECT_TRUE(log.has(LogType::Info, "saved QSZ: " + archive)) << log.all();
        EXPECT_TRUE(log.has(LogType::Info, "Packing into " + archive + ": " + canonical(a + "/wood.png")));
        EXPECT_TRUE(log.has(LogType::Info, "Packing into " + archive + ": " + canonical(b + "/wood.png")));
    }
    // The scene in memory is as it was, and the private folder is gone.
    EXPECT_EQ(text(wood, "dir"), a);
    EXPECT_EQ(text(wood2, "dir"), b);
    EXPECT_EQ(text(wood2, "file"), "wood");
    EXPECT_EQ(location(), proj + "/car.qsa");
    EXPECT_TRUE(listing(temp).empty());

    // Two files of one name: the later one under a name of its own.
    EXPECT_EQ(zipEntries(archive),
              (std::vector<std::string>{"car.qsx QSX", "res/wood.png=A", "res/wood_1.png=B", "intact"}));

    // Read into an empty scene elsewhere: each node finds its own file among
    // the unpacked ones, and the scene file beside the archive is written
    // back with the paths found.
    std::string const moved = copied(archive, "moved");
    std::string const folder = canonical(tmp.dir("moved"));
    SceneRef back = readBack(moved);
    EXPECT_EQ(found(back.get(), "wood"), "A");
    EXPECT_EQ(found(back.get(), "wood2"), "B");
    EXPECT_EQ(text(back.get()->findNode(String("wood")), "dir"), folder + "/res");
    EXPECT_EQ(str(back.get()->location(false)), folder + "/car.qsx");
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"car.qsx", "car.qsz", "res"}));
    SceneRef again = readBack(folder + "/car.qsx");
    EXPECT_EQ(text(again.get()->findNode(String("wood2")), "dir"), folder + "/res");
    EXPECT_EQ(text(again.get()->findNode(String("wood2")), "file"), "wood_1");
}

TEST_F(Archive, TheArchivedSceneNamesFilesByNameAlone)
{
    std::string const archive = proj + "/car.qsz";
    ASSERT_TRUE(write(archive));

    // Read into a scene that holds nodes: paths resolved, nothing written back.
    std::string const moved = copied(archive, "moved");
    SceneRef busy(new RoleScene());
    ASSERT_TRUE(busy.get()->loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(busy.get()->parseDefs(String(kPathTypes)));
    busy.get()->createNode(String("xform"), String("already"), String());
    ASSERT_NE(busy.get()->read(String(moved.c_str()), false, nullptr), nullptr);
    EXPECT_EQ(found(busy.get(), "wood2"), "B");

    SceneRef archived = readBack(canonical(tmp.dir("moved")) + "/car.qsx");
    for (char const* name : {"wood", "wood2"})
        EXPECT_EQ(text(archived.get()->findNode(String(name)), "dir"), "") << name;
    EXPECT_EQ(text(archived.get()->findNode(String("wood")), "file"), "wood");
    EXPECT_EQ(text(archived.get()->findNode(String("wood2")), "file"), "wood_1");

    // A scene marked as shared is read as it is.
    std::string const shared = copied(archive, "shared");
    SceneRef marked = readBack(shared, true);
    EXPECT_EQ(text(marked.get()->findNode(String("wood")), "dir"), "");
}

TEST_F(Archive, FilesBesideTheArchiveAreNeverReplaced)
{
    std::string const archive = proj + "/car.qsz";
    ASSERT_TRUE(write(archive));
    std::string const folder = canonical(tmp.dir("busy"));
    tmp.dir("busy/res");
    nodelib_test::writeFile(folder + "/res/wood.png", "mine");
    nodelib_test::writeFile(folder + "/car.qsx", "# the user's own scene");
    std::string const moved = copied(archive, "busy");

    LogCapture log;
    SceneRef back = readBack(moved);
    EXPECT_EQ(readFile(folder + "/res/wood.png"), "mine");
    EXPECT_EQ(readFile(folder + "/car.qsx"), "# the user's own scene");
    EXPECT_TRUE(log.contains("Kept " + folder + "/res/wood.png as it was")) << log.all();
    EXPECT_TRUE(log.contains("Kept " + folder + "/car.qsx as it was")) << log.all();
    EXPECT_EQ(found(back.get(), "wood"), "A");
    EXPECT_EQ(found(back.get(), "wood2"), "B");
    EXPECT_EQ(str(back.get()->location(false)), folder + "/car_1.qsx");

    // The same archive again: files with the same bytes are reused.
    std::vector<std::string> const res = listing(folder + "/res");
    SceneRef twice = readBack(moved);
    EXPECT_EQ(listing(folder + "/res"), res);
    EXPECT_EQ(found(twice.get(), "wood"), "A");
    EXPECT_EQ(found(twice.get(), "wood2"), "B");
}

TEST_F(Archive, AFileNamedLikeTheSceneGetsANameOfItsOwn)
{
    std::string const c = tmp.dir("c");
    nodelib_test::writeFile(c + "/car.qsx", "another scene");
    nodelib_test::writeFile(c + "/car.png", "P");
    fileNode("other", c, "car", ".qsx", "sceneFile");
    fileNode("paint", c, "car");
    ASSERT_TRUE(write(proj + "/car.qsz"));
    EXPECT_EQ(zipEntries(proj + "/car.qsz"),
              (std::vector<std::string>{"car.qsx QSX", "res/wood.png=A", "res/wood_1.png=B", "res/car_1.qsx=another scene",
                                        "car.png=P", "intact"}));

    SceneRef back = readBack(copied(proj + "/car.qsz", "moved"), false, kArchiveTypes);
    EXPECT_EQ(found(back.get(), "other"), "another scene");
    EXPECT_EQ(found(back.get(), "paint"), "P");
}

TEST_F(Archive, OnlyFilesTheirNodesTakeArePacked)
{
    std::string const secret = tmp.dir("secret");
    nodelib_test::writeFile(secret + "/id_key", "private");
    nodelib_test::writeFile(secret + "/notes.txt", "private");
    fileNode("key", secret, "id_key", "", "pngOnly");
    fileNode("notes", secret, "notes", ".txt", "pngOnly");

    LogCapture log;
    ASSERT_TRUE(write(proj + "/car.qsz"));
    EXPECT_EQ(zipEntries(proj + "/car.qsz"),
              (std::vector<std::string>{"car.qsx QSX", "res/wood.png=A", "res/wood_1.png=B", "intact"}));
    EXPECT_TRUE(log.contains("Not packing " + canonical(secret + "/id_key"))) << log.all();
    EXPECT_TRUE(log.contains("Not packing " + canonical(secret + "/notes.txt"))) << log.all();
}

TEST_F(Archive, MinimalArchivesHoldWhatTheStateUses)
{
    ifc::INode* settings = scene->settings(true);
    ifc::INode* material = make("texMaterial", "m1");
    input(material, "texture")->setNode(wood);
    input(settings, "defaultMaterial")->setNode(material);
    ASSERT_NE(scene->world(true), nullptr);

    ASSERT_TRUE(write(proj + "/CAR.QSZ"));
    EXPECT_EQ(zipEntries(proj + "/CAR.QSZ"), (std::vector<std::string>{"CAR.qsx QSX", "res/wood.png=A", "intact"}));
    SceneRef upper = readBack(copied(proj + "/CAR.QSZ", "upper"));
    EXPECT_EQ(listing(tmp.dir("upper")), (std::vector<std::string>{"CAR.QSZ", "CAR.qsx", "res"}));
    EXPECT_EQ(found(upper.get(), "wood"), "A");

    ASSERT_TRUE(input(scene->global(false), "writeMinimalQsz")->setBool(false));
    ASSERT_TRUE(write(proj + "/CAR.QSZ"));
    EXPECT_EQ(zipEntries(proj + "/CAR.QSZ"),
              (std::vector<std::string>{"CAR.qsx QSX", "res/wood.png=A", "res/wood_1.png=B", "intact"}));
    EXPECT_TRUE(listing(temp).empty());
}
