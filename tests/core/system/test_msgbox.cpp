/*
 * Drives the public dialog functions against a fake dialog library, then the desktop backend that
 * turns the same requests into zenity command lines. While a FakeBackend is in scope, the tq::os
 * calls land in it: the test sets the answer first, makes the call, then reads the recorded words.
 * For ZenityBackend the seam lies one level lower, where FakeRunner stands in for running the
 * program and keeps the argument vectors. Both halves share one answer code: 1 for OK or Yes, 0
 * for a refusal or cancel, and 2 for the No button of a three-button box.
 */
#include "core/system/tq_msgbox.h"

#include "dialog_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using dialog_test::Argv;
using dialog_test::DisplayGuard;
using dialog_test::FakeBackend;
using dialog_test::FakeRunner;
using tq::String;
using tq::math::RgbT;

namespace {

using Strings = std::vector<std::string>;

// Exact comparison holds because the expected values are written as the same division, such as
// 128.0 / 255.0, and a cancelled pick returns its input unchanged. A tolerance would hide a colour
// that had passed through bytes.
void expectColor(RgbT<double> const& got, double r, double g, double b)
{
    // Exact: the picker's bytes divide by 255 and nothing else.
    EXPECT_EQ(got[0], r);
    EXPECT_EQ(got[1], g);
    EXPECT_EQ(got[2], b);
}

} // namespace

// ---- What each box asks of the dialog library --------------------------------------

TEST(MessageBoxes, DialogAndIconWords)
{
    struct Case {
        char const* label;
        std::function<void()> call;
        char const* dialog;
        char const* icon;
        // 1 preselects OK or Yes and 0 the refusing button. The one-button boxes take no such
        // choice from the caller and send 1.
        int defaultButton;
    };
    Case const cases[] = {
        {"info", [] { tq::os::infoBox("T", "M"); }, "ok", "info", 1},
        {"warning", [] { tq::os::warningBox("T", "M"); }, "ok", "warning", 1},
        {"error", [] { tq::os::errorBox("T", "M"); }, "ok", "error", 1},
        {"okcancel ok", [] { tq::os::okCancelBox("T", "M", true); }, "okcancel", "question", 1},
        {"okcancel cancel", [] { tq::os::okCancelBox("T", "M", false); }, "okcancel", "question", 0},
        {"yesno yes", [] { tq::os::yesNoBox("T", "M", true); }, "yesno", "question", 1},
        {"yesno no", [] { tq::os::yesNoBox("T", "M", false); }, "yesno", "question", 0},
        {"yesnocancel", [] { tq::os::yesNoCancelBox("T", "M", false); }, "yesnocancel", "question", 0},
        {"question 0", [] { tq::os::questionBox("T", "M", tq::os::DialogType::OkCancel, true); }, "okcancel",
         "question", 1},
        {"question 1", [] { tq::os::questionBox("T", "M", tq::os::DialogType::YesNo, false); }, "yesno", "question",
         0},
        {"question 2", [] { tq::os::questionBox("T", "M", tq::os::DialogType::YesNoCancel, true); }, "yesnocancel",
         "question", 1},
    };
    for (Case const& c : cases) {
        // A new fake for each case keeps the call count at one per box; with a shared one the
        // second case would already count two.
        FakeBackend fake;
        c.call();
        // Fatal on purpose: without a recorded call there is nothing for last() to describe in the
        // checks below.
        ASSERT_EQ(fake.calls.size(), 1u) << c.label;
        EXPECT_EQ(fake.last().function, "messageBox") << c.label;
        EXPECT_EQ(fake.last().args, (Strings{"T", "M", c.dialog, c.icon})) << c.label;
        EXPECT_EQ(fake.last().number, c.defaultButton) << c.label;
    }
}

