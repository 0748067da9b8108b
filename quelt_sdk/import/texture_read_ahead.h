#pragma once

// Image files decoded into the shared image cache ahead of the file textures
// that read them. A scene whose models are read ahead (model_read_ahead.h)
// waits for its largest model on one thread while the other cores have
// nothing to do, and its textures are decoded later, one after another, on
// the thread that prepares them. Decoded here meanwhile, each on a thread of
// its own, the images are in the cache when the preparation asks for them:
// the same decode of the same file (the cache reads every file alike), so
// the same pixels, and the preparation only attaches to them.

#include "core/text/tq_string.h"

#include <memory>
#include <vector>

namespace tq::quelt_sdk {

// Decodes the files while it lives and holds their images in the cache
// until it ends, so that a texture prepared meanwhile finds its image there.
// Reads not yet started when it ends are not started; those under way end
// first.
class TextureReadAhead {
public:
    // Canonical paths of image files; each is read once, a missing one not
    // at all. Reads run on at most `threads` threads (at least one), never on
    // more than there are files.
    TextureReadAhead(std::vector<String> const& canonicalPaths, unsigned threads);
    ~TextureReadAhead();
    TextureReadAhead(TextureReadAhead const&) = delete;
    TextureReadAhead& operator=(TextureReadAhead const&) = delete;
    // Returns once every read has ended.
    void wait() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// Waits while a live read-ahead is decoding the file at the canonical path,
// so that the caller's own read of the cache attaches to that image instead
// of decoding the file a second time beside it. Returns at once for a file no
// read-ahead holds, has read, or will not start.
void awaitTextureRead(String const& canonicalPath);

} // namespace tq::quelt_sdk
