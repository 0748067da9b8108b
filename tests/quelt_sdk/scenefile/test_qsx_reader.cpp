// Reading qsx command streams into a scene: the worked example of node a1,
// every value layout, inputs found or created along their paths, deferred
// node references and connections, the failures that stop a stream and the
// ones that cost one value, progress, truncation at every offset and mutated
// streams.

#include "tests/quelt_sdk/qsx_test_support.h"

#include "core/io/tq_compress.h"
#include "core/math/tq_random.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/qsx_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>

using namespace qsx_test;
using tq::BufRef;

namespace {

struct Progress final : tq::quelt_sdk::SceneProgress {
    std::vector<std::pair<std::string, double>> calls;
    void onProgress(String text, double fraction) override { calls.emplace_back(text.buf(), fraction); }
};

using Calls = std::vector<std::pair<std::string, double>>;

// Bytes from hexadecimal pairs; "FFx32" stands for 32 bytes of 0xFF.
std::vector<Byte> hex(std::string const& text)
{
    std::vector<Byte> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "FFx32")
            out.insert(out.end(), 32, 0xFF);
        else
            out.push_back(static_cast<Byte>(std::stoul(word, nullptr, 16)));
    }
    return out;
}

// The record of node a1 of type mat as the qsx writer lays it down: Real r
// 2.5, Vec3 v (1, 2, 3), String s "ab", c connected to b2.out, and a Vec3f
// buffer b holding (1, 2, 3) and (4, 5, 6).
std::vector<Byte> nodeA1()
{
    return hex("01 00 00 00  03 00 00 00 00 00 00 00 6D 61 74  02 00 00 00 00 00 00 00 61 31  FFx32"
               " 02 00 00 00  04 00 00 00  04 00 00 00 00 00 00 00 61 31 2E 72  FFx32  00 00 00 00 00 00 04 40"
               " 02 00 00 00  06 00 00 00  04 00 00 00 00 00 00 00 61 31 2E 76  FFx32"
               "   00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40  00 00 00 00 00 00 08 40"
               " 02 00 00 00  0E 00 00 00  04 00 00 00 00 00 00 00 61 31 2E 73  FFx32  02 00 00 00 00 00 00 00 61 62"
               " 03 00 00 00  04 00 00 00 00 00 00 00 61 31 2E 63  06 00 00 00 00 00 00 00 62 32 2E 6F 75 74  FFx32"
               " 02 00 00 00  10 00 00 00  04 00 00 00 00 00 00 00 61 31 2E 62  FFx32"
               "   11 00 00 00  02 00 00 00 00 00 00 00  0C 00 00 00  00 00 00 00"
               "   00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40 00 00 A0 40 00 00 C0 40");
}

Bytes header()
{
    Bytes b;
    b.id().fileBlock();
    return b;
}

std::string text(ifc::IInput* input)
{
    return input ? str(input->valueToString()) : std::string("<none>");
}

ifc::INode* heldNode(ifc::IInput* input)
{
    ifc::INode* node = nullptr;
    return input && input->getNode(node, false, nullptr) ? node : nullptr;
}

class QsxReader : public ::testing::Test {
protected:
    TestScene s;
    LogCapture log;

    bool read(Bytes const& b, Progress* progress = nullptr) { return readStream(s.scene, b.data, progress); }
    ifc::IInput* in(char const* path) const
    {
        std::string const p(path);
        std::string const node = p.substr(0, p.find('.'));
        return s.input(node.c_str(), path);
    }
};

} // namespace

