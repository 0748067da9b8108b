// The Exif blocks of JPEG, PNG, PSD and WebP files, found where the image
// library's readers find them, and the directories its Exif reader would
// follow in each, walked in the order it follows them, with the records of
// directories seen that it keeps, but with a stack of our own.

#include "imageio/exif_layout.h"

#include "imageio/byte_fields.h"
#include "imageio/metadata_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tq::imageio {

namespace {

// ---- The directory walk

// The reader takes a TIFF header from the block's start: a byte order, a
// number and the offset of the first directory.
constexpr std::size_t kTiffHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 12;
constexpr std::uint32_t kExifDirectoryTag = 0x8769;
constexpr std::uint32_t kGpsDirectoryTag = 0x8825;
constexpr std::uint32_t kInteroperabilityDirectoryTag = 0xA005;
constexpr std::uint32_t kMakerNoteTag = 0x927C;
// The reader passes over a GPS directory of more entries (a count stored
// in the wrong byte order, it says).
constexpr std::uint32_t kMostGpsEntries = 32;
// Past this many entries read in all, the walk stops and refuses: sound
// blocks hold some hundreds; the bound keeps the time the check takes, and
// the time the library would spend, independent of what the block claims.
constexpr std::uint64_t kMostEntriesRead = 1000000;

// What the reader does with an entry depends on the table of tags of the
// directory it is in: the first directory and those an Exif or
// interoperability entry points to read the Exif table, whose maker-note
// tag reads the note; the GPS and maker-note directories read tables of
// their own, which have none.
enum class Table { exif, gps, makerNote };

// The bytes a value of the entry's type and count takes, as the reader
// works them out: types past the ones it knows give a size that wraps, so
// any count but 0 takes more than the 4 bytes of the entry's value field.
std::uint64_t valueBytes(std::uint32_t type, std::uint32_t count)
{
    constexpr std::uint64_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    constexpr std::size_t kKnownTypes = sizeof(kTypeBytes) / sizeof(kTypeBytes[0]);
    if (type < kKnownTypes)
        return kTypeBytes[type] * count;
    return count == 0 ? 0 : ~std::uint64_t(0);
}

enum class Outcome { fine, tooDeep, tooMany, countPastEnd };

class DirectoryWalk {
public:
    // `makerNoteRecurses`: the camera's make read as the one whose notes the
    // reader decodes at once (the make comes from the block or from XMP read
    // before it, so both ways are walked).
    DirectoryWalk(std::string_view block, bool makerNoteRecurses)
        : m_block(block), m_little(block[0] == 'I'), m_makerNoteRecurses(makerNoteRecurses)
    {
    }

    Outcome run()
    {
        m_seen.emplace_back();
        if (!openWhole(offset32(4), Table::exif, 0))
            return Outcome::fine;
        walk();
        // The make being another, the reader decodes the last note it met
        // at the end, with the record of the whole walk.
        if (m_outcome == Outcome::fine && m_lastMakerNote && openWhole(*m_lastMakerNote, Table::makerNote, 0))
            walk();
        return m_outcome;
    }

    int deepest() const { return m_deepest; }

private:
    struct Frame {
        std::uint64_t at;
        std::uint32_t entries;
        std::uint32_t next;
        Table table;
        std::size_t seen;
        // A maker note read with a record of its own, given up with it.
        bool ownsSeen;
    };

    std::uint32_t number16(std::uint64_t at) const
    {
        auto const* b = reinterpret_cast<unsigned char const*>(m_block.data()) + at;
        return m_little ? littleEndian16(b) : bigEndian16(b);
    }

    std::uint64_t offset32(std::uint64_t at) const
    {
        auto const* b = reinterpret_cast<unsigned char const*>(m_block.data()) + at;
        return m_little ? littleEndian32(b) : bigEndian32(b);
    }

    bool push(std::uint64_t at, std::uint32_t entries, Table table, std::size_t seen, bool ownsSeen = false)
    {
        m_stack.push_back({at, entries, 0, table, seen, ownsSeen});
        m_deepest = std::max(m_deepest, int(m_stack.size()));
        if (m_deepest > kExifNestingLimit) {
            m_outcome = Outcome::tooDeep;
            return false;
        }
        return true;
    }

