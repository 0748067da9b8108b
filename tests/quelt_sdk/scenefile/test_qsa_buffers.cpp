// Buffer values of qsa text: element lists and compressed blocks, what too
// few or too many elements do, the bounds on what a file may ask for, every
// element type in the form the writer gives it, and the matching of a buffer
// value to a buffer input.

#include "qsa_test_support.h"

#include "core/containers/tq_datatype.h"
#include "core/text/tq_stringio.h"

#include <cstring>
#include <vector>

namespace qsa_test {
namespace {

using tq::BufRef;
using tq::DataType;

// The buffer an input holds: its element type and bytes.
struct Held {
    DataType type = DataType::Null;
    std::uint64_t count = 0;
    std::vector<unsigned char> bytes;
};

Held held(ifc::IInput* input)
{
    Held h;
    BufRef ref;
    if (!input || !input->getBuffer(ref, false, nullptr))
        return h;
    h.type = ref.type;
    h.count = ref.count;
    auto const* p = static_cast<unsigned char const*>(ref.ptr);
    if (p)
        h.bytes.assign(p, p + ref.count * tq::dataTypeSize(ref.type));
    return h;
}

template <class T>
std::vector<T> as(Held const& h)
{
    std::vector<T> out(h.bytes.size() / sizeof(T));
    if (!out.empty())
        std::memcpy(out.data(), h.bytes.data(), out.size() * sizeof(T));
    return out;
}

TEST_F(QsaTest, ElementLists)
{
    ASSERT_TRUE(read(R"(blank t:
        .a = float[3]{1 2 3};
        .b = FLOAT[3]{1, 2, 3};
        .c = vec3f[2]{(1,2,3),(4,5,6)};
        .d = vec3f[2]{1 2 3
                      4 5 6};
        .e = int16[2]{-7 300};
        .f = uint64[1]{18446744073709551615};
        .g = float[0]{};
        .h = float[0]{1 2};
        .i = double[1]{0.1};
    )")) << log.dump();
    EXPECT_TRUE(log.empty()) << log.dump();
    EXPECT_EQ(held(in("t.a")).type, DataType::Float);
    EXPECT_EQ(as<float>(held(in("t.a"))), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(held(in("t.b")).bytes, held(in("t.a")).bytes);
    EXPECT_EQ(held(in("t.c")).count, 2u);
    EXPECT_EQ(as<float>(held(in("t.c"))), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(held(in("t.d")).bytes, held(in("t.c")).bytes);
    EXPECT_EQ(as<short>(held(in("t.e"))), (std::vector<short>{-7, 300}));
    EXPECT_EQ(as<unsigned long long>(held(in("t.f"))), (std::vector<unsigned long long>{~0ull}));
    for (char const* empty : {"t.g", "t.h"}) {
        EXPECT_EQ(in(empty)->type(), AttrType::Buffer) << empty;
        EXPECT_EQ(held(in(empty)).count, 0u) << empty;
        EXPECT_EQ(in(empty)->bufferType(), DataType::Float) << empty;
    }
    EXPECT_EQ(as<double>(held(in("t.i"))), (std::vector<double>{0.1}));
}

TEST_F(QsaTest, TooFewElementsAreZero)
{
    ASSERT_TRUE(read("blank t: .p = vec3f[2]{1 2 3 4};")) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Too few elements (1) for vec3f[2] buffer, remainder set to zero."))
        << log.dump();
    EXPECT_EQ(as<float>(held(in("t.p"))), (std::vector<float>{1, 2, 3, 4, 0, 0}));
}

// The zero-filled remainders of short lists add up over the read: one may
// take most of the bound, and the next one past it stops the reader.
TEST_F(QsaTest, ZeroFilledRemaindersAreBoundedOverTheRead)
{
    // Two bytes listed, and one short of the bound left zero.
    std::string const most = "byte[" + std::to_string((std::uint64_t{64} << 20) + 1) + "]{1 2}";
    ASSERT_TRUE(read("blank t: .p = " + most + ";")) << log.dump();
    EXPECT_EQ(held(in("t.p")).count, (std::uint64_t{64} << 20) + 1);
    reset();
    EXPECT_FALSE(read("blank t: .p = " + most + ";\nblank u: .p = byte[4]{1};"));
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "BUFFER ERROR (2,24): Too few elements for byte[4] buffer: the 3 "
                                                  "bytes its list leaves zero"))
        << log.dump();
    EXPECT_NE(in("t.p"), nullptr);
    EXPECT_EQ(in("u.p"), nullptr);
}

TEST_F(QsaTest, MalformedBuffersStopTheReader)
{
    // A compressed block of the four bytes 1 2 3 4, as the writer makes it.
    unsigned char const four[] = {1, 2, 3, 4};
    BufRef ref;
    ref.ptr = const_cast<unsigned char*>(four);
    ref.type = DataType::Byte;
    ref.count = 4;
    std::string const block = tq::StringIO(ref, true).buf();
    ASSERT_EQ(block.rfind(".1.4.", 0), 0u) << block;
    std::string const claimsFive = ".1.5." + block.substr(5);

    struct Case {
        std::string value;
        std::string error; // the reader's own, the last error logged
    } const cases[] = {
        {"float[2]{1 2 3}", "BUFFER ERROR (1,29): Cannot add 3 @ index 2 of float[2].."},
        {"Vec3f[1]{1 2 3 4}", "BUFFER ERROR (1,31): Cannot add 4 @ index 3 of Vec3f[1].."},
        {"int32[*]{1}", "PARSE ERROR (1,25): invalid buffer element count: [*]."},
        {"int32[ 2 ]{1}", "PARSE ERROR (1,27): invalid buffer element count: [ 2 ]."},
        {"int32[]{1}", "PARSE ERROR (1,24): invalid buffer element count: []."},
        {"float[2]{1 b}", "PARSE ERROR (1,27): Failed to read 'float' buffer.."},
        // Counts are bounded before anything is allocated.
        {"float[1073741825]{1}", "BUFFER ERROR (1,34): Too many elements (1073741825) for float buffer, at most "
                                 "4294967296 bytes are allowed.."},
        {"byte[99999999999999999999999999]{}", "BUFFER ERROR (1,48): Too many elements "
                                               "(99999999999999999999999999) for byte buffer, at most "
                                               "4294967296 bytes are allowed.."},
        // So is what a list leaves zero: a few bytes claim no gigabytes.
        {"float[603235125]{}", "BUFFER ERROR (1,32): Too few elements for float[603235125] buffer: the 2412940500 "
                               "bytes its list leaves zero would take the buffers' zero-filled remainders past "
                               "67108864 bytes.."},
        // Compressed blocks must unpack to exactly the size of the count.
        {"byte[5]{" + block + "}", "decompressed length mismatch, expected 5, found 4."},
        {"byte[5]{" + claimsFive + "}", "decompressed length mismatch, expected 5, found 4."},
        {"byte[4]{.1.4.999.789c}", "invalid compressed byte array."},
        {"byte[4]{.1.4.4.ffff}", "decompressed length mismatch, expected 4, found 0."},
        {"byte[4]{.7.4.4.ffff}", "invalid compressed byte array."},
        // No element type of that name, or no braces: a reference to a node,
        // and the group after it is out of place.
        {"ptr[1]{1}", "BAD TOKEN (1,20): expected ';', found '[1]'."},
        {"float[2];", "BAD TOKEN (1,22): expected ';', found '[2]'."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        reset();
        EXPECT_FALSE(read("blank t: .v = " + c.value + ";"));
        std::vector<LogCapture::Entry> const entries = log.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().first, tq::LogType::Error);
        std::string const& last = entries.back().second;
        EXPECT_TRUE(last.size() >= c.error.size() && last.compare(last.size() - c.error.size(), c.error.size(), c.error) == 0)
            << log.dump();
        EXPECT_EQ(in("t.v"), nullptr);
    }

    // The right block gives its bytes.
    reset();
    ASSERT_TRUE(read("blank t: .v = byte[4]{" + block + "};")) << log.dump();
    EXPECT_EQ(held(in("t.v")).bytes, (std::vector<unsigned char>{1, 2, 3, 4}));
}

// Every element type the writer puts into a file reads back byte for byte,
// one-byte components through a compressed block, the others as numbers;
// the transform, box and Bool buffers included.
TEST_F(QsaTest, EveryWrittenBufferTypeReadsBack)
{
    for (std::uint32_t code = 1; code < tq::dataTypeCount; ++code) {
        auto const type = static_cast<DataType>(code);
        if (type == DataType::Ptr)
            continue; // an address is never written
        SCOPED_TRACE(tq::dataTypeName(type));
        std::uint64_t const count = 3;
        std::uint64_t const components = tq::dataTypeElemCount(type) * count;
        std::uint64_t const width = tq::dataTypeElemSize(type);
        DataType const component = tq::dataTypeElemType(type);
        std::vector<unsigned char> bytes(count * tq::dataTypeSize(type));
        for (std::uint64_t k = 0; k < components; ++k) {
            unsigned char* at = bytes.data() + k * width;
            int const n = static_cast<int>(k % 7) - (component == DataType::Bool ? 5 : 2);
            switch (component) {
            case DataType::Bool: *at = n > 0; break;
            case DataType::Float: { float const f = static_cast<float>(n) * 0.25f; std::memcpy(at, &f, 4); break; }
            case DataType::Double: { double const d = n * 0.125; std::memcpy(at, &d, 8); break; }
            default: {
                long long const i = n;
                std::memcpy(at, &i, width); // little-endian: the low bytes
                break;
            }
            }
        }
        BufRef ref;
        ref.ptr = bytes.data();
        ref.type = type;
        ref.count = count;
        tq::StringIO const elements(ref, true);
        std::string const name = String(tq::dataTypeName(type)).toLower(true).buf();
        reset();
        ASSERT_TRUE(read("blank t: .v = " + name + "[3]{" + elements.buf() + "};")) << log.dump();
        EXPECT_TRUE(log.empty()) << log.dump();
        Held const h = held(in("t.v"));
        EXPECT_EQ(h.type, type);
        EXPECT_EQ(h.bytes, bytes);
    }
}

TEST_F(QsaTest, BufferMeetsBufferInput)
{
    struct Case {
        char const* value;
        DataType held;
        tq::LogType type;
        char const* report; // "" for none
    } const cases[] = {
        {"vec3f[1]{1 2 3}", DataType::Vec3f, tq::LogType::Info, ""},
        {"pos3f[1]{1 2 3}", DataType::Vec3f, tq::LogType::Info,
         "TYPE INFO (1,32): expected Vec3f[] @ t.pts but found Pos3f."},
        {"vec3i[1]{1 2 3}", DataType::Vec3i, tq::LogType::Warning,
         "TYPE WARNING (1,32): expected Vec3f[] @ t.pts but found Vec3i."},
        {"rgbf[1]{1 2 3}", DataType::Rgbf, tq::LogType::Warning,
         "TYPE WARNING (1,31): expected Vec3f[] @ t.pts but found Rgbf."},
        {"float[3]{1 2 3}", DataType::Null, tq::LogType::Error,
         "TYPE ERROR (1,32): expected Vec3f[] @ t.pts but found Float."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        reset();
        ASSERT_TRUE(read(std::string("thing t: .pts = ") + c.value + ";")) << log.dump();
        if (*c.report == '\0')
            EXPECT_TRUE(log.empty()) << log.dump();
        else
            EXPECT_EQ(log.entries(), std::vector<LogCapture::Entry>({{c.type, c.report}}));
        Held const h = held(in("t.pts"));
        if (c.held == DataType::Null) {
            EXPECT_EQ(h.count, 0u); // the input kept its value
        } else {
            EXPECT_EQ(h.type, c.held);
            EXPECT_EQ(as<float>(h).size(), 3u);
        }
    }
}

// A path into an array of buffers types the elements it makes like the value.
TEST_F(QsaTest, ArrayOfBuffers)
{
    ASSERT_TRUE(read("blank t: .bufs[2] = uint32[2]{5 6};")) << log.dump();
    ifc::IInput* bufs = in("t.bufs");
    ASSERT_NE(bufs, nullptr);
    EXPECT_TRUE(bufs->isArray(AttrType::Buffer));
    ASSERT_EQ(bufs->inputCount(), 3u);
    for (unsigned k = 0; k < 2; ++k) {
        EXPECT_EQ(bufs->inputAt(k)->bufferType(), DataType::UInt32) << k;
        EXPECT_EQ(held(bufs->inputAt(k)).count, 0u) << k;
    }
    EXPECT_EQ(as<unsigned>(held(bufs->inputAt(2))), (std::vector<unsigned>{5, 6}));
}

} // namespace
} // namespace qsa_test
