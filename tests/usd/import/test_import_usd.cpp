// The frame of a USD import: its ways out and their messages, the listing of
// what the layer reported while the stage opened, the progress steps, and the
// scene's undo and events around the run.

#include "import_run_support.h"

#include "usd/importer_usd_util.h"

#include "core/system/tq_path.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tq::LogType;
using tq::String;
using tq::usd::TfDiagnosticMgr;
using usd_import_test::ImportRunTest;
using usd_import_test::messages;
using usd_import_test::RecordingProgress;

// Messages about opening a stage name it by its canonical path, so the expected text is brought to
// the same form; the messages of the file check quote the path as it was given.
std::string canonical(std::string const& path)
{
    return tq::Path(String(path.c_str()), true).canonical().buf();
}

// Whether the lines, from the first on, are "USD:  1. ...", "USD:  2. ..." ...
bool numberedFromOne(std::vector<std::string> const& lines, std::size_t first)
{
    // The number counts from first, not from the start of the list: with first = 1, lines[1] must
    // begin "USD:  1. " and lines[2] "USD:  2. ". An empty range passes, so a caller that needs
    // entries checks the size itself.
    for (std::size_t i = first; i < lines.size(); ++i)
        if (lines[i].rfind("USD:  " + std::to_string(i - first + 1) + ". ", 0) != 0)
            return false;
    return true;
}

