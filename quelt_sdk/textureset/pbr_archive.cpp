// Zipped texture sets are unpacked once per process into a folder of their
// own. The folders live below one root that only this process can write
// (mkdtemp, 0700), so nobody can have placed files or links in them, and the
// root goes when the process ends: nothing is left behind however many
// resolutions a scene makes, and the image cache sees the same paths each
// time.

#include "quelt_sdk/textureset/pbr_path_info.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace tq::quelt_sdk::impl {

std::mutex s_zipLock;

namespace {

// The most entries and uncompressed image bytes an archive may bring: a set
// has a handful of images, and a crafted archive must not fill the disk.
constexpr unsigned long long kMaxArchiveEntries = 10000;
constexpr unsigned long long kMaxArchiveBytes = 4ull << 30;

// Everything below is guarded by s_zipLock, except the removal at exit,
// which runs when no resolution can.
struct ArchiveState {
    std::map<std::string, std::string> roots;   // temporary directory -> private root
    std::map<std::string, TextureArchive> archives; // archive key -> its folder and images

    ~ArchiveState() { removeRoots(); }

    void removeRoots() noexcept
    {
        for (auto const& [tempDir, root] : roots) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
        roots.clear();
    }
};

ArchiveState& state()
{
    // Destroyed at exit like any static, which removes the roots; a process
    // that ends through exit() without returning from main does too.
    static ArchiveState s_state;
    return s_state;
}

// The archive's identity for reuse: its path, and its size and modification
// time, so that a replaced archive is unpacked anew.
std::string archiveKey(String const& archive)
{
    struct stat st {};
    if (::stat(archive.buf(), &st) != 0)
        return std::string();
    return std::string(archive.buf()) + '\n' + std::to_string(st.st_size) + '\n' +
           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
}

} // namespace

String textureArchiveRoot()
{
    std::string const temp(fs::tempDir().buf());
    ArchiveState& s = state();
    if (auto const found = s.roots.find(temp); found != s.roots.end())
        return String(found->second.c_str());
    if (!fs::mkDir(String(temp.c_str())))
        return String();
    std::string pattern = temp + "/quelt-textures-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        logError("Failed to create texture set temp output dir: %s", pattern.c_str());
        return String();
    }
    s.roots.emplace(temp, pattern);
    return String(pattern.c_str());
}

TextureArchive extractTextureArchive(String const& archive, StringVector const& extensions)
{
    std::string const key = archiveKey(archive);
    ArchiveState& s = state();
    if (auto const found = s.archives.find(key); !key.empty() && found != s.archives.end() &&
                                                 fs::isDir(found->second.folder))
        return found->second;

    String const root = textureArchiveRoot();
    if (root.isEmpty())
        return TextureArchive();
    // One folder per archive: the archive's name and a number, so two
    // archives of one name in two folders never share one.
    String const stem = tq::Path::file(archive, false, false);
    String folder;
    for (unsigned n = 1;; ++n) {
        folder = tq::Path::join(root, String::format("%s-%u", stem.buf(), n));
        if (!fs::exists(folder))
            break;
    }
    fs::ZipSelection selection;
    selection.extensions = extensions;
    selection.maxEntries = kMaxArchiveEntries;
    selection.maxBytes = kMaxArchiveBytes;
    TextureArchive const extracted{folder, fs::readZipSelected(archive, folder, selection)};
    if (!key.empty())
        s.archives[key] = extracted;
    return extracted;
}

} // namespace tq::quelt_sdk::impl
