// Building the thin-lens camera from the camera, lens and sensor nodes:
// exposure, projection, zoom and roll are resolved here, then every quantity
// the ray operations need is derived once.

#include "engine/camera/camera_thin_lens.h"

#include "core/containers/small_vector_math.h"
#include "engine/camera/diaphragm.h"
#include "engine/util/fast_length.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cfloat>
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
    double const ab = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    double const aa = double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z;
    double const bb = double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z;
    double const norms = std::sqrt(aa * bb);
    return norms > 0.0 ? ab / norms : 0.0;
}

float clampTo(float v, float lo, float hi) noexcept
{
    return std::min(std::max(v, lo), hi);
}

// The 4x4 determinant, in single precision, of a matrix given in memory order.
float determinant4(float const m[16]) noexcept
{
    auto a = [&](int r, int c) { return m[4 * c + r]; };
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

} // namespace

CameraThinLens::~CameraThinLens()
{
    delete diaphragm;
}

void CameraThinLens::onCreate(quelt_sdk::Path p, bool interactive, bool olderIntegrator)
{
    path = std::move(p);
    Node const camera = path.leaf();
    Node const lens = camera.findInput(String("lens")).asNode(false);

    Input const vignetting = lens.findInput(String("vignetting"));
    Input const aperture = lens.findInput(String("aperture"));
    Input const step = lens.findInput(String("steps"))[0ull];
    double const natural = vignetting[String("natural")].asReal(true);
    double const optical = vignetting[String("optical")].asReal(true);
    double fStopValue = step[String("fStop")].asReal(true);
    String const mode = camera.findInput(String("exposureMode")).asString(true);
    double const evValue = camera.findInput(String("ev")).asReal(true);
    double shutter = camera.findInput(String("shutter")).asReal(true);
    double const focalLen = step[String("focalLen")].asReal(true);
    unsigned long long blades = aperture[String("blades")].asUInt(true);
    String const shape = aperture[String("shape")].asString(true);
    double const rotation = aperture[String("rotation")].asReal(true);

    fStopValue = std::max(fStopValue, 0.01);
    if (mode == "aperture")
        shutter = ComputeShutter(fStopValue, 100.0, evValue);
    else if (mode == "shutter")
        fStopValue = ComputeFStop(shutter, 100.0, evValue);

    double const focusDist = step[String("focusDist")].asReal(true);
    bool const isPinhole = camera.findInput(String("pinhole")).asBool(true);
    double const zoom = camera.findInput(String("zoom")).asReal(true);
    double const roll = camera.findInput(String("roll")).asReal(true);
    String const projection = camera.findInput(String("projection")).asString(true);

    bool const isParallel = projection.compareNoCase(String("parallel")) == 0;
    double f = focalLen * 0.001;
    float focus = std::max(static_cast<float>(focusDist), 0.001f);
    bool vertical = false;
    bool zoomFlag = false;
    bool const trueParallel = isParallel && !olderIntegrator;
    if (trueParallel) {
        f = 1000000.0;
        focus = 1.0f;
        zoomFlag = true;
    } else if (!isParallel) {
        vertical = projection.compareNoCase(String("vertical")) == 0;
    }

    // Placement: axes and position in memory order, narrowed to float.
    math::Mat4d const m = path.transform(0.0, ~0ull);
    float mf[16];
    for (int i = 0; i < 16; ++i)
        mf[i] = static_cast<float>(m[i]);
    float3 const xAxis{mf[0], mf[1], mf[2]};
    float3 yAxis{mf[4], mf[5], mf[6]};
    float3 const zAxis{mf[8], mf[9], mf[10]};
    float3 pos{mf[12], mf[13], mf[14]};

    sensor.create(camera, interactive, zoomFlag);

    float const rollIn = static_cast<float>(roll);
    float const r = rollIn - 360.0f * std::floor(rollIn * 0.0027777778f);

    float fFloat = static_cast<float>(f);
    float3 const n = fastNormalize(zAxis);
    if (!trueParallel) {
        float const z = std::min(std::max(static_cast<float>(zoom), 1e-5f), 100000.0f);
        float const zi = 1.0f / z;
        if (!isParallel) {
            if (std::fabs(1.0f - zi) >= 1e-5f) {
                pos = add(pos, mul(n, focus - zi * focus));
                focus = zi * focus;
            }
        } else {
            // A near-parallel long lens that keeps the framing, for the
            // integrator that cannot trace truly parallel rays.
            float const W = std::max(static_cast<float>(sensor.resolution.x), 0.0001f);
            float const H = std::max(static_cast<float>(sensor.resolution.y), 0.0001f);
            float const s = W / H > 1.0f ? sensor.filmSize.y : sensor.filmSize.x;
            float const longLens = 57.28850555419922f * s;
            float const D = zi * focus * longLens / fFloat;
            fFloat = longLens;
            f = longLens;
            pos = add(pos, mul(n, focus - D));
            focus = D;
        }
    }

    if (r >= 1e-5f) {
        float a = determinant4(mf) < 0.0f ? -r : r;
        a = static_cast<float>(a * 0.017453292519943295);
        yAxis = sub(mul(yAxis, std::cos(a)), mul(xAxis, std::sin(a)));
    }

    float3 const view = add(pos, mul(n, focus));
    float3 const up = mul(yAxis, -fastInvLength(dot(yAxis, yAxis)));

    double const radius = 0.5 * f / fStopValue;
    if (shape == "circular")
        blades = 0;
    Diaphragm const* made = nullptr;
    if (blades < 3)
        made = new CircularDiaphragm(static_cast<float>(radius));
    else
        made = new StraightPolygonalDiaphragm(
            static_cast<float>(radius),
            static_cast<unsigned int>(std::min<unsigned long long>(blades, StraightPolygonalDiaphragm::kMaxBlades)),
            static_cast<float>(rotation) * 0.017453293005625408f);

    lensNode = lens;
    pinhole = isPinhole;

    float const naturalAmount = clampTo(static_cast<float>(natural * 0.01), 0.0f, 1.0f);
    float const opticalAmount = clampTo(static_cast<float>(optical * 0.01), 0.0f, 4.0f);

    create(Node(), false, pos, view, up, fFloat, made, static_cast<float>(fStopValue), static_cast<float>(shutter),
           naturalAmount, opticalAmount, trueParallel, false, vertical, static_cast<float>(evValue), mode);
}

