// The parts of a PSD file that the image library's PSD reader trusts where it
// should not: the lengths of the strings in its block of alpha channel
// names, which it reads on at the file's end without stopping; the number of
// channels its merged image takes, which it looks up past the channels the
// file stores; 1-bit channels outside bitmap images, which it reads as
// bytes; and, in large documents, the compressed length of a row, for which
// it sets aside memory before reading. Anything the reader refuses with an
// error of its own before reaching those is left to it.

#include "imageio/psd_layout.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace tq::imageio {

namespace {

// The header: the mark, the version, six reserved bytes, then the channel
// count, the height, the width, the depth and the colour mode.
constexpr char kPsdMark[4] = {'8', 'B', 'P', 'S'};
constexpr std::uint64_t kPsdHeadBytes = 26;
constexpr std::uint64_t kPsdVersionAt = 4;
constexpr std::uint64_t kPsdChannelsAt = 12;
constexpr std::uint64_t kPsdHeightAt = 14;
constexpr std::uint64_t kPsdWidthAt = 18;
constexpr std::uint64_t kPsdDepthAt = 22;
constexpr std::uint64_t kPsdModeAt = 24;
constexpr std::uint32_t kPsdVersion = 1;
// A large document: section and channel lengths of 8 bytes, run lengths of
// 4 where the plain version has 4 and 2.
constexpr std::uint32_t kPsbVersion = 2;
constexpr std::uint32_t kPsdMostChannels = 56;
constexpr std::uint32_t kPsdLongestSide = 30000;
constexpr std::uint32_t kPsbLongestSide = 300000;

enum PsdMode : std::uint32_t {
    kModeBitmap = 0,
    kModeGrayscale = 1,
    kModeIndexed = 2,
    kModeRgb = 3,
    kModeCmyk = 4,
    kModeMultichannel = 7,
};

// The colour table the reader insists on for indexed images: 256 entries of
// red, green and blue.
constexpr std::uint64_t kIndexedTableBytes = 768;

constexpr char kResourceMark[4] = {'8', 'B', 'I', 'M'};
constexpr std::uint32_t kResolutionResource = 1005;
constexpr std::uint32_t kAlphaNamesResource = 1006;
// The resolution's units, horizontal and vertical, inside its resource; the
// reader refuses a file whose two differ or are neither per inch nor per
// centimetre, before it reads the alpha channel names.
constexpr std::uint64_t kResolutionBytes = 16;
constexpr std::uint64_t kResolutionUnitAt = 4;
constexpr std::uint64_t kResolutionVerticalUnitAt = 12;
constexpr std::uint32_t kPerInch = 1;
constexpr std::uint32_t kPerCentimetre = 2;

constexpr std::uint32_t kRaw = 0;
constexpr std::uint32_t kRunLengths = 1;

// The file, read where asked and never past its end.
class PsdBytes {
public:
    explicit PsdBytes(std::string const& path) : m_in(path, std::ios::binary)
    {
        if (m_in.seekg(0, std::ios::end))
            m_size = std::uint64_t(m_in.tellg());
    }

    std::uint64_t size() const { return m_size; }

    bool holds(std::uint64_t at, std::uint64_t count) const { return at <= m_size && count <= m_size - at; }

    // `count` bytes from `at` as one big-endian number.
    std::optional<std::uint64_t> bigEndian(std::uint64_t at, unsigned count)
    {
        unsigned char bytes[8];
        if (count > sizeof bytes || !read(at, bytes, count))
            return std::nullopt;
        std::uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i)
            value = value << 8 | bytes[i];
        return value;
    }

    bool read(std::uint64_t at, unsigned char* out, std::uint64_t count)
    {
        if (!holds(at, count))
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            out[i] = byteAt(at + i);
        return true;
    }

