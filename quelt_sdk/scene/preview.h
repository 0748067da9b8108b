#pragma once

// The material-preview scene.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/svg/missing_icon.h"

namespace tq::quelt_sdk {

// The preview scene of this SDK version, unpacked in the user's "preview"
// directory: the first call writes the built-in archive there
// ("preview-<version>.qsz") and reads it, which unpacks the scene beside it;
// later calls find the unpacked scene. Empty, after an error in the log,
// when that fails. Not to be run by two threads or processes at once the
// first time.
TQ_API String previewPath();

} // namespace tq::quelt_sdk

// The built-in preview archive (a qsz scene archive), unpacked on first use
// and kept for the life of the process.
tq::ds::Vector<unsigned char> const& impl_previewQsz();
