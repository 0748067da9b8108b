// The film's camera post-effects as far as they exist: the sensor of the
// scene's camera, the fixed exposure and switches that are off until set.

#include "engine/film/qsi_old.h"
#include "engine/images/image_float.h"
#include "tests/engine/solver_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace solver_test;
using tq::quelt::ImageFloat;
using tq::quelt::QsiCamera;

class QsiCameraScene : public SolverScene {};

} // namespace

TEST_F(QsiCameraScene, SensorOfTheCameraAndNoEffects)
{
    QsiCamera camera;
    EXPECT_TRUE(camera.sensor().isNull());
    EXPECT_FALSE(camera.needsFinalPostProcessing());
    EXPECT_EQ(camera.isoFinal(), 100.0f);
    EXPECT_EQ(camera.shutterFinal(), 1.0f);
    EXPECT_EQ(camera.ndFilter(), 1.0f);
    EXPECT_EQ(camera.bloomUniform, -1.0f);
    EXPECT_EQ(camera.bloomVertical, -1.0f);

    ASSERT_TRUE(sdk->parseDefs(String(R"({ "sensor": { "bases": [ "node" ] } })")));
    Node sensorNode = make("sensor", "film");
    ASSERT_FALSE(sensorNode.isNull());
    ASSERT_TRUE(cameraNode.findInput("sensor").set(sensorNode));
    camera.setScene(scene->sdkScene);
    EXPECT_EQ(camera.sensor(), sensorNode);

    camera.bloom = true;
    EXPECT_TRUE(camera.needsFinalPostProcessing());
    EXPECT_TRUE(camera.doBloom());

    // The passes change nothing yet.
    ImageFloat x, y, z;
    ASSERT_TRUE(x.create({2, 2}));
    x.set(0.5f);
    camera.computeSensorDirt(x, y, z);
    camera.computeDiffraction(x, y, z, nullptr, 1, 0, 1);
    EXPECT_EQ(x.at(1, 1), 0.5f);
}
