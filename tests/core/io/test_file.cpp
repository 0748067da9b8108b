/*
 * Exercises tq::File against real files in a temporary directory: text output, buffering,
 * reopening, positions and refused operations. Most tests use File for one direction and plain
 * helpers for the other, so a mistake shared by its reader and writer cannot cancel out. Many
 * sizes sit near 1048576 bytes, where the write buffer and the read window end. Error messages are
 * compared word for word, so rewording one means changing the test as well.
 */
#include "core/io/tq_file.h"

#include "io_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using tq::File;
using tq::String;
using tq::test::fileBytes;
using tq::test::fileText;
using tq::test::putFile;

namespace {

class FileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use dir without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    String path(char const* name) const { return String(dir.file(name).c_str()); }
    // Same path as path(), but for the helpers that take std::string. The name hides nothing that
    // matters: in std::string the lookup before :: ignores functions, while std("x") calls this
    // member.
    std::string std(char const* name) const { return dir.file(name); }

    tq::test::TempDir dir;
};

// Asks the file system, so it sees only what has left the write buffer; pos() also counts the
// bytes still waiting.
uintmax_t sizeOnDisk(std::string const& p)
{
    return std::filesystem::file_size(p);
}

} // namespace

TEST_F(FileTest, TextFormsOfValues)
{
    File f;
    ASSERT_TRUE(f.open(path("values.txt"), File::Mode::Write, File::Format::Text));
    // Text writes add no separator: 12 and 34 come out as 1234.
    EXPECT_TRUE(f.write(12));
    EXPECT_TRUE(f.write(34));
    // Signed and unsigned char print as numbers, 200 and -5, whereas plain char prints as a
    // character.
    f << ' ' << true << ' ' << 0.5 << ' ' << 2.0 << ' ' << 0.1f << ' ' << -7ll << ' '
      << static_cast<unsigned char>(200) << ' ' << static_cast<signed char>(-5) << ' ' << "text" << ' '
      << String("str") << ' ' << tq::StringIO("io");
    // The components are separated by single spaces with none in front, so the text reads "io1 2.5
    // -3".
    EXPECT_TRUE(f.write(tq::math::Vec3d{1, 2.5, -3}));
    EXPECT_TRUE(f.print(" %s=%d", "n", 5));
    EXPECT_TRUE(f.printLn("!"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(fileText(std("values.txt")), "1234 true 0.5 2 0.1 -7 200 -5 text str io1 2.5 -3 n=5!\n");
}

TEST_F(FileTest, BufferBoundaryAtOneMebibyte)
{
    // One byte more than the buffer holds, so the whole block cannot wait in memory.
    std::vector<unsigned char> const block(1048577, 'b');

    File f;
    ASSERT_TRUE(f.open(path("exact.bin"), File::Mode::Write, File::Format::Binary));
    ASSERT_TRUE(f.write(block.data(), 1048576, tq::Compression::None));
    EXPECT_EQ(sizeOnDisk(std("exact.bin")), 0u); // all of it still waits in the buffer
    ASSERT_TRUE(f.write(static_cast<char>('c')));
    EXPECT_EQ(sizeOnDisk(std("exact.bin")), 1048576u); // the full buffer went out first
    // The position counts 1048576 bytes on disk plus the one still waiting.
    EXPECT_EQ(f.pos(), 1048577u);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(sizeOnDisk(std("exact.bin")), 1048577u);

    File g;
    ASSERT_TRUE(g.open(path("over.bin"), File::Mode::Write, File::Format::Binary));
    ASSERT_TRUE(g.write(static_cast<char>('a')));
    ASSERT_TRUE(g.write(block.data(), block.size(), tq::Compression::None));
    EXPECT_EQ(sizeOnDisk(std("over.bin")), 1048578u); // waiting byte, then straight through
    EXPECT_TRUE(g.close());
}

// The buffer starts small and grows while writes need more: pieces that
// cross each size it takes keep every byte waiting in it, and the same
// object, reopened on a small file and then on the written one, reads both.
TEST_F(FileTest, GrowingBufferKeepsWhatWaits)
{
    // The running totals are 1, 4096, 4098, 13098, 83098, 583098, 1183098 and 1183101. The second
    // piece ends exactly on 4096, and the seventh passes 1 MiB.
    size_t const pieces[] = {1, 4095, 2, 9000, 70000, 500000, 600000, 3};
    std::vector<unsigned char> data;
    for (size_t piece : pieces) {
        // The value depends on the offset and on the piece, so bytes that are lost, repeated or
        // moved show up in the comparison.
        for (size_t i = 0; i < piece; ++i)
            data.push_back(static_cast<unsigned char>(data.size() * 31 + piece));
    }
    putFile(std("small.bin"), std::string("tiny"));

    File f;
    ASSERT_TRUE(f.open(path("grown.bin"), File::Mode::Write, File::Format::Binary));
    size_t done = 0;
    for (size_t piece : pieces) {
        ASSERT_TRUE(f.write(data.data() + done, piece, tq::Compression::None));
        done += piece;
    }
    EXPECT_TRUE(f.close());
    EXPECT_EQ(fileBytes(std("grown.bin")), data);

    ASSERT_TRUE(f.open(path("small.bin"), File::Mode::Read, File::Format::Binary));
    // A vector that is not empty asks for exactly its own size.
    tq::ds::Vector<unsigned char> four(4, false, 0);
    ASSERT_TRUE(f.read(four, tq::Compression::None));
    EXPECT_EQ(std::string(four.begin(), four.end()), "tiny");
    ASSERT_TRUE(f.open(path("grown.bin"), File::Mode::Read, File::Format::Binary));
    tq::ds::Vector<unsigned char> all(data.size(), false, 0);
    ASSERT_TRUE(f.read(all, tq::Compression::None));
    EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin()));
    EXPECT_TRUE(f.eof());
}

