// usdz archives: where the import unpacks them (the scene's usdzTempDir
// setting), what it unpacks, which file the stage then opens from, and the
// archives it refuses.

#include "import_run_support.h"
#include "usdz_test_support.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_path.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tq::LogType;
using tq::String;
using usd_import_test::ImportRunTest;
using usd_import_test::messages;
using usd_import_test::RawEntry;
using usd_import_test::rawZip;
using usd_import_test::writeBytes;
using usd_import_test::writeUsdz;

namespace fsys = std::filesystem;

// Runs the body with the process's current directory in folder.
template <class Body>
void inFolder(std::string const& folder, Body const& body)
{
    // A failed ASSERT inside body returns from the lambda only, so the old directory is still
    // restored afterwards.
    std::string const before = fsys::current_path().string();
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    body();
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

// Runs the step that picks the directory on its own, without unpacking anything, so the default
// archive path need not exist.
class UsdzFolder : public ImportRunTest {
protected:
    // The extraction directory for the setting (none when null), or "!"
    // when the step fails.
    std::string extractionDir(char const* setting, std::string const& file = "/scenes/Car.usdz")
    {
        // Null leaves the global as it is. It does not remove a setting that an earlier call in
        // the same test has made.
        if (setting)
            scene.global(true)[String("usdzTempDir")] = setting;
        auto const imp = importer(file);
        String dir;
        return imp->usdzExtractionDir(dir) ? std::string(dir.buf()) : std::string("!");
    }

    std::string const temp = tq::fs::tempDir().buf();
    tq_test::TempDir folder{"usdz-folder"};
};

TEST_F(UsdzFolder, KeywordsAndExistingDirectoriesNeedNothingMade)
{
    fsys::create_directories(folder.file("TEMP"));
    // Made in advance, so the case that names it must not log that a directory is created.
    fsys::create_directories(folder.file("cache"));
    struct Case {
        std::optional<std::string> setting;
        std::string file;
        std::string expected;
    };
    // The case without a setting has to stay first, since the scene keeps the setting of the case
    // before. Unset, empty and blank settings all mean the temp directory. Keywords are trimmed
    // and matched in any case, and res means a folder beside the archive, so a bare Car.usdz gives
    // the relative res/Car.usdz. A trailing slash on a directory is not doubled.
    std::vector<Case> const cases = {
        {std::nullopt, "/scenes/Car.USDZ", temp + "/Car.USDZ"},
        {"", "/scenes/Car.usdz", temp + "/Car.usdz"},
        {"  \t ", "/scenes/Car.usdz", temp + "/Car.usdz"},
        {" tEmP ", "/scenes/Car.usdz", temp + "/Car.usdz"},
        {"RES", "/scenes/Car.usdz", "/scenes/res/Car.usdz"},
        {"res", "Car.usdz", "res/Car.usdz"},
        {folder.path() + "/cache/", "/scenes/Car.usdz", folder.path() + "/cache/Car.usdz"},
    };
    inFolder(folder.path(), [&] {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.setting.value_or("(none)"));
            tq_test::LogCapture const log;
            EXPECT_EQ(extractionDir(c.setting ? c.setting->c_str() : nullptr, c.file), c.expected);
            EXPECT_TRUE(messages(log, LogType::Info).empty()) << log.all();
        }
        // The keyword wins over the folder of that name here.
        EXPECT_EQ(extractionDir("TEMP"), temp + "/Car.usdz");
    });
    // For res the step only names the folder; it does not make it.
    EXPECT_FALSE(fsys::exists("/scenes/res"));
}

