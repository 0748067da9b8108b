// The thick-lens camera: the lens system derived from the lens node, the
// trace from the sensor through the glass (focus, dispersion, the barrel and
// the rays that are lost), the sampler's two precisions, and navigation.

#include "engine/camera/camera_thick_lens.h"
#include "engine/camera/diaphragm.h"
#include "tests/engine/camera_fixture.h"
#include "tests/support/log_capture.h"
#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Directions built from float vectors are unit only within a few float
// steps, more so with a processor's coarser reciprocal square roots.
constexpr double kFloatUnit = 4.0 * FLT_EPSILON;

using namespace camera_test;
using tq::quelt::CameraThickLens;
using tq::quelt::Diaphragm;
using tq::quelt::double2;
using tq::quelt::double3;
using tq::quelt::float2;
using tq::quelt::float3;
using tq::quelt::SpecF;
using tq::quelt::StraightPolygonalDiaphragm;
using tq::quelt::widen;
using VectorizedData = tq::quelt::SpectralConversion::VectorizedData;

bool finite(double3 const& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where a ray in a plane through the axis (point a, direction w) meets it,
// as the distance along w from a.
double axisCrossing(double3 const& o, double3 const& d, double3 const& a, double3 const& w)
{
    double3 const rel = o - a;
    double3 const oAcross = rel - w * dot(rel, w);
    double3 const dAcross = d - w * dot(d, w);
    double const t = -dot(oAcross, dAcross) / dot(dAcross, dAcross);
    return dot(rel + d * t, w);
}

class ThickLensRig : public CameraRig {
protected:
    void SetUp() override
    {
        CameraRig::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        lens = scene.createNode(String("thickLens"), String("thick"), String());
        ASSERT_FALSE(lens.isNull());
        ASSERT_TRUE(camera[String("lens")].setNode(lens));
        for (int i = 0; i < 8; ++i)
            wavelengths.wavelength[i] = 400.0f + 40.0f * float(i);
    }

    void create()
    {
        cam.onCreate(cameraPath(), false, false);
        ASSERT_TRUE(cam.created);
    }

    // The axis crossings of rays from the sensor centre through lens points
    // along u, from −0.9 to 0.9 of the aperture radius (not the axis itself).
    std::vector<double> crossings(unsigned int lane = 0)
    {
        std::vector<double> out;
        float2 const centre{float(cam.sensor.resolution.x) * 0.5f, float(cam.sensor.resolution.y) * 0.5f};
        for (double s : {-0.9, -0.6, -0.3, 0.3, 0.6, 0.9}) {
            double3 o{}, d{};
            SpecF weight{};
            double const pdf = cam.onSampleExitingDirection(o, d, weight, wavelengths, centre,
                                                            double2{0.5 + 0.5 * s, 0.5}, lane);
            EXPECT_GT(pdf, 0.0) << s;
            out.push_back(axisCrossing(o, d, widen(cam.position), widen(cam.frame.normal)));
        }
        return out;
    }

    CameraThickLens cam;
    VectorizedData wavelengths{};
};

} // namespace

