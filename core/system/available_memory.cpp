#include "core/system/available_memory.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace tq::os {

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// The files read here are a few lines each; a longer one is not what it
// should be, and is not read on.
constexpr std::size_t kLongestFile = 64 * 1024;
// Control-group paths are a handful of levels deep; this only bounds the
// walk up them.
constexpr int kDeepestGroup = 64;

std::string readSmallFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(kLongestFile, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string_view trimmed(std::string_view s)
{
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A whole decimal number, or false.
bool readNumber(std::string_view s, std::uint64_t& value)
{
    s = trimmed(s);
    if (s.empty())
        return false;
    auto const [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

// The value in kB of the meminfo line named `key`, in bytes.
bool meminfoBytes(std::string_view text, std::string_view key, std::uint64_t& bytes)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t const end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            continue;
        line.remove_prefix(key.size() + 1);
        line = trimmed(line);
        std::size_t const unit = line.find(' ');
        std::uint64_t kib = 0;
        if (!readNumber(line.substr(0, unit), kib) || kib > kUnlimited / 1024)
            return false;
        bytes = kib * 1024;
        return true;
    }
    return false;
}

// The least room under the memory limits of the group at `path` (below the
// mount point `root`) and of every group above it.
std::uint64_t roomInGroups(std::string const& root, std::string path, char const* limitName, char const* usageName)
{
    std::uint64_t room = kUnlimited;
    for (int level = 0; level < kDeepestGroup; ++level) {
        std::string const dir = root + (path == "/" ? std::string() : path);
        std::string const limit = readSmallFile(dir + "/" + limitName);
        if (!limit.empty())
            room = std::min(room, roomUnderLimit(limit, readSmallFile(dir + "/" + usageName)));
        if (path.empty() || path == "/")
            break;
        std::size_t const slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return room;
}

// The room the process's control groups leave, from /proc/self/cgroup:
// "0::PATH" for the unified hierarchy, "N:...memory...:PATH" for the older
// memory controller.
std::uint64_t roomInControlGroups()
{
    std::string const groups = readSmallFile("/proc/self/cgroup");
    std::uint64_t room = kUnlimited;
    std::size_t at = 0;
    while (at < groups.size()) {
        std::size_t const end = std::min(groups.find('\n', at), groups.size());
        std::string_view const line = std::string_view(groups).substr(at, end - at);
        at = end + 1;
        std::size_t const first = line.find(':');
        std::size_t const second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view const controllers = line.substr(first + 1, second - first - 1);
        std::string const path(line.substr(second + 1));
        if (line.substr(0, first) == "0" && controllers.empty()) {
            room = std::min(room, roomInGroups("/sys/fs/cgroup", path, "memory.max", "memory.current"));
        } else {
            // "cpu,memory" and the like: the controller names are a comma list.
            std::string_view rest = controllers;
            bool memory = false;
            while (!rest.empty() && !memory) {
                std::size_t const comma = rest.find(',');
                memory = rest.substr(0, comma) == "memory";
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            if (memory)
                room = std::min(room, roomInGroups("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                                   "memory.usage_in_bytes"));
        }
    }
    return room;
}

} // namespace

std::uint64_t availableFromMeminfo(std::string_view meminfo)
{
    std::uint64_t available = 0;
    if (!meminfoBytes(meminfo, "MemAvailable", available))
        return 0;
    std::uint64_t swap = 0;
    if (meminfoBytes(meminfo, "SwapFree", swap))
        available = swap > kUnlimited - available ? kUnlimited : available + swap;
    return available;
}

std::uint64_t roomUnderLimit(std::string_view max, std::string_view current)
{
    std::uint64_t limit = 0;
    if (!readNumber(max, limit))
        return kUnlimited;
    std::uint64_t used = 0;
    if (!readNumber(current, used))
        used = 0;
    return used >= limit ? 0 : limit - used;
}

std::uint64_t availableMemoryBytes()
{
    std::uint64_t const system = availableFromMeminfo(readSmallFile("/proc/meminfo"));
    std::uint64_t const groups = roomInControlGroups();
    std::uint64_t const known = system == 0 ? groups : std::min(system, groups);
    if (known == kUnlimited)
        return 0;
    // A group at its limit leaves nothing, which is not "cannot tell".
    return std::max<std::uint64_t>(known, 1);
}

} // namespace tq::os
