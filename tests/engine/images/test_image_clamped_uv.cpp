// The nearest-pixel lookup of texture images and the by-name entries node
// procedures sample cached images through.

#include "engine/images/image.h"
#include "quelt_sdk/model/image_cache.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using tq::quelt::float2;
using tq::quelt::Image;

// Checks how texture lookups map a point to a pixel and turn the stored channels into RGBA. The
// first tests fill images in memory with values that identify their pixel and compare the lookup
// with an sRGB decoding computed here in double precision. The last test writes a small EXR file,
// reads it through the image cache entry points, samples it with each filter and releases it.
// There the order matters: the file must be closed before it is read, and the image may be sampled
// only while it is held.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(ClampedUvLookup, ThePixelThatHoldsThePointInEveryPixelType)
{
    // 3 x 2 pixels; pixel i of any type holds the value 10 i + channel.
    struct Case {
        Image::EnumTypeData type;
        bool bytes;
    };
    for (Case const c : {Case{Image::Float, false}, Case{Image::Float3, false}, Case{Image::Float4, false},
                         Case{Image::Rgb8, true}, Case{Image::Rgba8, true}}) {
        SCOPED_TRACE(int(c.type));
        Image image;
        image.create({3, 2}, c.type);
        std::uint32_t const channels = Image::channelCount(c.type);
        for (std::uint32_t i = 0; i < 6; ++i) {
            for (std::uint32_t ch = 0; ch < channels; ++ch) {
                // Steps of 10 leave room for four channels, so each pixel and channel has a value
                // of its own. The largest, 53, still fits in a byte.
                std::uint32_t const v = 10 * i + ch;
                if (c.bytes)
                    image.data.data[i * channels + ch] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<float*>(image.data.data)[i * channels + ch] = float(v);
            }
        }
        struct Probe {
            float s, t;
            std::uint32_t pixel;
        };
        // The pixel is floor(s * 3) + 3 * floor(t * 2), with each index clamped to the image. For
        // (0.34, 0.5) that is 1 + 3 * 1 = 4, for (1, 1) the indices 3 and 2 are clamped to 2 and
        // 1, giving 5, and a NaN coordinate counts as 0.
        for (Probe const p : {Probe{0.0f, 0.0f, 0}, Probe{0.5f, 0.25f, 1}, Probe{0.9f, 0.75f, 5},
                              Probe{0.34f, 0.5f, 4}, Probe{1.0f, 1.0f, 5}, Probe{-0.5f, 2.0f, 3},
                              Probe{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0}}) {
            float rgba[4] = {-1, -1, -1, -1};
            image.rgbaFromClampedUV(rgba, float2{p.s, p.t});
            float const base = float(10 * p.pixel);
            auto channel = [&](std::uint32_t ch) -> double {
                // A single-channel image repeats its value in red, green and blue.
                if (channels == 1)
                    return base;
                return c.bytes ? srgbToLinear((base + ch) / 255.0) : base + ch;
            };
            EXPECT_NEAR(rgba[0], channel(0), 1e-6) << p.s << " " << p.t;
            EXPECT_NEAR(rgba[1], channel(channels == 1 ? 0 : 1), 1e-6);
            EXPECT_NEAR(rgba[2], channel(channels == 1 ? 0 : 2), 1e-6);
            // Alpha is never decoded from sRGB: a byte is only scaled by 1/255. Images with fewer
            // than four channels are opaque, including the single-channel one, whose value does
            // not reach alpha.
            double const alpha = channels == 4 ? (c.bytes ? (base + 3) * double(1.0f / 255.0f) : base + 3) : 1.0;
            EXPECT_NEAR(rgba[3], alpha, 1e-6);
        }
    }
    // An image without pixels yields zeros, alpha included, and the -1 values show that the output
    // was really written.
    Image empty;
    float rgba[4] = {-1, -1, -1, -1};
    empty.rgbaFromClampedUV(rgba, float2{0.5f, 0.5f});
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[3], 0.0f);
}

