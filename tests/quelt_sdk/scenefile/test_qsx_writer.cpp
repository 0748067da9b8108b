/*
 * Checks the byte stream that QsxWriter and writeQsx produce for a scene, the way saveQsx puts it
 * on disk, and that a reader gets the same scene back from it. The tests build a small scene
 * through the node and input interfaces, run one writer step on a fresh file and compare the bytes
 * with a stream put together by hand in Bytes. They go from a single input or node up to the whole
 * scene, then to failing devices and file limits, and end with write, read, write round trips.
 * Whole-scene comparisons first cut off the file block, because it holds the current time.
 * Expected streams depend on the order in which a test creates its nodes and inputs, so changing
 * that order changes the bytes.
 */
#include "quelt_sdk/scenefile/qsx_writer.h"

#include "core/io/tq_compress.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/model/node.h"
#include "tests/quelt_sdk/qsx_test_support.h"
#include "tests/quelt_sdk/scene_write_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace qsx_test;
using impl::QsxWriter;
using tq::BufRef;
using tq::StringVector;
namespace math = tq::math;

// A node source and a holder of node references. Every node also has the
// String input "name" of the base type, first and empty. (Definitions list
// their inputs by name, so nodes that need an order of their own get ad hoc
// inputs.)
char const* const writerDefs = R"({
    "node": {},
    "src": { "outputs": { "out": { "type": "real" }, "col": { "type": "rgba" } } },
    "holder": {
        "inputs": {
            "items": { "type": "node[]" },
            "link": { "type": "node" }
        }
    }
})";

// Owns one scene per test and fills it with writerDefs, so that "src" and "holder" come with their
// declared inputs and outputs. Other type names used in the tests, such as "mat" or "thing", are
// not in the definitions; their nodes get inputs ad hoc.
struct WriterScene {
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    // Plain pointer to the scene that ref keeps alive. It must stay declared after ref, since
    // members are initialised in declaration order and this one reads ref.
    impl::Scene* scene = ref.get();

    // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and cannot
    // be used in a constructor.
    WriterScene() { EXPECT_TRUE(impl::QndParser::parseDefs(scene, String(writerDefs), nullptr)); }

    ifc::INode* create(char const* type, char const* name)
    {
        // The order of these calls matters to the tests: the writer follows the scene's node list,
        // and expected streams list nodes in the order they were created here.
        ifc::INode* node = scene->createNode(String(type), String(name), String());
        EXPECT_NE(node, nullptr) << type << " " << name;
        return node;
    }
    // A type whose nodes count as of the given base type.
    void derive(char const* type, char const* base)
    {
        auto* proto = dynamic_cast<impl::Node*>(scene->defineNode(String(type)));
        ASSERT_NE(proto, nullptr);
        // Replaces the list of bases instead of adding to it, so the type afterwards has the given
        // base alone.
        proto->m_bases = StringVector{String(base)};
    }
};

// The worked example's node: type mat, inputs r (Real, default 1), v (Vec3),
// s (String), c (Real) and b (Buffer), in this order, all at their defaults.
ifc::INode* workedExampleNode(WriterScene& s, char const* name = "a1")
{
    // Creation order is record order: the expected streams list r, v, s, c and b as they are
    // created here, after the inherited "name".
    ifc::INode* node = s.create("mat", name);
    ifc::IInput* r = node->createInput(String("r"), AttrType::Real);
    // The default is set to 1 and then the value as well, so r counts as unchanged and stays out
    // of a stream written without defaults until a test sets something else.
    EXPECT_TRUE(r->setDefaultValReal(1) && r->setReal(1));
    node->createInput(String("v"), AttrType::Vec3);
    node->createInput(String("s"), AttrType::String);
    node->createInput(String("c"), AttrType::Real);
    node->createInput(String("b"), AttrType::Buffer);
    // Five inputs made here plus the inherited "name" give 6. A different count would mean that
    // the expected records no longer match the node.
    EXPECT_EQ(node->inputCount(), 6u);
    return node;
}

// A view of a caller's elements, for setBuffer (which copies them).
template <class T>
BufRef bufferOf(std::vector<T>& data, DataType type, std::uint64_t count)
{
    // The count is in elements of the given type, not in items of the vector: six floats seen as
    // Vec3f are 2 elements. The view owns nothing, so the vector has to live until setBuffer has
    // returned.
    BufRef b;
    b.ptr = data.data();
    b.type = type;
    b.count = count;
    return b;
}

ifc::IInput* in(ifc::INode* node, char const* path)
{
    // Takes dotted paths too: "sub.x" finds member x of the object input sub.
    ifc::IInput* input = node->findInput(String(path));
    EXPECT_NE(input, nullptr) << path;
    return input;
}

// The bytes of one writer step, run on a fresh file.
std::vector<Byte> written(std::function<bool(tq::File)> const& step, bool expected = true)
{
    // The step's own result is compared with the expected one before the bytes are returned, so a
    // step that reports failure fails the test even if its bytes look right.
    StreamFile out;
    EXPECT_EQ(step(out.create()), expected);
    return out.written();
}

std::vector<Byte> inputBytes(ifc::IInput const* input, bool writeDefaults)
{
    // Calls the step for a single input, so the result has no id, file block or create command and
    // can be compared with bare assign records.
    return written([&](tq::File file) { return QsxWriter::writeInput(file, input, writeDefaults); });
}

std::vector<Byte> sceneBytes(impl::Scene const* scene, bool writeDefaults, tq::quelt_sdk::SceneProgress* progress = nullptr)
{
    return written([&](tq::File file) { return impl::writeQsx(scene, file, writeDefaults, progress); });
}

