/*
 * Moves whole files and byte containers between std::vector, std::string and ds::Vector, with the
 * text versions going through the byte versions so that both treat the content as raw binary.
 */
#pragma once

// Helpers of the file and buffer tests: the suite's temporary folder, whole-file
// byte access outside tq::File, and a capture of log messages.

#include "core/system/tq_logging.h"
#include "core/containers/tq_vector.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tq::test {

using tq_test::TempDir;

// Gives an empty vector when the file cannot be opened, so a caller that needs content must check
// for that. The buffer iterators skip no whitespace.
inline std::vector<unsigned char> fileBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string fileText(std::string const& path)
{
    std::vector<unsigned char> bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Replaces existing content and reports no failure.
inline void putFile(std::string const& path, std::vector<unsigned char> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void putFile(std::string const& path, std::string const& text)
{
    putFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

inline std::vector<unsigned char> toStd(ds::Vector<unsigned char> const& v)
{
    return std::vector<unsigned char>(v.data(), v.data() + v.size());
}

// Grows by push_back, so the capacity may exceed the size: 3 bytes leave room for 4.
inline ds::Vector<unsigned char> toVector(std::vector<unsigned char> const& v)
{
    ds::Vector<unsigned char> out;
    for (unsigned char b : v)
        out.push_back(b);
    return out;
}

using tq_test::LogCapture;

} // namespace tq::test
