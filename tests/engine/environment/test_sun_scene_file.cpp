// The shipped sun-and-sky scene as a host renders it: its ground is lit by
// the sun, not only by the sky, and a sun is the scene's sun only when the
// settings name it.

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

std::string const kScene = QUELT_TEST_DATA_DIR "/../../scenes/sun-sky.qsa";

class Ended : public EngineObserver {
public:
    void onError(String, String message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors += std::string(message.buf()) + "\n";
    }
    void onEnd(String) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [this] { return ended; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::string errors;
};

// The mean linear luminance of the scene's image at 32 x 32 pixels.
double meanLuminance(std::string const& text, char const* name)
{
    tq_test::TempDir const tmp(name);
    std::filesystem::path const file = std::filesystem::path(tmp.path()) / "scene.qsa";
    std::ofstream(file) << text;
    // Outlives the engine, whose destruction waits for a call still under way.
    Ended ended;
    Engine engine;
    EXPECT_TRUE(engine.loadScene(String(file.string().c_str()), nullptr));
    Scene scene = engine.scene();
    EXPECT_TRUE(scene.camera().findInput(String("resolution")).set(math::Vec2d{32, 32}));
    EXPECT_TRUE(scene.beautyPass().findInput(String("samplesLimit")).set(0.016));
    EXPECT_TRUE(scene.settings(true).findInput(String("outputDir")).set(String(tmp.path().c_str())));
    EXPECT_TRUE(scene.beautyPass().findInput(String("saveImage")).set(-1ll));
    EXPECT_TRUE(engine.subscribe(&ended));
    EXPECT_TRUE(engine.start());
    EXPECT_TRUE(ended.wait()) << "the render did not end";
    engine.stop(true, false);
    engine.unsubscribe(&ended);
    EXPECT_EQ(ended.errors, "");
    std::filesystem::path const exr = std::filesystem::path(tmp.path()) / "image.exr";
    EXPECT_TRUE(engine.writeImage(scene.beautyPass().id(), String(exr.string().c_str()), 32, String("linear")));
    auto in = OIIO::ImageInput::open(exr.string());
    if (!in)
        return -1.0;
    OIIO::ImageSpec const& spec = in->spec();
    std::vector<float> pixels(std::size_t(spec.width) * spec.height * spec.nchannels);
    EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()));
    double sum = 0.0;
    for (std::size_t i = 0; i < std::size_t(spec.width) * spec.height; ++i)
        sum += 0.2126 * pixels[i * spec.nchannels] + 0.7152 * pixels[i * spec.nchannels + 1] +
               0.0722 * pixels[i * spec.nchannels + 2];
    return sum / double(std::size_t(spec.width) * spec.height);
}

std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    std::size_t const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(SunSceneFile, TheShippedSunAndSkyLightTheGround)
{
    std::ifstream in(kScene);
    ASSERT_TRUE(in) << kScene;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string const scene = buffer.str();

    double const both = meanLuminance(scene, "sun-sky");
    // The sky alone: its sun lights nothing directly.
    std::string const skyOnly =
        replaced(replaced(scene, "  .sun = sun;\n", ""), "  .turbidity = 3;\n", "  .turbidity = 3;\n  .sunShadows = false;\n");
    double const sky = meanLuminance(skyOnly, "sky-only");
    // The sun alone, named by the settings, without an environment.
    double const sun = meanLuminance(replaced(scene, "  .environment = sky;\n", ""), "sun-only");
    // The same sun hung in the world, not named by the settings: not the
    // scene's sun, so it lights nothing (the log says why).
    std::string unnamed = replaced(replaced(scene, "  .environment = sky;\n", ""), "  .sun = sun;\n", "");
    unnamed = replaced(unnamed, "  .children[*] = postXform;\n", "  .children[*] = postXform;\n  .children[*] = sun;\n");
    double const hung = meanLuminance(unnamed, "sun-unnamed");
    std::printf("sun and sky %.5f, sky alone %.5f, sun alone %.5f, sun only in the world %.5f\n", both, sky, sun,
                hung);
    EXPECT_GT(both, 2.0 * sky) << "the sun adds little to the sky";
    EXPECT_GT(sun, 0.5 * (both - sky)) << "a sun without an environment lights nothing";
    EXPECT_LT(hung, 1e-3 * sun);
}

} // namespace
