// HEIF containers whose Exif items the image library's HEIF reader would
// hand to its Exif reader with directories chained deeper than a thread's
// stack holds: refused, wherever the decoder's item locations put the
// item's bytes, when the item is attached to an image; sound items,
// unattached ones and damaged containers pass. The containers are made
// byte by byte here, and one is written by the library itself.

#include "imageio/exif_layout.h"
#include "imageio/heif_layout.h"
#include "tests/support/stored_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tq_test::orderedBytes;
using tq_test::writeFile;
using tq::imageio::heifExifRefusal;
using tq::imageio::kExifNestingLimit;

std::string be(std::uint64_t value, std::size_t count)
{
    return orderedBytes(value, count, false);
}

std::string le(std::uint64_t value, std::size_t count)
{
    return orderedBytes(value, count, true);
}

// ---- Exif blocks (little-endian, the first directory at 8)

struct Entry {
    std::uint32_t tag;
    std::uint32_t type;
    std::uint32_t count;
    std::uint32_t value;
};

constexpr std::uint32_t kDirectoryHead = 8;

std::uint32_t directoryBytes(std::size_t entries)
{
    return std::uint32_t(2 + 12 * entries + 4);
}

std::string directory(std::vector<Entry> const& entries)
{
    std::string bytes = le(entries.size(), 2);
    for (Entry const& e : entries)
        bytes += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4) + le(e.value, 4);
    return bytes + le(0, 4);
}

std::string tiffHead()
{
    return "II" + le(42, 2) + le(kDirectoryHead, 4);
}

// `levels` directories, each but the last naming the next as its Exif
// directory.
std::string chain(int levels)
{
    std::string block = tiffHead();
    for (int k = 0; k < levels; ++k) {
        std::uint32_t const next = std::uint32_t(block.size()) + directoryBytes(1);
        block += k + 1 < levels ? directory({{0x8769, 4, 1, next}}) : directory({{0x010F, 2, 4, 0x00636261}});
    }
    return block;
}

// A camera's: the make, an Exif directory naming an interoperability
// directory, and a GPS directory.
std::string soundBlock()
{
    std::uint32_t const makeAt = kDirectoryHead + directoryBytes(3);
    std::uint32_t const exifAt = makeAt + 6;
    std::uint32_t const interopAt = exifAt + directoryBytes(1);
    std::uint32_t const gpsAt = interopAt + directoryBytes(1);
    return tiffHead() + directory({{0x010F, 2, 6, makeAt}, {0x8769, 4, 1, exifAt}, {0x8825, 4, 1, gpsAt}}) +
           std::string("Canon\0", 6) + directory({{0xA005, 4, 1, interopAt}}) +
           directory({{0x0001, 2, 4, 0x00383952}}) + directory({{0x0005, 1, 1, 1}});
}

// An Exif item's data as files hold it: where the TIFF header starts, the
// "Exif" mark, the block.
std::string exifItem(std::string const& block)
{
    return be(6, 4) + std::string("Exif\0\0", 6) + block;
}

std::string deepRefusal()
{
    return "The HEIF file's Exif metadata chains more than " + std::to_string(kExifNestingLimit) +
           " directories one inside another (or a maker note leads back to a directory naming it), more than the "
           "image library's Exif reader is given, which recurses once a directory and would overflow its stack.";
}

// ---- Containers

std::string box(std::string const& type, std::string const& content)
{
    return be(8 + content.size(), 4) + type + content;
}

std::string fullBox(std::string const& type, int version, std::string const& content)
{
    return box(type, be(std::uint64_t(version) << 24, 4) + content);
}

constexpr std::uint32_t kImage = 1;
constexpr std::uint32_t kExif = 2;
constexpr std::uint32_t kOtherImage = 3;
// The image items' coded data, which nothing here decodes.
std::string const kCoded("\0\0\0\x01", 4);

struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
};

