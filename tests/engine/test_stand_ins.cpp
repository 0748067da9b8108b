// The stand-ins for work still to come: each says what it leaves out once
// per render, as a warning at the default log level, and claims no work it
// did not do. A render is a round of the log (tq::beginLogRound).

#include "scene_nodes_fixture.h"

#include "tests/support/log_capture.h"

#include "core/containers/tq_bufref.h"
#include "core/system/tq_log_once.h"
#include "engine/camera/qsi_camera.h"
#include "engine/materials/material_catalogue.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <functional>
#include <string>

namespace {

using namespace tq::quelt;
using engine_test::SceneNodesTest;
using tq::LogType;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Node;

class StandIns : public SceneNodesTest {
protected:
    // Warnings of the capture that hold the text.
    static std::size_t warnings(tq_test::LogCapture const& log, std::string const& text)
    {
        std::size_t n = 0;
        for (auto const& [type, message] : log.entries())
            n += type == LogType::Warning && message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    // A camera with a thin lens and a sensor, made the settings' camera.
    void makeCamera(char const* diffraction)
    {
        Node camera = make("camera", "camera");
        Node lens = make("thinLens", "lens");
        Node sensor = make("sensor", "sensor");
        ASSERT_TRUE(camera.findInput("lens").set(lens));
        ASSERT_TRUE(camera.findInput("sensor").set(sensor));
        ASSERT_TRUE(lens.findInput("aperture").input(String("diffraction")).set(String(diffraction)));
        setSetting("camera", camera);
    }
};

// Asked for what they do, the stand-ins are silent.
TEST_F(StandIns, SayNothingWhenNothingIsMissing)
{
    Node mesh = make("mesh", "plain");
    makeCamera("never");
    tq::beginLogRound();
    tq_test::LogCapture log;
    tq::quelt_sdk::Engine::optimizeMesh(mesh);
    QsiCamera camera;
    camera.setScene(tq::quelt_sdk::Scene(sdk));
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
}

} // namespace
