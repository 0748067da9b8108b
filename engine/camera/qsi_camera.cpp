// The film-side camera settings: the exposure triple, the ND factor, the
// aperture polygon and the effect switches, read from the scene's nodes.

#include "engine/camera/qsi_camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tq::quelt {

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

// 2^ev, the light of an exposure value at ISO 100.
double powerOfTwo(double ev)
{
    return std::exp(ev * std::log(2.0));
}

// Whole pixels, halves away from zero. Negative and NaN sides give 0 and sides
// beyond the unsigned range are held at its top before the conversion.
std::uint32_t wholePixels(double v)
{
    // The negated test matters: a NaN compares false with everything, so it lands here, where `v
    // <= 0.0` would let it through.
    if (!(v > 0.0))
        return 0;
    double const r = std::round(v);
    constexpr double top = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    // Converting a double outside the target's range is undefined in C++, so the minimum has to
    // come before the cast. A side of 1919.5 gives 1920, 0.4 gives 0.
    return static_cast<std::uint32_t>(std::min(r, top));
}

} // namespace

QsiCamera::~QsiCamera() = default;

Node QsiCamera::cameraNode() const
{
    // The accessors below all start from this node and look their inputs up again on each call;
    // none of them caches a value.
    return scene.camera();
}

Node QsiCamera::sensor() const
{
    return cameraNode().findInput(String("sensor")).asNode(false);
}

Node QsiCamera::lens() const
{
    return cameraNode().findInput(String("lens")).asNode(false);
}

Input QsiCamera::aperture() const
{
    return lens().findInput(String("aperture"));
}

Input QsiCamera::diffraction() const
{
    return aperture()[String("diffraction")];
}

Input QsiCamera::bloom() const
{
    return sensor().findInput(String("bloom"));
}

Input QsiCamera::lensFilters() const
{
    return lens().findInput(String("filters"));
}

Node QsiCamera::gratingFilter() const
{
    // The first match in input order wins; an empty Node means that there is no such filter.
    Input const filters = lensFilters();
    unsigned long long const count = filters.inputCount();
    for (unsigned long long i = 0; i < count; ++i) {
        Node const filter = filters.input(i).asNode(false);
        if (filter.isTypeOf(String("gratingFilter")))
            return filter;
    }
    return Node();
}

Input QsiCamera::lensStep() const
{
    // Focal length and f-stop are both read from this first step.
    return lens().findInput(String("steps"))[0ull];
}

QsiCamera::ApertureShape QsiCamera::apertureShape() const
{
    String const shape = aperture()[String("shape")].asString(true);
    if (shape == "curved")
        return CurvedBlades;
    if (shape == "straight")
        return StraightBlades;
    // Any other string, the empty one included, counts as circular.
    return CircularAperture;
}

unsigned int QsiCamera::apertureBladeCount() const
{
    // Not capped here; setScene applies the limit of sixteen when it lays out the corners.
    return static_cast<unsigned int>(aperture()[String("blades")].asUInt(true));
}

float QsiCamera::apertureRotation() const
{
    return static_cast<float>(aperture()[String("rotation")].asReal(true) * (3.141592653589793 / 180.0));
}

float QsiCamera::focalLen() const
{
    // Millimetres to metres: 50 becomes 0.05.
    return static_cast<float>(lensStep()[String("focalLen")].asReal(true) * 0.001);
}

float QsiCamera::fStopRaw() const
{
    // The floor of 0.01 keeps the divisions by the f-stop or its square in shutterFinal and
    // setScene's radius away from zero in this branch.
    return static_cast<float>(std::max(lensStep()[String("fStop")].asReal(true), 0.01));
}

float QsiCamera::shutterRaw() const
{
    // A rate in 1/s rather than a duration, as the exposure formulas below multiply by it: N² ·
    // shutter = 2^ev.
    return static_cast<float>(cameraNode().findInput(String("shutter")).asReal(true));
}

float QsiCamera::isoRaw() const
{
    return static_cast<float>(sensor().findInput(String("iso")).asReal(true));
}

// The exposure mode names what the user fixes, and the final getters solve for at most one value;
// the other two stay raw. In mode "shutter" the f-stop is solved: ev 12 with shutter 64 gives
// sqrt(4096 / 64) = 8.
float QsiCamera::fStopFinal() const
{
    Node const camera = cameraNode();
    if (camera.findInput(String("exposureMode")).asString(true) == "shutter") {
        double const ev = camera.findInput(String("ev")).asReal(true);
        return static_cast<float>(std::sqrt(powerOfTwo(ev) / double(shutterRaw())));
    }
    return fStopRaw();
}

