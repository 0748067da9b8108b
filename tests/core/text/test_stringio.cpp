/*
 * Checks StringIO, a text buffer that holds up to 31 bytes within the object and uses a separate
 * large store beyond that. StringIOTestAccess shows which storage is in use, and str() reads the
 * content by its length, so NUL bytes count. The first tests follow text as it grows, shrinks and
 * moves between the two places. The later ones cover conversion, escaping, formatting and typed
 * arrays, which view() wraps as a BufRef and which come out as plain numbers or as a compressed
 * block.
 */
#include "core/text/tq_stringio.h"

#include "core/io/tq_compress.h"
#include "core/math/tq_math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tq {

// Looks at the storage the buffer chose; the tests check the growth rule.
struct StringIOTestAccess {
    // The text is inline exactly when its address falls within the bytes of the object itself.
    static bool isInObject(StringIO const& s)
    {
        auto const* p = reinterpret_cast<char const*>(s.buf());
        auto const* begin = reinterpret_cast<char const*>(&s);
        return p >= begin && p < begin + sizeof(StringIO);
    }
    // Can be read while the text is inline too, since the large store may keep its room after the
    // text has moved back.
    static uint64_t largeCapacity(StringIO const& s) { return s.m_large.capacity(); }
};

} // namespace tq

using tq::BufRef;
using tq::DataType;
using tq::String;
using tq::StringIO;
using tq::StringIOTestAccess;

namespace {

// Passing the length keeps bytes after an embedded NUL, which a plain C string conversion would
// cut off.
std::string str(StringIO const& s)
{
    return std::string(s.buf(), s.len());
}

// The result only points into the vector, so the vector must outlive it and must not reallocate.
// The type is taken as given and not checked against T, which lets tests pass a type that does not
// fit.
template <class T>
BufRef view(std::vector<T>& v, DataType type)
{
    BufRef r;
    r.ptr = v.data();
    r.type = type;
    r.count = v.size();
    return r;
}

} // namespace

TEST(StringIO, StaysInsideUpTo31Bytes)
{
    StringIO s(std::string(31, 'a').c_str());
    EXPECT_EQ(s.len(), 31u);
    EXPECT_TRUE(StringIOTestAccess::isInObject(s));
    // Byte 32 no longer fits beside the terminator, so the whole text moves out of the object.
    s += "b";
    EXPECT_EQ(s.len(), 32u);
    EXPECT_FALSE(StringIOTestAccess::isInObject(s));
    EXPECT_EQ(str(s), std::string(31, 'a') + "b");
    EXPECT_EQ(s.buf()[32], '\0');

    StringIO direct(std::string(32, 'c').c_str());
    EXPECT_FALSE(StringIOTestAccess::isInObject(direct));
    EXPECT_EQ(StringIOTestAccess::largeCapacity(direct), 65u); // 2n + 1 on assignment
}

TEST(StringIO, AppendsGrowTheLargeStoreGeometrically)
{
    std::string const twenty(20, 'x');
    StringIO s(twenty.c_str());
    s.write(twenty.c_str());
    EXPECT_EQ(s.len(), 40u);
    // Room for 40 characters and the terminator, with nothing to spare. The next 10 characters
    // need 51 bytes, and the store grows to 2 * 50 + 1 = 101.
    EXPECT_EQ(StringIOTestAccess::largeCapacity(s), 41u);
    s.write("0123456789");
    EXPECT_EQ(s.len(), 50u);
    EXPECT_EQ(StringIOTestAccess::largeCapacity(s), 101u);
    EXPECT_EQ(str(s), twenty + twenty + "0123456789");

    std::string expected;
    StringIO many;
    // The text reaches 8890 bytes in small steps, so it leaves the object and then outgrows the
    // large store again and again.
    for (int i = 0; i < 2000; ++i) {
        many << i << ' ';
        expected += std::to_string(i) + " ";
    }
    EXPECT_EQ(str(many), expected);
}

TEST(StringIO, SeekShortensAndMovesBackInside)
{
    StringIO s(std::string(40, 'k').c_str());
    // Seeking past the end returns the requested position but does not lengthen the text.
    EXPECT_EQ(s.seek(50), 50u);
    EXPECT_EQ(s.len(), 40u);
    EXPECT_EQ(s.seek(5), 5u);
    EXPECT_EQ(s.pos(), 5u);
    EXPECT_EQ(str(s), "kkkkk");
    EXPECT_TRUE(StringIOTestAccess::isInObject(s));
    EXPECT_EQ(StringIOTestAccess::largeCapacity(s), 81u); // kept for later growth
    // 5 + 30 = 35 bytes go back to the large store, and the five inline bytes have to come along.
    s.write(std::string(30, 'm').c_str());
    EXPECT_EQ(str(s), "kkkkk" + std::string(30, 'm'));
}

