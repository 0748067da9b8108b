#pragma once

#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq {

// A four-part version number. Every combination of parts is valid; versions
// compare part by part, most significant first, and all four parts count
// (1.2.3.4 is newer than 1.2.3.0 although both print as 1.2.3 in short form).
class TQ_API Version {
public:
    // 0.0.0.0
    constexpr Version() noexcept : Version(0, 0, 0, 0) {}
    constexpr Version(unsigned long long major, unsigned long long minor, unsigned long long patch,
                      unsigned long long build) noexcept
        : major(major), minor(minor), patch(patch), build(build)
    {
    }
    // Dotted text: pieces are split at '.', empty pieces dropped, each trimmed
    // and read as a decimal number (0 when it is none); pieces past the fourth
    // are ignored, missing parts are 0. Parsing never fails.
    Version(String const& text);
    Version& operator=(String const& text);

    bool operator==(Version other) const noexcept
    {
        return major == other.major && minor == other.minor && patch == other.patch && build == other.build;
    }
    bool operator!=(Version other) const noexcept { return !(*this == other); }
    bool operator<(Version other) const noexcept { return compare(other) < 0; }
    bool operator>(Version other) const noexcept { return compare(other) > 0; }
    bool operator<=(Version other) const noexcept { return compare(other) <= 0; }
    bool operator>=(Version other) const noexcept { return compare(other) >= 0; }

    // "major.minor.patch.build", or without full "major.minor.patch".
    String toString(bool full) const;

    unsigned long long major;
    unsigned long long minor;
    unsigned long long patch;
    unsigned long long build;

private:
    int compare(Version const& other) const noexcept
    {
        unsigned long long const mine[4] = {major, minor, patch, build};
        unsigned long long const theirs[4] = {other.major, other.minor, other.patch, other.build};
        for (int i = 0; i < 4; ++i) {
            if (mine[i] != theirs[i])
                return mine[i] < theirs[i] ? -1 : 1;
        }
        return 0;
    }
};

// The core library's own version.
TQ_API Version tqCoreVersion();

} // namespace tq

// Seconds since 1970-01-01 00:00:00 UTC at which the core library was built.
extern "C" TQ_API unsigned long long tqCoreBuildDate();
