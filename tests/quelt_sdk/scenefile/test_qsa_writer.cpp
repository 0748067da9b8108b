// The qsa text writer: header and block layout, value texts (exact reals),
// buffers as numbers and as compressed blocks, node arrays with empty
// elements, the write-defaults form, internal node types, and failures of
// the file being reported.

#include "quelt_sdk/scenefile/qsa_writer.h"

#include "core/containers/tq_refcounted.h"
#include "core/io/tq_compress.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsa_reader.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::BufRef;
using tq::DataType;
using tq::File;
using tq::String;
using tq::StringIO;
using tq::quelt_sdk::AttrType;
using tq_test::LogCapture;

// Takes the length from the buffer instead of stopping at a terminator, so a comparison covers the
// whole text.
std::string str(StringIO const& s)
{
    return std::string(s.buf(), s.len());
}

// "%-26s = %s;" and "%-25s |= %s;" spelled out, to compare whole lines.
std::string valueLine(std::string const& key, std::string const& text)
{
    // The key brings its own indent: "  .size" is 7 characters and gets 19 spaces, which puts the
    // equals sign in the same column for short keys.
    std::string padded = key;
    // resize would cut a longer key down to 26 characters, so keys of that length or more are left
    // as they are.
    if (padded.size() < 26)
        padded.resize(26, ' ');
    return padded + " = " + text + ";\n";
}

// The key column is one narrower than in valueLine because " |= " is one character longer than " =
// ". Both forms start their text after 29 characters: 25 + 4 here, 26 + 3 there.
std::string linkLine(std::string const& key, std::string const& text)
{
    std::string padded = key;
    if (padded.size() < 25)
        padded.resize(25, ' ');
    return padded + " |= " + text + ";\n";
}

// The text after the three header lines and the blank line.
std::string body(std::string const& text)
{
    // Each of the four passes steps over one line end, so the text must hold at least four. Tests
    // that compare two writes go through this because the header's time line may differ between
    // them.
    std::size_t at = 0;
    for (int i = 0; i < 4 && at != std::string::npos; ++i)
        at = text.find('\n', at) + 1;
    return text.substr(at);
}

// The test framework builds a new fixture for each test, so each starts with an empty scene.
// Definitions come first: a test gives the prototype its inputs through define() and then makes
// nodes of that type with create().
class QsaWriter : public ::testing::Test {
protected:
    // A type with the given inputs; each input's value on the prototype is
    // also its default.
    ifc::INode* define(char const* type)
    {
        ifc::INode* prototype = scene->defineNode(String(type));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_NE(prototype, nullptr) << type;
        return prototype;
    }

