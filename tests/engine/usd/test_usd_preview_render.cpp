// Materials translated from USD preview surfaces, prepared and rendered by
// the engine with the real node procedures: what the translation wrote must
// reach the material networks the render uses.

#include "tests/usd/import/importer_usd_test_support.h"

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/image.h"
#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/end_waiter.h"
#include "tests/support/render_support.h"
#include "usd/importer_usd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;

std::string surface(std::string const& material, std::string const& lines)
{
    return "def Material \"" + material + "\"\n{\n    def Shader \"Surface\"\n    {\n" +
           "        uniform token info:id = \"UsdPreviewSurface\"\n" + lines + "\n    }\n}\n";
}

class UsdPreviewRender : public usd_import_test::ImporterUsdTest {
protected:
    // The material node of the material's surface, in the test's scene.
    Node translate(std::string const& material, std::string const& lines = "")
    {
        usd::UsdStageRefPtr const st = stage(surface(material, lines), material + ".usda");
        EXPECT_TRUE(st);
        if (!st)
            return Node();
        imp = importer();
        usd::UsdShadeConnectableAPI api(st->GetPrimAtPath(usd::SdfPath("/" + material + "/Surface")));
        return imp->traverseConnectableAPI(st->GetPrimAtPath(usd::SdfPath("/" + material)), usd::UsdPrim(), api,
                                           String());
    }

    std::unique_ptr<ImporterUsd> imp;
};

TEST_F(UsdPreviewRender, AThresholdWithoutSourceKeepsAnOpaqueSurface)
{
    Node const uber = translate("Mat", "        float inputs:opacityThreshold = 0.5");
    ASSERT_TRUE(uber);
    Node threshold = scene.findNode(String("__Mat_Surface_sop"));
    ASSERT_TRUE(threshold);
    ASSERT_TRUE(threshold.nodePrep());
    // The opacity of 1 itself is compared with the threshold, not the
    // operation's default 0.
    EXPECT_EQ(threshold.output(String("outValue")).asReal(), 1.0);
}

// Keeps the last image delivered, as luminance, and waits for the end.
class LastImage : public render_test::EndWaiter {
public:
    void onImage(String, Image image) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        width = image.width();
        height = image.height();
        luminance.assign(width * height, 0.0);
        for (std::size_t i = 0; i < luminance.size(); ++i) {
            auto const& p = image.rgbf()[i];
            luminance[i] = (double(p[0]) + p[1] + p[2]) / 3.0;
        }
    }
    // Mean over the square of pixels [x0, x1) x [y0, y1).
    double mean(std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) const
    {
        double sum = 0.0;
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x)
                sum += luminance[y * width + x];
        return sum / double((x1 - x0) * (y1 - y0));
    }

    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<double> luminance;
};

constexpr int resolution = 32;
// The emitter fills the view; the box, nearer, hides its middle.
constexpr double emitterHalf = 5.0;
constexpr double emitterDistance = 10.0;
constexpr double boxSize = 1.0;
constexpr double boxDistance = 4.0;
// A bright panel (cd/m²) under an exposure that keeps it short of white.
constexpr double emitterLuminance = 1000.0;
constexpr double exposure = 12.0;