TEST(MessageBoxes, Answers)
{
    FakeBackend fake;
    // Each answer is paired with the opposite default button, so a function that returned its
    // default instead of the user's answer would fail here.
    fake.messageAnswer = 1;
    EXPECT_TRUE(tq::os::okCancelBox("T", "M", false));
    EXPECT_TRUE(tq::os::yesNoBox("T", "M", false));
    fake.messageAnswer = 0;
    EXPECT_FALSE(tq::os::okCancelBox("T", "M", true));
    EXPECT_FALSE(tq::os::yesNoBox("T", "M", true));

    struct Case {
        int answer;
        bool yes;
        bool cancelled;
    };
    // No and Cancel both return false, so only the flag tells them apart: answer 2 gives false
    // with the flag cleared, answer 0 gives false with the flag set.
    for (Case const c : {Case{1, true, false}, Case{2, false, false}, Case{0, false, true}}) {
        fake.messageAnswer = c.answer;
        // Starts at the wrong value to prove that the call writes the flag in both directions. For
        // answer 1 it starts true and has to come back false.
        bool cancelled = !c.cancelled;
        EXPECT_EQ(tq::os::yesNoCancelBox("T", "M", true, &cancelled), c.yes) << c.answer;
        EXPECT_EQ(cancelled, c.cancelled) << c.answer;
        cancelled = !c.cancelled;
        EXPECT_EQ(tq::os::questionBox("T", "M", tq::os::DialogType::YesNoCancel, true, &cancelled), c.yes);
        EXPECT_EQ(cancelled, c.cancelled) << c.answer;
        EXPECT_EQ(tq::os::yesNoCancelBox("T", "M", true, nullptr), c.yes); // no flag asked for
    }
}