    ifc::INode* create(char const* type, char const* name)
    {
        ifc::INode* node = scene->createNode(String(type), String(name), String());
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    // The result starts with the header, whose time line changes from run to run; compare it
    // through body().
    std::string sceneText(bool writeDefaults = false) const
    {
        StringIO out;
        EXPECT_TRUE(impl::serialize(scene, out, writeDefaults, nullptr));
        return str(out);
    }

    // Gives the node's input a copy of count elements at data.
    static void setBuffer(ifc::INode* node, char const* name, void* data, DataType type, std::uint64_t count)
    {
        // count is in elements of the type, not in components: nine floats as Vec3f are a count of
        // 3. Callers pass local arrays that may be gone before the node is written, so the tests
        // depend on the input holding its own copy.
        BufRef ref;
        ref.ptr = data;
        ref.type = type;
        ref.count = count;
        // inputNamed makes the input when the node has none of that name; PointerAndEmptyBuffers
        // gets its "adhoc" input this way.
        ASSERT_TRUE(node->inputNamed(String(name))->setBuffer(ref)) << name;
    }

    // A node's text has no header, so tests compare it whole. It is the node's block alone unless
    // withDependencies asks for the nodes it leads to as well.
    std::string nodeText(ifc::INode const* node, bool writeDefaults = false, bool withDependencies = false) const
    {
        StringIO out;
        EXPECT_TRUE(impl::serialize(node, out, writeDefaults, withDependencies));
        return str(out);
    }

    // Owns the scene and must stay declared before the plain pointer below: members are
    // initialised in order of declaration, and that pointer is taken from this one.
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

// A type "shape" with a real, a colour, a string and a node input, all at
// their defaults until a test changes them.
class QsaWriterShapes : public QsaWriter {
protected:
    void SetUp() override
    {
        ifc::INode* shape = define("shape");
        // The value and the default are both 1, so a shape that never touches its size is written
        // without a size line, while one set to 2 gets ".size = 2f".
        shape->createInput(String("size"), AttrType::Real)->setReal(1.0);
        shape->inputNamed(String("size"))->setDefaultValReal(1.0);
        shape->createInput(String("tint"), AttrType::Rgba);
        shape->createInput(String("label"), AttrType::String);
        shape->createInput(String("material"), AttrType::Node);
        // Gives the tests something to connect a size to. Outputs get no line of their own in the
        // text; they show up as the source on a "|=" line.
        shape->createOutput(String("area"), AttrType::Real);
    }
};

// ---- Layout -----------------------------------------------------------------------------------------

TEST_F(QsaWriter, EmptySceneIsTheHeaderAndABlankLine)
{
    std::string const text = sceneText();
    // regex_match has to cover the whole text, so a character after the blank line fails the test.
    // The time is matched by its shape, the version by its exact digits.
    std::regex const header("# quelt scene\n# version: 20260424\n# time: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}\n\n");
    EXPECT_TRUE(std::regex_match(text, header)) << text;
}

// Covers the two layouts side by side. A node with something to write has a header ending in ":"
// and a blank line after its inputs; a node with nothing to write is a single line ending in ";"
// with no blank line, so "shape c:" follows "shape b;" directly.
TEST_F(QsaWriterShapes, BlocksKeysAndDeclarations)
{
    ifc::INode* a = create("shape", "a");
    create("shape", "b"); // all defaults: a declaration alone
    ifc::INode* c = create("shape", "c");
    a->inputNamed(String("size"))->setReal(2.0);
    // The label holds both characters that need an escape, the quote and the backslash. Each gets
    // one backslash in the file, which the C++ literal below doubles again.
    a->inputNamed(String("label"))->setString(String("say \"hi\" \\"));
    // The material is set before the size, yet the expected text has the size first: lines follow
    // the order in which the type's inputs were created, not the order in which a node's were
    // changed.
    c->inputNamed(String("material"))->setNode(a);
    // A connected input is written as a "|=" line naming the output. Its own value is still the
    // default 1, so no "=" line goes with it.
    c->inputNamed(String("size"))->connect(a->outputNamed(String("area")));

    std::string const expected = "shape a:\n"
                                 "  .size                    = 2f;\n"
                                 "  .label                   = \"say \\\"hi\\\" \\\\\";\n"
                                 "\n"
                                 "shape b;\n"
                                 "shape c:\n"
                                 "  .size                   |= a.area;\n"
                                 "  .material                = a;\n"
                                 "\n";
    EXPECT_EQ(body(sceneText()), expected);
    EXPECT_EQ(nodeText(scene->findNode(String("b"))), "shape b;\n");
}

TEST_F(QsaWriter, LongKeysAreWrittenWhole)
{
    // With its indent and dot the key is 34 characters, past the 26 of the column. It gets no
    // padding, just the one space that stands before the equals sign.
    ifc::INode* type = define("long");
    type->createInput(String("aVeryLongInputNameThatOverflows"), AttrType::Int);
    ifc::INode* node = create("long", "n");
    node->inputNamed(String("aVeryLongInputNameThatOverflows"))->setInt(-3);
    EXPECT_EQ(nodeText(node), "long n:\n  .aVeryLongInputNameThatOverflows = -3;\n\n");
}

TEST_F(QsaWriterShapes, FileAndTextGiveTheSameCharacters)
{
    ifc::INode* a = create("shape", "a");
    create("shape", "b");
    a->inputNamed(String("tint"))->setRgba({0.25, 0.5, 1, 1});
    create("shape", "z"); // the last block is a declaration: the file is cut back once more

    // The directory must outlive the read below, since the written file is inside it.
    tq_test::TempDir dir;
    std::string const path = dir.file("scene.qsa");
    File file;
    ASSERT_TRUE(file.open(String(path.c_str()), File::Mode::Write, File::Format::Text));
    EXPECT_TRUE(impl::writeQsa(scene, file, false, nullptr));
    // The file is read back by its path while the File object is still in scope, so writeQsa has
    // to bring everything to disk, the last cut included, before it returns.
    std::string const written = tq::test::fileText(path);
    // Only the bodies are compared, as the two writes may fall in different seconds and so carry
    // different times.
    EXPECT_EQ(body(written), body(sceneText()));
    EXPECT_EQ(body(written), "shape a:\n" + valueLine("  .tint", "rgba(0.25 0.5 1 1)") + "\nshape b;\nshape z;\n");
}

// ---- Value texts --------------------------------------------------------------------------------------

// Reals are the shortest text that reads back to the same double, always
// lexed as a real: they end in 'f' and never start with a letter.
TEST_F(QsaWriter, RealsAreExactAndAlwaysLexAsNumbers)
{
    // Infinity is written as 1e999 because that is beyond the largest double, about 1.8e308, and
    // so parses to infinity while starting with a digit. A bare "inf" would be a name to the
    // reader. NaN has no such number, and the minus sign is what keeps "-nanf" from being a name.
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        char const* text;
    } const cases[] = {
        {0.5, "0.5f"},
        {1.0, "1f"},
        {-2.0, "-2f"},
        {0.1, "0.1f"},
        {1e-13, "1e-13f"},
        {1.0 / 3.0, "0.3333333333333333f"},
        {123456789.125, "123456789.125f"},
        {5e-324, "5e-324f"}, // the smallest denormal
        {2.2250738585072009e-308, "2.225073858507201e-308f"}, // the largest denormal
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308f"},
        {inf, "1e999f"},
        {-inf, "-1e999f"},
        {std::numeric_limits<double>::quiet_NaN(), "-nanf"},
    };
    ifc::INode* type = define("value");
    type->createInput(String("r"), AttrType::Real);
    ifc::INode* node = create("value", "v");
    ifc::IInput* r = node->inputNamed(String("r"));
    // The input's default is 0 and no case is 0, so each value differs from the default and gets
    // its line.
    for (Case const& c : cases) {
        r->setReal(c.value);
        EXPECT_EQ(nodeText(node), "value v:\n" + valueLine("  .r", c.text) + "\n") << c.text;

        double back = 0;
        // The text is parsed with its trailing "f", just as it stands in the file.
        ASSERT_TRUE(String::parse(String(c.text), back)) << c.text;
        // NaN is written as one text whatever its sign and payload, so its bits need not come
        // back; it is enough that the result is NaN again.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.text;
    }
}

// Whatever the bits, the number text parses back to them (NaN aside), for
// doubles and for floats read back through the double parse.
TEST(QsaWriterNumbers, EveryNumberReadsBackBitForBit)
{
    // Floats whose shortest digits read through a double land on the
    // neighbouring float; they take more digits.
    for (std::uint32_t bits : {0x15ae43fdu, 0x95ae43fdu}) {
        StringIO text;
        // Goes through the float overload, which must pick digits for a float. The value parsed
        // below is compared by its bits, so landing one step away from the original is a failure.
        impl::appendNumber(text, std::bit_cast<float>(bits));
        float back = 0;
        ASSERT_TRUE(String::parse(String(text.buf()), back));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text.buf();
    }
    // The seed is fixed and the standard defines this generator's sequence, so a failure comes
    // back with the same numbers on the next run.
    std::mt19937_64 rng(20260424);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t const bits = rng();
        // One draw serves both types: all 64 bits make the double and the low 32 make the float.
        // Random bits also reach denormals and NaN. About 1 double in 2048 and 1 float in 256 have
        // an exponent of all ones, so some 100 doubles and 800 floats in this loop take the NaN
        // branches.
        double const d = std::bit_cast<double>(bits);
        float const f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        StringIO dt, ft;
        impl::appendNumber(dt, d);
        impl::appendNumber(ft, f);
        double dBack = 0;
        float fBack = 0;
        ASSERT_TRUE(String::parse(String(dt.buf()), dBack)) << dt.buf();
        ASSERT_TRUE(String::parse(String(ft.buf()), fBack)) << ft.buf();
        // The other branch compares bits instead of values, as == would accept 0 for -0. It
        // asserts, so a broken writer stops at the first number instead of reporting thousands.
        if (std::isnan(d))
            EXPECT_TRUE(std::isnan(dBack));
        else
            ASSERT_EQ(std::bit_cast<std::uint64_t>(dBack), bits) << dt.buf();
        if (std::isnan(f))
            EXPECT_TRUE(std::isnan(fBack));
        else
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fBack), static_cast<std::uint32_t>(bits)) << ft.buf();
    }
}

