/*
 * Writes the log, the host's messages and the progress line to standard error through one Console,
 * whose mutex keeps lines from different threads apart. Whole lines go through line(), which first
 * erases a progress line still on screen; m_progressShown remembers whether there is one.
 * LogPrinter subscribes to the library's log, filters messages by verbosity and passes them to the
 * same Console. Errors also enter a short queue, so that a later failure message can quote the
 * reason.
 */
#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quelt_render {

namespace {

constexpr char const* kWarningColour = "\033[93m";

bool colourWanted(bool terminal)
{
    // An empty NO_COLOR counts as unset.
    char const* noColour = std::getenv("NO_COLOR");
    return terminal && (noColour == nullptr || *noColour == '\0');
}

} // namespace

// m_terminal is declared before m_colour and so initialised first; swapping the members would hand
// colourWanted an unset value.
Console::Console(Verbosity verbosity)
    : m_terminal(::isatty(2) != 0), m_colour(colourWanted(m_terminal)), m_verbosity(verbosity)
{
}

void Console::line(char const* tag, char const* colour, char const* text)
{
    // Held across the erase and the write. clearProgress takes no lock itself, since one thread
    // cannot lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(m_mutex);
    clearProgress();
    if (tag != nullptr && m_colour)
        std::fprintf(stderr, "%s%s\033[0m %s\n", colour, tag, text);
    else if (tag != nullptr)
        std::fprintf(stderr, "%s %s\n", tag, text);
    else
        std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void Console::error(std::string const& text)
{
    line(nullptr, nullptr, ("quelt-render: " + text).c_str());
}

void Console::note(std::string const& text)
{
    if (m_verbosity != Verbosity::Quiet)
        line(nullptr, nullptr, ("quelt-render: " + text).c_str());
}

void Console::warning(std::string const& text)
{
    if (m_verbosity != Verbosity::Quiet)
        line("[WARN]", kWarningColour, ("quelt-render: " + text).c_str());
}

void Console::progress(std::string const& text)
{
    if (m_verbosity == Verbosity::Quiet)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal) {
        // The return and the erase code wipe the old text, so a shorter one leaves no tail; with
        // no newline, the next call redraws in place.
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        m_progressShown = true;
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    std::fflush(stderr);
}

void Console::endProgress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // False off a terminal, or once line() has erased the progress, so no stray blank line
    // appears.
    if (m_progressShown) {
        std::fputc('\n', stderr);
        m_progressShown = false;
    }
}

void Console::recordLibraryError(char const* text)
{
    // Enough for the errors a failed write logs, whatever else came first.
    constexpr std::size_t kKeptErrors = 32;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_libraryErrors.emplace_back(text);
    if (m_libraryErrors.size() > kKeptErrors)
        m_libraryErrors.pop_front();
}

std::string Console::libraryErrorNaming(std::string const& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searched from the newest, so a path that failed twice yields its latest reason.
    for (auto error = m_libraryErrors.rbegin(); error != m_libraryErrors.rend(); ++error)
        if (error->find(text) != std::string::npos)
            return *error;
    return {};
}

void Console::clearProgress()
{
    if (m_progressShown) {
        std::fputs("\r\033[K", stderr);
        m_progressShown = false;
    }
}

LogPrinter::LogPrinter(Console& console) : m_console(console)
{
    tq::subscribeLog(this, &LogPrinter::receive);
    tq::flushStartupMessages();
}

LogPrinter::~LogPrinter()
{
    tq::unsubscribeLog(this);
}

void LogPrinter::receive(void* context, tq::LogType type, char const* text)
{
    auto* self = static_cast<LogPrinter*>(context);
    Verbosity const verbosity = self->m_console.verbosity();
    bool const quiet = verbosity == Verbosity::Quiet;
    switch (type) {
    case tq::LogType::Info:
        if (!quiet)
            self->m_console.line("[INFO]", "\033[96m", text);
        break;
    case tq::LogType::Warning:
        if (!quiet)
            self->m_console.line("[WARN]", kWarningColour, text);
        break;
    case tq::LogType::Error:
        // Recorded whatever the verbosity; the call below takes the lock anew.
        self->m_console.recordLibraryError(text);
        self->m_console.line("[ERROR]", "\033[91m", text);
        break;
    case tq::LogType::Custom:
        if (!quiet)
            self->m_console.line(nullptr, nullptr, text);
        break;
    case tq::LogType::Progress: {
        // The library's own tasks, as "step|label"; the render's progress is
        // drawn from its reports. A task's end carries no label: it says
        // nothing a reader needs.
        if (verbosity != Verbosity::Verbose)
            break;
        // "2|Loading" prints "Loading", "2|" prints nothing, and a text without a bar is printed
        // whole.
        char const* bar = std::strchr(text, '|');
        char const* label = bar != nullptr ? bar + 1 : text;
        if (*label != '\0')
            self->m_console.line("[TASK]", "\033[90m", label);
        break;
    }
    default: break;
    }
}

} // namespace quelt_render
