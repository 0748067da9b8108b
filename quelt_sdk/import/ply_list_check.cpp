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

// Assimp's line buffer: the vector its line reader resizes to the size of
// its cache before each line and writes the line over the start of, ended by
// a LF. Its header reading erases from the front what it has passed, so what
// stays behind a line is what earlier, longer lines left there, moved forward
// by those erasures and cut to the cache's size; a line that runs out of
// values, or that the file's end leaves without its LF, reads on into it.
// Bytes never written read as NUL, as the resizing fills them in.
class LineBuffer {
public:
    // The bytes written and kept, from the front, whether inside the size
    // or past it; NUL follows them.
    std::string_view text() const { return std::string_view(bytes).substr(front); }
    // The file byte each byte of text() was read from.
    std::uint64_t const* origins() const { return from.data() + front; }
    std::size_t size() const { return length; }

    void erase(std::size_t n)
    {
        n = std::min(n, bytes.size() - front);
        front += n;
        length -= n;
        // Dropped for good once they outweigh what is kept, so that the
        // erasures of a long header cost no more than its bytes.
        if (front > bytes.size() - front) {
            bytes.erase(0, front);
            from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(front));
            front = 0;
        }
    }

    // As std::vector resizes: bytes added are NUL, and bytes past a smaller
    // size stay in its memory, where Assimp's parsing still reads them; a
    // size past the capacity moves the bytes up to the size alone.
    void resize(std::size_t n)
    {
        std::size_t const kept = bytes.size() - front;
        if (n > capacity) {
            capacity = std::max(2 * length, n);
            keep(std::min(kept, length));
        } else if (n > length && kept > length) {
            if (n >= kept) {
                keep(length);
            } else {
                std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(front + length),
                          bytes.begin() + static_cast<std::ptrdiff_t>(front + n), '\0');
            }
        }
        length = n;
    }

    // Writes c, read from the file at origin, at `at`, the place after the
    // last one written; past maxLineKept a line's bytes are not kept.
    void put(std::size_t at, char c, std::uint64_t origin)
    {
        if (at < bytes.size() - front) {
            bytes[front + at] = c;
            from[front + at] = origin;
        } else if (at < maxLineKept) {
            bytes.push_back(c);
            from.push_back(origin);
        }
    }

private:
    void keep(std::size_t n)
    {
        bytes.resize(front + n);
        from.resize(front + n);
    }

    std::string bytes;
    std::vector<std::uint64_t> from;
    std::size_t front = 0;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

// Lines as Assimp's line reader cuts them: CR, LF, NUL and form feed each end
// one, and when a line starts at one of them everything up to the next LF
// goes first, so that CR LF ends one line and a lone empty line between LFs
// vanishes. It reads the file through its cache a block at a time, and
// resizes the line buffer to the block's size before each line: to the
// file's size when the file is smaller than the cache, to the last block's
// once that is read.
class Lines {
public:
    // `ended` leaves the buffer's text as it was: Assimp's reader goes on
    // reading the line it still holds. `dry`: that skip ran off the file's
    // end into the cache's filler, where it finds only empty lines.
    enum class Read { line, ended, dry };

    explicit Lines(FileBytes& file)
        : file(file), block(std::max<std::uint64_t>(std::min(assimpCache, file.size()), 1)),
          lastBlock(file.size() == 0 ? 0 : (file.size() - 1) / block * block)
    {
    }

    // The next line written over the start of `buffer`. A line the file's
    // end cuts is still read, without a LF behind it.
    Read over(LineBuffer& buffer)
    {
        std::uint64_t const size = file.size();
        buffer.resize(loaded > lastBlock ? size - lastBlock : block);
        if (dried || pos >= size) {
            if (dried)
                buffer.put(0, '\n', size);
            return dried ? Read::dry : Read::ended;
        }
        load();
        if (isLineEnd(file.at(pos))) {
            while (pos < size && file.at(pos) != '\n')
                ++pos;
            if (pos >= size) {
                dried = true;
                buffer.put(0, '\n', size);
                return Read::dry;
            }
            if (++pos >= size)
                return Read::ended;
            load();
        }
        for (std::size_t n = 0;;) {
            unsigned char const c = file.at(pos);
            if (isLineEnd(c)) {
                buffer.put(n, '\n', pos++);
                return Read::line;
            }
            buffer.put(n, static_cast<char>(c), pos++);
            if (++n == buffer.size())
                buffer.resize(2 * n);
            if (pos == loaded && pos >= size)
                return Read::line;
            load();
        }
    }

