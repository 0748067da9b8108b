#include "quelt_sdk/scene/preview.h"

#include "core/system/tq_dirs.h"
#include "core/io/tq_file.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/interfaces/scene.h"

extern "C" TQ_API tq::quelt_sdk::interfaces::IScene* impl_createScene();

// Generated from resources/preview/preview.qsz at build time.
namespace tq::res {
::tq::ds::Vector<unsigned char> const& previewQszBytes();
} // namespace tq::res

namespace tq::quelt_sdk {

String const s_missingSvgIcon(kMissingSvgIconText);

namespace {

// Writes the archive beside its final place and renames it there only when
// complete, so an interrupted or failed write never leaves a partial archive
// that every later call would find and fail to read.
bool writeArchive(String const& archive, ds::Vector<unsigned char> const& bytes)
{
    if (bytes.empty()) {
        logError("Unable to find preview QSZ: failed to write data to '%s'.", archive.buf());
        return false;
    }
    String const partial = archive + ".part";
    {
        File file;
        if (!file.open(partial, File::Mode::Write, File::Format::Binary)) {
            logError("Unable to find preview QSZ: failed to open '%s' for writing.", archive.buf());
            return false;
        }
        if (!file.write(bytes, Compression::None) || !file.close()) {
            file.close();
            fs::rmFile(partial);
            logError("Unable to find preview QSZ: failed to write data to '%s'.", archive.buf());
            return false;
        }
    }
    if (!fs::moveFile(partial, archive)) {
        fs::rmFile(partial);
        logError("Unable to find preview QSZ: failed to write data to '%s'.", archive.buf());
        return false;
    }
    return true;
}

} // namespace

String previewPath()
{
    String dir;
    if (!fs::getQueltPreviewDir(dir, true)) {
        logError("Unable to find preview QSZ: failed to find/create preview directory.");
        return String();
    }
    String const version = queltSdkVersion().toString(true);
    String const archive = tq::Path::join(dir, String::format("preview-%s.qsz", version.buf()));
    String const scenePath = tq::Path::changeExt(archive, "qsx");
    if (tq::Path::isFile(scenePath, true))
        return scenePath;

    if (!tq::Path::isFile(archive, true) && !writeArchive(archive, impl_previewQsz()))
        return String();

    // Reading the archive unpacks it beside itself: the scene entry becomes
    // the archive's path with the extension qsx, the resources go next to it.
    RefersTo<interfaces::IScene> const scene(impl_createScene());
    if (!scene) {
        logError("Unable to find preview QSZ: failed to read '%s'.", archive.buf());
        return String();
    }
    scene.get()->loadDefs(String());
    if (!scene.get()->read(archive, false, nullptr)) {
        logError("Unable to find preview QSZ: failed to read '%s'.", archive.buf());
        return String();
    }
    return scene.get()->location(true);
}

} // namespace tq::quelt_sdk

// Unpacked on first use and kept for the life of the process.
tq::ds::Vector<unsigned char> const& impl_previewQsz()
{
    return tq::res::previewQszBytes();
}
