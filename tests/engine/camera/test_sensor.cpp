// The sensor: film geometry, render region and blow-up from the camera's
// nodes, the mapping of sensor points to pixels, and the choice of the tone
// mapper.

#include "engine/camera/camera.h"
#include "engine/camera/sensor.h"
#include "engine/camera/tone_mappers.h"
#include "tests/engine/camera_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using namespace camera_test;
using tq::quelt::float2;
using tq::quelt::Sensor;
using tq::quelt::Tonemapping;

// The tests rebuild one Sensor from the rig's camera node after scene changes. sensorOf returns a
// reference to that one member, so a reference kept from an earlier call shows the values of the
// latest create, and create must reset what an earlier region or zoom left behind.
class SensorRig : public CameraRig {
protected:
    // The rig's sensor, created again from the camera node.
    Sensor& sensorOf(bool applyZoom = false)
    {
        EXPECT_TRUE(made.create(camera, false, applyZoom));
        return made;
    }

    Sensor made;
};

} // namespace

TEST(ExposureFormulas, DefaultsAgreeAndRoundTrip)
{
    using tq::quelt::Camera;
    // shutter = 2^EV · ISO / (100 · N²), counted per second: 2^14 / 5.6² = 16384 / 31.36 ≈
    // 522.449. The 522.45 used below is that value rounded, hence the looser tolerances on the
    // f-stop and ISO.
    EXPECT_NEAR(Camera::ComputeShutter(5.6, 100, 14), 16384.0 / 31.36, 1e-9);
    EXPECT_NEAR(Camera::ComputeShutter(5.6, 100, 14), 522.449, 1e-3);
    EXPECT_NEAR(Camera::ComputeFStop(522.45, 100, 14), 5.6, 1e-5);
    EXPECT_NEAR(Camera::ComputeIso(522.45, 5.6, 14), 100.0, 1e-3);
    EXPECT_NEAR(Camera::ComputeShutter(5.6, 400, 14), 4.0 * Camera::ComputeShutter(5.6, 100, 14), 1e-9);
    // A raised f-stop floor of 0.01 in the aperture mode gives 2^ev / 0.0001.
    EXPECT_NEAR(Camera::ComputeShutter(0.01, 100, 14), 16384.0 / 0.0001, 1e-3);

    for (double ev : {-4.0, 0.0, 7.5, 14.0, 21.0}) {
        for (double n : {0.7, 1.4, 5.6, 22.0, 64.0}) {
            double const s = Camera::ComputeShutter(n, 100, ev);
            EXPECT_NEAR(Camera::ComputeFStop(s, 100, ev), n, n * 1e-12) << ev << " " << n;
            EXPECT_NEAR(Camera::ComputeIso(s, n, ev), 100.0, 1e-10) << ev << " " << n;
        }
    }
}

