#pragma once

// What the qsx stream tests share: a byte builder that lays out id, file
// block, command blocks and values exactly as the stream format says (built
// independently of the block classes, so the two check each other), a scratch
// file to read them from, and a scene with a small node type to read into.

#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/qnd/qndparser.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/qsx_reader.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qsx_test {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::DataType;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq_test::LogCapture;
using Byte = unsigned char;

// Little-endian bytes in stream order.
class Bytes {
public:
    std::vector<Byte> data;

    Bytes& u8(Byte v)
    {
        data.push_back(v);
        return *this;
    }
    template <class T>
    Bytes& raw(T v)
    {
        Byte b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        data.insert(data.end(), b, b + sizeof(T));
        return *this;
    }
    Bytes& u32(std::uint32_t v) { return raw(v); }
    Bytes& u64(std::uint64_t v) { return raw(v); }
    Bytes& i64(std::int64_t v) { return raw(v); }
    Bytes& f32(float v) { return raw(v); }
    Bytes& f64(double v) { return raw(v); }
    Bytes& str(std::string const& s)
    {
        u64(s.size());
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& fill(std::size_t n, Byte v = 0xFF)
    {
        data.insert(data.end(), n, v);
        return *this;
    }
    Bytes& append(std::vector<Byte> const& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }

    // ---- The stream's own pieces ---------------------------------------------------
    Bytes& id() { return u8('Q').u8('S').u8('X'); }
    Bytes& fileBlock(std::uint64_t version = 20260424, std::string const& time = "2026-04-24T09:30:00+0200")
    {
        return u64(version).str(time).fill(256);
    }
    Bytes& create(std::string const& type, std::string const& name)
    {
        return u32(1).str(type).str(name).fill(32);
    }
    // The block only; the value follows through the other builders.
    Bytes& assign(AttrType type, std::string const& path)
    {
        return u32(2).u32(static_cast<std::uint32_t>(type)).str(path).fill(32);
    }
    Bytes& connect(std::string const& input, std::string const& output)
    {
        return u32(3).str(input).str(output).fill(32);
    }
    Bytes& remove(std::string const& name) { return u32(4).str(name).fill(32); }
    Bytes& bufferHead(DataType type, std::uint64_t count, std::uint32_t stride, std::uint32_t offset = 0)
    {
        return u32(static_cast<std::uint32_t>(type)).u64(count).u32(stride).u32(offset);
    }

    std::size_t size() const { return data.size(); }
};

// A scratch file holding bytes, opened for binary reading.
class StreamFile {
public:
    StreamFile() = default;
    explicit StreamFile(std::vector<Byte> const& bytes, char const* name = "scene.qsx") { put(bytes, name); }

    tq::File& put(std::vector<Byte> const& bytes, char const* name = "scene.qsx")
    {
        m_path = m_dir.file(name);
        tq::test::putFile(m_path, bytes);
        file = tq::File();
        EXPECT_TRUE(file.open(String(m_path.c_str()), tq::File::Mode::Read, tq::File::Format::Binary));
        return file;
    }
    // A file opened for binary writing; the bytes come back through written().
    tq::File& create(char const* name = "out.qsx")
    {
        m_path = m_dir.file(name);
        file = tq::File();
        EXPECT_TRUE(file.open(String(m_path.c_str()), tq::File::Mode::Write, tq::File::Format::Binary));
        return file;
    }
    std::vector<Byte> written()
    {
        file.close();
        return tq::test::fileBytes(m_path);
    }
    std::string const& path() const { return m_path; }

    tq::File file;

private:
    tq_test::TempDir m_dir;
    std::string m_path;
};

// Reads a stream the way the scene's file reading does: the id first, then
// the rest with the scene marked as being read.
inline bool readStream(impl::Scene* scene, std::vector<Byte> const& bytes,
                       tq::quelt_sdk::SceneProgress* progress = nullptr)
{
    StreamFile in(bytes);
    if (!impl::QsxFileID().read(in.file))
        return false;
    bool const was = scene->setReading(true);
    bool const ok = impl::parseQsx(scene, in.file, progress);
    scene->setReading(was);
    return ok;
}

// The node types the stream tests read into. "mat" holds one input of each
// kind the worked examples use and an output; "src" only outputs.
inline char const* const testDefs = R"({
    "node": { "inputs": { "name": { "type": "string" } } },
    "mat": {
        "inputs": {
            "r": { "type": "real", "value": 1 },
            "v": { "type": "vec3" },
            "s": { "type": "string" },
            "c": { "type": "real" },
            "b": { "type": "vec3f[]" },
            "bytes": { "type": "byte[]" },
            "color": { "type": "rgba" },
            "flag": { "type": "bool" },
            "count": { "type": "int" },
            "m4": { "type": "mat4" },
            "link": { "type": "node" },
            "items": { "type": "node[]" },
            "points": { "type": "vec3[]" },
            "layers": { "type": "object[]", "inputs": { "w": { "type": "real" } } }
        },
        "outputs": { "out": { "type": "real" }, "col": { "type": "rgba" } }
    },
    "src": { "outputs": { "out": { "type": "real" }, "col": { "type": "rgba" } } }
})";

// A scene holding the test types, as every reader gets it: read flags are up
// to the test.
struct TestScene {
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();

    TestScene() { EXPECT_TRUE(impl::QndParser::parseDefs(scene, String(testDefs), nullptr)); }

    ifc::INode* node(char const* name) const { return scene->findNode(String(name)); }
    ifc::INode* create(char const* type, char const* name)
    {
        return scene->createNode(String(type), String(name), String());
    }
    ifc::IInput* input(char const* node, char const* path) const
    {
        ifc::INode* n = scene->findNode(String(node));
        return n ? n->findInput(String(path)) : nullptr;
    }
};

inline std::string str(String const& s)
{
    return s.buf();
}

} // namespace qsx_test
