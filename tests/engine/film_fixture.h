#pragma once

// A film on the processor with the sample counts its solver's subclass would
// add, an identity tone mapper, and helpers to fill and compare images.

#include "core/containers/quelt_arrays.h"
#include "engine/camera/tonemapping.h"
#include "engine/film/qsi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace film_test {

using tq::String;
using tq::quelt::float3;
using tq::quelt::float4;
using tq::quelt::Rgba8;
using tq::quelt::uint2;
using tq::quelt::Vector2d;

class Identity final : public tq::quelt::Tonemapping {
public:
    float3 onCompute(float3 xyz) const override { return xyz; }
};

// A film whose guide slots answer what the test asks.
class TestFilm : public tq::quelt::qsi::Qsi {
public:
    bool denoise = false;
    int asked2x2 = 0;
    int asked1x1from2x2 = 0;

    bool onGenerateAlbedoAndNormalImages2x2() override
    {
        ++asked2x2;
        return denoise;
    }
    bool onGenerateAlbedoAndNormalImages1x1_from2x2() override
    {
        ++asked1x1from2x2;
        return denoise;
    }

    // Processor mode with sample counts, as the solver's film has them.
    bool createCpu(uint2 size, char const* alphaModeText = "none")
    {
        return create(size, String(alphaModeText), nullptr, nullptr, nullptr) && sampleCounts.create(size);
    }
};

template <class T>
void fill(Vector2d<T, true>& image, T value)
{
    for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i)
        image.data[i] = value;
}

template <class T>
bool sameBytes(Vector2d<T, true> const& a, Vector2d<T, true> const& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.data, b.data, sizeof(T) * std::size_t(a.width) * a.height) == 0;
}

inline ::testing::AssertionResult near3(float3 a, float3 b, float tolerance)
{
    if (std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance && std::abs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

} // namespace film_test