TEST_F(ThickLensRig, LensmakerTable)
{
    struct Row {
        char const* what;
        double radius;    // cm
        double thickness; // cm
        double fStop;
        double n, F, h, v, aperture, barrel;
        bool second;
        bool logsError;
    };
    // F0 = 1/(1/0.085 + 1/0.43) = 0.070971 throughout. At T = 2R the faces
    // make one sphere and n = 2·F0/(2·F0 − R); a radius of 0 is replaced by
    // the default 4 cm.
    Row const rows[] = {
        {"defaults", 4, 0.1, 32, 1.28258, 0.070971, -0.000391, 0.084985, 0.0011089, 0.047314, false, false},
        {"thickness 10 cm", 4, 10, 32, 3.40385, 0.070971, NAN, NAN, 0.0011089, 0.047314, true, false},
        {"f-stop 0.5", 4, 0.1, 0.5, 1.28258, 0.070971, -0.000391, 0.084985, 0.047314, 0.047314, false, false},
        {"T = 2R", 4, 8, 32, 1.3923810, 0.070971, NAN, NAN, 0.0011089, 0.047314, false, false},
        {"R = 0", 0, 0.1, 32, 1.28258, 0.070971, -0.000391, 0.084985, 0.0011089, 0.047314, false, true},
        {"R < 0", -3, 0.1, 32, 1.28258, 0.070971, -0.000391, 0.084985, 0.0011089, 0.047314, false, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(lens[String("radius")].set(row.radius));
        ASSERT_TRUE(lens[String("thickness")].set(row.thickness));
        ASSERT_TRUE(lensStep("fStop").set(row.fStop));
        tq_test::LogCapture log;
        create();
        EXPECT_EQ(log.count(tq::LogType::Error) > 0, row.logsError) << log.dump();
        EXPECT_NEAR(cam.refractiveIndex, row.n, 2e-5 * row.n);
        EXPECT_NEAR(cam.focalLength, row.F, 1e-6);
        EXPECT_NEAR(cam.apertureRadius, row.aperture, 1e-7);
        EXPECT_NEAR(cam.barrelRadius, row.barrel, 1e-6);
        EXPECT_EQ(cam.exitSecondCrossing, row.second);
        EXPECT_FLOAT_EQ(cam.sensorFaceRadius, row.radius > 0 ? float(row.radius * 0.01) : 0.04f);
        // The principal plane from the image distance: v = so·F/(so − F), so = d − h.
        double const v = cam.sensorDistance;
        double const F = cam.focalLength;
        double const h = cam.focusDistance - v * F / (v - F);
        if (!std::isnan(row.h)) {
            EXPECT_NEAR(h, row.h, 2e-6);
            EXPECT_NEAR(v, row.v, 1e-6);
        }
        for (float value : {cam.focalLength, cam.sensorDistance, cam.apertureRadius, cam.barrelRadius,
                            cam.sensorCentre.z, cam.aperturePoint.z, cam.scaleToWindow})
            EXPECT_TRUE(std::isfinite(value)) << value;
        // The lens lies along w from the sensor to the camera position.
        double const T = (row.thickness * 0.01);
        EXPECT_NEAR(cam.sceneFaceCentre.z, -cam.sceneFaceRadius, 1e-7);
        EXPECT_NEAR(cam.sensorFaceCentre.z, cam.sensorFaceRadius - T, 1e-7);
        // The image distance counts from the sensor-side principal plane, |h|
        // inside the lens from its sensor-side vertex; the 10 cm lens images
        // the focus plane inside its glass, so its sensor stays behind it.
        bool const imageInGlass = v + h <= 0.0;
        EXPECT_EQ(imageInGlass, row.second);
        EXPECT_EQ(log.count(tq::LogType::Warning) > 0, imageInGlass) << log.dump();
        EXPECT_NEAR(cam.sensorCentre.z, -T - (imageInGlass ? v : v + h), 1e-6);
        EXPECT_NEAR(cam.aperturePoint.z, -T - 0.01 * v, 1e-6);
        ASSERT_NE(cam.diaphragm, nullptr);
        EXPECT_FLOAT_EQ(cam.diaphragm->radius, cam.apertureRadius);
        // The lens density is a disc's of the aperture radius.
        EXPECT_NEAR(cam.onPdfLensPoint() * M_PI * double(cam.apertureRadius) * cam.apertureRadius, 1.0, 1e-6);
    }
}

TEST_F(ThickLensRig, CreationReadsTheCameraAsTheThinLensDoes)
{
    create();
    EXPECT_EQ(cam.lensNode, lens);
    EXPECT_FLOAT_EQ(cam.fStop, 32.0f);
    EXPECT_FLOAT_EQ(cam.abbe, 30.0f);
    EXPECT_TRUE(cam.dispersion);
    EXPECT_FLOAT_EQ(cam.focusDistance, 0.43f);
    EXPECT_FLOAT_EQ(cam.shutterSpeed, 1.0f / 522.45f);
    EXPECT_FLOAT_EQ(cam.onGetScaleToWindow(), -0.43f / cam.sensorDistance);
    EXPECT_FLOAT_EQ(float(cam.onGetSensorArea()), 0.03f * 0.03f);
    EXPECT_FLOAT_EQ(cam.sensorArea, 0.03f * 0.03f);
    EXPECT_EQ(cam.diaphragm->type, Diaphragm::Circular);
    tq::quelt::TangentFrame const perspective = cam.frame;

    // The "vignetting" object read as a number gives no natural vignetting;
    // the pinhole switch and the vertical projection change nothing.
    ASSERT_TRUE(lensIn("vignetting", "natural").set(50.0));
    ASSERT_TRUE(cameraIn("pinhole").set(true));
    ASSERT_TRUE(cameraIn("projection").set(String("vertical")));
    // A polygon of at most sixteen blades, its circumradius the aperture's.
    ASSERT_TRUE(lensIn("aperture", "shape").set(String("straight")));
    ASSERT_TRUE(lensIn("aperture", "blades").set(6ull));
    create();
    EXPECT_EQ(cam.onGetNaturalVignetting(), 0.0f);
    EXPECT_FALSE(cam.pinhole);
    EXPECT_EQ(cam.frame.normal.z, perspective.normal.z);
    EXPECT_EQ(cam.frame.bitangent.y, perspective.bitangent.y);
    ASSERT_EQ(cam.diaphragm->type, Diaphragm::StraightPolygonal);
    auto const* hexagon = static_cast<StraightPolygonalDiaphragm const*>(cam.diaphragm);
    EXPECT_EQ(hexagon->vertices.size, 6u);
    EXPECT_FLOAT_EQ(hexagon->radius, cam.apertureRadius);
    // The density stays the disc's.
    EXPECT_NEAR(cam.onPdfLensPoint() * M_PI * double(cam.apertureRadius) * cam.apertureRadius, 1.0, 1e-6);
    // Past the node's limit of sixteen blades, sixteen are laid out.
    ASSERT_TRUE(lensIn("aperture", "blades").set(40ull));
    create();
    EXPECT_EQ(static_cast<StraightPolygonalDiaphragm const*>(cam.diaphragm)->vertices.size, 16u);

    // Zoom 2 dollies the camera half-way to its view point, as the thin lens.
    ASSERT_TRUE(cameraIn("zoom").set(2.0));
    create();
    EXPECT_NEAR(cam.position.z, 0.215f, 1e-6f);
    EXPECT_NEAR(cam.focusDistance, 0.215f, 1e-6f);
    EXPECT_NEAR(cam.viewPoint.z, 0.43f, 1e-6f);
}

TEST_F(ThickLensRig, RaysFromTheSensorCentreMeetAtTheFocusDistance)
{
    ASSERT_TRUE(lens[String("dispersion")].set(false));
    double previousSpread = INFINITY;
    // From f/8 down the whole aperture lies well inside the lens's rim.
    for (double stop : {8.0, 11.0, 16.0, 22.0, 32.0}) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(lensStep("fStop").set(stop));
        create();
        std::vector<double> const at = crossings();
        double const lo = *std::min_element(at.begin(), at.end());
        double const hi = *std::max_element(at.begin(), at.end());
        // Near the axis the rays meet at the focus distance; the outer ones
        // meet closer (spherical aberration), less so as the aperture closes.
        for (double crossing : at) {
            if (stop >= 22.0) {
                EXPECT_NEAR(crossing, cam.focusDistance, 0.01 * cam.focusDistance);
            }
        }
        if (stop == 32.0) {
            EXPECT_NEAR(at[2], cam.focusDistance, 0.001 * cam.focusDistance);
        }
        EXPECT_LE(hi, cam.focusDistance);
        EXPECT_LT(hi - lo, previousSpread);
        previousSpread = hi - lo;
    }
}