TEST_F(FileTest, ReadsAcrossWindowBoundaries)
{
    // Two full windows and a partial third.
    std::vector<unsigned char> data(2 * 1048576 + 12345);
    // The i / 251 term keeps the windows distinct. With i * 7 alone, bytes 1048576 apart would be
    // equal; with it they differ by 81 or 82, so data from the wrong window is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    putFile(std("big.bin"), data);

    File f;
    ASSERT_TRUE(f.open(path("big.bin"), File::Mode::Read, File::Format::Binary));
    EXPECT_EQ(f.len(), data.size());
    std::vector<unsigned char> got(data.size());
    size_t done = 0;
    // Pieces that straddle the window ends; the rest is larger than the window.
    for (size_t piece : {size_t(1000), size_t(1048000), size_t(1000)}) {
        tq::ds::Vector<unsigned char> chunk(piece, false, 0);
        ASSERT_TRUE(f.read(chunk, tq::Compression::None));
        std::copy(chunk.begin(), chunk.end(), got.begin() + done);
        done += piece;
    }
    tq::ds::Vector<unsigned char> rest(data.size() - done, false, 0);
    ASSERT_TRUE(f.read(rest, tq::Compression::None));
    std::copy(rest.begin(), rest.end(), got.begin() + done);
    EXPECT_EQ(got, data);
    EXPECT_TRUE(f.eof());
}