TEST_F(QsaWriter, ValueTextOfEveryPlainType)
{
    ifc::INode* type = define("all");
    // The names and the types below are matched by position and must stay equally long. Their
    // order is also the order of the lines in the expected text.
    char const* const names[] = {"b", "i", "u", "v2", "v3", "v4", "p2", "p3", "q", "c", "m3", "m4", "s"};
    AttrType const types[] = {AttrType::Bool, AttrType::Int,  AttrType::UInt, AttrType::Vec2, AttrType::Vec3,
                              AttrType::Vec4, AttrType::Pos2, AttrType::Pos3, AttrType::Quat, AttrType::Rgba,
                              AttrType::Mat3, AttrType::Mat4, AttrType::String};
    for (std::size_t i = 0; i < std::size(names); ++i)
        type->createInput(String(names[i]), types[i]);
    ifc::INode* node = create("all", "x");
    auto in = [&](char const* name) { return node->inputNamed(String(name)); };
    in("b")->setBool(true);
    // The two ends of the integer range: neither survives a detour through a double, which holds
    // 53 significant bits, or through the other signedness.
    in("i")->setInt(std::numeric_limits<long long>::min());
    in("u")->setUInt(std::numeric_limits<unsigned long long>::max());
    in("v2")->setVec2({1e-13, -0.5});
    // Inside a constructor the numbers carry no "f" suffix, but infinity is still spelt 1e999.
    in("v3")->setVec3({1, std::numeric_limits<double>::infinity(), 0.1});
    in("v4")->setVec4({1, 2, 3, 4});
    in("p2")->setPos2({-1, 1e300});
    // Exponents have a sign and at least two digits, so 1e-7 comes out as "1e-07" and the 1e300
    // above as "1e+300".
    in("p3")->setPos3({0.5, 1e-7, 5e-324});
    in("q")->setQuat({0, 0, 0, 1});
    in("c")->setRgba({0.2, 0.4, 0.6, 1});
    // The identity still gets a line here and for the 4 by 4 matrix, so a definition without a
    // value of its own does not default to it.
    in("m3")->setMat3(tq::math::Mat3d::identity);
    in("m4")->setMat4(tq::math::Mat4d::identity);
    in("s")->setString(String("a\\b"));

    std::string const expected =
        "all x:\n" + valueLine("  .b", "true") + valueLine("  .i", "-9223372036854775808") +
        valueLine("  .u", "18446744073709551615u") + valueLine("  .v2", "vec2(1e-13 -0.5)") +
        valueLine("  .v3", "vec3(1 1e999 0.1)") + valueLine("  .v4", "vec4(1 2 3 4)") +
        valueLine("  .p2", "pos2(-1 1e+300)") + valueLine("  .p3", "pos3(0.5 1e-07 5e-324)") +
        valueLine("  .q", "quat(0 0 0 1)") + valueLine("  .c", "rgba(0.2 0.4 0.6 1)") +
        valueLine("  .m3", "mat3(1 0 0 0 1 0 0 0 1)") +
        valueLine("  .m4", "mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)") + valueLine("  .s", "\"a\\\\b\"") + "\n";
    EXPECT_EQ(nodeText(node), expected);
}

// Vectors differ from their default from 1e-12 on; reals at any difference.
TEST_F(QsaWriter, DefaultsAreLeftOutUpToTheirTolerance)
{
    ifc::INode* type = define("tol");
    type->createInput(String("v"), AttrType::Vec3);
    type->createInput(String("r"), AttrType::Real);
    ifc::INode* node = create("tol", "t");
    // Each component is 1e-13 away from 0, below the tolerance of 1e-12, so the vector counts as
    // unchanged and the node is a bare declaration.
    node->inputNamed(String("v"))->setVec3({1e-13, 1e-13, 1e-13});
    EXPECT_EQ(nodeText(node), "tol t;\n");
    // As small as 1e-300 is, a real has no tolerance, so it is written.
    node->inputNamed(String("r"))->setReal(1e-300);
    // Exactly 1e-12 in one component is enough: the limit itself already counts as a difference,
    // and then the whole vector is written.
    node->inputNamed(String("v"))->setVec3({1e-12, 0, 0});
    EXPECT_EQ(nodeText(node), "tol t:\n" + valueLine("  .v", "vec3(1e-12 0 0)") + valueLine("  .r", "1e-300f") + "\n");
}

// ---- Buffers ------------------------------------------------------------------------------------------

