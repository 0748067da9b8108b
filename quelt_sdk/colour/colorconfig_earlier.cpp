// The earlier built-in configuration's names in the current ones.

#include "quelt_sdk/colour/colorconfig_earlier.h"

#include <OpenColorIO/OpenColorIO.h>

#include <array>
#include <cstddef>
#include <sstream>
#include <utility>

namespace tq::quelt_sdk::impl {

namespace {

// Each earlier colour space: its name, its aliases, and the colour space of
// the current configurations that converts as it did (from and to the same
// ACES2065-1 reference, to within their matrices' rounding).
constexpr std::size_t kMostAliases = 4;
struct EarlierSpace {
    char const* name;
    std::array<char const*, kMostAliases> aliases; // null past the last
    char const* now;
    // Built on the linear Rec.709 space where `now` is missing.
    bool rec709Curve = false;
};

constexpr EarlierSpace kEarlier[] = {
    {"ACES2065-1", {"aces2065_1", "ACES - ACES2065-1", "lin_ap0"}, "ACES2065-1"},
    {"ACEScg", {"ACES - ACEScg", "lin_ap1"}, "ACEScg"},
    {"ACEScct", {"ACES - ACEScct", "acescct_ap1"}, "ACEScct"},
    {"Linear Rec.709 (sRGB)", {"linear", "lin_rec709", "lin_srgb", "Utility - Linear - sRGB"}, "Linear Rec.709 (sRGB)"},
    {"sRGB", {"sRGB Encoded Rec.709 (sRGB)", "srgb_tx", "Utility - sRGB - Texture", "srgb_texture"}, "sRGB - Texture"},
    {"Rec709", {"Rec.709 Encoded Rec.709", "rec709_tx", "Utility - Rec.709 - Camera"}, "Camera Rec.709", true},
    {"CIE-XYZ-D65", {"cie_xyz_d65"}, "CIE-XYZ-D65"},
    {"Non-Colour Data", {"Raw", "Utility - Raw"}, "Raw"},
};

// The configuration the Rec.709 camera curve is missing from still holds
// the linear Rec.709 space it encodes. ITU-R BT.709's camera curve is a
// power with a linear segment, written as OpenColorIO writes it (the
// encoding is its inverse direction).
constexpr char const* kRec709Block = R"(  - !<ColorSpace>
    name: %NAME%
    aliases: [%ALIASES%]
    family: Utility
    equalitygroup: ""
    bitdepth: 32f
    description: Rec.709 primaries, D65 white, Rec.709 camera curve (a colour space of earlier releases).
    isdata: false
    encoding: sdr-video
    allocation: uniform
    from_scene_reference: !<GroupTransform>
      children:
        - !<ColorSpaceTransform> {src: ACES2065-1, dst: Linear Rec.709 (sRGB)}
        - !<ExponentWithLinearTransform> {gamma: 2.22222222222222, offset: 0.099, direction: inverse}

)";
constexpr char const* kRec709Base = "Linear Rec.709 (sRGB)";

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameNoCase(std::string const& a, char const* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return i == a.size() && b[i] == '\0';
}

bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string joined(std::vector<std::string> const& names, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < names.size(); ++i)
        out += (out.empty() ? "" : ", ") + names[i];
    return out;
}