// One object reused for files of other sizes and directions: what the
// buffer held for the last file never shows through in the next.
TEST_F(FileTest, OneObjectAcrossOpens)
{
    std::vector<unsigned char> big(1048576 + 4321);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 13 + i / 509);
    putFile(std("big.bin"), big);
    putFile(std("small.bin"), std::string("short one"));

    File f;
    ASSERT_TRUE(f.open(path("big.bin"), File::Mode::Read, File::Format::Binary));
    tq::ds::Vector<unsigned char> head(1048576 + 10, false, 0); // both windows used
    ASSERT_TRUE(f.read(head, tq::Compression::None));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), big.begin()));

    // Reopened without a close, then past its end.
    ASSERT_TRUE(f.open(path("small.bin"), File::Mode::Read, File::Format::Binary));
    EXPECT_EQ(f.len(), 9u);
    tq::ds::Vector<unsigned char> all(9, false, 0);
    ASSERT_TRUE(f.read(all, tq::Compression::None));
    EXPECT_EQ(std::string(all.begin(), all.end()), "short one");
    char c = 'x';
    // A failed read of a single value leaves the variable as it was, and peek() answers 0 at the
    // end.
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(f.peek(), 0);

    // Written through the same buffer, then read again from the start.
    ASSERT_TRUE(f.open(path("out.bin"), File::Mode::Write, File::Format::Binary));
    ASSERT_TRUE(f.write(big.data(), 1000, tq::Compression::None));
    // Opening the next file must first send out the 1000 bytes still waiting for out.bin, as there
    // was no close. The comparison below depends on it.
    ASSERT_TRUE(f.open(path("small.bin"), File::Mode::Read, File::Format::Text));
    EXPECT_STREQ(f.read().buf(), "short one");
    EXPECT_EQ(fileBytes(std("out.bin")), std::vector<unsigned char>(big.begin(), big.begin() + 1000));

    ASSERT_TRUE(f.open(path("big.bin"), File::Mode::Read, File::Format::Binary));
    // Starts six bytes before the 1 MiB mark, so the tail takes 6 bytes from one side and 4321
    // from the other.
    ASSERT_TRUE(f.seek(1048570) == 1048570);
    tq::ds::Vector<unsigned char> tail(big.size() - 1048570, false, 0);
    ASSERT_TRUE(f.read(tail, tq::Compression::None));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), big.begin() + 1048570));
    EXPECT_TRUE(f.eof());
}

// A file that shrank after its length was measured: the fill comes up
// short, nothing is copied, and once the bytes are there again the next read
// fills the window afresh.
TEST_F(FileTest, ShortFillReportsWhatArrived)
{
    std::vector<unsigned char> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    putFile(std("shrinks.bin"), bytes);

    File f;
    ASSERT_TRUE(f.open(path("shrinks.bin"), File::Mode::Read, File::Format::Binary));
    EXPECT_EQ(f.len(), 100u);
    // Shrinks the file behind the open object, which still goes by the length of 100.
    std::filesystem::resize_file(std("shrinks.bin"), 10);

    tq::ds::Vector<unsigned char> got(50, false, 0);
    EXPECT_FALSE(f.read(got, tq::Compression::None));
    // The message says 100, not the 50 asked for, because the fill requests all that the measured
    // length promises.
    EXPECT_STREQ(f.error().buf(), "Fread failed. Requested 100, read 10.");
    EXPECT_EQ(f.pos(), 0u);

    // Every value changes, the first from 1 to 101, so bytes left over from the short fill cannot
    // pass for fresh ones.
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(b + 100);
    putFile(std("shrinks.bin"), bytes);
    EXPECT_EQ(f.seek(0), 0);
    ASSERT_TRUE(f.read(got, tq::Compression::None));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    EXPECT_EQ(f.pos(), 50u);
}