    // A directory the reader opens as a whole (the first one, a maker
    // note): passed over when its entries run past the block.
    bool openWhole(std::uint64_t at, Table table, std::size_t seen, bool ownsSeen = false)
    {
        if (at + 2 > m_block.size())
            return false;
        std::uint32_t const entries = number16(at);
        if (at + 2 + std::uint64_t(entries) * kEntryBytes > m_block.size())
            return false;
        if (ownsSeen)
            m_seen.emplace_back();
        return push(at, entries, table, seen, ownsSeen);
    }

    // A directory an entry points to: the reader reads its count wherever
    // the offset falls inside the block, and each entry that ends before
    // the block's last byte.
    void openPointed(std::uint64_t at, Table table, std::size_t seen)
    {
        if (at >= m_block.size())
            return;
        if (!m_seen[seen].insert(at).second)
            return;
        if (at + 2 > m_block.size()) {
            m_outcome = Outcome::countPastEnd;
            return;
        }
        std::uint32_t const entries = number16(at);
        if (table == Table::gps && entries > kMostGpsEntries)
            return;
        push(at, entries, table, seen);
    }

    void walk()
    {
        while (!m_stack.empty() && m_outcome == Outcome::fine) {
            Frame& frame = m_stack.back();
            std::uint64_t const entryAt = frame.at + 2 + std::uint64_t(frame.next) * kEntryBytes;
            // The reader skips an entry that does not end before the
            // block's last byte, and so every later one.
            if (frame.next >= frame.entries || entryAt + kEntryBytes >= m_block.size()) {
                // Records are made and given up in the order of the frames
                // owning them.
                if (frame.ownsSeen)
                    m_seen.pop_back();
                m_stack.pop_back();
                continue;
            }
            ++frame.next;
            if (++m_entriesRead > kMostEntriesRead) {
                m_outcome = Outcome::tooMany;
                return;
            }
            Table const table = frame.table;
            std::size_t const seen = frame.seen;
            std::uint32_t const tag = number16(entryAt);
            std::uint64_t const value = offset32(entryAt + 8);
            if (tag == kExifDirectoryTag || tag == kGpsDirectoryTag) {
                openPointed(value, tag == kExifDirectoryTag ? Table::exif : Table::gps, seen);
            } else if (tag == kInteroperabilityDirectoryTag) {
                openPointed(value, Table::exif, seen);
            } else if (tag == kMakerNoteTag && table == Table::exif) {
                if (valueBytes(number16(entryAt + 2), std::uint32_t(offset32(entryAt + 4))) <= 4)
                    continue;
                if (m_makerNoteRecurses) {
                    openWhole(value, Table::makerNote, m_seen.size(), true);
                } else {
                    m_lastMakerNote = value;
                }
            }
        }
    }

