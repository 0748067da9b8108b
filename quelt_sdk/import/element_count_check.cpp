#include "quelt_sdk/import/element_count_check.h"

#include "quelt_sdk/import/ply_list_check.h"
#include "quelt_sdk/import/saturating.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace tq::quelt_sdk {

namespace {

// A header line longer than this is not a header line; the scan stops there
// instead of reading a binary body as text.
constexpr std::size_t maxHeaderLine = 4096;
// Neither header has any business being longer.
constexpr std::size_t maxHeaderLines = 100000;

// Digits at the front of text, saturated; false when there are none.
bool leadingCount(std::string const& text, std::size_t& at, std::uint64_t& value)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::size_t const start = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        std::uint64_t const digit = static_cast<std::uint64_t>(text[at] - '0');
        value = value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                    ? std::numeric_limits<std::uint64_t>::max()
                    : value * 10 + digit;
        ++at;
    }
    return at > start;
}

bool readLine(std::istream& in, std::string& line)
{
    line.clear();
    char c = 0;
    while (in.get(c)) {
        if (c == '\n' || c == '\r')
            return true;
        if (line.size() >= maxHeaderLine)
            return false;
        line.push_back(c);
    }
    return !line.empty();
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The counts of every "element <name> <count>" line up to "end_header", and
// whether that line came before the file, the line limit or a line too long
// for a header ended the scan.
std::uint64_t plyElements(std::istream& in, bool& ended, bool& endLineEnds)
{
    std::uint64_t sum = 0;
    std::string line;
    ended = false;
    endLineEnds = true;
    for (std::size_t n = 0; n < maxHeaderLines && readLine(in, line); ++n) {
        std::string const first = line.substr(0, line.find_first_of(" \t"));
        // Assimp's reader ends the header at "end_header" in lower case
        // only: "END_HEADER" leaves it looking for ever.
        if (first == "end_header") {
            ended = true;
            // Only a line that the file's end cut short leaves the stream
            // at its end here.
            endLineEnds = !in.eof();
            break;
        }
        if (lower(first) != "element")
            continue;
        // "element", the name, then the count. Assimp steps past the name
        // only when it is one it knows (vertex, face and a few more, none of
        // which starts with a digit): after any other name it reads the count
        // from the name's own first letters, so "element 4444face 1" is 4,444
        // elements to it, and a name of digits sized its array by them.
        std::size_t at = line.find_first_not_of(" \t", 7);
        std::uint64_t count = 0;
        if (std::size_t name = at; name != std::string::npos && leadingCount(line, name, count))
            sum = saturatingAdd(sum, count);
        at = at == std::string::npos ? line.size() : line.find_first_of(" \t", at);
        if (at != std::string::npos && leadingCount(line, at, count))
            sum = saturatingAdd(sum, count);
    }
    return sum;
}

// The vertex and face counts after the "OFF" keyword (and its variants such
// as "COFF" or "NOFF"), on its line or the next lines that are not comments.
// Without the extension, only a file that names itself OFF is read so.
std::uint64_t offElements(std::istream& in, bool byExtension, bool& isOff)
{
    std::string line;
    std::string rest;
    bool keyword = false;
    std::uint64_t sum = 0;
    int counts = 0;
    for (std::size_t n = 0; n < maxHeaderLines && counts < 2 && readLine(in, line); ++n) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] == '#')
            continue;
        if (!keyword) {
            std::size_t const end = line.find_first_of(" \t", at);
            std::string const word = lower(line.substr(at, end == std::string::npos ? end : end - at));
            if (word.size() >= 3 && word.compare(word.size() - 3, 3, "off") == 0) {
                keyword = true;
                at = end == std::string::npos ? line.size() : end;
            }
        }
        if (!keyword && !byExtension)
            break;
        std::uint64_t count = 0;
        while (counts < 2 && leadingCount(line, at, count)) {
            sum = saturatingAdd(sum, count);
            ++counts;
        }
        if (counts == 0 && !keyword)
            break;
    }
    isOff = keyword || byExtension;
    return sum;
}

} // namespace

DeclaredElements declaredElements(std::string const& path)
{
    DeclaredElements result;
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return result;
    result.bytes = static_cast<std::uint64_t>(status.st_size);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return result;
    // Assimp's PLY reader takes a file by the first three letters of its
    // first line alone, whatever follows them. Its line reader steps over a
    // line end the file starts with, up to and past the first LF.
    int const first = in.peek();
    if (first == '\r' || first == '\n' || first == '\0' || first == '\f') {
        for (int c = in.get(); c != std::char_traits<char>::eof() && c != '\n';)
            c = in.get();
    }
    char magic[3] = {};
    in.read(magic, 3);
    bool const ply = in.gcount() == 3 && lower(std::string(magic, 3)) == "ply";
    std::string const suffix = path.size() >= 4 ? lower(path.substr(path.size() - 4)) : std::string();
    in.clear();
    in.seekg(0);
    if (ply) {
        result.checked = true;
        result.elements = plyElements(in, result.headerEnds, result.endLineEnds);
        // A file refused for its header already is not walked.
        if (result.fits() && result.headerEnds && result.endLineEnds) {
            PlyListCounts const lists = plyListCounts(path, result.bytes, result.bytes);
            result.listEntries = lists.entries;
            result.listPassAt = lists.at;
            result.texcoordsWithoutIndices = lists.texcoordsWithoutIndices;
            result.vertexElements = lists.vertexElements;
            result.faceElements = lists.faceElements;
            result.texcoordsPastIndices = lists.texcoordsPastIndices;
            result.bodyEndsEarly = lists.bodyEndsEarly;
            result.headerRunsOut = lists.headerRunsOut;
            // The header's counts as Assimp reads them, which a count read
            // from its line buffer's remnants can take past the plain scan's.
            result.elements = std::max(result.elements, lists.instances);
        }
    } else {
        result.elements = offElements(in, suffix == ".off", result.checked);
    }
    return result;
}

} // namespace tq::quelt_sdk
