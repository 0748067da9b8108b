// Roulette guiding: every 16th iteration the pixels' average shallowest
// contributing depths become roulette values, averaged over blocks of
// pixels that shrink as the render goes on and median-filtered over
// neighbouring blocks; in developer mode each update first writes them as
// a grey image.

#include "engine/atlas/guiding_manager.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_fs.h"
#include "core/text/tq_string.h"
#include "engine/images/image.h"
#include "engine/images/image_float.h"
#include "engine/util/logdev.h"
#include "engine/util/timer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

namespace tq::quelt::guiding {

namespace {

constexpr unsigned int kUpdateEvery = 16;
// Four fraction bits of depth in a byte.
constexpr float kFixedPoint = 16.0f;
constexpr std::uint32_t kMaxRoulette = 255;
// Developer image: a value of 160 (depth 10) shows white; two images at
// least this far apart.
constexpr float kImageScale = 0.00625f;
constexpr float kMinImageSeconds = 0.5f;

// Block side for the completed iterations: large early, when few pixels
// have enough samples for an average of their own.
std::uint32_t blockSize(unsigned int iteration)
{
    if (iteration <= 64)
        return 8;
    if (iteration <= 256)
        return 4;
    if (iteration < 1024)
        return 2;
    return 1;
}

float toFixed(float depth)
{
    return std::min(std::trunc(kFixedPoint * depth), float(kMaxRoulette));
}

float srgbEncode(float g)
{
    return g <= 0.0031308f ? 12.92f * g : 1.055f * std::pow(g, 1.0f / 2.4f) - 0.055f;
}

} // namespace

void Manager::updateRouletteData(unsigned int iteration)
{
    if ((flags & kRoulette) == 0 || iteration == 0 || iteration % kUpdateEvery != 0)
        return;
    if (roulettePixels.size != std::uint64_t(resolution.x) * resolution.y)
        return;
    std::uint32_t const b = blockSize(iteration);
    if (util::devModeOmbrel())
        writeRouletteImage(iteration);

    uint2 const blocks{resolution.x / b, resolution.y / b};
    if (blocks.x == 0 || blocks.y == 0)
        return;
    ImageFloat averages;
    if (!averages.create(blocks))
        return;
    auto const pixelAt = [this](std::uint32_t x, std::uint32_t y) -> RoulettePixel& {
        return roulettePixels[std::size_t(y) * resolution.x + x];
    };
    auto const setBlock = [&](std::uint32_t bx, std::uint32_t by, std::uint8_t value) {
        for (std::uint32_t y = by * b; y < (by + 1) * b; ++y)
            for (std::uint32_t x = bx * b; x < (bx + 1) * b; ++x)
                pixelAt(x, y).roulette = value;
    };

    for (std::uint32_t by = 0; by < blocks.y; ++by) {
        for (std::uint32_t bx = 0; bx < blocks.x; ++bx) {
            float sum = 0.0f;
            std::uint32_t counted = 0;
            for (std::uint32_t y = by * b; y < (by + 1) * b; ++y) {
                for (std::uint32_t x = bx * b; x < (bx + 1) * b; ++x) {
                    RoulettePixel const& p = pixelAt(x, y);
                    if (p.sampleCount == 0)
                        continue;
                    sum += p.depthSum < FLT_MIN ? 0.0f : p.depthSum / float(p.sampleCount);
                    ++counted;
                }
            }
            float average = 0.0f;
            if (counted != 0) {
                average = sum / float(counted);
                setBlock(bx, by, static_cast<std::uint8_t>(toFixed(average)));
            }
            averages.image(bx, by) = average;
        }
    }

    averages.median();
    for (std::uint32_t by = 0; by < blocks.y; ++by) {
        for (std::uint32_t bx = 0; bx < blocks.x; ++bx) {
            float const m = toFixed(averages.image(bx, by));
            if (m != 0.0f)
                setBlock(bx, by, static_cast<std::uint8_t>(m));
        }
    }
}

void Manager::writeRouletteImage(unsigned int iteration) const
{
    // One stopwatch and one count for the process: images of successive
    // renders are numbered on.
    static std::mutex mutex;
    static Timer stopwatch;
    static unsigned int counter = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (counter != 0 && stopwatch.elapsed() < kMinImageSeconds) {
        ++counter;
        return;
    }
    std::uint64_t const pixels = std::uint64_t(resolution.x) * resolution.y;
    Vector<Rgb, true> image;
    if (!image.create(pixels))
        return;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        float const g = srgbEncode(std::min(float(roulettePixels[i].roulette) * kImageScale, 1.0f));
        image[i] = Rgb{g, g, g};
    }
    String dir;
    fs::getQueltOutputDir(dir, true);
    dir = dir + "/guiding/roulette";
    fs::mkDir(dir);
    String path = dir + "/output";
    path << "_it" << iteration << "_n" << counter << ".png";
    if (!Image::Save(path, image.data, resolution, String("sRGB")))
        logDevWarning("Cannot write the roulette image %s.", path.buf());
    stopwatch.start();
    ++counter;
}

} // namespace tq::quelt::guiding