// The stream after the id and the file block, whose time varies.
std::vector<Byte> commands(std::vector<Byte> const& stream)
{
    // The id takes 3 bytes, the two integers 8 each, the time text 24 and the closing run of 0xFF
    // 256, which makes 299. EmptySceneIsIdAndFileBlockOnly checks the same layout piece by piece;
    // a change to the file block has to be made in both places.
    std::size_t const head = 3 + 8 + 8 + 24 + 256;
    EXPECT_GE(stream.size(), head);
    // The check above does not stop the function, so the offset is held to the stream's size. A
    // stream of 100 bytes then gives an empty result instead of an iterator past the end.
    return std::vector<Byte>(stream.begin() + static_cast<long>(std::min(head, stream.size())), stream.end());
}

// Hexadecimal lines of 16 bytes: failures show where two streams part.
std::string hex(std::vector<Byte> const& bytes)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes two digits and a separator, a line break after the sixteenth and a space
    // otherwise: 0x5A at index 0 gives "5A ", at index 15 "5A" and a new line.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

// Keeps the reported fractions in the order they arrive, so that a test can compare the whole
// sequence. It also expects the writer to report no text.
class Progress final : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(String text, double fraction) override
    {
        EXPECT_TRUE(text.isEmpty());
        fractions.push_back(fraction);
    }
    std::vector<double> fractions;
};

// ---- One input -----------------------------------------------------------------------

// Node a1 of type mat: r 2.5 (default 1), v (1, 2, 3), s "ab", c at its
// default and fed by b2.out, b two Vec3f elements.
TEST(QsxWriter, WorkedExampleNodeRecordIsByteExact)
{
    // Expected bytes are built twice, without and with defaults. Only "name" and the value of c
    // differ between the two, as they are the inputs still at their defaults.
    WriterScene s;
    ifc::INode* a1 = workedExampleNode(s);
    ifc::INode* b2 = s.create("src", "b2");
    ASSERT_TRUE(in(a1, "r")->setReal(2.5));
    ASSERT_TRUE(in(a1, "v")->setVec3(math::Vec3d{1, 2, 3}));
    ASSERT_TRUE(in(a1, "s")->setString(String("ab")));
    ASSERT_TRUE(in(a1, "c")->connect(b2->outputNamed(String("out"))));
    std::vector<float> elements = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(in(a1, "b")->setBuffer(bufferOf(elements, DataType::Vec3f, 2)));

    for (bool writeDefaults : {false, true}) {
        Bytes expected;
        expected.create("mat", "a1");
        if (writeDefaults)
            expected.assign(AttrType::String, "a1.name").str("");
        // Written in both rounds, because 2.5 differs from the declared default 1.
        expected.assign(AttrType::Real, "a1.r").f64(2.5);
        expected.assign(AttrType::Vec3, "a1.v").f64(1).f64(2).f64(3);
        expected.assign(AttrType::String, "a1.s").str("ab");
        if (writeDefaults)
            expected.assign(AttrType::Real, "a1.c").f64(0);
        // The connection is written even when the value of c is left out, and it stands at the
        // place of c in the input order, before b. With defaults on, the value comes first and the
        // connection after it.
        expected.connect("a1.c", "b2.out");
        // The 12 is the size of one Vec3f element in bytes, three floats of 4 bytes. The six
        // floats follow uncompressed, 24 bytes in all.
        expected.assign(AttrType::Buffer, "a1.b").bufferHead(DataType::Vec3f, 2, 12, 0);
        for (float f : elements)
            expected.f32(f);

        // Goes to writeNode directly, so the record starts with the create command and needs no
        // file block cut off.
        std::vector<Byte> const record =
            written([&](tq::File file) { return QsxWriter::writeNode(file, a1, writeDefaults); });
        EXPECT_EQ(hex(record), hex(expected.data)) << "writeDefaults " << writeDefaults;
    }
}

