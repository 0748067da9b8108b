// PNG, JPEG, TIFF and PSD files whose XMP packets nest their elements
// deeper than the image library's XMP reader can walk on a thread's stack:
// refused with the reason, where sound packets, and text that only looks
// like elements, pass. The files are made byte by byte here, their packets
// where the library's readers find them.

#include "imageio/xmp_layout.h"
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

using tq::imageio::kXmpNestingLimit;
using tq::imageio::xmpRefusal;

std::string bigEndian(std::uint32_t value, int count)
{
    std::string bytes;
    for (int i = count - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

constexpr char kXmpKey[] = "XML:com.adobe.xmp";

// An iTXt chunk of `text` under `keyword`, with no language and no
// translated keyword.
std::string iTxt(std::string const& keyword, std::string const& text, bool compressed = false)
{
    return pngChunk("iTXt", keyword + '\0' + char(compressed ? 1 : 0) + '\0' + '\0' + '\0' +
                                (compressed ? deflated(text) : text));
}

// A whole packet whose one description holds `properties`.
std::string packet(std::string const& properties)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">" +
           properties + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

constexpr char kSoundProperties[] = "<xmp:CreatorTool>quelt</xmp:CreatorTool>";

std::string repeated(std::string const& text, int times)
{
    std::string all;
    all.reserve(text.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Elements `depth` deep inside the description, itself one level.
std::string nested(int depth)
{
    return repeated("<a>", depth) + repeated("</a>", depth);
}

constexpr int kDeep = 100000;

std::string deepRefusal(char const* format, int depth)
{
    return std::string("The ") + format + " file's XMP metadata nests its elements " + std::to_string(depth) +
           " deep, more than the " + std::to_string(kXmpNestingLimit) + " the image library's XMP reader is given, which recurses once a level and "
           "would overflow its stack.";
}

// Opens the file with the image library itself and gives the software
// its XMP names, which only its XMP reader sets.
std::string softwareOpened(std::string const& path)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in)
        return "not opened";
    return in->spec().get_string_attribute("Software");
}

TEST(XmpLayout, SoundPngPassesAndItsXmpIsRead)
{
    tq_test::TempDir const dir;
    std::string const path = writeFile(dir, "sound.png", onePixelPng(iTxt(kXmpKey, packet(kSoundProperties))));
    EXPECT_EQ(xmpRefusal(path), "");
    EXPECT_EQ(softwareOpened(path), "quelt");
}

TEST(XmpLayout, PngPacketsAreRefusedByTheDepthTheReaderWouldParse)
{
    tq_test::TempDir const dir;
    std::string const looksDeep = repeated("<a>", kDeep);
    struct Case {
        char const* what;
        std::string properties;
        std::string refusal;
    } const cases[] = {
        {"at the limit", nested(kXmpNestingLimit - 1), ""},
        {"one past the limit", nested(kXmpNestingLimit), deepRefusal("PNG", kXmpNestingLimit + 1)},
        {"deep", nested(kDeep), deepRefusal("PNG", kDeep + 1)},
        {"never closed", looksDeep, deepRefusal("PNG", kDeep + 1)},
        {"in a comment", "<!--" + looksDeep + "-->", ""},
        {"in character data", "<x><![CDATA[" + looksDeep + "]]></x>", ""},
        {"in attribute values", "<x y=\"" + looksDeep + "\" z='<b>/'>" + looksDeep.substr(0, 30) + "</x>", ""},
        {"in a processing instruction", "<?x " + looksDeep + "?>", ""},
        {"self-closing", repeated("<a/>", kDeep) + repeated("<b c='>'/>", kDeep), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmpRefusal(writeFile(dir, "packet.png", onePixelPng(iTxt(kXmpKey, packet(c.properties))))), c.refusal);
    }
    // Outside every description the reader parses nothing.
    EXPECT_EQ(xmpRefusal(writeFile(dir, "outside.png", onePixelPng(iTxt(kXmpKey, packet("") + nested(kDeep))))), "");
}

TEST(XmpLayout, DeepPngPacketsAreFoundInEveryTextChunkTheReaderDecodes)
{
    tq_test::TempDir const dir;
    std::string const deep = packet(nested(kDeep));
    std::string const key = std::string(kXmpKey) + '\0';
    struct Case {
        char const* what;
        std::string chunk;
        bool refused;
    } const cases[] = {
        {"iTXt", iTxt(kXmpKey, deep), true},
        {"compressed iTXt", iTxt(kXmpKey, deep, true), true},
        {"tEXt", pngChunk("tEXt", key + deep), true},
        {"zTXt", pngChunk("zTXt", key + '\0' + deflated(deep)), true},
        {"keyword in other case", iTxt("xml:COM.adobe.xmp", deep), true},
        {"after a sound packet", iTxt(kXmpKey, packet(kSoundProperties)) + iTxt(kXmpKey, deep), true},
        {"other keyword", iTxt("Description", deep), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmpRefusal(writeFile(dir, "chunk.png", onePixelPng(c.chunk))), c.refused ? deepRefusal("PNG", kDeep + 1) : "");
    }
}

// The PNG decoder drops a text chunk that inflates past 8,000,000 bytes, so
// the reader never sees how deep it nests.
TEST(XmpLayout, PngTextThePngDecoderDropsPasses)
{
    tq_test::TempDir const dir;
    std::string const path = writeFile(
        dir, "dropped.png",
        onePixelPng(pngChunk("zTXt", std::string(kXmpKey) + '\0' + '\0' + deflated(packet(nested(kDeep)) + std::string(8000000, ' ')))));
    EXPECT_EQ(xmpRefusal(path), "");
    EXPECT_EQ(softwareOpened(path), "");
}

std::string xmpApp1(std::string const& packet)
{
    std::string const data = std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
    return std::string("\xFF\xE1", 2) + bigEndian(std::uint32_t(data.size() + 2), 2) + data;
}

TEST(XmpLayout, JpegXmpIsRefusedByItsDepthBeforeTheScan)
{
    tq_test::TempDir const dir;
    // A segment holds under 64 KiB, room for some 20,000 opening tags.
    constexpr int kSegmentDeep = 20000;
    std::string const deep = xmpApp1(packet(repeated("<a>", kSegmentDeep)));

    std::string const sound = writeFile(dir, "sound.jpg", writtenJpeg(dir, xmpApp1(packet(kSoundProperties))));
    EXPECT_EQ(xmpRefusal(sound), "");
    EXPECT_EQ(softwareOpened(sound), "quelt");

    EXPECT_EQ(xmpRefusal(writeFile(dir, "deep.jpg", writtenJpeg(dir, deep))), deepRefusal("JPEG", kSegmentDeep + 1));
    // Fill bytes and stray bytes before a marker are skipped, as the decoder skips them.
    EXPECT_EQ(xmpRefusal(writeFile(dir, "filled.jpg", writtenJpeg(dir, std::string("\x12\xFF\xFF", 3) + deep))),
              deepRefusal("JPEG", kSegmentDeep + 1));
    EXPECT_EQ(xmpRefusal(writeFile(dir, "scanned.jpg", writtenJpeg(dir, "", deep))), "");
}

// ---- TIFF

struct TiffForm {
    char const* what;
    bool little;
    bool big;
    std::size_t field() const { return big ? 8 : 4; }
    std::size_t headerBytes() const { return big ? 16 : 8; }
};

constexpr TiffForm kTiffForms[] = {
    {"little-endian", true, false},
    {"big-endian", false, false},
    {"BigTIFF, little-endian", true, true},
    {"BigTIFF, big-endian", false, true},
};

struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::string data; // the values' bytes, in the file's order
};

// The entries of a one-pixel grey image whose pixel follows the header.
std::vector<TiffEntry> tiffImage(TiffForm form)
{
    auto const shortOf = [&](std::uint16_t tag, std::uint64_t value) {
        return TiffEntry{tag, 3, 1, orderedBytes(value, 2, form.little)};
    };
    return {shortOf(256, 1),
            shortOf(257, 1),
            shortOf(258, 8),
            shortOf(259, 1),
            shortOf(262, 1),
            {273, 4, 1, orderedBytes(form.headerBytes(), 4, form.little)},
            shortOf(277, 1),
            shortOf(278, 1),
            {279, 4, 1, orderedBytes(1, 4, form.little)}};
}

// The XMP entry of `text`, each character a value `width` bytes wide.
TiffEntry tiffXmp(TiffForm form, std::string const& text, std::size_t width = 1)
{
    std::uint16_t const type = width == 1 ? 1 : width == 2 ? 3 : width == 4 ? 4 : 16;
    std::string data;
    for (char const c : text)
        data += orderedBytes(static_cast<unsigned char>(c), width, form.little);
    return {700, type, text.size(), data};
}

// A TIFF file of the directories given, in turn; data that does not fit an
// entry is stored after the pixel, before the directories.
std::string tiff(TiffForm form, std::vector<std::vector<TiffEntry>> const& directories)
{
    std::size_t const field = form.field();
    std::string file = std::string(form.little ? "II" : "MM") + orderedBytes(form.big ? 43 : 42, 2, form.little);
    if (form.big)
        file += orderedBytes(8, 2, form.little) + orderedBytes(0, 2, form.little);
    std::size_t nextAt = file.size();
    file += std::string(field, '\0') + char(128) + '\0';
    std::vector<std::vector<std::string>> values;
    for (auto const& directory : directories) {
        values.emplace_back();
        for (TiffEntry const& e : directory) {
            if (e.data.size() <= field) {
                values.back().push_back(e.data + std::string(field - e.data.size(), '\0'));
            } else {
                values.back().push_back(orderedBytes(file.size(), field, form.little));
                file += e.data + std::string(e.data.size() % 2, '\0');
            }
        }
    }
    for (std::size_t d = 0; d < directories.size(); ++d) {
        file.replace(nextAt, field, orderedBytes(file.size(), field, form.little));
        file += orderedBytes(directories[d].size(), form.big ? 8 : 2, form.little);
        for (std::size_t i = 0; i < directories[d].size(); ++i) {
            TiffEntry const& e = directories[d][i];
            file += orderedBytes(e.tag, 2, form.little) + orderedBytes(e.type, 2, form.little) +
                    orderedBytes(e.count, field, form.little) + values[d][i];
        }
        nextAt = file.size();
        file += std::string(field, '\0');
    }
    return file;
}

std::vector<TiffEntry> withEntries(std::vector<TiffEntry> entries, std::vector<TiffEntry> const& more)
{
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

TEST(XmpLayout, SoundTiffPassesAndItsXmpIsReadInEveryForm)
{
    tq_test::TempDir const dir;
    for (TiffForm const& form : kTiffForms) {
        for (std::size_t const width : {1, 2, 8}) {
            SCOPED_TRACE(std::string(form.what) + ", values of " + std::to_string(width) + " bytes");
            TiffEntry const xmp = tiffXmp(form, packet(kSoundProperties), width);
            std::string const path = writeFile(dir, "sound.tif", tiff(form, {withEntries(tiffImage(form), {xmp})}));
            EXPECT_EQ(xmpRefusal(path), "");
            EXPECT_EQ(softwareOpened(path), "quelt");
        }
    }
}

TEST(XmpLayout, TiffXmpIsRefusedByItsDepthWhereTheReaderDecodesIt)
{
    tq_test::TempDir const dir;
    std::string const deep = packet(nested(kDeep));
    std::string const sound = packet(kSoundProperties);
    for (TiffForm const& form : kTiffForms) {
        std::vector<TiffEntry> const image = tiffImage(form);
        TiffEntry outOfByte = tiffXmp(form, deep, 2);
        outOfByte.data.replace(0, 2, orderedBytes(0x100, 2, form.little));
        TiffEntry pastTheEnd = tiffXmp(form, deep);
        pastTheEnd.count += std::uint64_t(1) << 24; // far more than the file holds
        struct Case {
            char const* what;
            std::vector<std::vector<TiffEntry>> directories;
            bool refused;
        } const cases[] = {
            {"bytes", {withEntries(image, {tiffXmp(form, deep)})}, true},
            {"shorts", {withEntries(image, {tiffXmp(form, deep, 2)})}, true},
            {"8-byte longs", {withEntries(image, {tiffXmp(form, deep, 8)})}, true},
            // None of these reaches the XMP reader: the decoder drops the
            // first two packets, ignores a later entry of the tag, and the
            // second directory is not read when the file is opened.
            {"a value past a byte", {withEntries(image, {outOfByte})}, false},
            {"running past the file's end", {withEntries(image, {pastTheEnd})}, false},
            {"a second entry of the tag", {withEntries(image, {tiffXmp(form, sound), tiffXmp(form, deep)})}, false},
            {"the second directory",
             {withEntries(image, {tiffXmp(form, sound)}), withEntries(image, {tiffXmp(form, deep)})},
             false},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(form.what) + ", " + c.what);
            EXPECT_EQ(xmpRefusal(writeFile(dir, "packet.tif", tiff(form, c.directories))),
                      c.refused ? deepRefusal("TIFF", kDeep + 1) : "");
        }
    }
}

// ---- PSD

// An image resource block: its number, a name padded to an even length with
// its length byte, then the data, padded likewise.
std::string psdResource(std::uint32_t number, std::string const& name, std::string const& data)
{
    std::string block = "8BIM" + bigEndian(number, 2) + char(name.size()) + name;
    block += std::string(block.size() % 2, '\0') + bigEndian(std::uint32_t(data.size()), 4) + data;
    return block + std::string(data.size() % 2, '\0');
}

// A one-pixel RGB PSD of 8-bit channels with `resources` as its image
// resources, and no layers.
std::string psd(std::string const& resources)
{
    return "8BPS" + bigEndian(1, 2) + std::string(6, '\0') + bigEndian(3, 2) + bigEndian(1, 4) + bigEndian(1, 4) +
           bigEndian(8, 2) + bigEndian(3, 2) + bigEndian(0, 4) + bigEndian(std::uint32_t(resources.size()), 4) +
           resources + bigEndian(0, 4) + bigEndian(0, 2) + std::string(3, char(128));
}

constexpr std::uint32_t kPsdXmp = 1060;

TEST(XmpLayout, PsdXmpIsRefusedByItsDepthInTheResourceTheReaderDecodes)
{
    tq_test::TempDir const dir;
    std::string const sound = packet(kSoundProperties);
    std::string const deep = packet(nested(kDeep));

    std::string const soundPath = writeFile(dir, "sound.psd", psd(psdResource(kPsdXmp, "", sound)));
    EXPECT_EQ(xmpRefusal(soundPath), "");
    EXPECT_EQ(softwareOpened(soundPath), "quelt");

    std::string const cutShort = psd(psdResource(kPsdXmp, "", deep));
    struct Case {
        char const* what;
        std::string file;
        bool refused;
    } const cases[] = {
        {"alone", psd(psdResource(kPsdXmp, "", deep)), true},
        {"named, after a block of odd length",
         psd(psdResource(1000, "odd", std::string(5, 'x')) + psdResource(kPsdXmp, "xmp", deep)), true},
        // The reader decodes only the first block of the number, and none
        // whose data the file cuts short.
        {"after a sound block of the number", psd(psdResource(kPsdXmp, "", sound) + psdResource(kPsdXmp, "", deep)),
         false},
        {"cut short", cutShort.substr(0, cutShort.size() / 2), false},
        {"in a block of another number", psd(psdResource(kPsdXmp + 1, "", deep)), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(xmpRefusal(writeFile(dir, "packet.psd", c.file)), c.refused ? deepRefusal("PSD", kDeep + 1) : "");
    }
}

} // namespace
