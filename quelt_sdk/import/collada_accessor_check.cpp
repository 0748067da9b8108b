#include "quelt_sdk/import/collada_accessor_check.h"

#include "quelt_sdk/import/saturating.h"
#include "quelt_sdk/import/text_until_nul.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Assimp's reader takes a file for Collada when its first bytes hold
// "<collada" in any case.
constexpr std::size_t sniffBytes = 200;
// Names and values past these lengths are no element, id or number the
// check looks for; only their start is kept.
constexpr std::size_t maxNameKept = 64;
constexpr std::size_t maxValueKept = 4096;
// An element of "float4x4" type takes sixteen values.
constexpr std::uint64_t matrixValues = 16;

constexpr int eof = TextUntilNul::end;

// An integer attribute as the XML parser under Assimp reads one: spaces,
// a sign, then hexadecimal after "0x" or decimal digits up to the first
// other character; out of range saturates, and a negative number read as
// unsigned is 0.
std::int64_t xmlInteger(std::string const& text, bool isSigned)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool const negative = at < text.size() && text[at] == '-';
    at += at < text.size() && (text[at] == '-' || text[at] == '+');
    std::uint64_t const limit = isSigned ? std::uint64_t{std::numeric_limits<std::int32_t>::max()}
                                         : std::uint64_t{std::numeric_limits<std::uint32_t>::max()};
    bool const hex = at + 1 < text.size() && text[at] == '0' && (text[at + 1] | ' ') == 'x';
    at += hex ? 2 : 0;
    unsigned const base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        int const c = std::tolower(static_cast<unsigned char>(text[at]));
        int const digit = std::isdigit(c) ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = std::min(value * base + static_cast<std::uint64_t>(digit), limit + 1);
    }
    if (negative)
        return isSigned ? -static_cast<std::int64_t>(std::min(value, limit + 1)) : 0;
    return static_cast<std::int64_t>(std::min(value, limit));
}

// The value of an attribute with its character references replaced, as the
// XML parser gives it to Assimp.
std::string unescaped(std::string const& raw)
{
    static std::pair<char const*, char> const named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::size_t const end = raw[i] == '&' ? raw.find(';', i) : std::string::npos;
        if (end == std::string::npos) {
            out.push_back(raw[i]);
            continue;
        }
        std::string const name = raw.substr(i + 1, end - i - 1);
        bool replaced = false;
        for (auto const& [entity, c] : named)
            if (name == entity) {
                out.push_back(c);
                replaced = true;
            }
        if (!replaced && name.size() > 1 && name[0] == '#') {
            bool const hex = name[1] == 'x';
            unsigned long const code = std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            // Only the characters a number or a plain id is made of matter.
            if (code > 0 && code < 128) {
                out.push_back(static_cast<char>(code));
                replaced = true;
            }
        }
        if (!replaced) {
            out.push_back(raw[i]);
            continue;
        }
        i = end;
    }
    return out;
}

// The tags of an XML text in order, with the attributes of each; comments,
// character data and declarations are stepped over.
class XmlTags {
public:
    explicit XmlTags(std::streambuf& in) : in(in) {}

    struct Tag {
        std::string name;
        bool closing = false;     // </name>
        bool selfClosing = false; // <name/>
        std::vector<std::pair<std::string, std::string>> attributes;

        std::string const* attribute(char const* wanted) const
        {
            // The first of two attributes of one name is the one read.
            for (auto const& [key, value] : attributes)
                if (key == wanted)
                    return &value;
            return nullptr;
        }
    };

    // False at the end of the text, or where it stops being XML.
    bool next(Tag& tag)
    {
        strayCharacter = 0;
        numberSum = 0;
        for (int c = in.get(); c != eof; c = in.get()) {
            if (c != '<') {
                noteText(c);
                continue;
            }
            endNumber();
            int const after = in.peek();
            if (after == '!') {
                in.get();
                int const kind = in.peek();
                // No index list has any use for a character data section:
                // one counts as a character no list holds.
                if (kind == '[' && strayCharacter == 0)
                    strayCharacter = '[';
                if (!skipPast(kind == '-' ? "-->" : kind == '[' ? "]]>" : ">"))
                    return false;
                continue;
            }
            if (after == '?') {
                if (!skipPast("?>"))
                    return false;
                continue;
            }
            tag = Tag{};
            tag.closing = after == '/';
            if (tag.closing)
                in.get();
            tag.name = word();
            return attributes(tag);
        }
        return false;
    }

