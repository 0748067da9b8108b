#include "quelt_sdk/import/texture_search.h"

#include "core/system/tq_logging.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tq::quelt_sdk {

namespace {

// The extensions the file texture offers, IFF aside: its reader is not
// handed IFF files.
constexpr char const* imageExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif",
                                           ".tiff", ".dpx", ".exr", ".hdr"};

bool imageExtension(std::string const& path)
{
    std::size_t const slash = path.find_last_of('/');
    std::size_t const dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    String const ext(path.c_str() + dot);
    for (char const* allowed : imageExtensions)
        if (ext.compareNoCase(String(allowed)) == 0)
            return true;
    return false;
}

// The canonical path when it is a regular image file, else empty.
std::string imageFile(std::string const& candidate)
{
    char resolved[PATH_MAX];
    if (!::realpath(candidate.c_str(), resolved))
        return std::string();
    struct stat status{};
    if (::stat(resolved, &status) != 0 || !S_ISREG(status.st_mode) || !imageExtension(resolved))
        return std::string();
    return resolved;
}

std::string findTextureFile(String asRead, String dir)
{
    std::string path = asRead.buf();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // An embedded texture ("*0") names no file.
    if (path.empty() || path[0] == '*')
        return std::string();
    // Blender writes a path relative to its .blend file as "//maps/x.png".
    bool const blendRelative = path.compare(0, 2, "//") == 0;
    if (blendRelative)
        path.erase(0, 2);
    bool const absolute = !blendRelative && path[0] == '/';
    if (absolute) {
        std::string const asWritten = imageFile(path);
        if (!asWritten.empty())
            return asWritten;
    }
    // The file name is sought in each folder, then (for a relative name) the
    // name with its own folders below it, as every file name of a scene is:
    // an absolute name written on the artist's machine finds the file that
    // travelled beside the model.
    std::string const base = dir.buf();
    std::size_t const slash = path.find_last_of('/');
    std::string const name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return std::string();
    std::vector<std::string> candidates;
    if (!absolute)
        candidates.push_back(base + "/" + path);
    for (char const* folder : {"", "/textures", "/../textures", "/res"}) {
        candidates.push_back(base + folder + "/" + name);
        if (!absolute && slash != std::string::npos)
            candidates.push_back(base + folder + "/" + path);
    }
    for (std::string const& candidate : candidates) {
        std::string const found = imageFile(candidate);
        if (!found.empty())
            return found;
    }
    return std::string();
}

} // namespace

String findTexture(String asRead, String dir)
{
    std::string const found = findTextureFile(asRead, dir);
    if (found.empty()) {
        logWarning("Failed to find texture: %s", asRead.buf());
        return String();
    }
    return String(found.c_str());
}

} // namespace tq::quelt_sdk