TEST_F(QsxReader, WorkedExampleOfNodeA1)
{
    s.scene->pushFileComment(String("from an earlier file"));
    Bytes b;
    b.id().fileBlock(20181004, "2018-10-04T10:00:00+0000").append(nodeA1()).create("src", "b2");
    Progress progress;
    ASSERT_TRUE(read(b, &progress)) << log.all();

    EXPECT_EQ(s.scene->fileVersion(), 20181004u);
    EXPECT_EQ(str(s.scene->fileTime()), "2018-10-04T10:00:00+0000");
    EXPECT_EQ(s.scene->fileComments().size(), 0u);

    double r = 0;
    ASSERT_TRUE(in("a1.r")->getReal(r, false, nullptr));
    EXPECT_EQ(r, 2.5);
    tq::math::Vec3d v;
    ASSERT_TRUE(in("a1.v")->getVec3(v, false, nullptr));
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 3.0);
    EXPECT_EQ(text(in("a1.s")), "\"ab\"");
    // The connection names a node created after it.
    ASSERT_TRUE(in("a1.c")->connected());
    EXPECT_EQ(str(in("a1.c")->output()->path()), "b2.out");
    BufRef buffer;
    ASSERT_TRUE(in("a1.b")->getBuffer(buffer, false, nullptr));
    ASSERT_EQ(buffer.type, DataType::Vec3f);
    ASSERT_EQ(buffer.count, 2u);
    float const* f = reinterpret_cast<float const*>(static_cast<Byte const*>(buffer.ptr) + buffer.offset);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f[i], static_cast<float>(i + 1));

    EXPECT_EQ(progress.calls,
              (Calls{{"Reading QSX", -1.0}, {"Resolving references", -1.0}, {"Resolving connections", -1.0}}));
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.all();
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.all();
}

TEST_F(QsxReader, EmptyStreamSetsHeaderOnly)
{
    Progress progress;
    ASSERT_TRUE(read(header(), &progress));
    EXPECT_EQ(str(s.scene->fileTime()), "2026-04-24T09:30:00+0200");
    EXPECT_EQ(s.scene->nodeCount(), 0u);
    EXPECT_EQ(progress.calls.size(), 3u);

    // An unreadable file block leaves the scene as it was.
    s.scene->setFileVersion(5);
    EXPECT_FALSE(read(Bytes().id().u64(9).str("t")));
    EXPECT_EQ(s.scene->fileVersion(), 5u);
    EXPECT_TRUE(log.contains("Failed to read buffer: file.reserved")) << log.all();
    EXPECT_FALSE(impl::parseQsx(nullptr, tq::File(), nullptr));
}

// Streams that fail after a node reference and a connection were collected:
// neither is applied, and what the commands before built stays.
TEST_F(QsxReader, StreamFailuresApplyNothingCollected)
{
    struct Case {
        char const* name;
        std::vector<Byte> tail;
        std::string error;
    };
    Bytes body = header();
    body.create("mat", "n").create("src", "m").assign(AttrType::Node, "n.link").str("m").connect("n.c", "m.out");
    unsigned long long const end = body.size();
    Case const cases[] = {
        {"one trailing byte", {0x01}, "Failed to read value: QSX command (pos: " + std::to_string(end) +
                                          ", err: Attempted to read beyond file size.)."},
        {"three trailing bytes", {0x01, 0, 0}, "Failed to read value: QSX command (pos: " + std::to_string(end) +
                                                   ", err: Attempted to read beyond file size.)."},
        {"code 0", Bytes().u32(0).data,
         "Unrecognized QSX command '0' near file offset " + std::to_string(end + 4) + "."},
        {"code 5", Bytes().u32(5).create("src", "late").data,
         "Unrecognized QSX command '5' near file offset " + std::to_string(end + 4) + "."},
        {"type code past the table", Bytes().assign(static_cast<AttrType>(19), "n.r").f64(1).data,
         "Unrecognized QSX value type '19' for 'n.r' near file offset " + std::to_string(end + 4 + 4 + 11 + 32) +
             "."},
        {"assign to a missing node", Bytes().assign(AttrType::Real, "zz.r").f64(1).data, "Failed to find node 'zz'."},
        {"remove a missing node", Bytes().remove("zz").data, "Failed to find node 'zz' for removal from scene."},
    };
    for (Case const& c : cases) {
        TestScene fresh;
        LogCapture caseLog;
        Bytes b = body;
        b.append(c.tail);
        EXPECT_FALSE(readStream(fresh.scene, b.data)) << c.name;
        EXPECT_TRUE(caseLog.has(LogType::Error, c.error)) << c.name << "\n" << caseLog.all();
        EXPECT_EQ(heldNode(fresh.input("n", "link")), nullptr) << c.name;
        EXPECT_FALSE(fresh.input("n", "c")->connected()) << c.name;
        EXPECT_NE(fresh.node("m"), nullptr) << c.name;
        EXPECT_EQ(fresh.node("late"), nullptr) << c.name;
    }
}

