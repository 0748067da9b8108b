#pragma once

// The qsx streams of the scene-file benchmarks: n nodes of type "mat", each
// given a mix of plain values, a text, a matrix, a node value, an array
// element, a float buffer of a given number of points and (every fourth node)
// a compressed byte buffer, and connected to the head node of its group. The
// bytes are laid out as the format says, independently of the writer, and
// kept in a temporary file for the benchmark's life.

#include "core/containers/tq_datatype.h"
#include "core/io/tq_compress.h"
#include "quelt_sdk/interfaces/attrtype.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace qsx_bench {

using tq::DataType;
using tq::quelt_sdk::AttrType;

inline char const* const kDefs = R"({
    "node": { "inputs": { "name": { "type": "string" } } },
    "mat": {
        "inputs": {
            "r": { "type": "real", "value": 1 },
            "v": { "type": "vec3" },
            "s": { "type": "string" },
            "c": { "type": "real" },
            "color": { "type": "rgba" },
            "flag": { "type": "bool" },
            "count": { "type": "int" },
            "m4": { "type": "mat4" },
            "link": { "type": "node" },
            "points": { "type": "vec3[]" },
            "b": { "type": "vec3f[]" },
            "bytes": { "type": "byte[]" }
        },
        "outputs": { "out": { "type": "real" } }
    }
})";

// Little-endian stream bytes, laid out as the format says.
struct Stream {
    std::vector<unsigned char> data;

    template <class T>
    void raw(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        data.insert(data.end(), b, b + sizeof(T));
    }
    void str(std::string const& s)
    {
        raw<std::uint64_t>(s.size());
        data.insert(data.end(), s.begin(), s.end());
    }
    void reserved(std::size_t n) { data.insert(data.end(), n, 0xFF); }
    void assign(AttrType type, std::string const& path)
    {
        raw<std::uint32_t>(2);
        raw<std::uint32_t>(static_cast<std::uint32_t>(type));
        str(path);
        reserved(32);
    }
    void doubles(std::initializer_list<double> values)
    {
        for (double v : values)
            raw(v);
    }
};

inline std::vector<unsigned char> generate(int nodes, int points)
{
    Stream s;
    s.data.insert(s.data.end(), {'Q', 'S', 'X'});
    s.raw<std::uint64_t>(20260424);
    s.str("2026-04-24T09:30:00+0200");
    s.reserved(256);

    std::vector<unsigned char> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7) & 0x3F);
    tq::ds::Vector<unsigned char> const packed = tq::compress(bytes.data(), bytes.size(), false, tq::Compression::Zlib);

    for (int i = 0; i < nodes; ++i) {
        std::string const name = "n" + std::to_string(i);
        double const x = i * 0.001;
        s.raw<std::uint32_t>(1);
        s.str("mat");
        s.str(name);
        s.reserved(32);
        s.assign(AttrType::Real, name + ".r");
        s.doubles({x});
        s.assign(AttrType::Vec3, name + ".v");
        s.doubles({x, x + 1, x + 2});
        s.assign(AttrType::String, name + ".s");
        s.str("material number " + std::to_string(i));
        s.assign(AttrType::Rgba, name + ".color");
        s.doubles({0.5, 0.25, x, 1});
        s.assign(AttrType::Bool, name + ".flag");
        s.raw<unsigned char>(i & 1);
        s.assign(AttrType::Int, name + ".count");
        s.raw<std::int64_t>(i);
        s.assign(AttrType::Mat4, name + ".m4");
        s.doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, x, x, 1});
        s.assign(AttrType::Vec3, name + ".points[0]");
        s.doubles({x, 0, 0});
        s.assign(AttrType::Buffer, name + ".b");
        s.raw<std::uint32_t>(static_cast<std::uint32_t>(DataType::Vec3f));
        s.raw<std::uint64_t>(static_cast<std::uint64_t>(points));
        s.raw<std::uint32_t>(12);
        s.raw<std::uint32_t>(0);
        for (int k = 0; k < 3 * points; ++k)
            s.raw(static_cast<float>(k + i));
        if (i % 4 == 0) {
            s.assign(AttrType::Buffer, name + ".bytes");
            s.raw<std::uint32_t>(static_cast<std::uint32_t>(DataType::Byte));
            s.raw<std::uint64_t>(bytes.size());
            s.raw<std::uint32_t>(1);
            s.raw<std::uint32_t>(0);
            s.data.insert(s.data.end(), {'.', '1', '.'});
            s.raw<std::uint64_t>(bytes.size());
            s.data.push_back('.');
            s.raw<std::uint64_t>(packed.size());
            s.data.push_back('.');
            s.data.insert(s.data.end(), packed.data(), packed.data() + packed.size());
        }
        if (i > 0) {
            // Groups of 64 share a head node, and the heads share n0: the
            // shallow graph of materials sharing textures, not a chain.
            std::string const previous = "n" + std::to_string(i % 64 ? i - i % 64 : 0);
            s.assign(AttrType::Node, name + ".link");
            s.str(previous);
            s.raw<std::uint32_t>(3);
            s.str(name + ".c");
            s.str(previous + ".out");
            s.reserved(32);
        }
    }
    return s.data;
}

// A generated stream in a temporary file, removed with the object.
struct StreamFile {
    std::string path;
    std::uint64_t bytes = 0;
    int nodes = 0;

    StreamFile(int nodeCount, int points) : nodes(nodeCount)
    {
        std::vector<unsigned char> const data = generate(nodeCount, points);
        bytes = data.size();
        path = (std::filesystem::temp_directory_path() /
                ("bench_qsx_" + std::to_string(::getpid()) + "_" + std::to_string(points) + ".qsx"))
                   .string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    ~StreamFile() { std::remove(path.c_str()); }
    StreamFile(StreamFile const&) = delete;
    StreamFile& operator=(StreamFile const&) = delete;
};

} // namespace qsx_bench