TEST_F(UsdzFolder, AnyOtherSettingIsADirectoryMadeWhenMissing)
{
    inFolder(folder.path(), [&] {
        struct Case {
            std::string setting;
            std::string shown;
            std::string expected;
            std::string made;
        };
        std::string const cwd = folder.path();
        // A path starting with a dot is shown with its absolute form in brackets, but the result
        // keeps the relative form. Backslashes become slashes. The tilde is not expanded: it names
        // a folder called ~ in the current directory.
        std::vector<Case> const cases = {
            {cwd + "/new/deep", cwd + "/new/deep", cwd + "/new/deep/Car.usdz", cwd + "/new/deep"},
            {"./unz", "./unz [" + cwd + "/unz]", "./unz/Car.usdz", cwd + "/unz"},
            {cwd + "\\back\\slash", cwd + "/back/slash", cwd + "/back/slash/Car.usdz", cwd + "/back/slash"},
            {"~/unz", "~/unz", "~/unz/Car.usdz", cwd + "/~/unz"},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.setting);
            tq_test::LogCapture const log;
            EXPECT_EQ(extractionDir(c.setting.c_str()), c.expected);
            EXPECT_EQ(messages(log, LogType::Info), std::vector<std::string>{"USD: Creating output dir: " + c.shown});
            EXPECT_TRUE(fsys::is_directory(c.made));
        }
    });
}

TEST_F(UsdzFolder, ASettingNamingAFileFailsTheImport)
{
    std::string const file = folder.file("plain.txt");
    writeBytes(file, "x");
    std::string const archive = folder.file("Car.usdz");
    // The archive itself is well formed, so the failure can only come from the setting.
    ASSERT_TRUE(writeUsdz(archive, {{"scene.usda", "#usda 1.0\n"}}));
    scene.global(true)[String("usdzTempDir")] = file.c_str();
    tq_test::LogCapture const log;
    EXPECT_EQ(importFile(archive), 1);
    // The plain file is not a directory, so the step first announces that it will create one and
    // only then reports the setting as invalid.
    EXPECT_EQ(messages(log, LogType::Info), std::vector<std::string>{"USD: Creating output dir: " + file});
    EXPECT_EQ(messages(log, LogType::Error), std::vector<std::string>{"USD: Invalid usdzTempDir: " + file});
    EXPECT_FALSE(root);
}

TEST_F(UsdzFolder, ASceneWithoutGlobalGainsOneAndFilesNamedOtherwiseAreNoArchives)
{
    ASSERT_FALSE(scene.global(false));
    // With a null setting the helper does not touch the global, so the node found afterwards was
    // made by the import step.
    extractionDir(nullptr);
    EXPECT_TRUE(scene.global(false));

    // A name that is nothing but the extension, or that has the extension before another one, is
    // not unpacked. The result of the import is ignored, as only the missing message matters.
    for (char const* name : {".usdz", "car.usdz.bak"}) {
        SCOPED_TRACE(name);
        std::string const path = folder.file(name);
        writeBytes(path, "#usda 1.0\n");
        tq_test::LogCapture const log;
        importFile(path);
        EXPECT_FALSE(log.contains("USD: Unzipping")) << log.all();
    }
}

// Archives are written to one temporary folder and unpacked into another, so that unpacked results
// are never mixed with the archives themselves.
class UsdzUnpack : public ImportRunTest {
protected:
    void SetUp() override
    {
        ImportRunTest::SetUp();
        scene.global(true)[String("usdzTempDir")] = out.path().c_str();
    }
    std::string archive(std::string const& name) const { return folder.file(name); }
    // The folder the import of the archive made for itself: its name and
    // six characters of its own. Empty when there is none.
    std::string unpackedFolder(std::string const& archiveName) const
    {
        for (auto const& entry : fsys::directory_iterator(out.path())) {
            std::string const name = entry.path().filename().string();
            // The seven extra characters are the dot and the six after it: Car0.usdz has 9
            // characters, so its folder name has 16. The first match is returned, which identifies
            // an import only while each archive name is imported once per test.
            if (name.size() == archiveName.size() + 7 && name.rfind(archiveName + ".", 0) == 0)
                return entry.path().string();
        }
        return std::string();
    }
    std::string unpacked(std::string const& archiveName, std::string const& entry) const
    {
        return unpackedFolder(archiveName) + "/" + entry;
    }

    tq_test::TempDir folder{"usdz-archives"};
    tq_test::TempDir out{"usdz-out"};
};

std::string const stageText = "#usda 1.0\ndef Xform \"a\" {}\n";