TEST_F(QsxReader, NoOperationCodeIsSkipped)
{
    Bytes b = header();
    b.u32(255).create("mat", "n").u32(255).u32(255).assign(AttrType::Real, "n.r").f64(4).u32(255);
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_EQ(text(in("n.r")), "4f");
}

// One value of every layout, on inputs the definition has and on ones it
// lacks (created with the value's type).
TEST_F(QsxReader, EveryValueLayout)
{
    tq::math::Mat4d m4 = tq::math::Mat4d::identity;
    struct Case {
        char const* path;
        AttrType type;
        Bytes value;
        char const* expected; // the input's value text
    };
    Case const cases[] = {
        {"n.flag", AttrType::Bool, Bytes().u8(1), "true"},
        {"n.count", AttrType::Int, Bytes().i64(-7), "-7"},
        {"n.u", AttrType::UInt, Bytes().u64(9), "9u"},
        {"n.r", AttrType::Real, Bytes().f64(0.25), "0.25f"},
        {"n.v2", AttrType::Vec2, Bytes().f64(1).f64(2), "vec2(1 2)"},
        {"n.v", AttrType::Vec3, Bytes().f64(1).f64(2).f64(3), "vec3(1 2 3)"},
        {"n.v4", AttrType::Vec4, Bytes().f64(1).f64(2).f64(3).f64(4), "vec4(1 2 3 4)"},
        {"n.p2", AttrType::Pos2, Bytes().f64(5).f64(6), "pos2(5 6)"},
        {"n.p3", AttrType::Pos3, Bytes().f64(5).f64(6).f64(7), "pos3(5 6 7)"},
        {"n.q", AttrType::Quat, Bytes().f64(0).f64(0).f64(0).f64(1), "quat(0 0 0 1)"},
        {"n.color", AttrType::Rgba, Bytes().f64(0.5).f64(0.25).f64(0).f64(1), "rgba(0.5 0.25 0 1)"},
        {"n.m3", AttrType::Mat3, Bytes().f64(1).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(1),
         "mat3(1 0 0 0 1 0 0 0 1)"},
        {"n.m4", AttrType::Mat4, Bytes(), "mat4(1 0 0 0 0 1 0 0 0 0 1 0 3 4 5 1)"},
        {"n.s", AttrType::String, Bytes().str("say \"hi\""), "\"say \\\"hi\\\"\""},
        // Vec3 converts into an Rgba input, component for component.
        {"n.color", AttrType::Vec3, Bytes().f64(1).f64(0.5).f64(0), "rgba(1 0.5 0 0)"},
    };
    m4.m[12] = 3;
    m4.m[13] = 4;
    m4.m[14] = 5;
    for (Case const& c : cases) {
        TestScene fresh;
        LogCapture caseLog;
        Bytes b = header();
        b.create("mat", "n").assign(c.type, c.path);
        if (c.type == AttrType::Mat4)
            for (double x : m4.m)
                b.f64(x);
        b.append(c.value.data);
        ASSERT_TRUE(readStream(fresh.scene, b.data)) << c.path << "\n" << caseLog.all();
        ifc::IInput* input = fresh.input("n", c.path);
        ASSERT_NE(input, nullptr) << c.path;
        EXPECT_EQ(text(input), c.expected) << c.path;
        EXPECT_EQ(caseLog.count(LogType::Error), 0u) << c.path << "\n" << caseLog.all();
    }
}