    // Through a window of the file, as the names and run lengths are
    // walked a few bytes at a time over what may be much of a large file.
    unsigned char byteAt(std::uint64_t at)
    {
        if (at < m_windowAt || at - m_windowAt >= m_window.size()) {
            m_window.resize(std::size_t(std::min<std::uint64_t>(kWindowBytes, m_size - at)));
            m_in.clear();
            m_in.seekg(std::streamoff(at));
            m_in.read(reinterpret_cast<char*>(m_window.data()), std::streamsize(m_window.size()));
            m_windowAt = at;
        }
        return m_window[std::size_t(at - m_windowAt)];
    }

private:
    static constexpr std::uint64_t kWindowBytes = 1 << 16;
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    std::vector<unsigned char> m_window;
    std::uint64_t m_windowAt = 0;
};

struct PsdHeader {
    std::uint32_t version, channels, height, width, depth, mode;

    bool large() const { return version == kPsbVersion; }
    unsigned lengthBytes() const { return large() ? 8 : 4; }
    unsigned runLengthBytes() const { return large() ? 4 : 2; }
};

// The header as the reader takes it; nothing for one it refuses. It reads
// no other colour mode (duotone and Lab among them) as the module opens
// files.
std::optional<PsdHeader> psdHeader(PsdBytes& file)
{
    unsigned char mark[4];
    if (!file.holds(0, kPsdHeadBytes) || !file.read(0, mark, 4) || std::memcmp(mark, kPsdMark, 4) != 0)
        return std::nullopt;
    PsdHeader const h = {std::uint32_t(*file.bigEndian(kPsdVersionAt, 2)),
                         std::uint32_t(*file.bigEndian(kPsdChannelsAt, 2)),
                         std::uint32_t(*file.bigEndian(kPsdHeightAt, 4)),
                         std::uint32_t(*file.bigEndian(kPsdWidthAt, 4)),
                         std::uint32_t(*file.bigEndian(kPsdDepthAt, 2)),
                         std::uint32_t(*file.bigEndian(kPsdModeAt, 2))};
    if (h.version != kPsdVersion && h.version != kPsbVersion)
        return std::nullopt;
    std::uint32_t const longest = h.large() ? kPsbLongestSide : kPsdLongestSide;
    if (h.channels < 1 || h.channels > kPsdMostChannels || h.height < 1 || h.height > longest || h.width < 1 ||
        h.width > longest)
        return std::nullopt;
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        return std::nullopt;
    switch (h.mode) {
    case kModeBitmap:
    case kModeGrayscale:
    case kModeIndexed:
    case kModeRgb:
    case kModeCmyk:
    case kModeMultichannel: return h;
    default: return std::nullopt;
    }
}

struct PsdResource {
    std::uint64_t at;
    std::uint32_t length;
};

// The resource blocks from `at`, where the section's length stands, keyed
// by their number: the first block of each, as the reader keeps it. Sets
// `end` to where the section ends. Nothing when the reader would fail to
// read a block or find one without its mark.
std::optional<std::map<std::uint32_t, PsdResource>> psdResources(PsdBytes& file, std::uint64_t at,
                                                                  std::uint64_t& end)
{
    std::optional<std::uint64_t> const length = file.bigEndian(at, 4);
    if (!length)
        return std::nullopt;
    std::uint64_t block = at + 4;
    end = block + *length;
    std::map<std::uint32_t, PsdResource> blocks;
    while (block < end) {
        // The mark, the number, then a name of a length byte and as many
        // characters, padded to an even length, then the data's length. A
        // name cut short leaves the reader at the file's end, where the
        // length that follows cannot be read.
        unsigned char mark[4];
        std::optional<std::uint64_t> const number = file.bigEndian(block + 4, 2);
        std::optional<std::uint64_t> const nameLength = file.bigEndian(block + 6, 1);
        if (!file.read(block, mark, 4) || !number || !nameLength || !file.holds(block + 7, *nameLength))
            return std::nullopt;
        std::uint64_t const lengthAt = block + 6 + ((*nameLength + 2) & ~std::uint64_t(1));
        std::optional<std::uint64_t> const dataLength = file.bigEndian(lengthAt, 4);
        if (!dataLength || std::memcmp(mark, kResourceMark, 4) != 0)
            return std::nullopt;
        blocks.insert({std::uint32_t(*number), {lengthAt + 4, std::uint32_t(*dataLength)}});
        block = lengthAt + 4 + *dataLength + (*dataLength & 1);
    }
    return blocks;
}

