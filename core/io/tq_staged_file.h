#pragma once

// A file written beside its target and put in the target's place only once
// it is complete: the one way the library replaces a file (images, render
// states, scenes, archives and what is extracted from them). Opening the
// target itself would destroy the old content at once, so a full disk, a
// killed process or a second writer of the same path would leave a truncated
// file where a good one was. The bytes go instead to a hidden file made for
// this write alone in the target's folder (".<name>.<random hex>.tmp<ext>",
// the name and extension cut short so that any legal target name leaves
// room for the rest): the same file system, so a rename can replace the
// target. The hidden file has the old file's permission bits from the
// moment it exists, so the new bytes of a private file are never readable
// by others. Every write is checked; the finished file is flushed to the
// disk, closed and renamed over the target, and the folder is flushed so
// that the new name survives a power loss. Whatever fails before the rename
// removes the hidden file, and the target keeps its old bytes.
//
// A replacement is a new file: it keeps the old one's permission bits but
// not its owner (it belongs to the writer), and other hard links to the old
// file keep the old bytes.
//
// This unit speaks plain C++ and the system's calls only: the image module,
// which links no part of the library, builds it in as well.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace tq {

// The call that puts bytes into a staged file, with pwrite's contract: the
// count written, or -1 with errno set. Tests put a full disk or a kill here.
using StagedWrite = long (*)(int fd, void const* data, std::size_t bytes, std::int64_t offset);

// Every staged file of the process writes through `call` from now on; null
// restores pwrite. The old call is returned. For tests: not meant to change
// while a write is under way.
StagedWrite setStagedWrite(StagedWrite call);

class StagedFile {
public:
    // What stands at the target's name and how it is treated.
    enum class Existing {
        // The user's own outputs. A target reached through a symbolic link
        // (a dangling one included) is replaced where the link points, and
        // the link stays. A file this process may not write is refused,
        // although its folder would let a new file take its place. A
        // character device (/dev/null) has no content to keep and cannot be
        // renamed over: it is written in place, with the same checks. A
        // folder, a pipe, a socket or a block device is refused.
        WriteThrough,
        // Files unpacked from an archive of someone else's: whatever stands
        // at the name (a link, a file, a pipe) is replaced by the new file,
        // never written through. A folder is refused.
        Replace,
    };

    explicit StagedFile(std::string target, Existing existing = Existing::WriteThrough);
    // Removes the staged file unless it was committed.
    ~StagedFile();
    StagedFile(StagedFile const&) = delete;
    StagedFile& operator=(StagedFile const&) = delete;

    // Makes the file the bytes go to. False, with the reason, when the
    // target cannot be replaced or nothing can be made beside it.
    bool open(std::string& error);

    // The file being written: the hidden one, or a device written in place.
    std::string const& path() const { return m_written; }
    // Its descriptor, open for writing; -1 when none is open. It stays this
    // object's: a writer that needs one of its own takes a duplicate.
    int descriptor() const { return m_fd; }
    // A name that opens the very file being written, for writers that take
    // only a name: another file put in the hidden one's place (a link swap
    // in a folder others may write to) is never what it opens.
    std::string openedName() const;

    // Writes every byte of `data` at `offset`. A write that fails or makes
    // no progress (a full disk) fails the whole file: this and every later
    // write return false, and commit refuses. Safe from several threads.
    bool writeAt(void const* data, std::size_t bytes, std::int64_t offset);
    // One past the furthest byte written.
    std::int64_t size() const;
    // The first write failure, with the file's name; empty while none.
    std::string error() const;

    // Flushes the file to the disk, closes it, puts it in the target's place
    // and flushes the folder. False, with the reason, after any failed write
    // or step: before the rename the staged file is removed and the target
    // untouched.
    bool commit(std::string& error);

    // Removes the staged file; the target stays as it was.
    void discard();

private:
    bool fail(std::string const& reason);
    // Where the bytes end up, with links followed when the target's policy
    // says so, and the mode the new file takes; false with the reason.
    bool settleTarget(std::string& error, unsigned& mode);

    std::string m_target; // as given
    Existing m_existing;
    std::string m_final;   // the file that ends up holding the bytes
    std::string m_written; // the file opened for writing
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_pending = false; // a staged file exists that commit or discard must settle
    mutable std::mutex m_mutex;
    std::int64_t m_size = 0;
    std::string m_error;
};

} // namespace tq
