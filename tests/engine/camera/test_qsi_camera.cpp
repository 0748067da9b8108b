// The film's camera settings: exposure after the camera's mode, the ND
// factor of the lens filters, the aperture polygon, the effect switches and
// what broken links read as.

#include "engine/camera/qsi_camera.h"
#include "engine/images/image_float.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace camera_test;
using tq::quelt::ImageFloat;
using tq::quelt::QsiCamera;

// Adds lens filters to the shared CameraRig scene. The tests change scene nodes and then read the
// film's settings back from a QsiCamera, so an expectation covers the path from a node input to
// the value the film sees.
class QsiCameraRig : public CameraRig {
protected:
    Node addFilter(char const* type, double ndNumber = 1.0)
    {
        Node filter = scene.createNode(String(type), String(), String());
        EXPECT_FALSE(filter.isNull()) << type;
        if (filter.hasInput(String("ndNumber"), AttrType::Null)) {
            EXPECT_TRUE(filter[String("ndNumber")].set(ndNumber));
        }
        EXPECT_TRUE(lens[String("filters")].appendElement().setNode(filter));
        return filter;
    }
};

} // namespace

TEST_F(QsiCameraRig, ExposureFollowsTheMode)
{
    QsiCamera qc;
    qc.setScene(scene);
    EXPECT_EQ(qc.sensor(), sensor);
    EXPECT_EQ(qc.lens(), lens);
    // ISO = 100 · N² · shutter / 2^EV, with the shutter counted per second. Here 31.36 · 522.45 =
    // 16384.03, so the result is about 100.0002 and not exactly 100.
    EXPECT_NEAR(qc.isoFinal(), 100.0f * 5.6f * 5.6f * 522.45f / 16384.0f, 1e-4f);
    EXPECT_NEAR(qc.isoFinal(), 100.0f, 2e-3f);
    EXPECT_FLOAT_EQ(qc.shutterFinal(), 522.45f);
    EXPECT_FLOAT_EQ(qc.fStopFinal(), 5.6f);
    EXPECT_FLOAT_EQ(qc.focalLen(), 0.042f);
    EXPECT_FLOAT_EQ(qc.isoRaw(), 100.0f);

    struct Case {
        char const* mode;
        double fStop, shutter, ev;
        float fStopFinal, shutterFinal, isoFinal;
    };
    // The aperture mode derives the shutter, 2^12 / 8² = 64, and ignores the 522.45 set; the
    // shutter mode derives the f-stop, √(2^15 / 250) ≈ 11.45; manual takes both as set and ignores
    // the EV. The last row raises f-stop 0 to 0.01, so the shutter is 1 / 0.0001 = 10000 and not a
    // division by zero.
    Case const cases[] = {
        {"aperture", 8, 522.45, 12, 8, 64, 100},
        {"shutter", 5.6, 250, 15, float(std::sqrt(32768.0 / 250)), 250, 100},
        {"manual", 4, 30, 10, 4, 30, 100},
        {"aperture", 0, 1, 0, 0.01f, 10000, 100}, // the f-stop floor
    };
    // setScene is not called again between rows, so the getters have to read the nodes' present
    // values on every call.
    for (Case const& c : cases) {
        ASSERT_TRUE(cameraIn("exposureMode").set(c.mode));
        ASSERT_TRUE(lensStep("fStop").set(c.fStop));
        ASSERT_TRUE(cameraIn("shutter").set(c.shutter));
        ASSERT_TRUE(cameraIn("ev").set(c.ev));
        EXPECT_NEAR(qc.fStopFinal(), c.fStopFinal, 1e-4f * c.fStopFinal) << c.mode;
        EXPECT_NEAR(qc.shutterFinal(), c.shutterFinal, 1e-4f * c.shutterFinal) << c.mode;
        EXPECT_NEAR(qc.isoFinal(), c.isoFinal, 1e-4f) << c.mode;
    }
    EXPECT_NEAR(qc.fStopFinal(), 0.01f, 1e-7f);
}