    // The first character of the text before the tag `next` gave last that
    // is none of those an index list is written with (digits, signs, spaces
    // and line ends, as Assimp's reader steps over them), references
    // replaced; 0 when there is none.
    int textStray() const { return strayCharacter; }
    // The sum of the numbers in that text, each read as Assimp reads a count
    // (digits into 32 bits, wrapping), saturated.
    std::uint64_t textNumberSum() const { return numberSum; }

private:
    static bool inIndexList(int c)
    {
        return std::isdigit(c) || c == '+' || c == '-' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
               c == '\f';
    }

    void endNumber()
    {
        numberSum = saturatingAdd(numberSum, number);
        number = 0;
    }

    void noteText(int c)
    {
        if (std::isdigit(c))
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        else if (c != '&')
            endNumber();
        if (strayCharacter != 0)
            return;
        if (c == '&') {
            // A reference's name is letters, digits and '#' up to ';': only
            // those are taken, so that a tag after a bare '&' is still seen.
            std::string reference = "&";
            constexpr std::size_t longestReference = 10;
            while (reference.size() < longestReference && (std::isalnum(in.peek()) || in.peek() == '#'))
                reference.push_back(static_cast<char>(in.get()));
            if (in.peek() == ';') {
                reference.push_back(static_cast<char>(in.get()));
                std::string const replaced = unescaped(reference);
                if (replaced.size() == 1) {
                    noteText(static_cast<unsigned char>(replaced[0]));
                    return;
                }
            }
            endNumber();
            strayCharacter = '&';
            return;
        }
        if (!inIndexList(c))
            strayCharacter = c;
    }

    bool skipPast(char const* end)
    {
        // The last characters read, compared whole: "--->" ends a comment.
        std::string const wanted(end);
        std::string last;
        for (int c = in.get(); c != eof; c = in.get()) {
            last.push_back(static_cast<char>(c));
            if (last.size() > wanted.size())
                last.erase(last.begin());
            if (last == wanted)
                return true;
        }
        return false;
    }

    static bool ends(int c) { return c == eof || std::isspace(c) || c == '/' || c == '>' || c == '='; }

    std::string word()
    {
        std::string text;
        for (int c = in.peek(); !ends(c); in.get(), c = in.peek())
            if (text.size() < maxNameKept)
                text.push_back(static_cast<char>(c));
        return text;
    }

    void spaces()
    {
        while (std::isspace(in.peek()))
            in.get();
    }

    // The attributes up to the tag's end, quotes respected; false where
    // the tag does not end or an attribute has no quoted value.
    bool attributes(Tag& tag)
    {
        for (;;) {
            spaces();
            int const c = in.peek();
            if (c == eof)
                return false;
            if (c == '>' || c == '/') {
                in.get();
                if (c == '>')
                    return true;
                tag.selfClosing = true;
                continue;
            }
            std::string key = word();
            spaces();
            if (in.get() != '=')
                return false;
            spaces();
            int const quote = in.get();
            if (quote != '"' && quote != '\'')
                return false;
            std::string value;
            for (int v = in.get(); v != quote; v = in.get()) {
                if (v == eof)
                    return false;
                if (value.size() < maxValueKept)
                    value.push_back(static_cast<char>(v));
            }
            tag.attributes.emplace_back(std::move(key), unescaped(value));
        }
    }

    TextUntilNul in;
    int strayCharacter = 0;
    std::uint64_t numberSum = 0;
    std::uint32_t number = 0; // the number being read, wrapping as Assimp's
};

struct Accessor {
    std::string source; // the array's id, without the leading '#'
    std::int64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t stride = 1;
    std::uint64_t width = 0; // values one element's params take

    // How many values of its array reading every element takes.
    std::uint64_t reach() const
    {
        if (count == 0)
            return 0;
        // Assimp keeps a negative count as a huge unsigned one.
        if (count < 0)
            return std::numeric_limits<std::uint64_t>::max();
        std::uint64_t const last = saturatingMul(stride, static_cast<std::uint64_t>(count) - 1);
        return saturatingAdd(saturatingAdd(offset, last), std::max<std::uint64_t>(width, 1));
    }
};

std::string attributeOr(XmlTags::Tag const& tag, char const* name, char const* fallback)
{
    std::string const* const value = tag.attribute(name);
    return value ? *value : std::string(fallback);
}

bool isColladaFile(std::string const& path, std::ifstream& in)
{
    char head[sniffBytes] = {};
    in.read(head, sizeof head);
    std::size_t const got = in ? sizeof head : static_cast<std::size_t>(in.gcount());
    std::string sniffed;
    for (std::size_t i = 0; i < got; ++i)
        if (head[i] != '\0')
            sniffed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(head[i]))));
    std::string suffix = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    in.clear();
    in.seekg(0);
    return suffix == ".dae" || suffix == ".xml" || sniffed.find("<collada") != std::string::npos;
}

