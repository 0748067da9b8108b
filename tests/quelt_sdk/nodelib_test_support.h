#pragma once

// Helpers of the node-library tests: the suite's temporary folder (safe
// permissions), the test node modules copied into them, environment overrides
// that are put back, and a log capture.

#include "core/system/tq_logging.h"
#include "core/text/tq_string.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace nodelib_test {

namespace fs = std::filesystem;

inline std::string str(tq::String const& s)
{
    return s.buf();
}

using tq_test::TempDir;

inline void writeFile(std::string const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One of the test node modules (lights, chain, notext, nest, init7,
// initminus1, initthrows) copied to dir under name (its own name by default), mode 0755.
inline std::string copyModule(std::string const& module, std::string const& dir, std::string name = {})
{
    if (name.empty())
        name = module + ".qnl";
    fs::path const from = fs::path(QUELT_TEST_QNL_DIR) / (module + ".qnl");
    fs::path const to = fs::path(dir) / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
    return to.string();
}

// Sets (or with nullopt unsets) an environment variable for the scope.
class EnvOverride {
public:
    EnvOverride(char const* name, std::optional<std::string> value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvOverride()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvOverride(EnvOverride const&) = delete;
    EnvOverride& operator=(EnvOverride const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The libInit/libFree calls of the test modules, one word per line, in the
// file QNL_TRACE names for the scope.
class ModuleTrace {
public:
    explicit ModuleTrace(TempDir const& dir) : m_path(dir / "trace.txt"), m_env("QNL_TRACE", m_path) {}
    std::vector<std::string> words() const
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(m_path));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    std::string m_path;
    EnvOverride m_env;
};

using tq_test::LogCapture;

} // namespace nodelib_test
