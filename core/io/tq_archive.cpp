#include "core/io/tq_archive.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "core/io/tq_staged_file.h"
#include "core/io/tq_zip.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tq::fs {

namespace {

// An entry name that would leave the output directory however it is joined:
// absolute, or with a ".." component ("\" counts as a separator, as archives
// made elsewhere use it).
bool leavesOutputDir(String const& name)
{
    String const text = name.replace('\\', '/').trim(true, true);
    if (text.startsWith("/"))
        return true;
    for (String const& component : text.split('/', true))
        if (component == "..")
            return true;
    return false;
}

// Whether dir, once created, lies inside root (a canonical path). Judged by the
// deepest part of dir that exists now: what mkDir adds below it are plain
// directories, so a link already on the way to somewhere else is what could
// lead outside, and the canonical form sees through it.
bool staysInside(String dir, String const& root)
{
    if (root.isEmpty())
        return false;
    for (;;) {
        Path const existing(dir, true);
        if (existing.exists()) {
            String const canonical = existing.canonical();
            if (canonical.isEmpty())
                return false;
            return root == "/" || canonical == root || canonical.startsWith(root + "/");
        }
        String const parent = Path::dir(dir, false);
        if (parent.isEmpty() || parent == dir)
            return false;
        dir = parent;
    }
}

// The name of entry i; false, with the error logged, when the stored name
// cannot be read whole. A NUL inside a stored name ends it there, as it would
// for the system.
bool entryName(impl::ZipReader const& zip, uint64_t i, String& name)
{
    uint64_t const length = zip.nameLength(i);
    std::vector<char> buffer(length + 1, '\0');
    if (zip.readName(i, buffer.data(), length + 1) != length) {
        logError("Failed to extract filename %llu from archive.", static_cast<unsigned long long>(i));
        return false;
    }
    name = String(buffer.data());
    return true;
}

// Whether every entry of the archive, and the archive as a whole, lies
// within the limits; the first entry past them is named in the error.
bool withinLimits(impl::ZipReader const& zip, String const& zipPath, ZipLimits const& limits)
{
    auto const u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    uint64_t const n = zip.count();
    if (n > limits.maxEntries) {
        logError("Refusing archive %s: it holds %llu entries, more than %llu.", zipPath.buf(), u(n),
                 u(limits.maxEntries));
        return false;
    }
    uint64_t total = 0;
    uint64_t packedTotal = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (zip.isDirectory(i))
            continue;
        String name;
        if (!entryName(zip, i, name))
            continue; // never extracted
        uint64_t const stated = zip.uncompressedSize(i);
        uint64_t const packed = zip.compressedSize(i);
        if (stated > limits.maxEntryBytes) {
            logError("Refusing archive %s: its entry %s states %llu bytes, more than %llu.", zipPath.buf(), name.buf(),
                     u(stated), u(limits.maxEntryBytes));
            return false;
        }
        // stated > maxRatio * packed, as a division that no size can wrap.
        if (stated > limits.ratioFloorBytes && (packed == 0 || (stated - 1) / packed >= limits.maxRatio)) {
            logError("Refusing archive %s: its entry %s states %llu bytes from %llu compressed, more than %llu to 1.",
                     zipPath.buf(), name.buf(), u(stated), u(packed), u(limits.maxRatio));
            return false;
        }
        total += stated;
        if (total > limits.maxTotalBytes) {
            logError("Refusing archive %s: with its entry %s it states %llu bytes in all, more than %llu.",
                     zipPath.buf(), name.buf(), u(total), u(limits.maxTotalBytes));
            return false;
        }
        // A stated packed size is only a claim: saturated, never wrapped.
        packedTotal = packed > UINT64_MAX - packedTotal ? UINT64_MAX : packedTotal + packed;
    }
    // Entries that each stay under the floor of the entry check can still
    // add up: a thousand entries of 16 MiB of zeros take 16 MB and would
    // unpack 16 GiB. What they unpack together is bounded by what the
    // archive really holds, whatever its entries claim.
    uint64_t const holds = std::min(packedTotal, zip.archiveBytes());
    if (total > limits.totalRatioFloorBytes && (holds == 0 || (total - 1) / holds >= limits.maxTotalRatio)) {
        logError("Refusing archive %s: its entries state %llu bytes in all from %llu compressed, more than %llu "
                 "to 1.",
                 zipPath.buf(), u(total), u(holds), u(limits.maxTotalRatio));
        return false;
    }
    return true;
}

} // namespace

