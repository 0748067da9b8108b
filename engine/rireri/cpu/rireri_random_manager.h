#pragma once

// The sample source of one path slot. A pixel sample takes its first
// `Dimensions` sequence numbers from the shared permuted Halton set, one
// dimension per request; every later sequence request, and every request of
// the random family, comes from the slot's own PCG32 stream (XSH-RR, 64-bit
// state). Materials and emitters see only the RandomManager interface and
// never know which kind of number they got.
//
// A draw evaluates only the dimensions it takes, straight into its result:
// a 2D draw both of its dimensions in one call, a single draw its one. A
// Halton value is a function of the dimension and the sequence index alone,
// so nothing is kept between draws and a caller that moves `dimension` or
// `haltonIndex` itself still gets the sampler's numbers. The stages, which
// hold the final class, draw inline without a virtual call; a draw through
// the interface is a virtual call and a jump to the dimension's own
// evaluation. The values and their order are those of one
// Halton_sampler64::sample per request.

#include "engine/rireri/cpu/halton_sampler.h"
#include "engine/sampling/random_manager.h"

#include <bit>
#include <cstdint>

namespace tq::quelt {

namespace impl {

// Clamps a raster coordinate into pixel p, in float arithmetic: below p (or
// not a number) gives p, p + 1 or more the largest float below p + 1.
inline float clampIntoPixel(float v, unsigned p) noexcept
{
    float const low = static_cast<float>(p);
    if (!(v >= low))
        return low;
    float const high = low + 1.f;
    if (v >= high)
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(high) - 1u);
    return v;
}

} // namespace impl

template <unsigned Dimensions>
class RireriRandomManager final : public RandomManager {
public:
    // The published PCG32 default, with no Halton data yet: until the slot is
    // seeded every sequence request is answered from the stream.
    static constexpr std::uint64_t defaultState = 0xEA1B84321029EE21ULL;
    static constexpr std::uint64_t defaultIncrement = 0xB47C73972972B7B7ULL;
    // The stream's linear congruential step.
    static constexpr std::uint64_t multiplier = 6364136223846793005ULL;

    std::uint32_t uniformUint() override { return next(); }

    std::uint32_t uniformUint(unsigned int n) override
    {
        // An empty range takes no draw.
        if (n == 0)
            return 0;
        std::uint32_t const threshold = (0u - n) % n;
        for (;;) {
            std::uint32_t const r = next();
            if (r >= threshold)
                return r % n;
        }
    }

    double uniformDouble() override { return sequenceDouble(); }

    double2 uniformDouble2() override
    {
        double2 v;
        v.x = sequenceDouble();
        v.y = sequenceDouble();
        return v;
    }

    float uniformFloat() override { return sequenceFloat(); }

    float2 uniformFloat2() override
    {
        // Below the last dimension, the jump to the pair's own evaluation is
        // the whole of the draw.
        std::uint32_t const d = dimension;
        if (d + 1 < Dimensions) [[likely]] {
            dimension = d + 2;
            return halton->sampler.sampleFloat2(d, haltonIndex);
        }
        // Past the last dimension, two stream draws, x first, as inline as
        // the stream's single draws.
        if (d >= Dimensions) {
            float2 v;
            v.x = randomFloat();
            v.y = randomFloat();
            return v;
        }
        return lastAndStreamFloat2();
    }

    float uniformRandomFloat() override { return randomFloat(); }

    float2 uniformRandomFloat2() override
    {
        float2 v;
        v.x = randomFloat();
        v.y = randomFloat();
        return v;
    }

    float3 uniformRandomFloat3() override
    {
        float3 v;
        v.x = randomFloat();
        v.y = randomFloat();
        v.z = randomFloat();
        return v;
    }

    double uniformRandomDouble() override { return randomDouble(); }

    double2 uniformRandomDouble2() override
    {
        double2 v;
        v.x = randomDouble();
        v.y = randomDouble();
        return v;
    }

    // Seeds the stream the published way: increment 2·sequence + 1, the
    // state stepped once from 0, the initial state added, stepped again.
    void seed(std::uint64_t initialState, std::uint64_t sequence) noexcept
    {
        rngInc = (sequence << 1) | 1u;
        rngState = 0;
        next();
        rngState += initialState;
        next();
    }

    // The fixed seed of slot k of a path thread, with the solver's Halton
    // data; every thread start, abort and first-phase iteration restores it.
    void seedSlot(unsigned k, HaltonData const* data) noexcept
    {
        rngState = 0xE22D15F483D6ABF7ULL + std::uint64_t(k) * 0xB0A3E85A992AFE5CULL;
        rngInc = 2 * std::uint64_t(k) + 1;
        halton = data;
    }

    // Back to the state of a freshly allocated slot.
    void resetToDefault() noexcept
    {
        rngState = defaultState;
        rngInc = defaultIncrement;
        haltonIndex = 0;
        dimension = Dimensions;
        halton = nullptr;
    }

