// Height maps read from image files: the mean of the first three channels,
// optionally mapped onto a height range.

#include "engine/geometry/height_map.h"
#include "tests/support/temp_dir.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using tq::quelt::HeightMap;

// Writes interleaved float texels as an EXR file and returns its path. The texels array must hold
// width * height * channels values. The directory is static, so every call shares it and a
// repeated name means the same file; each image therefore gets its own name.
std::string writeImage(char const* name, int width, int height, int channels, float const* texels)
{
    static tq_test::TempDir const dir("height-map");
    std::string const path = dir.file(std::string(name) + ".exr");
    auto out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out);
    OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::FLOAT);
    EXPECT_TRUE(out->open(path, spec));
    EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, texels));
    out->close();
    return path;
}

TEST(HeightMapImage, MeanOfTheFirstThreeChannels)
{
    // Two texels of RGBA: alpha never counts.
    float const texels[] = {0.3f, 0.6f, 0.9f, 100.f, 1.5f, 3.0f, 4.5f, 100.f};
    std::string const path = writeImage("hm_rgba", 2, 1, 4, texels);
    HeightMap map;
    // With mapping off, the range -1 to 1 has no effect and the raw means come back: (1.5 + 3.0 +
    // 4.5) / 3 = 3.0, well outside it.
    ASSERT_TRUE(map.loadImage(tq::String(path.c_str()), -1.f, 1.f, false));
    ASSERT_EQ(map.width(), 2u);
    ASSERT_EQ(map.height(), 1u);
    EXPECT_FLOAT_EQ(map.getValue(0, 0), 0.6f);
    EXPECT_FLOAT_EQ(map.getValue(1, 0), 3.0f);

    // Mapped onto [-1, 1] after clamping the mean to [0, 1].
    ASSERT_TRUE(map.loadImage(tq::String(path.c_str()), -1.f, 1.f, true));
    // The mean 0.6 maps to -1 + 0.6 * 2 = 0.2. The other mean, 3.0, is clamped to 1 first and
    // lands on the top of the range.
    EXPECT_NEAR(map.getValue(0, 0), 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(map.getValue(1, 0), 1.f);
    std::remove(path.c_str());

    float const grey[] = {0.25f, 0.5f, 0.75f, 1.f};
    std::string const single = writeImage("hm_grey", 2, 2, 1, grey);
    // With one channel the mean is that channel alone: the last texel stays 1, not a third of it.
    ASSERT_TRUE(map.loadImage(tq::String(single.c_str()), 0.f, 1.f, false));
    EXPECT_FLOAT_EQ(map.getValue(1, 1), 1.f);
    std::remove(single.c_str());

    EXPECT_FALSE(map.loadImage(tq::String("/nonexistent/height.exr"), 0.f, 1.f, false));
}

TEST(HeightMapImage, MoreThanFourChannelsLeaveTheMapEmpty)
{
    HeightMap map;
    float const grey[] = {0.25f, 0.5f, 0.75f, 1.f};
    std::string const single = writeImage("hm_grey_first", 2, 2, 1, grey);
    // Fills the map first, so that the refusal below has a 2 by 2 image to clear.
    ASSERT_TRUE(map.loadImage(tq::String(single.c_str()), 0.f, 1.f, false));
    std::remove(single.c_str());

    float texels[2 * 2 * 5];
    for (float& t : texels)
        t = 0.5f;
    std::string const five = writeImage("hm_five", 2, 2, 5, texels);
    EXPECT_FALSE(map.loadImage(tq::String(five.c_str()), 0.f, 1.f, true));
    EXPECT_EQ(map.width(), 0u);
    EXPECT_EQ(map.height(), 0u);
    EXPECT_EQ(map.heights.data, nullptr);
    std::remove(five.c_str());
}

} // namespace
