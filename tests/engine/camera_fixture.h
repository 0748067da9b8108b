#pragma once

// A scene on the core node definitions holding one camera under a transform,
// with a thin lens and a sensor linked to it: what the engine cameras, the
// sensor and the film's camera settings read.

#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_test {

using tq::String;
using tq::math::Mat4d;
using tq::math::Vec2d;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Path;
using tq::quelt_sdk::Scene;

class CameraRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        Node world = scene.world(true);
        ASSERT_FALSE(world.isNull());
        xform = scene.createNode(String("xform"), String("camXf"), String());
        camera = scene.createNode(String("camera"), String("cam"), String());
        lens = scene.createNode(String("thinLens"), String("lens"), String());
        sensor = scene.createNode(String("sensor"), String("film"), String());
        ASSERT_FALSE(xform.isNull() || camera.isNull() || lens.isNull() || sensor.isNull());
        ASSERT_TRUE(world[String("children")].appendElement().setNode(xform));
        ASSERT_TRUE(xform[String("children")].appendElement().setNode(camera));
        ASSERT_TRUE(scene.settings(true)[String("camera")].setNode(camera));
        ASSERT_TRUE(camera[String("lens")].setNode(lens));
        ASSERT_TRUE(camera[String("sensor")].setNode(sensor));
        placeAt(Mat4d::identity);
    }

    // The camera's placement: memory elements 0-2, 4-6 and 8-10 are its x,
    // y and z axes, 12-14 its position.
    void placeAt(Mat4d const& m)
    {
        Input steps = xform[String("steps")];
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        ASSERT_TRUE(step[String("xform")].set(m));
    }

    // A camera at `position` with the given axes (rows of the placement).
    static Mat4d placement(double const x[3], double const y[3], double const z[3], double const p[3])
    {
        Mat4d m = Mat4d::identity;
        for (int i = 0; i < 3; ++i) {
            m[i] = x[i];
            m[4 + i] = y[i];
            m[8 + i] = z[i];
            m[12 + i] = p[i];
        }
        return m;
    }

    Input cameraIn(char const* name) { return camera[String(name)]; }
    Input sens(char const* name) { return sensor[String(name)]; }
    Input lensStep(char const* name) { return lens[String("steps")].input(0ull)[String(name)]; }
    Input lensIn(char const* object, char const* name) { return lens[String(object)][String(name)]; }

    void setResolution(double w, double h) { ASSERT_TRUE(cameraIn("resolution").set(Vec2d{w, h})); }
    void setSensorSize(double w, double h) { ASSERT_TRUE(sens("size").set(Vec2d{w, h})); }

    // A region node of the core type, linked to the camera.
    Node addRegion(Vec2d size, Vec2d offset, bool blowUp = false, bool restricted = false)
    {
        Node region = scene.createNode(String("region"), String("region"), String());
        EXPECT_TRUE(region[String("size")].set(size));
        EXPECT_TRUE(region[String("offset")].set(offset));
        EXPECT_TRUE(region[String("blowUp")].set(blowUp));
        EXPECT_TRUE(region[String("blowUpRestricted")].set(restricted));
        EXPECT_TRUE(camera[String("region")].setNode(region));
        return region;
    }

    Path cameraPath() const { return scene.cameraPath(); }

    Scene scene;
    Node xform;
    Node camera;
    Node lens;
    Node sensor;
};

} // namespace camera_test
