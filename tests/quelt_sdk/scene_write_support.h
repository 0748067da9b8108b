#pragma once

// Scenes saved to disk: a scene on the core node definitions with file nodes,
// helpers to look at what a save left behind, and a limit on file sizes that
// makes writes fail as on a full disk.

#include "scene_paths_support.h"

#include "core/system/tq_path.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace write_test {

using namespace paths_test;
using nodelib_test::EnvOverride;
using nodelib_test::readFile;
using tq::LogType;
using tq_test::LogCapture;

// Regular files are limited in size for the length of a scope: writes past
// the limit fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// The names in a folder, sorted.
inline std::vector<std::string> listing(std::string const& dir)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class WriteScene : public PathScene {
protected:
    bool write(std::string const& path) { return scene->write(String(path.c_str()), nullptr); }
    std::string location() const { return str(scene->location(false)); }

    // A scene read back from a file into a new scene on the same definitions
    // (and the more types given).
    SceneRef readBack(std::string const& path, bool sharedMarker = false, char const* moreTypes = nullptr)
    {
        SceneRef other(new RoleScene());
        EXPECT_TRUE(other.get()->loadDefs(String("load-core-nodes-only")));
        EXPECT_TRUE(other.get()->parseDefs(String(kPathTypes)));
        if (moreTypes) {
            EXPECT_TRUE(other.get()->parseDefs(String(moreTypes)));
        }
        if (sharedMarker)
            other.get()->defineNode(String("__cli__shared__scene__"));
        other.get()->read(String(path.c_str()), false, nullptr);
        return other;
    }
};

} // namespace write_test
