#include "quelt_sdk/import/collada_accessor_check.h"

#include "quelt_sdk/import/collada_xml_tags.h"
#include "quelt_sdk/import/saturating.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// An element of "float4x4" type takes sixteen values.
constexpr std::uint64_t matrixValues = 16;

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
