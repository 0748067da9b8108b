// What both lens cameras resolve alike from the camera node and its lens,
// and the diaphragm they own alike.

#include "engine/camera/camera_lens_setup.h"

#include "engine/camera/camera_lens.h"

#include "core/containers/small_vector_math.h"
#include "engine/camera/camera.h"
#include "engine/camera/diaphragm.h"
#include "engine/camera/sensor.h"
#include "engine/util/fast_length.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>

namespace tq::quelt {

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

// The cosine between a and b in double precision with an exact square root.
// The up fallback's threshold is a double-precision one: the floats w and up
// come from the processor's reciprocal estimate, so for a parallel pair their
// float dot product is 0.99999994 on some processors and 1 on others, and
// 0.999999999 lies between the two.
double exactCosine(float3 a, float3 b) noexcept
{
    // A float product fits a double exactly, so only the sums, the square root and the division
    // round.
    double const ab = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    double const aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
    double const bb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
    double const norms = std::sqrt(aa * bb);
    // A zero-length vector has cosine 0 and so counts as not parallel: lensCameraFrame then keeps
    // the up hint it was given.
    return norms > 0.0 ? ab / norms : 0.0;
}

// The 4x4 determinant, in single precision, of a matrix given in memory order.
float determinant4(float const m[16]) noexcept
{
    auto a = [&](int r, int c) { return m[4 * c + r]; };
    // Laplace expansion: s0 to s5 are the 2x2 minors of rows 0 and 1, c0 to c5 those of rows 2 and
    // 3, and the return pairs minors of complementary columns. Transposing a matrix leaves its
    // determinant unchanged, so reading m by rows or by columns gives the same sign, which is all
    // rolledUpHint uses.
    float const s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    float const s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    float const s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    float const s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    float const s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    float const s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    float const c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    float const c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    float const c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    float const c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    float const c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    float const c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// The film's short side, against which the long lens is measured.
constexpr float kLongLensPerFilmSide = 57.28850555419922f;
constexpr float kDegreesPerTurn = 360.0f;
constexpr float kTurnsPerDegree = 0.0027777778f;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Zoom, roll and the up fallback treat values this close as equal.
constexpr float kNoZoom = 1e-5f;
constexpr float kNoRoll = 1e-5f;
// This cosine is reached at about 4.5e-5 radians, or 0.0026 degrees, between the two directions.
constexpr double kParallelCosine = 0.999999999;

} // namespace

LensCamera::~LensCamera()
{
    // Deleting needs the complete type from diaphragm.h, as camera.h only forward-declares
    // Diaphragm. Before the first creation the pointer is null and this does nothing.
    delete diaphragm;
}

void LensCamera::adoptDiaphragm(Diaphragm const* d) noexcept
{
    // Handing in the diaphragm already held must not delete it, or the member would dangle. A null
    // `d` releases the current one.
    if (diaphragm != d)
        delete diaphragm;
    diaphragm = d;
}

LensCameraInputs readLensCameraInputs(quelt_sdk::Path const& path, bool evaluateProjection)
{
    LensCameraInputs in;
    in.camera = path.leaf();
    in.lens = in.camera.findInput(String("lens")).asNode(false);
    Input const aperture = in.lens.findInput(String("aperture"));
    // Only the first lens step is read; f-stop, focal length and focus distance all come from it.
    Input const step = in.lens.findInput(String("steps"))[0ull];
    in.fStop = step[String("fStop")].asReal(true);
    in.focalLength = step[String("focalLen")].asReal(true);
    in.focusDistance = step[String("focusDist")].asReal(true);
    in.exposureMode = in.camera.findInput(String("exposureMode")).asString(true);
    in.ev = in.camera.findInput(String("ev")).asReal(true);
    in.shutter = in.camera.findInput(String("shutter")).asReal(true);
    in.zoom = in.camera.findInput(String("zoom")).asReal(true);
    in.roll = in.camera.findInput(String("roll")).asReal(true);
    in.projection = in.camera.findInput(String("projection")).asString(evaluateProjection);
    in.apertureShape = aperture[String("shape")].asString(true);
    in.blades = aperture[String("blades")].asUInt(true);
    in.bladeRotation = aperture[String("rotation")].asReal(true);
    return in;
}

void resolveExposure(LensCameraInputs& in)
{
    constexpr double kSmallestFStop = 0.01;
    constexpr double kIso = 100.0;
    // The floor comes first because ComputeShutter divides by the f-stop squared. With "aperture",
    // f/8 and ev 15 at ISO 100 give n = 32768 / 64 = 512, a shutter time of 1/512 s; with
    // "shutter", n = 128 gives f/16.
    in.fStop = std::max(in.fStop, kSmallestFStop);
    if (in.exposureMode == "aperture")
        in.shutter = Camera::ComputeShutter(in.fStop, kIso, in.ev);
    else if (in.exposureMode == "shutter")
        in.fStop = Camera::ComputeFStop(in.shutter, kIso, in.ev);
}

CameraPlacement readPlacement(quelt_sdk::Path const& path)
{
    CameraPlacement p;
    math::Mat4d const m = path.transform(0.0, ~0ull);
    for (int i = 0; i < 16; ++i)
        p.matrix[i] = static_cast<float>(m[i]);
    // The axes keep any scale the placement carries; they are not unit vectors. The translation
    // sits in elements 12 to 14.
    float const* f = p.matrix;
    p.xAxis = {f[0], f[1], f[2]};
    p.yAxis = {f[4], f[5], f[6]};
    p.zAxis = {f[8], f[9], f[10]};
    p.position = {f[12], f[13], f[14]};
    return p;
}

float reducedRoll(double roll) noexcept
{
    float const r = static_cast<float>(roll);
    // floor rather than truncation brings negative angles into range: -90 becomes 270, and 450
    // becomes 90. rolledUpHint relies on this, as it ignores a roll below its threshold, negative
    // ones included.
    return r - kDegreesPerTurn * std::floor(r * kTurnsPerDegree);
}

float inverseZoom(double zoom) noexcept
{
    constexpr float kMinZoom = 1e-5f;
    constexpr float kMaxZoom = 100000.0f;
    // The limits keep a zero or negative zoom from dividing by zero or turning the camera round:
    // zoom 0 gives 1e5, zoom 2 gives 0.5.
    return 1.0f / clampTo(static_cast<float>(zoom), kMinZoom, kMaxZoom);
}

void dollyForZoom(float3& position, float& focus, float3 axis, float zi) noexcept
{
    if (std::fabs(1.0f - zi) < kNoZoom)
        return;
    // `axis` must be the unit direction to the view point. The move uses the old focus, so it
    // precedes the update: focus 10 and zi 0.5 move the camera 5 forward and leave a focus of 5.
    position = add(position, mul(axis, focus - zi * focus));
    focus = zi * focus;
}

float longLensForParallel(Sensor const& sensor, float3& position, float& focus, float3 axis, float zi,
                          float focalLength) noexcept
{
    constexpr float kSmallestSide = 0.0001f;
    float const W = std::max(static_cast<float>(sensor.resolution.x), kSmallestSide);
    float const H = std::max(static_cast<float>(sensor.resolution.y), kSmallestSide);
    float const side = W / H > 1.0f ? sensor.filmSize.y : sensor.filmSize.x;
    float const longLens = kLongLensPerFilmSide * side;
    // D / longLens equals zi * focus / focalLength, which keeps the framing. A 0.024 m short side
    // gives a lens of about 1.375 m; with a 0.05 m lens, focus 2 and zi 1, D is about 55 and the
    // camera backs away 53 m. The zoom is already in D, so calling dollyForZoom as well would
    // apply it twice.
    float const D = zi * focus * longLens / focalLength;
    position = add(position, mul(axis, focus - D));
    focus = D;
    return longLens;
}

float3 rolledUpHint(CameraPlacement const& placement, float roll) noexcept
{
    float3 y = placement.yAxis;
    if (roll >= kNoRoll) {
        float a = determinant4(placement.matrix) < 0.0f ? -roll : roll;
        a = static_cast<float>(a * kRadiansPerDegree);
        // With an identity placement, roll 0 ends as (0, -1, 0) after the negation below, and roll
        // 90 as about (1, 0, 0).
        y = sub(mul(y, std::cos(a)), mul(placement.xAxis, std::sin(a)));
    }
    return mul(y, -fastInvLength(dot(y, y)));
}

float3 viewDirection(float3 from, float3 to, float& distance) noexcept
{
    float3 const delta = sub(to, from);
    float const lengthSquared = dot(delta, delta);
    float const inv = fastInvLength(lengthSquared);
    // Squared length times inverse length is the length, without a second root: an offset of (3,
    // 4, 0) gives 25 * 0.2 = 5.
    distance = lengthSquared * inv;
    return mul(delta, inv);
}

TangentFrame lensCameraFrame(float3 w, float3 up) noexcept
{
    float3 const yUp{0.0f, 1.0f, 0.0f};
    // A parallel or opposite up hint would make the cross product below vanish and leave no
    // image-right axis.
    if (std::fabs(exactCosine(w, up)) > kParallelCosine)
        up = std::fabs(exactCosine(w, yUp)) > kParallelCosine ? float3{0.0f, 0.0f, 1.0f} : yUp;
    TangentFrame frame;
    frame.normal = w;
    frame.tangent = fastNormalize(cross(w, up));
    // u and w are perpendicular unit vectors, so v needs no normalising. For w = (0, 0, 1) and up
    // = (0, -1, 0), u is (1, 0, 0) and v is (0, -1, 0).
    frame.bitangent = cross(frame.tangent, w);
    return frame;
}

Diaphragm const* makeDiaphragm(float radius, String const& shape, unsigned long long blades, double rotationDegrees)
{
    constexpr float kBladeRadiansPerDegree = 0.017453293005625408f;
    // The shape wins over the blade count; zero blades leads to the disc below, where the rotation
    // is not used.
    if (shape == "circular")
        blades = 0;
    if (blades < 3)
        return new CircularDiaphragm(radius);
    // The count is capped while still 64 bits wide: narrowing first would turn 4294967299 blades
    // into 3.
    return new StraightPolygonalDiaphragm(
        radius, static_cast<unsigned int>(std::min<unsigned long long>(blades, StraightPolygonalDiaphragm::kMaxBlades)),
        static_cast<float>(rotationDegrees) * kBladeRadiansPerDegree);
}

} // namespace tq::quelt
