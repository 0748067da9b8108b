// The colour profile of a JPEG file, joined from its APP2 segments as the
// image library's JPEG reader joins them while it opens the file, and read
// as that reader then reads it. The reader checks the profile's header and
// that each tag's offset plus length (added in 32 bits, so it can wrap)
// stays inside, but then trusts the tag's type: text lengths it takes as
// the tag's length less a prefix the tag may not have, and the English
// text of a localized tag it reads from wherever its record points. Either
// reads past the profile, which ends the process, so such a file is
// refused before the library sees it.

#include "imageio/jpeg_layout.h"

#include "imageio/byte_fields.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace tq::imageio {

namespace {

using Bytes = std::vector<unsigned char>;

// ---- The marker stream, up to the first scan

constexpr int kMarkerByte = 0xFF;
constexpr int kStartOfImage = 0xD8;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;
constexpr int kFirstRestart = 0xD0;
constexpr int kLastRestart = 0xD7;
constexpr int kTemporary = 0x01;
constexpr int kFirstApp = 0xE0;
constexpr int kLastApp = 0xEF;
constexpr int kIccApp = 0xE2;
constexpr int kComment = 0xFE;
// A segment's length counts its own two bytes.
constexpr std::uint32_t kLengthBytes = 2;

// The file read forward from just after its mark, the way the library's
// JPEG decoder reads it until the first scan.
class MarkerStream {
public:
    explicit MarkerStream(std::ifstream& file) : m_file(file) {}

    // The next marker's code, or nothing at the end of the file. Bytes
    // before a marker, fill bytes and stuffed zeros are passed over as the
    // decoder passes over them (with a warning only), so a segment it would
    // still find behind them is found here too.
    std::optional<int> next()
    {
        int c = get();
        for (;;) {
            while (c >= 0 && c != kMarkerByte)
                c = get();
            while (c == kMarkerByte)
                c = get();
            if (c < 0)
                return std::nullopt;
            if (c != 0)
                return c;
            c = get();
        }
    }

    std::optional<std::uint32_t> length()
    {
        unsigned char b[kLengthBytes];
        if (!read(b, sizeof b))
            return std::nullopt;
        return bigEndian16(b);
    }

    bool read(unsigned char* into, std::size_t count)
    {
        m_file.read(reinterpret_cast<char*>(into), std::streamsize(count));
        return std::size_t(m_file.gcount()) == count;
    }

    // Past `count` bytes, false when the file ends first.
    bool skip(std::uint32_t count)
    {
        std::streamoff const at = m_file.tellg();
        if (at < 0 || at + std::streamoff(count) > m_end)
            return false;
        m_file.seekg(std::streamoff(count), std::ios::cur);
        return bool(m_file);
    }

    void setEnd(std::streamoff end) { m_end = end; }

private:
    int get()
    {
        int const c = m_file.get();
        return c == std::char_traits<char>::eof() ? -1 : c;
    }

    std::ifstream& m_file;
    std::streamoff m_end = 0;
};

bool hasNoLength(int marker)
{
    return (marker >= kFirstRestart && marker <= kLastRestart) || marker == kTemporary;
}

bool isKeptSegment(int marker)
{
    return (marker >= kFirstApp && marker <= kLastApp) || marker == kComment;
}

// ---- The profile's segments, joined as the library's reader joins them

// Each segment opens with its name, NUL-ended, then its sequence number
// (from 1) and how many segments the profile takes.
constexpr char kIccName[] = "ICC_PROFILE";
constexpr std::size_t kIccNameBytes = sizeof kIccName - 1;
constexpr std::size_t kIccSequenceAt = 12;
constexpr std::size_t kIccCountAt = 13;
constexpr std::size_t kIccSegmentHeader = 14;
constexpr int kMostIccSegments = 255;

class IccSegments {
public:
    // One APP2 segment's content, in file order.
    void take(Bytes segment)
    {
        if (m_dropped || !m_refusal.empty() || !named(segment))
            return;
        if (segment.size() < kIccSegmentHeader) {
            // The reader takes the sequence and count from past the
            // segment and its length less the header as a count of bytes
            // to copy, near 4 GiB.
            m_refusal = formatted("The JPEG file's ICC profile has a segment of %zu bytes, shorter than the %zu its "
                                  "header takes, which the image library's JPEG reader reads past its buffer for.",
                                  segment.size(), kIccSegmentHeader);
            return;
        }
        int const sequence = segment[kIccSequenceAt];
        int const count = segment[kIccCountAt];
        if (m_count == 0)
            m_count = count;
        // Where the reader gives up on the profile, it decodes none of it.
        if (count != m_count || sequence < 1 || sequence > m_count || m_present[std::size_t(sequence)]) {
            drop();
            return;
        }
        segment.erase(segment.begin(), segment.begin() + std::ptrdiff_t(kIccSegmentHeader));
        m_present[std::size_t(sequence)] = true;
        m_parts[std::size_t(sequence)] = std::move(segment);
    }

