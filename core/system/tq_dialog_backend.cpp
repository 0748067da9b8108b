/*
 * Serves the tinyfd_ dialog calls by forwarding each to the current backend, which is the one a
 * host installed or else a built-in one that runs zenity. In the built-in backend a call goes
 * through three stages: an argument builder turns the request into an argument vector, the runner
 * starts the program and collects its output and exit code, and an answer function turns those
 * into a reply. Builders and answer functions start no process themselves, so they can be
 * exercised without a display. The backend pointer is the state shared between calls, and it is
 * atomic.
 */
#include "core/system/tq_dialog_backend.h"

#include "core/system/tq_os.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The child is given the host's whole environment,
// which is also where it finds its display.
extern char** environ;

namespace tq::dialog {

// ---- Current backend --------------------------------------------------------------

namespace {

// Null means that no replacement is installed and the desktop backend answers. The pointer owns
// nothing.
std::atomic<Backend*> s_backend{nullptr};

Backend& desktopBackend()
{
    // Built on first use, and the language makes that initialization thread-safe.
    static ZenityBackend desktop;
    return desktop;
}

// Constructing a std::string from a null pointer is undefined, so null texts become empty ones
// here.
std::string text(char const* p) { return p ? std::string(p) : std::string(); }

// Null equals nothing, not even another null, so a null type or icon name falls through to the
// default case of whoever asks.
bool equal(char const* a, char const* b) { return a && std::strcmp(a, b) == 0; }

} // namespace

Backend& backend()
{
    // The acquire pairs with the release in setBackend: a thread that sees a new pointer also sees
    // what the installer wrote into the object before installing it.
    Backend* b = s_backend.load(std::memory_order_acquire);
    return b ? *b : desktopBackend();
}

// Returns the backend installed before, or null if the built-in one was in effect; passing that
// value back restores the earlier state. The old object is not deleted, and a call already running
// on another thread may still be using it, so its owner must keep it alive until such calls end.
Backend* setBackend(Backend* b) { return s_backend.exchange(b, std::memory_order_acq_rel); }

void tinyfd_beep() { backend().beep(); }

int tinyfd_messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                      int defaultButton)
{
    return backend().messageBox(title, message, dialogType, iconType, defaultButton);
}

Reply tinyfd_inputBox(char const* title, char const* message, char const* defaultInput)
{
    return backend().inputBox(title, message, defaultInput);
}

Reply tinyfd_colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                          unsigned char resultRgb[3])
{
    return backend().colorChooser(title, defaultHexRgb, defaultRgb, resultRgb);
}

Reply tinyfd_openFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                            char const* description, int allowMultiple)
{
    return backend().openFileDialog(title, defaultPath, patternCount, patterns, description, allowMultiple);
}

Reply tinyfd_saveFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                            char const* description)
{
    return backend().saveFileDialog(title, defaultPath, patternCount, patterns, description);
}

Reply tinyfd_selectFolderDialog(char const* title, char const* defaultPath)
{
    return backend().selectFolderDialog(title, defaultPath);
}

// ---- Running the dialog program ------------------------------------------------------