bool psdResolutionIsRead(PsdBytes& file, PsdResource const& resolution)
{
    std::optional<std::uint64_t> const unit = file.bigEndian(resolution.at + kResolutionUnitAt, 2);
    std::optional<std::uint64_t> const vertical = file.bigEndian(resolution.at + kResolutionVerticalUnitAt, 2);
    return file.holds(resolution.at, kResolutionBytes) && unit == vertical &&
           (*unit == kPerInch || *unit == kPerCentimetre);
}

// The reader takes names, each a length byte and as many characters, while
// at least two of the block's bytes are left, counting off what each read
// took. At the file's end a read takes nothing, and it never stops.
bool psdAlphaNamesRunPastEnd(PsdBytes& file, PsdResource const& names)
{
    auto left = std::int64_t(std::int32_t(names.length));
    std::uint64_t at = names.at;
    while (left >= 2) {
        if (at >= file.size())
            return true;
        std::uint64_t const length = file.byteAt(at);
        if (length == 0 || file.holds(at + 1, length)) {
            at += 1 + length;
            left -= std::int64_t(1 + length);
        } else {
            // Cut short: the length byte is counted, and the reader is left
            // at the file's end.
            at = file.size();
            left -= 1;
        }
    }
    return false;
}

char const* psdModeName(std::uint32_t mode)
{
    switch (mode) {
    case kModeBitmap: return "bitmap";
    case kModeGrayscale: return "grayscale";
    case kModeIndexed: return "indexed-colour";
    case kModeRgb: return "RGB";
    case kModeCmyk: return "CMYK";
    default: return "multichannel";
    }
}

// The channels of the merged image the reader looks up among those the file
// stores: the colour mode's own, and one more for transparency, which the
// file marks with a negative layer count. A multichannel image takes those
// it stores.
std::uint32_t psdMergedChannels(PsdHeader const& h, bool transparency)
{
    std::uint32_t colours = 0;
    switch (h.mode) {
    case kModeBitmap:
    case kModeGrayscale:
    case kModeIndexed: colours = 1; break;
    case kModeRgb: colours = 3; break;
    case kModeCmyk: colours = 4; break;
    default: return h.channels;
    }
    return colours + (transparency ? 1 : 0);
}

} // namespace

