#pragma once

// Files for the tests of resolution, packages and layer stacks: the
// committed fixtures of tests/data/usd/stacks, and layers written on the fly.

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tq::usd::test {

inline std::string stacksDir()
{
    return std::string(QUELT_TEST_DATA_DIR) + "/usd/stacks";
}

inline void writeText(std::string const& path, std::string const& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A usda layer whose metadata is the given text ("subLayers = [...]").
inline void writeLayer(std::string const& path, std::string const& metadata = {})
{
    writeText(path, "#usda 1.0\n" + (metadata.empty() ? std::string() : "(\n    " + metadata + "\n)\n"));
}

// Kills the test when a step it guards blocks for longer than a second:
// opening a FIFO or a device must never wait.
class BlockingGuard {
public:
    BlockingGuard() { ::alarm(1); }
    ~BlockingGuard() { ::alarm(0); }
    BlockingGuard(BlockingGuard const&) = delete;
    BlockingGuard& operator=(BlockingGuard const&) = delete;
};

} // namespace tq::usd::test
