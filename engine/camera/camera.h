#pragma once

// The render side's camera: it turns a pixel and two lens samples into a ray
// leaving the camera, gives the densities of those rays, maps world points
// back to the film and to pixels, reports its exposure settings and moves for
// interactive navigation. The engine scene owns one camera of each kind and
// reaches the active one only through this interface; the const operations
// run concurrently on every render thread and write only into their
// arguments.
//
// Conventions every camera keeps: lengths in metres; the camera looks along
// its +z axis with +x the image's right and +y the image's down direction;
// its frame holds, in order, the view direction w, the image-right axis u and
// the image-up axis v. Device points are pixels of the sensor's resolution
// from the top-left corner; film points are metres on the sensor plane around
// its centre, mirrored (the image on the sensor is inverted).

#include "core/containers/quelt_arrays.h"
#include "core/text/tq_string.h"
#include "engine/camera/sensor.h"
#include "engine/colour/spectral_conversion.h"
#include "engine/base/tangent_frame.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt {

class Diaphragm;

class Camera {
public:
    Camera();
    Camera(Camera const&) = delete;
    Camera& operator=(Camera const&) = delete;
    virtual ~Camera();

    // Rebuilds every field from the camera node at the leaf of `path`.
    // `interactive` is set while the engine renders interactively;
    // `olderIntegrator` when the beauty passes do not use the CPU path tracer.
    virtual void onCreate(quelt_sdk::Path path, bool interactive, bool olderIntegrator) = 0;

    // The film point of a device point.
    virtual float2 onDeviceToSensor2d(float2 device) const = 0;
    // The world position of that film point on the camera's sensor.
    virtual double3 onDeviceToSensor3d(float2 device) const = 0;

    // A ray leaving the camera for a device point and two lens samples in
    // [0, 1): its origin, unit direction and weight (all eight lanes), and the
    // density of the direction in solid angle; 0 when the camera blocks it.
    // `wavelengthIndex` is the lane of the path's leading wavelength.
    virtual double onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                            SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                            double2 lensSample, unsigned int wavelengthIndex) const = 0;
    // The single-precision form the CPU path tracer's primary rays use.
    virtual float onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                               SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                               float2 lensSample, unsigned int wavelengthIndex) const = 0;
    // The weight onSampleExitingDirection gives a ray of this direction.
    virtual void onComputeTransmittance(SpecF& weight, double3 const& direction,
                                        unsigned int wavelengthIndex) const = 0;
    // Density of the sampled lens point, per square metre.
    virtual double onPdfLensPoint() const = 0;
    // 1 / onPdfLensPoint() unless a camera knows better.
    virtual double onPdfInverseLensPoint() const;
    // The direction density of onSampleExitingDirection for a given direction.
    virtual double onPdfExitingDirection(float2 device, double3 const& origin, double3 const& direction) const = 0;

    virtual float3 onPosition() const = 0;
    virtual float3 onViewPoint() const = 0;
    // The sensor's film size, metres.
    virtual float2 onGetSensorSize() const = 0;
    virtual double onGetSensorArea() const = 0;
    // Distance from the lens to the sensor plane, metres.
    virtual double onSensorDistance() const = 0;
    // Shutter time in seconds.
    virtual float onGetShutterSpeed() const = 0;
    virtual float onGetSensorIso() const = 0;
    // The view direction w.
    virtual float3 onGetNormal() const = 0;
    // Focal length of the lens, metres.
    virtual float onGetFocalLength() const = 0;
    virtual float onGetFstop() const = 0;
    virtual String onGetExposureMode() const = 0;
    virtual float onGetEV() const = 0;
    // Still owned by the camera.
    virtual Diaphragm const* onGetDiaphragm() const = 0;
    // Film coordinates to focal-plane offsets (negative: the image is inverted).
    virtual float onGetScaleToWindow() const = 0;
    virtual float onGetNaturalVignetting() const = 0;
    // The camera frame: normal = w, tangent = u, bitangent = v.
    virtual TangentFrame const& onGetTangentFrame() const = 0;

    // Navigation: these write the camera and must not overlap rendering.
    virtual void onWalk(float distance) = 0;
    virtual void onPan(float2 offset) = 0;
    virtual void onRotateByAxisX(float angle) = 0;
    virtual void onRotateByAxisY(float angle) = 0;
    virtual void onRotatePhiAroundPoint(float3 const& point, float angle) = 0;
    virtual void onRotateThetaAroundPoint(float3 const& point, float angle) = 0;

    // The film point at which the lens images `point` through `lensPoint`;
    // false when it cannot be imaged. `distance` is the distance from the lens
    // point to the point.
    virtual bool onRefractToFilm(double& distance, float2& film, double3 const& lensPoint,
                                 double3 const& point) const = 0;
    // The same in device coordinates; true only inside the render region.
    virtual bool onRefractToDevice(double& distance, float2& device, double3 const& lensPoint,
                                   double3 const& point) const = 0;
    // The two above through the lens centre.
    virtual bool onProjectToFilm(double& distance, float2& film, double3 const& point) const = 0;
    virtual bool onProjectToDevice(double& distance, float2& device, double3 const& point) const = 0;
    // The sensor's toDevice.
    virtual bool onSensorToDevice(float2& device, float2 film) const = 0;

    // Exposure formulas, all in double precision. The shutter setting n is
    // the denominator of a shutter time of 1/n seconds; ev is an exposure
    // value at ISO 100.
    static double ComputeShutter(double fStop, double iso, double ev);
    static double ComputeFStop(double shutter, double iso, double ev);
    static double ComputeIso(double shutter, double fStop, double ev);

    // Scene path of the camera node: its leaf is the camera node, its
    // transform the camera's placement.
    quelt_sdk::Path path;
    // The camera's "lens" node at the last creation.
    quelt_sdk::Node lensNode;
    // Rays start at the camera position without lens sampling.
    bool pinhole = false;
    // A creation has completed.
    bool created = false;
    Sensor sensor;
    // How a production film stores per-pixel sample counts; the solvers hand
    // it to the film they create.
    float samplingFactor = 1.0f;
};

} // namespace tq::quelt