TEST_F(QsaWriter, BuffersOfNumbersAreOneLine)
{
    ifc::INode* type = define("mesh");
    char const* const names[] = {"points", "weights", "ids", "big"};
    for (char const* name : names)
        type->createInput(String(name), AttrType::Buffer);
    ifc::INode* node = create("mesh", "m");

    // Nine floats make three elements: the number in brackets counts elements, the braces list
    // components. Floats get the shortest digits for a float, so 0.1f is "0.1" and not the longer
    // digits of the double nearest to it, and -0 keeps its sign.
    float points[] = {1, 2, 3, 0.1f, 1e-45f, -0.0f, 3.4028235e38f, 1.5f, -7};
    setBuffer(node, "points", points, DataType::Vec3f, 3);

    // Buffer numbers have no "f" suffix, so the values that are not finite appear as "1e999" and
    // "-nan".
    double weights[] = {1e-13, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    setBuffer(node, "weights", weights, DataType::Double, 3);

    std::int16_t ids[] = {-32768, 0, 32767, 5};
    setBuffer(node, "ids", ids, DataType::Int16, 4);

    // The largest 64-bit value shows that unsigned components are not written through a signed
    // type or a double.
    std::uint64_t big[] = {std::numeric_limits<std::uint64_t>::max()};
    setBuffer(node, "big", big, DataType::UInt64, 1);

    std::string const expected = "mesh m:\n" +
                                 valueLine("  .points", "vec3f[3]{1 2 3 0.1 1e-45 -0 3.4028235e+38 1.5 -7}") +
                                 valueLine("  .weights", "double[3]{1e-13 1e999 -nan}") +
                                 valueLine("  .ids", "int16[4]{-32768 0 32767 5}") +
                                 valueLine("  .big", "uint64[1]{18446744073709551615}") + "\n";
    EXPECT_EQ(nodeText(node), expected);
}

// One-byte components travel as one compressed block that unpacks to exactly
// the buffer's bytes.
TEST_F(QsaWriter, OneByteBuffersAreCompressedBlocks)
{
    ifc::INode* type = define("image");
    type->createInput(String("pixels"), AttrType::Buffer);
    type->createInput(String("mask"), AttrType::Buffer);
    ifc::INode* node = create("image", "img");

    // 300 elements of four one-byte components, so 1200 bytes.
    std::vector<unsigned char> pixels(4 * 300);
    // The product wraps at 256: i = 37 gives 259, stored as 3. As 7 is odd, the pattern runs
    // through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    unsigned char mask[] = {1, 0, 1};
    setBuffer(node, "pixels", pixels.data(), DataType::Rgba8, 300);
    setBuffer(node, "mask", mask, DataType::Bool, 3);

    std::string const text = nodeText(node);
    struct Expect {
        char const* head;
        unsigned char const* bytes;
        std::size_t size;
    } const expects[] = {
        {"  .pixels                  = rgba8[300]{", pixels.data(), pixels.size()},
        {"  .mask                    = bool[3]{", mask, sizeof mask},
    };
    for (Expect const& e : expects) {
        std::size_t const at = text.find(e.head);
        ASSERT_NE(at, std::string::npos) << e.head << "\n" << text;
        std::size_t const start = at + std::strlen(e.head);
        // The block is what lies between the opening brace and the first "};" at the end of a
        // line.
        std::size_t const end = text.find("};\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string const block = text.substr(start, end - start);
        // rfind from position 0 tests for a prefix. The size in that prefix is the unpacked one in
        // bytes, not in elements: the pixels start with ".1.1200." although their count is 300,
        // the mask with ".1.3.".
        EXPECT_EQ(block.rfind(".1." + std::to_string(e.size) + ".", 0), 0u) << block;
        String error;
        tq::ds::Vector<unsigned char> const unpacked = tq::decompress(String(block.c_str()), error, e.size);
        EXPECT_TRUE(error.isEmpty()) << error.buf();
        // Asserted before the memcmp, which would otherwise read past the end of a block that
        // unpacked too short.
        ASSERT_EQ(unpacked.size(), e.size);
        EXPECT_EQ(std::memcmp(unpacked.data(), e.bytes, e.size), 0);
    }
}

// Pointers mean nothing in a file; an empty buffer is written only with the
// defaults, and then typed as the definition's default buffer, as the
// definition reader gives it to the input.
TEST_F(QsaWriter, PointerAndEmptyBuffers)
{
    ifc::INode* type = define("holder");
    type->createInput(String("ptrs"), AttrType::Buffer);
    // An input's info carries its default value. This one is a buffer with a type and no elements,
    // which is where the writer finds "vec2f" for an input that was never given data.
    auto* typedDefault = new impl::AttrInfo();
    typedDefault->m_value = impl::AttrData::of(AttrType::Buffer);
    typedDefault->m_value.payload.buffer.type = DataType::Vec2f;
    type->createInput(String("empty"), AttrType::Buffer)->setInfo(typedDefault);
    type->createInput(String("plain"), AttrType::Buffer); // no default at all
    ifc::INode* node = create("holder", "h");

    float target = 0;
    // The buffer is not empty, yet it gets no value line in either form, as addresses cannot be
    // read back.
    void* pointers[] = {&target, nullptr};
    setBuffer(node, "ptrs", pointers, DataType::Ptr, 2);
    // Typed Float but with a count of 0. The type does not help: an empty buffer takes its type
    // from the info, and this input has none, so writing it with defaults ends in an error.
    setBuffer(node, "adhoc", &target, DataType::Float, 0); // an ad hoc input: no metadata
    ASSERT_EQ(node->inputNamed(String("adhoc"))->info(), nullptr);

    EXPECT_EQ(nodeText(node), "holder h;\n");

    // Starts after the first write, so the errors counted below come from the write with defaults
    // alone.
    LogCapture log;
    std::string const all = nodeText(node, true);
    // "empty" is the one input here with a value line. The other three get just their link line:
    // "ptrs" silently, "plain" and "adhoc" with an error each, which makes the two counted below.
    std::string const expected = linkLine("  .ptrs", "null") + valueLine("  .empty", "vec2f[0]{}") +
                                 linkLine("  .empty", "null") + linkLine("  .plain", "null") +
                                 linkLine("  .adhoc", "null") + "\n";
    // The comparison is with the end of the text, since lines for other inputs come before these.
    // The sizes are unsigned, so the subtraction below would wrap if the text were shorter than
    // expected.
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(all.substr(all.size() - expected.size()), expected) << all;
    EXPECT_EQ(log.count(tq::LogType::Error), 2u) << log.all();
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot write default for h.plain buffer.")) << log.all();
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot write default for h.adhoc buffer.")) << log.all();
}

// ---- Arrays, objects and connections ------------------------------------------------------------------

// An empty element keeps its place with a null placeholder, so the elements
// after it, and the lines that name elements by index, stay where they were
// when the text is read back.
TEST_F(QsaWriter, NodeArraysKeepEmptyElementsInPlace)
{
    ifc::INode* group = define("group");
    group->createArray(String("children"), AttrType::Node);
    define("leaf");
    ifc::INode* a = create("leaf", "a");
    ifc::INode* b = create("leaf", "b");
    ifc::INode* g = create("group", "g");
    ifc::IInput* children = g->inputNamed(String("children"));
    // Four elements, of which 0 and 2 get a node. That leaves one hole between nodes and one at
    // the end.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(children->appendElement(), nullptr);
    children->inputAt(0)->setNode(a);
    children->inputAt(2)->setNode(b);

    // "[*]" carries no index; an element's place is given by how many such lines come before it.
    // Without the first "null", b would move from index 2 to 1.
    std::string const elements = valueLine("  .children[*]", "a") + valueLine("  .children[*]", "null") +
                                 valueLine("  .children[*]", "b") + valueLine("  .children[*]", "null");
    EXPECT_EQ(nodeText(g), "group g:\n" + elements + "\n");

    std::string const all = nodeText(g, true);
    // Link lines do name their element by index, so each follows its own value line:
    // ".children[1]" can refer to the placeholder just written because that element exists by
    // then.
    EXPECT_NE(all.find(valueLine("  .children[*]", "null") + linkLine("  .children[1]", "null") +
                       valueLine("  .children[*]", "b") + linkLine("  .children[2]", "null")),
              std::string::npos)
        << all;
}

TEST_F(QsaWriter, ObjectArraysWriteEveryMemberOfSeveralElements)
{
    ifc::INode* type = define("layered");
    type->createArray(String("layers"), AttrType::Object);
    ifc::INode* node = create("layered", "l");
    ifc::IInput* layers = node->inputNamed(String("layers"));
    ifc::IInput* first = layers->appendElement();
    ASSERT_NE(first, nullptr);
    first->createInput(String("weight"), AttrType::Real)->setReal(0.5);
    first->createInput(String("on"), AttrType::Bool);

    // With a single element, a member still at its default is left out, as for a plain input; "on"
    // has no line.
    EXPECT_EQ(nodeText(node), "layered l:\n" + valueLine("  .layers[0].weight", "0.5f") + "\n");

    ifc::IInput* second = layers->appendElement(); // a copy of the first
    ASSERT_NE(second, nullptr);
    // Set explicitly because the appended element starts as a copy and would hold 0.5. At 0 it
    // equals its default and shows that the line is written all the same.
    second->inputNamed(String("weight"))->setReal(0);
    // From two elements on, each member of each element is written, defaults included. The first
    // element's "on" appears now although nothing about it changed.
    EXPECT_EQ(nodeText(node), "layered l:\n" + valueLine("  .layers[0].weight", "0.5f") +
                                  valueLine("  .layers[0].on", "false") + valueLine("  .layers[1].weight", "0f") +
                                  valueLine("  .layers[1].on", "false") + "\n");
}

TEST_F(QsaWriterShapes, WriteDefaultsGivesEveryInputItsLines)
{
    ifc::INode* a = create("shape", "a");
    // Called for its effect: asking for a name the node lacks adds an input without a type. Its
    // value is written as "null".
    a->inputNamed(String("adhoc")); // untyped
    // Each input has a value line and then a link line, "null" when nothing is connected. The
    // first pair is for "name", which the definition in SetUp does not create, and the output
    // "area" has no lines.
    std::string const expected = "shape a:\n" + valueLine("  .name", "\"\"") + linkLine("  .name", "null") +
                                 valueLine("  .size", "1f") + linkLine("  .size", "null") +
                                 valueLine("  .tint", "rgba(0 0 0 0)") + linkLine("  .tint", "null") +
                                 valueLine("  .label", "\"\"") + linkLine("  .label", "null") +
                                 valueLine("  .material", "null") + linkLine("  .material", "null") +
                                 valueLine("  .adhoc", "null") + linkLine("  .adhoc", "null") + "\n";
    EXPECT_EQ(nodeText(a, true), expected);
}

// ---- Internal node types and dependencies ------------------------------------------------------------

TEST_F(QsaWriterShapes, InternalNodesAndTheirConnectionsAreLeftOut)
{
    // Nodes of this type are internal to the writer: a scene's text leaves them out, together with
    // connections that lead to them.
    ifc::INode* uvs = define("defaultUVs");
    uvs->createOutput(String("area"), AttrType::Real);
    ifc::INode* hidden = create("defaultUVs", "uvs");
    ifc::INode* a = create("shape", "a");
    ASSERT_TRUE(a->inputNamed(String("size"))->connect(hidden->outputNamed(String("area"))));

    // Dropping the connection leaves the size at its default, so "a" has nothing to write and
    // shrinks to a declaration.
    EXPECT_EQ(body(sceneText()), "shape a;\n");
    // Even with defaults the link line says "null" rather than naming the hidden node's output,
    // which the file would not contain.
    EXPECT_NE(sceneText(true).find(linkLine("  .size", "null")), std::string::npos);
    // Asked for by itself, an internal node is written all the same.
    EXPECT_EQ(nodeText(hidden), "defaultUVs uvs;\n");
}

TEST_F(QsaWriterShapes, ANodeComesBeforeItsDependenciesInTheirOrder)
{
    // This type is internal too. "top" is written because it is the node asked for, while "hidden"
    // is reached as a dependency and left out.
    ifc::INode* uvs = define("namedUV");
    uvs->createInput(String("source"), AttrType::Node);
    ifc::INode* leaf = create("shape", "leaf");
    ifc::INode* mid = create("shape", "mid");
    ifc::INode* top = create("namedUV", "top");
    ifc::INode* hidden = create("namedUV", "hidden");
    // Nothing refers to this node, so it must not turn up among the dependencies.
    create("shape", "unrelated");
    mid->inputNamed(String("material"))->setNode(leaf);
    // The second way from "mid" to "leaf"; the leaf must still be written once.
    mid->inputNamed(String("size"))->connect(leaf->outputNamed(String("area")));
    hidden->inputNamed(String("source"))->setNode(mid);
    top->inputNamed(String("source"))->setNode(hidden);

    // The chain runs from top through hidden and mid to leaf. The walk passes through the hidden
    // node without writing it, so its dependencies are still found, while top's line goes on
    // naming it. The leaf stands before the node that uses it.
    EXPECT_EQ(nodeText(top, false, true), "namedUV top:\n" + valueLine("  .source", "hidden") + "\nshape leaf;\n" +
                                              "shape mid:\n" + linkLine("  .size", "leaf.area") +
                                              valueLine("  .material", "leaf") + "\n");
    EXPECT_EQ(nodeText(top, false, false), "namedUV top:\n" + valueLine("  .source", "hidden") + "\n");
}

TEST_F(QsaWriter, NullNodeAndNullScene)
{
    // The two forms treat the target differently: a failed node write empties it, a failed scene
    // write leaves its text alone. The casts say which form is meant.
    StringIO out("kept");
    EXPECT_FALSE(impl::serialize(static_cast<ifc::INode const*>(nullptr), out, false, false));
    EXPECT_TRUE(out.isEmpty());
    // Filled again because the call above emptied it.
    out = "kept";
    EXPECT_FALSE(impl::serialize(static_cast<ifc::IScene const*>(nullptr), out, false, nullptr));
    EXPECT_EQ(str(out), "kept");
    // A scene's text is appended.
    EXPECT_TRUE(impl::serialize(scene, out, false, nullptr));
    EXPECT_EQ(str(out).rfind("kept# quelt scene\n", 0), 0u);
}

// ---- Failures of the target ------------------------------------------------------------------------

// A full disk fails the write, for a small text that only the close writes
// out and for one that runs through the file's buffer several times.
TEST_F(QsaWriter, AFullDiskReportsFailure)
{
    // /dev/full is a Linux device that opens normally and fails each write for lack of space, so
    // the open below is expected to succeed and the failure must come out of writeQsa.
    ifc::INode* type = define("cloud");
    type->createInput(String("points"), AttrType::Buffer);
    create("cloud", "small");
    // The small case has to run first: the large node is added to the same scene and stays there.
    for (bool large : {false, true}) {
        if (large) {
            // Each number is written as "0.3333333333333333", 18 characters and a space, so the
            // text comes to about 7.6 million characters.
            std::vector<double> values(400000, 1.0 / 3.0);
            setBuffer(create("cloud", "large"), "points", values.data(), DataType::Double, values.size());
        }
        File file;
        ASSERT_TRUE(file.open(String("/dev/full"), File::Mode::Write, File::Format::Text));
        EXPECT_FALSE(impl::writeQsa(scene, file, false, nullptr)) << (large ? "large" : "small");
    }
}

// ---- Round trip through the reader --------------------------------------------------------------------

namespace roundtrip {

// The type both scenes define: an input of every attribute type, containers
// of each kind and an output to connect.
void defineSample(ifc::IScene* into)
{
    // Runs once for each scene, so both have the same inputs with the same types. An assertion
    // here ends this function alone, not the test that called it.
    ifc::INode* sample = into->defineNode(String("sample"));
    ASSERT_NE(sample, nullptr);
    struct Plain {
        char const* name;
        AttrType type;
    } const plain[] = {
        {"flag", AttrType::Bool},  {"count", AttrType::Int},   {"index", AttrType::UInt}, {"amount", AttrType::Real},
        {"v2", AttrType::Vec2},    {"v3", AttrType::Vec3},     {"v4", AttrType::Vec4},    {"p2", AttrType::Pos2},
        {"p3", AttrType::Pos3},    {"q", AttrType::Quat},      {"c", AttrType::Rgba},     {"m3", AttrType::Mat3},
        {"m4", AttrType::Mat4},    {"text", AttrType::String}, {"target", AttrType::Node}, {"data", AttrType::Buffer},
    };
    for (Plain const& p : plain)
        sample->createInput(String(p.name), p.type);
    // As the definition reader types a buffer's default.
    auto* points = new impl::AttrInfo();
    points->m_value = impl::AttrData::of(AttrType::Buffer);
    points->m_value.payload.buffer.type = DataType::Vec3f;
    sample->inputNamed(String("data"))->setInfo(points);
    sample->createArray(String("weights"), AttrType::Real);
    sample->createArray(String("children"), AttrType::Node);
    sample->createArray(String("layers"), AttrType::Object);
    // An object input gets its members one by one. The definition gives "settings" its member
    // here, whereas the elements of "layers" get theirs from the tests.
    sample->createInput(String("settings"), AttrType::Object)->createInput(String("gain"), AttrType::Real);
    sample->createOutput(String("out"), AttrType::Real);
}

// Every component of a buffer of the type, from a short cycle of values that
// reach the edges of the component type: denormals and the largest finite
// values of either sign for floats, the extremes of the integers. (Values
// that are not finite have a test of their own:
// NonFiniteNumbersReadBackAsWrittenAndAreNamed.)
std::vector<unsigned char> sampleBytes(DataType type, std::uint64_t count)
{
    // The width is that of one component. Four Vec3f give a width of 4, 12 components and 48
    // bytes; the loop stays inside the vector because the components times their width make up
    // exactly the size of the elements.
    std::uint64_t const width = tq::dataTypeElemSize(type);
    std::uint64_t const components = tq::dataTypeElemCount(type) * count;
    DataType const component = tq::dataTypeElemType(type);
    float const floats[] = {0.1f, 1e-45f, -3.4028235e38f, 3.4028235e38f, 7.038531e-26f};
    double const doubles[] = {1e-13, 5e-324, -1.7976931348623157e308, 1.7976931348623157e308, 1.0 / 3.0};
    std::vector<unsigned char> bytes(count * tq::dataTypeSize(type));
    for (std::uint64_t k = 0; k < components; ++k) {
        unsigned char* at = bytes.data() + k * width;
        switch (component) {
        // A bool component gets just 0 or 1, so it takes no part in the integer patterns below.
        case DataType::Bool: *at = k % 2; break;
        case DataType::Float: std::memcpy(at, &floats[k % 5], 4); break;
        case DataType::Double: std::memcpy(at, &doubles[k % 5], 8); break;
        default: {
            // 0, the most negative, the largest of the width, then small ones.
            std::uint64_t const top = 1ull << (8 * width - 1);
            // For a width of 2, top is 0x8000, and the low two bytes of the picks are 0, 0x8000,
            // 0x7fff, 0xffff and 42. As signed numbers these are 0, -32768, 32767, -1 and 42; as
            // unsigned ones 0x8000 is 32768 and 0xffff is the largest.
            std::uint64_t const picks[] = {0, top, top - 1, ~0ull, 42};
            std::memcpy(at, &picks[k % 5], width); // little-endian: the low bytes
            break;
        }
        }
    }
    return bytes;
}

} // namespace roundtrip

// What one scene writes, another with the same definitions reads back to the
// same values, references and connections: written again, it gives the same
// text, and the values read are the very bits written.
class QsaWriterRoundTrip : public QsaWriter {
protected:
    void SetUp() override
    {
        roundtrip::defineSample(scene);
        roundtrip::defineSample(copy);
    }

    // The copy's text after reading the scene's, in the form asked for. The
    // one warning a faithful read gives is for an input only the written
    // node had; those are counted.
    std::string readBack(bool writeDefaults)
    {
        std::string const text = sceneText(writeDefaults);
        // Created after the scene has been written, so what is counted comes from reading the text
        // and not from writing it.
        LogCapture log;
        EXPECT_TRUE(impl::parseString(copy, String(text.c_str()))) << log.all();
        EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.all();
        // Reset on each call, so the count a test sees belongs to its latest read.
        nodeOnlyNotices = 0;
        for (LogCapture::Entry const& e : log.entries()) {
            if (e.first != tq::LogType::Warning)
                continue;
            bool const nodeOnly = e.second.find("has no input") != std::string::npos;
            nodeOnlyNotices += nodeOnly;
            EXPECT_TRUE(nodeOnly) << e.second;
        }
        // Written in the same form as the text that was read. The header is included and may carry
        // another time, so callers compare through body().
        StringIO out;
        impl::serialize(copy, out, writeDefaults, nullptr);
        return str(out);
    }

    // The copy's input at a path that starts with the node's name.
    ifc::IInput* copied(std::string const& path) const
    {
        // The node's name ends at the first dot: "g.layers[2].mix" looks up "g". findInput then
        // gets the whole path, node name included.
        ifc::INode const* node = copy->findNode(String(path.substr(0, path.find('.')).c_str()));
        return node ? node->findInput(String(path.c_str())) : nullptr;
    }

    // Declared before the plain pointer that is taken from it. A test that replaces the scene has
    // to set both, or the pointer is left on a released scene.
    tq::RefersTo<impl::Scene> copyRef{new impl::Scene()};
    impl::Scene* copy = copyRef.get();
    std::size_t nodeOnlyNotices = 0;
};

TEST_F(QsaWriterRoundTrip, EveryAttributeTypeReadsBackExactly)
{
    // The values sit at the edges of the double format: the smallest denormal with either sign
    // (-4.9e-324 is the same magnitude as 5e-324), the largest denormal and the largest finite
    // value. Each goes to a node of its own, r0 to r6.
    double const reals[] = {1e-13, 5e-324, 2.2250738585072009e-308, 1.7976931348623157e308, -4.9e-324, 0.1,
                            -2.5e300};
    for (std::size_t i = 0; i < std::size(reals); ++i)
        create("sample", ("r" + std::to_string(i)).c_str())->inputNamed(String("amount"))->setReal(reals[i]);

    ifc::INode* s = create("sample", "s");
    auto in = [&](char const* name) { return s->inputNamed(String(name)); };
    in("flag")->setBool(true);
    in("count")->setInt(std::numeric_limits<long long>::min());
    in("index")->setUInt(std::numeric_limits<unsigned long long>::max());
    // The negative zero must keep its sign in the text, or the second write would differ from the
    // first.
    in("v2")->setVec2({1e-13, -0.0});
    in("v3")->setVec3({1e300, -1e-300, 0.25});
    in("v4")->setVec4({0.1, 0.2, 0.3, 5e-324});
    in("p2")->setPos2({1.0 / 3.0, -1e300});
    in("p3")->setPos3({1, 2, 3});
    in("q")->setQuat({0.5, -0.5, 0.5, -0.5});
    in("c")->setRgba({0.2, 0.4, 0.6, 0.8});
    tq::math::Mat3d m3 = tq::math::Mat3d::identity;
    // Element 4 is the middle of the diagonal, so a 1 is replaced by 1e-13.
    m3[4] = 1e-13;
    in("m3")->setMat3(m3);
    tq::math::Mat4d m4 = tq::math::Mat4d::identity;
    m4[12] = -7.25;
    in("m4")->setMat4(m4);
    // The quote and the backslash are escaped on writing; the tab, the line end and the two UTF-8
    // bytes have to pass through as they are.
    in("text")->setString(String("quote \" backslash \\ tab \t line\nend \xC3\xA9"));
    in("target")->setNode(scene->findNode(String("r0")));
    // The const_cast is there because setBuffer takes a plain pointer; the bytes are only copied
    // from.
    std::vector<unsigned char> const vec3f = roundtrip::sampleBytes(DataType::Vec3f, 4);
    setBuffer(s, "data", const_cast<unsigned char*>(vec3f.data()), DataType::Vec3f, 4);
    s->inputNamed(String("settings"))->inputNamed(String("gain"))->setReal(0.75);
    // Inputs of the node alone, which the reading scene does not define.
    s->createInput(String("extraReal"), AttrType::Real)->setReal(1e-13);
    s->createInput(String("extraText"), AttrType::String)->setString(String("free"));

    // A buffer of every element type the reader knows, on inputs of their own.
    std::vector<std::vector<unsigned char>> buffers;
    // Starts at 1, leaving out code 0, and skips Ptr because pointer buffers are not written. The
    // loop that checks the results must skip the same codes, as it finds each buffer by its
    // position.
    for (std::uint32_t code = 1; code < tq::dataTypeCount; ++code) {
        auto const type = static_cast<DataType>(code);
        if (type == DataType::Ptr)
            continue;
        buffers.push_back(roundtrip::sampleBytes(type, 3));
        s->createInput(String((std::string("buf") + tq::dataTypeName(type)).c_str()), AttrType::Buffer);
        setBuffer(s, (std::string("buf") + tq::dataTypeName(type)).c_str(), buffers.back().data(), type, 3);
    }

    std::string const written = sceneText();
    // Equal texts alone would not reveal a value that both writes render alike but that was read
    // wrongly, so the values themselves are compared further down.
    EXPECT_EQ(body(readBack(false)), body(written));
    // The two extra inputs and one buffer input per element type.
    EXPECT_EQ(nodeOnlyNotices, 2u + buffers.size());

    for (std::size_t i = 0; i < std::size(reals); ++i) {
        double back = 0;
        ifc::IInput const* amount = copied("r" + std::to_string(i) + ".amount");
        ASSERT_NE(amount, nullptr);
        ASSERT_TRUE(amount->getReal(back, false, nullptr));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(reals[i])) << i;
    }
    // Counts the stored buffers, not the type codes, and so moves on just for the types that were
    // written.
    std::size_t next = 0;
    for (std::uint32_t code = 1; code < tq::dataTypeCount; ++code) {
        auto const type = static_cast<DataType>(code);
        if (type == DataType::Ptr)
            continue;
        SCOPED_TRACE(tq::dataTypeName(type));
        BufRef back;
        ifc::IInput const* input = copied(std::string("s.buf") + tq::dataTypeName(type));
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->getBuffer(back, false, nullptr));
        EXPECT_EQ(back.type, type);
        std::vector<unsigned char> const& bytes = buffers[next++];
        // Checked before the memcmp so that it cannot run past the end of a shorter buffer.
        ASSERT_EQ(back.count * tq::dataTypeSize(type), bytes.size());
        EXPECT_EQ(std::memcmp(back.ptr, bytes.data(), bytes.size()), 0);
    }
    ifc::INode* target = nullptr;
    ASSERT_NE(copied("s.target"), nullptr);
    ASSERT_TRUE(copied("s.target")->getNode(target, false, nullptr));
    // The reference must lead to the copy's own r0. The scene that was written has a node of the
    // same name, but a different object.
    EXPECT_EQ(target, copy->findNode(String("r0")));
}

