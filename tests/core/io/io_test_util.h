#pragma once

// Helpers of the file and buffer tests: a private scratch directory, whole-file
// byte access outside tq::File, and a capture of log messages.

#include "core/system/tq_logging.h"
#include "core/containers/tq_vector.h"
#include "tests/support/log_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tq::test {

// A fresh directory under QUELT_TEST_TMP (or the system's temporary
// directory), removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir()
    {
        char const* base = std::getenv("QUELT_TEST_TMP");
        std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "io-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file(char const* name) const { return (std::filesystem::path(m_path) / name).string(); }

private:
    std::string m_path;
};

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

inline ds::Vector<unsigned char> toVector(std::vector<unsigned char> const& v)
{
    ds::Vector<unsigned char> out;
    for (unsigned char b : v)
        out.push_back(b);
    return out;
}

using tq_test::LogCapture;

} // namespace tq::test
