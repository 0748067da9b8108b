#pragma once

// tq::FileReplacement: a save that replaces a file only once the new content
// is complete, for writers that write through a tq::File (render states,
// scenes). It is the library's one replacement (core/io/tq_staged_file.h)
// under a File: the bytes go to a hidden file beside the target, made with
// the target's permission bits, and take the target's place in one rename,
// the folder flushed after it, when the writer has finished and closed it.
// Whatever fails before that, the target keeps its old bytes.
//
//     FileReplacement save(path);
//     File file;
//     if (!save.open(file, File::Format::Binary)) ...
//     bool ok = writeEverything(file) && file.close();
//     ok = ok && save.commit();     // the new file removed when not committed
//
// A target reached through a symbolic link (a dangling one included) is
// replaced where the link points, and the link stays. A character device
// (/dev/null) is written in place; a folder, a pipe, a socket or a block
// device is refused.

#include "core/io/tq_file.h"
#include "core/io/tq_staged_file.h"
#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq {

class TQ_API FileReplacement {
public:
    explicit FileReplacement(String target);
    // Removes the new file unless it was committed.
    ~FileReplacement();
    FileReplacement(FileReplacement const&) = delete;
    FileReplacement& operator=(FileReplacement const&) = delete;

    // Opens file for writing (File::Mode::Write, the given format) on a new
    // file beside the target, made for this save alone. False, with error(),
    // when the target cannot be written (an existing file without write
    // permission for this process, a folder, a pipe) or the new file cannot
    // be made.
    bool open(File& file, File::Format format);

    // Puts the finished file in the target's place. The caller has closed it,
    // and its close succeeded. The new file reaches the disk and is renamed
    // over the target. False, with error(), when a step fails or nothing was
    // opened: the new file removed and the target untouched, unless only the
    // flush of the folder after the rename failed.
    bool commit();

    // Removes the new file; the target stays as it was.
    void discard();

    // The file the bytes go to: the new file, or the target written in place.
    String path() const { return String(m_staged.path().c_str()); }
    String error() const { return m_error; }

private:
    StagedFile m_staged;
    String m_error;
};

} // namespace tq
