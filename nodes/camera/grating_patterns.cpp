#include "nodes/camera/grating_patterns.h"

#include "core/math/tq_random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tq::quelt::gratingFilters {

namespace {

// Full transmission: the lens-effect stage reads the mean of the three
// channels as the share of light passed.
constexpr std::uint8_t kClearByte = 255;

// Random endpoints keep this far from the left and top edges and, with the
// span W - kRandomInset, at least 26 pixels from the right and bottom ones,
// so a band of the widest random thickness stays inside the image.
constexpr float kRandomMargin = 25.0f;
constexpr std::int64_t kRandomInset = 51;
constexpr float kRandomGreyScale = 255.0f;
constexpr float kRandomMinThickness = 1.0f;
constexpr float kRandomThicknessSpan = 9.0f;
// The generator restarts here at every call so that a pattern is a
// function of its size and count alone.
constexpr unsigned long long kRandomStream = 1;
constexpr unsigned long long kRandomSeed = 1;

// Below the smallest normal float the squared length counts as none.
constexpr float kTinySquaredLength = std::numeric_limits<float>::min();
// A band of 2^31 offsets or more is no band a pattern could mean.
constexpr float kBandLimit = 2147483648.0f;
// No image side reaches 2^32: an endpoint further out names no pixel of
// any image and could not be walked to in reasonable time.
constexpr float kCoordinateLimit = 4294967296.0f;

enum class Family { horizontal, vertical, fallingLower, fallingUpper, risingLower, risingUpper };

// Recreates the image at `size` and makes it clear; false, with the image
// empty, when it cannot be created or has no pixel.
bool clearImage(Image& image, uint2 size)
{
    if (!image.create(size) || image.count == 0) {
        image.free();
        return false;
    }
    std::memset(static_cast<void*>(image.data), kClearByte, std::size_t(image.count) * sizeof(Rgb8));
    return true;
}

// The star patterns repeat with the spacing in both directions, so their
// image is a whole number of periods; false when a side would pass 2^32 - 1.
bool roundUpToSpacing(uint2& size, unsigned spacing)
{
    auto const up = [spacing](std::uint32_t side) {
        return (std::uint64_t(side) + spacing - 1) / spacing * spacing;
    };
    std::uint64_t const width = up(size.x);
    std::uint64_t const height = up(size.y);
    if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max())
        return false;
    size = uint2{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return true;
}

// The lines t = 0, s, 2s, ... below the family's bound. The counter is an
// integer so the walk ends on images too tall for float steps of 1.
void drawFamily(Image& image, Family family, float thickness, unsigned spacing, Rgb8 const& colour)
{
    std::uint64_t const width = image.width;
    std::uint64_t const height = image.height;
    float const lastX = static_cast<float>(width - 1);
    float const lastY = static_cast<float>(height - 1);
    bool const byRows = family == Family::horizontal || family == Family::fallingLower || family == Family::risingLower;
    std::uint64_t const bound = byRows ? height : width;
    for (std::uint64_t step = 0; step < bound; step += spacing) {
        float const t = static_cast<float>(step);
        switch (family) {
        case Family::horizontal: line(image, 0.0f, t, lastX, t, thickness, colour); break;
        case Family::vertical: line(image, t, 0.0f, t, lastY, thickness, colour); break;
        case Family::fallingLower: line(image, 0.0f, t, lastX - t, lastY, thickness, colour); break;
        case Family::fallingUpper: line(image, t, 0.0f, lastX, lastY - t, thickness, colour); break;
        case Family::risingLower: line(image, lastX, t, t, lastY, thickness, colour); break;
        case Family::risingUpper: line(image, t, 0.0f, 0.0f, t, thickness, colour); break;
        }
    }
}

template <std::size_t N>
void createStar(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey,
                Family const (&families)[N])
{
    if (spacing == 0 || !roundUpToSpacing(size, spacing)) {
        image.free();
        return;
    }
    if (!clearImage(image, size))
        return;
    Rgb8 const colour{grey, grey, grey};
    for (Family const family : families)
        drawFamily(image, family, static_cast<float>(thickness), spacing, colour);
}

// Offsets past this draw both shifted copies wholly outside [0, side):
// beyond the larger end coordinate on one side, and from side minus the
// smaller one on the other.
std::int64_t offsetsThatReach(float a, float b, std::uint32_t side)
{
    std::int64_t const low = static_cast<std::int64_t>(std::min(a, b));
    std::int64_t const high = static_cast<std::int64_t>(std::max(a, b));
    return std::max<std::int64_t>({0, high + 1, std::int64_t(side) - low});
}

bool walkable(float v)
{
    return std::fabs(v) < kCoordinateLimit; // false for NaN too
}

struct Plotter {
    Image& image;
    std::int64_t const width;
    std::int64_t const height;