// Every kind of value after its assign block, as the stream lays it out.
TEST(QsxWriter, PayloadOfEveryAttributeType)
{
    // The rows share one node and one loop; each gets an input of its own type, and the payload is
    // compared after the assign block for path "t1." plus the row's name.
    WriterScene s;
    ifc::INode* t = s.create("thing", "t1");
    ifc::INode* target = s.create("src", "target");

    math::Mat3d m3{};
    math::Mat4d m4 = math::Mat4d::identity;
    // Gives 0.5, 1.0 and so on up to 4.5. Nine different values show the order in which the
    // elements are written.
    for (std::size_t i = 0; i < 9; ++i)
        m3[i] = 0.5 * static_cast<double>(i + 1);
    // Starting from the identity, three different numbers at indexes 12 to 14 pin the element
    // order: they must come out right before the final 1 at index 15. A transposed matrix would
    // put them elsewhere.
    m4[12] = 7;
    m4[13] = -8;
    m4[14] = 9.25;
    std::vector<std::uint16_t> shorts = {1, 0xBEEF, 65535};
    std::vector<Byte> bytes(1000);
    // The remainders repeat every 13 bytes (0, 7, 1, 8, 2 and so on), so the block has plenty for
    // zlib to shorten.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<Byte>(i * 7 % 13);
    // The expected block comes from the same compress function and not from fixed bytes. The row
    // "bytes" therefore checks the framing, the sizes and the compression settings, and does not
    // depend on what a given zlib release puts out.
    tq::ds::Vector<Byte> const packed = tq::compress(bytes.data(), bytes.size(), false, tq::Compression::Zlib);
    ASSERT_FALSE(packed.empty());

    // One attribute type: how to set the input and the bytes that must follow its assign block.
    // Some of the setters capture m3, m4, target and the vectors by reference, so those have to
    // outlive the table.
    struct Row {
        char const* name;
        AttrType type;
        std::function<bool(ifc::IInput*)> set;
        Bytes payload;
    };
    // Values are picked to show width and sign: -3 needs its sign carried through 64 bits, and
    // ~0ull fills all of them. The two buffer rows show both forms, plain elements for 2-byte
    // components and a framed zlib block for 1-byte ones, where 1000 is the unpacked size and
    // packed.size() the stored one.
    std::vector<Row> const rows = {
        {"bool", AttrType::Bool, [](ifc::IInput* i) { return i->setBool(true); }, Bytes().u8(1)},
        {"int", AttrType::Int, [](ifc::IInput* i) { return i->setInt(-3); }, Bytes().i64(-3)},
        {"uint", AttrType::UInt, [](ifc::IInput* i) { return i->setUInt(~0ull); }, Bytes().u64(~0ull)},
        {"real", AttrType::Real, [](ifc::IInput* i) { return i->setReal(-0.125); }, Bytes().f64(-0.125)},
        {"vec2", AttrType::Vec2, [](ifc::IInput* i) { return i->setVec2(math::Vec2d{1, -2}); }, Bytes().f64(1).f64(-2)},
        {"vec3", AttrType::Vec3, [](ifc::IInput* i) { return i->setVec3(math::Vec3d{1, 2, 3}); },
         Bytes().f64(1).f64(2).f64(3)},
        {"vec4", AttrType::Vec4, [](ifc::IInput* i) { return i->setVec4(math::Vec4d{1, 2, 3, 4}); },
         Bytes().f64(1).f64(2).f64(3).f64(4)},
        {"pos2", AttrType::Pos2, [](ifc::IInput* i) { return i->setPos2(math::Pos2d{5, 6}); }, Bytes().f64(5).f64(6)},
        {"pos3", AttrType::Pos3, [](ifc::IInput* i) { return i->setPos3(math::Pos3d{5, 6, 7}); },
         Bytes().f64(5).f64(6).f64(7)},
        {"quat", AttrType::Quat, [](ifc::IInput* i) { return i->setQuat(math::Quatd{0.5, 0.5, 0.5, 0.5}); },
         Bytes().f64(0.5).f64(0.5).f64(0.5).f64(0.5)},
        {"rgba", AttrType::Rgba, [](ifc::IInput* i) { return i->setRgba(math::Rgbad{0.25, 0.5, 0.75, 1}); },
         Bytes().f64(0.25).f64(0.5).f64(0.75).f64(1)},
        {"mat3", AttrType::Mat3, [&](ifc::IInput* i) { return i->setMat3(m3); },
         Bytes().f64(0.5).f64(1).f64(1.5).f64(2).f64(2.5).f64(3).f64(3.5).f64(4).f64(4.5)},
        {"mat4", AttrType::Mat4, [&](ifc::IInput* i) { return i->setMat4(m4); },
         Bytes().f64(1).f64(0).f64(0).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(0).f64(1).f64(0).f64(7).f64(-8).f64(9.25).f64(1)},
        {"text", AttrType::String, [](ifc::IInput* i) { return i->setString(String("h\xC3\xA9llo")); },
         Bytes().str("h\xC3\xA9llo")},
        {"ref", AttrType::Node, [&](ifc::IInput* i) { return i->setNode(target); }, Bytes().str("target")},
        {"shorts", AttrType::Buffer, [&](ifc::IInput* i) { return i->setBuffer(bufferOf(shorts, DataType::UInt16, 3)); },
         Bytes().bufferHead(DataType::UInt16, 3, 2).raw<std::uint16_t>(1).raw<std::uint16_t>(0xBEEF).raw<std::uint16_t>(65535)},
        // One-byte components travel as one zlib block at the default level.
        {"bytes", AttrType::Buffer, [&](ifc::IInput* i) { return i->setBuffer(bufferOf(bytes, DataType::Byte, 1000)); },
         Bytes()
             .bufferHead(DataType::Byte, 1000, 1)
             .u8('.').u8('1').u8('.').u64(1000).u8('.').u64(packed.size()).u8('.')
             .append(std::vector<Byte>(packed.data(), packed.data() + packed.size()))},
    };

    for (Row const& row : rows) {
        ifc::IInput* input = t->createInput(String(row.name), row.type);
        ASSERT_NE(input, nullptr) << row.name;
        ASSERT_TRUE(row.set(input)) << row.name;
        Bytes expected;
        expected.assign(row.type, std::string("t1.") + row.name).append(row.payload.data);
        // Runs without defaults, so a row needs a value other than its input's default; otherwise
        // the record would be missing and the comparison would fail.
        EXPECT_EQ(hex(inputBytes(input, false)), hex(expected.data)) << row.name;
    }
}

