#pragma once

// Where a 3DS file's keyframer puts its target cameras at their first key.
// Assimp's reader aims a camera whose tracks have more than one key along a
// fixed axis and drops its target track, so the camera looks past what the
// file shows; the tracks are read here, without anything else of the file.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

struct ThreeDsCameraKeys {
    std::string name;                      // the camera's name, as its node header gives it
    std::array<double, 3> position{};      // the first key of its position track
    std::array<double, 3> target{};        // the first key of its target's position track
    bool hasPosition = false;
    bool hasTarget = false;
};

// The bytes of a larger file are not searched.
inline constexpr std::size_t maxThreeDsBytes = std::size_t(1) << 30;

// The cameras of the file at path that its keyframer places, in file order;
// empty for a file without a keyframer or one that cannot be read.
std::vector<ThreeDsCameraKeys> readThreeDsCameraKeys(std::string const& path);

// The same over the file's bytes.
std::vector<ThreeDsCameraKeys> threeDsCameraKeysOf(std::string const& bytes);

} // namespace tq::quelt_sdk
