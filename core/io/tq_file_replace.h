#pragma once

// tq::FileReplacement: a save that replaces a file only once the new content
// is complete. Writing into the target itself would destroy the old content
// the moment the file is opened, so a full disk or a failed writer halfway
// through would leave neither the old file nor a whole new one. Instead the
// bytes go to a new file created beside the target (same folder, so the same
// file system) and take the target's place in one rename when the writer has
// finished and closed it. Whatever fails before that, the target keeps its
// old bytes.
//
//     FileReplacement save(path);
//     File file;
//     if (!save.open(file, File::Format::Binary)) ...
//     bool ok = writeEverything(file) && file.close();
//     ok = ok && save.commit();     // the new file removed when not committed
//
// The replaced file keeps its permission bits. A target reached through a
// symbolic link is replaced where the link points, and the link stays. A
// target that exists but is no regular file (a device such as /dev/null, a
// pipe) has no content to keep and cannot be renamed over: it is written in
// place, and commit has nothing left to do.

#include "core/io/tq_file.h"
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
    // permission for this process, a folder) or the new file cannot be made.
    bool open(File& file, File::Format format);

    // Puts the finished file in the target's place. The caller has closed it,
    // and its close succeeded. The new file takes the target's permission
    // bits, reaches the disk and is renamed over the target. False, with
    // error(), the new file removed and the target untouched, when a step
    // fails or nothing was opened.
    bool commit();

    // Removes the new file; the target stays as it was.
    void discard();

    // The file the bytes go to: the new file, or the target written in place.
    String path() const { return m_written; }
    String error() const { return m_error; }

private:
    String m_target;  // as given
    String m_final;   // the file that ends up holding the bytes (links resolved)
    String m_written; // the file opened for writing
    String m_error;
    bool m_inPlace = false;
    bool m_pending = false; // a new file exists that commit or discard must settle
};

} // namespace tq