TEST_F(SensorRig, FilmGeometryZoomAndIso)
{
    // An image of aspect 2 on a sensor of aspect 1.5: the film keeps the full 36 mm width and its
    // height becomes 36 / 2 = 18 mm. Pixels stay square, 1000 / 0.036 = 500 / 0.018 ≈ 27778 per
    // metre.
    setResolution(1000, 500);
    setSensorSize(36, 24);
    Sensor& s = sensorOf();
    EXPECT_FLOAT_EQ(s.sensorSize.x, 0.036f);
    EXPECT_FLOAT_EQ(s.sensorSize.y, 0.024f);
    EXPECT_FLOAT_EQ(s.filmSize.x, 0.036f);
    EXPECT_FLOAT_EQ(s.filmSize.y, 0.018f);
    EXPECT_FLOAT_EQ(s.pixelsPerMetre.x, float(1000 / double(s.filmSize.x)));
    EXPECT_NEAR(s.pixelsPerMetre.y, 1000 / 0.036, 0.05);
    EXPECT_EQ(s.resolution.x, 1000u);
    EXPECT_EQ(s.resolution.y, 500u);
    EXPECT_FLOAT_EQ(s.halfResolution.x, 500.0f);
    EXPECT_FLOAT_EQ(s.halfResolution.y, 250.0f);
    EXPECT_EQ(s.regionSize.x, 1000u);
    EXPECT_FLOAT_EQ(s.regionFraction, 1.0f);
    EXPECT_NE(s.activeTonemapping, nullptr);

    struct Case {
        double zoom;
        bool flag;
        float width;
    };
    // Zoom 2 halves the sensor width, 36 to 18 mm. Zero and 1e-13 count as no zoom, since dividing
    // by them would blow the size up, and a false flag ignores the zoom input.
    Case const zooms[] = {{2.0, true, 0.018f}, {0.0, true, 0.036f}, {1e-13, true, 0.036f}, {2.0, false, 0.036f}};
    for (Case const& c : zooms) {
        ASSERT_TRUE(cameraIn("zoom").set(c.zoom));
        EXPECT_FLOAT_EQ(sensorOf(c.flag).sensorSize.x, c.width) << c.zoom << " " << c.flag;
    }
    ASSERT_TRUE(cameraIn("zoom").set(1.0));

    // "both" derives the ISO from shutter, f-stop and EV; the others keep the
    // sensor's.
    ASSERT_TRUE(sens("iso").set(400.0));
    EXPECT_NEAR(sensorOf().iso, 100.0f, 1e-3f);
    ASSERT_TRUE(lensStep("fStop").set(0.0));
    // An f-stop of 0 is raised to 0.01, giving an ISO of about 0.00032 instead of 0.
    EXPECT_NEAR(sensorOf().iso, tq::quelt::Camera::ComputeIso(522.45, 0.01, 14), 1e-6);
    for (char const* mode : {"aperture", "shutter", "manual"}) {
        ASSERT_TRUE(cameraIn("exposureMode").set(mode));
        EXPECT_FLOAT_EQ(sensorOf().iso, 400.0f) << mode;
    }

    // Limits: sharpness 0..100, pixel aspect 0.001..10.
    ASSERT_TRUE(sens("sharpness").set(150.0));
    ASSERT_TRUE(sens("pixelAspect").set(0.0));
    Sensor& limited = sensorOf();
    EXPECT_FLOAT_EQ(limited.sharpness, 100.0f);
    EXPECT_FLOAT_EQ(limited.pixelAspect, 0.001f);
}

