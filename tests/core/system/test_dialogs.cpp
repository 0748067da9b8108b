/*
 * Checks the file dialogs at several levels without opening a window. The filter and reply helpers
 * are called directly, the tq::fs calls run against a FakeBackend that is installed for as long as
 * it lives, and ZenityBackend gets FakeRunner::run in place of a real process. FakeRunner keeps
 * its state in static members, so answer() has to come before each call whose arguments are read
 * as runs[0]. The last tests start real programs through runProcess().
 */
#include "core/system/tq_dialogs.h"

#include "dialog_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dialog_test::Argv;
using dialog_test::DisplayGuard;
using dialog_test::FakeBackend;
using dialog_test::FakeRunner;
using tq::String;
using tq::StringVector;

namespace {

using Strings = std::vector<std::string>;

// Keeps order and duplicates, so comparisons cover both.
Strings strings(StringVector const& v)
{
    Strings out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

} // namespace

// ---- The dialogs' own logic -----------------------------------------------------------

TEST(FileDialogFilter, PatternsAndDescription)
{
    struct Case {
        StringVector exts;
        Strings patterns;
        char const* description;
    };
    // Patterns are brought to one form while the description repeats the extensions as the caller
    // wrote them. Duplicates are not merged: png, .png and *.png give *.png three times. A lone *
    // stays as it is, and without extensions the description gets no brackets.
    Case const cases[] = {
        {{"png", ".jpg"}, {"*.png", "*.jpg"}, "Images (png, .jpg)"},
        {{"png", ".png", "*.png"}, {"*.png", "*.png", "*.png"}, "Images (png, .png, *.png)"},
        {{"*"}, {"*"}, "Images (*)"},
        {{"tar.gz"}, {"*.tar.gz"}, "Images (tar.gz)"},
        {{}, {}, "Images"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(strings(tq::fs::impl::filterPatterns(c.exts)), c.patterns) << c.description;
        EXPECT_EQ(tq::fs::impl::filterDescription("Images", c.exts), c.description);
    }
}

TEST(FileDialogFilter, RepliesSplitAtEveryBar)
{
    struct Case {
        std::optional<std::string> reply;
        Strings paths;
    };
    // Empty pieces are dropped wherever they occur: |/a|/b||/c| has one at each end and one in the
    // middle, and three paths remain. No reply and an empty reply give the same empty list.
    Case const cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"/a/one.png", {"/a/one.png"}},
        {"/a/one.png|/b/two.png", {"/a/one.png", "/b/two.png"}},
        {"|/a|/b||/c|", {"/a", "/b", "/c"}},
        {"/odd|name.png", {"/odd", "name.png"}}, // a bar in a path cannot be told from a separator
    };
    for (Case const& c : cases)
        EXPECT_EQ(strings(tq::fs::impl::splitReply(c.reply)), c.paths) << c.reply.value_or("<none>");
}

// ---- The four calls through a scripted backend ------------------------------------------

TEST(FileDialogs, OpenPassesPatternsAndDescription)
{
    FakeBackend fake;
    fake.reply = "/pics/a.png";
    EXPECT_EQ(tq::fs::browseFile("Open image", "/pics/", "Images", {"png", ".jpg"}), "/pics/a.png");
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.last().function, "openFileDialog");
    EXPECT_EQ(fake.last().args, (Strings{"Open image", "/pics/", "Images (png, .jpg)"}));
    EXPECT_EQ(fake.last().patterns, (Strings{"*.png", "*.jpg"}));
    // The number is the allowMultiple argument, which the fake records for this call.
    EXPECT_EQ(fake.last().number, 0); // one file only

    // No extensions: no patterns, the description unchanged.
    tq::fs::browseFile("Open", "", "Anything", StringVector());
    EXPECT_TRUE(fake.last().patterns.empty());
    EXPECT_EQ(fake.last().args[2], "Anything");
}

TEST(FileDialogs, SeveralFiles)
{
    FakeBackend fake;
    fake.reply = "/a/one.qsa|/b/two.qsa";
    EXPECT_EQ(strings(tq::fs::browseFiles("Open scenes", "", "Scenes", {"qsa"})),
              (Strings{"/a/one.qsa", "/b/two.qsa"}));
    // browseFiles() asks for multiple selection, and the bar-separated reply comes back as
    // separate paths in the same order.
    EXPECT_EQ(fake.last().number, 1);

    // The single-file form keeps the first of what the dialog gave.
    EXPECT_EQ(tq::fs::browseFile("Open scene", "", "Scenes", {"qsa"}), "/a/one.qsa");
}

