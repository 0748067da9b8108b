#pragma once

// Shared by the dialog and message-box tests: a scripted backend in place of
// the desktop, a scripted process runner for the desktop backend, and a guard
// that sets or clears the display variables for one test.

#include "core/system/tq_dialog_backend.h"
#include "core/system/tq_os.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dialog_test {

using tq::dialog::Argv;
using tq::dialog::ProcessResult;
using tq::dialog::Reply;

// Records every call with its arguments and answers from a script.
class FakeBackend : public tq::dialog::Backend {
public:
    struct Call {
        std::string function;
        std::vector<std::string> args; // the text arguments, null as "<null>"
        std::vector<std::string> patterns;
        int number = -1; // defaultButton or allowMultiple
        unsigned char rgb[3] = {0, 0, 0};
    };

    std::vector<Call> calls;
    int messageAnswer = 0;
    Reply reply;
    unsigned char pickedRgb[3] = {0, 0, 0};

    FakeBackend() { m_previous = tq::dialog::setBackend(this); }
    ~FakeBackend() override { tq::dialog::setBackend(m_previous); }

    Call const& last() const { return calls.back(); }

    void beep() override { calls.push_back({"beep", {}, {}, -1, {}}); }

    int messageBox(char const* title, char const* message, char const* dialogType, char const* iconType,
                   int defaultButton) override
    {
        calls.push_back({"messageBox", {s(title), s(message), s(dialogType), s(iconType)}, {}, defaultButton, {}});
        return messageAnswer;
    }

    Reply inputBox(char const* title, char const* message, char const* defaultInput) override
    {
        calls.push_back({"inputBox", {s(title), s(message), s(defaultInput)}, {}, -1, {}});
        return reply;
    }

    Reply colorChooser(char const* title, char const* defaultHexRgb, unsigned char const defaultRgb[3],
                       unsigned char resultRgb[3]) override
    {
        Call call{"colorChooser", {s(title), s(defaultHexRgb)}, {}, -1, {}};
        for (int i = 0; i < 3; ++i)
            call.rgb[i] = defaultRgb[i];
        calls.push_back(call);
        if (reply) {
            for (int i = 0; i < 3; ++i)
                resultRgb[i] = pickedRgb[i];
        }
        return reply;
    }

    Reply openFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                         char const* description, int allowMultiple) override
    {
        calls.push_back({"openFileDialog", {s(title), s(defaultPath), s(description)},
                         list(patternCount, patterns), allowMultiple, {}});
        return reply;
    }

    Reply saveFileDialog(char const* title, char const* defaultPath, int patternCount, char const* const* patterns,
                         char const* description) override
    {
        calls.push_back(
            {"saveFileDialog", {s(title), s(defaultPath), s(description)}, list(patternCount, patterns), -1, {}});
        return reply;
    }

    Reply selectFolderDialog(char const* title, char const* defaultPath) override
    {
        calls.push_back({"selectFolderDialog", {s(title), s(defaultPath)}, {}, -1, {}});
        return reply;
    }

private:
    static std::string s(char const* p) { return p ? p : "<null>"; }

    static std::vector<std::string> list(int n, char const* const* p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(s(p[i]));
        return out;
    }

    tq::dialog::Backend* m_previous = nullptr;
};

// The desktop backend's program, scripted: records the argument vectors and
// answers with a fixed outcome.
struct FakeRunner {
    static inline std::vector<Argv> runs;
    static inline ProcessResult result;

    static ProcessResult run(Argv const& argv)
    {
        runs.push_back(argv);
        return result;
    }

    static void answer(int exitCode, std::string out)
    {
        runs.clear();
        result = ProcessResult{true, exitCode, std::move(out)};
    }
};

// Sets DISPLAY (or clears both display variables) for one test and restores them.
class DisplayGuard {
public:
    explicit DisplayGuard(bool display)
        : m_display(tq::os::getEnv("DISPLAY")), m_wayland(tq::os::getEnv("WAYLAND_DISPLAY"))
    {
        tq::os::unsetEnv("WAYLAND_DISPLAY");
        if (display)
            tq::os::setEnv("DISPLAY", ":99", true);
        else
            tq::os::unsetEnv("DISPLAY");
    }

    ~DisplayGuard()
    {
        tq::os::setEnv("DISPLAY", m_display, true);
        tq::os::setEnv("WAYLAND_DISPLAY", m_wayland, true);
    }

private:
    tq::String m_display;
    tq::String m_wayland;
};

} // namespace dialog_test
