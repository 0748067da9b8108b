#pragma once

// The camera values a model file gives (image sizes, film sizes, focal
// lengths, focus distances) checked before they reach a node: a file is
// outside input, and an image side of 50,000 pixels would ask the film for
// tens of gigabytes.

#include "core/text/tq_string.h"

#include <optional>

namespace tq::quelt_sdk {

enum class CameraQuantity {
    resolution,    // pixels per side of the image
    filmSize,      // millimetres per side of the sensor
    focalLength,   // millimetres
    focusDistance, // the file's own length unit
};

// The ranges the values are fitted into: the image sides the importer lets a
// file ask for, and the limits of the sensor's "size" and the lens's
// "focalLen" in their node definitions.
namespace camera_limits {
inline constexpr double minResolution = 32.0;
inline constexpr double maxResolution = 16384.0;
inline constexpr double minFilmSize = 0.001;
inline constexpr double minFocalLength = 1.0;
inline constexpr double maxFocalLength = 10000.0;
} // namespace camera_limits

// The value fitted to the range of its quantity, with a warning naming what
// (the metadata key, and the camera for a camera's own entry) and the file
// when it had to be clamped; nothing, with a warning, when it is not a
// finite positive number.
std::optional<double> checkedCameraValue(CameraQuantity quantity, double value, String const& what,
                                         String const& file);

} // namespace tq::quelt_sdk