TEST_F(ThickLensRig, DispersionFocusesBlueBeforeRedAndWeighsOneLane)
{
    wavelengths.wavelength[0] = 450.0f;
    wavelengths.wavelength[1] = 650.0f;
    ASSERT_TRUE(lensStep("fStop").set(11.0));
    create();
    ASSERT_TRUE(cam.dispersion);
    std::vector<double> const blue = crossings(0);
    std::vector<double> const red = crossings(1);
    for (std::size_t i = 0; i < blue.size(); ++i)
        EXPECT_LT(blue[i], red[i] - 1e-4) << i;

    // On: only the traced lane carries the energy. Off: every lane is 1.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        ASSERT_TRUE(lens[String("dispersion")].set(on));
        create();
        for (unsigned int lane : {0u, 3u, 7u}) {
            SpecF sampled{}, computed{};
            double3 o{}, d{};
            ASSERT_GT(cam.onSampleExitingDirection(o, d, sampled, wavelengths, {200, 300}, {0.3, 0.6}, lane), 0.0);
            cam.onComputeTransmittance(computed, d, lane);
            for (unsigned int i = 0; i < 8; ++i) {
                float const expected = !on ? 1.0f : i == lane ? 8.0f : 0.0f;
                EXPECT_EQ(sampled.v[i], expected) << lane << " " << i;
                EXPECT_EQ(computed.v[i], expected) << lane << " " << i;
            }
        }
    }
}

