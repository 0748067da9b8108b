// Unpacking a scene archive beside itself. The folder may already hold files
// of the same names: an earlier unpacking, the user's own work, another
// archive's files. None of them is ever replaced. The archive is unpacked into
// a private folder first (with the zip layer's own guards against entries
// that would land elsewhere); then each file takes its place, or, when a
// different file stands there, a unique name beside it. A file with the same
// bytes is simply kept.

#include "quelt_sdk/scenefile/read_write/scene_archive.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/interfaces/interfaces.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// Anything at all at the path, a dangling link included.
bool taken(String const& path)
{
    struct stat info {};
    return ::lstat(path.buf(), &info) == 0;
}

bool sameBytes(String const& a, String const& b)
{
    if (!tq::Path::isFile(b, true) || tq::Path::size(a) != tq::Path::size(b))
        return false;
    FILE* fa = fs::Fopen(a, String("rb"));
    FILE* fb = fs::Fopen(b, String("rb"));
    bool same = fa && fb;
    char ba[65536];
    char bb[65536];
    while (same) {
        unsigned long const na = fs::Fread(ba, 1, sizeof ba, fa);
        unsigned long const nb = fs::Fread(bb, 1, sizeof bb, fb);
        same = na == nb && std::memcmp(ba, bb, na) == 0;
        if (na < sizeof ba)
            break;
    }
    if (fa)
        fs::Fclose(fa);
    if (fb)
        fs::Fclose(fb);
    return same;
}

// Whether dir, once made, lies inside root (a canonical folder): judged by
// its deepest part that exists, since a link on the way is what could lead
// elsewhere.
bool staysInside(String dir, String const& root)
{
    for (;;) {
        tq::Path const existing(dir, true);
        if (existing.exists()) {
            String const canonical = existing.canonical();
            return !canonical.isEmpty() && (canonical == root || canonical.startsWith(root + "/"));
        }
        String const parent = tq::Path::dir(dir, false);
        if (parent.isEmpty() || parent == dir)
            return false;
        dir = parent;
    }
}

// Puts the unpacked file at target or, when a different file stands there, at
// the first free or identical "<name>_<n><ext>" beside it. The path the
// entry's bytes now stand at; empty when it could not be placed.
String place(String const& unpacked, String const& target, String const& name, String const& root)
{
    String const dir = tq::Path::dir(target, false);
    if (!staysInside(dir, root) || !fs::mkDir(dir) || !staysInside(dir, root)) {
        logWarning("Unaupported file in archive: %s", name.buf());
        return String();
    }
    String const stem = tq::Path::file(target, false, false);
    String const ext = tq::Path::ext(target, true);
    for (unsigned long long n = 0;; ++n) {
        String const candidate =
            n == 0 ? target : tq::Path::join(dir, String::format("%s_%llu%s", stem.buf(), n, ext.buf()));
        bool placed = false;
        if (!taken(candidate)) {
            if (!fs::moveFile(unpacked, candidate)) {
                logError("Failed to extract file %s from archive.", candidate.buf());
                return String();
            }
            placed = true;
        }
        if (placed || sameBytes(unpacked, candidate)) {
            if (n > 0)
                logWarning("Kept %s as it was: the archive's %s is unpacked as %s.", target.buf(), name.buf(),
                           candidate.buf());
            return candidate;
        }
    }
}

} // namespace

bool expandQszArchive(String archive, SceneProgress* progress, QszExpansion& out)
{
    out = QszExpansion();
    out.folder = tq::Path::dir(archive, false);
    String const root = tq::Path::canonical(out.folder);
    PrivateDir unpacked(out.folder, ".quelt-unpack-");
    StringVector extracted;
    if (unpacked.ok() && !root.isEmpty()) {
        auto forward = [progress](fs::ZipProgress record) {
            if (progress)
                progress->onProgress(record.message, record.progress);
        };
        extracted = fs::readZip(archive, unpacked.path(), forward, false);
    }
    if (extracted.empty()) {
        logError("Unable to expand the specified QSZ archive: %s", archive.buf());
        return false;
    }

    String const sceneFile = tq::Path::changeExt(archive, String(".qsx"));
    String const prefix = unpacked.path() + "/";
    for (String const& path : extracted) {
        if (!path.startsWith(prefix))
            continue;
        String const name = path.substring(prefix.len());
        bool const isScene = name.endsWith(String(".qsx"), true) && !name.startsWith(String("res/"), true);
        String const target = isScene ? sceneFile : tq::Path::join(out.folder, name);
        String const placed = place(path, target, name, root);
        if (placed.isEmpty())
            continue;
        if (isScene)
            out.scene = placed;
        out.entries.push_back(QszExpansion::Entry{name, placed});
    }
    if (out.scene.isEmpty()) {
        logError("The QSZ archive did not contain the expected scene file: %s", sceneFile.buf());
        return false;
    }
    return true;
}

void pointAtRenamedEntries(interfaces::IScene* scene, QszExpansion const& expansion)
{
    if (!scene)
        return;
    INodeIterator* nodes = scene->nodesByType(String("inputPath"), false);
    if (!nodes)
        return;
    for (INode* node = nodes->first(); node; node = nodes->next()) {
        String const written = node->asPath();
        if (written.isEmpty() || tq::Path::isFile(written, true))
            continue;
        // Where the resolver would look: beside the scene, then in "res".
        String const name = tq::Path::file(written, false, true);
        for (String const& candidate : {name, String("res/") + name}) {
            QszExpansion::Entry const* entry = nullptr;
            for (QszExpansion::Entry const& e : expansion.entries)
                entry = !entry && e.name == candidate ? &e : entry;
            if (!entry)
                continue;
            if (entry->placed != tq::Path::join(expansion.folder, candidate))
                node->setPathByParts(tq::Path::dir(entry->placed, false), tq::Path::file(entry->placed, false, false),
                                     tq::Path::ext(entry->placed, true));
            break;
        }
    }
    nodes->decRef();
}

} // namespace tq::quelt_sdk::impl