// Values equal to their defaults are left out; what counts as equal.
TEST(QsxWriter, DefaultRulesDecideWhichValuesAreWritten)
{
    // All rows go onto one node, so their names must differ. An input with no declared default is
    // compared with its type's empty or zero value, as "realZeroNoDefault" and "noNode" show.
    WriterScene s;
    ifc::INode* t = s.create("thing", "t1");
    double const nan = std::numeric_limits<double>::quiet_NaN();

    // A setter that puts default and value in place, and whether the input then leaves a record.
    // Rows whose setter does nothing test the input as it was created.
    struct Row {
        char const* name;
        AttrType type;
        std::function<bool(ifc::IInput*)> set;
        bool written; // with writeDefaults false
    };
    // The tolerance is strict: -9e-13 is still equal to 0, while a difference of exactly 1e-12 is
    // written. NaN is near nothing, so it is written too. The 1e-15 added to 1 is several times
    // the spacing of doubles there, so the sum really is a different number.
    std::vector<Row> const rows = {
        {"realAtDefault", AttrType::Real, [](ifc::IInput* i) { return i->setDefaultValReal(1) && i->setReal(1); }, false},
        // Reals compare exactly.
        {"realOffByAHair", AttrType::Real, [](ifc::IInput* i) { return i->setDefaultValReal(1) && i->setReal(1 + 1e-15); }, true},
        {"realZeroNoDefault", AttrType::Real, [](ifc::IInput* i) { return i->setReal(0); }, false},
        // Vector-like values compare per component within 1e-12.
        {"vecWithin", AttrType::Vec3, [](ifc::IInput* i) { return i->setVec3(math::Vec3d{1e-13, 0, -9e-13}); }, false},
        {"vecAtTolerance", AttrType::Vec3, [](ifc::IInput* i) { return i->setVec3(math::Vec3d{0, 1e-12, 0}); }, true},
        {"vecNaN", AttrType::Vec3, [nan](ifc::IInput* i) { return i->setVec3(math::Vec3d{nan, 0, 0}); }, true},
        {"matAtDefault", AttrType::Mat4,
         [](ifc::IInput* i) { return i->setDefaultValMat4(math::Mat4d::identity) && i->setMat4(math::Mat4d::identity); }, false},
        {"boolAtDefault", AttrType::Bool, [](ifc::IInput* i) { return i->setDefaultValBool(true) && i->setBool(true); }, false},
        {"intOff", AttrType::Int, [](ifc::IInput* i) { return i->setDefaultValInt(4) && i->setInt(5); }, true},
        {"textAtDefault", AttrType::String,
         [](ifc::IInput* i) { return i->setDefaultValString(String("x")) && i->setString(String("x")); }, false},
        {"textOff", AttrType::String, [](ifc::IInput* i) { return i->setString(String("y")); }, true},
        {"noNode", AttrType::Node, [](ifc::IInput*) { return true; }, false},
        {"emptyBuffer", AttrType::Buffer, [](ifc::IInput*) { return true; }, false},
        {"untyped", AttrType::Null, [](ifc::IInput*) { return true; }, false},
    };

    for (Row const& row : rows) {
        ifc::IInput* input = t->createInput(String(row.name), row.type);
        ASSERT_NE(input, nullptr) << row.name;
        ASSERT_TRUE(row.set(input)) << row.name;
        EXPECT_EQ(!inputBytes(input, false).empty(), row.written) << row.name;
        // The same input with defaults on must leave bytes whatever its value, which shows that an
        // empty result above came from the default rule and not from a type the writer passes
        // over.
        EXPECT_FALSE(inputBytes(input, true).empty()) << row.name << " with defaults";
    }

    // With defaults written an empty buffer has its record and no data, an
    // untyped input its bare block.
    EXPECT_EQ(inputBytes(in(t, "emptyBuffer"), true),
              Bytes().assign(AttrType::Buffer, "t1.emptyBuffer").bufferHead(DataType::Null, 0, 8).data);
    // The block alone, since an untyped input has no value to follow it.
    EXPECT_EQ(inputBytes(in(t, "untyped"), true), Bytes().assign(AttrType::Null, "t1.untyped").data);
}

// The array's own record comes first, then one record per element that holds a node. The path ends
// in [*] and not in an index, so positions are not kept: n sits at index 2 here and would be the
// second element after reading.
TEST(QsxWriter, NodeArrayElementsAppendThroughStarPathsAndEmptyOnesAreLeftOut)
{
    WriterScene s;
    ifc::INode* h = s.create("holder", "h1");
    ifc::INode* m = s.create("src", "m");
    ifc::INode* n = s.create("src", "n");
    ifc::IInput* items = in(h, "items");
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(items->appendElement(), nullptr);
    // Element 1 is left without a node on purpose, to have an empty one between two that are
    // written.
    ASSERT_TRUE(items->inputAt(0)->setNode(m));
    ASSERT_TRUE(items->inputAt(2)->setNode(n));

    Bytes expected;
    expected.assign(AttrType::Array, "h1.items");
    expected.assign(AttrType::Node, "h1.items[*]").str("m");
    expected.assign(AttrType::Node, "h1.items[*]").str("n");
    EXPECT_EQ(hex(inputBytes(items, false)), hex(expected.data));
    EXPECT_EQ(hex(inputBytes(items, true)), hex(expected.data)) << "an empty element is left out with defaults too";
}

