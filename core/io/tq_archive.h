#pragma once

// Zip archives read into and written from directories, and the scene archive
// (qsz): one qsx scene at the top level, named after the archive, and every
// resource it uses under "res/".
//
// Archives come from other people, so reading refuses entries that would land
// outside the output directory (absolute names, ".." components, paths that
// lead through an existing link to somewhere else) and symbolic-link entries;
// it never creates a link. Failures are logged and reported by the result.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <cstdint>
#include <functional>

namespace tq::fs {

// progress is the fraction done before this step: 0 for the first entry, up to
// (n - 1) / n for n entries; no record with 1 is sent.
struct TQ_API ZipProgress {
    String message;
    double progress = 0.0;
};

struct TQ_API QszProgress {
    String message;
    double progress = 0.0;
};

// What a full extraction accepts. A zip states whatever sizes it likes, so
// the sizes are held to what the data can honestly give: deflate packs at
// most 258 bytes into one length and distance pair of two one-bit codes, so
// no stream inflates past 1032 times its size, and a stored entry not at
// all. An entry or an archive that states more than that is lying, and is
// refused whole, with an error naming the entry, before anything is
// written. What an honest archive may unpack is bounded by the sizes below,
// checked on what the entries state and again on the bytes as they are
// unpacked: an entry that inflates past what it stated is cut off there,
// and the extraction never writes more than maxTotalBytes in all.
// Flat images (uncompressed OpenEXR, TGA, BMP, TIFF) are ordinary assets
// and pack near that bound, so no tighter ratio is asked of them.
struct TQ_API ZipLimits {
    // An archive with more entries than this is refused.
    uint64_t maxEntries = 65536;
    // The largest size one entry may state.
    uint64_t maxEntryBytes = uint64_t(4) << 30;
    // The largest sum of the stated sizes of all entries, and the most
    // bytes an extraction unpacks.
    uint64_t maxTotalBytes = uint64_t(16) << 30;
    // The most bytes an entry may inflate to per byte it takes in the
    // archive, checked for entries that state more than ratioFloorBytes (a
    // small entry's stream header and end weigh too much for the ratio to
    // say anything).
    uint64_t maxRatio = kDeflateMostRatio;
    uint64_t ratioFloorBytes = uint64_t(16) << 20;
    // The same bound on the archive as a whole: many entries, each small
    // enough to pass the floor above, may not add up to more than this many
    // bytes per byte the archive takes, once they state more than
    // totalRatioFloorBytes in all. The bytes it takes are the sum of what
    // its entries state they take, and never more than the archive's own
    // size, so that no entry can buy room by stating a false packed size.
    uint64_t maxTotalRatio = kDeflateMostRatio;
    uint64_t totalRatioFloorBytes = uint64_t(16) << 20;

    static constexpr uint64_t kDeflateMostRatio = 1032;
};

// Extracts every entry into outDir (the archive's own directory when empty)
// and returns the paths written, in entry order. What was extracted stays on
// disk whatever happens later. With sceneArchive, a top-level entry ending in
// ".qsx" is written as the archive's own path with the extension ".qsx",
// whatever its name inside, for the scene reader to find. An archive past
// the limits gives an empty result and has no entry written.
TQ_API StringVector readZip(String archive, String outDir, std::function<void(ZipProgress)> progress,
                            bool sceneArchive = false, ZipLimits const& limits = ZipLimits());

// Which entries a selective extraction writes, and the size of archive it
// accepts at all.
struct TQ_API ZipSelection {
    // Entries whose name ends in one of these extensions (with the dot, ASCII
    // case ignored); directories and every other entry are passed over.
    StringVector extensions;
    // An archive with more entries than this is refused whole.
    uint64_t maxEntries = 10000;
    // Selected entries whose declared sizes sum to more than this are refused
    // whole: what the archive declares is all that extraction ever writes.
    uint64_t maxBytes = uint64_t(4) << 30;
};

// Extracts the selected entries into outDir, with the refusals of readZip,
// and returns their targets in entry order. A target that already is a
// regular file is kept as it is (and returned), so a second extraction into
// the same folder writes nothing. An archive over either limit is refused
// with one error before anything is written, and the result is empty.
TQ_API StringVector readZipSelected(String archive, String outDir, ZipSelection const& selection);

// Writes the files into a new archive at the given path: a file named like the
// archive (extension and ASCII case aside) at the top level, all others under
// "res/" by their file names. A missing file is logged and left out. The
// archive is built beside its path and replaces it only once complete, so a
// failure leaves any previous archive as it was. No files: a valid empty
// archive. Files that readZip would refuse at its default limits (too many,
// one too large, too much in all) are refused before anything is written:
// an archive the library saves is one it opens again.
TQ_API bool writeZip(String archive, StringVector files, std::function<void(ZipProgress)> progress);

// The scene-archive forms. readQsz extracts into the archive's directory and
// is true when at least one file was extracted; it does not check that the
// scene is there (the reader looks for the archive's path with ".qsx").
TQ_API bool readQsz(String archive, std::function<void(QszProgress)> progress);
TQ_API bool writeQsz(String archive, StringVector files, std::function<void(QszProgress)> progress);

} // namespace tq::fs