TEST(StringIO, Construction)
{
    EXPECT_EQ(str(StringIO('x', 40)), std::string(40, 'x'));
    EXPECT_TRUE(StringIO('x', 0).isEmpty());
    EXPECT_EQ(StringIO('\0', 3).len(), 3u); // a run of NULs keeps its length
    EXPECT_EQ(str(StringIO("abcdef", 3)), "abc");
    EXPECT_EQ(str(StringIO(static_cast<char const*>(nullptr))), "");
    // A single NUL makes an empty text, unlike the counted run above.
    EXPECT_TRUE(StringIO('\0').isEmpty());
    EXPECT_EQ(str(StringIO('z')), "z");
    EXPECT_EQ(str(StringIO(true)), "true");
    EXPECT_EQ(str(StringIO(-42)), "-42");
    EXPECT_EQ(str(StringIO(static_cast<unsigned long long>(18446744073709551615ull))), "18446744073709551615");
    // A float prints with the digits a float can hold; as a double the same value would show
    // 0.10000000149.
    EXPECT_EQ(str(StringIO(0.1f)), "0.1");
    EXPECT_EQ(str(StringIO(2.0)), "2");
    EXPECT_EQ(str(StringIO(String("from string"))), "from string");

    StringIO withNul('\0', 3);
    StringIO copy(withNul); // copies stop at the first NUL
    EXPECT_TRUE(copy.isEmpty());
}

TEST(StringIO, AppendingABufferCopiesAllItsBytes)
{
    StringIO s("ab");
    s += StringIO('\0', 2);
    s += "cd";
    EXPECT_EQ(s.len(), 6u);
    // memcmp is needed because a string comparison would stop at the first NUL.
    EXPECT_EQ(std::memcmp(s.buf(), "ab\0\0cd", 6), 0);

    // Source and target are the same buffer. The first append takes the text from 20 to 40 bytes
    // and so out of the object, which means the source bytes must survive the change of storage.
    StringIO self(std::string(20, 's').c_str());
    self += self;
    self += self;
    EXPECT_EQ(str(self), std::string(80, 's'));

    StringIO lines;
    // The second argument of write adds a newline after the text. Below, a char is appended as a
    // character but a signed char as a number.
    lines.write("one", true).write(String("two"), true);
    lines << 'c' << static_cast<signed char>(-3) << false;
    EXPECT_EQ(str(lines), "one\ntwo\nc-3false");
    EXPECT_EQ(str(StringIO("a") + "b" + 'c' + String("d") + StringIO("e")), "abcde");
}

TEST(StringIO, ComparisonAndAccess)
{
    EXPECT_EQ(StringIO("ABC").compareNoCase(StringIO("abc")), 0);
    EXPECT_FALSE(StringIO("ABC") == StringIO("abc"));
    EXPECT_TRUE(StringIO() == StringIO());
    EXPECT_TRUE(StringIO() == '\0');
    EXPECT_TRUE(StringIO("a") < StringIO("b"));
    EXPECT_TRUE(StringIO("\xC3") < StringIO("a")); // signed bytes
    EXPECT_TRUE(StringIO("abc") == "abc");
    EXPECT_TRUE(StringIO("abc") != 'a');

    StringIO s("hello");
    EXPECT_EQ(s[0], 'h');
    EXPECT_EQ(s[5], '\0');
    // An index past the end reads as NUL instead of touching memory beyond the text.
    EXPECT_EQ(s[500], '\0');
    EXPECT_TRUE(s.startsWith('h'));
    EXPECT_TRUE(s.endsWith('o'));
    // An empty text starts with no character, not even with its own terminator.
    EXPECT_FALSE(StringIO().startsWith('\0'));

    StringIO a("keep");
    // Assigning a buffer to itself must not clear the text before it is copied.
    a = a;
    EXPECT_EQ(str(a), "keep");
    a = 'q';
    EXPECT_EQ(str(a), "q");
    a.clear();
    EXPECT_TRUE(a.isEmpty());
}

// escape puts a backslash before each quote and backslash, so five characters become seven.
// unescape removes a backslash only before those two, which is why the backslash and n in the
// second text stay as they are.
TEST(StringIO, EscapeAndUnescape)
{
    StringIO s("a\"b\\c");
    s.escape();
    EXPECT_EQ(str(s), "a\\\"b\\\\c");
    s.unescape();
    EXPECT_EQ(str(s), "a\"b\\c");

    StringIO keep("a\\n");
    keep.unescape();
    EXPECT_EQ(str(keep), "a\\n");

    // A long text that unescapes to inline size moves back into the object.
    std::string longer;
    for (int i = 0; i < 20; ++i)
        longer += "\\\"";
    StringIO quoted(longer.c_str());
    quoted.unescape();
    EXPECT_EQ(str(quoted), std::string(20, '"'));
    EXPECT_TRUE(StringIOTestAccess::isInObject(quoted));
}