TEST_F(SensorRig, RenderRegions)
{
    setResolution(500, 500);
    struct Case {
        char const* what;
        Vec2d size, offset;
        bool blowUp, restricted;
        tq::quelt::uint2 regionSize, regionOffset;
        float2 regionMin, regionMax;
        float fraction, blowUpScale, sensorScale;
    };
    // A size of zero or a region with no pixel inside the image falls back to the whole image. Cut
    // on the left, x runs from -50 to 50 and keeps 0 to 50: 50 · 100 of 250000 pixels is 0.02. The
    // blow-up scale is the smaller of 500 / 250 and 500 / 125, so 2; restricted, the height is 125
    // · 2 = 250, centred at offset (500 - 250) / 2 = 125.
    Case const cases[] = {
        {"no width", {0, 100}, {10, 10}, false, false, {500, 500}, {0, 0}, {0, 0}, {500, 500}, 1, 1, 1},
        {"cut on the left", {100, 100}, {-50, 20}, false, false, {50, 100}, {0, 20}, {0, 20}, {50, 120}, 0.02f, 1, 1},
        {"wholly outside", {100, 100}, {600, 0}, false, false, {500, 500}, {0, 0}, {0, 0}, {500, 500}, 1, 1, 1},
        {"blown up", {250, 125}, {0, 0}, true, false, {500, 500}, {0, 0}, {0, 0}, {500, 500}, 1, 2, 0.5f},
        {"blown up, restricted", {250, 125}, {0, 0}, true, true, {500, 250}, {0, 125}, {0, 0}, {500, 500}, 1, 2,
         0.5f},
        {"blown up, wholly outside", {100, 100}, {-200, 0}, true, false, {500, 500}, {0, 0}, {0, 0}, {500, 500}, 1,
         1, 1},
    };
    float const plainWidth = sensorOf().sensorSize.x;
    for (Case const& c : cases) {
        addRegion(c.size, c.offset, c.blowUp, c.restricted);
        Sensor& s = sensorOf();
        EXPECT_EQ(s.regionSize.x, c.regionSize.x) << c.what;
        EXPECT_EQ(s.regionSize.y, c.regionSize.y) << c.what;
        EXPECT_EQ(s.regionOffset.x, c.regionOffset.x) << c.what;
        EXPECT_EQ(s.regionOffset.y, c.regionOffset.y) << c.what;
        EXPECT_EQ(s.regionMin.x, c.regionMin.x) << c.what;
        EXPECT_EQ(s.regionMin.y, c.regionMin.y) << c.what;
        EXPECT_EQ(s.regionMax.x, c.regionMax.x) << c.what;
        EXPECT_EQ(s.regionMax.y, c.regionMax.y) << c.what;
        EXPECT_FLOAT_EQ(s.regionFraction, c.fraction) << c.what;
        EXPECT_FLOAT_EQ(s.blowUpScale, c.blowUpScale) << c.what;
        EXPECT_FLOAT_EQ(s.sensorSize.x, plainWidth * c.sensorScale) << c.what;
    }

    // The blow-up centres the crop through the shift: centre offset
    // (-0.25, -0.375) at zoom 0.5 on a film of 0.015 m.
    addRegion({250, 125}, {0, 0}, true, false);
    Sensor& s = sensorOf();
    // The crop's centre (125, 62.5) over 500, less 0.5, gives (-0.25, -0.375). Dividing by the
    // zoom of 0.5 and scaling by the film gives (-0.0075, 0.01125) m, with the sign of y turned.
    EXPECT_NEAR(s.shift.x, -0.25 * 2 * 0.015, 1e-7);
    EXPECT_NEAR(s.shift.y, 0.375 * 2 * 0.015, 1e-7);
    // The crop's centre lands on the image centre.
    float2 device{};
    s.toDevice(device, {-s.shift.x, -s.shift.y});
    EXPECT_FLOAT_EQ(device.x, 250.0f);
    EXPECT_FLOAT_EQ(device.y, 250.0f);
}

TEST_F(SensorRig, MissingNodesReadAsZero)
{
    ASSERT_TRUE(camera[String("sensor")].setNode(Node()));
    ASSERT_TRUE(camera[String("lens")].setNode(Node()));
    Sensor& s = sensorOf();
    EXPECT_FLOAT_EQ(s.sensorSize.x, 1e-5f);
    EXPECT_FLOAT_EQ(s.sensorSize.y, 1e-5f);
    EXPECT_FLOAT_EQ(s.sharpness, 0.0f);
    EXPECT_FLOAT_EQ(s.pixelAspect, 0.001f);
    EXPECT_EQ(s.filmFit, tq::quelt_sdk::FilmFit::Horizontal);
    EXPECT_EQ(s.shift.x, 0.0f);
    // "both" with no lens uses an f-stop of 0.01.
    EXPECT_NEAR(s.iso, tq::quelt::Camera::ComputeIso(522.45, 0.01, 14), 1e-9);
    // With no sensor there is no tone mapper to read, yet the active one is still set and not
    // null.
    EXPECT_EQ(s.activeTonemapping, &s.toneMappers().reinhard);
    // The resolution belongs to the camera node, so it survives the loss of the sensor and lens.
    EXPECT_EQ(s.regionSize.x, 500u);
}

