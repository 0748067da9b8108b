// Stand-in for the thick-lens camera: the lens system is not built and no ray
// is traced through it. onCreate records the path and lens, builds the sensor
// (film geometry, region and tone mapper are real) and leaves `created`
// false. Every ray comes back blocked (density 0, weight 0), every projection
// fails, the getters report zeros beside the sensor's own values, and
// navigation does nothing. Having no diaphragm, it makes the path tracer's
// render fail with an error that names the thick lens as the reason.

#include "engine/camera/camera_thick_lens.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

#include <utility>

namespace tq::quelt {

CameraThickLens::~CameraThickLens() = default;

void CameraThickLens::onCreate(quelt_sdk::Path p, bool interactive, bool)
{
    path = std::move(p);
    quelt_sdk::Node const camera = path.leaf();
    lensNode = camera.findInput(String("lens")).asNode(false);
    pinhole = false;
    created = false;
    sensor.create(camera, interactive, false);
}

float2 CameraThickLens::onDeviceToSensor2d(float2) const { return {0.0f, 0.0f}; }
double3 CameraThickLens::onDeviceToSensor3d(float2) const { return {0.0, 0.0, 0.0}; }

double CameraThickLens::onSampleExitingDirection(double3& origin, double3& direction, SpecF& weight,
                                                 SpectralConversion::VectorizedData const&, float2, double2,
                                                 unsigned int) const
{
    origin = {0.0, 0.0, 0.0};
    direction = {0.0, 0.0, 1.0};
    weight = SpecF{};
    return 0.0;
}

float CameraThickLens::onFastSampleExitingDirection(float3& origin, float3& direction, SpecF& weight,
                                                    SpectralConversion::VectorizedData const&, float2, float2,
                                                    unsigned int) const
{
    origin = {0.0f, 0.0f, 0.0f};
    direction = {0.0f, 0.0f, 1.0f};
    weight = SpecF{};
    return 0.0f;
}

void CameraThickLens::onComputeTransmittance(SpecF& weight, double3 const&, unsigned int) const
{
    weight = SpecF{};
}

double CameraThickLens::onPdfLensPoint() const { return 0.0; }
double CameraThickLens::onPdfExitingDirection(float2, double3 const&, double3 const&) const { return 0.0; }
float3 CameraThickLens::onPosition() const { return {0.0f, 0.0f, 0.0f}; }
float3 CameraThickLens::onViewPoint() const { return {0.0f, 0.0f, 0.0f}; }
float2 CameraThickLens::onGetSensorSize() const { return sensor.filmSize; }
double CameraThickLens::onGetSensorArea() const { return sensor.filmSize.y * sensor.filmSize.x; }
double CameraThickLens::onSensorDistance() const { return 0.0; }
float CameraThickLens::onGetShutterSpeed() const { return 0.0f; }
float CameraThickLens::onGetSensorIso() const { return sensor.iso; }
float3 CameraThickLens::onGetNormal() const { return m_frame.normal; }
float CameraThickLens::onGetFocalLength() const { return 0.0f; }
float CameraThickLens::onGetFstop() const { return 0.0f; }
String CameraThickLens::onGetExposureMode() const { return String(); }
float CameraThickLens::onGetEV() const { return 0.0f; }
Diaphragm const* CameraThickLens::onGetDiaphragm() const { return nullptr; }
float CameraThickLens::onGetScaleToWindow() const { return 0.0f; }
float CameraThickLens::onGetNaturalVignetting() const { return 0.0f; }
TangentFrame const& CameraThickLens::onGetTangentFrame() const { return m_frame; }
void CameraThickLens::onWalk(float) {}
void CameraThickLens::onPan(float2) {}
void CameraThickLens::onRotateByAxisX(float) {}
void CameraThickLens::onRotateByAxisY(float) {}
void CameraThickLens::onRotatePhiAroundPoint(float3 const&, float) {}
void CameraThickLens::onRotateThetaAroundPoint(float3 const&, float) {}
bool CameraThickLens::onRefractToFilm(double&, float2&, double3 const&, double3 const&) const { return false; }
bool CameraThickLens::onRefractToDevice(double&, float2&, double3 const&, double3 const&) const { return false; }
bool CameraThickLens::onProjectToFilm(double&, float2&, double3 const&) const { return false; }
bool CameraThickLens::onProjectToDevice(double&, float2&, double3 const&) const { return false; }
bool CameraThickLens::onSensorToDevice(float2& device, float2 film) const { return sensor.toDevice(device, film); }

} // namespace tq::quelt
