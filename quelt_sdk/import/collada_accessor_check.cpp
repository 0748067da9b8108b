#include "quelt_sdk/import/collada_accessor_check.h"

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

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                         : a * b;
}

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
        for (int c = in.get(); c != eof; c = in.get()) {
            if (c != '<')
                continue;
            int const after = in.peek();
            if (after == '!') {
                in.get();
                int const kind = in.peek();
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

private:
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
    bool inPrimitive = false;
    Primitive primitive;
    XmlTags tags(*in.rdbuf());
    XmlTags::Tag tag;
    while (tags.next(tag)) {
        if (result.primitive.empty() && isPrimitive(tag.name) && !tag.closing) {
            auto const count = static_cast<std::uint64_t>(xmlInteger(attributeOr(tag, "count", "0"), false));
            primitive = Primitive{tag.name, count, 0};
            inPrimitive = !tag.selfClosing;
            if (tag.selfClosing)
                result.primitive = primitiveProblem(primitive, fileBytes);
        } else if (inPrimitive && tag.name == primitive.name && tag.closing) {
            inPrimitive = false;
            result.primitive = primitiveProblem(primitive, fileBytes);
        } else if (inPrimitive && tag.name == "p" && !tag.closing) {
            ++primitive.lists;
        }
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
    result.found = !result.primitive.empty();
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
    return "its Collada array '" + found.array + "' has a count of " + std::to_string(found.count) +
           ", but an accessor reads " + std::to_string(found.reach) + " of its values";
}

} // namespace tq::quelt_sdk