    // The byte after the last line's end.
    std::uint64_t position() const { return pos; }

private:
    // The next block, once the reading has reached it.
    void load()
    {
        if (pos == loaded && loaded < file.size())
            loaded = std::min(loaded + block, file.size());
    }

    FileBytes& file;
    std::uint64_t block;
    std::uint64_t lastBlock;
    std::uint64_t loaded = 0;
    std::uint64_t pos = 0;
    bool dried = false;
};

// A place in a line, or in the line buffer. Past the bytes it holds reads as
// NUL, the end of a line to all of Assimp's parsing.
struct Cursor {
    std::string_view text;
    std::uint64_t const* from = nullptr; // the file byte each byte of text was read from
    std::size_t at = 0;

    static Cursor over(LineBuffer const& buffer) { return Cursor{buffer.text(), buffer.origins()}; }

    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool atEnd() const { return at >= text.size(); }
    std::uint64_t origin() const { return from && at < text.size() ? from[at] : 0; }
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

// Assimp's SkipLine: to the next CR, LF or NUL, then over every CR and LF
// that follows, into what its buffer holds behind the line.
void skipLine(Cursor& c)
{
    while (c.peek() != '\r' && c.peek() != '\n' && c.peek() != '\0')
        ++c.at;
    while (c.peek() == '\r' || c.peek() == '\n')
        ++c.at;
}

std::string_view word(Cursor const& c)
{
    std::size_t end = c.at;
    while (end < c.text.size() && !isSpace(c.text[end]) && !isLineEnd(static_cast<unsigned char>(c.text[end])))
        ++end;
    return c.atEnd() ? std::string_view() : c.text.substr(c.at, end - c.at);
}

// Assimp matches a token only when a space or a line end follows, and steps
// over that one character too unless it is a NUL.
bool takeToken(Cursor& c, std::string_view token)
{
    if (word(c) != token)
        return false;
    c.at += token.size() + (c.peek(token.size()) == '\0' ? 0 : 1);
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
    // Whether Assimp's reader writes faces from its instances: a face's
    // list of vertex indices or texture coordinates, any list of a strip.
    bool writesFaces() const
    {
        return isFaces() && std::any_of(properties.begin(), properties.end(), [this](Property const& p) {
                   return p.list && (kind == Kind::tristrips || p.vertexIndices || p.texcoords);
               });
    }
};

// The sizes Assimp's reader gives a face's list of vertex indices and its
// list of texture coordinates, the last of each that the element has.
struct FaceLists {
    static constexpr std::uint64_t absent = ~std::uint64_t(0);
    std::uint64_t indices = absent;
    std::uint64_t texcoords = absent;

    void take(Property const& p, std::uint64_t size)
    {
        if (p.list && p.vertexIndices)
            indices = size;
        else if (p.list && p.texcoords)
            texcoords = size;
    }