TEST(FileDialogs, SaveAndFolder)
{
    FakeBackend fake;
    fake.reply = "/out/render.exr";
    EXPECT_EQ(tq::fs::saveFile("Save", "/out/", "Images", {"exr", "png"}), "/out/render.exr");
    EXPECT_EQ(fake.last().function, "saveFileDialog"); // a save dialog has no multiple selection
    EXPECT_EQ(fake.last().args, (Strings{"Save", "/out/", "Images (exr, png)"}));
    EXPECT_EQ(fake.last().patterns, (Strings{"*.exr", "*.png"}));

    // The fake returns its current reply on each call, so it must be replaced before the next kind
    // of dialog is tried.
    fake.reply = "/scenes";
    EXPECT_EQ(tq::fs::browseDir("Folder", "/home"), "/scenes");
    EXPECT_EQ(fake.last().function, "selectFolderDialog");
    EXPECT_EQ(fake.last().args, (Strings{"Folder", "/home"}));
}

TEST(FileDialogs, CancelGivesEmptyAnswers)
{
    FakeBackend fake;
    // The first value is a dialog that gave no answer, the second an answer without text. Callers
    // of tq::fs cannot tell them apart, since both become an empty string or an empty list.
    for (std::optional<std::string> const& reply : {std::optional<std::string>(), std::optional<std::string>("")}) {
        fake.reply = reply;
        EXPECT_TRUE(tq::fs::browseFiles("t", "", "d", {"png"}).empty());
        EXPECT_EQ(tq::fs::browseFile("t", "", "d", {"png"}), "");
        EXPECT_EQ(tq::fs::saveFile("t", "", "d", {"png"}), "");
        EXPECT_EQ(tq::fs::browseDir("t", ""), "");
    }
}

TEST(FileDialogs, UnknownTypeShowsNothing)
{
    FakeBackend fake;
    fake.reply = "/x";
    // The reply is set, so a backend call would have produced a path. The empty result together
    // with the empty call list shows that the type is checked before the backend is reached.
    EXPECT_TRUE(tq::fs::fsDialog(static_cast<tq::fs::DialogType>(3), false, "t", "", "d", {"png"}).empty());
    EXPECT_TRUE(fake.calls.empty());
}

// ---- The desktop backend -------------------------------------------------------------------

TEST(FileDialogDesktop, ArgumentVectors)
{
    // The desktop backend starts its program only when a display is set, so without this guard the
    // result would depend on the machine running the test.
    DisplayGuard display(true);
    FakeRunner::answer(0, "/a.png\n");
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);

    char const* patterns[] = {"*.png", "*.jpg"};
    // The line feed that ends the program's output is not part of the path.
    EXPECT_EQ(desktop.openFileDialog("Open", "/pics/", 2, patterns, "Images (png, .jpg)", 0), "/a.png");
    ASSERT_EQ(FakeRunner::runs.size(), 1u);
    EXPECT_EQ(FakeRunner::runs[0], (Argv{"zenity", "--file-selection", "--title=Open", "--no-markup",
                                         "--filename=/pics/", "--file-filter=Images (png, .jpg) | *.png *.jpg"}));

    FakeRunner::answer(0, "/a.png|/b.png\n");
    // An empty default path, an empty description and no patterns leave out their options
    // altogether instead of passing empty ones. Multiple selection also names the bar as
    // separator, which is what splitReply() splits at.
    EXPECT_EQ(desktop.openFileDialog("Open", "", 0, nullptr, "", 1), "/a.png|/b.png");
    EXPECT_EQ(FakeRunner::runs[0],
              (Argv{"zenity", "--file-selection", "--title=Open", "--no-markup", "--multiple", "--separator=|"}));

    FakeRunner::answer(0, "/out/x.exr\n");
    // The count of 1 hides the second pattern of the array. With an empty description the filter
    // holds the pattern alone, without a leading bar.
    desktop.saveFileDialog("Save", "/out/x.exr", 1, patterns, "");
    EXPECT_EQ(FakeRunner::runs[0], (Argv{"zenity", "--file-selection", "--title=Save", "--no-markup", "--save",
                                         "--confirm-overwrite", "--filename=/out/x.exr", "--file-filter=*.png"}));

    FakeRunner::answer(0, "/scenes\n");
    EXPECT_EQ(desktop.selectFolderDialog("Folder", "/home/"), "/scenes");
    EXPECT_EQ(FakeRunner::runs[0], (Argv{"zenity", "--file-selection", "--title=Folder", "--no-markup",
                                         "--directory", "--filename=/home/"}));
}