// Solved only in mode "aperture": ev 12 at f-stop 8 gives 4096 / 64 = 64, that is 1/64 s.
float QsiCamera::shutterFinal() const
{
    Node const camera = cameraNode();
    if (camera.findInput(String("exposureMode")).asString(true) == "aperture") {
        double const ev = camera.findInput(String("ev")).asReal(true);
        double const n = fStopRaw();
        return static_cast<float>(powerOfTwo(ev) / (n * n));
    }
    return shutterRaw();
}

// Solved only in mode "both", where f-stop and shutter are fixed: f-stop 8, shutter 128 and ev 12
// give 100 · 64 · 128 / 4096 = 200.
float QsiCamera::isoFinal() const
{
    Node const camera = cameraNode();
    if (camera.findInput(String("exposureMode")).asString(true) == "both") {
        double const ev = camera.findInput(String("ev")).asReal(true);
        double const n = fStopRaw();
        return static_cast<float>(100.0 * n * n * double(shutterRaw()) / powerOfTwo(ev));
    }
    return isoRaw();
}

uint2 QsiCamera::resolution() const
{
    math::Vec2d const r = cameraNode().findInput(String("resolution")).asVec2(true);
    return {wholePixels(r.x()), wholePixels(r.y())};
}

float2 QsiCamera::sensorSize() const
{
    math::Vec2d const s = sensor().findInput(String("size")).asVec2(true);
    return {static_cast<float>(s.x() * 0.001), static_cast<float>(s.y() * 0.001)};
}

float QsiCamera::bloomDiffusion() const
{
    double const d = bloom()[String("uniform")].asReal(true);
    // The same range to which PSF::createBloom clamps its stored diffusion, so an input of 15
    // reads as 10 on both sides when the two are compared.
    return static_cast<float>(std::clamp(d, 0.0, 10.0));
}

float QsiCamera::verticalSmear() const
{
    double const v = bloom()[String("vertical")].asReal(true);
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

void QsiCamera::setScene(quelt_sdk::Scene s)
{
    // The scene has to be stored first, because every getter used below reads from it.
    scene = std::move(s);
    if (apertureShape() != CircularAperture) {
        // A connection can drive the blade count past the definition's limit;
        // the polygon stays bounded at sixteen corners.
        unsigned int const n = std::min(apertureBladeCount(), 16u);
        float const rotation = apertureRotation();
        // Aperture radius in metres, focal length over twice the f-stop: 0.05 m at f-stop 2 gives
        // 0.0125. The final f-stop is used, so the exposure mode affects the polygon's size.
        float const r = focalLen() * 0.5f / fStopFinal();
        if (aperturePolygon.create(n)) {
            float const step = n == 0 ? 0.0f : 6.2831855f * (1.0f / static_cast<float>(n));
            for (unsigned int i = 0; i < n; ++i) {
                float const theta = static_cast<float>(i) * step + rotation;
                aperturePolygon[i] = {r * std::cos(theta), r * std::sin(theta)};
            }
        }
    }
    update();
}

void QsiCamera::update()
{
    String const d = diffraction().asString(true);
    Input const bloomInput = bloom();
    String const a = bloomInput[String("apply")].asString(true);
    // Any non-empty value other than "never" switches the effect on.
    diffractionOn = !d.isEmpty() && !(d == "never");
    bloomOn = !a.isEmpty() && !(a == "never");
    sensorDirtOn = false;

    double nd = 1.0;
    Input const filters = lensFilters();
    unsigned long long const count = filters.inputCount();
    for (unsigned long long i = 0; i < count; ++i) {
        Node const filter = filters.input(i).asNode(false);
        // ND numbers multiply, so filters of 4 and 8 give 32; with none the factor stays 1.
        if (filter.isTypeOf(String("ndFilter")))
            nd *= filter.findInput(String("ndNumber")).asReal(true);
    }
    ndFactor = static_cast<float>(nd);

    // Bloom is dropped only when both strengths are negligible; either one alone keeps it. This
    // must follow the assignment of bloomOn above, which it overrides.
    if (bloomInput[String("uniform")].asReal(true) < 0.001 && bloomInput[String("vertical")].asReal(true) < 0.001)
        bloomOn = false;
}

void QsiCamera::free()
{
    // Only the dirt map is released; the scene, polygon and switches stay as they are.
    sensorDirtMap.free();
}

} // namespace tq::quelt
