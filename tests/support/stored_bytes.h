#pragma once

// Files made byte by byte for the readers' tests: a number's bytes in
// either order, and bytes written as a file of a test's own folder.

#include "tests/support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace tq_test {

// The `count` low bytes of `value`, least significant first when `little`.
inline std::string orderedBytes(std::uint64_t value, std::size_t count, bool little)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes += char((value >> (8 * (little ? i : count - 1 - i))) & 0xFF);
    return bytes;
}

// The path of `name` in `dir`, holding `bytes`.
inline std::string writeFile(TempDir const& dir, char const* name, std::string const& bytes)
{
    std::string const path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace tq_test