TEST_F(ThickLensRig, DegenerateRays)
{
    create();
    double3 const w = widen(cam.frame.normal);

    // The centre ray runs along the axis and never meets the barrel: its
    // direction is w, its density v²/A.
    {
        double3 o{}, d{};
        SpecF weight{};
        double const pdf = cam.onSampleExitingDirection(o, d, weight, wavelengths, {250, 250}, {0.5, 0.5}, 2);
        ASSERT_TRUE(finite(o) && finite(d));
        // w is a float axis, unit only to a few float steps.
        EXPECT_NEAR(d.x, w.x, kFloatUnit);
        EXPECT_NEAR(d.y, w.y, kFloatUnit);
        EXPECT_NEAR(d.z, w.z, kFloatUnit);
        EXPECT_NEAR(o.z, cam.position.z, 1e-8);
        double const v = cam.sensorDistance;
        EXPECT_NEAR(pdf, v * v / cam.sensorArea, 1e-6 * pdf);
        double3 hit{}, normal{};
        EXPECT_EQ(cam.cylinderIntersection(hit, normal, widen(cam.sensorCentre), d), -1.0);
        EXPECT_EQ(cam.onPdfExitingDirection({250, 250}, o, d), pdf);
    }

    // A ray across the axis meets the barrel at its radius, normal outwards.
    {
        double3 hit{}, normal{};
        double3 const start = widen(cam.sensorCentre) + w * 0.01;
        double const t = cam.cylinderIntersection(hit, normal, start, {1.0, 0.0, 0.0});
        EXPECT_NEAR(t, cam.barrelRadius, 1e-9);
        EXPECT_NEAR(normal.x, 1.0, kFloatUnit);
    }

    // A ray that only touches the sensor-side sphere (discriminant 0) is
    // lost; the sphere rule finds a ray a little further in.
    {
        double3 const c = widen(cam.sensorFaceCentre);
        double const r = cam.sensorFaceRadius;
        double3 const along{0.0, 0.0, 1.0};
        double3 const touching{c.x + r, c.y, c.z - 1.0};
        double3 o{}, d{-7, -7, -7};
        EXPECT_FALSE(cam.traverseImageToObject(o, d, touching, along, wavelengths.wavelength, -1));
        EXPECT_EQ(o.z, touching.z); // the origin is written first,
        EXPECT_EQ(d.x, -7.0);       // the direction only on success
        double3 hit{}, normal{};
        EXPECT_EQ(CameraThickLens::LensFaceIntersection(hit, normal, touching, along, cam.sensorFaceCentre,
                                                        cam.sensorFaceRadius, false),
                  -1.0);
        double3 const inside{c.x + r - 1e-4, c.y, c.z - 1.0};
        EXPECT_GT(CameraThickLens::LensFaceIntersection(hit, normal, inside, along, cam.sensorFaceCentre,
                                                        cam.sensorFaceRadius, false),
                  0.9);
    }

    // A sensor so large that its corner rays pass the lens by: density 0 and
    // the weight left as it was.
    {
        setSensorSize(1000, 1000);
        create();
        double3 o{}, d{};
        SpecF weight{};
        weight.v[0] = -3.0f;
        EXPECT_EQ(cam.onSampleExitingDirection(o, d, weight, wavelengths, {0, 0}, {0.5, 0.5}, 0), 0.0);
        EXPECT_EQ(weight.v[0], -3.0f);
        float3 of{}, df{};
        EXPECT_EQ(cam.onFastSampleExitingDirection(of, df, weight, wavelengths, {0, 0}, {0.5f, 0.5f}, 0), 0.0f);
    }
}

