#pragma once

// What the thin- and thick-lens cameras resolve alike when they are built from
// the camera node and its lens: the inputs both read, exposure, the
// placement, zoom and roll, the camera frame and the diaphragm. Each camera
// derives its own lens geometry from these.

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/base/tangent_frame.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

#include <algorithm>

namespace tq::quelt {

class Diaphragm;
class Sensor;

// The camera node's inputs and those of its lens's first step and aperture,
// as the nodes hold them.
struct LensCameraInputs {
    quelt_sdk::Node camera;
    quelt_sdk::Node lens;
    String exposureMode;
    String projection;
    String apertureShape;
    double fStop = 0.0;
    // Millimetres.
    double focalLength = 0.0;
    // Metres.
    double focusDistance = 0.0;
    double ev = 0.0;
    // The setting n of a shutter time of 1/n seconds.
    double shutter = 0.0;
    double zoom = 0.0;
    // Degrees.
    double roll = 0.0;
    unsigned long long blades = 0;
    // Degrees.
    double bladeRotation = 0.0;
};

// Reads them from the camera node at the leaf of `path`. A connected
// projection is evaluated only when `evaluateProjection` is set.
LensCameraInputs readLensCameraInputs(quelt_sdk::Path const& path, bool evaluateProjection);

// The f-stop is kept at 0.01 or more; "aperture" priority then derives the
// shutter from it and "shutter" priority the f-stop from the shutter (both
// at ISO 100); other modes leave both alone.
void resolveExposure(LensCameraInputs& inputs);

// The camera's placement at time 0 with no instancer element: the 4x4
// transform in memory order narrowed to float, and its rows.
struct CameraPlacement {
    float matrix[16];
    float3 xAxis;
    float3 yAxis;
    float3 zAxis;
    float3 position;
};
CameraPlacement readPlacement(quelt_sdk::Path const& path);

// The roll reduced to [0, 360) degrees.
float reducedRoll(double roll) noexcept;
// 1 / zoom with the zoom limited to [1e-5, 1e5].
float inverseZoom(double zoom) noexcept;

// Zooming a perspective camera dollies it towards its view point: the view
// point stays and the focus distance shrinks by `zi`. A zoom of 1 (within
// 1e-5) leaves the camera alone.
void dollyForZoom(float3& position, float& focus, float3 axis, float zi) noexcept;

// A near-parallel long lens that keeps the framing, for the cameras that
// cannot trace truly parallel rays: its focal length is 57.2885 times the
// film's short side, and the camera backs away so that the view point stays.
// Returns the new focal length, metres.
float longLensForParallel(Sensor const& sensor, float3& position, float& focus, float3 axis, float zi,
                          float focalLength) noexcept;

// The unit direction that is to appear up in the image: −y after rolling y
// by `roll` degrees about the view direction (the other way round for a
// mirroring placement).
float3 rolledUpHint(CameraPlacement const& placement, float roll) noexcept;

// The unit direction from `from` to `to` and their distance; both 0 when the
// squared distance is below the smallest normal float.
float3 viewDirection(float3 from, float3 to, float& distance) noexcept;

// The camera frame for the view direction w: u = normalize(w × up) and
// v = u × w. An up hint parallel to w is replaced by world z when w runs
// along y and by world y otherwise.
TangentFrame lensCameraFrame(float3 w, float3 up) noexcept;

// The diaphragm for a lens's aperture: a disc for the shape "circular" or
// fewer than three blades, otherwise a polygon of at most sixteen blades
// turned by `rotationDegrees`. The caller owns it.
Diaphragm const* makeDiaphragm(float radius, String const& shape, unsigned long long blades,
                               double rotationDegrees);

inline float clampTo(float v, float lo, float hi) noexcept
{
    return std::min(std::max(v, lo), hi);
}

} // namespace tq::quelt
