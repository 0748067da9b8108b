#pragma once

// An image file written beside its target and put in the target's place
// only once it is complete. Opening the target itself would destroy the old
// image at once, so a full disk, a killed process or a second writer of the
// same path would leave a truncated file where a good one was. The bytes go
// instead to a hidden file made for this write alone in the target's folder
// (".<name>.<random hex>.tmp<ext>": the same file system, so a rename can
// replace the target, and the target's extension, so the image library
// still picks the format by it). Every write is checked; the finished file
// is flushed to the disk, closed, given the old file's permission bits and
// renamed over the target in one step. Whatever fails before that removes
// the hidden file, and the target keeps its old bytes.
//
// A target reached through a symbolic link is replaced where the link
// points. A character device (/dev/null) has no content to keep and cannot
// be renamed over: it is written in place, with the same checks. A folder,
// a pipe, a socket or a block device is refused.
//
// The module that holds this links no part of the library: it speaks plain
// C++ and the system's calls only.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace tq::imageio {

// The call that puts bytes into a staged file, with pwrite's contract: the
// count written, or -1 with errno set. Tests put a full disk or a kill here.
using StagedWrite = long (*)(int fd, void const* data, std::size_t bytes, std::int64_t offset);

// Every staged file of the process writes through `call` from now on; null
// restores pwrite. The old call is returned. For tests: not meant to change
// while a write is under way.
StagedWrite setStagedWrite(StagedWrite call);

class StagedFile {
public:
    explicit StagedFile(std::string target);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(StagedFile const&) = delete;
    StagedFile& operator=(StagedFile const&) = delete;

    // Makes the file the bytes go to. False, with the reason, when the
    // target cannot be replaced (a folder, a pipe, a file this process may
    // not write) or nothing can be made beside it.
    bool open(std::string& error);

    // The file being written: the hidden one, or a device written in place.
    std::string const& path() const { return m_written; }

    // Writes every byte of `data` at `offset`. A write that fails or makes
    // no progress (a full disk) fails the whole file: this and every later
    // write return false, and commit refuses. Safe from several threads.
    bool writeAt(void const* data, std::size_t bytes, std::int64_t offset);
    // One past the furthest byte written.
    std::int64_t size() const;
    // The first write failure, with the file's name; empty while none.
    std::string error() const;

    // Flushes the file to the disk, closes it and puts it in the target's
    // place. False, with the reason, the staged file removed and the target
    // untouched, after any failed write or step.
    bool commit(std::string& error);

    // Removes the staged file; the target stays as it was.
    void discard();

private:
    bool fail(std::string const& reason);

    std::string m_target;  // as given
    std::string m_final;   // the file that ends up holding the bytes (links resolved)
    std::string m_written; // the file opened for writing
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_pending = false; // a staged file exists that commit or discard must settle
    mutable std::mutex m_mutex;
    std::int64_t m_size = 0;
    std::string m_error;
};

} // namespace tq::imageio
