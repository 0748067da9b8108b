// The thin-lens camera: creation from the nodes, primary rays in both
// precisions and their densities, vignetting, projections back to the film
// and to pixels, navigation, and both lenses before their creation.

#include "engine/camera/camera_thick_lens.h"
#include "engine/camera/camera_thin_lens.h"
#include "engine/camera/diaphragm.h"
#include "tests/engine/camera_fixture.h"
#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace camera_test;
using tq::quelt::CameraThinLens;
using tq::quelt::CircularDiaphragm;
using tq::quelt::Diaphragm;
using tq::quelt::double2;
using tq::quelt::double3;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::SpecF;
using tq::quelt::StraightPolygonalDiaphragm;
using VectorizedData = tq::quelt::SpectralConversion::VectorizedData;

double dot(float3 a, double3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double3 along(double3 o, double3 d, double t)
{
    return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
}

void expectNear(float3 a, float3 b, float tol, char const* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class ThinLensRig : public CameraRig {
protected:
    void create(bool olderIntegrator = false)
    {
        cam.onCreate(cameraPath(), false, olderIntegrator);
        ASSERT_TRUE(cam.created);
    }

    // A camera at (1, 2, 3), turned 30 degrees about y and then tilted 10
    // degrees about its own x axis.
    void placeTurned()
    {
        double const a = 30 * M_PI / 180, b = 10 * M_PI / 180;
        double const x[3] = {std::cos(a), 0, -std::sin(a)};
        double const y0[3] = {0, 1, 0};
        double const z0[3] = {std::sin(a), 0, std::cos(a)};
        double y[3], z[3];
        for (int i = 0; i < 3; ++i) {
            y[i] = y0[i] * std::cos(b) - z0[i] * std::sin(b);
            z[i] = y0[i] * std::sin(b) + z0[i] * std::cos(b);
        }
        double const p[3] = {1, 2, 3};
        placeAt(placement(x, y, z, p));
    }

    CameraThinLens cam;
    VectorizedData wavelengths{};
};

} // namespace

TEST_F(ThinLensRig, DefaultsAndExposureModes)
{
    create();
    EXPECT_FLOAT_EQ(cam.sensorDistance, 0.042f);
    EXPECT_FLOAT_EQ(cam.focusDistance, 8.0f);
    EXPECT_NEAR(cam.focalLength, 1.0 / (1.0 / 0.042 + 1.0 / 8.0), 1e-7);
    EXPECT_NEAR(cam.focalLength, 0.041781, 1e-6);
    EXPECT_NEAR(cam.apertureRadius, 0.0037304, 1e-7);
    ASSERT_NE(cam.diaphragm, nullptr);
    EXPECT_EQ(cam.diaphragm->type, Diaphragm::Circular); // 6 blades, but the shape is circular
    EXPECT_FLOAT_EQ(cam.diaphragm->radius, 0.00375f);
    EXPECT_FLOAT_EQ(cam.fStop, 5.6f);
    EXPECT_FLOAT_EQ(cam.shutterSpeed, 1.0f / 522.45f);
    EXPECT_FLOAT_EQ(cam.onGetEV(), 14.0f);
    EXPECT_EQ(std::string(cam.onGetExposureMode().buf()), "both");
    EXPECT_FLOAT_EQ(cam.scaleToWindow, -8.0f / 0.042f);
    EXPECT_FLOAT_EQ(cam.scaleToFilm, -0.042f / 8.0f);
    expectNear(cam.onViewPoint(), {0, 0, 8}, 1e-6f, "view point");
    expectNear(cam.frame.normal, {0, 0, 1}, 1e-6f, "w");
    expectNear(cam.frame.tangent, {1, 0, 0}, 1e-6f, "u");
    expectNear(cam.frame.bitangent, {0, -1, 0}, 1e-6f, "v");
    EXPECT_EQ(cam.lensNode, lens);
    EXPECT_FALSE(cam.parallel);
    EXPECT_EQ(cam.opticalVignetting, 0.0f);
    EXPECT_TRUE(std::isinf(cam.vignettingRadius2));

    ASSERT_TRUE(cameraIn("exposureMode").set("aperture"));
    ASSERT_TRUE(lensStep("fStop").set(8.0));
    create();
    EXPECT_FLOAT_EQ(cam.shutterSpeed, 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(cam.fStop, 8.0f);

    ASSERT_TRUE(cameraIn("exposureMode").set("shutter"));
    ASSERT_TRUE(cameraIn("shutter").set(1000.0));
    create();
    EXPECT_NEAR(cam.fStop, std::sqrt(16.384), 1e-5);
    EXPECT_FLOAT_EQ(cam.shutterSpeed, 0.001f);

    // An f-stop of 0 counts as 0.01 in the aperture mode.
    ASSERT_TRUE(cameraIn("exposureMode").set("aperture"));
    ASSERT_TRUE(lensStep("fStop").set(0.0));
    create();
    EXPECT_FLOAT_EQ(cam.fStop, 0.01f);
    EXPECT_NEAR(cam.shutterSpeed, 0.0001 / 16384.0, 1e-15);
}

TEST_F(ThinLensRig, ZoomRollProjectionAndUp)
{
    ASSERT_TRUE(cameraIn("zoom").set(2.0));
    create();
    expectNear(cam.onPosition(), {0, 0, 4}, 1e-6f, "zoom 2 moves the camera");
    EXPECT_FLOAT_EQ(cam.focusDistance, 4.0f);
    expectNear(cam.onViewPoint(), {0, 0, 8}, 1e-6f, "the view point stays");
    ASSERT_TRUE(cameraIn("zoom").set(1.0));

    auto frameForRoll = [&](double roll) {
        EXPECT_TRUE(cameraIn("roll").set(roll));
        create();
        return cam.frame;
    };
    tq::quelt::TangentFrame const ten = frameForRoll(10);
    tq::quelt::TangentFrame const r370 = frameForRoll(370);
    tq::quelt::TangentFrame const r350 = frameForRoll(350);
    tq::quelt::TangentFrame const rMinus10 = frameForRoll(-10);
    tq::quelt::TangentFrame const r360 = frameForRoll(360);
    expectNear(r370.tangent, ten.tangent, 1e-5f, "370 is 10");
    expectNear(rMinus10.tangent, r350.tangent, 1e-5f, "-10 is 350");
    expectNear(r360.tangent, {1, 0, 0}, 1e-6f, "360 is no roll");
    // Rolling by 10 degrees turns the image's up axis by 10 degrees.
    EXPECT_NEAR(std::acos(-ten.bitangent.y), 10 * M_PI / 180, 1e-5);
    ASSERT_TRUE(cameraIn("roll").set(0.0));

    // Parallel in any case: a true orthographic camera for the path tracer ...
    ASSERT_TRUE(cameraIn("projection").set("PaRaLLeL"));
    create();
    EXPECT_TRUE(cam.parallel);
    EXPECT_FLOAT_EQ(cam.sensorDistance, 1e6f);
    EXPECT_FLOAT_EQ(cam.focusDistance, 1.0f);
    // ... and a long lens keeping the framing for the other integrator.
    create(true);
    EXPECT_FALSE(cam.parallel);
    float const s = cam.sensor.filmSize.x; // a square image
    EXPECT_FLOAT_EQ(cam.sensorDistance, 57.28850555419922f * s);
    EXPECT_NEAR(cam.focusDistance, 8.0f * 57.28850555419922f * s / 0.042f, 1e-3);
    expectNear(cam.onViewPoint(), {0, 0, 8}, 1e-4f, "the long lens keeps the view point");

    // Vertical: the view direction becomes horizontal and world z stays up.
    ASSERT_TRUE(cameraIn("projection").set("vertical"));
    placeTurned();
    create();
    EXPECT_NEAR(cam.frame.normal.z, 0.0f, 1e-6f);
    expectNear(cam.frame.bitangent, {0, 0, 1}, 1e-6f, "vertical keeps z up");

    // A view direction along the up hint falls back to z up (along y) or y up.
    ASSERT_TRUE(cameraIn("projection").set("perspective"));
    double const x[3] = {1, 0, 0}, alongY[3] = {0, 1, 0}, alongX[3] = {1, 0, 0}, o[3] = {0, 0, 0};
    placeAt(placement(x, alongY, alongY, o));
    create();
    expectNear(cam.frame.tangent, {1, 0, 0}, 1e-6f, "fallback to z up");
    placeAt(placement(alongY, alongX, alongX, o));
    create();
    expectNear(cam.frame.tangent, {0, 0, 1}, 1e-6f, "fallback to y up");
}

TEST_F(ThinLensRig, DiaphragmShapes)
{
    struct Case {
        char const* shape;
        unsigned long long blades;
        Diaphragm::DiaphragmType type;
        unsigned long long corners;
    };
    Case const cases[] = {
        {"straight", 2, Diaphragm::Circular, 0},
        {"circular", 5, Diaphragm::Circular, 0},
        {"straight", 6, Diaphragm::StraightPolygonal, 6},
        {"straight", 3, Diaphragm::StraightPolygonal, 3},
        {"straight", 40, Diaphragm::StraightPolygonal, 16},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(lensIn("aperture", "shape").set(c.shape));
        ASSERT_TRUE(lensIn("aperture", "blades").set(c.blades));
        create();
        ASSERT_NE(cam.diaphragm, nullptr);
        EXPECT_EQ(cam.diaphragm->type, c.type) << c.shape << " " << c.blades;
        if (c.type == Diaphragm::StraightPolygonal) {
            auto const* poly = static_cast<StraightPolygonalDiaphragm const*>(cam.diaphragm);
            EXPECT_EQ(poly->vertices.size, c.corners);
            // The default rotation of 60 degrees turns the first corner.
            EXPECT_NEAR(std::atan2(poly->vertices[0].y, poly->vertices[0].x), M_PI / 3, 1e-5);
        }
    }
}

TEST_F(ThinLensRig, PinholeProjectionMatchesThePerspectiveFormula)
{
    placeTurned();
    setResolution(640, 480);
    ASSERT_TRUE(lens[String("shift")].set(Vec2d{5, -3}));
    ASSERT_TRUE(cameraIn("pinhole").set(true));
    create();
    float const W = 640, H = 480;
    float const fw = cam.sensor.filmSize.x, fh = cam.sensor.filmSize.y;
    float const sx = cam.sensor.shift.x, sy = cam.sensor.shift.y;
    double const f = cam.sensorDistance;
    double3 const pos = widen(cam.onPosition());
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> side(-2, 2), depth(0.5, 30);
    for (int i = 0; i < 200; ++i) {
        double const z = depth(rng);
        double3 p = along(pos, widen(cam.frame.normal), z);
        p = along(p, widen(cam.frame.tangent), side(rng) * z * 0.3);
        p = along(p, widen(cam.frame.bitangent), side(rng) * z * 0.3);
        double3 const delta{p.x - pos.x, p.y - pos.y, p.z - pos.z};
        double const du = dot(cam.frame.tangent, delta), dv = dot(cam.frame.bitangent, delta);
        double const dw = dot(cam.frame.normal, delta);
        double const px = W / 2 + (W / fw) * f * du / dw - W * sx / fw;
        double const py = H / 2 - (H / fh) * f * dv / dw + H * sy / fh;
        double distance = 0;
        float2 device{};
        cam.onProjectToDevice(distance, device, p);
        EXPECT_NEAR(device.x, px, 1e-4 * std::max(1.0, std::fabs(px) / 640));
        EXPECT_NEAR(device.y, py, 1e-4 * std::max(1.0, std::fabs(py) / 480));
        EXPECT_NEAR(distance, std::sqrt(dot(delta, delta)), 1e-9);
    }

    // The view point is the film's centre; a point behind the camera is not
    // imaged, but its distance is still written.
    double distance = 0;
    float2 film{1, 1};
    ASSERT_TRUE(cam.onProjectToFilm(distance, film, widen(cam.onViewPoint())));
    EXPECT_NEAR(film.x, 0.0f, 1e-7f);
    EXPECT_NEAR(film.y, 0.0f, 1e-7f);
    double3 const behind = along(pos, widen(cam.frame.normal), -3);
    distance = 0;
    EXPECT_FALSE(cam.onProjectToFilm(distance, film, behind));
    EXPECT_NEAR(distance, 3.0, 1e-6);

    // Far outside the image: the pixel is written, the answer is false.
    double3 const aside = along(along(pos, widen(cam.frame.normal), 1), widen(cam.frame.tangent), 5);
    float2 device{};
    EXPECT_FALSE(cam.onProjectToDevice(distance, device, aside));
    EXPECT_GT(device.x, W);

    // A pinhole's rays all start at the camera, whatever the lens sample.
    float3 origin{}, direction{};
    SpecF weight{};
    cam.onFastSampleExitingDirection(origin, direction, weight, wavelengths, {100, 100}, {0.9f, 0.1f}, 0);
    expectNear(origin, cam.onPosition(), 0.0f, "pinhole origin");
}

TEST_F(ThinLensRig, RaysReturnToTheirPixelInBothPrecisions)
{
    placeTurned();
    setResolution(400, 300);
    ASSERT_TRUE(lens[String("shift")].set(Vec2d{4, 6}));
    for (char const* shape : {"circular", "straight"}) {
        ASSERT_TRUE(lensIn("aperture", "shape").set(shape));
        create();
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> ux(0, 400), uy(0, 300), u(0, 1);
        for (int i = 0; i < 300; ++i) {
            float2 const pixel{ux(rng), uy(rng)};
            float2 const lensSample{u(rng), u(rng)};
            double3 origin{}, direction{};
            SpecF weight{};
            double const pdf = cam.onSampleExitingDirection(origin, direction, weight, wavelengths, pixel,
                                                            {lensSample.x, lensSample.y}, 3);
            ASSERT_GT(pdf, 0.0);
            EXPECT_NEAR(dot(direction, direction), 1.0, 1e-12);
            double distance = 0;
            float2 device{};
            double const t = 2.0 + 20.0 * u(rng);
            EXPECT_TRUE(cam.onRefractToDevice(distance, device, origin, along(origin, direction, t)));
            EXPECT_NEAR(device.x, pixel.x, 1e-3) << shape;
            EXPECT_NEAR(device.y, pixel.y, 1e-3) << shape;
            EXPECT_NEAR(distance, t, 1e-6 * t);

            // The pixel's point on the sensor, seen through the lens centre,
            // lies on the same focal-plane point the ray aims at (the sensor
            // point is 4 cm behind a lens metres from the origin, so float
            // rounding there grows some 200 times on the way out).
            double3 const onSensor = cam.onDeviceToSensor3d(pixel);
            double3 const centre = widen(cam.onPosition());
            double3 const back{centre.x - onSensor.x, centre.y - onSensor.y, centre.z - onSensor.z};
            double const toFocal = cam.focusDistance / dot(cam.frame.normal, back);
            double3 const focal = along(centre, back, toFocal);
            double3 const aim = along(origin, direction, (focal.x - origin.x) / direction.x);
            EXPECT_NEAR(aim.y, focal.y, 1e-3);
            EXPECT_NEAR(aim.z, focal.z, 1e-3);

            float3 fo{}, fd{};
            SpecF fw{};
            float const fpdf =
                cam.onFastSampleExitingDirection(fo, fd, fw, wavelengths, pixel, lensSample, 3);
            EXPECT_NEAR(fo.x, origin.x, 1e-5);
            EXPECT_NEAR(fo.y, origin.y, 1e-5);
            EXPECT_NEAR(fo.z, origin.z, 1e-5);
            EXPECT_NEAR(fd.x, direction.x, 1e-5);
            EXPECT_NEAR(fd.y, direction.y, 1e-5);
            EXPECT_NEAR(fd.z, direction.z, 1e-5);
            EXPECT_NEAR(fpdf, pdf, 1e-4 * pdf);
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(fw[k], weight[k], 1e-4 * weight[k]);
        }
    }
}

TEST_F(ThinLensRig, CircleOfConfusion)
{
    create();
    float const r = cam.diaphragm->radius;
    double const a = 2.0 * r, d = cam.focusDistance, f = cam.sensorDistance;
    double3 const u = widen(cam.frame.tangent), v = widen(cam.frame.bitangent);
    double3 const pos = widen(cam.onPosition());
    // The camera's distances and axes are floats normalised through the
    // processor's reciprocal estimate, so |z - d| is known only to a few float
    // ulps of d: at the focus (z = 8 = d) the exact diameter is rounding, 0 on
    // one processor and picometres on another. That uncertainty, 1e-6·d, is
    // added to the relative bound; elsewhere it adds less than 2 % to it.
    double const uncertainty = 1e-6 * d;
    for (double z : {1.0, 3.0, 8.0, 20.0, 500.0}) {
        double3 const point = along(pos, widen(cam.frame.normal), z);
        double const expected = a * std::fabs(z - d) / z * f / d;
        double const tolerance = 1e-4 * expected + a * uncertainty / z * f / d;
        for (int k = 0; k < 12; ++k) {
            double const phi = k * M_PI / 6;
            double3 const rim = along(along(pos, u, r * std::cos(phi)), v, r * std::sin(phi));
            double distance = 0;
            float2 film{};
            ASSERT_TRUE(cam.onRefractToFilm(distance, film, rim, point));
            double const diameter = 2.0 * std::hypot(film.x, film.y);
            EXPECT_NEAR(diameter, expected, tolerance) << z;
        }
    }
}

TEST_F(ThinLensRig, DensitiesOfSampledRays)
{
    placeTurned();
    addRegion({200, 150}, {50, 40});
    create();
    ASSERT_LT(cam.sensor.regionFraction, 1.0f);
    double const A = cam.focalPlaneArea, d = cam.focusDistance;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> ux(0, 500), u(0, 1);
    for (int i = 0; i < 300; ++i) {
        float2 const pixel{ux(rng), ux(rng)};
        double3 origin{}, direction{};
        SpecF weight{};
        double const pdf =
            cam.onSampleExitingDirection(origin, direction, weight, wavelengths, pixel, {u(rng), u(rng)}, 0);
        double const c = dot(cam.frame.normal, direction);
        EXPECT_NEAR(pdf * A * c * c * c / (d * d), 1.0, 1e-9);
        EXPECT_NEAR(cam.onPdfExitingDirection(pixel, origin, direction), pdf, 1e-9 * pdf);
        float3 fo{}, fd{};
        float const fpdf = cam.onFastSampleExitingDirection(fo, fd, weight, wavelengths, pixel, {u(rng), u(rng)}, 0);
        float const fc = fd.x * cam.frame.normal.x + fd.y * cam.frame.normal.y + fd.z * cam.frame.normal.z;
        EXPECT_NEAR(fpdf * A * fc * fc * fc / (d * d), 1.0, 1e-5);
    }

    // The centre pixel without shift looks along w with weight 1 and density d^2/A.
    float3 fo{}, fd{};
    SpecF weight{};
    float const pdf = cam.onFastSampleExitingDirection(fo, fd, weight, wavelengths, {250, 250}, {0.5f, 0.5f}, 0);
    expectNear(fd, cam.frame.normal, 1e-6f, "centre pixel");
    EXPECT_NEAR(weight[0], 1.0f, 1e-5f);
    EXPECT_NEAR(pdf, d * d / A, 1e-5 * d * d / A);
    EXPECT_DOUBLE_EQ(cam.onPdfLensPoint(), double(cam.diaphragm->onInverseArea()));
    EXPECT_DOUBLE_EQ(cam.onPdfInverseLensPoint(), double(cam.diaphragm->onArea()));
}

TEST_F(ThinLensRig, Vignetting)
{
    create();
    double const s = std::sin(M_PI / 6), c = std::cos(M_PI / 6);
    double3 const at30{s, 0, c};
    SpecF weight{};
    cam.onComputeTransmittance(weight, at30, 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(weight[k], 1.0 / (c * c * c * c), 1e-5);
    EXPECT_NEAR(weight[0], 1.78, 0.01);

    ASSERT_TRUE(lensIn("vignetting", "natural").set(100.0));
    create();
    cam.onComputeTransmittance(weight, at30, 0);
    EXPECT_NEAR(weight[0], 1.0, 1e-6);

    // Without optical vignetting no ray is blocked, corners included.
    ASSERT_TRUE(lensIn("vignetting", "optical").set(0.0));
    create();
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0, 1);
    for (float2 const pixel : {float2{0, 0}, float2{499.9f, 0}, float2{0, 499.9f}, float2{499.9f, 499.9f}})
        for (int i = 0; i < 200; ++i) {
            float3 o{}, d{};
            EXPECT_GT(cam.onFastSampleExitingDirection(o, d, weight, wavelengths, pixel, {u(rng), u(rng)}, 0), 0.0f);
        }

    // With it, a centre-pixel ray from lens point l meets the vignetting plane
    // at l (1 - distance / d) and is blocked outside the circle.
    ASSERT_TRUE(lensIn("vignetting", "optical").set(300.0));
    create();
    ASSERT_GT(cam.opticalVignetting, 0.0f);
    int blocked = 0, open = 0;
    for (int i = 0; i < 4064; ++i) {
        // Random lens points, then points on the aperture's rim.
        float2 const sample = i < 4000 ? float2{u(rng), u(rng)} : float2{1.0f, float(i - 4000) / 64.0f};
        float2 const l = cam.diaphragm->onSampleFast(sample);
        float const k = 1.0f - cam.vignettingDistance / cam.focusDistance;
        float const q2 = (l.x * k) * (l.x * k) + (l.y * k) * (l.y * k);
        float3 o{}, d{};
        SpecF w{};
        w[0] = -5.0f;
        float const pdf = cam.onFastSampleExitingDirection(o, d, w, wavelengths, {250, 250}, sample, 0);
        if (std::fabs(q2 - cam.vignettingRadius2) < 1e-5f * cam.vignettingRadius2)
            continue;
        bool const shouldBlock = q2 >= cam.vignettingRadius2;
        EXPECT_EQ(pdf == 0.0f, shouldBlock);
        if (shouldBlock) {
            EXPECT_EQ(w[0], -5.0f); // a blocked ray leaves the weight alone
        }
        (shouldBlock ? blocked : open) += 1;
    }
    EXPECT_GT(blocked, 0);
    EXPECT_GT(open, 0);

    // With a shifted lens the test aims at the unshifted pixel; both
    // precisions block the same rays.
    ASSERT_TRUE(lens[String("shift")].set(Vec2d{20, -10}));
    ASSERT_TRUE(lensIn("vignetting", "optical").set(150.0));
    create();
    int agreeing = 0, shiftedBlocked = 0;
    for (int i = 0; i < 3000; ++i) {
        float2 const pixel{u(rng) * 500, u(rng) * 500};
        float2 const sample{u(rng), u(rng)};
        double3 o{}, d{};
        SpecF w{};
        bool const slow = cam.onSampleExitingDirection(o, d, w, wavelengths, pixel, {sample.x, sample.y}, 0) == 0.0;
        float3 fo{}, fd{};
        bool const fast = cam.onFastSampleExitingDirection(fo, fd, w, wavelengths, pixel, sample, 0) == 0.0f;
        agreeing += slow == fast ? 1 : 0;
        shiftedBlocked += fast ? 1 : 0;
    }
    EXPECT_GE(agreeing, 2995); // rays grazing the circle may fall either way
    EXPECT_GT(shiftedBlocked, 0);
}

TEST_F(ThinLensRig, Navigation)
{
    placeTurned();
    create();
    float3 const p0 = cam.onPosition(), v0 = cam.onViewPoint();
    cam.onWalk(1.5f);
    expectNear(cam.onPosition(), {p0.x + 1.5f * cam.frame.normal.x, p0.y + 1.5f * cam.frame.normal.y,
                                  p0.z + 1.5f * cam.frame.normal.z},
               1e-5f, "walk");
    cam.onWalk(-1.5f);
    expectNear(cam.onPosition(), p0, 1e-5f, "walk back");
    expectNear(cam.onViewPoint(), v0, 1e-5f, "walk back");

    cam.onPan({1, 0});
    expectNear(cam.onPosition(), {p0.x + cam.frame.tangent.x, p0.y + cam.frame.tangent.y, p0.z + cam.frame.tangent.z},
               1e-5f, "pan along u");
    cam.onPan({-1, 1});
    expectNear(cam.onPosition(),
               {p0.x - cam.frame.bitangent.x, p0.y - cam.frame.bitangent.y, p0.z - cam.frame.bitangent.z}, 1e-5f,
               "pan along -v");
    cam.onPan({0, -1});

    // The orbits turn about the world origin, whatever point they are given.
    CameraThinLens other;
    other.onCreate(cameraPath(), false, false);
    cam.onRotatePhiAroundPoint({100, 100, 100}, 0.7f);
    other.onRotatePhiAroundPoint({-3, 0, 9}, 0.7f);
    expectNear(cam.onPosition(), other.onPosition(), 1e-6f, "phi orbit ignores the point");
    float3 p = p0;
    p.rotateByAxis({0, 1, 0}, 0.7f);
    expectNear(cam.onPosition(), p, 1e-5f, "phi orbit about world y");
    float const d = cam.focusDistance;
    expectNear(cam.onViewPoint(), {p.x + d * cam.frame.normal.x, p.y + d * cam.frame.normal.y,
                                   p.z + d * cam.frame.normal.z},
               1e-4f, "view point follows");
    cam.onRotateThetaAroundPoint({1, 1, 1}, 0.3f);
    other.onRotateThetaAroundPoint({7, 7, 7}, 0.3f);
    expectNear(cam.onPosition(), other.onPosition(), 1e-6f, "theta orbit ignores the point");

    // Tilting keeps the frame orthonormal and u fixed.
    float3 const u = cam.frame.tangent;
    cam.onRotateByAxisX(0.4f);
    expectNear(cam.frame.tangent, u, 0.0f, "tilt keeps u");
    float3 const w = cam.frame.normal, v = cam.frame.bitangent;
    EXPECT_NEAR(w.x * v.x + w.y * v.y + w.z * v.z, 0.0f, 1e-5f);
    cam.onRotateByAxisY(0.4f);
    EXPECT_NEAR(cam.frame.normal.x * cam.frame.normal.x + cam.frame.normal.y * cam.frame.normal.y +
                    cam.frame.normal.z * cam.frame.normal.z,
                1.0f, 1e-5f);
}

namespace {

// A lens density of 2 per square metre.
class DoubleDensityLens : public CameraThinLens {
public:
    double onPdfLensPoint() const override { return 2.0; }
};

} // namespace

TEST(CameraInterface, BaseInverseLensDensity)
{
    DoubleDensityLens cam;
    EXPECT_DOUBLE_EQ(cam.tq::quelt::Camera::onPdfInverseLensPoint(), 0.5);
}

// A render may start before the scene has created its camera; until then
// neither lens has anything to sample, so both give no ray instead of
// reading a lens that is not there.
TEST(CameraBeforeCreation, GivesNoRayInEitherPrecision)
{
    CameraThinLens thin;
    tq::quelt::CameraThickLens thick;
    VectorizedData const wavelengths{};
    for (tq::quelt::Camera const* cam : {static_cast<tq::quelt::Camera const*>(&thin),
                                         static_cast<tq::quelt::Camera const*>(&thick)}) {
        double3 origin{}, direction{};
        SpecF weight{};
        EXPECT_EQ(cam->onSampleExitingDirection(origin, direction, weight, wavelengths, {1.0f, 1.0f}, {0.5, 0.5}, 0),
                  0.0);
        float3 fo{}, fd{};
        EXPECT_EQ(cam->onFastSampleExitingDirection(fo, fd, weight, wavelengths, {1.0f, 1.0f}, {0.5f, 0.5f}, 0),
                  0.0f);
    }
    EXPECT_EQ(thin.onPdfLensPoint(), 0.0);
    EXPECT_EQ(thin.onPdfInverseLensPoint(), 0.0);
}