TEST(ThickLensTrace, ARayThatWouldBounceForEverIsLostAtItsThirtySecondReflection)
{
    // Faces of 1 m radius whose vertices lie 5 m apart: the spheres do not
    // meet, and no glass gives this lens its focal length, so it gets the
    // least index, 1.01, and a barrel some 34 m wide. A ray that enters at
    // the sensor-side sphere's equator along −u, square to the axis, meets
    // no face again and would bounce across the barrel for ever: its slope
    // along the axis is exactly 0, so it never strays from the lens.
    tq_test::LogCapture log;
    CameraThickLens cam;
    cam.sensor.resolution = {100, 100};
    cam.sensor.filmSize = {0.03f, 0.03f};
    cam.create(Node(), false, {0, 0, 0}, {0, 0, 10}, {0, 1, 0}, 0.5263f, nullptr, 8.0f, 100.0f, 0.0f, false, 14.0f,
               String("both"), 1.0f, 5.0f, 30.0f);
    ASSERT_TRUE(cam.exitSecondCrossing);
    ASSERT_FLOAT_EQ(cam.refractiveIndex, 1.01f);
    EXPECT_GT(log.count(tq::LogType::Error), 0u) << "the index that cannot focus is reported";
    ASSERT_GT(cam.barrelRadius, 30.0f);

    double3 const c2 = widen(cam.sensorFaceCentre);
    double3 const start{c2.x + 1.1, c2.y, c2.z};
    float const none[8] = {};
    double3 o{}, d{};
    EXPECT_FALSE(cam.traverseImageToObject(o, d, start, {-1.0, 0.0, 0.0}, none, -1));
}

TEST(ThickLensTrace, FaceCrossingsAreMeasuredFromTheRayOrigin)
{
    float3 const centre{0.0f, 0.0f, 0.0f};
    double3 hit{}, normal{};
    double3 const origin{0.0, 0.0, -3.0};
    double3 const along{0.0, 0.0, 1.0};
    struct Case {
        double3 o;
        bool second;
        double t;
        double z;
    };
    Case const cases[] = {
        {origin, false, 2.0, -1.0},   // the near crossing
        {origin, true, 4.0, 1.0},     // on through: the far one, still from the origin
        {{0, 0, 0}, false, 1.0, 1.0}, // from inside: the way out
        {{0, 0, 0}, true, 1.0, 1.0},  // from inside the far side is the way out
        {{0, 0, 3}, false, -1.0, 0.0}, // behind the ray
    };
    for (Case const& c : cases) {
        double const t = CameraThickLens::LensFaceIntersection(hit, normal, c.o, along, centre, 1.0f, c.second);
        EXPECT_NEAR(t, c.t, 1e-8) << c.o.z << " " << c.second;
        if (t > 0) {
            EXPECT_NEAR(hit.z, c.z, 1e-8);
            EXPECT_NEAR(normal.z, c.z, kFloatUnit); // the outward unit normal
        }
    }
}

