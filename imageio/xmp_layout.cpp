// The XMP packets of PNG, JPEG, TIFF and PSD files, found where the image
// library's readers find them, and how deeply each nests its elements as the
// library's XMP reader parses them. That reader builds the element tree
// without recursing but then walks it by recursing once a level, so depth
// alone decides whether the walk fits the stack of the thread that opens
// the file.

#include "imageio/xmp_layout.h"

#include "imageio/byte_fields.h"
#include "imageio/metadata_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

namespace tq::imageio {

namespace {

// Past this many bytes of XMP in one file (raw or inflated) the check stops
// and refuses: sound files hold some kilobytes, and the bound keeps the time
// and memory the check takes independent of what the file claims.
constexpr std::size_t kScannedXmpCap = std::size_t(64) << 20;
constexpr char const* kScannedXmpCapText = "64 MiB";

// ---- Nesting depth

// The reader parses each run from an opening rdf:Description to the first
// closing one after it as a document of its own, and nothing outside them.
constexpr std::string_view kSectionStart = "<rdf:Description";
constexpr std::string_view kSectionEnd = "</rdf:Description>";

// Where the first `end` at or after `from` finishes; the text's end when
// there is none, as the parser stops there too.
std::size_t pastNext(std::string_view text, std::size_t from, std::string_view end)
{
    std::size_t const at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// Where the tag whose name starts at `from` ends, past its '>'. Quoted
// attribute values may hold '>' and '/'; a quote anywhere else in a tag is
// one the parser refuses, ending its document, so reading it as a value
// costs no depth that is parsed.
std::size_t pastTag(std::string_view text, std::size_t from, bool& selfClosing)
{
    char previous = '\0';
    for (std::size_t at = from; at < text.size(); ++at) {
        char const c = text[at];
        if (c == '"' || c == '\'') {
            std::size_t const close = text.find(c, at + 1);
            if (close == std::string_view::npos)
                break;
            at = close;
        } else if (c == '>') {
            selfClosing = previous == '/';
            return at + 1;
        }
        previous = c;
    }
    selfClosing = false;
    return text.size();
}

// The deepest nesting of elements in one parsed run. Where this reading and
// the parser's differ on malformed text, this one counts the deeper: an
// element is counted from its '<' on, and a stray closing tag never takes
// the count below the run's start, where the parser would stop.
int sectionDepth(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view const rest = text.substr(at);
        if (startsWith(rest, "<!--")) {
            at = pastNext(text, at + 4, "-->");
        } else if (startsWith(rest, "<![CDATA[")) {
            at = pastNext(text, at + 9, "]]>");
        } else if (startsWith(rest, "<?")) {
            at = pastNext(text, at + 2, "?>");
        } else if (startsWith(rest, "<!")) {
            // A declaration; resuming after its first '>' can only count
            // more elements than the parser, which skips any inner subset.
            at = pastNext(text, at + 2, ">");
        } else if (startsWith(rest, "</")) {
            depth = std::max(0, depth - 1);
            at = pastNext(text, at + 2, ">");
        } else {
            deepest = std::max(deepest, ++depth);
            bool selfClosing = false;
            at = pastTag(text, at + 1, selfClosing);
            if (selfClosing)
                --depth;
        }
    }
    return deepest;
}

int packetDepth(std::string_view packet)
{
    int deepest = 0;
    std::size_t from = 0;
    for (;;) {
        std::size_t const start = packet.find(kSectionStart, from);
        if (start == std::string_view::npos)
            break;
        std::size_t const end = packet.find(kSectionEnd, start);
        if (end == std::string_view::npos)
            break;
        from = end + kSectionEnd.size();
        deepest = std::max(deepest, sectionDepth(packet.substr(start, from - start)));
    }
    return deepest;
}

// What the packets of one file come to: their deepest nesting, or that they
// ran past what the check reads.
class PacketTally {
public:
    explicit PacketTally(char const* format) : m_format(format) {}

    // False, and the file refused, when a packet of `bytes` more would run
    // past the bound: asked before reading a packet whose length the file
    // gives.
    bool fits(std::uint64_t bytes)
    {
        if (bytes <= kScannedXmpCap - std::min(m_scanned, kScannedXmpCap))
            return true;
        m_scanned = kScannedXmpCap + 1;
        return false;
    }

    // False once the file's packets run past the bound.
    bool add(std::string_view packet)
    {
        m_scanned += packet.size();
        if (m_scanned > kScannedXmpCap)
            return false;
        m_deepest = std::max(m_deepest, packetDepth(packet));
        return true;
    }

