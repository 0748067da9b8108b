// Zip archives: extracted into a fresh folder as a plain archive, then again
// as a scene archive into the archive's own folder. Whatever the entries
// say, every file lands inside the folder it was given (the scene file of a
// scene archive beside the archive), no link is ever made, and nothing
// appears beside that folder.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/io/tq_archive.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace quelt_fuzz::zip {

namespace fsys = std::filesystem;

namespace {

bool inside(std::string const& path, std::string const& folder)
{
    std::error_code ignored;
    fsys::path const canonical = fsys::weakly_canonical(path, ignored);
    std::string const text = canonical.string();
    return text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 && text[folder.size()] == '/';
}

// The names directly in the folder.
std::set<std::string> listing(std::string const& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (auto const& entry : fsys::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

bool holdsLinks(std::string const& folder)
{
    std::error_code ignored;
    for (auto it = fsys::recursive_directory_iterator(folder, ignored); it != fsys::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_symlink(ignored))
            return true;
    }
    return false;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const folder = fsys::canonical(freshFolder()).string();
    std::string const root = fsys::canonical(scratchRoot()).string();
    std::string const archive = folder + "/scene.qsz";
    std::string const out = folder + "/out";
    putFile(archive, data, size);

    unsigned long long reports = 0;
    auto const progress = [&reports](tq::fs::ZipProgress record) {
        QUELT_FUZZ_CHECK("zip", record.progress >= 0.0 && record.progress < 1.0);
        ++reports;
    };

    // A plain archive into a folder of its own.
    tq::StringVector const files = tq::fs::readZip(tq::String(archive.c_str()), tq::String(out.c_str()), progress, false);
    for (tq::String const& file : files)
        QUELT_FUZZ_CHECK("zip", inside(file.buf(), out));
    QUELT_FUZZ_CHECK("zip", (listing(folder) == std::set<std::string>{"out", "scene.qsz"}));
    QUELT_FUZZ_CHECK("zip", (listing(root) == std::set<std::string>{"in"}));
    QUELT_FUZZ_CHECK("zip", !holdsLinks(folder));
    QUELT_FUZZ_CHECK("zip", files.size() <= reports);

    // A scene archive into the archive's own folder.
    removeTree(out);
    tq::StringVector const scene = tq::fs::readZip(tq::String(archive.c_str()), tq::String(), nullptr, true);
    for (tq::String const& file : scene)
        QUELT_FUZZ_CHECK("zip", inside(file.buf(), folder));
    QUELT_FUZZ_CHECK("zip", listing(folder).count("scene.qsz") == 1);
    QUELT_FUZZ_CHECK("zip", (listing(root) == std::set<std::string>{"in"}));
    QUELT_FUZZ_CHECK("zip", !holdsLinks(folder));

    // A selective extraction (the texture sets' images) into a folder of its
    // own, within small limits; a second one writes nothing new.
    std::string const images = folder + "/images";
    tq::fs::ZipSelection selection;
    selection.extensions = tq::StringVector{".png", ".exr"};
    selection.maxEntries = 64;
    selection.maxBytes = 1 << 20;
    tq::StringVector const selected =
        tq::fs::readZipSelected(tq::String(archive.c_str()), tq::String(images.c_str()), selection);
    QUELT_FUZZ_CHECK("zip", selected.size() <= selection.maxEntries);
    for (tq::String const& file : selected)
        QUELT_FUZZ_CHECK("zip", inside(file.buf(), images));
    QUELT_FUZZ_CHECK("zip", (listing(root) == std::set<std::string>{"in"}));
    QUELT_FUZZ_CHECK("zip", !holdsLinks(folder));
    tq::StringVector const again =
        tq::fs::readZipSelected(tq::String(archive.c_str()), tq::String(images.c_str()), selection);
    QUELT_FUZZ_CHECK("zip", again.size() == selected.size());
    return 0;
}

} // namespace quelt_fuzz::zip
