#pragma once

// The engine's side of the render-state file header: the same record the
// scene reads, and its writer. What it writes is exactly what that reader
// reads.

#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/scenefile/qsi_header.h"

namespace tq::quelt {

// The format version every save writes.
inline constexpr unsigned long long kQsiWriteVersion = 7;

struct QsiHeader : quelt_sdk::QsiHeader {
    // Writes the header in file order to `file` (open for binary writing),
    // after taking idSolver from `pass`: the hash of its "solver" text for a
    // beauty pass, else 0. Stops at the first failed write.
    bool write(quelt_sdk::Node pass, File& file, String* error);

    // Whether the preview is written: both sizes non-zero and exactly that
    // many pixels held.
    bool hasPreview() const;
};

} // namespace tq::quelt