void replaceAll(std::string& text, std::string const& what, std::string const& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Appends `names` to the alias list of the colour space `space`, written
// as the configurations write it: its name line, then its aliases on one.
bool appendAliases(std::string& text, std::string const& space, std::vector<std::string> const& names)
{
    std::string const nameLine = "\n    name: " + space + "\n";
    std::size_t const at = text.find(nameLine);
    std::string const aliasesStart = "    aliases: [";
    std::size_t const line = at + nameLine.size();
    if (at == std::string::npos || text.compare(line, aliasesStart.size(), aliasesStart) != 0)
        return false;
    std::size_t const close = text.find("]\n", line);
    if (close == std::string::npos || text.find('\n', line) < close)
        return false;
    bool const empty = close == line + aliasesStart.size();
    text.insert(close, (empty ? "" : ", ") + joined(names, 0));
    return true;
}

// Adds the Rec.709-encoded space to the end of the colour spaces, and to
// the inactive ones.
bool appendRec709(std::string& text, std::vector<std::string> const& names)
{
    std::string const section = "\ncolorspaces:\n";
    std::size_t const start = text.find(section);
    if (start == std::string::npos)
        return false;
    // The section ends where the next top-level key begins.
    std::size_t end = start + section.size();
    while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) {
        std::size_t const next = text.find('\n', end);
        end = next == std::string::npos ? text.size() : next + 1;
    }
    std::string const inactiveStart = "\ninactive_colorspaces: [";
    std::size_t const inactive = text.find(inactiveStart);
    std::size_t const inactiveClose = inactive == std::string::npos ? inactive : text.find("]\n", inactive);
    if (inactiveClose == std::string::npos || text.find('\n', inactive + 1) < inactiveClose)
        return false;
    std::string block(kRec709Block);
    replaceAll(block, "%NAME%", names.front());
    replaceAll(block, "%ALIASES%", joined(names, 1));
    if (text.compare(end - 2, 2, "\n\n") != 0)
        block = "\n" + block;
    bool const empty = inactiveClose == inactive + inactiveStart.size();
    std::string const entry = (empty ? "" : ", ") + names.front();
    // The later place first, so that the earlier one still stands where it
    // was found: the inactive list may come before the colour spaces or
    // after them.
    if (inactiveClose > end) {
        text.insert(inactiveClose, entry);
        text.insert(end, block);
    } else {
        text.insert(end, block);
        text.insert(inactiveClose, entry);
    }
    return true;
}

} // namespace

PreparedConfig withEarlierNames(std::string text)
{
    std::istringstream published(text);
    OCIO_NAMESPACE::ConstConfigRcPtr const config = OCIO_NAMESPACE::Config::CreateFromStream(published);
    std::vector<std::string> spaces;
    for (int i = 0, n = config->getNumColorSpaces(); i < n; ++i) {
        char const* raw = config->getColorSpaceNameByIndex(i);
        spaces.emplace_back(raw != nullptr ? raw : "");
    }
    for (EarlierSpace const& earlier : kEarlier) {
        std::vector<std::string> missing;
        auto const note = [&](char const* name) {
            if (!config->getColorSpace(name))
                missing.emplace_back(name);
        };
        note(earlier.name);
        for (char const* alias : earlier.aliases)
            if (alias != nullptr)
                note(alias);
        if (missing.empty())
            continue;
        if (config->getColorSpace(earlier.now))
            appendAliases(text, config->getColorSpace(earlier.now)->getName(), missing);
        else if (earlier.rec709Curve && missing.front() == earlier.name && config->getColorSpace(kRec709Base))
            appendRec709(text, missing);
    }
    return {std::move(text), std::move(spaces)};
}

std::vector<std::string> const& earlierColorSpaceNames()
{
    static std::vector<std::string> const s_names = [] {
        std::vector<std::string> names;
        for (EarlierSpace const& earlier : kEarlier)
            names.emplace_back(earlier.name);
        return names;
    }();
    return s_names;
}

std::string earlierColorSpace(std::string const& name)
{
    for (EarlierSpace const& earlier : kEarlier)
        if (sameNoCase(name, earlier.name))
            return earlier.name;
    return std::string();
}

std::string colorSpaceInPath(std::string const& path, std::vector<std::string> const& names)
{
    std::string lowered(path);
    for (char& c : lowered)
        c = lower(c);
    std::string best;
    std::size_t bestEnd = 0;
    for (std::string const& name : names) {
        if (name.empty() || name.size() > lowered.size())
            continue;
        std::string wanted(name);
        for (char& c : wanted)
            c = lower(c);
        for (std::size_t at = lowered.rfind(wanted); at != std::string::npos;
             at = at == 0 ? std::string::npos : lowered.rfind(wanted, at - 1)) {
            std::size_t const end = at + wanted.size();
            bool const whole = (at == 0 || !isWordChar(lowered[at - 1])) && (end == lowered.size() || !isWordChar(lowered[end]));
            if (!whole)
                continue;
            if (end > bestEnd || (end == bestEnd && name.size() > best.size())) {
                best = name;
                bestEnd = end;
            }
            break;
        }
    }
    return best;
}

} // namespace tq::quelt_sdk::impl