TEST_F(QsxReader, ValuesThatCannotBePlacedCostOnlyThemselves)
{
    Bytes b = header();
    b.create("mat", "n");
    b.assign(AttrType::String, "n.color").str("red");     // refused by the Rgba input
    b.assign(AttrType::Real, "n").f64(1);                // no input named at all
    b.assign(AttrType::Real, "n.points[0]").f64(1);      // array of another element type
    b.assign(AttrType::Real, "n.r").f64(3);              // the stream goes on
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Attempting to change n.color from Rgba to String.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find or create 'n.color' as String (this likely means the type "
                                        "has been changed in the node definition).")) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find or create 'n' as Real (this likely means the type has been "
                                        "changed in the node definition).")) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Expected Real for n.points, found Vec3.")) << log.all();
    EXPECT_EQ(text(in("n.r")), "3f");
    EXPECT_EQ(text(in("n.color")), "rgba(0 0 0 1)");
}

TEST_F(QsxReader, InputsCreatedAlongPaths)
{
    Bytes b = header();
    b.create("mat", "n");
    b.assign(AttrType::Real, "n.extra").f64(2);
    b.assign(AttrType::Real, "n.opts.gain").f64(0.5);
    b.assign(AttrType::Vec3, "n.list[3]").f64(1).f64(2).f64(3);
    b.assign(AttrType::Real, "n.layers[1].w").f64(7);
    b.assign(AttrType::Array, "n.points"); // no value: the next u32 is the next command
    b.assign(AttrType::Object, "n.opts");
    b.assign(AttrType::Null, "n.nothing");
    b.assign(AttrType::Int, "n.grid[1].cells[2]").i64(5);
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.all();

    EXPECT_EQ(in("n.extra")->type(), AttrType::Real);
    EXPECT_EQ(text(in("n.extra")), "2f");
    EXPECT_TRUE(in("n.opts")->isObject());
    EXPECT_EQ(text(in("n.opts.gain")), "0.5f");
    ifc::IInput* list = in("n.list");
    ASSERT_TRUE(list->isArray(AttrType::Vec3));
    EXPECT_EQ(list->inputCount(), 4u);
    EXPECT_EQ(text(list->inputAt(3)), "vec3(1 2 3)");
    EXPECT_EQ(in("n.layers")->inputCount(), 2u);
    EXPECT_EQ(text(in("n.layers[1].w")), "7f");
    EXPECT_EQ(in("n.points")->inputCount(), 0u);
    EXPECT_EQ(s.node("n")->findInput(String("nothing")), nullptr);
    ASSERT_TRUE(in("n.grid")->isArray(AttrType::Object));
    ASSERT_TRUE(in("n.grid[1].cells")->isArray(AttrType::Int));
    EXPECT_EQ(text(in("n.grid[1].cells[2]")), "5");
}

// Node values wait for the end of the stream, so they may name nodes made
// later; "[*]" appends one element each time.
TEST_F(QsxReader, NodeReferencesResolvedAfterTheStream)
{
    Bytes b = header();
    b.create("mat", "n");
    b.assign(AttrType::Node, "n.link").str("m");
    b.assign(AttrType::Node, "n.items[*]").str("m");
    b.assign(AttrType::Node, "n.items[*]").str("m");
    b.assign(AttrType::Node, "n.ghost").str("zz");
    b.create("src", "m");
    ASSERT_TRUE(read(b)) << log.all();
    ifc::INode* m = s.node("m");
    EXPECT_EQ(heldNode(in("n.link")), m);
    ifc::IInput* items = in("n.items");
    ASSERT_EQ(items->inputCount(), 2u);
    EXPECT_EQ(heldNode(items->inputAt(0)), m);
    EXPECT_EQ(heldNode(items->inputAt(1)), m);
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find node 'zz', referenced by 'n.ghost'.")) << log.all();

    // An empty name clears the input without a message.
    log.clear();
    Bytes again = header();
    again.create("mat", "n").assign(AttrType::Node, "n.link").str("");
    ASSERT_TRUE(read(again));
    EXPECT_EQ(heldNode(in("n.link")), nullptr);
    EXPECT_TRUE(log.empty()) << log.all();
}

