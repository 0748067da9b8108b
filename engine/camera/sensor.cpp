/*
 * Turns the camera node and its lens, sensor and region nodes into the numbers that map sensor
 * points to pixels. Sensor::create first reads and limits the settings, then settles the render
 * region, which is the whole image, a clipped rectangle or a blow-up. Only then does it fit the
 * film to the image and derive the shift and the pixel scale, because a blow-up shrinks the sensor
 * those depend on. toDevice uses only these stored results, so create has to run before it.
 */
#include "engine/camera/sensor.h"

#include "engine/camera/camera.h"
#include "engine/camera/tone_mappers.h"
#include "quelt_sdk/film_fit.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq::quelt {

using quelt_sdk::Input;
using quelt_sdk::Node;

Sensor::Sensor() : m_toneMappers(std::make_unique<ToneMappers>()) {}

// Defined here because the header only declares ToneMappers, and unique_ptr needs the complete
// type to delete it.
Sensor::~Sensor() = default;

namespace {

Input inputOf(Node const& node, char const* name)
{
    return node.findInput(String(name));
}

double realOf(Node const& node, char const* name)
{
    return inputOf(node, name).asReal(true);
}

// A side of the sensor in metres from millimetres; magnitudes below 1e-5 m
// are raised to 1e-5 so that no film side is zero.
float metresOf(double millimetres)
{
    // The sign is lost for tiny values: -0.005 mm becomes +1e-5 m, while larger negative sizes
    // stay negative.
    float const m = static_cast<float>(millimetres * 0.001);
    return std::fabs(m) < 1e-5f ? 1e-5f : m;
}

// The region cut to the image for a blow-up: the part left of or above the
// image is dropped, a crop still reaching beyond the far edge ends there, and
// a region wholly outside the image on either axis gives the whole image.
struct Crop {
    double x0, y0, w, h;
};

bool outsideOnAxis(std::int64_t offset, std::int64_t size, std::int64_t extent)
{
    // A region that only touches the edge counts as outside: offset -50 with size 50 ends at pixel
    // 0 and covers nothing, while size 60 leaves 10 pixels.
    return offset >= extent || (offset < 0 && -offset >= size);
}

Crop blowUpCrop(math::RegionT<int> const& region, std::uint32_t width, std::uint32_t height)
{
    // Signed 64-bit values keep negative offsets from wrapping when they meet the unsigned image
    // size.
    std::int64_t const W = width;
    std::int64_t const H = height;
    std::int64_t ox = region.x, oy = region.y;
    std::int64_t w = region.width, h = region.height;
    if (outsideOnAxis(ox, w, W) || outsideOnAxis(oy, h, H))
        return {0.0, 0.0, double(W), double(H)};
    // Moving the start to 0 must also shorten the region, or its far edge would shift: offset -100
    // with width 500 becomes 0 with 400.
    if (ox < 0) {
        w += ox;
        ox = 0;
    }
    if (oy < 0) {
        h += oy;
        oy = 0;
    }
    w = std::min(w, W - ox);
    h = std::min(h, H - oy);
    return {double(ox), double(oy), double(w), double(h)};
}

} // namespace

