/*
 * Scans a Collada document's text once, tag by tag and without building a tree, and collects the
 * view widths of orthographic cameras and the bind shape matrices of skins. readColladaText loads
 * the file into one string, and colladaExtras walks it with a few variables that remember which
 * camera, skin and nodes are open. Optics are gathered by camera id and instances by node label,
 * and the two are joined only after the scan, because a node may instance a camera that the text
 * defines further down.
 */
#include "quelt_sdk/import/collada_extras.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// Model files past this size are not read a second time.
constexpr std::uint64_t maxBytes = std::uint64_t(1) << 30;
// A bind shape is a 4x4 matrix.
constexpr std::size_t matrixValues = 16;
// Collada's magnifications are half the view's sides.
constexpr double halfToWhole = 2.0;

// The value of an attribute in a tag's text, empty when absent.
std::string attribute(std::string_view tag, std::string_view name)
{
    // Each occurrence of the name is tried, since it may be part of a longer name or a value: in
    // node sid="a" id="b", the id inside sid has no space before it and is passed over, so b is
    // returned.
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        bool const starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
        std::size_t i = at + name.size();
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        if (!starts || i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            continue;
        // The value ends at the kind of quote that opened it, so the other kind may stand inside.
        // It is returned as written, character references included.
        std::size_t const close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos)
            return std::string();
        return std::string(tag.substr(i + 1, close - i - 1));
    }
    return std::string();
}

// What the scan has found for one camera. Zero stands for an element that was absent or held no
// usable number, as number never returns a negative.
struct Optics {
    bool orthographic = false;
    double xmag = 0.0;
    double ymag = 0.0;
    double aspect = 0.0;
};

// Gives 0.0 for text that starts with no number and for a value that is negative, zero or not
// finite, so callers need only test for > 0. The copy gives strtod the terminator that a view into
// the document lacks.
double number(std::string_view text)
{
    std::string const copy(text.substr(0, 64));
    char* end = nullptr;
    double const value = std::strtod(copy.c_str(), &end);
    return end != copy.c_str() && std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// The numbers of a matrix's text, row by row; empty unless there are 16.
std::vector<double> matrixOf(std::string_view text)
{
    std::vector<double> values;
    std::string const copy(text.substr(0, 4096));
    char const* at = copy.c_str();
    // Each strtod call skips leading space and takes one number; when it takes none, end stays at
    // the start and the loop stops.
    for (;;) {
        char* end = nullptr;
        double const value = std::strtod(at, &end);
        if (end == at)
            break;
        if (!std::isfinite(value))
            return {};
        values.push_back(value);
        at = end;
    }
    return values.size() == matrixValues ? values : std::vector<double>();
}

} // namespace

std::string readColladaText(std::string const& path)
{
    // Opened at its end so that tellg gives the size, and in binary so that this size matches the
    // bytes read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::string();
    std::streamoff const size = in.tellg();
    // A failed tellg gives -1, so the sign is tested before the cast to unsigned.
    if (size <= 0 || static_cast<std::uint64_t>(size) > maxBytes)
        return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return std::string();
    return bytes;
}