class UsdMaterialRender : public UsdPreviewRender {
protected:
    Node make(char const* type, char const* name)
    {
        Node node = scene.createNode(String(type), String(name), String());
        EXPECT_TRUE(node) << type;
        return node;
    }
    // A transform at z on the camera's axis holding the child, painted.
    void place(char const* name, double z, Node child, Node paint)
    {
        Node xf = make("xform", name);
        math::Mat4d m = math::Mat4d::identity;
        m.m[14] = z;
        Input steps = xf.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("xform")).set(m);
        xf.findInput(String("children")).appendElement().set(child);
        xf.findInput(String("material")).set(paint);
        scene.world(true).findInput(String("children")).appendElement().set(xf);
    }
    // The box in the material, before a quad emitter, rendered by the
    // camera at the origin, which looks along +z, in a black environment.
    void render(Node material, LastImage& image)
    {
        Node world = scene.world(true);
        Node camera = make("camera", "cam");
        camera.findInput(String("lens")).set(make("lens", "lens"));
        camera.findInput(String("sensor")).set(make("sensor", "sensor"));
        camera.findInput(String("resolution")).set(math::Vec2d{resolution, resolution});
        camera.findInput(String("pinhole")).set(true);
        camera.findInput(String("exposureMode")).set(String("manual"));
        camera.findInput(String("ev")).set(exposure);
        Node camXform = make("xform", "camXform");
        camXform.findInput(String("children")).appendElement().set(camera);
        world.findInput(String("children")).appendElement().set(camXform);

        Node quad = make("mesh", "quad");
        quad.input(String("polygons")).set(bufferOf(polygons, DataType::Vec4u));
        Input steps = quad.input(String("steps"));
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("points")).set(bufferOf(points, DataType::Pos3f));
        step.input(String("normals")).set(bufferOf(normals, DataType::Vec3f));
        Node light = make("emitter", "light");
        light.findInput(String("unit")).set(String("luminance"));
        light.findInput(String("energy")).set(emitterLuminance);
        place("emitterXform", emitterDistance, quad, light);

        Node box = make("box", "box");
        for (char const* size : {"sizeX", "sizeY", "sizeZ"})
            box.findInput(String(size)).set(boxSize);
        box.findInput(String("radius")).set(0.0);
        place("boxXform", boxDistance, box, material);

        Node dark = make("colorDome", "dark");
        dark.findInput(String("multiplier")).set(0.0);
        Node settings = scene.settings(true);
        settings.findInput(String("environment")).set(dark);
        settings.findInput(String("camera")).set(camera);
        settings.findInput(String("threads")).set(2ll);
        settings.findInput(String("outputDir")).set(String(files.path("").c_str()));
        Node beauty = make("beautyPass", "beauty");
        // Sixteen samples per pixel: the limit counts thousands.
        beauty.findInput(String("samplesLimit")).set(16.0 / render_test::kSamplesPerLimitUnit);
        // Never written: the test reads the delivered image.
        beauty.findInput(String("saveImage")).set(-1ll);
        settings.findInput(String("beautyPass")).set(beauty);

        Engine engine;
        ASSERT_TRUE(engine.subscribe(&image));
        ASSERT_TRUE(engine.loadScene(scene));
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(image.wait(std::chrono::seconds(120))) << "the render did not end";
        // The final image may reach the observer after the end.
        EXPECT_TRUE(render_test::awaitPostedImages(engine, std::chrono::seconds(120)));
        engine.stop(true, false);
        engine.unsubscribe(&image);
        EXPECT_EQ(image.errors, "");
        ASSERT_EQ(image.width, std::size_t(resolution));
    }

    template <class T>
    static BufRef bufferOf(std::vector<T> const& values, DataType type)
    {
        BufRef buffer;
        buffer.ptr = const_cast<T*>(values.data());
        buffer.type = type;
        buffer.count = values.size();
        return buffer;
    }

    // Facing the camera (-z), wound to match.
    std::vector<math::Vec4u> const polygons{math::Vec4u{{0, 1, 2, 3}}};
    static constexpr float h = float(emitterHalf);
    std::vector<math::Pos3f> const points{math::Pos3f{{-h, -h, 0}}, math::Pos3f{{-h, h, 0}}, math::Pos3f{{h, h, 0}},
                                          math::Pos3f{{h, -h, 0}}};
    std::vector<math::Vec3f> const normals = std::vector<math::Vec3f>(4, math::Vec3f{{0, 0, -1}});
};

TEST_F(UsdMaterialRender, GlassByNameLetsTheLightThroughAndAWallDoesNot)
{
    for (char const* name : {"Window_Glass", "Window_Wall"}) {
        SCOPED_TRACE(name);
        // A fresh scene for each: nodes are found again by name.
        scene = Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        // Clear: the transmission takes the diffuse colour as its tint.
        Node material = translate(name, "        color3f inputs:diffuseColor = (1, 1, 1)");
        ASSERT_TRUE(material);
        LastImage image;
        render(material, image);
        if (image.luminance.empty())
            continue;
        std::string dump;
        for (std::size_t y = 0; y < image.height; ++y) {
            for (std::size_t x = 0; x < image.width; ++x)
                dump += std::to_string(image.luminance[y * image.width + x]).substr(0, 5) + " ";
            dump += "\n";
        }
        double const through = image.mean(14, 14, 18, 18);
        double const beside = image.mean(0, 14, 3, 18);
        ASSERT_GT(beside, 0.0) << "the emitter is not seen\n" << dump;
        if (std::string(name) == "Window_Glass")
            EXPECT_GT(through, 0.5 * beside) << dump;
        else
            EXPECT_LT(through, 0.1 * beside) << dump;
    }
}

} // namespace