    std::string_view m_block;
    bool m_little;
    bool m_makerNoteRecurses;
    std::vector<std::unordered_set<std::uint64_t>> m_seen;
    std::vector<Frame> m_stack;
    std::optional<std::uint64_t> m_lastMakerNote;
    std::uint64_t m_entriesRead = 0;
    int m_deepest = 0;
    Outcome m_outcome = Outcome::fine;
};

// ---- Where the readers find the blocks

// The mark a JPEG APP1 segment's Exif data starts with; the reader compares
// the segment's data with "Exif" as a text, so the NUL is part of it.
constexpr std::string_view kJpegExifMark{"Exif\0", 5};
// The JPEG and WebP readers skip the 6 bytes of "Exif" and two NULs before
// handing the block on.
constexpr std::size_t kSkippedExifMark = 6;
// The Exif reader skips that mark itself when the block starts with it.
constexpr std::string_view kExifMark{"Exif\0\0", 6};

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kPngExifKeyword = "Raw profile type exif";
constexpr std::string_view kPsdMark = "8BPS";
// Both resources are read as Exif.
constexpr std::uint64_t kPsdExifResources[] = {1058, 1059};
constexpr std::string_view kRiffMark = "RIFF";
constexpr std::string_view kWebpMark = "WEBP";
constexpr std::size_t kRiffHeadBytes = 12;
constexpr std::size_t kRiffChunkHeadBytes = 8;
// The demultiplexer finds Exif only in an extended file whose first chunk's
// flags say it holds some.
constexpr std::string_view kWebpExtended = "VP8X";
constexpr unsigned kWebpExifFlag = 0x08;
// Past this many chunks before an EXIF one the walk stops and refuses: an
// animated file holds a chunk a frame, some thousands at most.
constexpr std::uint64_t kMostWebpChunks = 1000000;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c)
{
    // As the reader takes a digit, whatever the character.
    return c <= '9' ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

void skipSpace(std::string_view& text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
}

// The block a PNG text chunk's "Raw profile type exif" text gives the
// Exif reader: after "exif" and a length other than 0, the hex digits'
// bytes, which must start with "Exif"; nothing when the reader hands none
// on.
std::optional<std::string> pngTextBlock(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    skipSpace(text);
    if (!startsWith(text, "exif"))
        return std::nullopt;
    text.remove_prefix(4);
    skipSpace(text);
    std::size_t digits = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++digits;
    std::size_t const signs = digits;
    bool nonZero = false;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        nonZero = nonZero || text[digits] != '0';
        ++digits;
    }
    if (digits == signs || !nonZero)
        return std::nullopt;
    text.remove_prefix(digits);
    skipSpace(text);
    std::string block;
    while (text.size() >= 2) {
        if (!isHexDigit(text.front())) {
            text.remove_prefix(1);
            continue;
        }
        block.push_back(char(hexValue(text[0]) << 4 | hexValue(text[1])));
        text.remove_prefix(2);
    }
    if (block.size() < 4 || !equalsIgnoringCase(std::string_view(block).substr(0, 4), "Exif"))
        return std::nullopt;
    return block;
}

// The first refusal among the blocks a file hands the Exif reader.
class BlockTally {
public:
    explicit BlockTally(char const* format) : m_format(format) {}

    // False once a block is refused.
    bool add(std::string_view block)
    {
        m_refusal = exifBlockProblem(block, m_format);
        return m_refusal.empty();
    }

    // A block the reader would take 6 bytes from first, of `bytes` in all.
    bool addMarked(std::string_view data)
    {
        if (data.size() < kSkippedExifMark) {
            m_refusal = formatted("The %s file's Exif block holds %zu bytes, fewer than the 6 of the \"Exif\" mark the "
                                  "image library's reader skips before reading the rest, which would read past the "
                                  "block.",
                                  m_format, data.size());
            return false;
        }
        return add(data.substr(kSkippedExifMark));
    }

    std::string const& refusal() const { return m_refusal; }

private:
    char const* m_format;
    std::string m_refusal;
};

std::string jpegRefusal(std::ifstream& in)
{
    BlockTally tally("JPEG");
    forEachJpegApp1(in, [&](std::string_view data) {
        // Compared as a text: a segment of "Exif" alone would be read on
        // past its end too.
        if (data == "Exif")
            return tally.addMarked(data);
        return !startsWith(data, kJpegExifMark) || tally.addMarked(data);
    });
    return tally.refusal();
}

std::string pngRefusal(std::ifstream& in)
{
    BlockTally tally("PNG");
    forEachPngChunk(
        in,
        [](std::string_view type, std::string_view keyword) {
            return type == "eXIf" || equalsIgnoringCase(keyword, kPngExifKeyword);
        },
        [&](std::string_view type, std::string_view data) {
            if (type == "eXIf")
                return tally.add(data);
            std::optional<std::string> const block = pngTextBlock(data);
            return !block || tally.add(*block);
        });
    return tally.refusal();
}

