// Input-path nodes name files as the stage recorded them, often in folders of
// the machine that wrote it. Each one whose file is missing here is looked
// for again: in the folders the import's own path nodes name, beside the
// stage file (and in its "res" and "textures"), and in the folders an
// unpacked archive put files in.

#include "usd/importer_usd.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_resolve.h"
#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk {

namespace {

void addOnce(StringVector& dirs, String const& dir)
{
    if (!dirs.contains(dir, false))
        dirs.push_back(dir);
}

} // namespace

void ImporterUsd::resolveInputPaths(PreparedScene const& prepared, String const& stagePath)
{
    NodeVector const nodes = prepared.scene.nodes(String("inputPath"), true);
    if (nodes.empty())
        return;

    StringVector searchDirs;
    for (Node const& node : nodes) {
        if (prepared.inputPaths.contains(node))
            continue;
        String const dir = tq::Path::normalize(node[String("dir")].asString(false, nullptr));
        if (!searchDirs.contains(dir, false) && tq::Path::isDir(dir, true))
            searchDirs.push_back(dir);
    }
    String const stageDir = tq::Path::dir(stagePath, true);
    for (char const* sub : {"", "res", "textures"})
        addOnce(searchDirs, tq::Path::join(stageDir, String(sub)));
    // A stage opened from the archive names its textures inside the archive;
    // the unpacked copies are what exists on disk.
    for (String const& file : unpackedFiles)
        addOnce(searchDirs, tq::Path::dir(file, false));

    for (Node node : nodes) {
        tq::Path const old(node.asPath(), true);
        if (old.isEmpty() || old.isFile())
            continue;
        StringVector extensions;
        for (EnumItem const& item : node[String("ext")].enumItems())
            extensions.push_back(item.strValue());
        String const found = fs::resolvePath(old.normalized(), searchDirs, extensions);
        if (found.isEmpty()) {
            logError("USD: Path for %s not found: %s.", node.id().buf(), old.input().buf());
            continue;
        }
        (void)node.setPath(found);
        logInfo("USD: Path for %s resolved: %s -> %s.", node.id().buf(), old.file(true).buf(), found.buf());
    }
}

} // namespace tq::quelt_sdk
