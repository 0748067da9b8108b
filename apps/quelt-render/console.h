#pragma once

// Standard error, shared by the library's log, the progress line and the
// host's own lines. Colour is used on a terminal only, and never when
// NO_COLOR is set.

#include "options.h"

#include <quelt/core/system/tq_logging.h>

#include <deque>
#include <mutex>
#include <string>

namespace quelt_render {

// One lock keeps the writers' lines whole, and a progress line redrawn in
// place is cleared before anything else is written.
class Console {
public:
    explicit Console(Verbosity verbosity);

    bool terminal() const { return m_terminal; }
    Verbosity verbosity() const { return m_verbosity; }

    // A whole line, after clearing the progress line; a tag is coloured on a
    // terminal.
    void line(char const* tag, char const* colour, char const* text);
    // The host's own line, "quelt-render: TEXT". Errors show at every
    // verbosity, notes not when quiet.
    void error(std::string const& text);
    void note(std::string const& text);
    // The host's warning, tagged as the library's are: "[WARN] quelt-render: TEXT".
    void warning(std::string const& text);

    // The progress line: redrawn in place on a terminal, one line each
    // otherwise; nothing when quiet.
    void progress(std::string const& text);
    void endProgress();

    // The library's recent errors, kept so that a host line can give the
    // reason a library call failed: a failed run's last line says why.
    void recordLibraryError(char const* text);
    // The latest recent error that holds the text (a file's path); empty
    // when none does.
    std::string libraryErrorNaming(std::string const& text);

private:
    void clearProgress();

    std::mutex m_mutex;
    std::deque<std::string> m_libraryErrors;
    bool const m_terminal;
    bool const m_colour;
    Verbosity const m_verbosity;
    bool m_progressShown = false;
};

// The library's log, received as its subscriber for as long as this lives:
// nothing the library logs reaches standard output.
class LogPrinter {
public:
    explicit LogPrinter(Console& console);
    ~LogPrinter();
    LogPrinter(LogPrinter const&) = delete;
    LogPrinter& operator=(LogPrinter const&) = delete;

private:
    static void receive(void* context, tq::LogType type, char const* text);

    Console& m_console;
};

} // namespace quelt_render