TEST_F(QsxReader, CreateNodeCommands)
{
    ASSERT_NE(s.create("mat", "n"), nullptr);
    Bytes b = header();
    b.create("mat", "n");        // same type: nothing to say
    b.create("src", "n");        // another type: the node stays a mat
    b.create("gizmo", "g");      // no such type: an ad hoc one
    b.assign(AttrType::Real, "n.r").f64(6);
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_EQ(log.count(LogType::Warning), 2u) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Node type mismatch for 'n': expected 'src', found 'mat'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Node type missing for 'g': an ad hoc 'gizmo' type will be created."))
        << log.all();
    EXPECT_EQ(str(s.node("n")->type()), "mat");
    EXPECT_EQ(text(in("n.r")), "6f");
    ASSERT_NE(s.node("g"), nullptr);
    EXPECT_EQ(str(s.node("g")->type()), "gizmo");

    // A type name the scene cannot define fails the command.
    log.clear();
    EXPECT_FALSE(read(header().create("not a type", "x")));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to create node 'x' of type 'not a type'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Error, "Failed to parse QSX create node command.")) << log.all();
}

TEST_F(QsxReader, Connections)
{
    Bytes b = header();
    b.create("mat", "a");
    b.assign(AttrType::Vec3, "a.points[0]").f64(1).f64(1).f64(1);
    b.assign(AttrType::Real, "a.layers[0].w").f64(1);
    b.connect("a.points_0", "b.col");   // missing input, typed after points[0]
    b.connect("a.layers_0_w", "b.col"); // typed after layers[0].w, which a colour cannot feed
    b.connect("a.fresh", "b.out");      // missing input, typed after the output
    b.connect("zz.c", "b.out");         // no input node
    b.connect("a.c", "zz.out");         // no output node
    b.connect("a.c", "b.nope");         // no such output
    b.connect("a.r", "b.out");
    b.create("src", "b");               // after the connections that name it
    ASSERT_TRUE(read(b)) << log.all();

    ifc::IInput* flat = in("a.points_0");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->type(), AttrType::Vec3);
    EXPECT_EQ(str(flat->output()->path()), "b.col");
    ASSERT_NE(in("a.layers_0_w"), nullptr);
    EXPECT_EQ(in("a.layers_0_w")->type(), AttrType::Real);
    EXPECT_FALSE(in("a.layers_0_w")->connected());
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to connect 'a.layers_0_w' to 'b.col'.")) << log.all();
    ASSERT_NE(in("a.fresh"), nullptr);
    EXPECT_EQ(in("a.fresh")->type(), AttrType::Real);
    EXPECT_TRUE(in("a.fresh")->connected());
    EXPECT_TRUE(in("a.r")->connected());
    EXPECT_FALSE(in("a.c")->connected());
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find 'zz.c' for connecting 'b.out'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find 'zz.out' for connecting 'a.c'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find 'b.nope' for connecting 'a.c'.")) << log.all();
}

