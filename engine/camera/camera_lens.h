#pragma once

// What the thin- and thick-lens cameras hold and answer alike: the owned
// diaphragm, the camera frame and placement, the exposure settings, the
// getters over them, and navigation, which moves only the position, the view
// point and the frame.

#include "engine/camera/camera.h"
#include "engine/camera/camera_navigation.h"

namespace tq::quelt {

class LensCamera : public Camera {
public:
    LensCamera() = default;
    // Deletes the diaphragm.
    ~LensCamera() override;

    float2 onDeviceToSensor2d(float2 device) const override { return sensor.fromDevice(device); }

    float3 onPosition() const override { return position; }
    float3 onViewPoint() const override { return viewPoint; }
    float2 onGetSensorSize() const override { return sensor.filmSize; }
    double onGetSensorArea() const override { return sensor.filmSize.y * sensor.filmSize.x; }
    double onSensorDistance() const override { return sensorDistance; }
    float onGetShutterSpeed() const override { return shutterSpeed; }
    float onGetSensorIso() const override { return sensor.iso; }
    float3 onGetNormal() const override { return frame.normal; }
    float onGetFocalLength() const override { return focalLength; }
    float onGetFstop() const override { return fStop; }
    String onGetExposureMode() const override { return exposureMode; }
    float onGetEV() const override { return ev; }
    Diaphragm const* onGetDiaphragm() const override { return diaphragm; }
    float onGetScaleToWindow() const override { return scaleToWindow; }
    float onGetNaturalVignetting() const override { return naturalVignetting; }
    TangentFrame const& onGetTangentFrame() const override { return frame; }

    void onWalk(float distance) override { navigation::walk(pose(), distance); }
    void onPan(float2 offset) override { navigation::pan(pose(), offset); }
    void onRotateByAxisX(float angle) override { navigation::rotateByAxisX(pose(), angle); }
    void onRotateByAxisY(float angle) override { navigation::rotateByAxisY(pose(), angle); }
    // Both orbits turn about the world origin: `point` is not used.
    void onRotatePhiAroundPoint(float3 const&, float angle) override
    {
        navigation::rotatePhiAroundOrigin(pose(), angle);
    }
    void onRotateThetaAroundPoint(float3 const&, float angle) override
    {
        navigation::rotateThetaAroundOrigin(pose(), angle);
    }

    bool onSensorToDevice(float2& device, float2 film) const override { return sensor.toDevice(device, film); }

    // Owned; null until the first creation.
    Diaphragm const* diaphragm = nullptr;
    // normal = view direction w, tangent = image-right u, bitangent = image-up v.
    TangentFrame frame{};
    // The lens: its centre for the thin lens, its scene-side vertex for the
    // thick one.
    float3 position{0.0f, 0.0f, 0.0f};
    // The point looked at; its distance from `position` is the focus distance.
    float3 viewPoint{0.0f, 0.0f, 0.0f};
    // d, metres.
    float focusDistance = 0.0f;
    // From the lens to the sensor plane, metres.
    float sensorDistance = 0.0f;
    // Metres.
    float apertureRadius = 0.0f;
    // F, metres.
    float focalLength = 0.0f;
    float fStop = 0.0f;
    String exposureMode;
    float ev = 0.0f;
    // 1/n seconds for the shutter setting n in effect.
    float shutterSpeed = 0.0f;
    // Film coordinates to focal-plane offsets: negative, the image is inverted.
    float scaleToWindow = 0.0f;
    // Natural-vignetting amount, 0 to 1.
    float naturalVignetting = 0.0f;

protected:
    // Takes ownership of `d`, deleting the diaphragm held before.
    void adoptDiaphragm(Diaphragm const* d) noexcept;

private:
    NavigationPose pose() noexcept { return {position, viewPoint, frame, focusDistance}; }
};

} // namespace tq::quelt
