#pragma once

// Film-fit names and the material-preview scene.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/svg/missing_icon.h"

#include <cstdint>

namespace tq::quelt_sdk {

// How the sensor is fitted to the image when their aspect ratios differ.
enum class FilmFit : int32_t {
    Horizontal = 0,
    Vertical = 1,
    Fill = 2,
    Overscan = 3,
};

// "vertical", "fill" or "overscan" in any letter case, blanks around allowed;
// any other text, the empty one included, is horizontal.
TQ_API FilmFit filmFitFromString(String name);
// "horizontal", "vertical", "fill" or "overscan"; a value outside the four
// gives "horizontal".
TQ_API String filmFitToString(FilmFit fit);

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