// References are resolved before connections, and all of them are checked
// for cycles together once they are made: the link that closes a cycle in
// that order is refused with its operation's error and the reader's
// warning, the others stay. A chain closed on itself costs one refusal.
TEST_F(QsxReader, ALinkClosingACycleIsRefused)
{
    Bytes b = header();
    for (char const* name : {"a", "b", "c", "d"})
        b.create("mat", name);
    b.connect("c.c", "a.out");              // c reads a
    b.assign(AttrType::Node, "a.link").str("b"); // a reads b
    b.connect("b.c", "c.out");              // b reads c: closes a -> b -> c -> a
    b.connect("d.c", "c.out");              // beside the cycle
    ASSERT_TRUE(read(b)) << log.all();
    ifc::INode* node = nullptr;
    EXPECT_TRUE(in("a.link")->getNode(node, false, nullptr));
    EXPECT_EQ(node, s.node("b"));
    EXPECT_TRUE(in("c.c")->connected());
    EXPECT_FALSE(in("b.c")->connected());
    EXPECT_TRUE(in("d.c")->connected());
    EXPECT_TRUE(log.has(LogType::Error, "Cannot connect 'b.c' to 'c.out', it would create a cycle.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to connect 'b.c' to 'c.out'.")) << log.all();
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.all();
}

TEST_F(QsxReader, Buffers)
{
    std::vector<Byte> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    tq::ds::Vector<Byte> const packed = tq::compress(rgba.data(), rgba.size(), false, tq::Compression::Zlib);
    Bytes b = header();
    b.create("mat", "n");
    b.assign(AttrType::Buffer, "n.bytes").bufferHead(DataType::Byte, 0, 1);
    b.assign(AttrType::Buffer, "n.rgba").bufferHead(DataType::Rgba8, 2, 4);
    b.u8('.').u8('1').u8('.').u64(rgba.size()).u8('.').u64(packed.size()).u8('.');
    b.append(std::vector<Byte>(packed.data(), packed.data() + packed.size()));
    b.assign(AttrType::Buffer, "n.raw").bufferHead(DataType::Byte, 3, 1).u8(9).u8(8).u8(7);
    // Stride and offset describe the writer's memory; the stream is packed.
    b.assign(AttrType::Buffer, "n.b").bufferHead(DataType::Vec3f, 1, 16, 4).f32(1).f32(2).f32(3);
    // A type past the table has no element size: no elements follow.
    b.assign(AttrType::Buffer, "n.odd").bufferHead(static_cast<DataType>(77), 5, 0);
    b.assign(AttrType::Real, "n.r").f64(8);
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_EQ(text(in("n.r")), "8f");
    EXPECT_EQ(text(in("n.b")), "vec3f[1]{1 2 3}");

    BufRef buffer;
    ASSERT_TRUE(in("n.bytes")->getBuffer(buffer, false, nullptr));
    EXPECT_EQ(buffer.type, DataType::Byte);
    EXPECT_EQ(buffer.count, 0u);
    ASSERT_TRUE(in("n.rgba")->getBuffer(buffer, false, nullptr));
    ASSERT_EQ(buffer.count, 2u);
    EXPECT_EQ(std::vector<Byte>(static_cast<Byte*>(buffer.ptr), static_cast<Byte*>(buffer.ptr) + 8), rgba);
    ASSERT_TRUE(in("n.raw")->getBuffer(buffer, false, nullptr));
    ASSERT_EQ(buffer.count, 3u);
    EXPECT_EQ(static_cast<Byte*>(buffer.ptr)[2], 7);
}

