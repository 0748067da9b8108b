#pragma once

// Renders through the public SDK alone, as a host would: an observer that
// waits for the beauty pass to end, the pixels of a written image read back
// in linear light, and a sphere before a camera to light with environments.

#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "tests/support/end_waiter.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace render_test {

// An image read back as linear RGB, row by row from the top.
struct LinearImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    float const* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
    // The mean of the three channels over a square of pixels.
    double meanAround(int cx, int cy, int radius) const;
};

// What an image file is, as the image library reads it: empty (zero size)
// when it cannot be read.
struct ImageFacts {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string format;    // the reader's name for the file format: "png", "openexr", "tiff"
    std::string pixelType; // the type of one channel as stored: "uint8", "uint16", "half", "float"
};
ImageFacts imageFacts(std::filesystem::path const& path);

// Reads a PNG (decoding sRGB) or a float image (already linear); empty when
// the file cannot be read.
LinearImage readLinear(std::filesystem::path const& path);

inline tq::quelt_sdk::Input member(tq::quelt_sdk::Node node, char const* name)
{
    return node.findInput(tq::String(name));
}

// A unit sphere of a Lambert material at the origin that fills the middle
// of a 64 x 64 frame, seen by a pinhole camera from z = -4 along +z (the
// camera's y axis points down the image), at f/5.6 and ev 14.5. The
// settings name the camera and the beauty pass; the caller adds the
// environment.
struct SphereScene {
    tq::quelt_sdk::Scene scene;
    tq::quelt_sdk::Node settings;
    tq::quelt_sdk::Node pass;
};
SphereScene sphereBeforeCamera(tq::math::Rgba albedo, double samplesLimit);

// Renders the engine's scene to its end; the beauty image lands in `dir`.
void renderToEnd(tq::quelt_sdk::Engine& engine, std::filesystem::path const& dir);

// The mean of the channels over the disk well inside the sphere's outline
// (27.5 pixels from the centre of a 64 x 64 image) and over the corners
// well outside it, a thousand pixels or more each, so that the spectral
// noise of single pixels averages out.
struct SphereAndBackground {
    double sphere = 0.0;
    double background = 0.0;
    int sphereCount = 0;
    int backgroundCount = 0;
};
SphereAndBackground sphereAgainstBackground(LinearImage const& image);

} // namespace render_test
