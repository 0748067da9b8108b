// The Exif items of HEIF and AVIF files, found as the image library's HEIF
// decoder finds the metadata it attaches to an image, and read as it reads
// them, each handed to the Exif walk of imageio/exif_layout.cpp as the
// library's reader would hand it to its Exif reader.
//
// The decoder reads the top-level boxes, then the meta box's item table
// (iinf), references (iref) and locations (iloc). An item refers to the
// image it describes by a 'cdsc' reference from itself; the reader takes
// every metadata item so attached to the image it opens and gives those of
// type "Exif" (in any case) to its Exif reader, past their first 10 bytes.
// Where the decoder would refuse the container the walk here is lenient,
// and it checks the Exif items attached to any image, not only the primary
// one (the reader opens the others as further subimages, and the image
// cache walks every subimage of a file it opens): a block checked that is
// never read costs nothing, a block read unchecked may end the process.

#include "imageio/heif_layout.h"

#include "imageio/byte_fields.h"
#include "imageio/exif_layout.h"
#include "imageio/metadata_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tq::imageio {

namespace {

constexpr std::uint32_t fourcc(char const (&code)[5])
{
    return std::uint32_t(static_cast<unsigned char>(code[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(code[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(code[2])) << 8 | std::uint32_t(static_cast<unsigned char>(code[3]));
}

// The decoder takes a file one of whose compatible brands is heic, heix,
// mif1 or avif. The rest of the family, and the major brand as well, are
// taken too: a file checked that the decoder then refuses costs nothing.
constexpr std::uint32_t kHeifBrands[] = {
    fourcc("heic"), fourcc("heix"), fourcc("mif1"), fourcc("avif"), fourcc("heim"), fourcc("heis"), fourcc("hevc"),
    fourcc("hevx"), fourcc("hevm"), fourcc("hevs"), fourcc("msf1"), fourcc("mif2"), fourcc("miaf"), fourcc("avis"),
};

constexpr std::uint64_t kBoxHeaderBytes = 8;
constexpr std::uint64_t kLargeSizeBytes = 8;
constexpr std::uint64_t kUuidBytes = 16;
// Version and flags, ahead of a full box's content.
constexpr std::uint64_t kFullBoxHeaderBytes = 4;
// The reader skips the 4 bytes giving where the TIFF header starts, and
// the "Exif" mark and two NULs it assumes follow them, whatever they hold.
constexpr std::size_t kSkippedExifHead = 10;
// Past this many boxes, items, references and extents read in all, the walk
// stops and refuses: a sound file holds some dozens (an image of many tiles
// some thousands), and the decoder itself refuses more than 20000 children
// of a box or items in its iloc, but not as many top-level boxes.
constexpr std::uint64_t kMostRecords = 1000000;
// The bytes read from the file at a time for the small fields walked.
constexpr std::uint64_t kWindowBytes = 1 << 16;

// The file, its small fields read through a window, so that a walk of many
// boxes reads the file a window at a time.
class Reader {
public:
    explicit Reader(std::ifstream& in) : m_file(in) {}

    std::uint64_t size() const { return m_file.size(); }
    bool holds(std::uint64_t at, std::uint64_t bytes) const { return m_file.holds(at, bytes); }

    // The big-endian number of `bytes` bytes (at most 8) at `at`.
    std::optional<std::uint64_t> number(std::uint64_t at, std::size_t bytes)
    {
        if (!holds(at, bytes))
            return std::nullopt;
        if (at < m_windowAt || at + bytes > m_windowAt + m_window.size()) {
            std::optional<std::string> window = m_file.read(at, std::min(kWindowBytes, size() - at));
            if (!window)
                return std::nullopt;
            m_window = std::move(*window);
            m_windowAt = at;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(m_window[at - m_windowAt + i]);
        return value;
    }

    std::optional<std::string> read(std::uint64_t at, std::uint64_t bytes) { return m_file.read(at, bytes); }

private:
    FileBytes m_file;
    std::string m_window;
    std::uint64_t m_windowAt = 0;
};

// Fields read one after another from `at`, none past `end`; once one is
// not there, the rest read as 0 and `ok` stays false.
struct Cursor {
    Reader& reader;
    std::uint64_t at;
    std::uint64_t end;
    bool ok = true;

    std::uint64_t take(std::size_t bytes)
    {
        std::optional<std::uint64_t> value;
        if (ok && at <= end && bytes <= end - at)
            value = reader.number(at, bytes);
        ok = ok && value.has_value();
        at += bytes;
        return value.value_or(0);
    }

    // A field whose size the box gives: the decoder reads one of 4 or 8
    // bytes and takes any other size for no field, of value 0.
    std::uint64_t sized(unsigned bytes) { return bytes == 4 || bytes == 8 ? take(bytes) : 0; }
};

struct Box {
    std::uint32_t type;
    std::uint64_t size;
    std::uint64_t contentAt;
    std::uint64_t end;
};

// The box at `at` inside a parent ending at `end`: none when its header or
// its size does not fit (the decoder ends its walk there too).
std::optional<Box> boxAt(Reader& reader, std::uint64_t at, std::uint64_t end)
{
    Cursor field{reader, at, end};
    std::uint64_t size = field.take(4);
    std::uint32_t const type = std::uint32_t(field.take(4));
    std::uint64_t header = kBoxHeaderBytes;
    if (size == 1) {
        size = field.take(kLargeSizeBytes);
        header += kLargeSizeBytes;
    }
    if (type == fourcc("uuid"))
        header += kUuidBytes;
    // A size of 0 (to the file's end) the decoder takes for one smaller
    // than the header.
    if (!field.ok || size < header || size > end - at)
        return std::nullopt;
    return Box{type, size, at + header, at + size};
}

struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
};

struct Location {
    std::uint64_t method = 0;
    std::uint64_t baseOffset = 0;
    std::vector<Extent> extents;
};

class HeifWalk {
public:
    explicit HeifWalk(std::ifstream& in) : m_reader(in) {}

    std::string refusal()
    {
        bool heif = false;
        std::vector<Box> metas;
        std::uint64_t at = 0;
        while (std::optional<Box> const box = boxAt(m_reader, at, m_reader.size())) {
            at = box->end;
            if (!spend())
                return m_refusal;
            if (box->type == fourcc("ftyp"))
                heif = heif || hasHeifBrand(*box);
            if (!m_refusal.empty())
                return m_refusal;
            if (box->type == fourcc("meta"))
                metas.push_back(*box);
        }
        if (!heif)
            return std::string();
        // The decoder keeps the last meta box it reads whole; each is
        // checked.
        for (Box const& meta : metas) {
            if (!checkMeta(meta) || !m_refusal.empty())
                return m_refusal;
        }
        return std::string();
    }

private:
    // False once more records have been read than are walked.
    bool spend()
    {
        if (++m_records <= kMostRecords)
            return true;
        m_refusal = formatted("The HEIF file holds more than %llu boxes, items, references and extents, more than are "
                              "walked to find the Exif items the image library's reader would be given.",
                              static_cast<unsigned long long>(kMostRecords));
        return false;
    }

    bool hasHeifBrand(Box const& ftyp)
    {
        auto const known = [](std::uint64_t brand) {
            return std::find(std::begin(kHeifBrands), std::end(kHeifBrands), brand) != std::end(kHeifBrands);
        };
        Cursor field{m_reader, ftyp.contentAt, ftyp.end};
        std::uint64_t const major = field.take(4);
        field.take(4);
        if (field.ok && known(major))
            return true;
        while (field.ok && spend()) {
            std::uint64_t const brand = field.take(4);
            if (field.ok && known(brand))
                return true;
        }
        return false;
    }

    // False once the walk's records run out.
    template <class Use>
    bool forEachChild(std::uint64_t from, std::uint64_t end, Use const& use)
    {
        std::uint64_t at = from;
        while (std::optional<Box> const box = boxAt(m_reader, at, end)) {
            at = box->end;
            if (!spend())
                return false;
            use(*box);
        }
        return true;
    }

    // False once the walk's records run out; `m_refusal` holds the first
    // refusal of the meta box's Exif items.
    bool checkMeta(Box const& meta)
    {
        std::optional<Box> iinf, iref, iloc, idat;
        // The decoder takes the first child box of each type.
        bool const walked = forEachChild(meta.contentAt + kFullBoxHeaderBytes, meta.end, [&](Box const& child) {
            auto const keepFirst = [&child](std::optional<Box>& kept, std::uint32_t type) {
                if (child.type == type && !kept)
                    kept = child;
            };
            keepFirst(iinf, fourcc("iinf"));
            keepFirst(iref, fourcc("iref"));
            keepFirst(iloc, fourcc("iloc"));
            keepFirst(idat, fourcc("idat"));
        });
        if (!walked)
            return false;
        if (!iinf || !iref || !iloc)
            return true;
        std::set<std::uint32_t> exif;
        if (!exifItems(*iinf, exif))
            return false;
        std::set<std::uint32_t> attached;
        if (!exif.empty() && !attachedItems(*iref, exif, attached))
            return false;
        std::map<std::uint32_t, Location> locations;
        if (!attached.empty() && !itemLocations(*iloc, attached, locations))
            return false;
        // In the order of their numbers, as the decoder attaches them.
        for (auto const& [item, location] : locations) {
            std::optional<std::string> const data = itemData(item, location, idat);
            if (!m_refusal.empty())
                return true;
            if (data && data->size() >= kSkippedExifHead) {
                m_refusal = exifBlockProblem(std::string_view(*data).substr(kSkippedExifHead), "HEIF");
                if (!m_refusal.empty())
                    return true;
            }
        }
        return true;
    }

    // The items whose entry (the first of their number) gives the type
    // "Exif", in any case.
    bool exifItems(Box const& iinf, std::set<std::uint32_t>& exif)
    {
        Cursor field{m_reader, iinf.contentAt, iinf.end};
        std::uint64_t const version = field.take(1);
        field.take(3);
        // The decoder reads no entries when the count says none.
        if (field.take(version > 0 ? 4 : 2) == 0 || !field.ok)
            return true;
        std::unordered_set<std::uint32_t> seen;
        return forEachChild(field.at, iinf.end, [&](Box const& infe) {
            if (infe.type != fourcc("infe"))
                return;
            Cursor entry{m_reader, infe.contentAt, infe.end};
            std::uint64_t const entryVersion = entry.take(1);
            entry.take(3);
            auto const item = std::uint32_t(entry.take(entryVersion >= 3 ? 4 : 2));
            // Entries of versions 0 and 1 give no type.
            std::string type;
            if (entryVersion >= 2) {
                entry.take(2);
                for (int i = 0; i < 4; ++i)
                    type += char(std::tolower(int(entry.take(1))));
            }
            if (entry.ok && seen.insert(item).second && type == "exif")
                exif.insert(item);
        });
    }

    // The Exif items a 'cdsc' reference goes from. The decoder reads each
    // reference's header and fields one after another, not bounded by the
    // size its header gives, so they are read so here.
    bool attachedItems(Box const& iref, std::set<std::uint32_t> const& exif, std::set<std::uint32_t>& attached)
    {
        Cursor field{m_reader, iref.contentAt, iref.end};
        std::size_t const idBytes = field.take(1) == 0 ? 2 : 4;
        field.take(3);
        while (field.ok && field.at < iref.end) {
            if (!spend())
                return false;
            std::uint64_t const size = field.take(4);
            std::uint64_t const type = field.take(4);
            if (size == 1)
                field.take(kLargeSizeBytes);
            if (type == fourcc("uuid"))
                field.at += kUuidBytes;
            auto const from = std::uint32_t(field.take(idBytes));
            std::uint64_t const targets = field.take(2);
            if (field.ok && type == fourcc("cdsc") && exif.count(from) != 0)
                attached.insert(from);
            field.at += targets * idBytes;
        }
        return true;
    }

    // Where the `wanted` items' data lie, from the first iloc entry of each.
    bool itemLocations(Box const& iloc, std::set<std::uint32_t> const& wanted, std::map<std::uint32_t, Location>& found)
    {
        Cursor field{m_reader, iloc.contentAt, iloc.end};
        std::uint64_t const version = field.take(1);
        field.take(3);
        std::uint64_t const sizes = field.take(2);
        auto const offsetBytes = unsigned(sizes >> 12 & 0xF);
        auto const lengthBytes = unsigned(sizes >> 8 & 0xF);
        auto const baseOffsetBytes = unsigned(sizes >> 4 & 0xF);
        // The decoder reads extents' indexes in version 2 only.
        unsigned const indexBytes = version > 1 ? unsigned(sizes & 0xF) : 0;
        std::size_t const idBytes = version < 2 ? 2 : 4;
        std::uint64_t const count = field.take(idBytes);
        std::set<std::uint32_t> located;
        for (std::uint64_t i = 0; i < count && field.ok; ++i) {
            if (!spend())
                return false;
            Location location;
            auto const item = std::uint32_t(field.take(idBytes));
            if (version >= 1)
                location.method = field.take(2) & 0xF;
            field.take(2);
            location.baseOffset = field.sized(baseOffsetBytes);
            std::uint64_t const extents = field.take(2);
            for (std::uint64_t e = 0; e < extents && field.ok; ++e) {
                if (!spend())
                    return false;
                field.sized(indexBytes);
                std::uint64_t const offset = field.sized(offsetBytes);
                location.extents.push_back({offset, field.sized(lengthBytes)});
            }
            // An entry cut short the decoder drops, with the box.
            if (field.ok && located.insert(item).second && wanted.count(item) != 0)
                found.emplace(item, std::move(location));
        }
        return true;
    }

    // The item's data, its extents in turn; none when the decoder would
    // fail to read it (and so refuse the file).
    std::optional<std::string> itemData(std::uint32_t item, Location const& location, std::optional<Box> const& idat)
    {
        constexpr std::uint64_t kFileOffsets = 0;
        constexpr std::uint64_t kInIdat = 1;
        if (location.method != kFileOffsets && (location.method != kInIdat || !idat))
            return std::nullopt;
        std::uint64_t const fileSize = m_reader.size();
        std::vector<Extent> spans;
        std::uint64_t total = 0;
        for (Extent const& extent : location.extents) {
            bool const past = extent.offset > fileSize || location.baseOffset > fileSize - extent.offset;
            std::uint64_t const start = extent.offset + location.baseOffset;
            if (location.method == kFileOffsets) {
                if (past || !m_reader.holds(start, extent.length))
                    return std::nullopt;
                spans.push_back({start, extent.length});
            } else {
                // The decoder bounds an extent by the idat box's size with
                // its header, so it may read the bytes following its
                // content; one it cannot read it leaves out, unreported.
                if (past || extent.length > idat->size || start > idat->size - extent.length
                    || !m_reader.holds(idat->contentAt + start, extent.length))
                    continue;
                spans.push_back({idat->contentAt + start, extent.length});
            }
            if (extent.length > fileSize - total) {
                m_refusal = formatted("The HEIF file's Exif item %u names more bytes in its extents than the file "
                                      "holds, bytes the image library would read more than once into the block its "
                                      "Exif reader is given (a sound file names each byte once).",
                                      unsigned(item));
                return std::nullopt;
            }
            total += extent.length;
        }
        std::string data;
        data.reserve(total);
        for (Extent const& span : spans) {
            std::optional<std::string> const bytes = m_reader.read(span.offset, span.length);
            if (!bytes)
                return std::nullopt;
            data += *bytes;
        }
        return data;
    }

    Reader m_reader;
    std::uint64_t m_records = 0;
    std::string m_refusal;
};

} // namespace

std::string heifExifRefusal(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return HeifWalk(in).refusal();
}

} // namespace tq::imageio