StringVector readZip(String archive, String outDir, std::function<void(ZipProgress)> progress, bool sceneArchive,
                     ZipLimits const& limits)
{
    StringVector result;

    Path const archivePath(archive, true);
    if (!archivePath.isFile()) {
        logError("Cannot expand non-existent archive: %s", archivePath.normalized().buf());
        return result;
    }
    String const zipPath = archivePath.canonical();
    String const zipDir = Path::dir(zipPath, false);

    if (outDir.isEmpty())
        outDir = zipDir;
    if (!mkDir(outDir)) {
        logError("Failed to create archive output dir: %s", outDir.buf());
        return result;
    }
    String const outRoot = Path::canonical(outDir);
    String const sceneRoot = Path::canonical(zipDir);

    impl::ZipReader zip;
    if (!zip.open(zipPath)) {
        logError("Failed to initialize archive: %s", zipPath.buf());
        return result;
    }
    if (!withinLimits(zip, zipPath, limits)) {
        zip.close();
        return result;
    }

    uint64_t const n = zip.count();
    double const step = n > 0 ? 1.0 / static_cast<double>(n) : 0.0;
    // The bytes unpacked so far: whatever the entries stated, an extraction
    // never writes more than the archive as a whole may unpack.
    uint64_t unpacked = 0;
    for (uint64_t i = 0; i < n; ++i) {
        String name;
        if (!entryName(zip, i, name))
            continue;

        if (progress)
            progress(ZipProgress{String::format("Unzipping %s", name.buf()), static_cast<double>(i) * step});

        String outPath = Path::normalize(Path::join(outDir, name));
        String root = outRoot;
        if (sceneArchive && outPath.endsWith(".qsx", true) && !name.startsWith("res/", true) &&
            !name.startsWith("res\\", true)) {
            outPath = Path::changeExt(zipPath, ".qsx");
            root = sceneRoot;
        }

        if (!zip.isSupported(i) || leavesOutputDir(name)) {
            logWarning("Unaupported file in archive: %s", name.buf());
            continue;
        }

        if (zip.isDirectory(i)) {
            if (!staysInside(outPath, root)) {
                logWarning("Unaupported file in archive: %s", name.buf());
                continue;
            }
            if (!mkDir(outPath))
                logError("Failed to create archive subdir: %s", outPath.buf());
            continue;
        }

        String const fileDir = Path::dir(outPath, false);
        if (!staysInside(fileDir, root)) {
            logWarning("Unaupported file in archive: %s", name.buf());
            continue;
        }
        if (!mkDir(fileDir)) {
            logError("Failed to create archive subdir: %s", outPath.buf());
            continue;
        }
        // Checked again now that the folders exist: something may have put a
        // link in their place meanwhile.
        if (!staysInside(fileDir, root)) {
            logWarning("Unaupported file in archive: %s", name.buf());
            continue;
        }
        uint64_t const left = limits.maxTotalBytes - std::min(unpacked, limits.maxTotalBytes);
        uint64_t const entryLimit = std::min({zip.uncompressedSize(i), limits.maxEntryBytes, left});
        if (!zip.extract(i, outPath, entryLimit)) {
            logError("Failed to extract file %s from archive.", outPath.buf());
            String const reason = zip.error();
            if (!reason.isEmpty())
                logError("The archive's entry %s: %s.", name.buf(), reason.buf());
            continue;
        }
        unpacked += zip.uncompressedSize(i);
        result.push_back(outPath);
    }

    if (!zip.close())
        logError("Failed to close archive: %s", zipPath.buf());
    return result;
}

namespace {

// A regular file of its own at the path, not a link to one.
bool isPlainFile(String const& path)
{
    struct stat st {};
    return ::lstat(path.buf(), &st) == 0 && S_ISREG(st.st_mode);
}

bool selectedByExtension(String const& name, StringVector const& extensions)
{
    String const extension = Path::ext(name, true);
    if (extension.isEmpty())
        return false;
    for (String const& e : extensions)
        if (e.compareNoCase(extension) == 0)
            return true;
    return false;
}

} // namespace

StringVector readZipSelected(String archive, String outDir, ZipSelection const& selection)
{
    StringVector result;
    Path const archivePath(archive, true);
    String const zipPath = archivePath.canonical();
    impl::ZipReader zip;
    if (!archivePath.isFile() || !zip.open(zipPath)) {
        logError("Failed to initialize zip archive: %s", archivePath.normalized().buf());
        return result;
    }

    // The names, read once; an entry whose name cannot be read is left out.
    uint64_t const n = zip.count();
    if (n > selection.maxEntries) {
        logError("Refusing archive %s: it holds %llu entries, more than %llu.", zipPath.buf(),
                 static_cast<unsigned long long>(n), static_cast<unsigned long long>(selection.maxEntries));
        return result;
    }
    std::vector<String> names(n);
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (!entryName(zip, i, names[i]))
            continue;
        if (!zip.isDirectory(i) && selectedByExtension(names[i], selection.extensions))
            bytes += zip.uncompressedSize(i);
    }
    if (bytes > selection.maxBytes) {
        logError("Refusing archive %s: its images take %llu bytes, more than %llu.", zipPath.buf(),
                 static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(selection.maxBytes));
        return result;
    }

    if (!mkDir(outDir))
        return result;
    String const root = Path::canonical(outDir);
    for (uint64_t i = 0; i < n; ++i) {
        String const& name = names[i];
        if (name.isEmpty() || zip.isDirectory(i) || !selectedByExtension(name, selection.extensions))
            continue;
        String const target = Path::normalize(Path::join(outDir, name));
        if (!zip.isSupported(i) || leavesOutputDir(name) || !staysInside(Path::dir(target, false), root)) {
            logWarning("Unsupported file in zip archive: %s", name.buf());
            continue;
        }
        if (isPlainFile(target)) {
            result.push_back(target);
            continue;
        }
        String const fileDir = Path::dir(target, false);
        if (!mkDir(fileDir) || !staysInside(fileDir, root)) {
            logError("Failed to create zip subdir: %s", fileDir.buf());
            continue;
        }
        // Never more than the entry stated, which is what the bound above
        // counted: an entry that inflates past it fails.
        if (!zip.extract(i, target, zip.uncompressedSize(i))) {
            String const reason = zip.error();
            logError("Failed to extract file %s from archive: %s", target.buf(),
                     reason.isEmpty() ? "<unknown>" : reason.buf());
            continue;
        }
        result.push_back(target);
    }
    zip.close();
    return result;
}

