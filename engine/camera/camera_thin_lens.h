#pragma once

// The ideal thin-lens camera: a ray leaves a point of the diaphragm and passes
// through the point of the focal plane its pixel maps to. The same class is
// the pinhole camera (no lens sampling), the "vertical" projection (vertical
// lines stay vertical) and the "parallel" projection. Every lens node that is
// not a thick lens renders through it.

#include "engine/camera/camera_lens.h"

namespace tq::quelt {

class CameraThinLens : public LensCamera {
public:
    CameraThinLens() = default;

    void onCreate(quelt_sdk::Path path, bool interactive, bool olderIntegrator) override;
    // Builds the camera from resolved values and takes ownership of
    // `diaphragm`. The node, the first flag and the second of the three
    // trailing flags are not used. `up` is the direction to appear up in the
    // image; `sensorDistance` the lens's focal length in metres.
    void create(quelt_sdk::Node node, bool unusedA, float3 const& position, float3 const& viewPoint, float3 const& up,
                float sensorDistance, Diaphragm const* diaphragm, float fStop, float shutter,
                float naturalVignetting, float opticalVignetting, bool parallel, bool unusedB, bool vertical,
                float ev, String exposureMode);

    double3 onDeviceToSensor3d(float2 device) const override;
    double onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                    SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                    double2 lensSample, unsigned int wavelengthIndex) const override;
    float onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                       SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                       float2 lensSample, unsigned int wavelengthIndex) const override;
    void onComputeTransmittance(SpecF& weight, double3 const& direction, unsigned int wavelengthIndex) const override;
    double onPdfLensPoint() const override;
    double onPdfInverseLensPoint() const override;
    double onPdfExitingDirection(float2 device, double3 const& origin, double3 const& direction) const override;

    bool onRefractToFilm(double& distance, float2& film, double3 const& lensPoint,
                         double3 const& point) const override;
    bool onRefractToDevice(double& distance, float2& device, double3 const& lensPoint,
                           double3 const& point) const override;
    bool onProjectToFilm(double& distance, float2& film, double3 const& point) const override;
    bool onProjectToDevice(double& distance, float2& device, double3 const& point) const override;

    // Of the shared fields: sensorDistance is f, the lens node's focal length;
    // focalLength is F = 1 / (1/f + 1/d), apertureRadius F / (2N) and
    // scaleToWindow −d/f.

    // Offsets along u and v from the view point to the image's top-left corner
    // on the focal plane, without and with the sensor's shift.
    float2 focalPlaneCorner{0.0f, 0.0f};
    float2 shiftedFocalPlaneCorner{0.0f, 0.0f};
    // Focal-plane offset per pixel along u and v.
    float2 pixelStep{0.0f, 0.0f};
    // 0 to 4; 0 for the parallel projection.
    float opticalVignetting = 0.0f;
    float vignettingRadius2 = 0.0f;
    // From the lens plane to the plane of the vignetting circle.
    float vignettingDistance = 0.0f;
    // Area of the rendered part of the image on the focal plane.
    float focalPlaneArea = 0.0f;
    // -f/d: focal-plane offsets to film coordinates.
    float scaleToFilm = 0.0f;
    // True orthographic projection (only for the CPU path tracer).
    bool parallel = false;

private:
    // Whether the optical-vignetting circle stops a ray from lens point
    // (lx, ly) with direction `dir` for device point `device`.
    bool opticallyBlocked(float3 origin, float3 dir, float2 device, float2 lens) const noexcept;
    float naturalWeight(float cosine) const noexcept;
};

} // namespace tq::quelt
