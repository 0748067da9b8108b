#include "quelt_sdk/import/ply_list_check.h"

#include "quelt_sdk/import/saturating.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Assimp's PLY reader reads its file through a cache of this size, and a
// binary body on past the file's end into what the cache holds there: the
// line feeds it was filled with when the file is smaller, else what the
// block before the last left behind the last.
constexpr std::uint64_t assimpCache = std::uint64_t{1} << 20;
// The walk's own reads, enough to pass a large body in few of them.
constexpr std::size_t chunkBytes = std::size_t{1} << 16;
// Only the start of a longer line is kept, so that memory stays bounded
// whatever the file; the counts in that start are still counted.
constexpr std::size_t maxLineKept = std::size_t{1} << 20;
// As many header lines as the element count reads.
constexpr std::size_t maxHeaderLines = 100000;
// Assimp's real numbers keep this many fraction digits.
constexpr unsigned fractionDigits = 15;
constexpr std::array<double, fractionDigits + 1> tenths = {
    0.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

// The file's bytes, a chunk at a time. Bytes gone since its size was taken
// read as NUL.
class FileBytes {
public:
    FileBytes(std::string const& path, std::uint64_t size) : in(path, std::ios::binary), bytes(size) {}

    bool ok() const { return in.is_open(); }
    std::uint64_t size() const { return bytes; }

    unsigned char at(std::uint64_t pos)
    {
        if (pos - start >= filled)
            fill(pos);
        return static_cast<unsigned char>(chunk[pos - start]);
    }

private:
    void fill(std::uint64_t pos)
    {
        in.clear();
        in.seekg(static_cast<std::streamoff>(pos));
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        start = pos;
        filled = static_cast<std::uint64_t>(std::max<std::streamsize>(in.gcount(), 0));
        if (filled == 0) {
            chunk[0] = '\0';
            filled = 1;
        }
    }

    std::ifstream in;
    std::uint64_t bytes;
    std::vector<char> chunk = std::vector<char>(chunkBytes);
    std::uint64_t start = 0;
    std::uint64_t filled = 0;
};

bool isLineEnd(unsigned char c)
{
    return c == '\r' || c == '\n' || c == '\0' || c == '\f';
}

// Lines as Assimp's line reader cuts them: CR, LF, NUL and form feed each end
// one, and when a line starts at one of them everything up to the next LF
// goes first, so that CR LF ends one line and a lone empty line between LFs
// vanishes.
class Lines {
public:
    // `ended` leaves the text as it was: Assimp's reader goes on reading the
    // line it still holds. `dry`: that skip ran off the file's end into the
    // cache's filler, where it finds only empty lines.
    enum class Read { line, ended, dry };

    explicit Lines(FileBytes& file) : file(file) {}

    // The next line alone.
    Read next(std::string& text) { return read(text, false); }

    // The next line written over the start of `buffer` and ended with a LF,
    // as Assimp keeps its line: what stays behind that LF is the rest of
    // longer lines before, and a line the file's end cuts gets no LF.
    Read over(std::string& buffer) { return read(buffer, true); }

    std::uint64_t lineStart() const { return start; }
    // The byte after the last line's end.
    std::uint64_t position() const { return pos; }

private:
    Read read(std::string& text, bool withEnd)
    {
        std::uint64_t const size = file.size();
        if (pos >= size)
            return Read::ended;
        if (isLineEnd(file.at(pos))) {
            while (pos < size && file.at(pos) != '\n')
                ++pos;
            if (pos >= size)
                return Read::dry;
            if (++pos >= size)
                return Read::ended;
        }
        start = pos;
        if (!withEnd)
            text.clear();
        for (std::size_t n = 0; pos < size; ++pos, ++n) {
            unsigned char const c = file.at(pos);
            if (isLineEnd(c)) {
                ++pos;
                if (withEnd)
                    put(text, n, '\n');
                return Read::line;
            }
            put(text, n, static_cast<char>(c));
        }
        // The file ends the line; Assimp still reads it.
        return Read::line;
    }

    static void put(std::string& text, std::size_t at, char c)
    {
        if (at < text.size())
            text[at] = c;
        else if (at < maxLineKept)
            text.push_back(c);
    }

    FileBytes& file;
    std::uint64_t pos = 0;
    std::uint64_t start = 0;
};

// A place in one line. Past its end reads as NUL, the end of a line to all of
// Assimp's parsing.
struct Cursor {
    std::string const* text = nullptr;
    std::size_t at = 0;

    char peek(std::size_t ahead = 0) const { return at + ahead < text->size() ? (*text)[at + ahead] : '\0'; }
    bool atEnd() const { return at >= text->size(); }
    void toEnd() { at = text->size(); }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// False at the line's end.
bool skipSpaces(Cursor& c)
{
    while (isSpace(c.peek()))
        ++c.at;
    return !isLineEnd(static_cast<unsigned char>(c.peek()));
}

// Assimp's step after each value: over spaces and line ends alike, into
// what its buffer holds behind the line.
void skipSpacesAndLineEnds(Cursor& c)
{
    while (isSpace(c.peek()) || c.peek() == '\r' || c.peek() == '\n')
        ++c.at;
}

std::string_view word(Cursor const& c)
{
    std::size_t end = c.at;
    while (end < c.text->size() && !isSpace((*c.text)[end]) && !isLineEnd(static_cast<unsigned char>((*c.text)[end])))
        ++end;
    return c.atEnd() ? std::string_view() : std::string_view(*c.text).substr(c.at, end - c.at);
}

// Assimp matches a token only when a space or the line's end follows, and
// steps over that one character too.
bool takeToken(Cursor& c, std::string_view token)
{
    if (word(c) != token)
        return false;
    c.at = std::min(c.at + token.size() + 1, c.text->size());
    return true;
}

bool startsWith(Cursor const& c, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (c.peek(i) != text[i])
            return false;
    return true;
}

bool startsNoCase(Cursor const& c, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const got = c.peek(i);
        if ((got >= 'A' && got <= 'Z' ? static_cast<char>(got - 'A' + 'a') : got) != text[i])
            return false;
    }
    return true;
}

// Assimp's strtoul10: decimal digits, wrapping at 32 bits without a word.
std::uint32_t wrappingUnsigned(Cursor& c)
{
    std::uint32_t value = 0;
    for (; isDigit(c.peek()); ++c.at)
        value = value * 10u + static_cast<std::uint32_t>(c.peek() - '0');
    return value;
}

// Its strtol10, a sign and the same digits, as the unsigned int Assimp
// turns it into: -1 is 4,294,967,295.
std::uint32_t wrappingSigned(Cursor& c)
{
    bool const negative = c.peek() == '-';
    if (negative || c.peek() == '+')
        ++c.at;
    std::uint32_t const value = wrappingUnsigned(c);
    return negative ? 0u - value : value;
}

// The 64-bit digits of Assimp's real numbers: false where it throws for want
// of a digit; on overflow it gives 0 and leaves the cursor where it was.
// `most` bounds the digits taken; the rest are passed over.
bool digits64(Cursor& c, std::uint64_t& value, unsigned* most = nullptr)
{
    if (!isDigit(c.peek()))
        return false;
    Cursor r = c;
    unsigned taken = 0;
    value = 0;
    for (; isDigit(r.peek()); ++r.at) {
        std::uint64_t const next = value * 10u + static_cast<std::uint64_t>(r.peek() - '0');
        if (next < value) {
            value = 0;
            return true;
        }
        value = next;
        if (most && *most == ++taken) {
            for (++r.at; isDigit(r.peek()); ++r.at) {
            }
            c = r;
            return true;
        }
    }
    if (most)
        *most = taken;
    c = r;
    return true;
}

// Assimp's fast_atoreal_move, in the precision it reads a type in: false
// where it throws, which ends its reading of the file.
template <class Real>
bool assimpReal(Cursor& c, Real& out)
{
    Cursor r = c;
    bool const negative = r.peek() == '-';
    if (negative || r.peek() == '+')
        ++r.at;
    if (startsNoCase(r, "nan")) {
        out = std::numeric_limits<Real>::quiet_NaN();
        c.at = r.at + 3;
        return true;
    }
    if (startsNoCase(r, "inf")) {
        r.at += 3;
        if (startsNoCase(r, "inity"))
            r.at += 5;
        out = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
        c = r;
        return true;
    }
    auto const isPoint = [](char ch) { return ch == '.' || ch == ','; };
    if (!isDigit(r.peek()) && !(isPoint(r.peek()) && isDigit(r.peek(1))))
        return false;
    Real value = 0;
    if (!isPoint(r.peek())) {
        std::uint64_t whole = 0;
        digits64(r, whole);
        value = static_cast<Real>(whole);
    }
    if (isPoint(r.peek()) && isDigit(r.peek(1))) {
        ++r.at;
        unsigned kept = fractionDigits;
        std::uint64_t fraction = 0;
        digits64(r, fraction, &kept);
        value += static_cast<Real>(static_cast<double>(fraction) * tenths[kept]);
    } else if (r.peek() == '.') {
        ++r.at;
    }
    if (r.peek() == 'e' || r.peek() == 'E') {
        ++r.at;
        bool const down = r.peek() == '-';
        if (down || r.peek() == '+')
            ++r.at;
        std::uint64_t power = 0;
        if (!digits64(r, power))
            return false;
        Real const exponent = static_cast<Real>(power);
        value *= std::pow(static_cast<Real>(10), down ? -exponent : exponent);
    }
    out = negative ? -value : value;
    c = r;
    return true;
}

// A real count cast to unsigned int as Assimp's x86-64 build does it,
// through a 64-bit signed truncation: a negative count wraps, and NaN or one
// out of that range is 0.
template <class Real>
std::uint32_t unsignedFromReal(Real value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(value > -limit && value < limit))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// The value types Assimp knows; a property of any other ends its element's
// properties.
enum class Type : std::uint8_t { none, int8, uint8, int16, uint16, int32, uint32, float32, float64 };

Type typeNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, Type> names[] = {
        {"char", Type::int8},       {"int8", Type::int8},       {"uchar", Type::uint8},     {"uint8", Type::uint8},
        {"short", Type::int16},     {"int16", Type::int16},     {"ushort", Type::uint16},   {"uint16", Type::uint16},
        {"int", Type::int32},       {"int32", Type::int32},     {"uint", Type::uint32},     {"uint32", Type::uint32},
        {"float", Type::float32},   {"float32", Type::float32}, {"double", Type::float64},  {"float64", Type::float64},
        {"double64", Type::float64}};
    for (auto const& [known, type] : names)
        if (name == known)
            return type;
    return Type::none;
}