std::string psdRefusal(std::ifstream& in)
{
    BlockTally tally("PSD");
    FileBytes file(in);
    forEachPsdResource(file, [&](std::uint64_t number, std::uint64_t dataAt, std::uint64_t length) {
        if (std::find(std::begin(kPsdExifResources), std::end(kPsdExifResources), number)
            == std::end(kPsdExifResources))
            return true;
        // A block past the file's end fails its read and is not decoded
        // (and such a file is refused by the resource check before this).
        std::optional<std::string> const block = file.read(dataAt, length);
        return !block || tally.add(*block);
    });
    return tally.refusal();
}

// The demultiplexer hands the reader the first EXIF chunk of an extended
// file.
std::string webpRefusal(std::ifstream& in)
{
    BlockTally tally("WebP");
    FileBytes file(in);
    std::uint64_t at = kRiffHeadBytes;
    std::optional<std::string> const first = file.read(at, 4);
    std::optional<std::uint64_t> const flags = file.number(at + kRiffChunkHeadBytes, 1, true);
    if (!first || *first != kWebpExtended || !flags || (*flags & kWebpExifFlag) == 0)
        return std::string();
    for (std::uint64_t chunks = 0; file.holds(at, kRiffChunkHeadBytes); ++chunks) {
        if (chunks == kMostWebpChunks)
            return formatted("The WebP file holds more than %llu chunks, more than are walked to find the Exif block "
                             "the image library's reader would be given.",
                             static_cast<unsigned long long>(kMostWebpChunks));
        std::optional<std::string> const type = file.read(at, 4);
        std::optional<std::uint64_t> const length = file.number(at + 4, 4, true);
        if (!type || !length)
            break;
        std::uint64_t const dataAt = at + kRiffChunkHeadBytes;
        if (*type == "EXIF") {
            if (std::optional<std::string> const data = file.read(dataAt, std::min(*length, file.size() - dataAt)))
                tally.addMarked(*data);
            break;
        }
        at = dataAt + *length + (*length & 1);
    }
    return tally.refusal();
}

} // namespace

std::string exifBlockProblem(std::string_view block, char const* format)
{
    if (startsWith(block, kExifMark))
        block.remove_prefix(kExifMark.size());
    // A block shorter than the header is read a few bytes past its end by
    // the library, inside its decoders' own buffers, and then taken for no
    // directory at all; sound files hold such blocks (a second, empty Exif
    // segment), so they pass.
    if (block.size() < kTiffHeaderBytes)
        return std::string();
    if (!startsWith(block, "II") && !startsWith(block, "MM"))
        return std::string();
    for (bool const recurses : {true, false}) {
        DirectoryWalk walk(block, recurses);
        switch (walk.run()) {
        case Outcome::fine:
            break;
        case Outcome::tooDeep:
            return formatted("The %s file's Exif metadata chains more than %d directories one inside another (or a "
                             "maker note leads back to a directory naming it), more than the image library's Exif "
                             "reader is given, which recurses once a directory and would overflow its stack.",
                             format, kExifNestingLimit);
        case Outcome::tooMany:
            return formatted("The %s file's Exif directories would have the image library's Exif reader read more "
                             "than %llu entries, through directories named again and again by maker notes.",
                             format, static_cast<unsigned long long>(kMostEntriesRead));
        case Outcome::countPastEnd:
            return formatted("The %s file's Exif metadata points to a directory at its block's last byte, whose "
                             "entry count the image library's Exif reader would read past the block.",
                             format);
        }
    }
    return std::string();
}

std::string exifRefusal(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    char mark[kRiffHeadBytes] = {};
    in.read(mark, sizeof mark);
    std::string_view const start(mark, std::size_t(in.gcount()));
    in.clear();
    if (start.substr(0, kPngSignature.size()) == kPngSignature) {
        in.seekg(std::streamoff(kPngSignature.size()));
        return pngRefusal(in);
    }
    if (startsWith(start, "\xFF\xD8")) {
        in.seekg(2);
        return jpegRefusal(in);
    }
    if (startsWith(start, kPsdMark))
        return psdRefusal(in);
    if (startsWith(start, kRiffMark) && start.substr(8, 4) == kWebpMark)
        return webpRefusal(in);
    return std::string();
}

} // namespace tq::imageio