// Each element of an object array of two or more gets its first plain member
// assigned ahead of the array, so that a reader rebuilds every element.
TEST(QsxWriter, ObjectArrayElementPassComesFirst)
{
    // Starts with one element, where the pass is not needed, and then grows the same array to
    // three.
    WriterScene s;
    ifc::INode* h = s.create("thing", "h1");
    ifc::IInput* layers = h->createArray(String("layers"), AttrType::Object);
    ASSERT_NE(layers, nullptr);
    ifc::IInput* first = layers->appendElement();
    ASSERT_NE(first, nullptr);
    // The order of members is the point: an array, an object, then the plain reals w and x. The
    // first plain member is therefore w at index 2, and the pass has to step over tags and sub to
    // find it.
    ASSERT_NE(first->createArray(String("tags"), AttrType::Real), nullptr);
    ASSERT_NE(first->createInput(String("sub"), AttrType::Object), nullptr);
    ASSERT_NE(first->createInput(String("w"), AttrType::Real), nullptr);
    ASSERT_NE(first->createInput(String("x"), AttrType::Real), nullptr);

    // One element: no pass.
    Bytes single;
    // The members w and x are at their defaults and leave no record, while the array and object
    // members still get their bare blocks.
    single.assign(AttrType::Array, "h1.layers").assign(AttrType::Object, "h1.layers[0]");
    single.assign(AttrType::Array, "h1.layers[0].tags").assign(AttrType::Object, "h1.layers[0].sub");
    EXPECT_EQ(hex(inputBytes(layers, false)), hex(single.data));

    ASSERT_NE(layers->appendElement(), nullptr);
    ASSERT_NE(layers->appendElement(), nullptr);
    // Appended elements take over the members of the first one. The lines below rely on that,
    // because they reach w by its index 2.
    ASSERT_EQ(layers->inputAt(2)->inputCount(), 4u);
    ASSERT_TRUE(layers->inputAt(1)->inputAt(2)->setReal(5)); // member w

    Bytes expected;
    // The pass writes w even where it equals its default, so elements 0 and 2 get a record with 0
    // although defaults are off. x never appears, because one member per element is enough.
    for (int i = 0; i < 3; ++i)
        expected.assign(AttrType::Real, "h1.layers[" + std::to_string(i) + "].w").f64(i == 1 ? 5 : 0);
    expected.assign(AttrType::Array, "h1.layers");
    for (int i = 0; i < 3; ++i) {
        std::string const element = "h1.layers[" + std::to_string(i) + "]";
        expected.assign(AttrType::Object, element);
        expected.assign(AttrType::Array, element + ".tags").assign(AttrType::Object, element + ".sub");
        if (i == 1)
            expected.assign(AttrType::Real, element + ".w").f64(5); // the second time
    }
    EXPECT_EQ(hex(inputBytes(layers, false)), hex(expected.data));
}

// ---- The scene -------------------------------------------------------------------------

TEST(QsxWriter, EmptySceneIsIdAndFileBlockOnly)
{
    // Reads the head in pieces: bytes 0 to 18 are the id and two integers, 19 to 42 the time, 43
    // to 298 the filler.
    WriterScene s;
    Progress progress;
    std::vector<Byte> const stream = sceneBytes(s.scene, false, &progress);
    ASSERT_EQ(stream.size(), 299u);

    Bytes head;
    head.id().u64(20260424).u64(24);
    EXPECT_EQ(std::vector<Byte>(stream.begin(), stream.begin() + 19), head.data);
    std::string const time(stream.begin() + 19, stream.begin() + 43);
    // Only the form can be checked, since the time is that of the run. Date, T, clock time and
    // zone offset take 10 + 1 + 8 + 5 = 24 characters.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})"))) << time;
    EXPECT_EQ(std::vector<Byte>(stream.begin() + 43, stream.end()), std::vector<Byte>(256, 0xFF));
    // With no nodes there are no steps to report, yet the final 1.0 still comes, so a listener
    // sees the end of an empty scene too.
    EXPECT_EQ(progress.fractions, std::vector<double>{1.0});
}

// Nodes of the internal types and of types derived from them are left out;
// a reference to one keeps its name, a connection from one is dropped.
TEST(QsxWriter, InternalNodeTypesAreSkipped)
{
    // First the internal nodes alone, then ordinary nodes that point at one of them.
    WriterScene s;
    // "myUV" is not an internal type by name; it is left out only because its base is.
    s.derive("myUV", "namedUV");
    for (char const* type : {"defaultUVs", "namedUV", "impactInfo", "myUV"})
        s.create(type, (std::string("i_") + type).c_str());
    // Defaults are on, and the stream is still no longer than that of an empty scene: not even a
    // create command is written for these nodes.
    EXPECT_EQ(sceneBytes(s.scene, true).size(), 299u);

    ifc::INode* uv = s.scene->findNode(String("i_namedUV"));
    // The output is added by hand so that there is something to connect from; without it the
    // dropped connection could not be tested.
    ASSERT_NE(uv->createOutput(String("out"), AttrType::Real), nullptr);
    ifc::INode* a1 = workedExampleNode(s);
    ifc::INode* h1 = s.create("holder", "h1");
    ASSERT_TRUE(in(a1, "c")->connect(uv->outputNamed(String("out"))));
    ASSERT_TRUE(in(h1, "link")->setNode(uv));

    std::vector<Byte> const body = commands(sceneBytes(s.scene, false));
    // Every input of a1 holds its default and c is fed by the internal node:
    // a1 is its create command alone.
    Bytes exact;
    exact.create("mat", "a1").create("holder", "h1");
    // The empty array "items" still has its block. The link keeps the name "i_namedUV" although
    // the stream never creates such a node.
    exact.assign(AttrType::Array, "h1.items").assign(AttrType::Node, "h1.link").str("i_namedUV");
    EXPECT_EQ(hex(body), hex(exact.data));
}

// A tenth of the node list per report, every node below ten, and 1.0 last;
// skipped nodes count.
TEST(QsxWriter, ProgressStepsThroughTheNodeList)
{
    // One count above ten and one below. 25 nodes give a step of 2, thus reports for 0, 2 and so
    // on to 24, 13 in all, and then 1.0. Three nodes give 0, 1/3, 2/3 and 1.0.
    for (int count : {25, 3}) {
        WriterScene s;
        // Every second node is of an internal type and is not written. With three nodes the report
        // at 1/3 belongs to such a node, and the fractions are taken from the full count.
        for (int i = 0; i < count; ++i)
            s.create(i % 2 ? "namedUV" : "src", ("n" + std::to_string(i)).c_str());
        Progress progress;
        sceneBytes(s.scene, false, &progress);
        std::vector<double> expected;
        int const step = count >= 10 ? count / 10 : 1;
        for (int i = 0; i < count; i += step)
            expected.push_back(i * (1.0 / count));
        expected.push_back(1.0);
        EXPECT_EQ(progress.fractions, expected) << count << " nodes";
    }
}