// A HEIF file: an ftyp, a meta box of a primary image item, a second image
// item and an Exif item, and an mdat holding their data (or the Exif
// item's in an idat box in the meta box).
struct Container {
    std::string exif;
    std::string exifType = "Exif";
    std::string brands = "heic" + be(0, 4) + "mif1heic";
    int ilocVersion = 0;
    bool inIdat = false;
    // In two extents, the second half stored first.
    bool split = false;
    // Each reference from the first item to the second.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cdsc{{kExif, kImage}};
    // In place of the Exif item's own: its construction method and extents
    // (base offset 0).
    std::optional<int> method;
    std::optional<std::vector<Extent>> extents;

    std::string bytes() const
    {
        std::string stored = exif;
        std::vector<Extent> parts{{0, exif.size()}};
        if (split) {
            std::size_t const half = exif.size() / 2;
            stored = exif.substr(half) + exif.substr(0, half);
            parts = {{exif.size() - half, half}, {0, exif.size() - half}};
        }
        std::string const ftyp = box("ftyp", brands);
        std::string const mdat = inIdat ? kCoded : kCoded + stored;
        // The item locations' fields have fixed sizes, so the mdat's place
        // is known from a first build.
        std::uint64_t const mdatAt = ftyp.size() + meta(0, parts, stored).size() + 8;
        return ftyp + meta(mdatAt, parts, stored) + box("mdat", mdat);
    }

private:
    std::string infe(std::uint32_t item, std::string const& type) const
    {
        return fullBox("infe", 2, be(item, 2) + be(0, 2) + type + std::string(1, '\0'));
    }

    // One iloc entry: version 0 gives offsets, 1 a base offset of 4 bytes,
    // 2 one of 8 and an index of 4 bytes before each extent.
    std::string location(std::uint32_t item, int constructionMethod, std::uint64_t base,
                         std::vector<Extent> const& at) const
    {
        std::string entry = be(item, ilocVersion < 2 ? 2 : 4);
        if (ilocVersion >= 1)
            entry += be(std::uint64_t(constructionMethod), 2);
        entry += be(0, 2);
        if (ilocVersion == 1)
            entry += be(base, 4);
        if (ilocVersion == 2)
            entry += be(base, 8);
        entry += be(at.size(), 2);
        for (Extent const& e : at) {
            if (ilocVersion == 2)
                entry += be(1, 4);
            entry += be(ilocVersion == 0 ? base + e.offset : e.offset, 4) + be(e.length, 4);
        }
        return entry;
    }

    std::string meta(std::uint64_t mdatAt, std::vector<Extent> const& parts, std::string const& stored) const
    {
        std::string const hdlr = fullBox("hdlr", 0, be(0, 4) + "pict" + std::string(13, '\0'));
        std::string const pitm = fullBox("pitm", 0, be(kImage, 2));
        std::string const iinf =
            fullBox("iinf", 0, be(3, 2) + infe(kImage, "hvc1") + infe(kExif, exifType) + infe(kOtherImage, "hvc1"));
        std::string references;
        for (auto const& [from, to] : cdsc)
            references += box("cdsc", be(from, 2) + be(1, 2) + be(to, 2));
        std::string const iref = fullBox("iref", 0, references);
        std::uint64_t const exifAt = inIdat ? 0 : mdatAt + kCoded.size();
        std::string entries = location(kImage, 0, mdatAt, {{0, kCoded.size()}}) +
                              location(kOtherImage, 0, mdatAt, {{0, kCoded.size()}});
        if (extents)
            entries += location(kExif, method.value_or(0), 0, *extents);
        else
            entries += location(kExif, method.value_or(inIdat ? 1 : 0), exifAt, parts);
        std::uint64_t const sizes = ilocVersion == 0 ? 0x4400 : ilocVersion == 1 ? 0x4440 : 0x4484;
        std::string const iloc = fullBox("iloc", ilocVersion, be(sizes, 2) + be(3, ilocVersion < 2 ? 2 : 4) + entries);
        std::string const idat = inIdat ? box("idat", stored) : "";
        return fullBox("meta", 0, hdlr + pitm + iinf + iref + iloc + idat);
    }
};

Container with(std::string const& block)
{
    Container c;
    c.exif = exifItem(block);
    return c;
}

