#pragma once

// Archives for the usdz tests: real ones written by the zip layer's writer
// from files of the test folder, and odd ones put together byte by byte
// (folder entries alone, entries that state sizes they do not hold).

#include "core/io/tq_zip.h"
#include "core/text/tq_string.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace usd_import_test {

// Writes each (entry name, content) as a file beside the archive, then the
// archive itself; false when the writer failed.
inline bool writeUsdz(std::string const& archive, std::vector<std::pair<std::string, std::string>> const& entries)
{
    tq::impl::ZipWriter zip;
    if (!zip.create(tq::String(archive.c_str())))
        return false;
    int n = 0;
    for (auto const& [name, content] : entries) {
        std::string const source = archive + ".src" + std::to_string(n++);
        std::ofstream(source, std::ios::binary) << content;
        if (!zip.addFile(tq::String(name.c_str()), tq::String(source.c_str())))
            return false;
    }
    return zip.finalize();
}

// One entry of a hand-made archive: stored as its bytes say, unless
// statedSize is set, which the headers then claim as its unpacked size
// (its bytes then being an empty deflate stream).
struct RawEntry {
    std::string name;
    std::string bytes;
    std::uint32_t statedSize = 0;
};

inline std::string rawZip(std::vector<RawEntry> const& entries)
{
    std::string out;
    std::string central;
    auto put = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xffu));
    };
    for (RawEntry const& e : entries) {
        bool const stated = e.statedSize != 0;
        std::string const data = stated ? std::string("\x03\x00", 2) : e.bytes;
        std::uint32_t const crc =
            stated ? 0u
                   : static_cast<std::uint32_t>(::crc32(0L, reinterpret_cast<Bytef const*>(data.data()),
                                                        static_cast<uInt>(data.size())));
        std::uint32_t const size = stated ? e.statedSize : static_cast<std::uint32_t>(data.size());
        std::uint32_t const method = stated ? 8 : 0;
        std::uint32_t const offset = static_cast<std::uint32_t>(out.size());
        put(out, 0x04034b50u, 4);
        put(out, 20, 2);
        put(out, 0, 2);
        put(out, method, 2);
        put(out, 0, 4); // time and date
        put(out, crc, 4);
        put(out, static_cast<std::uint32_t>(data.size()), 4);
        put(out, size, 4);
        put(out, static_cast<std::uint32_t>(e.name.size()), 2);
        put(out, 0, 2);
        out += e.name;
        out += data;
        put(central, 0x02014b50u, 4);
        put(central, 20, 2);
        put(central, 20, 2);
        put(central, 0, 2);
        put(central, method, 2);
        put(central, 0, 4);
        put(central, crc, 4);
        put(central, static_cast<std::uint32_t>(data.size()), 4);
        put(central, size, 4);
        put(central, static_cast<std::uint32_t>(e.name.size()), 2);
        put(central, 0, 2); // extra
        put(central, 0, 2); // comment
        put(central, 0, 2); // disk
        put(central, 0, 2); // internal attributes
        put(central, 0, 4); // external attributes
        put(central, offset, 4);
        central += e.name;
    }
    std::uint32_t const centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put(out, 0x06054b50u, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(entries.size()), 2);
    put(out, static_cast<std::uint32_t>(central.size()), 4);
    put(out, centralOffset, 4);
    put(out, 0, 2);
    return out;
}

inline void writeBytes(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace usd_import_test
