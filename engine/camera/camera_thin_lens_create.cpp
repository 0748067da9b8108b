// Building the thin-lens camera from the camera, lens and sensor nodes:
// exposure, projection, zoom and roll are resolved here, then every quantity
// the ray operations need is derived once.

#include "engine/camera/camera_thin_lens.h"

#include "core/containers/small_vector_math.h"
#include "engine/camera/camera_lens_setup.h"
#include "engine/camera/diaphragm.h"
#include "engine/util/fast_length.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

using quelt_sdk::Input;
using quelt_sdk::Node;

// Nodes are read and exposure resolved first, then the projection chooses the focal length and
// focus distance, and only then are the diaphragm and the derived quantities built. The sensor
// must exist before the projection step, because longLensForParallel takes it as an argument.
void CameraThinLens::onCreate(quelt_sdk::Path p, bool interactive, bool olderIntegrator)
{
    path = std::move(p);
    LensCameraInputs in = readLensCameraInputs(path, true);
    Input const vignetting = in.lens.findInput(String("vignetting"));
    double const natural = vignetting[String("natural")].asReal(true);
    double const optical = vignetting[String("optical")].asReal(true);
    resolveExposure(in);
    bool const isPinhole = in.camera.findInput(String("pinhole")).asBool(true);

    bool const isParallel = in.projection.compareNoCase(String("parallel")) == 0;
    double f = in.focalLength * 0.001;
    // The focus distance is held to at least 0.001 here because create divides by the distance
    // between position and view point.
    float focus = std::max(static_cast<float>(in.focusDistance), 0.001f);
    bool vertical = false;
    bool zoomFlag = false;
    // The parallel projection has two forms. With an older integrator it stays a perspective
    // camera with a substituted long lens; otherwise it is orthographic, with fixed focal length
    // and focus, and the zoom step below is skipped.
    bool const trueParallel = isParallel && !olderIntegrator;
    if (trueParallel) {
        f = 1000000.0;
        focus = 1.0f;
        zoomFlag = true;
    } else if (!isParallel) {
        vertical = in.projection.compareNoCase(String("vertical")) == 0;
    }

    CameraPlacement const placement = readPlacement(path);
    float3 pos = placement.position;

    sensor.create(in.camera, interactive, zoomFlag);

    float const r = reducedRoll(in.roll);
    float fFloat = static_cast<float>(f);
    float3 const n = fastNormalize(placement.zAxis);
    if (!trueParallel) {
        float const zi = inverseZoom(in.zoom);
        if (!isParallel) {
            dollyForZoom(pos, focus, n, zi);
        } else {
            fFloat = longLensForParallel(sensor, pos, focus, n, zi, fFloat);
            // The double copy has to follow the substituted focal length, since the diaphragm
            // radius below is computed from it.
            f = fFloat;
        }
    }

    float3 const view = add(pos, mul(n, focus));
    float3 const up = rolledUpHint(placement, r);

    // The radius is half the focal length over the f-number: f = 0.05 and N = 2 give 0.0125.
    // Ownership passes to create with the call below.
    Diaphragm const* made =
        makeDiaphragm(static_cast<float>(0.5 * f / in.fStop), in.apertureShape, in.blades, in.bladeRotation);

    lensNode = in.lens;
    pinhole = isPinhole;

    // Both amounts arrive as percentages. A value of 150 becomes 1.0 for the natural part, which
    // stops at 1, but 1.5 for the optical part, which may reach 4.
    float const naturalAmount = clampTo(static_cast<float>(natural * 0.01), 0.0f, 1.0f);
    float const opticalAmount = clampTo(static_cast<float>(optical * 0.01), 0.0f, 4.0f);

    create(Node(), false, pos, view, up, fFloat, made, static_cast<float>(in.fStop), static_cast<float>(in.shutter),
           naturalAmount, opticalAmount, trueParallel, false, vertical, static_cast<float>(in.ev), in.exposureMode);
}

