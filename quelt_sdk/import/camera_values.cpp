/*
 * Filters one number at a time: a value that is not finite and positive is dropped, and any other
 * is pulled into its quantity's closed range.
 */
#include "quelt_sdk/import/camera_values.h"

#include "core/system/tq_logging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq::quelt_sdk {

namespace {

struct Range {
    double lo;
    double hi;
};

Range rangeOf(CameraQuantity quantity)
{
    // No finite value exceeds this, so such a quantity has no upper clamp.
    double const unbounded = std::numeric_limits<double>::max();
    switch (quantity) {
    case CameraQuantity::resolution:
        return {camera_limits::minResolution, camera_limits::maxResolution};
    case CameraQuantity::filmSize:
        return {camera_limits::minFilmSize, unbounded};
    case CameraQuantity::focalLength:
        return {camera_limits::minFocalLength, camera_limits::maxFocalLength};
    case CameraQuantity::focusDistance:
        break;
    }
    return {0.0, unbounded};
}

} // namespace

std::optional<double> checkedCameraValue(CameraQuantity quantity, double value, String const& what,
                                         String const& file)
{
    // Must precede the clamp, which would turn a resolution of -5 into a plausible 32.
    if (!std::isfinite(value) || !(value > 0.0)) {
        logWarning("The camera value %s = %g of '%s' is not a finite positive number; it is ignored.", what.buf(),
                   value, file.buf());
        return std::nullopt;
    }
    Range const range = rangeOf(quantity);
    double const fitted = std::clamp(value, range.lo, range.hi);
    // Exact comparison is sound, since clamp returns an in-range value unchanged: 16384 passes
    // silently, 20000 becomes 16384 and warns.
    if (fitted != value)
        logWarning("The camera value %s = %g of '%s' is out of range; it is clamped to %g.", what.buf(), value,
                   file.buf(), fitted);
    return fitted;
}

} // namespace tq::quelt_sdk