std::string psdRefusal(std::string const& path)
{
    PsdBytes file(path);
    std::optional<PsdHeader> const header = psdHeader(file);
    if (!header)
        return std::string();
    PsdHeader const& h = *header;

    std::optional<std::uint64_t> const colourBytes = file.bigEndian(kPsdHeadBytes, 4);
    if (!colourBytes || (h.mode == kModeIndexed && *colourBytes != kIndexedTableBytes))
        return std::string();
    // The reader sets the colour mode data's room aside before it reads it:
    // a 30-byte file claiming 4 GiB of it made the fuzzer's allocation fail.
    if (!file.holds(kPsdHeadBytes + 4, *colourBytes))
        return formatted("The file reads as a PSD image whose colour mode data claims %llu bytes, more than its file "
                         "of %llu holds, which the image library's PSD reader would set aside before it finds them "
                         "missing.",
                         static_cast<unsigned long long>(*colourBytes), static_cast<unsigned long long>(file.size()));

    std::uint64_t resourcesEnd = 0;
    auto const resources = psdResources(file, kPsdHeadBytes + 4 + *colourBytes, resourcesEnd);
    if (!resources)
        return std::string();
    auto const resolution = resources->find(kResolutionResource);
    if (resolution != resources->end() && !psdResolutionIsRead(file, resolution->second))
        return std::string();
    auto const names = resources->find(kAlphaNamesResource);
    if (names != resources->end() && psdAlphaNamesRunPastEnd(file, names->second))
        return formatted("The file reads as a PSD image whose block of alpha channel names claims %u bytes of names "
                         "that run past the file's end, which the image library's PSD reader would go on reading "
                         "there without ever stopping, until its pile of errors ends the process.",
                         names->second.length);
    // The loaders of the thumbnails, the ICC profile, the Exif data and the
    // XMP packet set a block's room aside before they read it: a 123-byte
    // file of the fuzzer claiming 514 MiB of XMP had it allocated.
    for (std::uint32_t const number : {1033u, 1036u, 1039u, 1058u, 1059u, 1060u}) {
        auto const block = resources->find(number);
        if (block != resources->end() && !file.holds(block->second.at, block->second.length))
            return formatted("The file reads as a PSD image whose image resource %u claims %u bytes past the file's "
                             "end, which the image library's PSD reader would set aside before it finds them "
                             "missing.",
                             number, block->second.length);
    }

    // The layer and mask section: only whether its layer count is negative
    // matters here, and where the section ends, as the merged image
    // follows it.
    unsigned const lengthBytes = h.lengthBytes();
    std::optional<std::uint64_t> const sectionBytes = file.bigEndian(resourcesEnd, lengthBytes);
    if (!sectionBytes)
        return std::string();
    std::uint64_t const sectionAt = resourcesEnd + lengthBytes;
    bool transparency = false;
    if (*sectionBytes != 0) {
        std::optional<std::uint64_t> const layerBytes = file.bigEndian(sectionAt, lengthBytes);
        if (!layerBytes)
            return std::string();
        if (*layerBytes != 0) {
            std::optional<std::uint64_t> const layers = file.bigEndian(sectionAt + lengthBytes, 2);
            if (!layers)
                return std::string();
            transparency = std::int16_t(*layers) < 0;
        }
    }
    if (!file.holds(sectionAt, *sectionBytes))
        return std::string();

    // The merged image: its compression, then for run lengths a row length
    // for every row of every channel the file stores. The reader refuses
    // other compressions and row lengths it cannot read.
    std::uint64_t const imageAt = sectionAt + *sectionBytes;
    std::optional<std::uint64_t> const compression = file.bigEndian(imageAt, 2);
    if (!compression || (*compression != kRaw && *compression != kRunLengths))
        return std::string();
    if (*compression == kRunLengths) {
        std::uint64_t const rows = std::uint64_t(h.channels) * h.height;
        unsigned const runBytes = h.runLengthBytes();
        std::uint64_t const rowsAt = imageAt + 2;
        if (!file.holds(rowsAt, rows * runBytes))
            return std::string();
        // A plain document's rows are at most 64 KiB; a large one's up to
        // 4 GiB, all set aside before the reader finds them missing.
        std::uint64_t const held = file.size() - (rowsAt + rows * runBytes);
        for (std::uint64_t row = 0; h.large() && row < rows; ++row) {
            std::uint64_t const bytes = *file.bigEndian(rowsAt + row * runBytes, runBytes);
            if (bytes > held)
                return formatted("The file reads as a large-document PSD image whose merged image claims %llu "
                                 "compressed bytes for one row, more than the %llu the file holds, which the image "
                                 "library's PSD reader would set aside in memory before finding them missing.",
                                 static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(held));
        }
    }

    std::uint32_t const merged = psdMergedChannels(h, transparency);
    if (merged > h.channels)
        return formatted("The file reads as a PSD image whose merged %s image%s takes %u channels where the file "
                         "stores %u, which the image library's PSD reader would look up past its list of channels, "
                         "reading pixels through whatever memory lies there.",
                         psdModeName(h.mode), transparency ? " with transparency" : "", merged, h.channels);
    // Rows of 1-bit channels hold eight pixels a byte; outside bitmap images
    // the reader takes a byte a pixel from them.
    if (h.depth == 1 && h.mode != kModeBitmap)
        return formatted("The file reads as a PSD image of 1-bit %s channels, which the image library's PSD reader "
                         "would read as a byte a pixel, past the end of each row it holds.",
                         psdModeName(h.mode));
    return std::string();
}

} // namespace tq::imageio