void CameraThinLens::create(Node, bool, float3 const& pos, float3 const& view, float3 const& upHint, float f,
                            Diaphragm const* d, float N, float shutter, float natural, float optical, bool isParallel,
                            bool, bool vertical, float evValue, String mode)
{
    ev = evValue;
    exposureMode = std::move(mode);
    parallel = isParallel;
    if (diaphragm != d)
        delete diaphragm;
    diaphragm = d;
    viewPoint = view;
    position = pos;

    float3 const delta = sub(viewPoint, position);
    float const lengthSquared = dot(delta, delta);
    float const inv = fastInvLength(lengthSquared);
    float const dist = lengthSquared * inv;
    float3 w = mul(delta, inv);
    float3 up = upHint;
    if (vertical) {
        w = fastNormalize(float3{w.x, w.y, 0.0f});
        up = {0.0f, 0.0f, 1.0f};
    }
    float3 const yUp{0.0f, 1.0f, 0.0f};
    if (std::fabs(exactCosine(w, up)) > 0.999999999)
        up = std::fabs(exactCosine(w, yUp)) > 0.999999999 ? float3{0.0f, 0.0f, 1.0f} : yUp;
    float3 const u = fastNormalize(cross(w, up));
    float3 const v = cross(u, w);
    frame.normal = w;
    frame.tangent = u;
    frame.bitangent = v;

    shutterSpeed = 1.0f / shutter;
    naturalVignetting = natural;
    fStop = N;
    focusDistance = dist;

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
    focalPlaneArea = scaleToWindow * scaleToWindow * film.x * film.y * sensor.regionFraction;

    float const k = dist / f;
    float const W = static_cast<float>(sensor.resolution.x);
    float const H = static_cast<float>(sensor.resolution.y);
    focalPlaneCorner = {-k * film.x * 0.5f, k * film.y * 0.5f};
    shiftedFocalPlaneCorner = {-k * (film.x * 0.5f - sensor.shift.x), k * (film.y * 0.5f + sensor.shift.y)};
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
    vignettingDistance = std::max(opticalVignetting, 1.0f) * std::sqrt(wc * wc * RK * RK / (uc * uc + vc * vc));
    vignettingRadius2 = RK * RK / std::min(opticalVignetting, 1.0f);

    created = true;
}

} // namespace tq::quelt
