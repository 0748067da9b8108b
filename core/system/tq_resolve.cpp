#include "core/system/tq_resolve.h"

#include "core/system/tq_path.h"

namespace tq::fs {

namespace {

// The canonical path of file name in dir (or dir's directory part when dir is
// no directory), or "".
String fileIn(String const& dir, String const& fileName)
{
    String const folder = Path::dir(dir, true);
    if (!Path::isDir(folder, true))
        return String();
    Path const candidate(Path::join(folder, fileName), true);
    return candidate.isFile() ? candidate.canonical() : String();
}

} // namespace

bool resolvePath(String firstDir, String stem, String extension, String secondDir, String& out)
{
    out = String();
    if (extension == "*")
        return false;
    if (!extension.startsWith("."))
        extension = String(".") + extension;
    String const fileName = stem + extension;

    out = fileIn(firstDir, fileName);
    if (out.isEmpty())
        out = fileIn(secondDir, fileName);
    return !out.isEmpty();
}

String resolvePath(String name, StringVector searchDirs, StringVector extensions)
{
    if (name.isEmpty())
        return String();

    String found;
    if (name.endsWith(".*")) {
        Path const open(name, false);
        String const nameDir = open.dir();
        String const stem = open.file(false);
        for (String const& dir : searchDirs)
            for (String const& extension : extensions)
                if (resolvePath(nameDir, stem, extension, dir, found))
                    return found;
        return String();
    }

    Path const path(name, true);
    if (path.isFile())
        return path.canonical();

    String const nameDir = path.dir();
    String const stem = path.file(false);
    String const extension = path.ext(true);
    // A missing absolute name counts as relative too (its canonical form is
    // empty), so an old absolute path is also looked for below each directory.
    bool const relative = path.isRel();
    for (String const& dir : searchDirs) {
        if (resolvePath(String(), stem, extension, dir, found))
            return found;
        if (relative && resolvePath(String(), stem, extension, Path::join(dir, nameDir), found))
            return found;
    }

    if (stem.isEmpty())
        return String();
    if (extension.startsWith(".") && !searchDirs.empty() && !extensions.empty()) {
        String const openExtension = extension.endsWith(".") ? extension : extension + ".";
        return resolvePath(Path::join(nameDir, stem + openExtension + "*"), searchDirs, extensions);
    }
    return String();
}

} // namespace tq::fs
