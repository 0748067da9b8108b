/*
 * Finds and reads files inside zip packages, including packages nested in packages. A package path
 * is split into the outermost file, the packages within it and the file wanted; openPackage
 * descends through the packages and leaves the reader on the innermost one. Reads open the package
 * afresh each time, while existence queries go through a process-wide cache of entry names,
 * checked against the outermost file's stamp. Errors start with the path that was reached when
 * things failed.
 */
#include "usd/sdk/ar/ar_package_reader.h"

#include "core/io/tq_zip.h"
#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/ar/ar_package_utils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace tq::usd {

namespace {

// Names of the file entries of one package, and which is first.
struct PackageIndex {
    // Entry name to its number in the zip. The number means something only to a reader opened on
    // the same package content.
    std::unordered_map<std::string, std::uint64_t> files;
    // Recorded even when its brackets keep it out of files, so a look-up of this name there can
    // fail.
    std::string firstFile;
};

// What identifies the content of the outermost file: when any of it
// changes, the names kept for the packages in it are stale.
struct FileStamp {
    // A file renamed over the old one shows up as another inode, one rewritten in place as another
    // size or time.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(FileStamp const&, FileStamp const&) = default;
};

bool stampOf(std::string const& path, FileStamp& stamp)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    constexpr std::int64_t kNsPerSecond = 1000000000;
    // Seconds and nanoseconds are joined in one number: 5 s and 20 ns make 5000000020. Two writes
    // within one second can thus still differ.
    stamp = {status.st_dev, status.st_ino, status.st_size,
             std::int64_t(status.st_mtim.tv_sec) * kNsPerSecond + status.st_mtim.tv_nsec};
    return true;
}

PackageIndex indexOf(tq::impl::ZipReader const& zip)
{
    PackageIndex index;
    // Directories are skipped without renumbering, so i remains the number the reader knows the
    // entry by.
    for (std::uint64_t i = 0; i < zip.count(); ++i) {
        if (zip.isDirectory(i))
            continue;
        std::string name(zip.nameLength(i) + 1, '\0');
        // The buffer starts one character longer than the name; the count that readName returns
        // sets the final length.
        name.resize(zip.readName(i, name.data(), name.size()));
        if (index.firstFile.empty())
            index.firstFile = name;
        // The first of two entries of one name wins, as it would on
        // extraction; a name with brackets cannot be written in a package
        // path, so it cannot be reached.
        if (name.find_first_of("[]") == std::string::npos)
            index.files.emplace(std::move(name), i);
    }
    return index;
}

std::string zipError(tq::impl::ZipReader const& zip)
{
    return std::string(zip.error().buf());
}

// Opens the package that the parts name (the outermost file, then the
// packages nested in it, in order) into zip.
bool openPackage(std::vector<std::string> const& parts, tq::impl::ZipReader& zip, std::string& why)
{
    // parts must hold at least the outermost file, which counts towards the limit as one level.
    if (parts.size() > kArMaxPackageNesting) {
        why = parts.front() + ": packages nested deeper than " + std::to_string(kArMaxPackageNesting);
        return false;
    }
    // Asked before the open so that a directory or a FIFO is refused with a plain reason instead
    // of being handed to the zip reader.
    std::string const problem = ArRegularFileProblem(parts.front());
    if (!problem.empty()) {
        why = parts.front() + ": " + problem;
        return false;
    }
    // Packages are read in place: only the entries asked for are read.
    if (!zip.openStreaming(parts.front().c_str())) {
        why = parts.front() + ": not a readable package: " + zipError(zip);
        return false;
    }
    std::string reached = parts.front();
    // Each round swaps the package in zip for one nested in it. A single part skips the loop and
    // leaves the outermost file open; two parts run it once.
    for (std::size_t level = 1; level < parts.size(); ++level) {
        PackageIndex const index = indexOf(zip);
        auto const entry = index.files.find(parts[level]);
        std::string const nested = ArJoinPackageRelativePath(reached, parts[level]);
        if (entry == index.files.end()) {
            why = nested + ": no such file in the package";
            return false;
        }
        // A nested package is held in memory whole, unlike the outermost one, so it must fit the
        // asset size limit.
        std::string bytes;
        if (!zip.readEntry(entry->second, bytes, ArGetAssetSizeLimit())) {
            why = nested + ": " + zipError(zip);
            return false;
        }
        // From here on zip reads the nested package, and entry numbers taken from the enclosing
        // one no longer apply; the next round builds a new index.
        if (!zip.openMemory(std::move(bytes))) {
            why = nested + ": not a readable package: " + zipError(zip);
            return false;
        }
        reached = nested;
    }
    return true;
}

// The entry names of packages, by package path.
class IndexCache {
public:
    static IndexCache& instance()
    {
        // Never deleted, so the cache can still be used while other static objects are being
        // destroyed. The language makes the first initialisation safe among threads.
        static auto* cache = new IndexCache;
        return *cache;
    }