// Counts that the bytes left cannot hold fail before any allocation, with
// the count's label; unreadable elements fail at ".buf".
TEST_F(QsxReader, BufferCountsAreCheckedAgainstTheBytesLeft)
{
    struct Case {
        char const* name;
        Bytes value;
        std::string error;
    };
    Case const cases[] = {
        {"huge count", Bytes().bufferHead(DataType::Vec3f, ~0ull / 4, 12).fill(24, 0),
         "Failed to read value: n.b.count"},
        {"count times size overflows", Bytes().bufferHead(DataType::Mat4d, (~0ull / 128) + 2, 128).fill(64, 0),
         "Failed to read value: n.b.count"},
        {"one element short", Bytes().bufferHead(DataType::Vec3f, 3, 12).fill(24, 0),
         "Failed to read value: n.b.count"},
        {"bytes beyond what any block inflates to", Bytes().bufferHead(DataType::Byte, 1ull << 40, 1).fill(64, '.'),
         "Failed to read value: n.b.count"},
        {"no components", Bytes().bufferHead(DataType::Null, 2, 8).fill(16, 0), "Failed to read value: n.b.buf"},
        {"block that does not inflate", Bytes().bufferHead(DataType::Byte, 4, 1).u8('.').u8('1').u8('.').u64(4)
                                            .u8('.').u64(3).u8('.').u8(1).u8(2).u8(3),
         "Failed to read value: n.b.buf"},
        {"truncated stride", Bytes().u32(17).u64(1).u8(12), "Failed to read value: n.b.stride"},
    };
    for (Case const& c : cases) {
        TestScene fresh;
        LogCapture caseLog;
        Bytes b = header();
        b.create("mat", "n").assign(AttrType::Buffer, "n.b").append(c.value.data);
        EXPECT_FALSE(readStream(fresh.scene, b.data)) << c.name;
        EXPECT_TRUE(caseLog.hasPrefix(LogType::Error, c.error)) << c.name << "\n" << caseLog.all();
        EXPECT_TRUE(caseLog.has(LogType::Error, "Failed to parse QSX assign command.")) << c.name;
    }
}

// A remove command frees a node whose Node input waits in a pending
// reference: the reference is skipped, nothing freed is touched.
TEST_F(QsxReader, RemoveAfterAssign)
{
    Bytes b = header();
    b.create("mat", "n").create("src", "m").assign(AttrType::Node, "n.link").str("m");
    b.assign(AttrType::Node, "n.items[*]").str("k");
    b.connect("n.c", "m.out");
    b.remove("n");
    b.create("mat", "k").assign(AttrType::Node, "k.link").str("m");
    ASSERT_TRUE(read(b)) << log.all();
    EXPECT_EQ(s.node("n"), nullptr);
    EXPECT_EQ(heldNode(in("k.link")), s.node("m"));
    EXPECT_TRUE(log.has(LogType::Warning, "Input null for reference to 'm'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Input null for reference to 'k'.")) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find 'n.c' for connecting 'm.out'.")) << log.all();

    // Removing a node that others name empties their values.
    log.clear();
    TestScene other;
    Bytes c = header();
    c.create("mat", "n").create("src", "m").assign(AttrType::Node, "n.link").str("m").connect("n.c", "m.out");
    ASSERT_TRUE(readStream(other.scene, c.data));
    ASSERT_EQ(heldNode(other.input("n", "link")), other.node("m"));
    ASSERT_TRUE(readStream(other.scene, header().remove("m").data)) << log.all();
    EXPECT_EQ(other.node("m"), nullptr);
    EXPECT_EQ(heldNode(other.input("n", "link")), nullptr);
    EXPECT_FALSE(other.input("n", "c")->connected());
}

TEST_F(QsxReader, ProgressOfLargeFiles)
{
    // A file of exactly the given length: a create command, an assign of a
    // String filling the rest, and `extra` empty commands.
    auto stream = [](std::size_t length, int extra) {
        Bytes b = header();
        b.create("mat", "n");
        std::size_t const fixed = b.size() + 4 + 4 + 8 + 3 + 32 + 8 + 4 * static_cast<std::size_t>(extra);
        b.assign(AttrType::String, "n.s").str(std::string(length - fixed, 'x'));
        for (int i = 0; i < extra; ++i)
            b.u32(255);
        EXPECT_EQ(b.size(), length);
        return b;
    };
    {
        Progress progress;
        ASSERT_TRUE(read(stream(19999999, 0), &progress));
        EXPECT_EQ(progress.calls.size(), 3u);
        EXPECT_EQ(progress.calls[0], std::make_pair(std::string("Reading QSX"), -1.0));
    }
    {
        Progress progress;
        Bytes const b = stream(20000000, 0);
        ASSERT_TRUE(read(b, &progress));
        // 0.0 first, then one report before each of the two commands.
        ASSERT_EQ(progress.calls.size(), 5u);
        EXPECT_EQ(progress.calls[0], std::make_pair(std::string("Reading QSX"), 0.0));
        // The position before each command over the length: after the id and
        // the file block (299 bytes), then after the create block (56 more).
        EXPECT_EQ(progress.calls[1], std::make_pair(std::string("Reading QSX"), 299.0 / 20000000.0));
        EXPECT_EQ(progress.calls[2], std::make_pair(std::string("Reading QSX"), 355.0 / 20000000.0));
        EXPECT_EQ(progress.calls[3].first, "Resolving references");
    }
    {
        // Period 2: reports before the 1st, 3rd and 5th of five commands.
        Progress progress;
        ASSERT_TRUE(read(stream(40000000, 3), &progress));
        ASSERT_EQ(progress.calls.size(), 1u + 3u + 2u);
        EXPECT_EQ(progress.calls[3].first, "Reading QSX");
        EXPECT_EQ(progress.calls[4].first, "Resolving references");
    }
}