// A primitive element open in the file: its name, stated count and the <p>
// lists met so far (at any depth: Assimp walks every element below it).
struct Primitive {
    std::string name;
    std::uint64_t count = 0;
    std::uint64_t lists = 0;
    bool vertexInput = false; // an <input> of semantic "VERTEX" met so far
};

bool isPrimitive(std::string const& name)
{
    return name == "lines" || name == "linestrips" || name == "polygons" || name == "polylist" || name == "triangles" ||
           name == "trifans" || name == "tristrips";
}

// Why Assimp cannot read the primitive element; empty when it can. Each
// primitive takes at least one index of two bytes ("0 "), so no honest
// count passes the file's size; <triangles> and <polylist> take their
// primitives from one <p> list, <polygons> one from each.
std::string primitiveProblem(Primitive const& primitive, std::uint64_t fileBytes)
{
    if (primitive.count > fileBytes)
        return "its Collada <" + primitive.name + "> states " + std::to_string(primitive.count) +
               " primitives, more than its file of " + std::to_string(fileBytes) + " bytes can hold";
    bool const checked = primitive.name == "triangles" || primitive.name == "polylist" || primitive.name == "polygons";
    if (!checked || primitive.count == 0)
        return {};
    std::uint64_t const wanted = primitive.name == "polygons" ? primitive.count : 1;
    if (primitive.lists == wanted)
        return {};
    return "its Collada <" + primitive.name + "> states " + std::to_string(primitive.count) + " primitives but holds " +
           std::to_string(primitive.lists) + " <p> lists for them";
}

// Assimp reads a <p> list with the inputs met before it, and takes each
// corner's vertex from the offset of its "VERTEX" input; without one, from
// the index before the corner's, which for the first is before the list.
std::string vertexInputProblem(Primitive const& primitive)
{
    return "its Collada <" + primitive.name + "> has a <p> list before any input of semantic \"VERTEX\", and Assimp's "
           "reader would read indices before the list's start";
}

// Assimp reads a <p> list number by number until its text ends, and a
// character that neither a number nor a space takes stops it where it is:
// it reads no further and keeps adding the same index until memory runs out.
std::string listProblem(Primitive const& primitive, int stray)
{
    std::string const shown = std::isprint(stray) ? "'" + std::string(1, static_cast<char>(stray)) + "'"
                                                  : "the character " + std::to_string(stray);
    return "a <p> list of its Collada <" + primitive.name + "> holds " + shown +
           ", which is no part of an index, and Assimp's reader would fill memory on it";
}

// A skin's <vertex_weights>: Assimp sizes a list by its count before it
// reads a vertex, and a second by the sum of its <vcount> numbers before it
// reads a weight. Every vertex takes a number and every weight a pair of
// them, so no honest count or sum passes the file's size.
class SkinWeights {
public:
    // The tag the walk met, with the sum of the numbers in the text before
    // it; the problem, as a clause, where there is one.
    void take(XmlTags::Tag const& tag, std::uint64_t textSum, std::uint64_t fileBytes, std::string& problem)
    {
        if (inCounts)
            sum = saturatingAdd(sum, textSum);
        if (tag.name == "vertex_weights" && !tag.closing) {
            // Read as a signed integer: a negative count makes Assimp's
            // list throw, which its reader catches.
            std::int64_t const count = xmlInteger(attributeOr(tag, "count", "0"), true);
            open = count > 0 && !tag.selfClosing;
            sum = 0;
            if (count > 0 && static_cast<std::uint64_t>(count) > fileBytes)
                problem = "its Collada <vertex_weights> states " + std::to_string(count) +
                          " vertices, more than its file of " + std::to_string(fileBytes) + " bytes can hold";
        } else if (tag.name == "vertex_weights") {
            open = inCounts = false;
        } else if (open && tag.name == "vcount") {
            inCounts = !tag.closing && !tag.selfClosing;
            if (tag.closing && sum > fileBytes)
                problem = "the <vcount> of its Collada <vertex_weights> gives " + std::to_string(sum) +
                          " weights, more than its file of " + std::to_string(fileBytes) + " bytes can hold";
        }
    }

private:
    bool open = false;     // within a <vertex_weights> that states vertices
    bool inCounts = false; // within its <vcount>
    std::uint64_t sum = 0;
};

} // namespace

