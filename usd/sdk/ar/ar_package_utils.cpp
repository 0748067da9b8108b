/*
 * Joins and splits paths such as "p.usdz[q.usdz[x]]" purely as text, without touching the file
 * system. Brackets are matched from the closing one at the end of the path, so a stray bracket
 * earlier in the text stays part of a name. ArSplitPackageRelativePath does the full split, and
 * the inner split and the extension lookup build on it. The joins go the other way and nest a new
 * part inside the innermost one.
 */
#include "usd/sdk/ar/ar_package_utils.h"

#include <algorithm>
#include <cctype>

namespace tq::usd {

namespace {

// The position of the "[" that opens the bracket closed by the path's last
// character, or npos when the path does not end in a balanced bracket.
std::size_t outerOpen(std::string_view path)
{
    if (path.empty() || path.back() != ']')
        return std::string_view::npos;
    // The count cannot wrap below zero: the last character is "]", so it starts by rising to one,
    // and the scan returns as soon as it falls back to zero.
    std::size_t depth = 0;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == ']')
            ++depth;
        else if (path[i] == '[' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

} // namespace

bool ArIsPackageRelativePath(std::string_view path)
{
    return outerOpen(path) != std::string_view::npos;
}

std::string ArJoinPackageRelativePath(std::string_view packagePath, std::string_view packagedPath)
{
    if (packagePath.empty())
        return std::string(packagedPath);
    if (packagedPath.empty())
        return std::string(packagePath);
    if (!ArIsPackageRelativePath(packagePath))
        return std::string(packagePath) + "[" + std::string(packagedPath) + "]";
    // Nest inside the innermost part: before its run of closing brackets.
    std::size_t closing = 0;
    // For "p.usdz[q.usdz]" and "x" the run is one bracket long, so head is "p.usdz[q.usdz" and the
    // result is head, "[x]" and the "]" put back.
    while (closing < packagePath.size() && packagePath[packagePath.size() - 1 - closing] == ']')
        ++closing;
    std::string_view const head = packagePath.substr(0, packagePath.size() - closing);
    return std::string(head) + "[" + std::string(packagedPath) + "]" + std::string(closing, ']');
}

std::string ArJoinPackageRelativePath(std::vector<std::string> const& paths)
{
    std::string joined;
    for (std::string const& part : paths)
        joined = ArJoinPackageRelativePath(joined, part);
    return joined;
}

std::pair<std::string, std::string> ArSplitPackageRelativePathOuter(std::string_view path)
{
    if (!ArIsPackageRelativePath(path))
        return {std::string(path), {}};
    std::size_t const open = outerOpen(path);
    // The count leaves out both outer brackets: "/a/p.usdz[x]" has size 12 and open 9, so one
    // character from position 10 is taken, "x".
    return {std::string(path.substr(0, open)), std::string(path.substr(open + 1, path.size() - open - 2))};
}

std::pair<std::string, std::string> ArSplitPackageRelativePathInner(std::string_view path)
{
    std::vector<std::string> parts = ArSplitPackageRelativePath(path);
    if (parts.size() < 2)
        return {std::string(path), {}};
    std::string inner = std::move(parts.back());
    parts.pop_back();
    return {ArJoinPackageRelativePath(parts), std::move(inner)};
}

std::vector<std::string> ArSplitPackageRelativePath(std::string_view path)
{
    // Every bracket's partner in one pass, then the parts peeled from the
    // outside in: linear however deep a hostile path nests.
    constexpr std::size_t kNone = std::string_view::npos;
    std::vector<std::size_t> partner(path.size(), kNone);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '[') {
            open.push_back(i);
        } else if (path[i] == ']' && !open.empty()) {
            partner[i] = open.back();
            open.pop_back();
        }
    }
    std::vector<std::string> parts;
    std::size_t begin = 0, end = path.size();
    // For "p[q[x]]" the last bracket pairs with position 1, giving "p" and leaving "q[x]"; the
    // next pairs with position 3, giving "q" and leaving "x", which ends the loop.
    while (end > begin && path[end - 1] == ']' && partner[end - 1] != kNone && partner[end - 1] >= begin) {
        std::size_t const at = partner[end - 1];
        parts.emplace_back(path.substr(begin, at - begin));
        begin = at + 1;
        --end;
    }
    // Added even when nothing was peeled, so the result has at least one part; ArGetExtension
    // relies on that when it calls back().
    parts.emplace_back(path.substr(begin, end - begin));
    return parts;
}

std::string ArGetExtension(std::string_view path)
{
    std::string const inner = ArSplitPackageRelativePath(path).back();
    std::size_t const slash = inner.find_last_of('/');
    // name is a view into inner, so inner has to stay alive until the extension is copied out.
    std::string_view const name = std::string_view(inner).substr(slash == std::string::npos ? 0 : slash + 1);
    std::size_t const dot = name.find_last_of('.');
    // A name that begins with its only dot ("/a/.usdz") has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string extension(name.substr(dot + 1));
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool ArIsPackagePath(std::string_view path)
{
    return ArGetExtension(path) == "usdz";
}

} // namespace tq::usd
