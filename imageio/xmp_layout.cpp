// The XMP packets of PNG and JPEG files, found where the image library's
// readers find them, and how deeply each nests its elements as the
// library's XMP reader parses them. That reader builds the element tree
// without recursing but then walks it by recursing once a level, so depth
// alone decides whether the walk fits the stack of the thread that opens
// the file.

#include "imageio/xmp_layout.h"

#include "imageio/byte_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

#include <zlib.h>

namespace tq::imageio {

namespace {

// Past this many bytes of XMP in one file (raw or inflated) the check stops
// and refuses: sound files hold some kilobytes, and the bound keeps the time
// and memory the check takes independent of what the file claims.
constexpr std::size_t kScannedXmpCap = std::size_t(64) << 20;
constexpr char const* kScannedXmpCapText = "64 MiB";

bool startsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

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
constexpr std::size_t kPngChunkHeadBytes = 8;
constexpr std::size_t kPngCrcBytes = 4;
// The key the library's PNG reader hands to its XMP reader, compared
// without regard to case.
constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";
// Keywords are 1 to 79 bytes and a NUL.
constexpr std::size_t kPngKeywordBytes = 80;
// The PNG decoder the library uses keeps no more of a chunk than this,
// raw or inflated (its default, which the library's reader leaves as it
// is): a longer text chunk is dropped, or ends the reading, and so never
// reaches the XMP reader.
constexpr std::size_t kPngTextLimit = 8000000;
constexpr std::size_t kInflateWindow = std::size_t(64) << 10;

bool isPngTextChunk(std::string_view type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

bool isXmpKeyword(std::string_view keyword)
{
    return keyword.size() == kPngXmpKeyword.size()
           && std::equal(keyword.begin(), keyword.end(), kPngXmpKeyword.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
              });
}

// The stream inflated; nothing when it inflates past what the decoder
// keeps. A damaged stream gives what inflated before the damage, more than
// the decoder, which drops the chunk, passes on.
std::optional<std::string> inflated(std::string_view compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::string();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string text;
    std::string window(kInflateWindow, '\0');
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(window.data());
        stream.avail_out = uInt(window.size());
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(window, 0, window.size() - stream.avail_out);
        if (text.size() > kPngTextLimit) {
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    return text;
}

// The text of an XMP chunk whose data after the keyword's NUL is `rest`, as
// the decoder hands it on; nothing when it drops the chunk.
std::optional<std::string> pngChunkText(std::string_view type, std::string_view rest)
{
    if (type == "tEXt")
        return std::string(rest);
    if (type == "zTXt")
        return rest.empty() ? std::nullopt : inflated(rest.substr(1)); // after the method byte
    // iTXt: a compression flag and method, then a language and a translated
    // keyword, each ended by a NUL.
    constexpr std::size_t kFlagAndMethod = 2;
    if (rest.size() < kFlagAndMethod)
        return std::nullopt;
    bool const compressed = rest[0] != 0;
    std::size_t const language = rest.find('\0', kFlagAndMethod);
    std::size_t const translated = language == std::string_view::npos ? language : rest.find('\0', language + 1);
    if (translated == std::string_view::npos)
        return std::nullopt;
    std::string_view const text = rest.substr(translated + 1);
    return compressed ? inflated(text) : std::string(text);
}

std::string pngRefusal(std::ifstream& in)
{
    PacketTally tally("PNG");
    std::string data;
    for (;;) {
        unsigned char head[kPngChunkHeadBytes];
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            break;
        std::uint64_t const length = bigEndian32(head);
        std::string_view const type(reinterpret_cast<char const*>(head + 4), 4);
        if (type == "IEND")
            break;
        std::uint64_t left = length + kPngCrcBytes;
        if (isPngTextChunk(type) && length <= kPngTextLimit) {
            data.resize(std::min<std::size_t>(length, kPngKeywordBytes));
            in.read(data.data(), std::streamsize(data.size()));
            data.resize(std::size_t(in.gcount()));
            left -= data.size();
            std::size_t const keywordEnd = data.find('\0');
            if (keywordEnd != std::string::npos && isXmpKeyword(std::string_view(data).substr(0, keywordEnd))) {
                std::size_t const had = data.size();
                data.resize(length);
                in.read(data.data() + had, std::streamsize(length - had));
                data.resize(had + std::size_t(in.gcount()));
                left -= std::uint64_t(in.gcount());
                std::optional<std::string> const text =
                    pngChunkText(type, std::string_view(data).substr(keywordEnd + 1));
                if (text && !tally.add(*text))
                    break;
            }
        }
        if (!in.seekg(std::streamoff(left), std::ios::cur))
            break;
    }
    return tally.refusal();
}

// ---- JPEG

// The decoder reads the markers before the first scan, finding each as it
// does: past any bytes that are not 0xFF, past fill bytes, and not the
// 0xFF 0x00 of data. The library hands on every APP1 segment that starts
// with the XMP namespace and its NUL, each on its own.
constexpr int kJpegMarker = 0xFF;
constexpr int kJpegApp1 = 0xE1;
constexpr int kJpegStartOfScan = 0xDA;
constexpr int kJpegEndOfImage = 0xD9;
constexpr int kJpegStartOfImage = 0xD8;
constexpr int kJpegFirstRestart = 0xD0;
constexpr int kJpegLastRestart = 0xD7;
constexpr int kJpegTemporary = 0x01;
constexpr std::size_t kJpegLengthBytes = 2;
constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

// The next marker's code; EOF at the file's end.
int nextJpegMarker(std::ifstream& in)
{
    for (;;) {
        int c = in.get();
        while (c != kJpegMarker && c != EOF)
            c = in.get();
        while (c == kJpegMarker)
            c = in.get();
        if (c != 0)
            return c;
    }
}

bool jpegMarkerHasLength(int marker)
{
    return marker != kJpegTemporary && marker != kJpegStartOfImage
           && !(marker >= kJpegFirstRestart && marker <= kJpegLastRestart);
}

std::string jpegRefusal(std::ifstream& in)
{
    PacketTally tally("JPEG");
    std::string data;
    for (;;) {
        int const marker = nextJpegMarker(in);
        if (marker == EOF || marker == kJpegStartOfScan || marker == kJpegEndOfImage)
            break;
        if (!jpegMarkerHasLength(marker))
            continue;
        unsigned char lengthBytes[kJpegLengthBytes];
        if (!in.read(reinterpret_cast<char*>(lengthBytes), sizeof lengthBytes))
            break;
        // A length too short to hold itself is read as holding nothing, so
        // the walk goes on where the decoder may.
        std::size_t const length = std::max<std::size_t>(bigEndian16(lengthBytes), kJpegLengthBytes) - kJpegLengthBytes;
        if (marker == kJpegApp1) {
            data.resize(length);
            in.read(data.data(), std::streamsize(length));
            data.resize(std::size_t(in.gcount()));
            if (startsWith(data, kJpegXmpHeader) && !tally.add(data))
                break;
            in.clear();
        } else if (!in.seekg(std::streamoff(length), std::ios::cur)) {
            break;
        }
    }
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
    return std::string();
}

} // namespace tq::imageio