// a1 is fed by z but was created first, so its connect command comes before z's create command.
// The writer does not sort, and a reader has to cope with names it has not met yet.
TEST(QsxWriter, NodesFollowTheNodeListWhateverTheirDependencies)
{
    WriterScene s;
    ifc::INode* a1 = workedExampleNode(s);
    ifc::INode* z = s.create("src", "z");
    ASSERT_TRUE(in(a1, "c")->connect(z->outputNamed(String("out"))));
    Bytes expected;
    expected.create("mat", "a1").connect("a1.c", "z.out").create("src", "z");
    EXPECT_EQ(hex(commands(sceneBytes(s.scene, false))), hex(expected.data));
}

// ---- Failures ----------------------------------------------------------------------------

// A scene small enough for the write buffer fails at the close; one larger
// fails at the write that overflows, names the field and stops the stream.
TEST(QsxWriter, WritingToAFullDeviceFails)
{
    // /dev/full is a Linux device that opens normally and fails writes with "no space left", so it
    // stands for a full disk without filling one.
    WriterScene s;
    s.create("src", "small");
    {
        tq::File file;
        ASSERT_TRUE(file.open(String("/dev/full"), tq::File::Mode::Write, tq::File::Format::Binary));
        // The bytes of this scene stay in the buffer, so nothing fails until the close flushes
        // them. writeQsx closes the file itself and has to pass that result on; otherwise the loss
        // would go unnoticed.
        EXPECT_FALSE(impl::writeQsx(s.scene, file, false, nullptr));
        EXPECT_EQ(str(file.error()), "Fclose failed.");
    }
    {
        // A save to a device writes in place; the failed flush is reported.
        LogCapture log;
        EXPECT_FALSE(impl::saveQsx(s.scene, String("/dev/full"), false, nullptr));
        EXPECT_TRUE(log.contains("Failed to write /dev/full")) << log.all();
    }

    ifc::INode* big = workedExampleNode(s, "big");
    // 200000 elements of 12 bytes are 2.4 million bytes, enough to force real writes while the
    // node is being written.
    std::vector<float> floats(3 * 200000, 1.5f);
    ASSERT_TRUE(in(big, "b")->setBuffer(bufferOf(floats, DataType::Vec3f, 200000)));
    // A node behind the failing one, so that there is still work left when the writer gives up.
    s.create("src", "after");

    LogCapture log;
    Progress progress;
    tq::File file;
    ASSERT_TRUE(file.open(String("/dev/full"), tq::File::Mode::Write, tq::File::Format::Binary));
    EXPECT_FALSE(impl::writeQsx(s.scene, file, false, &progress));
    // The log has to name the step, the input path "big.b" and the error of the file layer, so
    // that a user can tell which value was being written.
    EXPECT_TRUE(log.contains("Failed to write value")) << log.all();
    EXPECT_TRUE(log.contains("big.b")) << log.all();
    EXPECT_TRUE(log.contains("Fwrite failed. Requested")) << log.all();
    ASSERT_FALSE(progress.fractions.empty());
    // The three nodes allow 0, 1/3 and 2/3 at most. A 1.0 would tell the listener that the save
    // was complete.
    EXPECT_LT(progress.fractions.back(), 1.0) << "no final report after a failure";
}

// Saves once successfully, keeps those bytes, and then makes two later saves fail in different
// ways. After each the file must be what it was.
TEST(QsxWriter, AFailedSaveLeavesThePreviousFileByteIdentical)
{
    WriterScene s;
    ifc::INode* a1 = workedExampleNode(s);
    ASSERT_TRUE(in(a1, "r")->setReal(2.5));

    tq_test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string const path = dir.file("scene.qsx");
    ASSERT_TRUE(impl::saveQsx(s.scene, String(path.c_str()), false, nullptr));
    std::vector<Byte> const before = tq::test::fileBytes(path);
    EXPECT_EQ(std::vector<Byte>(before.begin(), before.begin() + 3), Bytes().id().data);

    // Now too large for the limit.
    std::vector<float> floats(3 * 200000, 2.0f);
    // The same size as in the full-device test, 2.4 million bytes against a limit of 65536, so the
    // save breaks off partway through the stream.
    ASSERT_TRUE(in(a1, "b")->setBuffer(bufferOf(floats, DataType::Vec3f, 200000)));
    {
        LogCapture log;
        // Lives in its own block so that the limit object is gone before the files are read back
        // and the next save is tried.
        write_test::FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(impl::saveQsx(s.scene, String(path.c_str()), false, nullptr));
    }
    EXPECT_EQ(tq::test::fileBytes(path), before);
    // Counts the regular files next to the scene. Exactly one may remain, the old file; a second
    // would be a partly written stream left behind.
    std::size_t entries = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir.file("")))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u) << "the incomplete stream is removed";

    // A folder that cannot hold the file: nothing written, one message.
    LogCapture log;
    // The path uses the scene file as if it were a folder. It can't be opened at all, so this
    // covers a failure before the first byte is written.
    std::string const blocked = path + "/inside.qsx";
    EXPECT_FALSE(impl::saveQsx(s.scene, String(blocked.c_str()), false, nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "failed to open file for writing: " + blocked)) << log.all();
    EXPECT_EQ(tq::test::fileBytes(path), before);
}

// ---- Round trip through the reader -------------------------------------------------------