TEST_F(UsdzUnpack, OneLayerAmongTheFilesBecomesTheStage)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string layer;
    };
    std::ifstream crateFile(QUELT_TEST_DATA_DIR "/usd/crate/def_typed.usdc", std::ios::binary);
    std::string const crate((std::istreambuf_iterator<char>(crateFile)), std::istreambuf_iterator<char>());
    // A data file that cannot be opened reads as an empty string, which would otherwise show up
    // later as a confusing import failure.
    ASSERT_FALSE(crate.empty());
    // The layer is found between other files, inside a subfolder and with an upper-case extension.
    // Only the layers need real content, since the image entries are merely unpacked.
    std::vector<Case> const cases = {
        {{{"tex/a.png", "png"}, {"model.usdc", crate}, {"tex/b.jpg", "jpg"}}, "model.usdc"},
        {{{"scene/model.usda", stageText}}, "scene/model.usda"},
        {{{"MODEL.USDA", stageText}, {"a.png", "png"}}, "MODEL.USDA"},
    };
    int n = 0;
    for (Case const& c : cases) {
        // A new name for each case keeps unpackedFolder from finding the folder of an earlier one.
        std::string const name = "Car" + std::to_string(n++) + ".usdz";
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeUsdz(archive(name), c.entries));
        tq_test::LogCapture const log;
        ASSERT_EQ(importFile(archive(name)), 0) << log.all();
        std::string const layer = unpacked(name, c.layer);
        std::vector<std::string> const info = messages(log, LogType::Info);
        // Stops here if messages are missing, since the next lines index into the list.
        ASSERT_GE(info.size(), 4u) << log.all();
        EXPECT_EQ(info[0], "USD: Unzipping to " + unpackedFolder(name));
        EXPECT_EQ(info[1], "USD: Unzipped " + std::to_string(c.entries.size()) + " files.");
        EXPECT_EQ(info[2], "USD: Found USD file: " + layer);
        // Matched by prefix because the time taken follows, and searched for in the whole log
        // because other messages may come before it.
        EXPECT_TRUE(log.hasPrefix(LogType::Info, "USD: Read " + layer + " in ")) << log.all();
        // Named after the archive, not the layer inside.
        EXPECT_EQ(std::string(root.id().buf()), "Car" + std::to_string(n - 1) + "_usdz");
        for (auto const& [entry, content] : c.entries)
            EXPECT_TRUE(fsys::is_regular_file(unpacked(name, entry))) << entry;
    }
}

TEST_F(UsdzUnpack, SeveralLayersOpenTheArchiveItself)
{
    std::string const path = archive("Two.usdz");
    // Both entries are layers, so there is no single candidate to open. The stage is read from the
    // archive path instead, and root.usda can still refer to its sublayer there.
    ASSERT_TRUE(writeUsdz(path, {{"root.usda", "#usda 1.0\n(\n  subLayers = [@sub.usda@]\n)\ndef Xform \"a\" {}\n"},
                                 {"sub.usda", stageText}}));
    tq_test::LogCapture const log;
    ASSERT_EQ(importFile(path), 0) << log.all();
    EXPECT_FALSE(log.contains("USD: Found USD file")) << log.all();
    EXPECT_TRUE(log.hasPrefix(LogType::Info, "USD: Read " + path + " in ")) << log.all();
}

TEST_F(UsdzUnpack, ArchivesWithoutALayerOrWithoutFilesFail)
{
    struct Case {
        char const* what;
        std::string bytes;
        std::vector<std::string> errors;
    };
    std::string const zero = "USD: Zero files were found in the USDZ.";
    std::string const none = "USD: Failed to find a candidate USD/USDC/USDA file in the USDZ.";
    // A nested usdz counts as an unpacked file but not as a layer, so only the second message
    // appears. Folder entries are not files, which gives the zero message and ends the import
    // before a layer is looked for. Bytes that are no zip give the archive error first and then
    // the zero message.
    std::vector<Case> const cases = {
        {"nested package only", rawZip({{"inner.usdz", "PK"}, {"a.png", "png"}}), {none}},
        {"folders only", rawZip({{"scene/", ""}, {"scene/tex/", ""}}), {zero}},
        {"no zip", "#usda 1.0\n", {"Failed to initialize archive: ", zero}},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const path = archive("Odd" + std::to_string(n++) + ".usdz");
        writeBytes(path, c.bytes);
        tq_test::LogCapture const log;
        EXPECT_EQ(importFile(path), 1);
        std::vector<std::string> const errors = messages(log, LogType::Error);
        // The sizes must agree before the loop, which indexes both lists by the same i.
        ASSERT_EQ(errors.size(), c.errors.size()) << log.all();
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
        // The import must give up before it tries to open a stage.
        EXPECT_FALSE(log.contains("USD: open model"));
        EXPECT_FALSE(root);
    }
    // Folder entries are neither counted nor candidates.
    std::string const mixed = archive("Mixed.usdz");
    // Two entries but one file, so the count in the message is 1.
    writeBytes(mixed, rawZip({{"scene/", ""}, {"scene/model.usda", stageText}}));
    tq_test::LogCapture const log;
    EXPECT_EQ(importFile(mixed), 0) << log.all();
    EXPECT_TRUE(log.has(LogType::Info, "USD: Unzipped 1 files.")) << log.all();
}

