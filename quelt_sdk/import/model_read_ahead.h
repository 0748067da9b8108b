#pragma once

// Model files read ahead of their imports. A scene that references several
// models imports them one after another, each import making nodes in its own
// scene; their Assimp reads (parsing and post-processing, most of an import's
// time) need no scene at all. So the reads can run side by side on threads
// of their own before the imports ask for them, and each import takes its
// file's read instead of making it (model_read.h): the same calls on the
// same file, so the same model.

#include "quelt_sdk/import/model_read.h"

#include "core/text/tq_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tq::quelt_sdk {

// Reads the model files while it lives; an import of one of them meanwhile
// takes its read (takeModelRead) and may hand it back to be freed
// (releaseModelRead). What no import took is dropped when it ends, after
// the reads under way have finished; reads not yet started are not started
// then.
class ModelReadAhead {
public:
    // Canonical paths; each is read once, paths the importer would refuse
    // (preReadProblem) not at all. Reads start largest file first, on at
    // most `threads` threads (at least one), never on more than there are
    // files, and on no more than it takes for the others to be read beside
    // the largest (by size) before it ends.
    ModelReadAhead(std::vector<String> const& canonicalPaths, unsigned threads);
    ~ModelReadAhead();
    ModelReadAhead(ModelReadAhead const&) = delete;
    // Returns once every read has ended (taken or not).
    void wait() const;
    ModelReadAhead& operator=(ModelReadAhead const&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// Frees a read its import is done with on a thread of a live read-ahead,
// after the reads still to make there; on the caller's thread when no
// read-ahead lives. The read-ahead's end waits for what it was given.
void releaseModelRead(ModelRead read);

// How many threads read files of these sizes, largest first and each
// thread taking the next file when it is free: the fewest that end no later
// than the largest read alone does, at most `limit` (at least one). A
// model's read takes time about in proportion to its size, and every thread
// more is a start, a stack and an allocator arena of fresh pages: a scene
// whose one large file holds most of its triangles reads its files on two
// threads as soon as on eight.
std::size_t modelReadThreads(std::vector<std::uintmax_t> const& sizesLargestFirst, std::size_t limit);

// The read a live read-ahead made of the file at the canonical path, waited
// for while it is under way: once, to the first import that asks. None when
// no read-ahead holds the file, or when the file has changed since its read
// began (the import then reads it itself).
std::optional<ModelRead> takeModelRead(String const& canonicalPath);

} // namespace tq::quelt_sdk