    // First-phase samples restart each pixel's stream from the pixel itself,
    // so that a pixel's noise does not depend on which thread rendered it.
    void reseedFromPixel(uint2 pixel) noexcept
    {
        std::uint32_t a = 0 * 1664525u + 1013904223u;
        std::uint32_t b = pixel.x * 1664525u + 1013904223u;
        std::uint32_t c = pixel.y * 1664525u + 1013904223u;
        a += b * c;
        b += c * a;
        c += a * b;
        a ^= a >> 16;
        b ^= b >> 16;
        c ^= c >> 16;
        a += b * c;
        b += c * a;
        c += a * b;
        seed(c, std::uint64_t(a) + std::uint64_t(b) * 65536u);
    }

    // Starts sample `sampleNumber` of the pixel and returns its raster
    // position inside the pixel. The caller sets `dimension` to 0 first, so
    // the position takes dimensions 0 and 1.
    float2 initializePixel(unsigned long long sampleNumber, uint2 pixel) noexcept
    {
        return initializePixelAt(halton->enumeration.index(sampleNumber, pixel.x, pixel.y), pixel);
    }

    // The same from the sample's sequence index, for a caller that keeps the
    // pixel's index offset (Halton_enum::offset) over its samples.
    float2 initializePixelAt(std::uint64_t index, uint2 pixel) noexcept
    {
        Halton_enum const& e = halton->enumeration;
        haltonIndex = index;
        float2 p;
        p.x = impl::clampIntoPixel(sequenceFloat() * e.extentX, pixel.x);
        p.y = impl::clampIntoPixel(sequenceFloat() * e.extentY, pixel.y);
        return p;
    }

    // Moves past `count` sequence draws whose values are not needed, leaving
    // the source where the draws would have left it: a quasi-random dimension
    // is passed over, a stream draw still steps the stream.
    void skipSequence(unsigned count) noexcept
    {
        // Wholly below the last dimension, as nearly every skip is: the
        // dimension moves and nothing else happens.
        if (dimension + count <= Dimensions) [[likely]] {
            dimension += count;
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            if (dimension < Dimensions)
                ++dimension;
            else
                next();
        }
    }

    // A 2D draw takes two sequence draws: the quasi-random dimensions are
    // passed over at once, nothing evaluated, and the stream steps once a
    // draw beyond them.
    void skipFloat(unsigned count) override { skipSequence(count); }

    void skipFloat2(unsigned count) override
    {
        unsigned draws = 2 * count;
        // Wholly below the last dimension, as a hit's skips nearly always
        // are: the dimension moves and nothing else happens.
        if (dimension + draws <= Dimensions) [[likely]] {
            dimension += draws;
            return;
        }
        if (dimension < Dimensions) {
            unsigned const inside = draws < Dimensions - dimension ? draws : Dimensions - dimension;
            dimension += inside;
            draws -= inside;
        }
        for (; draws > 0; --draws)
            next();
    }

    // Moves the stream past `count` random-family draws whose values nobody
    // reads: the state steps as the draws would have stepped it, without
    // their output permutation and conversion.
    void skipRandom(unsigned count) noexcept
    {
        for (unsigned i = 0; i < count; ++i)
            rngState = rngState * multiplier + rngInc;
    }

    // One raw 32-bit PCG32 output.
    std::uint32_t next() noexcept
    {
        std::uint64_t const old = rngState;
        rngState = old * multiplier + rngInc;
        std::uint32_t const xorShifted = static_cast<std::uint32_t>(((old >> 18) ^ old) >> 27);
        std::uint32_t const rot = static_cast<std::uint32_t>(old >> 59);
        return std::rotr(xorShifted, static_cast<int>(rot));
    }

    std::uint64_t rngState = defaultState;
    std::uint64_t rngInc = defaultIncrement; // always odd: selects the stream
    std::uint64_t haltonIndex = 0;
    std::uint32_t dimension = Dimensions;
    HaltonData const* halton = nullptr;

private:
    // The largest float below 2^-32: a draw that rounds up to 2^32 still
    // stays below 1.
    float randomFloat() noexcept { return static_cast<float>(next()) * std::bit_cast<float>(0x2F7FFFFFu); }
    // Just above 2^-32; the largest draw gives 1 - 2^-52.
    double randomDouble() noexcept
    {
        return static_cast<double>(next()) * std::bit_cast<double>(std::uint64_t(0x3DF00000000FFFFFULL));
    }

    // The 2D draw that starts at the last dimension: its Halton number and a
    // stream draw. Out of line, so that the other 2D draws keep no frame of
    // their own and the one below the last dimension ends in a jump.
    [[gnu::noinline]] float2 lastAndStreamFloat2() noexcept
    {
        float2 v;
        v.x = static_cast<float>(haltonNext());
        v.y = randomFloat();
        return v;
    }

    // The Halton number of the next dimension (below Dimensions).
    double haltonNext() noexcept
    {
        std::uint32_t const d = dimension;
        dimension = d + 1;
        return halton->sampler.sample(d, haltonIndex);
    }

    double sequenceDouble() noexcept
    {
        // Past the last quasi-random dimension the stream answers, and keeps
        // answering until the next pixel sample: there is no wrap-around.
        if (dimension < Dimensions)
            return haltonNext();
        return randomDouble();
    }

    float sequenceFloat() noexcept
    {
        if (dimension < Dimensions)
            return static_cast<float>(haltonNext());
        return randomFloat();
    }
};

extern template class RireriRandomManager<256u>;

} // namespace tq::quelt