    std::string refusal() const
    {
        if (m_scanned > kScannedXmpCap)
            return formatted("The %s file holds more than %s of XMP metadata, more than is read to check how deeply "
                             "it nests before the image library's XMP reader is given it.",
                             m_format, kScannedXmpCapText);
        if (m_deepest > kXmpNestingLimit)
            return formatted("The %s file's XMP metadata nests its elements %d deep, more than the %d the image "
                             "library's XMP reader is given, which recurses once a level and would overflow its "
                             "stack.",
                             m_format, m_deepest, kXmpNestingLimit);
        return std::string();
    }

private:
    char const* m_format;
    std::size_t m_scanned = 0;
    int m_deepest = 0;
};

// ---- PNG

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// The key the library's PNG reader hands to its XMP reader, compared
// without regard to case.
constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";

bool isXmpKeyword(std::string_view keyword)
{
    return keyword.size() == kPngXmpKeyword.size()
           && std::equal(keyword.begin(), keyword.end(), kPngXmpKeyword.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
              });
}

std::string pngRefusal(std::ifstream& in)
{
    PacketTally tally("PNG");
    forEachPngChunk(
        in, [](std::string_view, std::string_view keyword) { return isXmpKeyword(keyword); },
        [&](std::string_view, std::string_view text) { return tally.add(text); });
    return tally.refusal();
}

// ---- JPEG

// The library hands on every APP1 segment that starts with the XMP
// namespace and its NUL, each on its own.
constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

std::string jpegRefusal(std::ifstream& in)
{
    PacketTally tally("JPEG");
    forEachJpegApp1(in, [&](std::string_view data) { return !startsWith(data, kJpegXmpHeader) || tally.add(data); });
    return tally.refusal();
}

// ---- TIFF

// The library's reader, opening a file, reads its first directory and the
// first image's metadata from it, the XMP packet of tag 700 among them; the
// directories of other images are read only when those images are, which
// they never are here. Its TIFF decoder takes the first entry of a tag in a
// directory and ignores any later one, and drops the packet (the file still
// opening) when its data runs past the file's end or a value does not fit a
// byte.
constexpr std::uint64_t kTiffXmpTag = 700;
constexpr std::uint64_t kClassicTiff = 42;
constexpr std::uint64_t kBigTiff = 43;
// The decoder refuses a directory of more entries, and with it the file.
constexpr std::uint64_t kTiffMostEntries = 4096;

struct TiffShape {
    bool littleEndian;
    bool big;
    std::size_t offsetBytes() const { return big ? 8 : 4; }
    std::size_t countBytes() const { return big ? 8 : 2; }
    std::size_t entryBytes() const { return big ? 20 : 12; }
};

// The types the decoder takes the packet in, each value becoming one byte:
// their width, and the largest value it lets through (a signed byte's own
// range stops at 127; wider signed values read as unsigned ones, negative
// ones past 255).
struct TiffXmpType {
    std::uint64_t type;
    std::size_t width;
    std::uint64_t largest;
};
constexpr TiffXmpType kTiffXmpTypes[] = {
    {1, 1, 255},  // byte
    {2, 1, 255},  // ASCII
    {7, 1, 255},  // undefined
    {6, 1, 127},  // signed byte
    {3, 2, 255},  // short
    {8, 2, 255},  // signed short
    {4, 4, 255},  // long
    {9, 4, 255},  // signed long
    {16, 8, 255}, // 8-byte long
    {17, 8, 255}, // signed 8-byte long
};

std::optional<TiffShape> tiffShape(std::string_view start)
{
    if (start.size() < 4 || (!startsWith(start, "II") && !startsWith(start, "MM")))
        return std::nullopt;
    bool const littleEndian = start[0] == 'I';
    auto const* b = reinterpret_cast<unsigned char const*>(start.data()) + 2;
    std::uint32_t const version = littleEndian ? littleEndian16(b) : bigEndian16(b);
    if (version != kClassicTiff && version != kBigTiff)
        return std::nullopt;
    return TiffShape{littleEndian, version == kBigTiff};
}

// The packet of the entry whose type, count and value field start at
// `at`, as the decoder hands it on; nothing when it drops it, or when the
// bound is passed.
std::optional<std::string> tiffPacket(FileBytes& file, TiffShape shape, std::uint64_t at, PacketTally& tally)
{
    std::optional<std::uint64_t> const type = file.number(at, 2, shape.littleEndian);
    std::optional<std::uint64_t> const count = file.number(at + 2, shape.offsetBytes(), shape.littleEndian);
    if (!type || !count)
        return std::nullopt;
    auto const known = std::find_if(std::begin(kTiffXmpTypes), std::end(kTiffXmpTypes),
                                    [&](TiffXmpType const& t) { return t.type == *type; });
    if (known == std::end(kTiffXmpTypes))
        return std::nullopt;
    // Data that fits the value field is held there, the rest where the
    // field points.
    std::uint64_t const valueAt = at + 2 + shape.offsetBytes();
    std::uint64_t dataAt = valueAt;
    if (*count > shape.offsetBytes() / known->width) {
        std::optional<std::uint64_t> const pointed = file.number(valueAt, shape.offsetBytes(), shape.littleEndian);
        if (!pointed)
            return std::nullopt;
        dataAt = *pointed;
    }
    // The count is held to the file's size before it is multiplied, so the
    // product cannot wrap.
    if (!file.holds(dataAt, *count) || !file.holds(dataAt, *count * known->width) || !tally.fits(*count))
        return std::nullopt;
    std::optional<std::string> const data = file.read(dataAt, *count * known->width);
    if (!data)
        return std::nullopt;
    std::string packet(*count, '\0');
    for (std::size_t i = 0; i < packet.size(); ++i) {
        std::uint64_t value = 0;
        for (std::size_t j = 0; j < known->width; ++j) {
            std::size_t const k = shape.littleEndian ? known->width - 1 - j : j;
            value = value << 8 | static_cast<unsigned char>((*data)[i * known->width + k]);
        }
        if (value > known->largest)
            return std::nullopt;
        packet[i] = char(value);
    }
    return packet;
}

std::string tiffRefusal(std::ifstream& in, TiffShape shape)
{
    PacketTally tally("TIFF");
    FileBytes file(in);
    std::uint64_t const directoryAt = shape.big ? 8 : 4;
    std::optional<std::uint64_t> const directory = file.number(directoryAt, shape.offsetBytes(), shape.littleEndian);
    std::optional<std::uint64_t> const entries =
        directory ? file.number(*directory, shape.countBytes(), shape.littleEndian) : std::nullopt;
    if (!entries || *entries > kTiffMostEntries)
        return std::string();
    for (std::uint64_t i = 0; i < *entries; ++i) {
        std::uint64_t const at = *directory + shape.countBytes() + i * shape.entryBytes();
        std::optional<std::uint64_t> const tag = file.number(at, 2, shape.littleEndian);
        if (!tag)
            break;
        if (*tag == kTiffXmpTag) {
            if (std::optional<std::string> const packet = tiffPacket(file, shape, at + 2, tally))
                tally.add(*packet);
            break;
        }
    }
    return tally.refusal();
}

// ---- PSD

// The reader walks the image resources section block by block and decodes
// the data of the first block numbered 1060 as XMP; when its data runs past
// the file's end the read fails and nothing is decoded. Where the walk meets
// a block the reader fails on, the reader decodes nothing at all, but the
// blocks before it are still checked: a file it cannot open loses nothing
// by the refusal.
constexpr std::string_view kPsdMark = "8BPS";
constexpr std::uint64_t kPsdXmpResource = 1060;

std::string psdRefusal(std::ifstream& in)
{
    PacketTally tally("PSD");
    FileBytes file(in);
    forEachPsdResource(file, [&](std::uint64_t number, std::uint64_t dataAt, std::uint64_t length) {
        if (number != kPsdXmpResource)
            return true;
        if (file.holds(dataAt, length) && tally.fits(length)) {
            if (std::optional<std::string> const packet = file.read(dataAt, length))
                tally.add(*packet);
        }
        return false;
    });
    return tally.refusal();
}

} // namespace

std::string xmpRefusal(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    char mark[8] = {};
    in.read(mark, sizeof mark);
    std::string_view const start(mark, std::size_t(in.gcount()));
    in.clear();
    if (start == kPngSignature)
        return pngRefusal(in);
    if (startsWith(start, "\xFF\xD8")) {
        in.seekg(2);
        return jpegRefusal(in);
    }
    if (std::optional<TiffShape> const shape = tiffShape(start))
        return tiffRefusal(in, *shape);
    if (startsWith(start, kPsdMark))
        return psdRefusal(in);
    return std::string();
}

} // namespace tq::imageio