// Infinities and NaN are written so that they read as numbers again, and
// the reader takes them as written: the scene read back writes the same
// text and holds the same numbers. Each such input is named once, with its
// line, as no render can use the value.
TEST_F(QsaWriterRoundTrip, NonFiniteNumbersReadBackAsWrittenAndAreNamed)
{
    double const inf = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const reals[] = {inf, -inf, nan};
    for (std::size_t i = 0; i < std::size(reals); ++i)
        create("sample", ("r" + std::to_string(i)).c_str())->inputNamed(String("amount"))->setReal(reals[i]);
    ifc::INode* s = create("sample", "s");
    s->inputNamed(String("v3"))->setVec3({1, -inf, 2});
    tq::math::Mat4d m4 = tq::math::Mat4d::identity;
    m4[13] = nan;
    s->inputNamed(String("m4"))->setMat4(m4);
    float const fnan = std::numeric_limits<float>::quiet_NaN();
    float const finf = std::numeric_limits<float>::infinity();
    // Components are counted from 0 across the elements: NaN is at 4 and the infinities at 6 and
    // 8. That gives the three numbers and the "component 4" in the message expected below.
    float points[] = {0, 0, 0, 1, fnan, 1, -finf, 2, finf};
    setBuffer(s, "data", points, DataType::Vec3f, 3);
    // An ordinary value next to the others, to show that reading them does not disturb the rest of
    // the node.
    s->inputNamed(String("count"))->setInt(7);

    std::string const written = sceneText();
    for (char const* form : {"= 1e999f;", "= -1e999f;", "= -nanf;", "vec3(1 -1e999 2)",
                             "vec3f[3]{0 0 0 1 -nan 1 -1e999 2 1e999}"})
        EXPECT_NE(written.find(form), std::string::npos) << form << "\n" << written;

    LogCapture log;
    ASSERT_TRUE(impl::parseString(copy, String(written.c_str())));
    // One warning for each input, not for each number: three amounts, the vector, the matrix and
    // the buffer, which holds three such numbers and still counts once.
    EXPECT_EQ(log.count(tq::LogType::Warning), 6u) << log.all();
    for (char const* told :
         {"r0.amount = 1e999f is not finite: it is kept as written, and a render takes the input's default instead.",
          "r1.amount = -1e999f is not finite", "r2.amount = -nanf is not finite",
          "s.v3 = vec3(1 -1e999 2) is not finite", "s.m4 = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 -nan 0 1) is not finite",
          "s.data = vec3f[] holds 3 numbers that are not finite (the first is component 4): they are kept as "
          "written"})
        EXPECT_TRUE(log.contains(told)) << told << "\n" << log.all();

    // The copy writes what the scene wrote, to the character.
    StringIO again;
    impl::serialize(copy, again, false, nullptr);
    EXPECT_EQ(body(str(again)), body(written));

    // NaN never equals itself, so it needs its own test. The second argument is the expected value
    // and decides which test applies; infinities compare by value, sign included.
    auto same = [](double a, double b) { return std::isnan(b) ? std::isnan(a) : a == b; };
    for (std::size_t i = 0; i < std::size(reals); ++i) {
        double back = 0;
        ASSERT_TRUE(copied("r" + std::to_string(i) + ".amount")->getReal(back, false, nullptr));
        EXPECT_TRUE(same(back, reals[i])) << i << ": " << back;
    }
    tq::math::Vec3d v3;
    ASSERT_TRUE(copied("s.v3")->getVec3(v3, false, nullptr));
    EXPECT_EQ(v3[1], -inf);
    tq::math::Mat4d backM4;
    ASSERT_TRUE(copied("s.m4")->getMat4(backM4, false, nullptr));
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(same(backM4[k], m4[k])) << k;
    BufRef data;
    ASSERT_TRUE(copied("s.data")->getBuffer(data, false, nullptr));
    ASSERT_EQ(data.count, 3u);
    auto const* read = static_cast<float const*>(data.ptr);
    for (int k = 0; k < 9; ++k)
        EXPECT_TRUE(same(read[k], points[k])) << k << ": " << read[k];
    long long count = 0;
    ASSERT_TRUE(copied("s.count")->getInt(count, false, nullptr));
    EXPECT_EQ(count, 7);
}

