#pragma once

// The camera for lens nodes of type "thickLens": one symmetric biconvex glass
// lens of finite thickness. Two spherical faces of one radius of curvature
// bound the glass, a cylindrical barrel reflects rays on its inside, and the
// glass's index is chosen so that the lens images the plane at the focus
// distance onto the sensor. With dispersion on, the index follows the
// wavelength (Cauchy's equation fitted to the lens's Abbe number), so colours
// focus apart. Rays are traced from the sensor through the lens into the
// scene.
//
// Along the view direction w, from the sensor to the scene: the sensor plane
// (centre `sensorCentre`), the sampled aperture just behind the lens, the
// sensor-side face (the sensor-facing cap of the sphere about
// `sensorFaceCentre`, vertex B = position − T·w), the glass, and the
// scene-side face (the scene-facing cap of the sphere about
// `sceneFaceCentre`, whose vertex is the camera position). The barrel is the
// infinite cylinder of radius `barrelRadius` about the axis through the
// sensor centre along w. Navigation moves the position, view point and frame
// as it does the thin lens's; the lens geometry stays where creation put it
// until the next creation.

#include "engine/camera/camera_lens.h"

namespace tq::quelt {

class CameraThickLens : public LensCamera {
public:
    CameraThickLens() = default;

    // `olderIntegrator` is not used: both integrators trace the same lens.
    void onCreate(quelt_sdk::Path path, bool interactive, bool olderIntegrator) override;
    // Derives the lens from resolved values: `focal` is the lens's focal
    // length in metres, `radius` and `thickness` are metres. Takes ownership
    // of `diaphragm` (onCreate replaces it right after by one sized to the
    // aperture radius derived here). The node and both flags are not used.
    void create(quelt_sdk::Node node, bool unusedA, float3 const& position, float3 const& viewPoint,
                float3 const& up, float focal, Diaphragm const* diaphragm, float fStop, float shutter,
                float naturalVignetting, bool unusedB, float ev, String exposureMode, float radius, float thickness,
                float abbe);

    double3 onDeviceToSensor3d(float2 device) const override;
    double onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                    SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                    double2 lensSample, unsigned int wavelengthIndex) const override;
    // The double-precision sampler with its inputs widened and its outputs
    // narrowed: the trace through the glass needs double precision.
    float onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                       SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                       float2 lensSample, unsigned int wavelengthIndex) const override;
    // The direction does not matter: the weight is only the dispersion's.
    void onComputeTransmittance(SpecF& weight, double3 const& direction, unsigned int wavelengthIndex) const override;
    // The density of a disc of the aperture radius, also for a polygon.
    double onPdfLensPoint() const override;
    double onPdfExitingDirection(float2 device, double3 const& origin, double3 const& direction) const override;

    // The thick lens images no world point back onto the film: these return
    // false and write nothing.
    bool onRefractToFilm(double& distance, float2& film, double3 const& lensPoint,
                         double3 const& point) const override;
    bool onRefractToDevice(double& distance, float2& device, double3 const& lensPoint,
                           double3 const& point) const override;
    bool onProjectToFilm(double& distance, float2& film, double3 const& point) const override;
    bool onProjectToDevice(double& distance, float2& device, double3 const& point) const override;

    // The trace from a sensor point through the lens into the scene, in
    // double precision: `origin` is set to `rayOrigin` at once, `direction`
    // only when the ray leaves the scene-side face. `wavelengths` are the
    // path's eight wavelengths in nanometres; index −1 traces at the
    // reference index (no dispersion). False when the ray misses the lens, is
    // totally reflected, or is lost in the barrel.
    bool traverseImageToObject(double3& origin, double3& direction, double3 const& rayOrigin,
                               double3 const& rayDirection, float const (&wavelengths)[8],
                               int wavelengthIndex) const noexcept;
    // Distance along the ray to the barrel, with the hit and its unit normal
    // pointing away from the axis; −1 for no hit (also for a ray parallel to
    // the axis). A distance of 0 counts as a hit.
    double cylinderIntersection(double3& hitPoint, double3& hitNormal, double3 const& rayOrigin,
                                double3 const& rayDirection) const noexcept;
    // Distance along the ray to the sphere of `centre` and `radius`, with the
    // hit and its outward unit normal; −1 for no hit. With `secondCrossing`
    // the ray goes on through the sphere and the far crossing is returned,
    // its distance still measured from `rayOrigin`.
    static double LensFaceIntersection(double3& hitPoint, double3& hitNormal, double3 const& rayOrigin,
                                       double3 const& rayDirection, float3 const& centre, float radius,
                                       bool secondCrossing) noexcept;

    // C2, the centre of the sensor-side face's sphere.
    float3 sensorFaceCentre{0.0f, 0.0f, 0.0f};
    // C1, the centre of the scene-side face's sphere.
    float3 sceneFaceCentre{0.0f, 0.0f, 0.0f};
    // R, metres (both faces).
    float sensorFaceRadius = 0.0f;
    float sceneFaceRadius = 0.0f;
    // (2/3)·F.
    float barrelRadius = 0.0f;
    // n, the glass's index at the reference wavelength 589.3 nm.
    float refractiveIndex = 0.0f;
    // Abbe number V.
    float abbe = 0.0f;
    // 2R < T: the faces' centres have crossed over, and the ray leaves
    // through the far side of the scene-side sphere, passing through it.
    bool exitSecondCrossing = false;
    // Of the shared fields: position is the scene-side vertex;
    // sensorDistance is v, the image distance from the sensor-side principal
    // plane; focalLength is F from the lensmaker's equation with n;
    // apertureRadius is min(F / (2N), (2/3)·F), so the aperture never exceeds
    // the barrel; scaleToWindow is −d/v; naturalVignetting is only reported,
    // the thick lens applies none.

    // S, where the sensor plane meets the axis: v behind the sensor-side
    // principal plane.
    float3 sensorCentre{0.0f, 0.0f, 0.0f};
    // Centre of the sampled aperture: B − 0.01·v·w.
    float3 aperturePoint{0.0f, 0.0f, 0.0f};
    // The rendered part of the film: filmSize.y · filmSize.x · regionFraction.
    float sensorArea = 0.0f;
    // The lens node's "dispersion".
    bool dispersion = false;

private:
    // All lanes 1; with dispersion only the traced lane carries the energy, 8.
    void dispersionWeight(SpecF& weight, unsigned int wavelengthIndex) const noexcept;
};

} // namespace tq::quelt