// Every proper prefix of a valid stream ends the read cleanly: true at a
// command boundary, false (with a message) anywhere else.
TEST(QsxReaderFaults, TruncationAtEveryOffset)
{
    Bytes b;
    b.id().fileBlock();
    std::set<std::size_t> boundaries = {b.size()};
    auto mark = [&] { boundaries.insert(b.size()); };
    // The commands of a1: create, three assigns, connect, buffer assign.
    std::size_t at = b.size();
    for (std::size_t length : {57, 60, 76, 62, 62, 96})
        boundaries.insert(at += length);
    b.append(nodeA1());
    ASSERT_EQ(b.size(), at);
    b.create("src", "b2");
    mark();
    b.assign(AttrType::Node, "a1.link").str("b2");
    mark();
    b.assign(AttrType::Buffer, "a1.bytes").bufferHead(DataType::Byte, 3, 1).u8(1).u8(2).u8(3);
    mark();
    b.remove("b2");
    mark();
    for (std::size_t n = 3; n < b.size(); ++n) {
        TestScene fresh;
        LogCapture log;
        std::vector<Byte> const cut(b.data.begin(), b.data.begin() + static_cast<long>(n));
        bool const ok = readStream(fresh.scene, cut);
        EXPECT_EQ(ok, boundaries.count(n) == 1) << n << "\n" << log.all();
        if (!ok) {
            EXPECT_GE(log.count(LogType::Error), 1u) << n;
        }
    }
}

// Random edits of a valid stream through the whole reader, scene and all.
TEST(QsxReaderFaults, MutatedStreams)
{
    Bytes valid;
    valid.id().fileBlock().append(nodeA1()).create("src", "b2");
    valid.assign(AttrType::Node, "a1.items[*]").str("b2").assign(AttrType::Vec3, "a1.points[2]").f64(1).f64(2).f64(3);
    valid.assign(AttrType::Buffer, "a1.bytes").bufferHead(DataType::Byte, 3, 1).u8(1).u8(2).u8(3);
    valid.connect("a1.layers_0", "b2.out").remove("a1");
    tq::PcgRng rng(0xfade);
    for (int round = 0; round < 250; ++round) {
        std::vector<Byte> bytes = valid.data;
        int const edits = 1 + static_cast<int>(rng.uniformUInt(6));
        for (int e = 0; e < edits; ++e) {
            std::size_t const at = 3 + rng.uniformUInt(static_cast<std::uint32_t>(bytes.size() - 3));
            switch (rng.uniformUInt(4)) {
            case 0: bytes[at] = static_cast<Byte>(rng.uniformUInt()); break;
            case 1: bytes[at] ^= static_cast<Byte>(1u << rng.uniformUInt(8)); break;
            case 2: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
            default: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<Byte>(rng.uniformUInt()));
            }
            if (bytes.size() < 4)
                bytes.resize(4, 0);
        }
        TestScene fresh;
        LogCapture log;
        readStream(fresh.scene, bytes);
    }
}