TEST(StringIO, Formatting)
{
    StringIO s;
    s.printLn("%d", 7);
    // print and printLn append, so the first line is still there.
    s.print("%s-%02d", "x", 3);
    EXPECT_EQ(str(s), "7\nx-03");
    EXPECT_TRUE(StringIO::format(nullptr).isEmpty());
    EXPECT_TRUE(StringIO::format("%s", "").isEmpty());
    std::string const big(100, 'b');
    EXPECT_EQ(str(StringIO::format("<%s>", big.c_str())), "<" + big + ">");
}

// Elements are separated by one space, and vectors are written as their components. The bool
// argument asks for the compressed form, which has no effect on Int32.
TEST(StringIO, TypedArraysAsText)
{
    std::vector<int> ints = {1, -2, 3};
    EXPECT_EQ(str(StringIO(view(ints, DataType::Int32), true)), "1 -2 3");

    std::vector<unsigned char> bytes = {0, 255};
    EXPECT_EQ(str(StringIO(view(bytes, DataType::Byte), false)), "0 255");

    std::vector<tq::math::Vec3f> vecs = {{1, 2, 3}, {4, 5.5f, 6}};
    EXPECT_EQ(str(StringIO(view(vecs, DataType::Vec3f), false)), "1 2 3 4 5.5 6");

    std::vector<double> doubles = {0.5, -1e-13, 1.000000000001};
    // -1e-13 is too small for the decimals written but keeps its sign, and the last value rounds
    // to 1.
    EXPECT_EQ(str(StringIO(view(doubles, DataType::Double), false)), "0.5 -0 1");

    std::vector<unsigned char> flags = {1, 0, 7};
    EXPECT_EQ(str(StringIO(view(flags, DataType::Bool), false)), "true false true");

    std::vector<signed char> chars = {-5, 65};
    EXPECT_EQ(str(StringIO(view(chars, DataType::Char), false)), "-5 65");

    std::vector<void*> pointers = {nullptr, nullptr, nullptr};
    // Null pointers add no text, so three of them leave just the two separators.
    EXPECT_EQ(str(StringIO(view(pointers, DataType::Ptr), false)), "  ");
}

// With the flag set, one-byte data becomes a block that starts with a dot, and decompress must
// return the same bytes. Its last argument is the number of bytes expected.
TEST(StringIO, OneByteArraysAsCompressedBlocks)
{
    std::vector<unsigned char> bytes = {0, 255};
    StringIO text(view(bytes, DataType::Byte), true);
    EXPECT_TRUE(text.startsWith('.'));
    EXPECT_EQ(std::string(text.buf(), 5), ".1.2.");
    String error;
    auto const back = tq::decompress(String(text.buf()), error, 2);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 255);

    // Strided pixels are gathered: only the four colour bytes of each go in.
    std::vector<unsigned char> pixels = {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8, 99, 99, 99, 99};
    // Each pixel takes 8 bytes, 4 of colour and 4 of filler. Two pixels give 2 * 4 = 8 packed
    // bytes, and any 99 among them would mean that the stride was ignored.
    BufRef strided;
    strided.ptr = pixels.data();
    strided.type = DataType::Rgba8;
    strided.count = 2;
    strided.stride = 8;
    StringIO packed(strided, true);
    auto const colours = tq::decompress(String(packed.buf()), error, 8);
    ASSERT_EQ(colours.size(), 8u);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(colours[i], i + 1);

    StringIO appended("Rgba8");
    // Appending with << takes the compressed form, the same as passing true.
    appended << strided;
    EXPECT_EQ(str(appended), "Rgba8" + str(packed));
}

TEST(StringIO, UnusableTypedArraysGiveNothing)
{
    std::vector<int> ints = {1, 2};
    // Each reference is valid but for one thing, so each reason for refusal is tested alone.
    BufRef nullPtr = view(ints, DataType::Int32);
    nullPtr.ptr = nullptr;
    BufRef noCount = view(ints, DataType::Int32);
    noCount.count = 0;
    BufRef nullType = view(ints, DataType::Null);
    BufRef badType = view(ints, static_cast<DataType>(60));
    for (BufRef const& r : {nullPtr, noCount, nullType, badType})
        EXPECT_TRUE(StringIO(r, false).isEmpty());
}