ColladaExtras colladaExtras(std::string const& text)
{
    // Filled through operator[], so a camera gets its entry when its first optics element is met.
    std::unordered_map<std::string, Optics> optics; // by camera id
    std::vector<std::pair<std::string, std::string>> instances; // node name or id, camera id
    std::vector<std::pair<std::string, std::string>> nodes;     // open <node>s: id, name
    // Empty outside a camera and for one without an id, whose optics are then ignored.
    std::string camera;   // the <camera> being read
    std::string field;    // the optics element whose text is next
    bool inOrthographic = false;
    std::string skinned;  // the geometry of the <skin> being read
    ColladaExtras out;

    // Markup that holds no element: its end, or npos when at is none.
    auto markupEnd = [&](std::size_t at) {
        // The order matters: "<!" also begins comments and character data, so it comes last. Tried
        // earlier, it would end a comment such as <!-- a > b --> at its first '>'.
        static std::pair<char const*, char const*> const kinds[] = {
            {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
        for (auto const& [open, close] : kinds) {
            if (text.compare(at, std::char_traits<char>::length(open), open) != 0)
                continue;
            // Markup that is never closed runs to the end of the text, which ends the scan.
            std::size_t const end = text.find(close, at);
            return end == std::string::npos ? text.size() : end + std::char_traits<char>::length(close);
        }
        return std::string::npos;
    };

    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        if (std::size_t const skip = markupEnd(at); skip != std::string::npos) {
            at = skip;
            continue;
        }
        {
            // The tag's end, past quoted attribute values.
            std::size_t end = at + 1;
            // A '>' inside quotes belongs to the value, so name="a>b" does not end the tag.
            char quote = 0;
            for (; end < text.size(); ++end) {
                char const c = text[end];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A tag cut off by the end of the text stops the scan, but what was gathered before it
            // is still joined below.
            if (end >= text.size())
                break;
            std::string_view const tag(text.data() + at + 1, end - at - 1);
            bool const closing = !tag.empty() && tag[0] == '/';
            bool const empty = !tag.empty() && tag.back() == '/';
            std::size_t const nameStart = closing ? 1 : 0;
            std::size_t nameEnd = nameStart;
            while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) &&
                   tag[nameEnd] != '/')
                ++nameEnd;
            std::string const name(tag.substr(nameStart, nameEnd - nameStart));
            if (closing) {
                if (name == "camera")
                    camera.clear();
                else if (name == "skin")
                    skinned.clear();
                else if (name == "orthographic")
                    inOrthographic = false;
                else if (name == "node" && !nodes.empty())
                    nodes.pop_back();
                field.clear();
            } else if (name == "camera") {
                camera = attribute(tag, "id");
            } else if (name == "skin" && !empty) {
                skinned = attribute(tag, "source");
                if (!skinned.empty() && skinned[0] == '#')
                    skinned.erase(0, 1);
            } else if (name == "bind_shape_matrix" && !skinned.empty() && !empty) {
                field = name;
            } else if (name == "orthographic" && !camera.empty()) {
                optics[camera].orthographic = true;
                // A self-closing element has no closing tag to reset this flag.
                inOrthographic = !empty;
            } else if (inOrthographic && (name == "xmag" || name == "ymag" || name == "aspect_ratio")) {
                field = empty ? std::string() : name;
            } else if (name == "node" && !empty) {
                // A self-closing node is not pushed, since no closing tag would pop it and later
                // cameras would be credited to the wrong node.
                nodes.emplace_back(attribute(tag, "id"), attribute(tag, "name"));
            } else if (name == "instance_camera" && !nodes.empty()) {
                std::string url = attribute(tag, "url");
                if (!url.empty() && url[0] == '#')
                    url.erase(0, 1);
                // Assimp names a camera after its node, by id or by name.
                for (std::string const& label : {nodes.back().first, nodes.back().second})
                    if (!label.empty())
                        instances.emplace_back(label, url);
            }
            // Runs in the same turn as the opening tag, so the text read is what directly follows
            // that tag, up to the next '<'.
            if (!field.empty() && !closing) {
                std::size_t const textEnd = text.find('<', end + 1);
                std::string_view const content = std::string_view(text).substr(
                    end + 1, (textEnd == std::string::npos ? text.size() : textEnd) - end - 1);
                if (field == "bind_shape_matrix") {
                    // Text without exactly 16 finite numbers adds nothing, and emplace keeps the
                    // first matrix when several skins bind one geometry.
                    std::vector<double> const m = matrixOf(content);
                    if (!m.empty())
                        out.bindShapes.emplace(skinned, m);
                } else {
                    double const value = number(content);
                    Optics& o = optics[camera];
                    (field == "xmag" ? o.xmag : field == "ymag" ? o.ymag : o.aspect) = value;
                }
                field.clear();
            }
            at = end + 1;
        }
    }

    // Cameras without an orthographic element are left out here, as are instances whose url
    // matches no gathered id.
    for (auto const& [label, id] : instances) {
        auto const found = optics.find(id);
        if (found == optics.end() || !found->second.orthographic)
            continue;
        Optics const& o = found->second;
        // Exporters write the view's wider side as xmag; a file that gives
        // only the height gives the width through its aspect.
        double const half = o.xmag > 0.0 ? o.xmag : o.ymag * (o.aspect > 0.0 ? std::max(o.aspect, 1.0) : 1.0);
        if (half > 0.0)
            out.orthographicCameras.emplace(label, halfToWhole * half);
    }
    return out;
}

} // namespace tq::quelt_sdk