    // A list of six to eight coordinates is read two to a corner, each
    // corner's vertex from the index list, which may hold fewer.
    bool readsPastIndices() const
    {
        return indices != absent && texcoords != absent && texcoords / 3 == 2 && indices < (texcoords + 1) / 2;
    }
};

enum class Format : std::uint8_t { ascii, littleEndian, bigEndian };

struct Header {
    Format format = Format::ascii;
    std::vector<Element> elements;
    std::uint64_t bodyAt = 0;
    // The lines ran out before "end_header" as Assimp's reader cuts them:
    // its header loop then reads nothing more and looks on for ever.
    bool runsOut = false;
};

// The property names Assimp knows; it steps over one of them, and over the
// rest of the line after any other.
bool isKnownSemantic(std::string_view name)
{
    static constexpr std::string_view names[] = {
        "red",           "green",          "blue",           "alpha",          "vertex_index",   "vertex_indices",
        "texcoord",      "material_index", "ambient_red",    "ambient_green",  "ambient_blue",   "ambient_alpha",
        "diffuse_red",   "diffuse_green",  "diffuse_blue",   "diffuse_alpha",  "specular_red",   "specular_green",
        "specular_blue", "specular_alpha", "opacity",        "specular_power", "r",              "g",
        "b",             "u",              "s",              "tx",             "texture_u",      "v",
        "t",             "ty",             "texture_v",      "x",              "y",              "z",
        "nx",            "ny",             "nz"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The header's lines as Assimp reads them, in its line buffer: each step
// erases from the buffer's front what it passed, which is erased when the
// next line is read; that line is written over what the erasures left.
struct HeaderText {
    Lines& lines;
    LineBuffer& buffer;
    Cursor c = Cursor::over(buffer);

    Lines::Read next()
    {
        buffer.erase(c.at);
        Lines::Read const read = lines.over(buffer);
        c = Cursor::over(buffer);
        return read;
    }
    bool empty() const { return c.at >= buffer.size(); }
};

// Assimp skips a comment before each header line: all of the line and the
// line ends after it, so that what it reads next is what its buffer holds
// behind that line. A comment that names a texture file it leaves to be
// read as an element.
void skipComment(Cursor& c)
{
    Cursor r = c;
    if (!skipSpaces(r) || !takeToken(r, "comment"))
        return;
    if (!skipSpaces(r))
        skipLine(r);
    if (word(r) == "TextureFile")
        return;
    skipLine(r);
    c = r;
}

Type takeType(Cursor& c)
{
    Type const type = typeNamed(word(c));
    if (type != Type::none)
        takeToken(c, word(c));
    return type;
}

// False ends the element's properties: a line that is none, or one of a type
// Assimp does not know.
bool parseProperty(Cursor& c, Property& p)
{
    if (!skipSpaces(c) || !takeToken(c, "property") || !skipSpaces(c))
        return false;
    if (takeToken(c, "list")) {
        p.list = true;
        p.count = takeType(c);
        if (p.count == Type::none) {
            skipLine(c);
            return false;
        }
        if (!skipSpaces(c))
            return false;
    }
    p.value = takeType(c);
    if (p.value == Type::none) {
        skipLine(c);
        return false;
    }
    if (!skipSpaces(c))
        return false;
    std::string_view const name = word(c);
    p.vertexPart = isVertexPart(name);
    p.vertexIndices = name == "vertex_index" || name == "vertex_indices";
    p.texcoords = name == "texcoord";
    if (isKnownSemantic(name))
        takeToken(c, name);
    else
        skipLine(c);
    skipSpacesAndLineEnds(c);
    return true;
}

enum class Step { element, other, unended };

// An element line and the property lines after it. Assimp reads an unknown
// element's count from its name, and ends the properties at the first line
// that is none, which the header's reading then goes on from.
Step parseElement(HeaderText& t, Header& header, std::size_t& linesRead)
{
    Cursor& c = t.c;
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
    if (element.kind == Kind::textureFile) {
        skipSpacesAndLineEnds(c);
        return Step::element;
    }
    // The count is read where it stands, and not erased.
    Cursor count = c;
    element.instances = wrappingUnsigned(count);
    skipSpacesAndLineEnds(c);
    for (Property p;; p = Property()) {
        if (++linesRead > maxHeaderLines || t.next() != Lines::Read::line)
            return Step::unended;
        skipComment(c);
        if (!parseProperty(c, p))
            break;
        element.properties.push_back(p);
    }
    header.elements.push_back(std::move(element));
    return Step::element;
}

// Assimp reads the magic line and the format line into buffers of their
// own, then the header up to "end_header" in the line buffer that the body
// is read from after it; false for a file it reads no body of.
bool parseHeader(HeaderText& t, Header& header)
{
    LineBuffer magic;
    LineBuffer format;
    if (t.lines.over(magic) != Lines::Read::line || t.lines.over(format) != Lines::Read::line)
        return false;
    Cursor c = Cursor::over(format);
    skipSpacesAndLineEnds(c);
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
    auto const runOut = [&header] {
        header.runsOut = true;
        return false;
    };
    if (t.next() != Lines::Read::line)
        return runOut();
    // It reads on while its buffer holds anything; a header that has
    // erased all of it is over.
    while (!t.empty()) {
        skipComment(t.c);
        Step const step = parseElement(t, header, linesRead);
        if (step == Step::unended)
            return runOut();
        if (step == Step::element)
            continue;
        if (takeToken(t.c, "end_header"))
            break;
        if (++linesRead > maxHeaderLines || t.next() != Lines::Read::line)
            return runOut();
    }
    header.bodyAt = t.lines.position();
    if (header.format == Format::ascii)
        skipSpacesAndLineEnds(t.c);
    return true;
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

    // A face as Assimp's reader puts it into the mesh.
    void face(Element const& element, FaceLists const& lists)
    {
        if (element.kind == Kind::face && lists.readsPastIndices())
            counts.texcoordsPastIndices = true;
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

// One element instance read as Assimp reads it from its line buffer, its
// lists' counts added `times` over. A property Assimp finds no value for
// keeps a default, and the next one is read from the same place; after a
// value it steps over the line's end, so that a line with fewer values than
// properties, or one that the file's end leaves without its LF, reads the
// rest from what the buffer holds behind it. A list that fails so holds
// one default value, and one more than its count when its line runs out
// within it.
Outcome readTextInstance(Cursor c, Element const& element, std::uint64_t times, Tally& tally, FaceLists& lists)
{
    std::uint32_t ignored = 0;
    for (Property const& p : element.properties) {
        if (!skipSpaces(c)) {
            lists.take(p, 1);
            continue;
        }
        if (!p.list) {
            if (!readTextCount(c, p.value, ignored))
                return Outcome::throws;
            skipSpacesAndLineEnds(c);
            continue;
        }
        std::uint64_t const countAt = c.origin();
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
        lists.take(p, ranOut ? std::uint64_t(count) + 1 : count);
        // A list that runs out of its line leaves the place at its end.
        if (!ranOut)
            skipSpacesAndLineEnds(c);
    }
    return Outcome::read;
}

bool throwsOn(Cursor const& c, Element const& element)
{
    Tally unbounded(saturatedCount);
    FaceLists lists;
    return readTextInstance(c, element, 1, unbounded, lists) == Outcome::throws;
}

// Each instance on a line of its own, read from Assimp's line buffer as the
// header's reading left it. An element Assimp has no use for, of an unknown
// name or without properties, takes its lines unread, each cut out of the
// buffer as a comment is. Past the file's end Assimp reads every instance
// left from the buffer it last held.
void walkText(HeaderText& t, Header const& header, Tally& tally)
{
    Lines::Read read = t.next();
    bool meshMade = false;
    for (Element const& element : header.elements) {
        bool const skipped = element.kind == Kind::unknown || element.properties.empty();
        for (std::uint64_t left = element.instances; left > 0; --left) {
            // Past the file's end Assimp reads what its line buffer holds;
            // the walk follows the known elements' instances there, not the
            // lines it cuts out for skipped ones.
            if (read != Lines::Read::line)
                tally.counts.bodyEndsEarly = true;
            if (read == Lines::Read::dry || (skipped && read == Lines::Read::ended))
                return;
            if (skipped) {
                skipComment(t.c);
                skipLine(t.c);
                read = t.next();
                continue;
            }
            FaceLists lists;
            if (read == Lines::Read::ended) {
                bool const once = (element.isFaces() && !meshMade) || throwsOn(t.c, element);
                Outcome const outcome = readTextInstance(t.c, element, once ? 1 : left, tally, lists);
                if (outcome == Outcome::read && meshMade)
                    tally.face(element, lists);
                if (outcome != Outcome::read || once)
                    return;
                meshMade = meshMade || element.makesMesh();
                break;
            }
            if (readTextInstance(t.c, element, 1, tally, lists) != Outcome::read)
                return;
            // Assimp stops at a face read before its mesh exists.
            if (element.isFaces() && !meshMade)
                return;
            tally.face(element, lists);
            meshMade = meshMade || element.makesMesh();
            read = t.next();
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
            FaceLists lists;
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
                lists.take(p, count);
            }
            if (stopsAtFirst)
                return;
            tally.face(element, lists);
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
    LineBuffer buffer;
    HeaderText text{lines, buffer};
    Header header;
    if (!parseHeader(text, header)) {
        tally.counts.headerRunsOut = header.runsOut;
        return tally.counts;
    }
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
        tally.counts.faceElements += element.instances > 0 && element.writesFaces();
        tally.counts.instances = saturatingAdd(tally.counts.instances, element.instances);
    }
    if (header.format == Format::ascii)
        walkText(text, header, tally);
    else
        walkBinary(file, header, tally);
    return tally.counts;
}

} // namespace tq::quelt_sdk