ProcessResult runProcess(Argv const& argv)
{
    // This untouched result is also what the early failure paths return, so callers tell "could
    // not run" from "ran" by the started flag.
    ProcessResult result;
    if (argv.empty() || argv[0].empty())
        return result;

    // Close-on-exec, so a program another thread starts meanwhile cannot keep
    // the write end open and make the read below wait for it.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit close-on-exec, so it survives into the
    // program while both original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The toolkit's warnings are of no use to the caller.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The host's blocked or ignored signals are not the dialog's business.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the signal mask and the default set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow from argv, which must stay unchanged until the spawn returns. The list
    // needs its closing null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string const& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // Looks the program up in PATH. The error comes back as the return value, not through errno.
    int const rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end before reading; otherwise the pipe would never report
    // end of file and the loop below would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    result.started = true;

    // Output is drained before waiting for the exit. In the opposite order, a child that fills the
    // pipe would block on its write while the parent waits for it to end.
    char buffer[4096];
    for (;;) {
        ssize_t const n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return result;
    }
    // A child killed by a signal has no exit status, so exitCode then keeps its initial value.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Looks only at the variables and makes no connection. A variable set to an empty text counts as
// absent.
bool displayAvailable() { return !os::getEnv("DISPLAY").isEmpty() || !os::getEnv("WAYLAND_DISPLAY").isEmpty(); }

// ---- Argument vectors ----------------------------------------------------------------

namespace {

// Every dialog shows its texts as they are: no markup, whatever the caller wrote.
Argv startArgs(char const* kind, char const* title)
{
    return Argv{"zenity", kind, "--title=" + text(title), "--no-markup"};
}

char const* iconName(char const* iconType)
{
    if (equal(iconType, "warning"))
        return "dialog-warning";
    if (equal(iconType, "error"))
        return "dialog-error";
    if (equal(iconType, "question"))
        return "dialog-question";
    return "dialog-information";
}

} // namespace

Argv messageBoxArgs(char const* title, char const* message, char const* dialogType, char const* iconType,
                    int defaultButton)
{
    bool const okCancel = equal(dialogType, "okcancel");
    bool const yesNo = equal(dialogType, "yesno");
    bool const yesNoCancel = equal(dialogType, "yesnocancel");

    Argv args;
    // A null or unrecognized dialogType ends up here too.
    if (!okCancel && !yesNo && !yesNoCancel) {
        // One button: the dialog kind carries the icon.
        char const* kind = equal(iconType, "warning") ? "--warning" : equal(iconType, "error") ? "--error" : "--info";
        args = startArgs(kind, title);
        if (equal(iconType, "question"))
            args.push_back(std::string("--icon-name=") + iconName(iconType));
    } else {
        args = startArgs("--question", title);
        // The question kind brings its own icon, so one is named only when the caller wants a
        // different one.
        if (!equal(iconType, "question"))
            args.push_back(std::string("--icon-name=") + iconName(iconType));
        if (okCancel) {
            args.push_back("--ok-label=OK");
            args.push_back("--cancel-label=Cancel");
        } else if (yesNo) {
            args.push_back("--ok-label=Yes");
            args.push_back("--cancel-label=No");
        } else {
            args.push_back("--ok-label=Yes");
            args.push_back("--cancel-label=Cancel");
            args.push_back("--extra-button=No");
        }
        // Makes the cancel button the default, which is labelled "No" in a yesno dialog and
        // "Cancel" in the other two.
        if (defaultButton == 0)
            args.push_back("--default-cancel");
    }
    args.push_back("--text=" + text(message));
    return args;
}

Argv inputBoxArgs(char const* title, char const* message, char const* defaultInput)
{
    Argv args = startArgs("--entry", title);
    args.push_back("--text=" + text(message));
    args.push_back("--entry-text=" + text(defaultInput));
    return args;
}

Argv colorChooserArgs(char const* title, unsigned char const rgb[3])
{
    Argv args = startArgs("--color-selection", title);
    args.push_back("--color=" + hexColor(rgb));
    return args;
}

Argv fileDialogArgs(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                    char const* description, bool save, bool allowMultiple)
{
    Argv args = startArgs("--file-selection", title);
    // Saving takes precedence: allowMultiple has no effect when save is set.
    if (save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    } else if (allowMultiple) {
        args.push_back("--multiple");
        // Several chosen paths come back as one text, such as "/a/x|/a/y", which is passed on to
        // the caller unsplit.
        args.push_back("--separator=|");
    }
    if (defaultPath && *defaultPath)
        args.push_back(std::string("--filename=") + defaultPath);
    if (patternCount > 0 && patterns) {
        std::string list;
        for (int i = 0; i < patternCount; ++i) {
            if (!patterns[i] || !*patterns[i])
                continue;
            if (!list.empty())
                list += ' ';
            list += patterns[i];
        }
        if (!list.empty()) {
            // The program reads "name | patterns": a '|' of the name would
            // end it early and turn the rest into patterns.
            std::string name = text(description);
            for (char& c : name) {
                if (c == '|')
                    c = '/';
            }
            // With description "Images" and patterns "*.png" and "*.jpg" this gives
            // "--file-filter=Images | *.png *.jpg"; without a description, the patterns alone.
            args.push_back("--file-filter=" + (name.empty() ? list : name + " | " + list));
        }
    }
    return args;
}

Argv folderDialogArgs(char const* title, char const* defaultPath)
{
    Argv args = startArgs("--file-selection", title);
    args.push_back("--directory");
    if (defaultPath && *defaultPath)
        args.push_back(std::string("--filename=") + defaultPath);
    return args;
}

// ---- Answers ---------------------------------------------------------------------------

int messageBoxAnswer(char const* dialogType, ProcessResult const& result)
{
    if (!result.started)
        return 0;
    if (result.exitCode == 0)
        return 1;
    // The extra button closes with status 1 and prints its label.
    if (equal(dialogType, "yesnocancel") && result.exitCode == 1 && textAnswer({true, 0, result.out}) == "No")
        return 2;
    // Cancelling, closing and failing to start share 0, as does the "No" of a yesno dialog. Only
    // yesnocancel reports "No" as 2: output "No\n" is passed to textAnswer with exit code 0, which
    // strips the newline so that the comparison matches.
    return 0;
}

Reply textAnswer(ProcessResult const& result)
{
    if (!result.started || result.exitCode != 0)
        return std::nullopt;
    // An accepted but empty entry yields an empty string, which differs from the nullopt of a
    // cancelled one. Only the one final newline is removed, so others in the text survive.
    std::string out = result.out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal byte at p, with optional spaces around it; p moves past it.
bool readByte(char const*& p, unsigned char& out)
{
    while (*p == ' ')
        ++p;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Checked after every digit, so a long run of digits cannot overflow the int: "256" fails
        // at 25 * 10 + 6.
        if (value > 255)
            return false;
        ++p;
        ++digits;
    }
    while (*p == ' ')
        ++p;
    if (digits == 0)
        return false;
    out = static_cast<unsigned char>(value);
    return true;
}

} // namespace

