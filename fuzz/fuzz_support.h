#pragma once

// What every harness shares: a scratch folder per input, the log silenced and
// counted, and the check that turns a broken invariant into a crash (which is
// what libFuzzer records and what fails the replay test).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelt_fuzz {

// A fresh, empty folder for one input, inside a process-wide scratch root
// (under QUELT_TEST_TMP, TMPDIR or /tmp). The folder of the previous input is
// removed first; the root goes when the process ends.
std::string freshFolder();
// The process-wide scratch root that holds the input folders.
std::string scratchRoot();

void putFile(std::string const& path, uint8_t const* data, size_t size);
// Whether the scratch root holds the input folder alone and that folder
// holds exactly the one file: a reader that only reads wrote nothing.
bool onlyInput(std::string const& folder, std::string const& file);
// The same for an input written as several files.
bool onlyInputs(std::string const& folder, std::vector<std::string> files);
// Removes the folder and everything in it; links are removed, never followed.
void removeTree(std::string const& path);

// Counts what the log delivers while it lives (nothing is printed): the
// readers log thousands of messages a second under the fuzzer.
class LogCount {
public:
    LogCount();
    ~LogCount();
    LogCount(LogCount const&) = delete;
    LogCount& operator=(LogCount const&) = delete;

    std::size_t errors() const;
    std::size_t warnings() const;
};

// Prints which invariant of which harness broke, then aborts.
[[noreturn]] void violated(char const* harness, char const* what);

} // namespace quelt_fuzz

#define QUELT_FUZZ_CHECK(harness, condition) \
    do { \
        if (!(condition)) \
            ::quelt_fuzz::violated(harness, #condition); \
    } while (false)