std::uint64_t bitsOf(double d)
{
    // Compares as an integer because == on doubles is no test of identity: NaN differs from
    // itself, and -0.0 equals 0.0.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

ifc::INode* heldNode(ifc::IInput const* input)
{
    ifc::INode* node = nullptr;
    // Gives null both for a missing input and for one from which no node can be had, so the
    // comparisons below fail instead of following a null pointer.
    return input && input->getNode(node, false, nullptr) ? node : nullptr;
}

// Writing, reading back and writing again gives the same commands: every
// value, bit for bit, every connection and every reference survives. With
// defaults written nothing depends on the declared defaults, which a reader
// of ad hoc inputs cannot know.
TEST(QsxWriterRoundTrip, EveryAttributeTypeConnectionAndReferenceReadsBackExactly)
{
    // The order of creation is deliberate: t1 refers to "late" and is fed by it before the stream
    // has created that node, while z is already there.
    WriterScene a;
    ifc::INode* z = a.create("src", "z");
    ifc::INode* t = a.create("thing", "t1");
    ifc::INode* h = a.create("holder", "h1");
    ifc::INode* late = a.create("src", "late"); // referred to before it is created

    // A quiet NaN with extra bits set in its payload. A writer or reader that replaced it with the
    // standard NaN would lose the 0x123, and bitsOf would show it.
    double const nan = std::bit_cast<double>(0x7FF8000000000123ull);
    auto add = [t](char const* name, AttrType type) {
        ifc::IInput* input = t->createInput(String(name), type);
        EXPECT_NE(input, nullptr) << name;
        return input;
    };
    ASSERT_TRUE(add("flag", AttrType::Bool)->setBool(true));
    // The ends of the ranges: the lowest signed value, all 64 bits set, the smallest denormal and
    // an infinity. A detour through text or a narrower type would be likely to change some of
    // them.
    ASSERT_TRUE(add("low", AttrType::Int)->setInt(std::numeric_limits<long long>::min()));
    ASSERT_TRUE(add("high", AttrType::UInt)->setUInt(~0ull));
    ASSERT_TRUE(add("denormal", AttrType::Real)->setReal(std::numeric_limits<double>::denorm_min()));
    ASSERT_TRUE(add("tiny", AttrType::Real)->setReal(1e-300));
    ASSERT_TRUE(add("nan", AttrType::Real)->setReal(nan));
    ASSERT_TRUE(add("inf", AttrType::Real)->setReal(-std::numeric_limits<double>::infinity()));
    ASSERT_TRUE(add("v2", AttrType::Vec2)->setVec2(math::Vec2d{1e-13, -2}));
    ASSERT_TRUE(add("v3", AttrType::Vec3)->setVec3(math::Vec3d{0.1, 0.2, 0.3}));
    ASSERT_TRUE(add("v4", AttrType::Vec4)->setVec4(math::Vec4d{1, 2, 3, 1e300}));
    ASSERT_TRUE(add("p2", AttrType::Pos2)->setPos2(math::Pos2d{-1, 1}));
    ASSERT_TRUE(add("p3", AttrType::Pos3)->setPos3(math::Pos3d{1.0 / 3, 2.0 / 3, 1}));
    ASSERT_TRUE(add("q", AttrType::Quat)->setQuat(math::Quatd{0, 0, 0.70710678118654752, 0.70710678118654752}));
    ASSERT_TRUE(add("col", AttrType::Rgba)->setRgba(math::Rgbad{0.2, 0.4, 0.6, 0.8}));
    math::Mat3d m3{};
    math::Mat4d m4 = math::Mat4d::identity;
    for (std::size_t i = 0; i < 9; ++i)
        m3[i] = 1.0 / static_cast<double>(i + 3);
    m4[12] = 1.5;
    m4[13] = -2.5;
    m4[14] = 1e-9;
    ASSERT_TRUE(add("m3", AttrType::Mat3)->setMat3(m3));
    ASSERT_TRUE(add("m4", AttrType::Mat4)->setMat4(m4));
    ASSERT_TRUE(add("text", AttrType::String)->setString(String("p\xC3\xA4th with\ttab")));
    ASSERT_TRUE(add("ref", AttrType::Node)->setNode(late));

    // The buffers mix forms: 2 elements of three floats, 1000 single bytes, doubles including NaN
    // and -0.0, signed shorts, 2 colours of four bytes and 2 matrices of 16 floats. The counts
    // passed to bufferOf below follow from this.
    std::vector<float> vec3f = {1.5f, -2, 3, 4, 5, 6e-30f};
    std::vector<Byte> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<Byte>((i * 31) & 0xFF);
    std::vector<double> doubles = {nan, -0.0, 1e308};
    std::vector<std::int16_t> shorts = {-32768, 0, 32767, 12};
    std::vector<Byte> rgba8 = {1, 2, 3, 4, 250, 251, 252, 253};
    std::vector<float> mat4f(32);
    for (std::size_t i = 0; i < mat4f.size(); ++i)
        mat4f[i] = static_cast<float>(i) * 0.25f;
    ASSERT_TRUE(add("bVec3f", AttrType::Buffer)->setBuffer(bufferOf(vec3f, DataType::Vec3f, 2)));
    ASSERT_TRUE(add("bBytes", AttrType::Buffer)->setBuffer(bufferOf(bytes, DataType::Byte, 1000)));
    ASSERT_TRUE(add("bDoubles", AttrType::Buffer)->setBuffer(bufferOf(doubles, DataType::Double, 3)));
    ASSERT_TRUE(add("bShorts", AttrType::Buffer)->setBuffer(bufferOf(shorts, DataType::Int16, 4)));
    ASSERT_TRUE(add("bRgba8", AttrType::Buffer)->setBuffer(bufferOf(rgba8, DataType::Rgba8, 2)));
    ASSERT_TRUE(add("bMat4f", AttrType::Buffer)->setBuffer(bufferOf(mat4f, DataType::Mat4f, 2)));
    add("bEmpty", AttrType::Buffer);

    // Objects inside objects: the writer has to go down two levels and give the paths "t1.sub.x"
    // and "t1.sub.deep.y".
    ifc::IInput* sub = add("sub", AttrType::Object);
    ASSERT_TRUE(sub->createInput(String("x"), AttrType::Real)->setReal(3.5));
    ifc::IInput* deep = sub->createInput(String("deep"), AttrType::Object);
    ASSERT_TRUE(deep->createInput(String("y"), AttrType::String)->setString(String("down")));
    ifc::IInput* layers = t->createArray(String("layers"), AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    ASSERT_TRUE(first->createInput(String("w"), AttrType::Real)->setReal(0.5));
    ASSERT_NE(first->createInput(String("v"), AttrType::Vec3), nullptr);
    // The second element takes its members from the first, so index 1 is v. Its w is never set
    // here.
    ASSERT_TRUE(layers->appendElement()->inputAt(1)->setVec3(math::Vec3d{7, 8, 9}));

    // Connections at the top level, on a member and into a colour.
    ASSERT_TRUE(add("c", AttrType::Real)->connect(z->outputNamed(String("out"))));
    // Index 0 is x, which holds 3.5 and is now fed as well; both the value and the connection have
    // to come through.
    ASSERT_TRUE(sub->inputAt(0)->connect(z->outputNamed(String("out"))));
    ASSERT_TRUE(in(t, "col")->connect(late->outputNamed(String("col"))));

    ifc::IInput* items = in(h, "items");
    ASSERT_TRUE(items->appendElement()->setNode(z));
    ASSERT_TRUE(items->appendElement()->setNode(t));
    ASSERT_TRUE(in(h, "link")->setNode(t));

    LogCapture log;
    std::vector<Byte> const stream = sceneBytes(a.scene, true);
    // A second scene with the same definitions. The ad hoc inputs of t1 are not part of them, so
    // the reader has to rebuild those from the stream alone.
    WriterScene b;
    ASSERT_TRUE(readStream(b.scene, stream)) << log.all();
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.all();
    // The file blocks are cut off since their times may differ. Equal streams show that reading
    // lost nothing that the writer puts out; something the writer left out both times would not
    // show here, hence the direct checks below.
    EXPECT_EQ(hex(commands(sceneBytes(b.scene, true))), hex(commands(stream)));

    // Spot checks on the scene read back, beyond what the second stream shows.
    ifc::INode* bt = b.scene->findNode(String("t1"));
    ASSERT_NE(bt, nullptr);
    double value = 0;
    ASSERT_TRUE(in(bt, "nan")->getReal(value, false, nullptr));
    EXPECT_EQ(bitsOf(value), bitsOf(nan));
    ifc::INode* bz = b.scene->findNode(String("z"));
    ifc::INode* bLate = b.scene->findNode(String("late"));
    ASSERT_NE(in(bt, "c")->output(), nullptr);
    EXPECT_EQ(in(bt, "c")->output()->node(), bz);
    ASSERT_NE(in(bt, "sub.x")->output(), nullptr);
    // A connection on a member is looked up by its dotted path, which also shows that the nested
    // object was rebuilt.
    EXPECT_EQ(str(in(bt, "sub.x")->output()->path()), "z.out");
    EXPECT_EQ(heldNode(in(bt, "ref")), bLate);
    ifc::INode* bh = b.scene->findNode(String("h1"));
    EXPECT_EQ(heldNode(in(bh, "link")), bt);
    ifc::IInput const* bItems = in(bh, "items");
    ASSERT_EQ(bItems->inputCount(), 2u);
    EXPECT_EQ(heldNode(bItems->inputAt(0)), bz);
    EXPECT_EQ(heldNode(bItems->inputAt(1)), bt);
}

// Without defaults, the element pass keeps every element of an object array
// whose members all hold their defaults.
TEST(QsxWriterRoundTrip, ObjectArrayElementsAtTheirDefaultsSurvive)
{
    // Defaults are off, so elements 0 and 2 have no values of their own to write and depend on the
    // pass over the first plain member.
    WriterScene a;
    ifc::INode* t = a.create("thing", "t2");
    ifc::IInput* layers = t->createArray(String("layers"), AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    ASSERT_NE(first->createInput(String("w"), AttrType::Real), nullptr);
    ASSERT_NE(first->createInput(String("v"), AttrType::Vec3), nullptr);
    ASSERT_NE(layers->appendElement(), nullptr);
    ASSERT_NE(layers->appendElement(), nullptr);
    // Only the middle element differs, so the check at the end also shows that the 5 stays at
    // index 1 and does not move to the front.
    ASSERT_TRUE(layers->inputAt(1)->inputAt(0)->setReal(5));

    WriterScene b;
    ASSERT_TRUE(readStream(b.scene, sceneBytes(a.scene, false)));
    ifc::INode* bt = b.scene->findNode(String("t2"));
    ASSERT_NE(bt, nullptr);
    ifc::IInput const* read = in(bt, "layers");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->inputCount(), 3u);
    for (unsigned long long i = 0; i < 3; ++i) {
        // Starts at -1, a value no element holds, so a call that left it untouched could not pass
        // for the expected 0.
        double w = -1;
        ASSERT_TRUE(read->inputAt(i)->inputAt(0)->getReal(w, false, nullptr)) << i;
        EXPECT_EQ(w, i == 1 ? 5.0 : 0.0) << i;
    }
}

} // namespace
