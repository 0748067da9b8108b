#pragma once

// The one temporary folder of the whole test suite: a fresh folder under
// QUELT_TEST_TMP (set per test program by the build; the system's temporary
// folder when unset), named by mkdtemp so no other test or process can take
// or predict it, given as its canonical path, and removed with everything in
// it when the object goes. Parallel tests never share one. It needs no test
// framework, so the benchmarks that share the test scene kit use it too.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tq_test {

class TempDir {
public:
    // `tag` starts the folder's name, so a folder left by a crash tells which
    // test made it.
    explicit TempDir(char const* tag = "test")
    {
        namespace fs = std::filesystem;
        char const* base = std::getenv("QUELT_TEST_TMP");
        fs::path const root = base && *base ? fs::path(base) : fs::temp_directory_path();
        std::error_code ignored;
        fs::create_directories(root, ignored);
        std::string pattern = (root / (std::string(tag) + "-XXXXXX")).string();
        if (char* made = ::mkdtemp(pattern.data())) {
            // Readable by others, as the node-library loader wants the
            // folders it loads from; mkdtemp makes it for the owner alone.
            ::chmod(made, 0755);
            m_path = fs::canonical(made, ignored).string();
        }
        if (m_path.empty())
            std::fprintf(stderr, "no temporary folder could be made under %s\n", root.c_str());
    }
    ~TempDir()
    {
        if (m_path.empty())
            return;
        namespace fs = std::filesystem;
        std::error_code ignored;
        // A test may leave a folder without write or search permission behind.
        for (auto const& entry : fs::recursive_directory_iterator(m_path, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                ::chmod(entry.path().c_str(), 0755);
        fs::remove_all(m_path, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string const& path() const { return m_path; }

    // The path of `name` inside the folder; nothing is made.
    std::string file(std::string const& name) const { return m_path + "/" + name; }
    std::string operator/(std::string const& name) const { return file(name); }

    // A sub-folder (with its parents) with the given mode.
    std::string dir(std::string const& name, mode_t mode = 0755) const
    {
        std::string const made = file(name);
        std::error_code ignored;
        std::filesystem::create_directories(made, ignored);
        ::chmod(made.c_str(), mode);
        return made;
    }

private:
    std::string m_path;
};

} // namespace tq_test
