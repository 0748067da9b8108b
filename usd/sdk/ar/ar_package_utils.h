#pragma once

// Paths into packages. A package-relative path names a file inside a package
// file: "/a/p.usdz[tex/a.png]"; packages nest, innermost last:
// "/a/p.usdz[q.usdz[x.ies]]". The brackets are the syntax, so a packaged
// path that holds "[" or "]" itself cannot be written (such entries are not
// reachable).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tq::usd {

// Packages nest at most this deep: each level is read into memory, and an
// archive can hold itself. Deeper paths are neither anchored nor resolved.
inline constexpr std::size_t kArMaxPackageNesting = 64;

// Whether path ends in a bracketed packaged path ("p.usdz[x]").
bool ArIsPackageRelativePath(std::string_view path);

// packagePath joined with packagedPath: "p.usdz" and "x" give "p.usdz[x]";
// a package-relative packagePath gets packagedPath nested in its innermost
// part ("p.usdz[q.usdz]" and "x" give "p.usdz[q.usdz[x]]"). Either side
// empty gives the other.
std::string ArJoinPackageRelativePath(std::string_view packagePath, std::string_view packagedPath);
// The paths joined in order, each nested in the one before.
std::string ArJoinPackageRelativePath(std::vector<std::string> const& paths);

// The outermost package and the path inside it: "/a/p.usdz[q.usdz[x]]"
// gives ("/a/p.usdz", "q.usdz[x]"); a path that is not package-relative
// gives (path, "").
std::pair<std::string, std::string> ArSplitPackageRelativePathOuter(std::string_view path);
// The innermost package and the path inside it: "/a/p.usdz[q.usdz[x]]"
// gives ("/a/p.usdz[q.usdz]", "x").
std::pair<std::string, std::string> ArSplitPackageRelativePathInner(std::string_view path);

// Every part of a package-relative path, outermost first:
// "/a/p.usdz[q.usdz[x]]" gives {"/a/p.usdz", "q.usdz", "x"}. Linear in the
// path's length however deep it nests.
std::vector<std::string> ArSplitPackageRelativePath(std::string_view path);

// The extension of the innermost path, lower case and without its dot:
// "usdz" for "/a/P.USDZ", "png" for "/a/p.usdz[t.png]", "" for none.
std::string ArGetExtension(std::string_view path);

// Whether the innermost path names a package file (a ".usdz").
bool ArIsPackagePath(std::string_view path);

} // namespace tq::usd
