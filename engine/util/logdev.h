#pragma once

// Developer output of the engine: switches read from the environment, a log
// channel that writes only while its switch is on, a render counter for
// naming developer files, and a record of runtime assertions, failed internal
// conditions that are noted instead of stopping the program.
//
// A switch is on exactly when its variable holds the text "1". Each is read
// on first use and kept for the life of the process: changing the
// environment later has no effect.

#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::quelt {

namespace util {

// QUELT_DEV.
bool devMode();
// QUELT_OMBREL, only in developer mode.
bool devModeOmbrel();
// QUELT_VANTRY, only in developer mode.
bool devModeVantry();

// The next developer render number, kept in "idRender.txt" of the user's
// output folder: the file's number plus one (a number above 999999 stays as
// it is, a text that is no number gives 0), written back. 0 outside developer
// mode or when the file does not open for reading; nothing is written then.
// Two processes renumbering at once may both take the same number.
unsigned int devNextRenderId();
// The same renumbering of the counter file at path, whatever the mode: the
// number taken, or 0 when the file does not open for reading.
unsigned int nextRenderId(String const& path);

// Requested thread counts need no adjustment on this platform.
void adjustNumThreadsForMacos(unsigned int& count);

} // namespace util

// QUELT_LOG_DEV.
bool logDevEnabled();

// printf-style messages to the process log as info, warning, error and
// time-stamped info; nothing unless logDevEnabled().
void logDevInfo(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
void logDevWarning(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
void logDevError(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
void logDevInfoTs(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- Runtime assertions ----------------------------------------------------
// One record per process keeps the count of failed conditions, the first
// three texts and the last. The texts are not copied: pass static strings.

void recordRuntimeAssert(char const* text);
// Count 0, texts forgotten, and the report may be logged again.
void clearRuntimeAsserts();
// True from the third recorded assertion on (a single slip is tolerated);
// the first true answer after a clear logs the record once as an error.
bool runtimeAssertHasOccurred();

} // namespace tq::quelt
