#pragma once

// The desktop dialogs behind the message boxes (tq_msgbox.h) and the file
// dialogs (tq_dialogs.h). The library never opens one by itself: hosts call
// those functions, which reach the desktop through one replaceable backend.
//
// The desktop backend runs the "zenity" program with an argument vector (no
// shell ever reads a caller's text) and plain-text dialog texts. Without a
// display (neither DISPLAY nor WAYLAND_DISPLAY set), or when the program
// cannot be started, every dialog answers as if the user had cancelled it.
//
// Library-internal: nothing here is exported.

#include <optional>
#include <string>
#include <vector>

namespace tq::dialog {

// A dialog's text answer; no value when the dialog was cancelled or closed,
// or could not be shown.
using Reply = std::optional<std::string>;

// The calls the dialogs of the library make. Texts are NUL-terminated UTF-8.
class Backend {
public:
    virtual ~Backend() = default;

    virtual void beep() = 0;
    // dialogType: "ok", "okcancel", "yesno", "yesnocancel";
    // iconType: "info", "warning", "error", "question";
    // defaultButton: 1 for OK or Yes, 0 for Cancel or No.
    // Answers 1 for OK or Yes, 0 for Cancel or No (in a yes/no/cancel box 2
    // for No and 0 for Cancel); a box that cannot be shown answers 0.
    virtual int messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                           int defaultButton) = 0;
    virtual Reply inputBox(char const* title, char const* message, char const* defaultInput) = 0;
    // defaultHexRgb ("#rrggbb") wins over defaultRgb when not null. On an
    // answer resultRgb holds the chosen bytes and the reply their "#rrggbb" text.
    virtual Reply colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                               unsigned char resultRgb[3]) = 0;
    // With allowMultiple the reply holds the chosen paths separated by '|'.
    virtual Reply openFileDialog(char const* title, char const* defaultPath, int patternCount,
                                 char const* const* patterns, char const* description, int allowMultiple) = 0;
    virtual Reply saveFileDialog(char const* title, char const* defaultPath, int patternCount,
                                 char const* const* patterns, char const* description) = 0;
    virtual Reply selectFolderDialog(char const* title, char const* defaultPath) = 0;
};

// The backend the dialogs use: the desktop one unless replaced.
Backend& backend();
// Installs b (null restores the desktop backend) and returns the one it
// replaces. The caller keeps b alive while it is installed.
Backend* setBackend(Backend* b);

// The same calls, forwarded to the current backend.
void tinyfd_beep();
int tinyfd_messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                      int defaultButton);
Reply tinyfd_inputBox(char const* title, char const* message, char const* defaultInput);
Reply tinyfd_colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                          unsigned char resultRgb[3]);
Reply tinyfd_openFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                            char const* description, int allowMultiple);
Reply tinyfd_saveFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                            char const* description);
Reply tinyfd_selectFolderDialog(char const* title, char const* defaultPath);

// ---- The desktop backend, in testable pieces -------------------------------------

using Argv = std::vector<std::string>;

struct ProcessResult {
    bool started = false; // false: the program could not be started
    int exitCode = -1;    // -1 when it did not exit normally
    std::string out;      // everything it wrote to standard output
};

// Runs argv[0] (searched on PATH) with argv, standard input and error on
// /dev/null, and waits for it.
ProcessResult runProcess(Argv const& argv);

bool displayAvailable();

// Argument vectors. Every value travels in the same element as its option
// ("--title=..."), so a text that starts with '-' can never become an option.
Argv messageBoxArgs(char const* title, char const* message, char const* dialogType, char const* iconType,
                    int defaultButton);
Argv inputBoxArgs(char const* title, char const* message, char const* defaultInput);
Argv colorChooserArgs(char const* title, unsigned char const rgb[3]);
Argv fileDialogArgs(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                    char const* description, bool save, bool allowMultiple);
Argv folderDialogArgs(char const* title, char const* defaultPath);

// Answers read from the program's outcome.
int messageBoxAnswer(char const* dialogType, ProcessResult const& result);
// The output without its final line feed when the program answered; none otherwise.
Reply textAnswer(ProcessResult const& result);
// "rgb(r,g,b)", "rgba(r,g,b,a)" or "#rrggbb"; false for anything else.
bool parseColor(std::string const& text, unsigned char rgb[3]);
std::string hexColor(unsigned char const rgb[3]);
// "#rrggbb" (the '#' optional); false for anything else.
bool parseHexColor(char const* text, unsigned char rgb[3]);

class ZenityBackend : public Backend {
public:
    using Runner = ProcessResult (*)(Argv const& argv);

    // The runner is replaceable so the whole path can be tested without a desktop.
    explicit ZenityBackend(Runner runner = &runProcess) : m_runner(runner) {}

    void beep() override;
    int messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                   int defaultButton) override;
    Reply inputBox(char const* title, char const* message, char const* defaultInput) override;
    Reply colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                       unsigned char resultRgb[3]) override;
    Reply openFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                         char const* description, int allowMultiple) override;
    Reply saveFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                         char const* description) override;
    Reply selectFolderDialog(char const* title, char const* defaultPath) override;

private:
    // Runs only when a display is there: without one nothing is started.
    std::optional<ProcessResult> run(Argv const& argv) const;

    Runner m_runner;
};

} // namespace tq::dialog
