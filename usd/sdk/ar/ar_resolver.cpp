#include "usd/sdk/ar/ar_resolver.h"

#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/ar/ar_package_reader.h"
#include "usd/sdk/ar/ar_package_utils.h"

#include <vector>

namespace tq::usd {

namespace {

bool isAbsolute(std::string const& path)
{
    return !path.empty() && path.front() == '/';
}

// The directory part of a path, "" for a bare file name.
std::string directoryOf(std::string const& path)
{
    std::size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Each part normalised on its own (brackets are no path separators), the
// outermost file made absolute.
std::string normalizeParts(std::vector<std::string> parts)
{
    parts.front() = ArAbsPath(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i)
        parts[i] = ArNormPath(parts[i]);
    return ArJoinPackageRelativePath(parts);
}

// A plain (not package-relative) asset path anchored to a resolved anchor.
std::string anchorPlain(std::string const& assetPath, std::string const& anchor)
{
    if (isAbsolute(assetPath))
        return ArNormPath(assetPath);
    if (anchor.empty())
        return ArAbsPath(assetPath);
    std::vector<std::string> parts = ArSplitPackageRelativePath(anchor);
    if (parts.size() > kArMaxPackageNesting + 1)
        return assetPath;
    if (ArIsPackagePath(anchor)) {
        // The anchor is a package itself (its root layer authored the path):
        // the path lies at the package's top.
        return ArJoinPackageRelativePath(normalizeParts(parts), ArNormPath(assetPath));
    }
    if (parts.size() == 1)
        return ArAbsPath(directoryOf(ArAbsPath(anchor)) + assetPath);
    // Inside a package: the path stays inside it, relative to the authoring
    // file's directory there.
    std::string const inner = ArNormPath(directoryOf(parts.back()) + assetPath);
    parts.pop_back();
    return ArJoinPackageRelativePath(normalizeParts(std::move(parts)), inner);
}

} // namespace

std::string ArDefaultResolver::CreateIdentifier(std::string const& assetPath, std::string const& anchorAssetPath) const
{
    if (assetPath.empty())
        return {};
    if (!ArIsPackageRelativePath(assetPath))
        return anchorPlain(assetPath, anchorAssetPath);
    // "q.usdz[x]" authored somewhere: the package is anchored like any
    // file, the path inside it is its own.
    std::vector<std::string> parts = ArSplitPackageRelativePath(assetPath);
    if (parts.size() > kArMaxPackageNesting + 1)
        return assetPath; // never resolves; not worth the work of joining

    std::string anchored = anchorPlain(parts.front(), anchorAssetPath);
    for (std::size_t i = 1; i < parts.size(); ++i)
        anchored = ArJoinPackageRelativePath(anchored, ArNormPath(parts[i]));
    return anchored;
}

std::string ArDefaultResolver::Resolve(std::string const& assetPath) const
{
    if (assetPath.empty())
        return {};
    std::string const identifier = CreateIdentifier(assetPath);
    if (ArIsPackageRelativePath(identifier))
        return ArPackagedFileExists(identifier) ? identifier : std::string();
    return ArIsRegularFile(identifier) ? identifier : std::string();
}

ArDefaultResolver& ArGetResolver()
{
    static auto* resolver = new ArDefaultResolver;
    return *resolver;
}

std::string ArDescribeUnresolved(std::string const& identifier)
{
    if (identifier.empty())
        return "an empty asset path";
    std::string why;
    if (ArIsPackageRelativePath(identifier))
        ArPackagedFileExists(identifier, &why);
    else if (std::string const problem = ArRegularFileProblem(identifier); !problem.empty())
        why = identifier + ": " + problem;
    return why.empty() ? identifier + ": cannot be resolved" : why;
}

} // namespace tq::usd