// Elements keep their indices: empty node elements (inside the list and at
// its end), and connected elements of arrays and of object arrays.
TEST_F(QsaWriterRoundTrip, ArraysWithHolesKeepTheirElementsAndConnections)
{
    ifc::INode* a = create("sample", "a");
    ifc::INode* b = create("sample", "b");
    ifc::INode* g = create("sample", "g");
    ifc::IInput* children = g->inputNamed(String("children"));
    ifc::IInput* weights = g->inputNamed(String("weights"));
    ifc::IInput* layers = g->inputNamed(String("layers"));
    // Five elements each. The children are set at 1 and 3, so there are holes before, between and
    // after them, and the last one is kept only by its placeholder.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(children->appendElement(), nullptr);
        ASSERT_NE(weights->appendElement(), nullptr);
    }
    children->inputAt(1)->setNode(a);
    children->inputAt(3)->setNode(b);
    weights->inputAt(1)->setReal(0.5);
    ASSERT_TRUE(weights->inputAt(3)->connect(a->outputNamed(String("out"))));
    // Only the first layer is given "mix"; later ones are appended as copies of an element that
    // already has it, which is why layer 2 can be connected below.
    for (int i = 0; i < 3; ++i) {
        ifc::IInput* layer = layers->appendElement();
        ASSERT_NE(layer, nullptr);
        if (i == 0)
            layer->createInput(String("mix"), AttrType::Real);
    }
    ASSERT_TRUE(layers->inputAt(2)->inputNamed(String("mix"))->connect(b->outputNamed(String("out"))));

    for (bool writeDefaults : {false, true}) {
        SCOPED_TRACE(writeDefaults ? "with defaults" : "without defaults");
        // Each form is read into a new scene, so nodes from the first pass cannot stand in for
        // something the second text fails to bring. The assignment releases the old scene, so the
        // plain pointer is renewed at once and the types are defined again.
        copyRef = tq::RefersTo<impl::Scene>(new impl::Scene());
        copy = copyRef.get();
        roundtrip::defineSample(copy);
        EXPECT_EQ(body(readBack(writeDefaults)), body(sceneText(writeDefaults)));

        ifc::IInput* read = copied("g.children");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->inputCount(), 5u);
        // The nodes are looked up in the copy after the read; those of the written scene would
        // never match.
        ifc::INode* const expected[] = {nullptr, copy->findNode(String("a")), nullptr, copy->findNode(String("b")),
                                        nullptr};
        for (unsigned long long i = 0; i < 5; ++i) {
            // Starts at null on each pass and the call's result is ignored, so a hole is
            // recognised by the pointer staying null.
            ifc::INode* node = nullptr;
            read->inputAt(i)->getNode(node, false, nullptr);
            EXPECT_EQ(node, expected[i]) << i;
        }
        // The connections are checked by path, so it is the index inside each array that counts:
        // element 3 of the weights and the member of layer 2, not just that some element is
        // connected.
        for (auto [path, output] : {std::pair{"g.weights[3]", "a.out"}, std::pair{"g.layers[2].mix", "b.out"}}) {
            ifc::IInput const* linked = copied(path);
            ASSERT_NE(linked, nullptr) << path;
            ASSERT_NE(linked->output(), nullptr) << path;
            EXPECT_EQ(str(StringIO(linked->output()->path())), output);
        }
    }
}