TEST_F(QsiCameraRig, NdFactorPolygonAndSwitches)
{
    addFilter("ndFilter", 0.5);
    Node const grating = addFilter("gratingFilter");
    addFilter("ndFilter", 0.25);
    addFilter("ndFilter", 1.0);

    ASSERT_TRUE(lensIn("aperture", "shape").set("straight"));
    ASSERT_TRUE(lensIn("aperture", "rotation").set(0.0));
    QsiCamera qc;
    qc.setScene(scene);
    // 0.5 · 0.25 · 1.0 = 0.125: the factors multiply, and the grating between them neither changes
    // the product nor ends the walk over the filters.
    EXPECT_FLOAT_EQ(qc.ndFilter(), 0.125f);
    EXPECT_EQ(qc.gratingFilter(), grating);
    ASSERT_EQ(qc.aperturePolygon.size, 6u);
    // The corner radius is focal length / (2 N) in metres: 0.042 / 11.2 = 0.00375. With rotation 0
    // the first corner lies on the x axis.
    float const r = 0.042f * 0.5f / 5.6f;
    EXPECT_FLOAT_EQ(qc.aperturePolygon[0].x, r);
    EXPECT_FLOAT_EQ(qc.aperturePolygon[0].y, 0.0f);
    EXPECT_EQ(qc.apertureShape(), QsiCamera::StraightBlades);

    // A circular aperture leaves the polygon as it was; more than sixteen
    // blades are laid out as sixteen.
    ASSERT_TRUE(lensIn("aperture", "shape").set("circular"));
    qc.setScene(scene);
    EXPECT_EQ(qc.aperturePolygon.size, 6u);
    ASSERT_TRUE(lensIn("aperture", "shape").set("curved"));
    Input blades = lensIn("aperture", "blades");
    ASSERT_TRUE(blades.set(16ull));
    // aperturePolygon is a stored member, unlike the values read through getters, so the scene is
    // set again before the new blade count is expected in it.
    qc.setScene(scene);
    EXPECT_EQ(qc.aperturePolygon.size, 16u);
    EXPECT_EQ(qc.apertureShape(), QsiCamera::CurvedBlades);

    struct Switches {
        char const* diffraction;
        char const* apply;
        double uniform, vertical;
        bool diffractionOn, bloomOn;
    };
    // Bloom needs both an apply mode other than never and a strength above zero: atEnd with 0 and
    // 0 stays off, while a vertical strength of 0.5 alone turns it on.
    Switches const cases[] = {
        {"never", "never", 0.5, 0, false, false},   {"atEnd", "atEnd", 0.5, 0, true, true},
        {"never", "eachLevel", 0.5, 0, false, true}, {"never", "atEnd", 0, 0, false, false},
        {"never", "atEnd", 0, 0.5, false, true},
    };
    for (Switches const& c : cases) {
        ASSERT_TRUE(lensIn("aperture", "diffraction").set(c.diffraction));
        ASSERT_TRUE(sensor[String("bloom")][String("apply")].set(c.apply));
        ASSERT_TRUE(sensor[String("bloom")][String("uniform")].set(c.uniform));
        ASSERT_TRUE(sensor[String("bloom")][String("vertical")].set(c.vertical));
        qc.update();
        EXPECT_EQ(qc.doDiffraction(), c.diffractionOn) << c.diffraction << " " << c.apply;
        EXPECT_EQ(qc.doBloom(), c.bloomOn) << c.diffraction << " " << c.apply << " " << c.uniform;
        EXPECT_FALSE(qc.doSensorDirt());
        EXPECT_EQ(qc.needsFinalPostProcessing(), c.diffractionOn || c.bloomOn);
    }
    EXPECT_FLOAT_EQ(qc.bloomDiffusion(), 0.0f);
    EXPECT_FLOAT_EQ(qc.verticalSmear(), 0.5f);
}

TEST_F(QsiCameraRig, ResolutionSizesAndBrokenLinks)
{
    // A camera type whose resolution has no limits, so that any value reaches
    // the conversion.
    ASSERT_TRUE(scene.parseDefs(
        String(R"({ "rawCamera": { "bases": [ "camera" ], "inputs": { "resolution": { "type": "vec2" } } } })")));
    Node raw = scene.createNode(String("rawCamera"), String("raw"), String());
    ASSERT_TRUE(scene.settings(true)[String("camera")].setNode(raw));
    QsiCamera qc;
    qc.setScene(scene);
    struct Case {
        double x, y;
        unsigned ex, ey;
    };
    // Halves go up (499.5 to 500, 31.5 to 32), negatives and NaN give 0, and 1e12 stops at the
    // largest 32-bit value. A plain cast of such out-of-range values to unsigned would be
    // undefined behaviour.
    Case const cases[] = {{499.5, 500.4, 500, 500}, {-3, NAN, 0, 0}, {1e12, 31.5, 4294967295u, 32}};
    for (Case const& c : cases) {
        ASSERT_TRUE(raw[String("resolution")].set(Vec2d{c.x, c.y}));
        tq::quelt::uint2 const res = qc.resolution();
        EXPECT_EQ(res.x, c.ex) << c.x;
        EXPECT_EQ(res.y, c.ey) << c.y;
    }
    // Only the link changes here; sensorSize has to follow it to the rig's sensor and turn 36 × 24
    // mm into metres.
    ASSERT_TRUE(scene.settings(true)[String("camera")].setNode(camera));
    setSensorSize(36, 24);
    EXPECT_FLOAT_EQ(qc.sensorSize().x, 0.036f);
    EXPECT_FLOAT_EQ(qc.sensorSize().y, 0.024f);

    // Broken links read as zero: the f-stop floor, empty texts, no effects.
    ASSERT_TRUE(camera[String("lens")].setNode(Node()));
    ASSERT_TRUE(camera[String("sensor")].setNode(Node()));
    qc.setScene(scene);
    EXPECT_TRUE(qc.sensor().isNull());
    EXPECT_TRUE(qc.lens().isNull());
    EXPECT_TRUE(qc.aperture().isNull());
    EXPECT_TRUE(qc.gratingFilter().isNull());
    EXPECT_FLOAT_EQ(qc.fStopRaw(), 0.01f);
    EXPECT_FLOAT_EQ(qc.isoRaw(), 0.0f);
    EXPECT_EQ(qc.apertureShape(), QsiCamera::CircularAperture);
    EXPECT_FALSE(qc.needsFinalPostProcessing());
    EXPECT_FLOAT_EQ(qc.ndFilter(), 1.0f);

    QsiCamera empty;
    EXPECT_EQ(empty.resolution().x, 0u);
    EXPECT_FLOAT_EQ(empty.sharpness, 0.75f);
    // -1 marks a PSF with no bloom built yet; 0 could not, since a smear-only bloom has a
    // diffusion of 0.
    EXPECT_EQ(empty.bloomPsf.bloomDiffusion, -1.0f);
    EXPECT_EQ(empty.bloomPsf.verticalSmear, -1.0f);
}