TEST_F(FileTest, OpeningAndState)
{
    File f;
    // A missing file is reported by the return value alone: ok() stays true and the error stays
    // empty. Callers must test what open() returns.
    EXPECT_FALSE(f.open(path("missing.txt"), File::Mode::Read, File::Format::Text));
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE(f.error().isEmpty());

    putFile(std("empty.txt"), std::string());
    ASSERT_TRUE(f.open(path("empty.txt"), File::Mode::Read, File::Format::Text));
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.len(), 0u);
    String s("stale");
    // Reading text from an empty file fails but still clears the string, unlike the failed char
    // read in OneObjectAcrossOpens.
    EXPECT_FALSE(f.read(s));
    EXPECT_TRUE(s.isEmpty());

    ASSERT_TRUE(f.open(path("out.txt"), File::Mode::Write, File::Format::Text));
    // In write mode eof() is true both before and after output, so it says nothing about progress.
    EXPECT_TRUE(f.eof());
    f << "abc";
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.format(), File::Format::Text);

    // Copies share one open file.
    File copy = f;
    EXPECT_TRUE(copy.write("def"));
    // The position covers "abc" written through f and "def" written through the copy.
    EXPECT_EQ(f.pos(), 6u);
    // Closing through one object sends out what both wrote, in the order written.
    EXPECT_TRUE(f.close());
    EXPECT_EQ(fileText(std("out.txt")), "abcdef");

    EXPECT_FALSE(f.write(1));
    EXPECT_STREQ(f.error().buf(), "File not successfully opened, cannot write.");
    int v = 0;
    EXPECT_FALSE(f.read(v));
    EXPECT_STREQ(f.error().buf(), "File not successfully opened, cannot read.");
    // A seek on a closed file returns 0, which is also a valid position; only the error text tells
    // the two apart.
    EXPECT_EQ(f.seek(3), 0);
    EXPECT_STREQ(f.error().buf(), "Cannot seek, file is not opened.");
}

TEST_F(FileTest, DirectoriesAreNotReadAsFiles)
{
    File f;
    EXPECT_FALSE(f.open(String(dir.file("").c_str()), File::Mode::Read, File::Format::Binary));
    // Reading after a failed open gives an empty string.
    EXPECT_TRUE(f.read().isEmpty());
}

// Opening a named pipe for reading would wait for a writer, and a device
// such as /dev/zero never ends: neither is opened, and the error says what
// the path is. A regular file through a link still reads.
TEST_F(FileTest, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(::mkfifo(std("pipe.qsi").c_str(), 0600), 0);
    // The link's target decides: a link to a device is refused, while a link to a regular file is
    // accepted further down.
    std::filesystem::create_symlink("/dev/zero", std("zero.qsa"));
    putFile(std("real.txt"), "abc");
    std::filesystem::create_symlink(std("real.txt"), std("link.txt"));
    struct Case {
        char const* name;
        char const* what;
    };
    Case const cases[] = {{"pipe.qsi", "a named pipe"}, {"zero.qsa", "a device"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        File f;
        // If open() waited for a writer here, the test would hang instead of failing.
        EXPECT_FALSE(f.open(path(c.name), File::Mode::Read, File::Format::Binary));
        EXPECT_EQ(std::string(f.error().buf()),
                  "Cannot read " + std(c.name) + ": it is " + c.what + ", not a regular file.");
        EXPECT_TRUE(f.read().isEmpty());
    }
    File f;
    ASSERT_TRUE(f.open(path("link.txt"), File::Mode::Read, File::Format::Text));
    EXPECT_EQ(std::string(f.read().buf()), "abc");

    // Writing into a pipe nobody reads would wait as long: it fails at once.
    File out;
    // The pipe has no reader at this point, which is the case the message describes.
    EXPECT_FALSE(out.open(path("pipe.qsi"), File::Mode::Write, File::Format::Binary));
    EXPECT_EQ(std::string(out.error().buf()),
              "Cannot write " + std("pipe.qsi") + ": it is a named pipe that nobody reads.");
}

TEST_F(FileTest, WrongDirectionIsRefused)
{
    putFile(std("in.txt"), std::string("payload"));
    File f;
    ASSERT_TRUE(f.open(path("in.txt"), File::Mode::Read, File::Format::Text));
    EXPECT_FALSE(f.write(1));
    EXPECT_STREQ(f.error().buf(), "Cannot write while in read mode.");

    ASSERT_TRUE(f.open(path("w.txt"), File::Mode::Write, File::Format::Text));
    int v = 0;
    EXPECT_FALSE(f.read(v));
    EXPECT_FALSE(f.ok());
    // Returns 0 and replaces the error left by the failed read above.
    EXPECT_EQ(f.peek(), 0);
    EXPECT_STREQ(f.error().buf(), "File::peek() only supported in read mode.");
    EXPECT_TRUE(f.read().isEmpty());
    EXPECT_FALSE(f.ok());

    ASSERT_TRUE(f.open(path("in.txt"), File::Mode::Read, File::Format::Binary));
    // The whole-file read() needs text mode; in binary mode it gives an empty string and an error,
    // although the file is open for reading.
    EXPECT_TRUE(f.read().isEmpty());
    EXPECT_STREQ(f.error().buf(), "read() is not supported in binary mode.");
}

TEST_F(FileTest, SeekSkipAndPeek)
{
    putFile(std("digits.txt"), std::string("0123456789abcdef"));
    File f;
    ASSERT_TRUE(f.open(path("digits.txt"), File::Mode::Read, File::Format::Text));
    // seek() returns the new position, counted from the start.
    EXPECT_EQ(f.seek(10), 10);
    EXPECT_EQ(f.pos(), 10u);
    char c = 0;
    ASSERT_TRUE(f.read(c));
    EXPECT_EQ(c, 'a');

    EXPECT_EQ(f.seek(0), 0);
    char five[5];
    for (char& x : five)
        ASSERT_TRUE(f.read(x));
    // Five bytes were read, so two back from 5 is 3. skip() is relative but returns the absolute
    // position.
    EXPECT_EQ(f.skip(-2), 3);
    EXPECT_EQ(f.pos(), 3u);
    ASSERT_TRUE(f.read(c));
    EXPECT_EQ(c, '3'); // the fourth byte

    EXPECT_EQ(f.peek(), '4');
    EXPECT_EQ(f.peek(), '4');
    EXPECT_EQ(f.pos(), 4u);
    ASSERT_TRUE(f.read(c)); // looking consumed nothing
    EXPECT_EQ(c, '4');
    EXPECT_EQ(f.peek(), '5');
    // Reading '4' moved the position to 5, and one back is 4.
    EXPECT_EQ(f.skip(-1), 4);

    // Position 16 equals the length and is a valid target: it stands just behind the last byte.
    f.seek(16);
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.peek(), 0);
    EXPECT_TRUE(f.ok()); // peek's own seek back clears the read's failure
}

