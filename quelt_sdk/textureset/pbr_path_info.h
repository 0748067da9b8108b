#pragma once

// What texture-set resolution stands on: the record of one analysed file name
// or candidate group, the per-channel file finder, and the extraction of
// zipped sets into folders the process keeps to itself.

#include "core/containers/tq_vector.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

// One file name taken apart, or the group of files it seeds. Copies share
// the texts; a copied group gets a path list of its own, sized to its paths.
struct PathInfo {
    String name;    // file name without directory and extension
    String ext;     // extension with its dot
    String prefix;  // what every file of the set starts with
    String channel; // the channel whose keyword was found
    String match;   // the keyword found
    String suffix;  // for a candidate: what follows prefix and keyword
    ds::Vector<tq::Path> paths;
};

// The channel's file among `paths`: the first whose name with extension,
// once the first occurrence of `prefix` is taken out (ASCII case ignored),
// starts with one of `matches`; an empty keyword never matches. `out` is
// emptied first and receives the file's canonical path. 1 when a file was
// found, else 0.
unsigned long long resolvePaths(ds::Vector<tq::Path> const& paths, String prefix, StringVector const& matches,
                                String& out);

// Serialises archive extraction across every texture set of the process.
extern std::mutex s_zipLock;

// The folder an archive was unpacked into, and the images written there in
// entry order.
struct TextureArchive {
    String folder;
    StringVector images;
};

// Extracts the images of a zipped set (the archive given by its canonical
// path) into its own folder below one private root of the process, and
// returns the written images in entry order. The folder is keyed by the
// archive's path, size and modification time: resolving an unchanged archive
// again in the same process writes nothing and gives the same images. The
// caller holds s_zipLock. No images when the archive was refused or unreadable.
TextureArchive extractTextureArchive(String const& archive, StringVector const& extensions);

// The private root extractions go below for the current temporary directory,
// made (0700) on first use and removed with everything in it when the
// process exits; empty when it cannot be made.
String textureArchiveRoot();

} // namespace tq::quelt_sdk::impl
