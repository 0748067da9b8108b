// Texture images: storage, the two lookups and the writers.

#include "engine/images/image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

using tq::String;
using tq::quelt::float2;
using tq::quelt::Image;

// A Float3 image whose pixel (x, y) is (x, y, 10 x + y).
void makeRamp(Image& image, std::uint32_t w, std::uint32_t h)
{
    image.create({w, h}, Image::Float3);
    auto* p = reinterpret_cast<float*>(image.data.data);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float* q = p + (std::size_t(y) * w + x) * 3;
            q[0] = float(x);
            q[1] = float(y);
            q[2] = float(10 * x + y);
        }
    }
}

TEST(TextureImage, Bilinear)
{
    Image image;
    makeRamp(image, 4, 3);
    struct Case {
        char const* what;
        float u, v;
        float r, g;
    };
    Case const cases[] = {
        {"pixel centre", 2.5f, 1.5f, 2.0f, 1.0f},
        {"between columns", 2.0f, 1.5f, 1.5f, 1.0f},
        {"wraps in x", 0.25f, 1.5f, 0.25f * 3.0f, 1.0f}, // last column with 0.25
        {"wraps at the right edge", 3.75f, 1.5f, 0.75f * 3.0f, 1.0f},
        {"clamps at the top", 1.5f, 0.25f, 1.0f, 0.0f},
        {"clamps at the bottom", 1.5f, 2.9f, 1.0f, 2.0f},
        {"u = width", 4.0f, 1.5f, 1.5f, 1.0f}, // read as 0: half column 3, half column 0
        {"negative u", -3.5f, 1.5f, 0.0f, 1.0f}, // -3.5 wraps to 0.5
        {"huge v", 1.5f, 1e30f, 1.0f, 2.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        float rgba[4];
        image.rgbaBilinear(rgba, float2{c.u, c.v});
        EXPECT_NEAR(rgba[0], c.r, 1e-5);
        EXPECT_NEAR(rgba[1], c.g, 1e-5);
        EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    }
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    for (float2 uv : {float2{nan, nan}, float2{inf, -inf}, float2{1e30f, -1e30f}}) {
        float rgba[4];
        image.rgbaBilinear(rgba, uv);
        image.rgbaBicubic(rgba, uv);
        EXPECT_TRUE(std::isfinite(rgba[0]));
    }
}

TEST(TextureImage, Bicubic)
{
    Image constant;
    constant.create({5, 4}, Image::Float);
    for (std::uint32_t i = 0; i < 20; ++i)
        reinterpret_cast<float*>(constant.data.data)[i] = 0.25f;
    for (float2 uv : {float2{0.1f, 0.1f}, float2{2.5f, 1.5f}, float2{4.9f, 3.9f}}) {
        float rgba[4];
        constant.rgbaBicubic(rgba, uv);
        EXPECT_NEAR(rgba[0], 0.25f, 1e-6);
        EXPECT_NEAR(rgba[2], 0.25f, 1e-6);
        EXPECT_FLOAT_EQ(rgba[3], 1.0f);
        constant.rgbaBilinear(rgba, uv);
        EXPECT_NEAR(rgba[1], 0.25f, 1e-6);
    }

    // One bright pixel at (2, 2) on black: 2/3 of 2/3 at its centre; the
    // bottom row is mixed in near the top.
    Image spot;
    spot.create({5, 5}, Image::Float4);
    auto* p = reinterpret_cast<float*>(spot.data.data);
    std::fill(p, p + 5 * 5 * 4, 0.0f);
    p[(2 * 5 + 2) * 4] = 1.0f;
    p[(4 * 5 + 1) * 4 + 1] = 1.0f; // green at (1, 4), bottom row
    float rgba[4];
    spot.rgbaBicubic(rgba, float2{2.5f, 2.5f});
    EXPECT_NEAR(rgba[0], 4.0f / 9.0f, 1e-5);
    spot.rgbaBicubic(rgba, float2{1.5f, 0.5f});
    EXPECT_NEAR(rgba[1], 2.0f / 3.0f / 6.0f, 1e-5);
}

// The first half pixel of each side lies in the spline's span from the last
// pixel's centre to the first's, so the lookup runs on across the seam
// where the image wraps: on the seam itself the bright first column and the
// dark last one weigh alike (23/48 each of the four B-spline weights at
// one half), and just either side of it the values meet.
TEST(TextureImage, BicubicIsContinuousAcrossTheSeam)
{
    Image column;
    column.create({5, 5}, Image::Float);
    auto* p = reinterpret_cast<float*>(column.data.data);
    for (std::uint32_t i = 0; i < 25; ++i)
        p[i] = i % 5 == 0 ? 1.0f : 0.0f;
    float rgba[4];
    column.rgbaBicubic(rgba, float2{0.0f, 2.5f});
    EXPECT_NEAR(rgba[0], 23.0f / 48.0f, 1e-5);
    float before[4], after[4];
    column.rgbaBicubic(before, float2{5.0f - 1e-3f, 0.25f});
    column.rgbaBicubic(after, float2{1e-3f, 0.25f});
    EXPECT_NEAR(before[0], after[0], 2e-3);
    // Rows wrap alike: the top quarter pixel of a bright first row.
    Image row;
    row.create({4, 4}, Image::Float);
    auto* q = reinterpret_cast<float*>(row.data.data);
    for (std::uint32_t i = 0; i < 16; ++i)
        q[i] = i < 4 ? 1.0f : 0.0f;
    row.rgbaBicubic(before, float2{1.5f, 4.0f - 1e-3f});
    row.rgbaBicubic(after, float2{1.5f, 1e-3f});
    EXPECT_NEAR(before[0], after[0], 2e-3);
    EXPECT_NEAR(after[0], 23.0f / 48.0f, 2e-3);
}

TEST(TextureImage, CreateAndEightBitFetch)
{
    Image image;
    image.create({2, 2}, Image::Float3);
    unsigned char* const buffer = image.data.data;
    buffer[0] = 42;
    image.create({2, 2}, Image::Float3);
    EXPECT_EQ(image.data.data, buffer);
    EXPECT_EQ(image.data.data[0], 42);
    image.create({2, 2}, Image::EnumTypeData(5));
    EXPECT_EQ(image.data.data, nullptr);
    image.create({65536, 65536}, Image::Rgba8); // 2^34 values
    EXPECT_EQ(image.data.data, nullptr);
    float rgba[4];
    image.rgbaBilinear(rgba, float2{0.5f, 0.5f}); // no storage: reads 0
    EXPECT_EQ(rgba[0], 0.0f);

    image.create({1, 1}, Image::Rgb8);
    image.data.data[0] = 255;
    image.data.data[1] = 51;
    image.data.data[2] = 0;
    image.rgbaBilinear(rgba, float2{0.5f, 0.5f});
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.2f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
}

TEST(TextureImage, Save)
{
    tq_test::TempDir const tmp("texture-image");
    std::filesystem::path const dir = tmp.path();
    tq::quelt::Rgb const pixels[6] = {{0.5f, 0.25f, 1.0f}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 0}, {1, 0, 0}};
    tq::quelt::uint2 const size{3, 2};

    std::string const exr = (dir / "plain.exr").string();
    ASSERT_TRUE(Image::Save(String(exr.c_str()), pixels, size, String()));
    auto in = OIIO::ImageInput::open(exr);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().nchannels, 3);
    EXPECT_EQ(in->spec().format, OIIO::TypeDesc::FLOAT);
    in->close();

    std::string const png = (dir / "encoded.png").string();
    ASSERT_TRUE(Image::Save(String(png.c_str()), pixels, size, String("sRGB")));
    in = OIIO::ImageInput::open(png);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().nchannels, 4);
    EXPECT_EQ(in->spec().format, OIIO::TypeDesc::UINT8);
    unsigned char bytes[24];
    ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, bytes));
    EXPECT_EQ(bytes[0], 188); // 0.5 encoded
    EXPECT_EQ(bytes[3], 255);
    in->close();

    std::string const refused = (dir / "refused.png").string();
    EXPECT_FALSE(Image::Save(String(refused.c_str()), pixels, size, String("no such space")));
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(Image::Save(String((dir / "x.unknownext").string().c_str()), pixels, size, String()));
    std::filesystem::remove_all(dir);
}

} // namespace