TEST_F(ThickLensRig, ProjectionsReturnFalseAndWriteNothing)
{
    create();
    double distance = -5.0;
    float2 out{-1.0f, -2.0f};
    double3 const front{0.0, 0.0, 5.0};
    EXPECT_FALSE(cam.onRefractToFilm(distance, out, widen(cam.position), front));
    EXPECT_FALSE(cam.onRefractToDevice(distance, out, widen(cam.position), front));
    EXPECT_FALSE(cam.onProjectToFilm(distance, out, front));
    EXPECT_FALSE(cam.onProjectToDevice(distance, out, front));
    EXPECT_EQ(distance, -5.0);
    EXPECT_EQ(out.x, -1.0f);
    EXPECT_EQ(out.y, -2.0f);
    // The film-to-pixel step is the sensor's own.
    float2 device{};
    EXPECT_TRUE(cam.onSensorToDevice(device, cam.onDeviceToSensor2d({100.5f, 300.5f})));
    EXPECT_NEAR(device.x, 100.5f, 1e-3f);
    EXPECT_NEAR(device.y, 300.5f, 1e-3f);
}

TEST_F(ThickLensRig, DoubleAndFastSamplersAgree)
{
    ASSERT_TRUE(lensStep("fStop").set(8.0));
    ASSERT_TRUE(lensIn("aperture", "shape").set(String("straight")));
    create();
    std::mt19937 rng(144);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int traced = 0;
    for (int i = 0; i < 200; ++i) {
        float2 const device{unit(rng) * 500.0f, unit(rng) * 500.0f};
        float2 const lensSample{unit(rng), unit(rng)};
        unsigned int const lane = static_cast<unsigned int>(unit(rng) * 8.0f) & 7u;
        double3 o{}, d{};
        float3 of{}, df{};
        SpecF wd{}, wf{};
        double const pd = cam.onSampleExitingDirection(o, d, wd, wavelengths, device,
                                                       double2{lensSample.x, lensSample.y}, lane);
        float const pf = cam.onFastSampleExitingDirection(of, df, wf, wavelengths, device, lensSample, lane);
        ASSERT_EQ(pd > 0.0, pf > 0.0f) << i;
        if (pd <= 0.0)
            continue;
        ++traced;
        EXPECT_NEAR(pf, pd, 1e-6 * pd);
        for (double3 const& pair : {double3{of.x - o.x, of.y - o.y, of.z - o.z},
                                    double3{df.x - d.x, df.y - d.y, df.z - d.z}})
            EXPECT_LT(std::sqrt(dot(pair, pair)), 1e-6) << i;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(wf.v[k], wd.v[k]);
        // Every ray leaves towards the scene, near the lens.
        EXPECT_GT(dot(d, widen(cam.frame.normal)), 0.0);
        EXPECT_NEAR(std::sqrt(dot(d, d)), 1.0, 1e-6); // the face normals are single precision
        EXPECT_LT(std::fabs(o.z - cam.position.z), 0.01);
    }
    EXPECT_GT(traced, 150);
}

TEST_F(ThickLensRig, WalkThenWalkBackRestoresTheCamera)
{
    double const x[3] = {0, 0, -1}, y[3] = {0, 1, 0}, z[3] = {1, 0, 0}, p[3] = {1, 2, 3};
    placeAt(placement(x, y, z, p));
    create();
    float3 const position = cam.position;
    float3 const viewPoint = cam.viewPoint;
    float3 const sensorCentre = cam.sensorCentre;
    cam.onWalk(1.5f);
    EXPECT_NEAR(cam.position.x, position.x + 1.5f, 1e-6f);
    cam.onWalk(-1.5f);
    for (auto [now, before] : {std::pair{cam.position, position}, std::pair{cam.viewPoint, viewPoint}}) {
        EXPECT_NEAR(now.x, before.x, 1e-6f);
        EXPECT_NEAR(now.y, before.y, 1e-6f);
        EXPECT_NEAR(now.z, before.z, 1e-6f);
    }
    // Turning keeps the view point at the focus distance; the lens stays
    // where creation put it.
    cam.onRotateByAxisY(0.3f);
    float3 const toView = tq::quelt::sub(cam.viewPoint, cam.position);
    EXPECT_NEAR(std::sqrt(tq::quelt::dot(toView, toView)), cam.focusDistance, 1e-6f);
    EXPECT_EQ(cam.sensorCentre.x, sensorCentre.x);
    EXPECT_EQ(cam.sensorCentre.z, sensorCentre.z);
}