    std::string const& refusal() const { return m_refusal; }

    // The profile the reader hands on to be decoded, in sequence order,
    // or nothing where it decodes none.
    std::optional<Bytes> joined() const
    {
        if (m_dropped || m_count == 0)
            return std::nullopt;
        Bytes profile;
        for (int s = 1; s <= m_count; ++s) {
            if (!m_present[std::size_t(s)])
                return std::nullopt;
            profile.insert(profile.end(), m_parts[std::size_t(s)].begin(), m_parts[std::size_t(s)].end());
        }
        if (profile.empty())
            return std::nullopt;
        return profile;
    }

private:
    // The reader compares the segment as a C string with the name. One
    // shorter than the name ends that comparison a byte past it, which
    // changes nothing after; one of just the name's letters may match on
    // whatever byte lies past it, so it is taken as matching.
    static bool named(Bytes const& segment)
    {
        if (segment.size() < kIccNameBytes || std::memcmp(segment.data(), kIccName, kIccNameBytes) != 0)
            return false;
        return segment.size() == kIccNameBytes || segment[kIccNameBytes] == 0;
    }

    void drop()
    {
        m_dropped = true;
        m_parts = {}; // never decoded, so its bytes need not be held
    }

    int m_count = 0;
    bool m_dropped = false;
    std::string m_refusal;
    std::array<bool, kMostIccSegments + 1> m_present{};
    std::array<Bytes, kMostIccSegments + 1> m_parts;
};

// The profile as the JPEG decoder would hand it on, or nothing where the
// decoder stops before its first scan (and so before the profile is read),
// or the refusal of a segment the reader reads past.
struct Gathered {
    std::optional<Bytes> profile;
    std::string refusal;
};

Gathered gather(std::ifstream& file, std::streamoff end)
{
    MarkerStream stream(file);
    stream.setEnd(end);
    IccSegments segments;
    for (;;) {
        std::optional<int> const marker = stream.next();
        // A second mark or the image's end before any scan: the decoder
        // reports the file itself.
        if (!marker || *marker == kStartOfImage || *marker == kEndOfImage)
            return {};
        if (*marker == kStartOfScan)
            break;
        if (hasNoLength(*marker))
            continue;
        std::optional<std::uint32_t> const length = stream.length();
        if (!length)
            return {};
        if (*length < kLengthBytes) {
            // A kept segment with a length too short for itself is kept
            // empty and read on from; any other the decoder stops at.
            if (isKeptSegment(*marker))
                continue;
            return {};
        }
        std::uint32_t const content = *length - kLengthBytes;
        if (*marker == kIccApp) {
            Bytes segment(content);
            if (!stream.read(segment.data(), segment.size()))
                return {};
            segments.take(std::move(segment));
        } else if (!stream.skip(content)) {
            return {};
        }
    }
    if (!segments.refusal().empty())
        return {std::nullopt, segments.refusal()};
    return {segments.joined(), {}};
}

// ---- The profile, read as the library decodes it

// A 128-byte header: the profile's own size first, its mark at 36; then a
// 4-byte tag count and 12-byte entries of signature, offset and length.
constexpr std::size_t kProfileHeader = 128;
constexpr std::size_t kProfileSizeAt = 0;
constexpr std::size_t kProfileMarkAt = 36;
constexpr std::uint32_t kProfileMark = 0x61637370; // "acsp"
constexpr std::size_t kTagCountAt = 128;
constexpr std::size_t kTagTableAt = 132;
constexpr std::size_t kTagEntry = 12;
constexpr std::size_t kTagOffsetAt = 4;
constexpr std::size_t kTagLengthAt = 8;
// Every tag starts with its type. The reader takes text after an 8-byte
// prefix for "text" and a 12-byte one for "desc". A "mluc" tag gives its
// record count at 8 and record size at 12, then 12-byte records from 16:
// language, country, text length in bytes and text offset from the tag.
constexpr std::size_t kTagType = 4;
constexpr std::uint64_t kTextPrefix = 8;
constexpr std::uint64_t kDescPrefix = 12;
constexpr std::size_t kLocalizedCountAt = 8;
constexpr std::uint32_t kLocalizedRecord = 12;
constexpr std::size_t kRecordLengthAt = 4;
constexpr std::size_t kRecordOffsetAt = 8;
constexpr std::uint32_t kEnglish = ('e' << 8) | 'n';

struct Tag {
    std::uint32_t offset;
    std::uint32_t length;
};

// How the reader leaves one tag: on to the next, stopping the whole
// profile (it gives up on what it finds malformed), or past its buffer.
struct TagRead {
    bool stops = false;
    std::string refusal;
};

TagRead stops()
{
    return {true, {}};
}

// A text the reader copies whole: `prefix` bytes into the tag, the tag's
// length less the prefix long, taken in 32 bits so a tag shorter than its
// prefix gives a length near 4 GiB.
TagRead prefixedText(Bytes const& profile, Tag tag, char const* type, std::uint64_t prefix)
{
    std::uint64_t const length = std::uint32_t(tag.length - std::uint32_t(prefix));
    if (length == 0 || tag.offset + prefix + length <= profile.size())
        return {};
    if (tag.length < prefix)
        return {false, formatted("The JPEG file's ICC profile has a '%s' tag at %u of %u bytes, shorter than the "
                                 "%llu before its text, which the image library reads past its buffer for.",
                                 type, tag.offset, tag.length, static_cast<unsigned long long>(prefix))};
    return {false, formatted("The JPEG file's ICC profile has a '%s' tag at %u of %u bytes past its %zu bytes, "
                             "which the image library reads past its buffer for.",
                             type, tag.offset, tag.length, profile.size())};
}

// The reader walks the records inside the profile's bounds (it gives up at
// its end, or on a record size it does not know) but reads the first
// English text from wherever its record points.
TagRead localizedText(Bytes const& profile, Tag tag)
{
    std::uint64_t const countAt = std::uint64_t(tag.offset) + kLocalizedCountAt;
    if (countAt + 8 > profile.size() || bigEndian32(&profile[countAt + 4]) != kLocalizedRecord)
        return stops();
    std::uint32_t const records = bigEndian32(&profile[countAt]);
    std::uint64_t at = countAt + 8;
    for (std::uint32_t r = 0; r < records; ++r, at += kLocalizedRecord) {
        if (at + kLocalizedRecord > profile.size())
            return stops();
        if (bigEndian16(&profile[at]) != kEnglish)
            continue;
        std::uint32_t const bytes = bigEndian32(&profile[at + kRecordLengthAt]) / 2 * 2;
        std::uint64_t const start = std::uint64_t(tag.offset) + bigEndian32(&profile[at + kRecordOffsetAt]);
        if (bytes == 0 || start + bytes <= profile.size())
            return {};
        return {false, formatted("The JPEG file's ICC profile has an English text at %llu of %u bytes past its %zu "
                                 "bytes, which the image library reads past its buffer for.",
                                 static_cast<unsigned long long>(start), bytes, profile.size())};
    }
    return {};
}

// What the reader reads of one tag that its own check let through.
TagRead readTag(Bytes const& profile, Tag tag)
{
    if (std::uint64_t(tag.offset) + kTagType > profile.size())
        return {false, formatted("The JPEG file's ICC profile has a tag at %u of %u bytes whose type lies past its "
                                 "%zu bytes, which the image library reads past its buffer for.",
                                 tag.offset, tag.length, profile.size())};
    std::string const type(reinterpret_cast<char const*>(&profile[tag.offset]), kTagType);
    if (type == "text")
        return prefixedText(profile, tag, "text", kTextPrefix);
    if (type == "desc")
        return prefixedText(profile, tag, "desc", kDescPrefix);
    if (type == "mluc")
        return localizedText(profile, tag);
    return {};
}

std::string profilePast(Bytes const& profile)
{
    // A profile too small, without its mark or of another size than its
    // header says the reader leaves undecoded.
    if (profile.size() < kTagTableAt || bigEndian32(&profile[kProfileMarkAt]) != kProfileMark ||
        bigEndian32(&profile[kProfileSizeAt]) != profile.size())
        return {};
    static_assert(kTagCountAt >= kProfileHeader, "the tag count follows the header");
    std::uint32_t const count = bigEndian32(&profile[kTagCountAt]);
    std::uint64_t at = kTagTableAt;
    // The reader stops where the table runs past the profile, so a count
    // larger than the table is walked only as far as the table goes.
    for (std::uint32_t i = 0; i < count && at + kTagEntry <= profile.size(); ++i, at += kTagEntry) {
        Tag const tag{bigEndian32(&profile[at + kTagOffsetAt]), bigEndian32(&profile[at + kTagLengthAt])};
        // The reader's own check, in its 32 bits: past it, it stops.
        if (std::uint32_t(tag.offset + tag.length) > profile.size())
            return {};
        TagRead const read = readTag(profile, tag);
        if (read.stops || !read.refusal.empty())
            return read.refusal;
    }
    return {};
}

} // namespace

std::string jpegIccRefusal(std::string const& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    std::streamoff const end = file.tellg();
    file.seekg(0);
    unsigned char mark[2] = {};
    if (!file.read(reinterpret_cast<char*>(mark), sizeof mark) || mark[0] != kMarkerByte ||
        mark[1] != kStartOfImage)
        return {};
    Gathered const gathered = gather(file, end);
    if (!gathered.refusal.empty())
        return gathered.refusal;
    return gathered.profile ? profilePast(*gathered.profile) : std::string();
}

} // namespace tq::imageio