TEST_F(SensorRig, ToDeviceInvertsTheCamerasFilmMapping)
{
    setResolution(640, 480);
    ASSERT_TRUE(lens[String("shift")].set(Vec2d{10, -5}));
    addRegion({200, 100}, {100, 50});
    Sensor& s = sensorOf();
    // Without a shift the round trip below would pass even if toDevice ignored it.
    ASSERT_NE(s.shift.x, 0.0f);
    float const W = 640, H = 480;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(0, W), uy(0, H);
    for (int i = 0; i < 200; ++i) {
        float2 const p{ux(rng), uy(rng)};
        // Film x runs against image x and film y along it, and the shift is subtracted last;
        // toDevice has to undo this in reverse. For p at the image centre the film point is minus
        // the shift.
        float2 const film{(0.5f - p.x / W) * s.filmSize.x - s.shift.x, (p.y / H - 0.5f) * s.filmSize.y - s.shift.y};
        float2 device{};
        bool const inside = s.toDevice(device, film);
        // The pixel position is written even for points outside the region, where the return value
        // is false.
        EXPECT_NEAR(device.x, p.x, 2e-3f);
        EXPECT_NEAR(device.y, p.y, 2e-3f);
        bool const expected = p.x >= 100 && p.x < 300 && p.y >= 50 && p.y < 150;
        // Points within 0.01 pixel of an edge are left out: the rounding tolerated above could put
        // them on either side.
        bool const onEdge = std::fabs(p.x - 100) < 0.01f || std::fabs(p.x - 300) < 0.01f ||
                            std::fabs(p.y - 50) < 0.01f || std::fabs(p.y - 150) < 0.01f;
        if (!onEdge) {
            EXPECT_EQ(inside, expected) << p.x << " " << p.y;
        }
    }

    float2 device{};
    EXPECT_FALSE(s.toDevice(device, {-s.shift.x, -s.shift.y})); // the centre lies outside this region
    EXPECT_FLOAT_EQ(device.x, 320.0f);
    EXPECT_FLOAT_EQ(device.y, 240.0f);

    // The upper bounds are exclusive, the lower ones inclusive.
    Sensor whole;
    // Set by hand without create: device x is 2 - film x and device y is 2 + film y, so the film
    // points below land exactly on the bounds 0 and 4.
    whole.halfResolution = {2, 2};
    whole.pixelsPerMetre = {1, 1};
    whole.regionMin = {0, 0};
    whole.regionMax = {4, 4};
    EXPECT_TRUE(whole.toDevice(device, {2, -2}));  // (0, 0)
    EXPECT_FALSE(whole.toDevice(device, {-2, 0})); // x exactly 4
    EXPECT_FALSE(whole.toDevice(device, {0, 2}));  // y exactly 4
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Ordered comparisons with NaN are false, so the bounds test has to be one that must succeed
    // for a point to be inside; a test for being outside would let NaN through.
    EXPECT_FALSE(whole.toDevice(device, {nan, 0}));
    EXPECT_FALSE(whole.toDevice(device, {0, nan}));
}