// The decoding constants of one 8-bit channel, at both sides of the
// curve's linear segment and at the ends.
TEST(ClampedUvLookup, BytesDecodeFromSrgb)
{
    Image image;
    image.create({4, 1}, Image::Rgb8);
    unsigned char const values[4] = {0, 10, 11, 255};
    for (int i = 0; i < 4; ++i)
        image.data.data[i * 3] = image.data.data[i * 3 + 1] = image.data.data[i * 3 + 2] = values[i];
    // The curve changes at 0.04045. Byte 10 is 0.0392 and lies on the linear part, where 1 / (255
    // * 12.92) = 0.000303527, while byte 11 is 0.0431 and takes the power branch.
    float const expected[4] = {0.0f, 10 * 0.000303527f, std::pow(11 * 0.0037171270f + 0.052132703f, 2.4f), 1.0f};
    for (int i = 0; i < 4; ++i) {
        float rgba[4];
        // Adding one half aims at the pixel's centre, away from the borders where rounding could
        // pick a neighbour.
        image.rgbaFromClampedUV(rgba, float2{(float(i) + 0.5f) / 4.0f, 0.5f});
        EXPECT_FLOAT_EQ(rgba[0], expected[i]) << int(values[i]);
        EXPECT_EQ(rgba[3], 1.0f);
    }
}

// Through the cache as a node library reaches it: read, sample by each
// filter, let go.
TEST(ImageCacheEntries, ReadSampleAndDetach)
{
    tq_test::TempDir dir("image-cache-entries");
    std::string const file = dir.file("ramp.exr");
    std::vector<float> pixels;
    // Red rises by 1 per pixel and so reveals the position sampled, while green and blue stay
    // constant.
    for (int x = 0; x < 4; ++x)
        pixels.insert(pixels.end(), {float(x), 0.5f, 0.25f});
    auto out = OIIO::ImageOutput::create(file);
    ASSERT_TRUE(out && out->open(file, OIIO::ImageSpec(4, 1, 3, OIIO::TypeDesc::FLOAT)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    out->close();

    tq::quelt_sdk::CachedImage hold;
    tq::imageio::FileSpec spec;
    // The starting value 99 is there to be overwritten by the read.
    std::uint32_t result = 99;
    ASSERT_TRUE(impl_imageCacheRead(&hold, &spec, &result, tq::String(file.c_str()), false));
    EXPECT_EQ(result, tq::quelt_sdk::kCachedImageLoaded);
    EXPECT_EQ(spec.width, 4);
    ASSERT_NE(hold.image, nullptr);
    float rgba[4];
    // 0.6 * 4 = 2.4, which falls in pixel 2.
    impl_imageRgbaNearest(hold.image, 0.6f, 0.5f, rgba);
    EXPECT_EQ(rgba[0], 2.0f);
    impl_imageRgbaBilinear(hold.image, 0.5f, 0.5f, rgba); // between pixels 1 and 2
    EXPECT_FLOAT_EQ(rgba[0], 1.5f);
    impl_imageRgbaBicubic(hold.image, 0.5f, 0.5f, rgba);
    // Green is the same in every pixel, so getting 0.5 back shows that the bicubic weights sum to
    // one.
    EXPECT_FLOAT_EQ(rgba[1], 0.5f);
    impl_imageRgbaNearest(nullptr, 0.5f, 0.5f, rgba);
    EXPECT_EQ(rgba[0], 0.0f);

    // A second reader shares the image.
    tq::quelt_sdk::CachedImage second;
    ASSERT_TRUE(impl_imageCacheRead(&second, &spec, &result, tq::String(file.c_str()), false));
    EXPECT_EQ(result, tq::quelt_sdk::kCachedImageCached);
    EXPECT_EQ(second.image, hold.image);
    impl_imageCacheDetach(&second);
    impl_imageCacheDetach(&hold);
    // Detaching clears the pointer, which is what lets the same holder be detached again or reused
    // for the next read.
    EXPECT_EQ(hold.image, nullptr);
    impl_imageCacheDetach(&hold); // nothing held: nothing happens

    EXPECT_FALSE(impl_imageCacheRead(&hold, &spec, &result, tq::String(dir.file("missing.exr").c_str()), false));
    EXPECT_EQ(result, tq::quelt_sdk::kCachedImageNotFound);
    EXPECT_EQ(hold.image, nullptr);
}

} // namespace
