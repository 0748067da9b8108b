// Exif blocks whose directories the image library's Exif reader would
// follow deeper than a thread's stack holds (a long chain of directories, a
// maker note leading back to the directory naming it), or read past: refused
// with the reason, in every container its readers take them from, where
// sound blocks and loops the reader's own record of directories stops pass.
// The blocks and files are made byte by byte here.

#include "imageio/exif_layout.h"
#include "tests/support/jpeg_bytes.h"
#include "tests/support/png_bytes.h"
#include "tests/support/stored_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


namespace {

using tq_test::orderedBytes;
using tq_test::writtenJpeg;
using tq_test::writeFile;
using tq_test::deflated;
using tq_test::onePixelPng;
using tq_test::pngChunk;

using tq::imageio::exifBlockProblem;
using tq::imageio::exifRefusal;
using tq::imageio::kExifNestingLimit;

std::string bigEndian(std::uint64_t value, std::size_t count)
{
    return orderedBytes(value, count, false);
}

// ---- Exif blocks

constexpr std::uint32_t kMake = 0x010F;
constexpr std::uint32_t kExifPointer = 0x8769;
constexpr std::uint32_t kGpsPointer = 0x8825;
constexpr std::uint32_t kInteropPointer = 0xA005;
constexpr std::uint32_t kMakerNote = 0x927C;
constexpr std::uint32_t kAscii = 2;
constexpr std::uint32_t kLong = 4;
constexpr std::uint32_t kUndefined = 7;

struct Entry {
    std::uint32_t tag;
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t value;
};

// A TIFF-ordered block, its first directory at offset 8, built from
// directories laid one after another and data appended after them.
class Block {
public:
    explicit Block(bool little = true) : m_little(little) {}

    // Where the next directory of `entries` entries will start.
    std::uint32_t next() const { return std::uint32_t(8 + m_body.size()); }

    void directory(std::vector<Entry> const& entries)
    {
        m_body += orderedBytes(entries.size(), 2, m_little);
        for (Entry const& e : entries)
            m_body += orderedBytes(e.tag, 2, m_little) + orderedBytes(e.type, 2, m_little) + orderedBytes(e.count, 4, m_little) +
                      orderedBytes(e.value, 4, m_little);
        m_body += orderedBytes(0, 4, m_little);
    }

    static std::uint32_t directoryBytes(std::size_t entries) { return std::uint32_t(2 + 12 * entries + 4); }

    void data(std::string const& bytes) { m_body += bytes; }