bool Sensor::create(Node camera, bool interactive, bool applyZoom)
{
    Node const lens = inputOf(camera, "lens").asNode(false);
    Node const sensorNode = inputOf(camera, "sensor").asNode(false);
    Node const regionNode = inputOf(camera, "region").asNode(false);

    math::Vec2d sizeMm = inputOf(sensorNode, "size").asVec2(true);
    double const zoom = realOf(camera, "zoom");
    // A zoom of 2 turns a 36 × 24 mm sensor into 18 × 12, which narrows the view. A zoom of
    // practically 0 is ignored to avoid the division.
    if (applyZoom && std::fabs(zoom) >= 1e-12) {
        double const inv = 1.0 / zoom;
        sizeMm = math::Vec2d{sizeMm.x() * inv, sizeMm.y() * inv};
    }

    bool const blowUp = !regionNode.isNull() && inputOf(regionNode, "blowUp").asBool(true);
    bool const restricted = blowUp && inputOf(regionNode, "blowUpRestricted").asBool(true);

    double isoValue = realOf(sensorNode, "iso");
    double sharp = realOf(sensorNode, "sharpness");
    double aspect = realOf(sensorNode, "pixelAspect");
    String const fitText = inputOf(sensorNode, "filmFit").asString(true);
    math::Vec2d const shiftPercent = inputOf(lens, "shift").asVec2(true);
    String const exposureMode = inputOf(camera, "exposureMode").asString(true);
    double const ev = realOf(camera, "ev");
    double const shutter = realOf(camera, "shutter");
    double const fStop = inputOf(lens, "steps")[0ull][String("fStop")].asReal(true);

    math::Vec2u res = quelt_sdk::Scene::resolution(camera, interactive, true);
    math::RegionT<int> const region = quelt_sdk::Scene::region(camera, interactive, true, false);

    // Only this mode replaces the sensor's ISO, with one worked out from shutter, f-stop and
    // exposure value. The f-stop is held to at least 0.01.
    if (exposureMode == "both")
        isoValue = Camera::ComputeIso(shutter, std::max(fStop, 0.01), ev);

    sharp = sharp > 100.0 ? 100.0 : sharp;
    sharp = sharp < 0.0 ? 0.0 : sharp;
    aspect = aspect > 10.0 ? 10.0 : aspect;
    aspect = aspect < 0.001 ? 0.001 : aspect;

    // Both sides are divisors further down, so neither may be 0.
    if (res.x() == 0)
        res.x() = 1;
    if (res.y() == 0)
        res.y() = 1;
    std::uint32_t const W = res.x();
    std::uint32_t const H = res.y();

    iso = static_cast<float>(isoValue);
    sharpness = static_cast<float>(sharp);
    sensorSize = {metresOf(sizeMm.x()), metresOf(sizeMm.y())};
    // Provisional: the fit below replaces it once the region has settled the sensor size.
    filmSize = sensorSize;
    pixelAspect = static_cast<float>(aspect);
    filmFit = quelt_sdk::filmFitFromString(fitText);
    resolution = {W, H};
    // Reset on each call, since only some of the branches below write these two and a value from
    // an earlier call would otherwise remain.
    blowUpScale = 1.0f;
    regionFraction = 1.0f;

    auto wholeImage = [&] {
        regionSize = {W, H};
        regionOffset = {0, 0};
        regionMin = {0.0f, 0.0f};
        regionMax = {float(W), float(H)};
    };

    bool const hasRegion = region.width != 0 && region.height != 0;
    bool blownUp = false;
    double blowUpZoom = 1.0;
    double centreX = 0.0, centreY = 0.0;
    if (!hasRegion) {
        wholeImage();
    } else if (!blowUp) {
        // A plain region leaves the sensor size alone: the image geometry stays that of the full
        // frame and only the bounds shrink. If clipping leaves nothing, the whole image is
        // rendered.
        math::RegionT<std::uint32_t> const clipped = quelt_sdk::constrainRegion(
            math::Vec2u{std::uint32_t(region.width), std::uint32_t(region.height)}, math::Vec2i{region.x, region.y},
            math::Vec2u{W, H});
        if (clipped.width < 1 || clipped.height == 0) {
            wholeImage();
        } else {
            regionSize = {clipped.width, clipped.height};
            regionOffset = {clipped.x, clipped.y};
            regionMin = {float(clipped.x), float(clipped.y)};
            regionMax = {float(clipped.x + clipped.width), float(clipped.y + clipped.height)};
            // Multiplied as doubles so that large images cannot overflow 32 bits; 960 × 540 of
            // 1920 × 1080 gives 0.25.
            regionFraction =
                static_cast<float>(double(clipped.width) * double(clipped.height) / (double(W) * double(H)));
        }
    } else {
        Crop const crop = blowUpCrop(region, W, H);
        // Offset of the crop's centre from the image's, as a fraction of the image: x0 = 960 and w
        // = 960 of 1920 give 0.25.
        centreX = (crop.w * 0.5 + crop.x0) / W - 0.5;
        centreY = (crop.h * 0.5 + crop.y0) / H - 0.5;
        // The larger ratio is taken so that the whole crop fits and the sensor keeps its
        // proportions: 960 × 270 of 1920 × 1080 gives max(0.5, 0.25) = 0.5.
        blowUpZoom = std::max(crop.w / W, crop.h / H);
        sensorSize = {static_cast<float>(sensorSize.x * blowUpZoom), static_cast<float>(sensorSize.y * blowUpZoom)};
        wholeImage();
        if (restricted) {
            // Only the integer region narrows to the part of the zoomed image
            // the crop covers; the float bounds keep the whole image.
            if (double(W) / crop.w >= double(H) / crop.h) {
                // The height limits the zoom here. A 480 × 540 crop of 1920 × 1080 is enlarged 2
                // times to 960 pixels wide and centred at offset 480.
                regionSize.x = static_cast<std::uint32_t>((double(H) / crop.h) * crop.w);
                regionOffset.x = (W - regionSize.x) >> 1;
            } else {
                regionSize.y = static_cast<std::uint32_t>((double(W) / crop.w) * crop.h);
                regionOffset.y = (H - regionSize.y) >> 1;
            }
        }
        blownUp = true;
    }

    math::Vec2d const fitted = quelt_sdk::fitFilmToResolution(filmFit, math::Vec2d{sensorSize.x, sensorSize.y},
                                                              math::Vec2d{double(W), double(H)}, pixelAspect);
    filmSize = {static_cast<float>(fitted.x()), static_cast<float>(fitted.y())};

    float sx = static_cast<float>(shiftPercent.x()) * 0.01f;
    float sy = static_cast<float>(shiftPercent.y()) * 0.01f;
    if (blownUp) {
        blowUpScale = static_cast<float>(1.0 / blowUpZoom);
        // The film is now smaller by the zoom, so fractions of it must grow to mean the same
        // distance: 0.25 of 36 mm becomes 0.5 of 18 mm, both 9 mm. The y centre is subtracted
        // because toDevice mirrors x but not y.
        sx = (sx + static_cast<float>(centreX)) * blowUpScale;
        sy = (sy - static_cast<float>(centreY)) * blowUpScale;
    }
    shift = {sx * filmSize.x, sy * filmSize.y};

    halfResolution = {static_cast<float>(W * 0.5), static_cast<float>(H * 0.5)};
    pixelsPerMetre = {static_cast<float>(double(W) / double(filmSize.x)),
                      static_cast<float>(double(H) / double(filmSize.y))};

    createTonemapping(sensorNode);
    return true;
}

bool Sensor::toDevice(float2& device, float2 point) const noexcept
{
    // With 1920 pixels over 0.036 m and no shift, a point at x = 0.009 lands 480 pixels left of
    // the centre, at 480.
    device.x = halfResolution.x - (point.x + shift.x) * pixelsPerMetre.x;
    device.y = (point.y + shift.y) * pixelsPerMetre.y + halfResolution.y;
    // Written as conjunctions of ordered comparisons so that NaN fails them.
    return regionMin.x <= device.x && device.x < regionMax.x && regionMin.y <= device.y && device.y < regionMax.y;
}

} // namespace tq::quelt