TEST_F(UsdzUnpack, AnArchiveStatingTooMuchIsRefusedBeforeAnythingIsWritten)
{
    std::string const path = archive("Bomb.usdz");
    // The third field of an entry is the size it states, while its content stays empty. 3 GiB is
    // 3221225472 and still fits in 32 bits, but the two together make 6 GiB; a 32-bit sum would
    // wrap to 2 GiB and look smaller than either entry.
    std::uint32_t const threeGiB = 3u << 30;
    writeBytes(path, rawZip({{"a.usda", "", threeGiB}, {"b.png", "", threeGiB}}));
    tq_test::LogCapture const log;
    EXPECT_EQ(importFile(path), 1);
    EXPECT_EQ(messages(log, LogType::Error), std::vector<std::string>{"USD: The USDZ archive is too large to unpack."});
    EXPECT_FALSE(fsys::exists(out.path() + "/Bomb.usdz"));
}

// Each import unpacks into a folder made for it alone: a link planted where
// archives of the name used to unpack is never written through, and two
// archives of one name keep their own textures.
TEST_F(UsdzUnpack, EveryImportUnpacksIntoAFolderOfItsOwn)
{
    tq_test::TempDir elsewhere{"usdz-elsewhere"};
    fsys::create_directory_symlink(elsewhere.path(), out.path() + "/Car.usdz");
    tq_test::TempDir other{"usdz-other"};
    // Both archives have the same file name in different folders, so only the suffix can keep
    // their unpacked files apart.
    std::string const first = archive("Car.usdz");
    std::string const second = other.file("Car.usdz");
    ASSERT_TRUE(writeUsdz(first, {{"model.usda", stageText}, {"tex.png", "red"}}));
    ASSERT_TRUE(writeUsdz(second, {{"model.usda", stageText}, {"tex.png", "blue"}}));

    std::vector<std::string> folders;
    for (std::string const& path : {first, second}) {
        tq_test::LogCapture const log;
        ASSERT_EQ(importFile(path), 0) << log.all();
        std::vector<std::string> const info = messages(log, LogType::Info);
        ASSERT_FALSE(info.empty());
        // The prefix ends with the dot after the archive name, so unpacking into the linked
        // Car.usdz itself would not match.
        std::string const prefix = "USD: Unzipping to " + out.path() + "/Car.usdz.";
        ASSERT_EQ(info[0].rfind(prefix, 0), 0u) << info[0];
        // The path is taken from the log because unpackedFolder returns the first match and could
        // not tell the two folders apart.
        folders.push_back(info[0].substr(std::string("USD: Unzipping to ").size()));
        // Only its owner may enter it.
        fsys::perms const perms = fsys::status(folders.back()).permissions();
        EXPECT_EQ(perms & (fsys::perms::group_all | fsys::perms::others_all), fsys::perms::none);
    }
    ASSERT_NE(folders[0], folders[1]);
    auto content = [](std::string const& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Read after both imports, so this also shows that the second one did not overwrite the
    // texture of the first.
    EXPECT_EQ(content(folders[0] + "/tex.png"), "red");
    EXPECT_EQ(content(folders[1] + "/tex.png"), "blue");
    // The target of the link is still empty, so neither import wrote through it.
    EXPECT_TRUE(fsys::is_empty(elsewhere.path()));
}

} // namespace