    // The index of the package that parts name, read once per stamp of the
    // outermost file.
    std::shared_ptr<PackageIndex const> find(std::vector<std::string> const& parts, std::string& why)
    {
        // The stamp is taken before the package is read. If the file changes during the read, the
        // names are kept under the older stamp, and the next request finds a mismatch and reads
        // again.
        FileStamp stamp;
        if (!stampOf(parts.front(), stamp)) {
            why = parts.front() + ": " + ArRegularFileProblem(parts.front());
            return nullptr;
        }
        // Each nested package has its own key, but its stamp is that of the outermost file, so a
        // change there makes the nested entries stale too.
        std::string const key = ArJoinPackageRelativePath(parts);
        {
            // The lock is dropped before the package is opened, so a slow read does not hold up
            // look-ups of others. Two threads may then index the same package, and the later one
            // replaces the entry.
            std::lock_guard lock(mutex_);
            auto const it = entries_.find(key);
            if (it != entries_.end() && it->second.stamp == stamp)
                return it->second.index;
        }
        tq::impl::ZipReader zip;
        if (!openPackage(parts, zip, why))
            return nullptr;
        auto index = std::make_shared<PackageIndex const>(indexOf(zip));
        std::lock_guard lock(mutex_);
        // Bounded: a long run over many packages keeps only the recent ones.
        if (entries_.size() >= kMaxPackages)
            entries_.clear();
        // Assignment, since a stale entry may already be under this key and has to be replaced.
        entries_[key] = {stamp, index};
        return index;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        // A caller still holding an index is not affected: its shared pointer keeps the names
        // alive.
        entries_.clear();
    }

private:
    static constexpr std::size_t kMaxPackages = 64;
    struct Kept {
        FileStamp stamp;
        std::shared_ptr<PackageIndex const> index;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> entries_;
};

bool readEntry(tq::impl::ZipReader& zip, std::uint64_t index, std::string const& path, std::string& bytes,
               std::string& why)
{
    if (zip.readEntry(index, bytes, ArGetAssetSizeLimit()))
        return true;
    why = path + ": " + zipError(zip);
    return false;
}

} // namespace

// Answers from the entry names alone, without reading the file's content. On success why, if
// given, is emptied.
bool ArPackagedFileExists(std::string const& packageRelativePath, std::string* why)
{
    std::vector<std::string> parts = ArSplitPackageRelativePath(packageRelativePath);
    std::string reason;
    bool found = false;
    if (parts.size() < 2) {
        reason = packageRelativePath + ": not a path inside a package";
    } else if (parts.size() > kArMaxPackageNesting + 1) {
        // One more than openPackage allows, because the last part is still the file and not a
        // package.
        reason = parts.front() + ": packages nested deeper than " + std::to_string(kArMaxPackageNesting);
    } else {
        std::string const file = parts.back();
        parts.pop_back();
        // A null index means that find has already put the cause in reason.
        auto const index = IndexCache::instance().find(parts, reason);
        found = index && index->files.count(file) != 0;
        if (index && !found)
            reason = packageRelativePath + ": no such file in the package";
    }
    if (why)
        *why = found ? std::string() : reason;
    return found;
}

bool ArReadAsset(std::string const& resolvedPath, std::string& bytes, std::string& why)
{
    bytes.clear();
    if (!ArIsPackageRelativePath(resolvedPath)) {
        if (ArReadRegularFile(resolvedPath, bytes, why))
            return true;
        why = resolvedPath + ": " + why;
        return false;
    }
    std::vector<std::string> parts = ArSplitPackageRelativePath(resolvedPath);
    std::string const file = parts.back();
    parts.pop_back();
    tq::impl::ZipReader zip;
    if (!openPackage(parts, zip, why))
        return false;
    // Built from the reader just opened rather than taken from the cache, so the entry number
    // surely belongs to the content being read.
    auto const index = indexOf(zip);
    auto const entry = index.files.find(file);
    if (entry == index.files.end()) {
        why = resolvedPath + ": no such file in the package";
        return false;
    }
    return readEntry(zip, entry->second, resolvedPath, bytes, why);
}

bool ArReadPackageRootFile(std::string const& packagePath, std::string& name, std::string& bytes, std::string& why)
{
    name.clear();
    bytes.clear();
    tq::impl::ZipReader zip;
    if (!openPackage(ArSplitPackageRelativePath(packagePath), zip, why))
        return false;
    auto const index = indexOf(zip);
    if (index.firstFile.empty()) {
        why = packagePath + ": the package holds no file";
        return false;
    }
    name = index.firstFile;
    // The first file can be missing from the index: "x[1].usd" is recorded as first but left out
    // of files. The call then fails with name already set.
    auto const entry = index.files.find(name);
    if (entry == index.files.end()) {
        why = packagePath + ": the first file \"" + name + "\" has a name that a package path cannot hold";
        return false;
    }
    return readEntry(zip, entry->second, ArJoinPackageRelativePath(packagePath, name), bytes, why);
}

void ArClearPackageCache()
{
    IndexCache::instance().clear();
}

} // namespace tq::usd