TEST(FileDialogDesktop, CallerTextNeverBecomesAnOption)
{
    DisplayGuard display(true);
    // Exit code 1 makes the call return no value, but the arguments are recorded all the same, and
    // they are what this test is about.
    FakeRunner::answer(1, "");
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);
    char const* patterns[] = {"*.png"};
    EXPECT_FALSE(desktop.openFileDialog("--save; rm -rf ~ $(id)", "--directory", 1, patterns, "A | *.exe", 0));
    ASSERT_EQ(FakeRunner::runs.size(), 1u);
    // Each text stays inside its own option's element; a bar in the
    // description cannot add patterns.
    EXPECT_EQ(FakeRunner::runs[0], (Argv{"zenity", "--file-selection", "--title=--save; rm -rf ~ $(id)",
                                         "--no-markup", "--filename=--directory", "--file-filter=A / *.exe | *.png"}));
}

TEST(FileDialogDesktop, NoDisplayIsACancel)
{
    DisplayGuard display(false);
    // Scripts a successful answer, so that a program started despite the missing display would
    // show up as a returned path.
    FakeRunner::answer(0, "/should/not/run\n");
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);
    EXPECT_FALSE(desktop.openFileDialog("t", "", 0, nullptr, "", 1));
    EXPECT_FALSE(desktop.saveFileDialog("t", "", 0, nullptr, ""));
    EXPECT_FALSE(desktop.selectFolderDialog("t", ""));
    EXPECT_TRUE(FakeRunner::runs.empty());

    // The public calls with the real desktop backend installed.
    EXPECT_EQ(tq::fs::browseFile("t", "", "d", {"png"}), "");
    // Through the public calls the missing display looks like any other cancel: an empty list
    // here, an empty string for the single-path forms.
    EXPECT_TRUE(tq::fs::browseFiles("t", "", "d", {"png"}).empty());
    EXPECT_EQ(tq::fs::browseDir("t", ""), "");
}

TEST(FileDialogDesktop, AnswerText)
{
    using tq::dialog::ProcessResult;
    EXPECT_EQ(tq::dialog::textAnswer(ProcessResult{true, 0, "/a b.png\n"}), "/a b.png");
    EXPECT_EQ(tq::dialog::textAnswer(ProcessResult{true, 0, "text \n\n"}), "text \n"); // one line feed only
    // Success with no output is an empty answer, which is not the same as the missing value
    // expected below.
    EXPECT_EQ(tq::dialog::textAnswer(ProcessResult{true, 0, ""}), "");
    // A non-zero exit code discards the text, even when it looks like a path.
    EXPECT_FALSE(tq::dialog::textAnswer(ProcessResult{true, 1, "/a.png\n"}));
    EXPECT_FALSE(tq::dialog::textAnswer(ProcessResult{true, -1, ""}));
    // Exit code 0 means nothing when the program did not start, so started has to be checked as
    // well.
    EXPECT_FALSE(tq::dialog::textAnswer(ProcessResult{false, 0, ""}));
}

TEST(DialogProcess, RunsWithoutAShell)
{
    // Blanks, quotes, a substitution and a wildcard: a shell would split or expand these, so
    // getting the text back unchanged shows that it travelled as one argument.
    std::string const literal = "a b;$(echo x)|'y' \"z\" *";
    tq::dialog::ProcessResult r = tq::dialog::runProcess({"printf", "%s", literal});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, literal);

    r = tq::dialog::runProcess({"false"});
    EXPECT_TRUE(r.started);
    // A program that runs and fails still counts as started; the failure is in the exit code
    // alone.
    EXPECT_EQ(r.exitCode, 1);

    r = tq::dialog::runProcess({"quelt-no-such-program"});
    EXPECT_FALSE(r.started);
    // An empty vector names no program and is reported as not started.
    EXPECT_FALSE(tq::dialog::runProcess({}).started);
}

TEST(DialogProcess, ReadsLongOutput)
{
    // More than a pipe holds (64 KiB), within one argument's limit (128 KiB).
    std::string const big(100000, 'q');
    // Output must be read while the program is still running. At 100000 bytes the pipe fills up,
    // and a parent that waited for the exit before reading would wait forever on a blocked child.
    tq::dialog::ProcessResult const r = tq::dialog::runProcess({"printf", "%s", big});
    EXPECT_EQ(r.exitCode, 0);
    // Comparing sizes keeps a failure message short, where comparing the strings would print both
    // in full.
    EXPECT_EQ(r.out.size(), big.size());
}
