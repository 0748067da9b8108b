#pragma once

// What the tests that render an imported scene share: the delivered image in
// float, an observer that keeps the last one and waits for the end, and the
// render of a loaded scene through the engine, kept as a PPM to look at when
// QUELT_TEST_RENDERS names a folder.

#include "engine/sdk_engine/sdk_engine.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "tests/support/end_waiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace render_test {

using tq::String;

using Rgb = std::array<double, 3>;

// The image of one render, kept from the last delivery.
struct Picture {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<Rgb> pixels;
    Rgb sky{};

    Rgb const& at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
    // A pixel of the model: one the uniform sky does not explain.
    bool model(std::size_t x, std::size_t y) const
    {
        Rgb const& p = at(x, y);
        double const skyLevel = std::max({sky[0], sky[1], sky[2]});
        for (int c = 0; c < 3; ++c)
            if (std::abs(p[c] - sky[c]) > 0.08 * skyLevel)
                return true;
        return false;
    }
    double modelFraction() const
    {
        std::size_t count = 0;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                count += model(x, y);
        return double(count) / double(width * height);
    }
    // The model pixels' extent: columns and rows.
    std::array<std::size_t, 4> box() const
    {
        std::array<std::size_t, 4> b{width, height, 0, 0};
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                if (model(x, y))
                    b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
        return b;
    }
    // The mean colour of the model's pixels in rows [y0, y1).
    Rgb modelMean(std::size_t y0, std::size_t y1) const
    {
        Rgb sum{};
        std::size_t n = 0;
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = 0; x < width; ++x)
                if (model(x, y)) {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += at(x, y)[c];
                    ++n;
                }
        for (double& c : sum)
            c /= n ? double(n) : 1.0;
        return sum;
    }
};

// Keeps the last image delivered, in float, as well as waiting for the end.
class LastImage : public EndWaiter {
public:
    void onImage(String, tq::quelt_sdk::Image image) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        picture.width = image.width();
        picture.height = image.height();
        picture.pixels.assign(picture.width * picture.height, Rgb{});
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            auto const& p = image.rgbf()[i];
            picture.pixels[i] = {p[0], p[1], p[2]};
        }
    }

    Picture picture;
};

// With QUELT_TEST_RENDERS naming a folder, each render is kept there as a
// PPM to look at, shown with the brightest hundredth of the values at white.
inline void keep(std::string const& name, Picture const& picture)
{
    char const* const into = std::getenv("QUELT_TEST_RENDERS");
    if (!into || !*into || picture.pixels.empty())
        return;
    static int count = 0;
    std::ofstream out(std::string(into) + "/" + std::to_string(++count) + "-" +
                          std::filesystem::path(name).filename().string() + ".ppm",
                      std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    std::vector<double> values;
    for (Rgb const& p : picture.pixels)
        values.insert(values.end(), p.begin(), p.end());
    std::sort(values.begin(), values.end());
    double const scale = 1.0 / std::max(values[values.size() * 99 / 100], 1e-9);
    // Through an unsigned byte: a value above 127 does not fit a signed
    // char, and its conversion showed such channels at 127.
    for (Rgb const& p : picture.pixels)
        for (double c : p)
            out.put(static_cast<char>(
                static_cast<unsigned char>(std::clamp(std::pow(c * scale, 1.0 / 2.2) * 255.0, 0.0, 255.0))));
}

// The pass's "samplesLimit" counts thousands of samples per pixel.
constexpr double kSamplesPerLimitUnit = 1000.0;
// The longest a render and its last image's delivery may take.
constexpr std::chrono::seconds kLongestRender{300};

// Waits until the engine's observers hold every image posted so far. A
// render posts its final image before its onEnd, but the image timer hands
// it out and may run after it: an observer read right after onEnd held an
// earlier preview, after a short render the first phase's of one sample a
// pixel (each pixel all sky, all model or black).
inline bool awaitPostedImages(tq::quelt_sdk::Engine const& engine, std::chrono::milliseconds limit)
{
    return static_cast<tq::quelt_sdk::impl::Engine*>(engine.get())->waitForImageDelivery(limit);
}

// Renders the loaded scene with its settings and beauty pass as they are
// but for the threads, the samples per pixel and the output folder, and
// returns the final image, its sky the top left pixel; kept under name.
inline Picture renderLoaded(tq::quelt_sdk::Scene& scene, std::string const& outputDir, double samples,
                            std::string const& name)
{
    tq::quelt_sdk::Node settings = scene.settings(true);
    settings.findInput(String("threads")).set(2ll);
    settings[String("outputDir")] = outputDir.c_str();
    tq::quelt_sdk::Node beauty = scene.beautyPass();
    // Taken as samples per pixel, the limit was a thousand times the one
    // meant, and the render ended on the pass's noise target instead.
    beauty[String("samplesLimit")] = samples / kSamplesPerLimitUnit;
    // Never written: the test reads the delivered image.
    beauty.findInput(String("saveImage")).set(-1ll);

    LastImage image;
    {
        // The image timer may still be delivering when unsubscribe()
        // returns; the engine's destruction waits for that delivery, so
        // the observer is read only after it.
        tq::quelt_sdk::Engine engine;
        EXPECT_TRUE(engine.subscribe(&image));
        EXPECT_TRUE(engine.loadScene(scene));
        EXPECT_TRUE(engine.start());
        EXPECT_TRUE(image.wait(kLongestRender)) << "the render of " << name << " did not end";
        EXPECT_TRUE(awaitPostedImages(engine, kLongestRender)) << "the final image of " << name << " was not delivered";
        engine.stop(true, false);
        engine.unsubscribe(&image);
    }
    EXPECT_EQ(image.errors, "") << name;
    Picture picture = image.picture;
    if (picture.pixels.empty())
        return picture;
    picture.sky = picture.at(0, 0);
    keep(name, picture);
    return picture;
}

} // namespace render_test