    std::string bytes() const
    {
        return std::string(m_little ? "II" : "MM") + orderedBytes(42, 2, m_little) + orderedBytes(8, 4, m_little) + m_body;
    }

private:
    bool m_little;
    std::string m_body;
};

// `levels` directories, each but the last pointing to the next by `pointer`.
std::string chain(int levels, bool little = true, std::uint32_t pointer = kExifPointer)
{
    Block b(little);
    for (int k = 0; k < levels; ++k) {
        std::uint32_t const after = b.next() + Block::directoryBytes(1);
        if (k + 1 < levels)
            b.directory({{pointer, kLong, 1, after}});
        else
            b.directory({{kMake, kAscii, 4, 0x00636261}});
    }
    return b.bytes();
}

constexpr char kCanon[] = "Canon";

// The first directory names the make and an Exif directory; the Exif
// directory's maker note is a directory whose Exif entry points back to the
// Exif directory. The reader reads a note of that make at once, with a fresh
// record of the directories seen, so it goes round for ever.
std::string makerNoteLoop(char const* make)
{
    Block b;
    std::uint32_t const makeAt = 8 + Block::directoryBytes(2);
    std::uint32_t const exifAt = makeAt + 6;
    std::uint32_t const noteAt = exifAt + Block::directoryBytes(1);
    b.directory({{kMake, kAscii, 6, makeAt}, {kExifPointer, kLong, 1, exifAt}});
    b.data(std::string(make, 5) + '\0');
    b.directory({{kMakerNote, kUndefined, 18, noteAt}});
    b.directory({{kExifPointer, kLong, 1, exifAt}});
    return b.bytes();
}

// What a camera writes: the make, an Exif directory with an
// interoperability directory and a maker note of two entries, and a GPS
// directory.
std::string soundBlock()
{
    Block b;
    std::uint32_t const makeAt = 8 + Block::directoryBytes(3);
    std::uint32_t const exifAt = makeAt + 6;
    std::uint32_t const interopAt = exifAt + Block::directoryBytes(2);
    std::uint32_t const noteAt = interopAt + Block::directoryBytes(1);
    std::uint32_t const gpsAt = noteAt + Block::directoryBytes(2);
    b.directory({{kMake, kAscii, 6, makeAt}, {kExifPointer, kLong, 1, exifAt}, {kGpsPointer, kLong, 1, gpsAt}});
    b.data(std::string(kCanon) + '\0');
    b.directory({{kInteropPointer, kLong, 1, interopAt}, {kMakerNote, kUndefined, Block::directoryBytes(2), noteAt}});
    b.directory({{0x0001, kAscii, 4, 0x00383952}});
    b.directory({{0x0001, 3, 1, 7}, {0x0006, 3, 1, 2}});
    b.directory({{0x0005, 1, 1, 1}});
    return b.bytes();
}

std::string deepRefusal(char const* format)
{
    return std::string("The ") + format + " file's Exif metadata chains more than " +
           std::to_string(kExifNestingLimit) +
           " directories one inside another (or a maker note leads back to a directory naming it), more than the "
           "image library's Exif reader is given, which recurses once a directory and would overflow its stack.";
}

TEST(ExifLayout, BlocksAreRefusedByTheDirectoriesTheReaderWouldFollow)
{
    // A directory pointing back to itself or to one already read: the
    // reader's record of directories seen ends the walk.
    Block loop;
    loop.directory({{kExifPointer, kLong, 1, 8}, {kInteropPointer, kLong, 1, 8}});
    // The first directory's pointer to the second, the block ending one
    // byte into it.
    std::string const atLastByte = chain(2).substr(0, 8 + Block::directoryBytes(1) + 1);
    struct Case {
        char const* what;
        std::string block;
        std::string refusal;
    } const cases[] = {
        {"sound", soundBlock(), ""},
        {"sound, after its mark", std::string("Exif\0\0", 6) + soundBlock(), ""},
        {"at the limit", chain(kExifNestingLimit), ""},
        {"one past the limit", chain(kExifNestingLimit + 1), deepRefusal("JPEG")},
        {"big-endian", chain(kExifNestingLimit + 1, false), deepRefusal("JPEG")},
        {"through GPS directories", chain(kExifNestingLimit + 1, true, kGpsPointer), deepRefusal("JPEG")},
        {"through interoperability directories", chain(kExifNestingLimit + 1, true, kInteropPointer),
         deepRefusal("JPEG")},
        {"a maker note looping back", makerNoteLoop(kCanon), deepRefusal("JPEG")},
        // The make may come from XMP read before the block.
        {"a maker note looping back, of another make", makerNoteLoop("Nokia"), deepRefusal("JPEG")},
        {"a loop the reader's record stops", loop.bytes(), ""},
        {"not a TIFF header", std::string(64, 'x'), ""},
        // Shorter than its header: read a few bytes past by the library,
        // then taken for no directory.
        {"short", std::string("II*\0\x08\0\0", 7), ""},
        {"a directory at the last byte", atLastByte,
         "The JPEG file's Exif metadata points to a directory at its block's last byte, whose entry count the image "
         "library's Exif reader would read past the block."},
        // An entry that does not end before the block's last byte is not read.
        {"a chain cut short", chain(kExifNestingLimit + 1).substr(0, 8 + 5 * Block::directoryBytes(1)), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exifBlockProblem(c.block, "JPEG"), c.refusal);
    }
}

// ---- Containers

std::string app1(std::string const& data)
{
    return std::string("\xFF\xE1", 2) + bigEndian(data.size() + 2, 2) + data;
}

std::string exifApp1(std::string const& block)
{
    return app1(std::string("Exif\0\0", 6) + block);
}

// The text form of Exif in PNG files: "exif", the length, then the block's
// bytes as hex digits, 72 to a line.
std::string rawProfile(std::string const& block)
{
    std::string const marked = std::string("Exif\0\0", 6) + block;
    std::string text = "\nexif\n" + std::to_string(marked.size()) + "\n";
    char const* const digits = "0123456789abcdef";
    for (std::size_t i = 0; i < marked.size(); ++i) {
        auto const byte = static_cast<unsigned char>(marked[i]);
        text += digits[byte >> 4];
        text += digits[byte & 15];
        if (i % 36 == 35)
            text += '\n';
    }
    return text;
}

std::string psdResource(std::uint32_t number, std::string const& data)
{
    std::string block = "8BIM" + bigEndian(number, 2) + std::string(2, '\0');
    block += bigEndian(data.size(), 4) + data;
    return block + std::string(data.size() % 2, '\0');
}

std::string psd(std::string const& resources)
{
    return "8BPS" + bigEndian(1, 2) + std::string(6, '\0') + bigEndian(3, 2) + bigEndian(1, 4) + bigEndian(1, 4) +
           bigEndian(8, 2) + bigEndian(3, 2) + bigEndian(0, 4) + bigEndian(resources.size(), 4) + resources +
           bigEndian(0, 4) + bigEndian(0, 2) + std::string(3, char(128));
}

std::string riffChunk(std::string const& type, std::string const& data)
{
    return type + orderedBytes(data.size(), 4, true) + data + std::string(data.size() % 2, '\0');
}

// An extended WebP file's chunks (no image: the check reads only chunks),
// its flags saying whether it holds Exif.
std::string webp(std::string const& chunks, bool exifFlag)
{
    std::string const extended = riffChunk("VP8X", std::string(1, exifFlag ? '\x08' : '\0') + std::string(9, '\0'));
    std::string const body = "WEBP" + extended + chunks;
    return "RIFF" + orderedBytes(body.size(), 4, true) + body;
}

TEST(ExifLayout, DeepBlocksAreFoundWhereEachReaderTakesThem)
{
    tq_test::TempDir const dir;
    std::string const deep = chain(kExifNestingLimit + 1);
    std::string const sound = soundBlock();
    std::string const marked = std::string("Exif\0\0", 6) + deep;
    struct Case {
        char const* what;
        std::string file;
        char const* format; // null: not refused
    } const cases[] = {
        {"JPEG", writtenJpeg(dir, exifApp1(deep)), "JPEG"},
        {"JPEG, after a sound block", writtenJpeg(dir, exifApp1(sound) + exifApp1(deep)), "JPEG"},
        {"JPEG, in another APP1 segment", writtenJpeg(dir, app1("Exig" + std::string(2, '\0') + deep)), nullptr},
        {"PNG eXIf", onePixelPng(pngChunk("eXIf", deep)), "PNG"},
        {"PNG text", onePixelPng(pngChunk("tEXt", "Raw profile type exif" + std::string(1, '\0') + rawProfile(deep))), "PNG"},
        {"PNG compressed text, keyword in other case",
         onePixelPng(pngChunk("zTXt", "raw PROFILE type exif" + std::string(2, '\0') + deflated(rawProfile(deep)))), "PNG"},
        {"PNG text of another keyword", onePixelPng(pngChunk("tEXt", "Comment" + std::string(1, '\0') + rawProfile(deep))),
         nullptr},
        {"PSD 1058", psd(psdResource(1058, marked)), "PSD"},
        {"PSD 1059, after a sound 1058", psd(psdResource(1058, sound) + psdResource(1059, deep)), "PSD"},
        {"PSD, another resource", psd(psdResource(1060, marked)), nullptr},
        {"WebP", webp(riffChunk("EXIF", marked), true), "WebP"},
        {"WebP, not flagged as holding Exif", webp(riffChunk("EXIF", marked), false), nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exifRefusal(writeFile(dir, "file", c.file)), c.format ? deepRefusal(c.format) : "");
    }
}

TEST(ExifLayout, MarkedBlocksTooShortForTheirMarkAreRefused)
{
    tq_test::TempDir const dir;
    // The JPEG reader takes the segment's data as a text "Exif" and skips 6
    // bytes past it, whatever the segment holds: here the length it hands on
    // would wrap below zero.
    for (std::string const& data : {std::string("Exif"), std::string("Exif\0", 5)}) {
        SCOPED_TRACE(data.size());
        EXPECT_EQ(exifRefusal(writeFile(dir, "short.jpg", writtenJpeg(dir, app1(data)))),
                  "The JPEG file's Exif block holds " + std::to_string(data.size()) +
                      " bytes, fewer than the 6 of the \"Exif\" mark the image library's reader skips before reading "
                      "the rest, which would read past the block.");
    }
    EXPECT_EQ(exifRefusal(writeFile(dir, "short.webp", webp(riffChunk("EXIF", "Exi"), true))),
              "The WebP file's Exif block holds 3 bytes, fewer than the 6 of the \"Exif\" mark the image library's "
              "reader skips before reading the rest, which would read past the block.");
}

// The sound block reaches the library's reader (its make and its GPS
// directory are read from it), and so does a chain within the limit.
TEST(ExifLayout, SoundJpegExifIsReadByTheLibrary)
{
    tq_test::TempDir const dir;
    std::string const soundPath = writeFile(dir, "sound.jpg", writtenJpeg(dir, exifApp1(soundBlock())));
    EXPECT_EQ(exifRefusal(soundPath), "");
    auto in = OIIO::ImageInput::open(soundPath);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().get_string_attribute("Make"), kCanon);
    EXPECT_EQ(in->spec().get_int_attribute("GPS:AltitudeRef", -1), 1);

    std::string const chainPath = writeFile(dir, "chain.jpg", writtenJpeg(dir, exifApp1(chain(kExifNestingLimit))));
    EXPECT_EQ(exifRefusal(chainPath), "");
    auto chained = OIIO::ImageInput::open(chainPath);
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->spec().get_string_attribute("Make"), "abc");
}

} // namespace