TEST(MessageBoxes, CancelledFlagOnlyForThreeButtons)
{
    FakeBackend fake;
    // In a two-button box 0 is an ordinary refusal, so it must not raise the flag, even for the
    // button labelled Cancel.
    fake.messageAnswer = 0;
    bool cancelled = false;
    EXPECT_FALSE(tq::os::questionBox("T", "M", tq::os::DialogType::OkCancel, true, &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(tq::os::questionBox("T", "M", tq::os::DialogType::YesNo, true, &cancelled));
    EXPECT_FALSE(cancelled);

    // An unknown type shows nothing and leaves the flag alone.
    fake.calls.clear();
    // With this answer a box that was shown after all would return true, so the false below shows
    // that the type was turned away first.
    fake.messageAnswer = 1;
    // Both starting values are needed: with false alone, a call that reset the flag would look the
    // same as one that left it alone.
    for (bool const before : {false, true}) {
        cancelled = before;
        EXPECT_FALSE(tq::os::questionBox("T", "M", static_cast<tq::os::DialogType>(3), true, &cancelled));
        EXPECT_EQ(cancelled, before);
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST(MessageBoxes, BeepAndInput)
{
    FakeBackend fake;
    tq::os::beep();
    EXPECT_EQ(fake.last().function, "beep");

    fake.reply = "typed text";
    EXPECT_EQ(tq::os::inputBox("Name", "Enter a name", "default"), "typed text");
    EXPECT_EQ(fake.last().args, (Strings{"Name", "Enter a name", "default"}));
    // No reply means cancelled. The caller gets an empty text, not the default, and so cannot tell
    // a cancel from an emptied input field.
    fake.reply = std::nullopt;
    EXPECT_EQ(tq::os::inputBox("Name", "Enter a name", "default"), "");
    fake.reply = "";
    EXPECT_EQ(tq::os::inputBox("Name", "Enter a name", "default"), "");
}

// ---- The colour picker ---------------------------------------------------------------------

TEST(ColorPicker, BytesOffered)
{
    struct Case {
        double r, g, b;
        unsigned char bytes[3];
    };
    // Halves round away from zero, which shows for negative input: -1.5 * 255 = -382.5 becomes
    // -383, and -383 + 512 = 129. Adding 0.5 and flooring would give -382 and therefore 130.
    Case const cases[] = {
        {0.5, 0.25, 1.0, {128, 64, 255}},          // 127.5 and 63.75 round up
        {0.0, 1.0 / 255.0, 0.002, {0, 1, 1}},      // 0.51 rounds to 1
        {127.49 / 255.0, 0.9999, 1.0, {127, 255, 255}},
        {2.0, -1.5, 1.5, {254, 129, 127}}, // outside 0..1: low 8 bits of 510, -383 and 383
    };
    for (Case const& c : cases) {
        // No case expects a 9, so a byte that the conversion skipped would show.
        unsigned char bytes[3] = {9, 9, 9};
        tq::os::impl::colorToBytes(RgbT<double>{{c.r, c.g, c.b}}, bytes);
        EXPECT_EQ(bytes[0], c.bytes[0]) << c.r;
        EXPECT_EQ(bytes[1], c.bytes[1]) << c.g;
        EXPECT_EQ(bytes[2], c.bytes[2]) << c.b;
    }
}

TEST(ColorPicker, PickedAndCancelled)
{
    FakeBackend fake;
    fake.reply = "#ff8000";
    fake.pickedRgb[0] = 255;
    fake.pickedRgb[1] = 128;
    fake.pickedRgb[2] = 0;
    expectColor(tq::os::chooseColor("Colour", RgbT<double>{{0.5, 0.25, 1.0}}), 1.0, 128.0 / 255.0, 0.0);
    EXPECT_EQ(fake.last().args, (Strings{"Colour", "<null>"})); // no hexadecimal default
    // The offered bytes are the rounded start colour: 0.5 * 255 = 127.5 gives 128 and 0.25 * 255 =
    // 63.75 gives 64.
    EXPECT_EQ(fake.last().rgb[0], 128);
    EXPECT_EQ(fake.last().rgb[1], 64);
    EXPECT_EQ(fake.last().rgb[2], 255);

    // Cancelled: the given colour exactly, not its byte-rounded form.
    fake.reply = std::nullopt;
    // 0.123456789 * 255 is about 31.48, so a trip through bytes would return 31 / 255, about
    // 0.1216, and fail the exact comparison.
    expectColor(tq::os::chooseColor("Colour", RgbT<double>{{0.123456789, 0.5, 0.987654321}}), 0.123456789, 0.5,
                0.987654321);
}

TEST(ColorPicker, DarkestBytesAreScaledLikeAnyOther)
{
    FakeBackend fake;
    // The reply text stays the same while the picked bytes change below, which shows that it only
    // signals a pick and that the colour is read from the bytes.
    fake.reply = "#010101";
    struct Case {
        unsigned char bytes[3];
    };
    // Bytes of 1 have to come back as 1 / 255, about 0.004. Code that took such small numbers for
    // values already in 0..1 would turn {1, 1, 1} into white.
    for (Case const& c : {Case{{1, 1, 1}}, Case{{0, 0, 0}}, Case{{0, 1, 0}}, Case{{2, 2, 2}}}) {
        for (int i = 0; i < 3; ++i)
            fake.pickedRgb[i] = c.bytes[i];
        // A near-black pick stays near black.
        expectColor(tq::os::chooseColor("Colour", RgbT<double>{{0.5, 0.5, 0.5}}), c.bytes[0] / 255.0,
                    c.bytes[1] / 255.0, c.bytes[2] / 255.0);
    }
}

// ---- The desktop backend ---------------------------------------------------------------------

TEST(MessageBoxDesktop, ArgumentVectors)
{
    struct Case {
        char const* dialog;
        char const* icon;
        int defaultButton;
        Argv argv;
    };
    // Vectors are compared whole, so the order of options counts too. The icon option appears only
    // when the icon differs from the one the box kind implies: a question icon on an ok box needs
    // it, on a --question box it does not. Default button 0 adds --default-cancel, except for an
    // ok box, which has no second button. With three buttons, Yes and Cancel take the two standard
    // places and No becomes the extra button.
    Case const cases[] = {
        {"ok", "info", 1, {"zenity", "--info", "--title=T", "--no-markup", "--text=M"}},
        {"ok", "warning", 1, {"zenity", "--warning", "--title=T", "--no-markup", "--text=M"}},
        {"ok", "error", 0, {"zenity", "--error", "--title=T", "--no-markup", "--text=M"}},
        {"ok",
         "question",
         1,
         {"zenity", "--info", "--title=T", "--no-markup", "--icon-name=dialog-question", "--text=M"}},
        {"okcancel",
         "question",
         1,
         {"zenity", "--question", "--title=T", "--no-markup", "--ok-label=OK", "--cancel-label=Cancel", "--text=M"}},
        {"okcancel",
         "warning",
         0,
         {"zenity", "--question", "--title=T", "--no-markup", "--icon-name=dialog-warning", "--ok-label=OK",
          "--cancel-label=Cancel", "--default-cancel", "--text=M"}},
        {"yesno",
         "question",
         0,
         {"zenity", "--question", "--title=T", "--no-markup", "--ok-label=Yes", "--cancel-label=No",
          "--default-cancel", "--text=M"}},
        {"yesnocancel",
         "question",
         1,
         {"zenity", "--question", "--title=T", "--no-markup", "--ok-label=Yes", "--cancel-label=Cancel",
          "--extra-button=No", "--text=M"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::dialog::messageBoxArgs("T", "M", c.dialog, c.icon, c.defaultButton), c.argv)
            << c.dialog << " " << c.icon;
}

// Title and text are each joined to their option with an equals sign in a single argument, so a
// leading dash or a space cannot start a new option. Markup, backslashes and dollar signs must
// arrive unchanged, with --no-markup telling the program to show tags as text.
TEST(MessageBoxDesktop, TextsStayPlainAndInPlace)
{
    Argv const argv =
        tq::dialog::messageBoxArgs("-x --title", "<b>bold</b> & \\n $(id)", "ok", "info", 1);
    EXPECT_EQ(argv, (Argv{"zenity", "--info", "--title=-x --title", "--no-markup", "--text=<b>bold</b> & \\n $(id)"}));
    EXPECT_EQ(tq::dialog::inputBoxArgs("T", "<i>M</i>", "-d"),
              (Argv{"zenity", "--entry", "--title=T", "--no-markup", "--text=<i>M</i>", "--entry-text=-d"}));
    // Null texts become empty values; the options themselves stay, so the vector keeps its length
    // and order.
    EXPECT_EQ(tq::dialog::inputBoxArgs(nullptr, nullptr, nullptr),
              (Argv{"zenity", "--entry", "--title=", "--no-markup", "--text=", "--entry-text="}));
}

TEST(MessageBoxDesktop, AnswersFromTheProgram)
{
    using tq::dialog::ProcessResult;
    struct Case {
        char const* dialog;
        ProcessResult result;
        int answer;
    };
    // Exit code 1 alone is ambiguous with three buttons, so the printed label decides: "No" with
    // exit 1 is 2, nothing printed with exit 1 is 0. The label counts only for yesnocancel and
    // only with exit 1; the same output from a yesno box is a plain 0. When the first member is
    // false, the exit code of 0 beside it must not be read as Yes.
    Case const cases[] = {
        {"ok", {true, 0, ""}, 1},
        {"ok", {true, 1, ""}, 0},
        {"okcancel", {true, 0, ""}, 1},
        {"okcancel", {true, 1, ""}, 0},
        {"yesno", {true, 1, "No\n"}, 0},
        {"yesnocancel", {true, 0, ""}, 1},
        {"yesnocancel", {true, 1, "No\n"}, 2}, // the extra button
        {"yesnocancel", {true, 1, ""}, 0},     // Cancel or the window closed
        {"yesnocancel", {true, 5, "No\n"}, 0},
        {"yesnocancel", {true, -1, ""}, 0},
        {"yesnocancel", {false, 0, ""}, 0}, // the program is not there
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::dialog::messageBoxAnswer(c.dialog, c.result), c.answer)
            << c.dialog << " exit " << c.result.exitCode;
}

TEST(MessageBoxDesktop, ColourTexts)
{
    struct Case {
        char const* text;
        bool ok;
        unsigned char rgb[3];
    };
    // Blanks around the numbers and an alpha value are accepted, the alpha being dropped. The
    // closing bracket, three numbers of at most 255, and exactly six hexadecimal digits are
    // required.
    Case const cases[] = {
        {"rgb(128,64,32)", true, {128, 64, 32}},
        {"rgb( 1, 2 ,3)", true, {1, 2, 3}},
        {"rgba(1,2,3,0.5)", true, {1, 2, 3}},
        {"#FF8000", true, {255, 128, 0}},
        {"#ff8000", true, {255, 128, 0}},
        {"#ff800", false, {}},
        {"#ff80001", false, {}},
        {"#gg8000", false, {}},
        {"rgb(256,0,0)", false, {}},
        {"rgb(1,2)", false, {}},
        {"rgb(1,2,3", false, {}},
        {"rgb(,2,3)", false, {}},
        {"rgba(1,2,3", false, {}},
        {"hsl(1,2,3)", false, {}},
        {"", false, {}},
    };
    for (Case const& c : cases) {
        // No accepted colour contains a 7, so this filling shows both a byte left unwritten on
        // success and one overwritten on failure.
        unsigned char rgb[3] = {7, 7, 7};
        EXPECT_EQ(tq::dialog::parseColor(c.text, rgb), c.ok) << c.text;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rgb[i], c.ok ? c.rgb[i] : 7) << c.text; // untouched on failure
    }
    unsigned char const rgb[3] = {255, 128, 0};
    EXPECT_EQ(tq::dialog::hexColor(rgb), "#ff8000");
}

TEST(MessageBoxDesktop, ColourThroughTheProgram)
{
    DisplayGuard display(true);
    // The backend receives the function that runs a program as a pointer, which is why FakeRunner
    // keeps its answer and its list of runs in static members.
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);
    unsigned char const offered[3] = {128, 64, 32};
    unsigned char picked[3] = {0, 0, 0};

    FakeRunner::answer(0, "rgb(255,128,0)\n");
    // One pick is reported twice: as bytes in the last argument and as lower-case hexadecimal text
    // in the return value. The offered bytes 128, 64, 32 go out as 80, 40, 20 in hexadecimal.
    EXPECT_EQ(desktop.colorChooser("C", nullptr, offered, picked), "#ff8000");
    EXPECT_EQ(FakeRunner::runs[0],
              (Argv{"zenity", "--color-selection", "--title=C", "--no-markup", "--color=#804020"}));
    EXPECT_EQ(picked[0], 255);
    EXPECT_EQ(picked[1], 128);
    EXPECT_EQ(picked[2], 0);

    // A hexadecimal default wins over the bytes.
    FakeRunner::answer(0, "rgb(1,2,3)\n");
    desktop.colorChooser("C", "#0A0B0C", offered, picked);
    // Index 0 is the latest run again, so answer() also begins a new list. The default was given
    // in capitals and comes out in lower case.
    EXPECT_EQ(FakeRunner::runs[0].back(), "--color=#0a0b0c");

    // Cancelled, or an answer that is no colour: no reply, the result untouched.
    for (std::string const out : {"", "purple\n"}) {
        // Two different failures: empty output with exit 1 is a cancel, while "purple" comes with
        // exit 0, so success of the program alone is not enough.
        FakeRunner::answer(out.empty() ? 1 : 0, out);
        unsigned char untouched[3] = {9, 9, 9};
        EXPECT_FALSE(desktop.colorChooser("C", nullptr, offered, untouched)) << out;
        EXPECT_EQ(untouched[0], 9);
    }
}

TEST(MessageBoxDesktop, NoDisplayIsACancel)
{
    DisplayGuard display(false);
    // A willing answer is prepared although no run may happen; if the backend started the program
    // anyway, the messageBox checks below would see 1 instead of 0.
    FakeRunner::answer(0, "yes\n");
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);
    unsigned char const offered[3] = {1, 2, 3};
    unsigned char picked[3] = {0, 0, 0};
    // The default button is 1 here, yet without a display the result is the refusal, so nothing is
    // confirmed that the user never saw.
    EXPECT_EQ(desktop.messageBox("T", "M", "yesno", "question", 1), 0);
    EXPECT_EQ(desktop.messageBox("T", "M", "yesnocancel", "question", 1), 0); // 0 is Cancel
    EXPECT_FALSE(desktop.inputBox("T", "M", "d"));
    EXPECT_FALSE(desktop.colorChooser("T", nullptr, offered, picked));
    EXPECT_TRUE(FakeRunner::runs.empty());

    // The public calls with the real desktop backend installed.
    bool cancelled = false;
    EXPECT_FALSE(tq::os::yesNoCancelBox("T", "M", true, &cancelled));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(tq::os::okCancelBox("T", "M", true));
    EXPECT_EQ(tq::os::inputBox("T", "M", "default"), "");
    // Without a display the picker acts as if cancelled and hands back the start colour, not a
    // rounded or black one.
    expectColor(tq::os::chooseColor("T", RgbT<double>{{0.1, 0.2, 0.3}}), 0.1, 0.2, 0.3);
    tq::os::infoBox("T", "M"); // returns at once
}

TEST(MessageBoxDesktop, AnswersThroughTheProgram)
{
    DisplayGuard display(true);
    tq::dialog::ZenityBackend desktop(&FakeRunner::run);

    FakeRunner::answer(1, "No\n");
    EXPECT_EQ(desktop.messageBox("T", "M", "yesnocancel", "question", 1), 2);
    FakeRunner::answer(0, "");
    EXPECT_EQ(desktop.messageBox("T", "M", "okcancel", "question", 1), 1);
    FakeRunner::answer(0, "two words \n");
    // Only the line end that the program adds is removed; the blank before it belongs to what the
    // user typed.
    EXPECT_EQ(desktop.inputBox("T", "M", "d"), "two words ");
    FakeRunner::answer(1, "");
    EXPECT_FALSE(desktop.inputBox("T", "M", "d"));
}
