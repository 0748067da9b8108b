/*
 * Builds a small test scene, runs an engine until its render ends, and reduces the written image
 * to a few brightness means. The image passes through disk: renderToEnd sets the output folder and
 * blocks, and readLinear later loads the file by its path. A failed read comes back as a
 * zero-sized image, so check the width before trusting a mean. The 64 x 64 resolution set in
 * sphereBeforeCamera and the fixed centre and radii in sphereAgainstBackground depend on each
 * other and must change together.
 */
#include "render_support.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace render_test {

// The square has 2 * radius + 1 pixels a side, so radius 2 averages 25 pixels when all of them lie
// inside the image.
double LinearImage::meanAround(int cx, int cy, int radius) const
{
    double sum = 0.0;
    int count = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            // at() checks no bounds, so pixels outside are skipped here. They are not counted
            // either, so a square cut by the edge is not darkened: radius 2 around (0, 0) averages
            // 9 pixels.
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            float const* p = at(x, y);
            sum += (double(p[0]) + p[1] + p[2]) / 3.0;
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

// Requests no pixels, so good facts do not prove that the pixel data can be read; readLinear does
// test that.
ImageFacts imageFacts(std::filesystem::path const& path)
{
    ImageFacts facts;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return facts;
    OIIO::ImageSpec const& spec = in->spec();
    facts.width = spec.width;
    facts.height = spec.height;
    facts.channels = spec.nchannels;
    facts.format = in->format_name();
    facts.pixelType = spec.format.c_str();
    return facts;
}

LinearImage readLinear(std::filesystem::path const& path)
{
    LinearImage image;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return image;
    OIIO::ImageSpec const& spec = in->spec();
    // A grey or grey-alpha image counts as unreadable here and gives an empty result.
    if (spec.nchannels < 3)
        return image;
    std::vector<float> pixels(std::size_t(spec.width) * spec.height * spec.nchannels);
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()))
        return image;
    // The stored type alone decides whether to decode, since the values arrive as floats either
    // way. An 8-bit 128 is read as about 0.502 and becomes about 0.216 in linear light.
    bool const encoded = spec.format.basetype == OIIO::TypeDesc::UINT8;
    auto decode = [encoded](float v) {
        if (!encoded)
            return v;
        return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    // The size is set only once the pixels have been read, so every earlier return leaves it at
    // zero.
    image.width = spec.width;
    image.height = spec.height;
    image.rgb.resize(std::size_t(spec.width) * spec.height * 3);
    for (std::size_t i = 0; i < std::size_t(spec.width) * spec.height; ++i)
        for (int c = 0; c < 3; ++c)
            image.rgb[3 * i + c] = decode(pixels[i * spec.nchannels + c]);
    return image;
}

SphereScene sphereBeforeCamera(tq::math::Rgba albedo, double samplesLimit)
{
    using namespace tq;
    using namespace tq::quelt_sdk;
    SphereScene out;
    Scene& scene = out.scene;
    scene.loadDefs(String());
    out.settings = scene.settings(true);
    Node world = scene.world(true);
    auto child = [](Node parent, Node node) { parent.input(String("children")).appendElement().set(node); };
    auto placed = [&](char const* name, math::Mat4d const& m) {
        Node xform = scene.createNode(String("xform"), String(name), String());
        Input steps = xform.input(String("steps"));
        // Reuses the first transform step if the node already has one, and appends one only when
        // the list is empty.
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        step.input(String("xform")).set(m);
        child(world, xform);
        return xform;
    };

    // Negating both x and y is a half turn about z, not a mirroring, so handedness is kept.
    math::Mat4d view = math::Mat4d::identity;
    view[0] = -1;
    view[5] = -1;
    view[14] = -4;
    Node camera = scene.createNode(String("camera"), String("camera"), String());
    child(placed("cameraXform", view), camera);
    Node lens = scene.createNode(String("thinLens"), String("lens"), String());
    lens.input(String("steps")).input(0ull).input(String("focalLen")).set(50.0);
    member(camera, "lens").set(lens);
    member(camera, "sensor").set(scene.createNode(String("sensor"), String("sensor"), String()));
    member(camera, "resolution").set(math::Vec2d{64, 64});
    member(camera, "pinhole").set(true);
    member(camera, "exposureMode").set(String("both"));
    member(camera, "ev").set(14.5);

    Node material = scene.createNode(String("lambert"), String("material"), String());
    member(material, "reflectance").set(albedo);
    Node sphereXform = placed("sphereXform", math::Mat4d::identity);
    member(sphereXform, "material").set(material);
    child(sphereXform, scene.createNode(String("sphere"), String("sphere"), String()));

    out.pass = scene.createNode(String("beautyPass"), String("beauty"), String());
    member(out.pass, "samplesLimit").set(samplesLimit);
    member(out.settings, "beautyPass").set(out.pass);
    member(out.settings, "camera").set(camera);
    return out;
}

// A failed ASSERT_ returns from this function only; the caller carries on unless it checks for a
// fatal failure.
void renderToEnd(tq::quelt_sdk::Engine& engine, std::filesystem::path const& dir)
{
    tq::quelt_sdk::Scene scene = engine.scene();
    tq::quelt_sdk::Node settings = scene.settings(true);
    ASSERT_TRUE(member(settings, "outputDir").set(tq::String(dir.string().c_str())));
    EndWaiter waiter;
    // Subscribed before the start, so that even a very short render cannot end unobserved.
    ASSERT_TRUE(engine.subscribe(&waiter));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waiter.wait(std::chrono::seconds(120))) << "the render did not end";
    engine.stop(true, false);
    engine.unsubscribe(&waiter);
    EXPECT_EQ(waiter.errors, "");
}

SphereAndBackground sphereAgainstBackground(LinearImage const& image)
{
    SphereAndBackground out;
    double sums[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Measured from pixel centres: pixel (32, 32) lies 0.71 from the middle and pixel (0,
            // 0) lies 44.5 from it.
            double const r = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
            // The ring from 24 to 31 holds the outline and belongs to neither side; pixel (60,
            // 32), at about 28.5, is skipped.
            int const side = r < 24.0 ? 0 : r > 31.0 ? 1 : -1;
            if (side < 0)
                continue;
            float const* p = image.at(x, y);
            sums[side] += (double(p[0]) + p[1] + p[2]) / 3.0;
            ++counts[side];
        }
    // The counts tell a black region from one with no pixels, as both have a mean of 0.
    out.sphereCount = counts[0];
    out.backgroundCount = counts[1];
    out.sphere = counts[0] > 0 ? sums[0] / counts[0] : 0.0;
    out.background = counts[1] > 0 ? sums[1] / counts[1] : 0.0;
    return out;
}

} // namespace render_test
