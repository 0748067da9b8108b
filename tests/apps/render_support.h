#pragma once

// Renders through the public SDK alone, as a host would: an observer that
// waits for the beauty pass to end, and the pixels of a written image read
// back in linear light.

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace render_test {

// Waits for the end of a render and records its errors.
class EndWaiter : public tq::quelt_sdk::EngineObserver {
public:
    void onError(tq::String pass, tq::String message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors += std::string(pass.buf()) + ": " + message.buf() + "\n";
    }
    void onEnd(tq::String) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }
    bool wait(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::string errors;
};

// An image read back as linear RGB, row by row from the top.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    float const* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
    // The mean of the three channels over a square of pixels.
    double meanAround(int cx, int cy, int radius) const;
};

// Reads a PNG (decoding sRGB) or a float image (already linear); empty when
// the file cannot be read.
LinearImage readLinear(std::filesystem::path const& path);

inline tq::quelt_sdk::Input member(tq::quelt_sdk::Node node, char const* name)
{
    return node.findInput(tq::String(name));
}

} // namespace render_test
