#pragma once

// The camera for lens nodes of type "thickLens": rays traced through one glass
// lens with two spherical faces.

#include "engine/camera/camera.h"

namespace tq::quelt {

class CameraThickLens : public Camera {
public:
    CameraThickLens() = default;
    ~CameraThickLens() override;

    void onCreate(quelt_sdk::Path path, bool interactive, bool olderIntegrator) override;

    float2 onDeviceToSensor2d(float2 device) const override;
    double3 onDeviceToSensor3d(float2 device) const override;
    double onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                    SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                    double2 lensSample, unsigned int wavelengthIndex) const override;
    float onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                       SpectralConversion::VectorizedData const& wavelengths, float2 device,
                                       float2 lensSample, unsigned int wavelengthIndex) const override;
    void onComputeTransmittance(SpecF& weight, double3 const& direction, unsigned int wavelengthIndex) const override;
    double onPdfLensPoint() const override;
    double onPdfExitingDirection(float2 device, double3 const& origin, double3 const& direction) const override;

    float3 onPosition() const override;
    float3 onViewPoint() const override;
    float2 onGetSensorSize() const override;
    double onGetSensorArea() const override;
    double onSensorDistance() const override;
    float onGetShutterSpeed() const override;
    float onGetSensorIso() const override;
    float3 onGetNormal() const override;
    float onGetFocalLength() const override;
    float onGetFstop() const override;
    String onGetExposureMode() const override;
    float onGetEV() const override;
    Diaphragm const* onGetDiaphragm() const override;
    float onGetScaleToWindow() const override;
    float onGetNaturalVignetting() const override;
    TangentFrame const& onGetTangentFrame() const override;

    void onWalk(float distance) override;
    void onPan(float2 offset) override;
    void onRotateByAxisX(float angle) override;
    void onRotateByAxisY(float angle) override;
    void onRotatePhiAroundPoint(float3 const& point, float angle) override;
    void onRotateThetaAroundPoint(float3 const& point, float angle) override;

    // The thick lens images no world point onto the film: always false.
    bool onRefractToFilm(double& distance, float2& film, double3 const& lensPoint,
                         double3 const& point) const override;
    bool onRefractToDevice(double& distance, float2& device, double3 const& lensPoint,
                           double3 const& point) const override;
    bool onProjectToFilm(double& distance, float2& film, double3 const& point) const override;
    bool onProjectToDevice(double& distance, float2& device, double3 const& point) const override;
    bool onSensorToDevice(float2& device, float2 film) const override;

private:
    TangentFrame m_frame{};
};

} // namespace tq::quelt
