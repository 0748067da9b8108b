// A usdz archive is unpacked before its stage opens, so that its textures
// exist as files the renderer can read. The scene's `usdzTempDir` setting
// says where: the temporary directory ("TEMP", empty or absent), a "res"
// folder beside the archive ("RES"), or a directory of its own, made when
// missing. Each import unpacks into a folder of its own there, named after
// the archive's full file name and made afresh (mode 0700, never an existing
// one): two archives of one name, or two imports of one archive, never share
// files, and nobody can plant a link where the files are going. The texture
// nodes read the unpacked files when the scene renders, so each folder stays
// as long as the scene that imported it and is removed when that goes.

#include "usd/importer_usd.h"

#include "core/io/tq_archive.h"
#include "core/io/tq_zip.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/scenefile/read_write/scene_folders.h"

#include <cstdint>
#include <string>

#include <stdlib.h>

namespace tq::quelt_sdk {

namespace {

// An archive past either bound is refused before anything is written: a
// small file can declare entries that would fill the disk.
constexpr std::uint64_t maxUsdzEntries = 100000;
constexpr std::uint64_t maxUsdzBytes = std::uint64_t(4) << 30;

// Whether the archive's directory states more than an import unpacks. An
// archive whose directory cannot be read is left to the unpacking, which
// says why.
bool tooLargeToUnpack(String const& archive)
{
    impl::ZipReader zip;
    if (!zip.openStreaming(archive))
        return false;
    std::uint64_t const entries = zip.count();
    if (entries > maxUsdzEntries)
        return true;
    std::uint64_t bytes = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (zip.isDirectory(i))
            continue;
        bytes += zip.uncompressedSize(i);
        if (bytes > maxUsdzBytes)
            return true;
    }
    return false;
}

// A new folder "<dir>.XXXXXX" only this user can enter, kept as long as the
// scene; empty when none could be made (logged).
String makePrivateFolder(String const& dir, Scene const& scene)
{
    String const parent = tq::Path::dir(dir, false);
    if (!parent.isEmpty() && !fs::isDir(parent) && !fs::mkDir(parent)) {
        logError("USD: The USDZ extraction folder %s cannot be made.", parent.buf());
        return String();
    }
    std::string name = std::string(dir.buf()) + ".XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        logError("USD: The USDZ extraction folder %s cannot be made.", name.c_str());
        return String();
    }
    keepFolderWithScene(scene.get(), String(name.c_str()));
    return String(name.c_str());
}

bool isLayerFile(String const& file)
{
    for (char const* ext : {".usd", ".usda", ".usdc"})
        if (file.endsWith(String(ext), true))
            return true;
    return false;
}

// The setting as the log shows it: normalized, with its resolved form in
// brackets when a leading "." makes that differ.
String displayedSetting(String const& setting)
{
    String shown = tq::Path::normalize(setting);
    String const resolved = setting.startsWith(String("."), false) ? fs::currentDir() + setting.fromFirst('.', false)
                                                                   : setting;
    String const normalizedResolved = tq::Path::normalize(resolved);
    if (normalizedResolved != shown)
        shown += String::format(" [%s]", normalizedResolved.buf());
    return shown;
}

} // namespace

bool ImporterUsd::usdzExtractionDir(String& dir)
{
    String const archiveName = path.file(true);
    dir = tq::Path::join(fs::tempDir(), archiveName);
    String const settingName("usdzTempDir");
    if (!scene.global(true).hasInput(settingName, AttrType::Null))
        return true;
    String const setting = scene.global(true)[settingName].asString(false, nullptr).trim(true, true);
    if (setting.isEmpty() || setting.compareNoCase(String("TEMP")) == 0) {
        dir = tq::Path::join(fs::tempDir(), archiveName);
        return true;
    }
    if (setting.compareNoCase(String("RES")) == 0) {
        dir = tq::Path::join(path.dir(), "res", archiveName);
        return true;
    }
    if (tq::Path::isDir(setting, true)) {
        dir = tq::Path::join(setting, archiveName);
        return true;
    }
    String const shown = displayedSetting(setting);
    logInfo("USD: Creating output dir: %s", shown.buf());
    if (!fs::mkDir(setting)) {
        logError("USD: Invalid usdzTempDir: %s", shown.buf());
        return false;
    }
    dir = tq::Path::join(setting, archiveName);
    return true;
}

bool ImporterUsd::unpackUsdz(String const& dir, String& stagePath)
{
    if (tooLargeToUnpack(stagePath)) {
        logError("USD: %s", "The USDZ archive is too large to unpack.");
        return false;
    }
    String const folder = makePrivateFolder(dir, scene);
    if (folder.isEmpty())
        return false;
    String const suffix =
        tq::Path::isAbs(folder) ? String() : String(" [") + tq::Path(folder, true).canonical() + String("]");
    logInfo("USD: Unzipping to %s%s", folder.buf(), suffix.buf());
    // Unpacking is quick beside the import; its steps are not reported.
    unpackedFiles = fs::readZip(stagePath, folder, [](fs::ZipProgress) {});
    if (unpackedFiles.empty()) {
        logError("USD: %s", "Zero files were found in the USDZ.");
        return false;
    }
    logInfo("USD: Unzipped %d files.", static_cast<int>(unpackedFiles.size()));
    StringVector candidates;
    for (String const& file : unpackedFiles)
        if (isLayerFile(file))
            candidates.push_back(file);
    if (candidates.empty()) {
        logError("USD: %s", "Failed to find a candidate USD/USDC/USDA file in the USDZ.");
        return false;
    }
    // With several layers the archive itself is opened: which of them is
    // the root only the archive's own order says.
    if (candidates.size() == 1) {
        stagePath = candidates.front();
        logInfo("USD: Found USD file: %s", stagePath.buf());
    }
    return true;
}

} // namespace tq::quelt_sdk
