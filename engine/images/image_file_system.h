#pragma once

// The cache of decoded image files shared by file textures and image domes:
// every user of one file on disk shares one float copy of its pixels, read
// again when the file's modification time changes and destroyed with its
// last handle.

#include "core/containers/quelt_arrays.h"
#include "core/io/image_io.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "engine/images/image.h"

#include <mutex>

namespace tq::quelt {

class ImageFileSystem {
public:
    enum EnumResult : std::uint32_t { Loaded = 0, Cached = 1, NotFound = 2, CannotOpen = 3, CannotRead = 4, Unsupported = 5 };

    struct ImageEntry {
        Path path; // resolved when loaded: the key and the file's time then
        Image* image = nullptr; // not counted
        imageio::FileSpec spec; // the file as stored
    };

    struct HashEntry {
        Vector<ImageEntry*, true> entries;
    };

    static constexpr std::uint32_t kBuckets = 8191;

    Vector<HashEntry, false> hashTable;
    std::mutex mutex;

    ImageFileSystem();
    ~ImageFileSystem();
    ImageFileSystem(ImageFileSystem const&) = delete;
    ImageFileSystem& operator=(ImageFileSystem const&) = delete;

    // True for Loaded and Cached: `image` holds the file's float image and
    // `spec` describes the file as stored. Otherwise `image` is empty and
    // `spec` default, but for Unsupported, where `spec` describes the file
    // so that the caller can say which layout it could not use. With
    // `toLinear` a loaded file is converted from its colour space into
    // "linear". Every failure but Unsupported is logged here, once per
    // file; Unsupported is the caller's to report (reportUnsupportedImage)
    // when it has no other way to use the file.
    bool read(ImageSmart& image, imageio::FileSpec& spec, EnumResult& result, String path, bool toLinear);

    // Removes the entry holding the image, if one still does.
    void detachImage(Image const& image);

    // Number of entries, for checks.
    std::size_t entryCount();
};

// Logs, once per file as the cache's own read errors, that the file at
// `path` (`spec` as Unsupported left it) has a channel count the cache does
// not hold.
void reportUnsupportedImage(String const& path, imageio::FileSpec const& spec);

// The process-wide cache of file textures.
extern ImageFileSystem GlobalImageFileSystem;

} // namespace tq::quelt