std::uint64_t sizeOf(Type type)
{
    switch (type) {
    case Type::int8:
    case Type::uint8:
        return 1;
    case Type::int16:
    case Type::uint16:
        return 2;
    case Type::int32:
    case Type::uint32:
    case Type::float32:
        return 4;
    case Type::float64:
        return 8;
    case Type::none:
        break;
    }
    return 0;
}

// The property names whose vertex values make Assimp create its mesh; faces
// read before it exists end the reading.
bool isVertexPart(std::string_view name)
{
    static constexpr std::string_view names[] = {"x",     "y",  "z", "nx", "ny", "nz",        "red",
                                                 "r",     "green", "g", "blue", "b", "alpha",   "u",
                                                 "s",     "tx", "texture_u", "v", "t", "ty", "texture_v"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

struct Property {
    bool list = false;
    Type count = Type::none;
    Type value = Type::none;
    bool vertexPart = false;
    bool vertexIndices = false; // "vertex_index" or "vertex_indices"
    bool texcoords = false;     // "texcoord"
};

enum class Kind : std::uint8_t { vertex, face, tristrips, edge, material, textureFile, unknown };

Kind kindNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, Kind> names[] = {
        {"vertex", Kind::vertex}, {"face", Kind::face},         {"tristrips", Kind::tristrips},
        {"edge", Kind::edge},     {"material", Kind::material}, {"TextureFile", Kind::textureFile}};
    for (auto const& [known, kind] : names)
        if (name == known)
            return kind;
    return Kind::unknown;
}

struct Element {
    Kind kind = Kind::unknown;
    std::uint32_t instances = 0;
    std::vector<Property> properties;

    bool hasList() const
    {
        return std::any_of(properties.begin(), properties.end(), [](Property const& p) { return p.list; });
    }
    bool makesMesh() const
    {
        return kind == Kind::vertex && std::any_of(properties.begin(), properties.end(), [](Property const& p) {
                   return !p.list && p.vertexPart;
               });
    }
    bool isFaces() const { return kind == Kind::face || kind == Kind::tristrips; }
};

enum class Format : std::uint8_t { ascii, littleEndian, bigEndian };

struct Header {
    Format format = Format::ascii;
    std::vector<Element> elements;
    std::uint64_t bodyAt = 0;
};

// Assimp skips a comment line before each header line, all of it, unless
// the comment names a texture file: that it takes for an element.
void skipComment(Cursor& c)
{
    Cursor r = c;
    if (!skipSpaces(r) || !takeToken(r, "comment"))
        return;
    skipSpaces(r);
    if (word(r) != "TextureFile")
        c.toEnd();
}

// False ends the element's properties: a line that is none, or one of a type
// Assimp does not know.
bool parseProperty(Cursor& c, Property& p)
{
    if (!skipSpaces(c) || !takeToken(c, "property") || !skipSpaces(c))
        return false;
    if (takeToken(c, "list")) {
        p.list = true;
        p.count = typeNamed(word(c));
        if (p.count == Type::none) {
            c.toEnd();
            return false;
        }
        takeToken(c, word(c));
        if (!skipSpaces(c))
            return false;
    }
    p.value = typeNamed(word(c));
    if (p.value == Type::none) {
        c.toEnd();
        return false;
    }
    takeToken(c, word(c));
    if (!skipSpaces(c))
        return false;
    std::string_view const name = word(c);
    p.vertexPart = isVertexPart(name);
    p.vertexIndices = name == "vertex_index" || name == "vertex_indices";
    p.texcoords = name == "texcoord";
    return true;
}

enum class Step { element, other, unended };

// An element line and the property lines after it. Assimp reads an unknown
// element's count from its name, and ends the properties at the first line
// that is none, which the header's reading then goes on from.
Step parseElement(Lines& lines, std::string& line, Cursor& c, Header& header, std::size_t& linesRead)
{
    if (!skipSpaces(c) || (!takeToken(c, "element") && !takeToken(c, "comment")) || !skipSpaces(c))
        return Step::other;
    Element element;
    element.kind = kindNamed(word(c));
    if (element.kind != Kind::unknown)
        takeToken(c, word(c));
    if (!skipSpaces(c))
        return Step::other;
    // A texture file is an element of no instances and no properties, read
    // no further; there is nothing to keep of it.
    if (element.kind == Kind::textureFile)
        return Step::element;
    element.instances = wrappingUnsigned(c);
    for (Property p;; p = Property()) {
        if (++linesRead > maxHeaderLines || lines.next(line) != Lines::Read::line)
            return Step::unended;
        c = Cursor{&line};
        skipComment(c);
        if (!parseProperty(c, p))
            break;
        element.properties.push_back(p);
    }
    header.elements.push_back(std::move(element));
    return Step::element;
}

// Assimp reads the magic line and the format line on their own, then the
// header up to "end_header"; false for a file it reads no body of.
bool parseHeader(Lines& lines, Header& header)
{
    std::string line;
    if (lines.next(line) != Lines::Read::line || lines.next(line) != Lines::Read::line)
        return false;
    Cursor c{&line};
    skipSpaces(c);
    if (!takeToken(c, "format"))
        return false;
    if (takeToken(c, "ascii")) {
        header.format = Format::ascii;
    } else if (startsWith(c, "binary_")) {
        // Any order word but one starting with "b" is little-endian to it.
        char const order = c.peek(7);
        header.format = order == 'b' || order == 'B' ? Format::bigEndian : Format::littleEndian;
    } else {
        return false;
    }
    std::size_t linesRead = 3;
    if (lines.next(line) != Lines::Read::line)
        return false;
    c = Cursor{&line};
    while (linesRead <= maxHeaderLines) {
        skipComment(c);
        Step const step = parseElement(lines, line, c, header, linesRead);
        if (step == Step::unended)
            return false;
        if (step == Step::element)
            continue;
        if (takeToken(c, "end_header")) {
            header.bodyAt = lines.position();
            return true;
        }
        if (++linesRead > maxHeaderLines || lines.next(line) != Lines::Read::line)
            return false;
        c = Cursor{&line};
    }
    return false;
}

class Tally {
public:
    explicit Tally(std::uint64_t limit) : limit(limit) {}

    // True once the counts pass the limit.
    bool add(std::uint64_t count, std::uint64_t where)
    {
        counts.entries = saturatingAdd(counts.entries, count);
        if (counts.entries <= limit)
            return false;
        counts.at = where;
        return true;
    }

    PlyListCounts counts;

private:
    std::uint64_t limit;
};

bool readTextCount(Cursor& c, Type type, std::uint32_t& count)
{
    switch (type) {
    case Type::uint8:
    case Type::uint16:
    case Type::uint32:
        count = wrappingUnsigned(c);
        return true;
    case Type::int8:
    case Type::int16:
    case Type::int32:
        count = wrappingSigned(c);
        return true;
    case Type::float32: {
        float value = 0;
        if (!assimpReal(c, value))
            return false;
        count = unsignedFromReal(value);
        return true;
    }
    case Type::float64: {
        double value = 0;
        if (!assimpReal(c, value))
            return false;
        count = unsignedFromReal(value);
        return true;
    }
    case Type::none:
        break;
    }
    return false;
}

enum class Outcome { read, throws, passed };

// One element instance read from its line as Assimp reads it, its lists'
// counts added `times` over. A property Assimp finds no value for keeps a
// default, and the next one is read from the same place.
Outcome readTextInstance(std::string const& text, Element const& element, std::uint64_t lineAt,
                         std::uint64_t times, Tally& tally)
{
    Cursor c{&text};
    std::uint32_t ignored = 0;
    for (Property const& p : element.properties) {
        if (!skipSpaces(c))
            continue;
        if (!p.list) {
            if (!readTextCount(c, p.value, ignored))
                return Outcome::throws;
            skipSpacesAndLineEnds(c);
            continue;
        }
        std::uint64_t const countAt = lineAt + c.at;
        std::uint32_t count = 0;
        if (!readTextCount(c, p.count, count))
            return Outcome::throws;
        if (tally.add(saturatingMul(count, times), countAt))
            return Outcome::passed;
        bool ranOut = false;
        for (std::uint32_t i = 0; i < count && !ranOut; ++i) {
            ranOut = !skipSpaces(c);
            std::size_t const before = c.at;
            if (!ranOut && !readTextCount(c, p.value, ignored))
                return Outcome::throws;
            // Every entry after one that reads nothing reads the same.
            if (!ranOut && c.at == before)
                break;
        }
        // A list that runs out of its line leaves the place at its end.
        if (!ranOut)
            skipSpacesAndLineEnds(c);
    }
    return Outcome::read;
}

bool throwsOn(std::string const& text, Element const& element)
{
    Tally unbounded(saturatedCount);
    return readTextInstance(text, element, 0, 1, unbounded) == Outcome::throws;
}

// Each instance on a line of its own, read from Assimp's line buffer. An
// element Assimp has no use for, of an unknown name or without properties,
// takes its lines unread; Assimp cuts each out of its buffer, and the walk
// does not follow what that leaves behind, nor what the header's lines
// left. Past the file's end Assimp reads every instance left from the buffer
// it last held.
void walkText(Lines& lines, Header const& header, Tally& tally)
{
    std::string buffer;
    Lines::Read read = lines.over(buffer);
    bool meshMade = false;
    for (Element const& element : header.elements) {
        bool const skipped = element.kind == Kind::unknown || element.properties.empty();
        for (std::uint64_t left = element.instances; left > 0; --left) {
            // Past the file's end Assimp reads what its line buffer holds:
            // the last line, or remnants that the header's lines and the
            // cuts of skipped elements' lines left there, which the walk
            // does not follow.
            if (read != Lines::Read::line)
                tally.counts.bodyEndsEarly = true;
            if (read == Lines::Read::dry || (skipped && read == Lines::Read::ended))
                return;
            if (skipped) {
                buffer.clear();
                read = lines.over(buffer);
                continue;
            }
            if (read == Lines::Read::ended) {
                bool const once = (element.isFaces() && !meshMade) || throwsOn(buffer, element);
                Outcome const outcome = readTextInstance(buffer, element, lines.lineStart(), once ? 1 : left, tally);
                if (outcome != Outcome::read || once)
                    return;
                meshMade = meshMade || element.makesMesh();
                break;
            }
            if (readTextInstance(buffer, element, lines.lineStart(), 1, tally) != Outcome::read)
                return;
            // Assimp stops at a face read before its mesh exists.
            if (element.isFaces() && !meshMade)
                return;
            meshMade = meshMade || element.makesMesh();
            read = lines.over(buffer);
        }
    }
}

// What Assimp reads of a binary body: the file from the body on, then what
// its cache holds past the file's end; it drops the body's first byte when
// that is a line feed.
class Body {
public:
    Body(FileBytes& file, std::uint64_t from, bool bigEndian)
        : file(file), pos(from), lastBlock(file.size() == 0 ? 0 : (file.size() - 1) / assimpCache * assimpCache),
          end(lastBlock + assimpCache), bigEndian(bigEndian)
    {
        if (pos < end && byteAt(pos) == '\n')
            ++pos;
    }

    std::uint64_t position() const { return pos; }

    // False past what Assimp reads, where it throws.
    bool skip(std::uint64_t bytes)
    {
        if (bytes > end - pos)
            return false;
        pos += bytes;
        return true;
    }

    // A list's count as Assimp turns it into unsigned int.
    bool readCount(Type type, std::uint32_t& count)
    {
        std::uint64_t const bytes = sizeOf(type);
        if (bytes > end - pos)
            return false;
        std::uint64_t raw = 0;
        for (std::uint64_t i = 0; i < bytes; ++i) {
            std::uint64_t const byte = byteAt(pos + i);
            raw |= byte << (8 * (bigEndian ? bytes - 1 - i : i));
        }
        pos += bytes;
        count = fromRaw(type, raw);
        return true;
    }

private:
    unsigned char byteAt(std::uint64_t at)
    {
        if (at < file.size())
            return file.at(at);
        return lastBlock == 0 ? static_cast<unsigned char>('\n') : file.at(at - assimpCache);
    }

    static std::uint32_t fromRaw(Type type, std::uint64_t raw)
    {
        switch (type) {
        case Type::int8:
            return static_cast<std::uint32_t>(static_cast<std::int8_t>(raw));
        case Type::int16:
            return static_cast<std::uint32_t>(static_cast<std::int16_t>(raw));
        case Type::float32: {
            float value = 0;
            std::uint32_t const bits = static_cast<std::uint32_t>(raw);
            std::memcpy(&value, &bits, sizeof value);
            return unsignedFromReal(value);
        }
        case Type::float64: {
            double value = 0;
            std::memcpy(&value, &raw, sizeof value);
            return unsignedFromReal(value);
        }
        default:
            return static_cast<std::uint32_t>(raw);
        }
    }

    FileBytes& file;
    std::uint64_t pos;
    std::uint64_t lastBlock;
    std::uint64_t end;
    bool bigEndian;
};

std::uint64_t rowBytes(Element const& element)
{
    std::uint64_t bytes = 0;
    for (Property const& p : element.properties)
        bytes += sizeOf(p.value);
    return bytes;
}

// Every element is read, value by value; one without lists takes the same
// bytes for each instance and is passed in one step.
void walkBinary(FileBytes& file, Header const& header, Tally& tally)
{
    Body body(file, header.bodyAt, header.format == Format::bigEndian);
    bool meshMade = false;
    for (Element const& element : header.elements) {
        if (element.instances == 0)
            continue;
        bool const stopsAtFirst = element.isFaces() && !meshMade;
        if (!element.hasList()) {
            if (stopsAtFirst || !body.skip(saturatingMul(rowBytes(element), element.instances)))
                return;
            meshMade = meshMade || element.makesMesh();
            continue;
        }
        for (std::uint32_t i = 0; i < element.instances; ++i) {
            for (Property const& p : element.properties) {
                if (!p.list) {
                    if (!body.skip(sizeOf(p.value)))
                        return;
                    continue;
                }
                std::uint64_t const countAt = body.position();
                std::uint32_t count = 0;
                if (!body.readCount(p.count, count) || tally.add(count, countAt) ||
                    !body.skip(count * sizeOf(p.value)))
                    return;
            }
            if (stopsAtFirst)
                return;
            meshMade = meshMade || element.makesMesh();
        }
    }
}

} // namespace

PlyListCounts plyListCounts(std::string const& path, std::uint64_t size, std::uint64_t limit)
{
    Tally tally(limit);
    FileBytes file(path, size);
    if (!file.ok())
        return tally.counts;
    Lines lines(file);
    Header header;
    if (!parseHeader(lines, header))
        return tally.counts;
    // Assimp's reader puts a face's texture coordinates at the vertices its
    // index list names, reading that list whether the face has one or not.
    for (Element const& element : header.elements) {
        auto const has = [&](bool Property::*what) {
            return std::any_of(element.properties.begin(), element.properties.end(),
                               [&](Property const& p) { return p.list && p.*what; });
        };
        if (element.kind == Kind::face && has(&Property::texcoords) && !has(&Property::vertexIndices))
            tally.counts.texcoordsWithoutIndices = true;
        tally.counts.vertexElements += element.kind == Kind::vertex;
    }
    if (header.format == Format::ascii)
        walkText(lines, header, tally);
    else
        walkBinary(file, header, tally);
    return tally.counts;
}

} // namespace tq::quelt_sdk
