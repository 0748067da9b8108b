// A texture's linear copy held a byte a channel where its texels allow it:
// lookups must give the bits the float copy gives, and any image whose
// values are not 256 levels a channel, or whose conversion mixes channels,
// must keep its floats.

#include "core/io/linear_texels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tq::imageio::LinearTexel;
using tq::imageio::LinearTexels;

// The sRGB curve, channel by channel.
struct SrgbCurve final : tq::imageio::Processor {
    void apply(float* rgb) const override
    {
        for (int c = 0; c < 3; ++c)
            rgb[c] = rgb[c] <= 0.04045f ? rgb[c] / 12.92f : std::pow((rgb[c] + 0.055f) / 1.055f, 2.4f);
    }
};

// A conversion whose red depends on green: equal red bytes can part.
struct MixesChannels final : tq::imageio::Processor {
    void apply(float* rgb) const override { rgb[0] = 0.75f * rgb[0] + 0.25f * rgb[1]; }
};

constexpr std::uint32_t kWidth = 7, kHeight = 5;

std::unique_ptr<LinearTexel[]> texelsOf(std::vector<LinearTexel> const& values)
{
    std::unique_ptr<LinearTexel[]> texels = LinearTexels::room(kWidth, kHeight, 1 << 20);
    std::memcpy(texels.get(), values.data(), values.size() * sizeof(LinearTexel));
    return texels;
}

// Eight-bit texels with every channel different and alpha below one.
std::vector<LinearTexel> eightBit()
{
    std::vector<LinearTexel> values(kWidth * kHeight);
    for (std::uint32_t i = 0; i < values.size(); ++i)
        values[i] = {{float((i * 37) % 256) / 255.0f, float((i * 91 + 13) % 256) / 255.0f,
                      float((255 - i * 5) % 256) / 255.0f, float(200 + i) / 255.0f}};
    return values;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

TEST(LinearTexels, CompactWhereEveryByteConvertsToOneValueAndLookupsKeepTheFloatsBits)
{
    SrgbCurve const srgb;
    MixesChannels const mixes;
    struct Case {
        char const* what;
        std::vector<LinearTexel> values;
        tq::imageio::Processor const* toLinear;
        bool compact;
    };
    std::vector<LinearTexel> between = eightBit();
    between[11].c[1] = 0.3f;  // not k / 255, and in the byte of the next
    between[12].c[1] = 77.0f / 255.0f;
    std::vector<LinearTexel> bright = eightBit();
    bright[3].c[2] = 1.5f;  // beyond the range a byte encodes
    std::vector<LinearTexel> deep = eightBit();
    deep[0].c[0] = 1000.0f / 65535.0f;  // two sixteen-bit values that round to one byte
    deep[1].c[0] = 1001.0f / 65535.0f;
    std::vector<LinearTexel> oneRed = eightBit();  // one red byte beside many greens
    for (LinearTexel& texel : oneRed)
        texel.c[0] = 100.0f / 255.0f;
    std::vector<LinearTexel> nan = eightBit();
    nan[4].c[3] = std::nanf("");
    Case const cases[] = {
        {"eight bits through the sRGB curve", eightBit(), &srgb, true},
        {"one red byte through a conversion that mixes channels", oneRed, &mixes, false},
        {"one red byte through the sRGB curve", oneRed, &srgb, true},
        {"a value between bytes beside its byte's own", between, &srgb, false},
        {"a value beyond one", bright, &srgb, false},
        {"sixteen bits sharing a byte", deep, &srgb, false},
        {"a NaN alpha", nan, &srgb, false},
    };
    float const coordinates[] = {0.0f, 1e-4f, 0.07f, 0.2f, 0.5f, 0.64f, 0.93f, 0.9999999f};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LinearTexels const> const copy =
            LinearTexels::convert(texelsOf(c.values), kWidth, kHeight, *c.toLinear);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->compact(), c.compact);
        EXPECT_EQ(copy->texelBytes(), std::uint64_t(kWidth) * kHeight * (c.compact ? 4 : 16));

        // What the float copy holds and gives: the same conversion, the
        // cache's filters over plain texels.
        std::vector<LinearTexel> want = c.values;
        c.toLinear->applyEach(want[0].c, want.size(), sizeof(LinearTexel));
        auto const fetch = [&want](std::uint32_t x, std::uint32_t y) -> LinearTexel const& {
            return want[y * kWidth + x];
        };
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(sameBits(copy->at(x, y).c[k], want[y * kWidth + x].c[k])) << x << " " << y;
        for (float s : coordinates) {
            for (float t : coordinates) {
                SCOPED_TRACE(std::to_string(s) + ", " + std::to_string(t));
                float seen[4], expected[4];
                copy->nearest(s, t, seen);
                LinearTexel const& nearest = fetch(tq::imageio::linear_texels::pixelOf(s, float(kWidth), kWidth),
                                                   tq::imageio::linear_texels::pixelOf(t, float(kHeight), kHeight));
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(sameBits(seen[k], nearest.c[k])) << "nearest " << k;
                copy->bilinear(s, t, seen);
                tq::texel_filter::bilinear(s * float(kWidth), t * float(kHeight), kWidth, kHeight, fetch, expected);
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(sameBits(seen[k], expected[k])) << "bilinear " << k;
                copy->bicubic(s, t, seen);
                tq::texel_filter::bicubic(s * float(kWidth), t * float(kHeight), kWidth, kHeight, fetch, expected);
                for (int k = 0; k < 4; ++k)
                    EXPECT_TRUE(sameBits(seen[k], expected[k])) << "bicubic " << k;
            }
        }
    }
}

} // namespace