// The file target and the file reader give the same scene as the text forms.
TEST_F(QsaWriterRoundTrip, ThroughAFile)
{
    ifc::INode* a = create("sample", "a");
    // All its inputs are at their defaults, so the file ends in a bare declaration, the layout
    // that makes the writer cut the file back at the end.
    create("sample", "empty");
    a->inputNamed(String("amount"))->setReal(1e-13);
    a->inputNamed(String("text"))->setString(String("in a file"));

    tq_test::TempDir dir;
    std::string const path = dir.file("scene.qsa");
    File out;
    ASSERT_TRUE(out.open(String(path.c_str()), File::Mode::Write, File::Format::Text));
    ASSERT_TRUE(impl::writeQsa(scene, out, false, nullptr));
    // Opened on the same path while the first File is still in scope, so the read depends on
    // writeQsa having finished the file.
    File in;
    ASSERT_TRUE(in.open(String(path.c_str()), File::Mode::Read, File::Format::Text));
    LogCapture log;
    EXPECT_TRUE(impl::parseQsa(copy, in, nullptr)) << log.all();
    StringIO again;
    impl::serialize(copy, again, false, nullptr);
    // The copy's text is compared with what is really on disk, not with a second write of the
    // first scene.
    EXPECT_EQ(body(str(again)), body(tq::test::fileText(path)));
}

} // namespace