void CameraThinLens::create(Node, bool, float3 const& pos, float3 const& view, float3 const& upHint, float f,
                            Diaphragm const* d, float N, float shutter, float natural, float optical, bool isParallel,
                            bool, bool vertical, float evValue, String mode)
{
    ev = evValue;
    exposureMode = std::move(mode);
    parallel = isParallel;
    adoptDiaphragm(d);
    viewPoint = view;
    position = pos;

    float dist = 0.0f;
    float3 w = viewDirection(position, viewPoint, dist);
    float3 up = upHint;
    // Flattening the axis makes the focal plane upright, so lines along world z stay parallel in
    // the image. The view point and dist keep the values of the tilted view.
    if (vertical) {
        w = fastNormalize(float3{w.x, w.y, 0.0f});
        up = {0.0f, 0.0f, 1.0f};
    }
    frame = lensCameraFrame(w, up);
    float3 const u = frame.tangent;
    float3 const v = frame.bitangent;

    // The shutter value is a reciprocal time: 125 gives 0.008.
    shutterSpeed = 1.0f / shutter;
    naturalVignetting = natural;
    fStop = N;
    focusDistance = dist;

    // The lens equation with the sensor at f and the focal plane at dist: f = 0.05 and dist = 2
    // give F = 1 / (20 + 0.5) = 0.04878, and N = 2 then gives an aperture radius of 0.0122.
    double const F = 1.0 / (1.0 / static_cast<double>(f) + 1.0 / static_cast<double>(dist));
    focalLength = static_cast<float>(F);
    apertureRadius = static_cast<float>(0.5 * F / static_cast<double>(N));
    sensorDistance = f;

    // -d/f and -f/d as quotients: written as 1 - (d + f)/d the film scale
    // loses most of its digits to cancellation (4e-6 relative at f = 42 mm,
    // d = 8 m, some 2e-3 pixels at the image's edge).
    scaleToWindow = -(dist / f);
    scaleToFilm = -(f / dist);

    float2 const film = sensor.filmSize;
    // Squaring drops the scale's sign. With f = 0.05, dist = 2 and a film of 0.036 by 0.024, the
    // area is 40 * 40 * 0.000864 = 1.3824 for a region fraction of 1.
    focalPlaneArea = scaleToWindow * scaleToWindow * film.x * film.y * sensor.regionFraction;

    float const k = dist / f;
    float const W = static_cast<float>(sensor.resolution.x);
    float const H = static_cast<float>(sensor.resolution.y);
    focalPlaneCorner = {-k * film.x * 0.5f, k * film.y * 0.5f};
    shiftedFocalPlaneCorner = {-k * (film.x * 0.5f - sensor.shift.x), k * (film.y * 0.5f + sensor.shift.y)};
    // Device y grows downwards while v points up, hence the minus sign. For a film width of 0.036,
    // k = 40 and 1920 pixels, the x step is 0.00075.
    pixelStep = {k * film.x / W, -k * film.y / H};

    opticalVignetting = parallel ? 0.0f : clampTo(optical, 0.0f, 4.0f);

    // The vignetting circle sits where a ray through the lens centre towards
    // the image's top-left corner meets the rim of a slightly larger aperture.
    float3 const corner = add(add(viewPoint, mul(u, focalPlaneCorner.x)), mul(v, focalPlaneCorner.y));
    float3 const c = fastNormalize(sub(corner, position));
    float const RK = apertureRadius * 1.0010000467f;
    float const wc = dot(w, c);
    float const uc = dot(u, c);
    float const vc = dot(v, c);
    // Along c the sideways offset grows by sqrt(uc² + vc²) / wc per unit of depth, so this is the
    // depth at which it reaches RK. Amounts above 1 push the circle farther out and so block more.
    vignettingDistance = std::max(opticalVignetting, 1.0f) * std::sqrt(wc * wc * RK * RK / (uc * uc + vc * vc));
    // Amounts below 1 widen the circle instead: 0.5 doubles the squared radius. At 0 the quotient
    // is infinite, and the ray methods skip the test altogether.
    vignettingRadius2 = RK * RK / std::min(opticalVignetting, 1.0f);

    created = true;
}

} // namespace tq::quelt