TEST_F(SensorRig, ToneMapperSelection)
{
    auto link = [&](char const* type) {
        Node t = scene.createNode(String(type), String(), String());
        EXPECT_FALSE(t.isNull()) << type;
        EXPECT_TRUE(sens("tonemapping").setNode(t));
        return t;
    };
    // The operators live inside the Sensor, so comparing addresses with ops tells which one was
    // selected. Only createTonemapping runs on this Sensor, without create.
    Sensor s;
    Sensor::ToneMappers const& ops = s.toneMappers();

    s.createTonemapping(sensor);
    // The fallback is Reinhard with burn 1, which is a plain linear scale, here by 1.
    EXPECT_EQ(s.activeTonemapping, &ops.reinhard);
    EXPECT_EQ(ops.reinhard.exposure, 1.0f);
    EXPECT_EQ(ops.reinhard.burn, 1.0f);

    struct Case {
        char const* type;
        Tonemapping const* op;
    };
    ASSERT_TRUE(scene.parseDefs(String(R"({
        "linear": { "bases": [ "tonemapping" ] },
        "mystery": { "bases": [ "tonemapping" ] },
        "hybrid": { "bases": [ "reinhard", "aces" ] }
    })")));
    // mystery matches no operator and falls back to Reinhard; hybrid derives from both reinhard
    // and aces, and Reinhard wins.
    Case const cases[] = {
        {"linear", &ops.reinhard},         {"falseColor", &ops.falseColor},       {"reinhard", &ops.reinhard},
        {"aces", &ops.aces},               {"filmicHable", &ops.filmic},          {"visionTone", &ops.visionTone},
        {"cameraResponse", &ops.response}, {"mystery", &ops.reinhard},            {"hybrid", &ops.reinhard},
    };
    for (Case const& c : cases) {
        link(c.type);
        s.createTonemapping(sensor);
        EXPECT_EQ(s.activeTonemapping, c.op) << c.type;
    }

    // Parameters: the burn as a fraction limited to 0..1, the filmic curve's
    // own coefficients or the fixed one.
    Node r = link("reinhard");
    ASSERT_TRUE(r[String("exposureBias")].set(2.0));
    ASSERT_TRUE(r[String("burn")].set(150.0));
    s.createTonemapping(sensor);
    EXPECT_EQ(ops.reinhard.exposure, 2.0f);
    // The node holds a percentage: 150 becomes 1.5 and is cut to 1, and -20 is cut to 0.
    EXPECT_EQ(ops.reinhard.burn, 1.0f);
    ASSERT_TRUE(r[String("burn")].set(-20.0));
    s.createTonemapping(sensor);
    EXPECT_EQ(ops.reinhard.burn, 0.0f);

    // An unchanged node changes nothing; a changed burn is read again.
    r.setDirty(false);
    // With the dirty flag cleared and the same node linked, the call must leave the operator
    // alone; the burn written by hand below shows whether it did.
    s.createTonemapping(sensor);
    EXPECT_EQ(s.activeTonemapping, &ops.reinhard);
    s.toneMappers().reinhard.burn = 0.5f; // a re-read would overwrite this
    s.createTonemapping(sensor);
    EXPECT_EQ(ops.reinhard.burn, 0.5f);
    ASSERT_TRUE(r[String("burn")].set(40.0));
    s.createTonemapping(sensor);
    EXPECT_FLOAT_EQ(ops.reinhard.burn, 0.4f);

    // Linking another node selects again, even when that node is unchanged.
    Node aces = scene.createNode(String("aces"), String(), String());
    ASSERT_TRUE(sens("tonemapping").setNode(aces));
    aces.setDirty(false);
    // Proves the flag is clear, so the selection below can only come from noticing that the linked
    // node is a different one.
    ASSERT_FALSE(aces.dirty(true));
    s.createTonemapping(sensor);
    EXPECT_EQ(s.activeTonemapping, &ops.aces);

    Node f = link("filmicHable");
    s.createTonemapping(sensor);
    EXPECT_FLOAT_EQ(ops.filmic.A, 0.15f);
    EXPECT_FLOAT_EQ(ops.filmic.F, 0.3f);
    EXPECT_FLOAT_EQ(ops.filmic.whiteScale, 1.0f / ops.filmic.curve(11.2f));
    ASSERT_TRUE(f[String("type")].set("uncharted2"));
    // uncharted2 has fixed coefficients, so this strength of 0.4 must not reach A.
    ASSERT_TRUE(f[String("shoulder")][String("strength")].set(0.4));
    s.createTonemapping(sensor);
    EXPECT_FLOAT_EQ(ops.filmic.A, 0.15f);
    EXPECT_FLOAT_EQ(ops.filmic.exposureBias, 2.0f);

    // An unknown response model keeps that operator active.
    Node crf = link("cameraResponse");
    ASSERT_TRUE(crf[String("model")].set("NO_SUCH_FILM"));
    s.createTonemapping(sensor);
    EXPECT_EQ(s.activeTonemapping, &ops.response);
}