TEST_F(FileTest, ReadsPastTheEndMoveNothing)
{
    putFile(std("short.bin"), std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    File f;
    ASSERT_TRUE(f.open(path("short.bin"), File::Mode::Read, File::Format::Binary));
    ASSERT_TRUE(f.seek(5) == 5);
    long long v = 42;
    // Five bytes are left and a long long needs eight. The read takes none of them and leaves both
    // v and the position alone.
    EXPECT_FALSE(f.read(v));
    EXPECT_STREQ(f.error().buf(), "Attempted to read beyond file size.");
    EXPECT_EQ(v, 42);
    EXPECT_EQ(f.pos(), 5u);
    int i = 0;
    // An earlier failure does not block a later read that fits.
    EXPECT_TRUE(f.read(i));
    // Bytes 6, 7, 8 and 9 are read with the lowest first, giving 0x09080706.
    EXPECT_EQ(i, 0x09080706);
}

TEST_F(FileTest, WholeFileText)
{
    putFile(std("nul.txt"), std::vector<unsigned char>{'a', 'b', 0, 'c'});
    File f;
    ASSERT_TRUE(f.open(path("nul.txt"), File::Mode::Read, File::Format::Text));
    char c = 0;
    ASSERT_TRUE(f.read(c));
    // One byte was already consumed, yet the text starts at 'a' again: read() works from the start
    // of the file. Seen as a C string, it ends at the zero byte.
    EXPECT_STREQ(f.read().buf(), "ab");
    EXPECT_EQ(f.pos(), 1u); // read() puts the position back

    tq::StringIO io("old ");
    // In text mode the old content is replaced; in binary mode a StringIO is appended to, as
    // ScalarsAndStringsRoundTrip in the binary tests shows.
    EXPECT_TRUE(f.read(io));
    EXPECT_EQ(std::string(io.buf()), "ab");
}