    // The last column is never written: the plot bound is one short of the
    // width, which every pattern relies on staying clear.
    void operator()(std::int64_t x, std::int64_t y, Rgb8 const& colour) const
    {
        if (x >= 0 && y >= 0 && x < width - 1 && y < height)
            image.data[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
};

// One step along the major axis per pixel, and one along the minor axis
// whenever the error term says the line has moved half a pixel off; the
// coordinates are the caller's, which `plotHere` reads.
template <class Plot>
void walk(std::int64_t& major, std::int64_t& minor, std::int64_t endMajor, std::int64_t majorExtent,
          std::int64_t minorExtent, std::int64_t majorStep, std::int64_t minorStep, Plot const& plotHere)
{
    if (major == endMajor)
        return;
    std::int64_t error = 2 * minorExtent - majorExtent;
    do {
        bool const sideStep = error >= 0;
        if (sideStep)
            minor += minorStep;
        major += majorStep;
        plotHere();
        error += sideStep ? 2 * (minorExtent - majorExtent) : 2 * minorExtent;
    } while (major != endMajor);
}

} // namespace

void createParallel(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey)
{
    if (spacing == 0) {
        image.free();
        return;
    }
    if (!clearImage(image, size))
        return;
    drawFamily(image, Family::horizontal, static_cast<float>(thickness), spacing, Rgb8{grey, grey, grey});
}

void create4star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey)
{
    static constexpr Family kFamilies[] = {Family::horizontal, Family::vertical};
    createStar(image, size, thickness, spacing, grey, kFamilies);
}

void create6star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey)
{
    static constexpr Family kFamilies[] = {Family::horizontal, Family::vertical, Family::fallingLower,
                                           Family::fallingUpper};
    createStar(image, size, thickness, spacing, grey, kFamilies);
}

void create8star(Image& image, uint2 size, unsigned thickness, unsigned spacing, unsigned char grey)
{
    static constexpr Family kFamilies[] = {Family::horizontal,  Family::vertical,    Family::fallingLower,
                                           Family::risingLower, Family::fallingUpper, Family::risingUpper};
    createStar(image, size, thickness, spacing, grey, kFamilies);
}

void createRandom(Image& image, uint2 size, unsigned count)
{
    if (!clearImage(image, size) || count == 0)
        return;
    // Signed: on an image narrower or lower than the inset the span is
    // negative and the endpoints move toward the edge, where the plot test
    // drops what falls outside. Unsigned it would wrap to billions of pixels
    // for the walk to cross.
    float const spanX = static_cast<float>(std::int64_t(image.width) - kRandomInset);
    float const spanY = static_cast<float>(std::int64_t(image.height) - kRandomInset);
    PcgRng rng(kRandomStream, kRandomSeed);
    for (unsigned i = 0; i < count; ++i) {
        float const u1 = rng.uniformFloat();
        float const u2 = rng.uniformFloat();
        float const u3 = rng.uniformFloat();
        float const u4 = rng.uniformFloat();
        float const u5 = rng.uniformFloat();
        float const u6 = rng.uniformFloat();
        float const x0 = std::trunc(kRandomMargin + u1 * spanX);
        float const y0 = std::trunc(kRandomMargin + u2 * spanY);
        float const x1 = std::trunc(kRandomMargin + u3 * spanX);
        float const y1 = std::trunc(kRandomMargin + u4 * spanY);
        auto const grey = static_cast<std::uint8_t>(kRandomGreyScale * u5);
        float const thickness = kRandomMinThickness + kRandomThicknessSpan * u6;
        line(image, x0, y0, x1, y1, thickness, Rgb8{grey, grey, grey});
    }
}