// The lines of the listing, without what else the run logged.
std::vector<std::string> listed(std::vector<std::string> const& lines)
{
    std::vector<std::string> out;
    // Listed entries have two spaces after the colon; a line such as "USD: Read ..." has one and
    // is dropped.
    for (std::string const& line : lines)
        if (line.rfind("USD:  ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST_F(ImportRunTest, FilesThatAreNoStageFailWithTheirMessageAndNoProgress)
{
    // The directory carries a stage's extension, so the name alone cannot get it past the check.
    std::string const folder = files.path("folder.usda");
    std::filesystem::create_directories(folder);
    struct Case {
        char const* what;
        std::string path;
        std::string error;
    };
    std::vector<Case> const cases = {
        {"empty path", "", "USD: Path is empty."},
        {"directory", folder, "USD: Path does not exist: " + folder},
        {"missing file", files.path("none.usda"), "USD: Path does not exist: " + files.path("none.usda")},
    };
    // Each case has its own log and progress, so the comparison below demands exactly one error
    // and no leftovers from the case before.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        tq_test::LogCapture const log;
        RecordingProgress progress;
        EXPECT_EQ(importFile(c.path, false, &progress), 1);
        EXPECT_EQ(messages(log, LogType::Error), std::vector<std::string>{c.error});
        // The file check comes before the first step, "USD: open model", is reported.
        EXPECT_TRUE(progress.steps.empty());
        EXPECT_FALSE(root);
    }
}

TEST_F(ImportRunTest, AStageThatDoesNotOpenListsWarningsThenErrorsNumbered)
{
    // A missing sublayer warns; the unclosed prim is a parse error.
    std::string const path = files.write("broken.usda", "(\n  subLayers = [@gone.usda@]\n)\ndef Xform \"a\" {\n");
    tq_test::LogCapture const log;
    RecordingProgress progress;
    EXPECT_EQ(importFile(path, false, &progress), 1);
    std::vector<std::string> const errors = messages(log, LogType::Error);
    // The failure line plus at least one listed error; with the failure line alone the numbering
    // check from index 1 would pass on an empty range.
    ASSERT_GE(errors.size(), 2u) << log.all();
    EXPECT_EQ(errors[0], "USD: Failed to create stage for " + canonical(path) + ".");
    EXPECT_TRUE(numberedFromOne(errors, 1)) << log.all();
    // Warnings are numbered from 1 on their own, separately from the errors.
    EXPECT_TRUE(numberedFromOne(listed(messages(log, LogType::Warning)), 0)) << log.all();
    // The failure line comes before the listing, warnings before errors.
    std::vector<tq_test::LogCapture::Entry> const all = log.entries();
    // Starting at all.size() marks "not found": if the failure line never appears, failure stays
    // at the end and the first comparison below fails.
    std::size_t failure = all.size();
    std::size_t lastWarning = 0;
    std::size_t firstListedError = all.size();
    // The failure line is itself an error, so it is matched first; otherwise it would be taken for
    // the first listed error.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].second == errors[0])
            failure = i;
        else if (all[i].first == LogType::Warning && all[i].second.rfind("USD:  ", 0) == 0)
            lastWarning = i;
        else if (all[i].first == LogType::Error && firstListedError == all.size())
            firstListedError = i;
    }
    EXPECT_LT(failure, firstListedError);
    EXPECT_LT(lastWarning, firstListedError);
    // The run ends during the opening, so the step "USD: Analyze model" is never reported.
    EXPECT_EQ(progress.steps, (std::vector<std::pair<std::string, double>>{{"USD: open model", 0.0}}));
    EXPECT_FALSE(root);
}

TEST_F(ImportRunTest, AnAlembicCacheFailsWithTheLayersOwnReason)
{
    // An empty file is enough, as the expected reason concerns the kind of layer and not its
    // contents.
    std::string const path = files.write("cache.abc", "");
    tq_test::LogCapture const log;
    EXPECT_EQ(importFile(path), 1);
    std::vector<std::string> const errors = messages(log, LogType::Error);
    ASSERT_EQ(errors.size(), 2u) << log.all();
    EXPECT_EQ(errors[0], "USD: Failed to create stage for " + canonical(path) + ".");
    EXPECT_NE(errors[1].find("No reader for Alembic (.abc) layers"), std::string::npos) << errors[1];
    EXPECT_EQ(errors[1].rfind("USD:  1. ", 0), 0u);
}

TEST_F(ImportRunTest, WarningsOfTheOpeningAreListedOnceAndTheImportSucceeds)
{
    tq_test::LogCapture const log;
    // Three references to three different missing files give one warning each, and the import
    // still returns 0.
    ASSERT_EQ(importStage("refs.usda", R"(
def Xform "a" (references = @missing_a.usda@) {}
def Xform "b" (references = @missing_b.usda@) {}
def Xform "c" (references = @missing_c.usda@) {}
)"),
              0)
        << log.all();
    std::vector<std::string> const warnings = listed(messages(log, LogType::Warning));
    // The exact count is what shows that no warning is listed twice.
    ASSERT_EQ(warnings.size(), 3u) << log.all();
    EXPECT_TRUE(numberedFromOne(warnings, 0)) << log.all();
    // Only numbered entries are ruled out at error level; the loop accepts other errors.
    for (std::string const& e : messages(log, LogType::Error))
        EXPECT_NE(e.rfind("USD:  ", 0), 0u) << e;
    EXPECT_TRUE(log.hasPrefix(LogType::Info, "USD: Read " + canonical(files.path("refs.usda")) + " in ")) << log.all();
    EXPECT_TRUE(root);
}

TEST_F(ImportRunTest, ASuccessfulImportReportsTheThreeStepsAndOnlyWithAReceiver)
{
    RecordingProgress progress;
    ASSERT_EQ(importStage("steps.usda", "def Xform \"a\" {}\n", false, &progress), 0);
    // The phases report at 0.0; after them the walk reports its prims.
    ASSERT_GE(progress.steps.size(), 3u);
    using Steps = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(Steps(progress.steps.begin(), progress.steps.begin() + 3),
              (Steps{{"USD: open model", 0.0}, {"USD: Analyze model", 0.0}, {"USD: flatten model", 0.0}}));
    for (std::size_t i = 3; i < progress.steps.size(); ++i)
        EXPECT_GT(progress.steps[i].second, 0.0) << progress.steps[i].first;
    // Without a receiver the same import runs through.
    root = tq::quelt_sdk::Node();
    EXPECT_EQ(importStage("steps2.usda", "def Xform \"a\" {}\n"), 0);
    EXPECT_TRUE(root);
}

TEST_F(ImportRunTest, UndoAndEventsAreOffInsideAndComeBackAsTheyWere)
{
    std::string const good = files.write("good.usda", "def Xform \"a\" {}\n");
    std::string const bad = files.write("bad.usda", "def Xform \"a\" {\n");
    for (bool const undo : {false, true}) {
        for (bool const events : {false, true}) {
            // One path for each way out: success, a stage that fails to parse, and the empty path
            // that stops at the file check. With both undo and both event states that makes twelve
            // runs.
            for (std::string const& path : {good, bad, std::string()}) {
                SCOPED_TRACE(std::to_string(undo) + std::to_string(events) + " " + path);
                undo ? scene.enableUndo() : scene.disableUndo();
                // Each pass relies on events being on when it starts; the end of the loop body
                // sees to that.
                if (!events)
                    scene.disableEvents();
                RecordingProgress progress;
                bool quietInside = true;
                // Runs at every reported step, and one step with undo or events on makes the
                // result false for good. The empty path reports no step, so there it stays true.
                progress.onStep = [&] { quietInside = quietInside && !scene.undoEnabled() && !scene.eventsEnabled(); };
                // The result is ignored because two of the three paths are meant to fail.
                importFile(path, false, &progress);
                EXPECT_TRUE(quietInside);
                EXPECT_EQ(scene.undoEnabled(), undo);
                EXPECT_EQ(scene.eventsEnabled(), events);
                if (!events)
                    scene.enableEvents();
                ASSERT_TRUE(scene.eventsEnabled());
            }
        }
    }
}

TEST_F(ImportRunTest, TheLayerIsLeftQuietUnlessImportDebuggingIsOn)
{
    TfDiagnosticMgr& manager = TfDiagnosticMgr::GetInstance();
    // The manager is shared by the whole process, so its state is put back at the end for other
    // tests.
    bool const before = manager.IsQuiet();
    for (bool const start : {false, true}) {
        manager.SetQuiet(start);
        ASSERT_EQ(importStage("quiet.usda", "def Xform \"a\" {}\n"), 0);
        // The outcome is the same from either starting state: the import sets the flag by the
        // debug setting and does not restore what it found.
        EXPECT_EQ(manager.IsQuiet(), !tq::quelt_sdk::logDebugEnv());
    }
    // A failure at the file check never reaches the layer.
    manager.SetQuiet(true);
    EXPECT_EQ(importFile(""), 1);
    EXPECT_TRUE(manager.IsQuiet());
    manager.SetQuiet(before);
}

} // namespace