TEST(HeifLayout, ExifItemsAttachedToAnImageAreCheckedWhereTheDecoderFindsThem)
{
    tq_test::TempDir const dir;
    std::string const deep = chain(kExifNestingLimit + 1);
    auto const variant = [&](auto change) {
        Container c = with(deep);
        change(c);
        return c;
    };
    struct Case {
        char const* what;
        Container file;
        bool refused;
    } const cases[] = {
        {"sound", with(soundBlock()), false},
        {"at the limit", with(chain(kExifNestingLimit)), false},
        {"one past the limit", with(deep), true},
        {"iloc version 1, a base offset", variant([](Container& c) { c.ilocVersion = 1; }), true},
        {"iloc version 2, extent indexes", variant([](Container& c) { c.ilocVersion = 2; }), true},
        {"in two extents", variant([](Container& c) { c.ilocVersion = 1; c.split = true; }), true},
        {"in idat", variant([](Container& c) { c.ilocVersion = 1; c.inIdat = true; }), true},
        {"in idat, two extents", variant([](Container& c) { c.ilocVersion = 2; c.inIdat = true; c.split = true; }),
         true},
        {"sound, in idat, two extents",
         [&] {
             Container c = with(soundBlock());
             c.ilocVersion = 2;
             c.inIdat = true;
             c.split = true;
             return c;
         }(),
         false},
        // The reader compares the type ignoring case.
        {"of type \"exif\"", variant([](Container& c) { c.exifType = "exif"; }), true},
        // The reader opens the other image as its second subimage.
        {"attached to the other image", variant([](Container& c) { c.cdsc = {{kExif, kOtherImage}}; }), true},
        {"attached to no image", variant([](Container& c) { c.cdsc.clear(); }), false},
        // A reference from the image to the item attaches nothing.
        {"referred to by the image", variant([](Container& c) { c.cdsc = {{kImage, kExif}}; }), false},
        {"of another type", variant([](Container& c) { c.exifType = "mime"; }), false},
        {"in a file of other brands", variant([](Container& c) { c.brands = "isom" + be(0, 4) + "mp41"; }), false},
        {"the major brand alone", variant([](Container& c) { c.brands = "heic" + be(0, 4) + "mp41"; }), true},
        // The reader hands on nothing of an item of 10 bytes.
        {"10 bytes", [] {
             Container c;
             c.exif = exifItem("");
             return c;
         }(),
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(heifExifRefusal(writeFile(dir, "file.heic", c.file.bytes())), c.refused ? deepRefusal() : "");
    }
}

TEST(HeifLayout, DamagedContainersGiveNoRefusal)
{
    tq_test::TempDir const dir;
    std::string const deep = with(chain(kExifNestingLimit + 1)).bytes();
    std::size_t const metaAt = deep.find("meta") - 4;
    std::size_t const ilocAt = deep.find("iloc") - 4;
    std::uint64_t ilocSize = 0;
    for (std::size_t i = 0; i < 4; ++i)
        ilocSize = ilocSize << 8 | static_cast<unsigned char>(deep[ilocAt + i]);
    auto const patched = [&](std::size_t at, std::string const& bytes) {
        std::string file = deep;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    auto const located = [](auto change) {
        Container c = with(chain(kExifNestingLimit + 1));
        change(c);
        return c.bytes();
    };
    struct Case {
        char const* what;
        std::string file;
    } const cases[] = {
        {"empty", ""},
        {"an ftyp alone", box("ftyp", "heic" + be(0, 4) + "mif1")},
        {"cut inside the Exif item's data", deep.substr(0, deep.size() - 10)},
        {"cut inside the meta box", deep.substr(0, metaAt + 60)},
        {"a meta box smaller than its header", patched(metaAt, be(4, 4))},
        {"a meta box of size 0", patched(metaAt, be(0, 4))},
        {"a meta box past the file's end", patched(metaAt, be(deep.size(), 4))},
        {"an iloc box ending inside the Exif item's entry", patched(ilocAt, be(ilocSize - 4, 4))},
        {"an extent past the file's end",
         located([](Container& c) { c.extents = std::vector<Extent>{{0, 0xFFFFFFFF}}; })},
        {"an idat extent past the idat box", located([](Container& c) {
             c.ilocVersion = 1; c.inIdat = true; c.method = 1; c.extents = std::vector<Extent>{{0, c.exif.size() + 64}};
         })},
        {"construction method 2", located([](Container& c) { c.ilocVersion = 1; c.method = 2; })},
        {"idat extents without an idat box", located([](Container& c) { c.ilocVersion = 1; c.method = 1; })},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(heifExifRefusal(writeFile(dir, "damaged.heic", c.file)), "");
    }
}

TEST(HeifLayout, ContainersPastTheWalksBoundsAreRefused)
{
    tq_test::TempDir const dir;
    // Two extents of the whole file each: the decoder would read more bytes
    // than the file holds into the block.
    Container twice = with(chain(3));
    twice.extents = std::vector<Extent>{{0, 0}, {0, 0}};
    std::uint64_t const size = twice.bytes().size();
    twice.extents = std::vector<Extent>{{0, size}, {0, size}};
    EXPECT_EQ(heifExifRefusal(writeFile(dir, "twice.heic", twice.bytes())),
              "The HEIF file's Exif item 2 names more bytes in its extents than the file holds, bytes the image "
              "library would read more than once into the block its Exif reader is given (a sound file names each "
              "byte once).");

    std::string many = box("ftyp", "heic" + be(0, 4) + "mif1");
    for (int i = 0; i < 1000000; ++i)
        many += box("free", "");
    EXPECT_EQ(heifExifRefusal(writeFile(dir, "many.heic", many + with(chain(kExifNestingLimit + 1)).bytes())),
              "The HEIF file holds more than 1000000 boxes, items, references and extents, more than are walked to "
              "find the Exif items the image library's reader would be given.");
}

// Files the library writes, their Exif item found where its reader takes
// it: the block as written reads back and passes; the same bytes made a
// deep chain are refused.
TEST(HeifLayout, TheLibrarysOwnFilesAreCheckedWhereItsReaderLooks)
{
    tq_test::TempDir const dir;
    // Room in the block for the chain written over it below.
    std::string const description(8000, 'd');
    std::string const deep = chain(kExifNestingLimit + 1);
    for (char const* name : {"written.heic", "written.avif"}) {
        SCOPED_TRACE(name);
        std::string const path = dir.file(name);
        OIIO::ImageSpec spec(16, 16, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("Make", "Canon");
        spec.attribute("ImageDescription", description);
        // The library's HEIF writer copies each row at its encoder plane's
        // padded stride (192 bytes here), past the 48 of a row; the slack
        // keeps its copy of the last row inside the buffer.
        constexpr std::size_t kWriterSlack = 4096;
        std::vector<unsigned char> const pixels(16 * 16 * 3 + kWriterSlack, 100);
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close())
            << out->geterror();
        out.reset();

        EXPECT_EQ(heifExifRefusal(path), "");
        auto in = OIIO::ImageInput::open(path);
        ASSERT_TRUE(in) << OIIO::geterror();
        EXPECT_EQ(in->spec().get_string_attribute("Make"), "Canon");
        EXPECT_EQ(in->spec().get_string_attribute("ImageDescription"), description);
        in.reset();

        std::ifstream read(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
        // The block the library writes, big-endian, after its "Exif" mark
        // (the item's type in its entry is followed by NULs too).
        std::size_t const block = bytes.find(std::string("Exif\0\0MM", 8));
        std::size_t const descriptionAt = bytes.find(description);
        ASSERT_NE(block, std::string::npos);
        ASSERT_NE(descriptionAt, std::string::npos);
        ASSERT_LT(block + 6 + deep.size(), descriptionAt + description.size());
        bytes.replace(block + 6, deep.size(), deep);
        EXPECT_EQ(heifExifRefusal(writeFile(dir, "deep.heic", bytes)), deepRefusal());
    }
}

} // namespace
