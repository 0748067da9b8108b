#pragma once

// The film side of a camera: from the camera node and the sensor, lens and
// region nodes linked to it, the film geometry that maps sensor-plane points
// to pixels, the render region (a sub-rectangle of the image, or a region
// blown up to fill it), the ISO and sharpness, and the tone-mapping operator
// the film applies.
//
// Sensor-plane points are metres around the sensor centre; pixels count from
// the image's top-left corner. A sensor point's x grows towards the image's
// left edge (the image on the sensor is mirrored in x), its y towards the
// bottom edge.

#include "core/containers/quelt_arrays.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/film_fit.h"

#include <memory>

namespace tq::quelt {

class Tonemapping;

class Sensor {
public:
    // One operator of each kind; the sensor keeps one of them active.
    struct ToneMappers;

    // Film fit horizontal, no active operator, the operators at their
    // defaults; every other field is set by the first create.
    Sensor();
    Sensor(Sensor const&) = delete;
    Sensor& operator=(Sensor const&) = delete;
    virtual ~Sensor();

    // Fills every field from the camera node and ends by selecting the tone
    // mapper; always true. `interactive` scales resolution and region by the
    // scene's interactive scale; `applyZoom` divides the sensor size by the
    // camera's zoom.
    bool create(quelt_sdk::Node camera, bool interactive, bool applyZoom);
    // Selects and configures the active operator from the sensor node's
    // "tonemapping" link; the same, unchanged node leaves everything as it is.
    // Once an operator has been selected the active one is never null, also
    // while a new selection is made.
    void createTonemapping(quelt_sdk::Node sensor);
    // The pixel of a sensor-plane point; true when it lies in the render
    // region. The pixel is written in every case; NaN gives false.
    bool toDevice(float2& device, float2 point) const noexcept;
    // The sensor-plane point of a pixel, metres about the sensor centre. The
    // image on the sensor is inverted: x grows to the image's left and y
    // towards its top; the lens shift moves the point.
    float2 fromDevice(float2 device) const noexcept
    {
        float const W = static_cast<float>(resolution.x);
        float const H = static_cast<float>(resolution.y);
        return {(0.5f - device.x / W) * filmSize.x - shift.x, (device.y / H - 0.5f) * filmSize.y - shift.y};
    }

    ToneMappers& toneMappers() noexcept { return *m_toneMappers; }
    ToneMappers const& toneMappers() const noexcept { return *m_toneMappers; }

    float iso = 0.0f;
    // Percent, 0 to 100.
    float sharpness = 0.0f;
    // Lens shift on the sensor plane, metres (includes the blow-up centring).
    float2 shift{0.0f, 0.0f};
    // 1, or the reciprocal of the blow-up zoom while a blown-up region is on.
    float blowUpScale = 1.0f;
    // Metres; multiplied by the blow-up zoom while a blown-up region is on.
    float2 sensorSize{0.0f, 0.0f};
    // The sensor fitted to the image aspect: what the cameras report as their
    // sensor size.
    float2 filmSize{0.0f, 0.0f};
    // 0.001 to 10.
    float pixelAspect = 1.0f;
    // Share of the image's pixels inside the render region; 1 for the whole
    // image and for a blown-up region.
    float regionFraction = 1.0f;
    uint2 regionOffset{0, 0};
    uint2 regionSize{0, 0};
    // Output image size, each side at least 1.
    uint2 resolution{0, 0};
    // The render region for toDevice: lower bounds inclusive, upper exclusive.
    float2 regionMin{0.0f, 0.0f};
    float2 regionMax{0.0f, 0.0f};
    float2 pixelsPerMetre{0.0f, 0.0f};
    float2 halfResolution{0.0f, 0.0f};
    quelt_sdk::FilmFit filmFit = quelt_sdk::FilmFit::Horizontal;
    // Points into the operator set; null until the first selection.
    Tonemapping const* activeTonemapping = nullptr;

private:
    std::unique_ptr<ToneMappers> m_toneMappers;
    // The tone-mapping node the active operator was last configured from:
    // linking another node selects again even when that node is unchanged.
    quelt_sdk::Node m_tonemappingNode;
};

} // namespace tq::quelt