namespace {

// Why readZip at its default limits would refuse an archive of these files
// (empty when it would not), as far as their sizes tell before they are
// packed. Deflate never packs worse than stored, so the ratio checks hold
// for whatever the packing makes.
String unreadableArchiveProblem(StringVector const& files)
{
    ZipLimits const limits;
    auto const u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (files.size() > limits.maxEntries)
        return String::format("it would hold %llu entries, more than the %llu an archive may hold",
                              u(files.size()), u(limits.maxEntries));
    uint64_t total = 0;
    for (String const& name : files) {
        struct stat status {};
        if (::stat(name.buf(), &status) != 0 || !S_ISREG(status.st_mode))
            continue; // said when it is packed
        auto const bytes = static_cast<uint64_t>(status.st_size);
        if (bytes > limits.maxEntryBytes)
            return String::format("%s takes %llu bytes, more than the %llu an entry may take", name.buf(),
                                  u(bytes), u(limits.maxEntryBytes));
        total += bytes;
        if (total > limits.maxTotalBytes)
            return String::format("its files take %llu bytes with %s, more than the %llu an archive may unpack",
                                  u(total), name.buf(), u(limits.maxTotalBytes));
    }
    return String();
}

} // namespace

bool writeZip(String archive, StringVector files, std::function<void(ZipProgress)> progress)
{
    String const archiveText = Path::normalize(archive);
    if (String const problem = unreadableArchiveProblem(files); !problem.isEmpty()) {
        logError("Cannot write archive %s: %s.", archiveText.buf(), problem.buf());
        return false;
    }

    // The new archive is built beside the old one and takes its place once
    // complete; re-saving through a link replaces the file it points to and
    // keeps the link.
    StagedFile staged(archiveText.buf());
    std::string reason;
    impl::ZipWriter zip;
    int const fd = staged.open(reason) ? ::dup(staged.descriptor()) : -1;
    if (fd < 0 || !zip.createOn(fd, String(staged.path().c_str()))) {
        logError("Failed to initialize archive: %s (%s)", archiveText.buf(),
                 reason.empty() ? "cannot write to the file made" : reason.c_str());
        return false;
    }

    String const archiveStem = Path::file(archiveText, false, false);
    uint64_t const n = files.size();
    double const step = n > 0 ? 1.0 / static_cast<double>(n) : 0.0;
    for (uint64_t i = 0; i < n; ++i) {
        Path const file(files[i], true);
        if (!file.isFile() && file.exists() && !file.isDir()) {
            // A pipe, a device or a socket is no file to pack: reading it
            // would wait or never end. The save fails as for a file that
            // cannot be read.
            String const named = file.canonical().isEmpty() ? file.normalized() : file.canonical();
            logError("Failed to add file to archive: %s", named.buf());
            zip.close();
            return false;
        }
        if (!file.isFile()) {
            logError("Cannot add non-existent file to archive: %s", file.normalized().buf());
            continue;
        }
        String const fileName = file.file(true);
        if (progress)
            progress(ZipProgress{String::format("Zipping %s", fileName.buf()), static_cast<double>(i) * step});

        String entry = fileName;
        if (file.file(false).compareNoCase(archiveStem) != 0)
            entry = Path::join("res", fileName);

        String const source = file.canonical();
        if (!zip.addFile(entry, source)) {
            logError("Failed to add file to archive: %s", source.buf());
            zip.close();
            return false;
        }
        if (progress)
            progress(ZipProgress{entry, static_cast<double>(i) / static_cast<double>(n)});
    }

    if (!zip.finalize()) {
        logError("Failed to finalize archive: %s: %s", archiveText.buf(), zip.error().buf());
        return false;
    }
    if (!staged.commit(reason)) {
        logError("Failed to close archive: %s: %s", archiveText.buf(), reason.c_str());
        return false;
    }
    return true;
}

bool readQsz(String archive, std::function<void(QszProgress)> progress)
{
    auto convert = [&progress](ZipProgress record) {
        if (progress)
            progress(QszProgress{record.message, record.progress});
    };
    return !readZip(archive, String(), convert, true).empty();
}

bool writeQsz(String archive, StringVector files, std::function<void(QszProgress)> progress)
{
    auto convert = [&progress](ZipProgress record) {
        if (progress)
            progress(QszProgress{record.message, record.progress});
    };
    return writeZip(archive, files, convert);
}

} // namespace tq::fs