void line(Image& image, float x0, float y0, float x1, float y1, float thickness, Rgb8 const& colour)
{
    if (!walkable(x0) || !walkable(y0) || !walkable(x1) || !walkable(y1))
        return;
    line(image, x0, y0, x1, y1, colour);
    float const dx = x1 - x0;
    float const dy = y1 - y0;
    float const squared = dx * dx + dy * dy;
    float const length = squared < kTinySquaredLength ? 0.0f : std::sqrt(squared);
    // dy / dx >= 1 without dividing: a line straight down counts as an
    // infinite slope, one straight up or a single point does not.
    bool const steep = dx > 0.0f ? dy >= dx : (dx < 0.0f ? dy <= dx : dy > 0.0f);
    float const across = steep ? std::fabs(dy) : std::fabs(dx);
    if (across == 0.0f)
        return; // the quotient would be infinite or undefined: no band
    float const quotient = (thickness - 1.0f) * length / (2.0f * across);
    if (!(quotient >= 1.0f && quotient < kBandLimit))
        return;
    std::int64_t offsets = static_cast<std::int64_t>(quotient);
    // Offset 0 is the line drawn above; the band is offsets -(n - 1) to
    // n - 1. Copies shifted wholly off the image draw nothing, so the walk
    // stops where they begin: a huge thickness costs the image, not the band.
    if (steep) {
        offsets = std::min(offsets, offsetsThatReach(x0, x1, image.width));
        for (std::int64_t i = 1; i < offsets; ++i) {
            float const shift = static_cast<float>(i);
            line(image, x0 - shift, y0, x1 - shift, y1, colour);
            line(image, x0 + shift, y0, x1 + shift, y1, colour);
        }
    } else {
        offsets = std::min(offsets, offsetsThatReach(y0, y1, image.height));
        for (std::int64_t i = 1; i < offsets; ++i) {
            float const shift = static_cast<float>(i);
            line(image, x0, y0 - shift, x1, y1 - shift, colour);
            line(image, x0, y0 + shift, x1, y1 + shift, colour);
        }
    }
}

void line(Image& image, float x0, float y0, float x1, float y1, Rgb8 const& colour)
{
    if (!walkable(x0) || !walkable(y0) || !walkable(x1) || !walkable(y1))
        return;
    std::int64_t const startX = static_cast<std::int64_t>(x0);
    std::int64_t const startY = static_cast<std::int64_t>(y0);
    std::int64_t const endX = static_cast<std::int64_t>(x1);
    std::int64_t const endY = static_cast<std::int64_t>(y1);
    std::int64_t const adx = endX > startX ? endX - startX : startX - endX;
    std::int64_t const ady = endY > startY ? endY - startY : startY - endY;
    std::int64_t const sx = startX < endX ? 1 : -1;
    std::int64_t const sy = startY < endY ? 1 : -1;
    Plotter const plot{image, image.width, image.height};

    std::int64_t x = startX;
    std::int64_t y = startY;
    auto const plotHere = [&] { plot(x, y, colour); };
    plotHere();
    if (adx >= ady)
        walk(x, y, endX, adx, ady, sx, sy, plotHere);
    else
        walk(y, x, endY, ady, adx, sy, sx, plotHere);
}

} // namespace tq::quelt::gratingFilters
