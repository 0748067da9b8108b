#pragma once

// What the reference procedures know of one scene file at one moment, the
// text of a chain of them for warnings, and the progress callback a nested
// read reports through.

#include "core/containers/tq_vector.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "core/tq_export.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <cstdint>

struct TQ_API RefInfo {
    bool exists = false;    // the path names a regular file
    int64_t mtime = 0;      // as tq::Path::mtime gives it; only compared for equality
    tq::String fullPath;    // canonical when the file exists, else normalized
    tq::String fileName;    // file name with extension, taken from fullPath's text

    RefInfo() = default;
    // `path` was built with resolution against the file system.
    explicit RefInfo(tq::Path const& path);
    // The file named by `text`, looked at now.
    static RefInfo of(tq::String text);
};

// The file names of the chain joined by " -> "; "" for an empty chain.
TQ_API tq::String printRefs(tq::ds::Vector<RefInfo> const& chain);

// Hands every progress report of a scene read to the process-wide progress
// log, the text as data so that a '%' in a file name arrives unchanged.
class TQ_API RefProgress final : public tq::quelt_sdk::SceneProgress {
public:
    void onProgress(tq::String text, double fraction) override;
};