bool parseHexColor(char const* s, unsigned char rgb[3])
{
    if (!s)
        return false;
    if (*s == '#')
        ++s;
    // The exact length keeps the indexing below inside the text.
    if (std::strlen(s) != 6)
        return false;
    unsigned char bytes[3];
    for (int i = 0; i < 3; ++i) {
        int const hi = hexDigit(s[2 * i]);
        int const lo = hexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // Written only once all six digits are valid. colorChooser relies on a failed parse leaving
    // its array untouched.
    std::memcpy(rgb, bytes, 3);
    return true;
}

bool parseColor(std::string const& s, unsigned char rgb[3])
{
    if (!s.empty() && s[0] == '#')
        return parseHexColor(s.c_str(), rgb);

    bool const alpha = s.rfind("rgba(", 0) == 0;
    if (!alpha && s.rfind("rgb(", 0) != 0)
        return false;
    // Skips the prefix, 5 characters for "rgba(" and 4 for "rgb(". For "rgb(255,0,16)" the bytes
    // are followed by ',', ',' and ')'; with an opacity the third is followed by ',' as well.
    char const* p = s.c_str() + (alpha ? 5 : 4);
    unsigned char bytes[3];
    for (int i = 0; i < 3; ++i) {
        if (!readByte(p, bytes[i]))
            return false;
        char const expected = i < 2 || alpha ? ',' : ')';
        if (*p != expected)
            return false;
        ++p;
    }
    // The opacity is not part of the answer; the text must still close.
    if (alpha && s.back() != ')')
        return false;
    std::memcpy(rgb, bytes, 3);
    return true;
}

std::string hexColor(unsigned char const rgb[3])
{
    // Exactly '#', six digits and the terminating null: 255, 0, 16 becomes "#ff0010".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return buffer;
}

// ---- The desktop backend -------------------------------------------------------------------

std::optional<ProcessResult> ZenityBackend::run(Argv const& argv) const
{
    // Without a display nothing is started, and the dialog methods report this just like a
    // cancelled dialog.
    if (!displayAvailable())
        return std::nullopt;
    return m_runner(argv);
}

void ZenityBackend::beep()
{
    // The dialog program has no sound of its own: the terminal bell, if any.
    if (isatty(STDERR_FILENO)) {
        // Reached only for a terminal, so a redirected error stream gets no stray control byte.
        ssize_t const n = write(STDERR_FILENO, "\a", 1);
        (void)n;
    }
}

int ZenityBackend::messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                              int defaultButton)
{
    auto result = run(messageBoxArgs(title, message, dialogType, iconType, defaultButton));
    return result ? messageBoxAnswer(dialogType, *result) : 0;
}

Reply ZenityBackend::inputBox(char const* title, char const* message, char const* defaultInput)
{
    auto result = run(inputBoxArgs(title, message, defaultInput));
    return result ? textAnswer(*result) : std::nullopt;
}

Reply ZenityBackend::colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                                  unsigned char resultRgb[3])
{
    // The starting colour is defaultHexRgb if it parses, else defaultRgb if given, else black.
    unsigned char start[3] = {0, 0, 0};
    if (!parseHexColor(defaultHexRgb, start) && defaultRgb)
        std::memcpy(start, defaultRgb, 3);

    auto result = run(colorChooserArgs(title, start));
    if (!result)
        return std::nullopt;
    Reply answer = textAnswer(*result);
    unsigned char chosen[3];
    if (!answer || !parseColor(*answer, chosen))
        return std::nullopt;
    // The caller's array changes only on success and may be null. The returned text is rebuilt
    // from the bytes, so it has the #rrggbb form whichever notation the program printed.
    if (resultRgb)
        std::memcpy(resultRgb, chosen, 3);
    return hexColor(chosen);
}

Reply ZenityBackend::openFileDialog(char const* title, char const* defaultPath, int patternCount,
                                    char const* const* patterns, char const* description, int allowMultiple)
{
    auto result = run(fileDialogArgs(title, defaultPath, patternCount, patterns, description, false, allowMultiple));
    return result ? textAnswer(*result) : std::nullopt;
}

Reply ZenityBackend::saveFileDialog(char const* title, char const* defaultPath, int patternCount,
                                    char const* const* patterns, char const* description)
{
    auto result = run(fileDialogArgs(title, defaultPath, patternCount, patterns, description, true, false));
    return result ? textAnswer(*result) : std::nullopt;
}

Reply ZenityBackend::selectFolderDialog(char const* title, char const* defaultPath)
{
    auto result = run(folderDialogArgs(title, defaultPath));
    return result ? textAnswer(*result) : std::nullopt;
}

} // namespace tq::dialog
