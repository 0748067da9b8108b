#pragma once

// Errors kept for the operation that caused them, and the console's choice of
// colour. The log itself only reports; an operation that fails and must tell
// its caller why collects the errors it logged while it ran.

#include "core/tq_export.h"
#include "core/containers/tq_vector.h"
#include "core/text/tq_string.h"

namespace tq {

// Keeps the errors logged on the constructing thread while it lives, in
// order, the repeats the log's filter drops included. Nested collectors each
// keep every error. Errors of other threads are not seen: an operation that
// hands its work to other threads reports their failures itself.
class TQ_API LogErrorCollector {
public:
    LogErrorCollector() noexcept;
    ~LogErrorCollector();
    LogErrorCollector(LogErrorCollector const&) = delete;
    LogErrorCollector& operator=(LogErrorCollector const&) = delete;

    ds::Vector<String> const& errors() const noexcept { return m_errors; }
    // The first error kept: the cause, where later ones are its consequences
    // ("Failed to start renderer." after the missing camera). Empty when none.
    String first() const;

    // Called by the log for every error of this thread.
    static void collect(String const& text);

private:
    ds::Vector<String> m_errors;
    LogErrorCollector* m_outer = nullptr;
};

// Whether console lines get coloured tags: only on a terminal, and never when
// NO_COLOR holds a non-empty value (noColor is null when it is unset).
TQ_API bool consoleColoursWanted(bool terminal, char const* noColor);

} // namespace tq