ColladaOverreach colladaOverreach(std::string const& path)
{
    ColladaOverreach result;
    std::ifstream in(path, std::ios::binary);
    if (!in || !isColladaFile(path, in))
        return result;
    // Several arrays of one id: the one Assimp reads at the time is not
    // known here, so the least count stands for all.
    std::unordered_map<std::string, std::uint64_t> arrays;
    std::vector<Accessor> accessors;
    bool inAccessor = false;
    Accessor current;
    in.seekg(0, std::ios::end);
    std::uint64_t const fileBytes = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    SkinWeights weights;
    bool inPrimitive = false;
    bool inList = false; // within a <p> of the primitive element open
    Primitive primitive;
    XmlTags tags(*in.rdbuf());
    XmlTags::Tag tag;
    while (tags.next(tag)) {
        // The text before this tag is the open list's. Assimp reads the
        // lists of an element only when it states primitives.
        if (inList && primitive.count > 0 && result.primitive.empty() && tags.textStray() != 0)
            result.primitive = listProblem(primitive, tags.textStray());
        if (result.primitive.empty() && isPrimitive(tag.name) && !tag.closing) {
            auto const count = static_cast<std::uint64_t>(xmlInteger(attributeOr(tag, "count", "0"), false));
            primitive = Primitive{tag.name, count, 0};
            inPrimitive = !tag.selfClosing;
            if (tag.selfClosing)
                result.primitive = primitiveProblem(primitive, fileBytes);
        } else if (inPrimitive && tag.name == primitive.name && tag.closing) {
            inPrimitive = false;
            inList = false;
            if (result.primitive.empty())
                result.primitive = primitiveProblem(primitive, fileBytes);
        } else if (inPrimitive && tag.name == "p") {
            inList = !tag.closing && !tag.selfClosing;
            primitive.lists += tag.closing ? 0 : 1;
            // Only an element that states primitives reads its lists' indices.
            if (!tag.closing && primitive.count > 0 && !primitive.vertexInput && result.primitive.empty())
                result.primitive = vertexInputProblem(primitive);
        } else if (inPrimitive && tag.name == "input" && !tag.closing) {
            primitive.vertexInput = primitive.vertexInput || attributeOr(tag, "semantic", "") == "VERTEX";
        }
        if (result.weights.empty())
            weights.take(tag, tags.textNumberSum(), fileBytes, result.weights);
        if (tag.name == "float_array" || tag.name == "Name_array" || tag.name == "IDREF_array") {
            if (tag.closing)
                continue;
            auto const count = static_cast<std::uint64_t>(xmlInteger(attributeOr(tag, "count", ""), false));
            auto const [at, added] = arrays.emplace(attributeOr(tag, "id", ""), count);
            if (!added)
                at->second = std::min(at->second, count);
        } else if (tag.name == "accessor") {
            // Its closing tag, or another accessor, ends the one open.
            if (inAccessor)
                accessors.push_back(std::move(current));
            inAccessor = false;
            std::string const source = attributeOr(tag, "source", "");
            // Assimp refuses an accessor whose source is no local reference.
            if (tag.closing || source.empty() || source[0] != '#')
                continue;
            current = Accessor{source.substr(1), xmlInteger(attributeOr(tag, "count", ""), true),
                               static_cast<std::uint64_t>(xmlInteger(attributeOr(tag, "offset", "0"), false)),
                               static_cast<std::uint64_t>(xmlInteger(attributeOr(tag, "stride", "1"), false)), 0};
            if (tag.selfClosing)
                accessors.push_back(std::move(current));
            else
                inAccessor = true;
        } else if (tag.name == "param" && inAccessor && !tag.closing) {
            current.width += attributeOr(tag, "type", "") == "float4x4" ? matrixValues : 1;
        }
    }
    if (inAccessor)
        accessors.push_back(std::move(current));
    // A primitive element the file ends inside is one Assimp does not read
    // to its end either: its parser refuses the file.
    result.found = !result.primitive.empty() || !result.weights.empty();
    for (Accessor const& accessor : accessors) {
        auto const array = arrays.find(accessor.source);
        if (array == arrays.end() || accessor.reach() <= array->second)
            continue;
        result.found = true;
        result.array = accessor.source;
        result.count = array->second;
        result.reach = accessor.reach();
        break;
    }
    return result;
}

std::string colladaAccessorProblem(std::string const& path)
{
    ColladaOverreach const found = colladaOverreach(path);
    if (!found.found)
        return {};
    if (!found.primitive.empty())
        return found.primitive;
    if (!found.weights.empty())
        return found.weights;
    return "its Collada array '" + found.array + "' has a count of " + std::to_string(found.count) +
           ", but an accessor reads " + std::to_string(found.reach) + " of its values";
}

} // namespace tq::quelt_sdk
