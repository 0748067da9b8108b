// Sensor noise. Each pixel seeds its own generator from its index, so the
// workers share no random state and the result does not depend on how the
// image is split among them.

#include "engine/film/image_noise.h"

#include "engine/images/bivariate_normal.h"
#include "engine/images/rng.h"
#include "engine/threads/thread_pool.h"
#include "engine/threads/types.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Both noise kinds pass their draws through here, so a tail of the bell curve cannot leave the
// display range.
float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

void ImageNoise::compute(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                         GuiParameters const& parameters)
{
    // The settings go into the members first because the calls below take no strengths: run reads
    // them from the object. A direct call to gaussian or poisson therefore uses whatever the
    // members hold.
    gaussianStrength = parameters.gaussianStrength;
    poissonStrength = parameters.poissonStrength;
    chromaticity = parameters.chromaticity;
    type = parameters.type;
    if (type == 2)
        poisson(out, in, seed);
    else if (type == 1)
        gaussian(out, in, seed);
}

void ImageNoise::gaussian(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                          unsigned int workers)
{
    run<false>(out, in, seed, workers);
}

void ImageNoise::poisson(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                         unsigned int workers)
{
    run<true>(out, in, seed, workers);
}

template <bool Poisson>
void ImageNoise::run(Vector2d<float3, true>& out, Vector2d<float3, true> const& in, unsigned int seed,
                     unsigned int workers)
{
    if (in.width == 0 || in.height == 0)
        return;
    ThreadPool<ThreadRegion> pool;
    if (!pool.create(workers, false))
        return;
    // The rectangle is shared out before the run, and the returned count tells the pool how many
    // workers to run.
    unsigned int const busy = pool.shareRegion(uint2{0, 0}, uint2{in.width, in.height}, false);
    float const gs = gaussianStrength;
    float const ps = poissonStrength;
    float const chroma = chromaticity;
    pool.run(
        [&](ThreadRegion& region) {
            std::uint32_t const width = in.width;
            // The output may be wider than the input, so its rows are stepped with its own width.
            std::uint32_t const outWidth = out.width;
            while (region.current < region.end) {
                std::uint32_t const x = region.x;
                std::uint32_t const y = region.y;
                float3 p = in.data[std::size_t(y) * width + x];
                // The seed is widened before the shift so that its high bits survive. The low 26
                // bits hold the pixel index, which keeps the values of different seeds apart for
                // images of up to 8192 x 8192 pixels. In an image 1920 wide, pixel (5, 2) adds
                // 3845.
                Rng g(0, (std::uint64_t(seed) << 26) + std::uint32_t(y * width + x));
                float3 n;
                if constexpr (Poisson) {
                    // A negative value has no shot noise of its own: it is
                    // drawn with deviation 0.
                    auto deviation = [ps](float v) {
                        // The deviation grows with the root of the value: 0.25 at strength 0.1
                        // gives 0.5 * 0.1 = 0.05.
                        return v < FLT_MIN ? 0.0f : std::sqrt(v) * ps;
                    };
                    // The cap replaces p itself, so the luminance step below also measures from
                    // the capped value.
                    p = float3{std::min(p.x, 0.9999f), std::min(p.y, 0.9999f), std::min(p.z, 0.9999f)};
                    n.x = clamp01(BivariateNormal::SampleGaussian(g, p.x, deviation(p.x)));
                    n.y = clamp01(BivariateNormal::SampleGaussian(g, p.y, deviation(p.y)));
                    n.z = clamp01(BivariateNormal::SampleGaussian(g, p.z, deviation(p.z)));
                } else {
                    n.x = clamp01(BivariateNormal::SampleGaussian(g, p.x, gs));
                    n.y = clamp01(BivariateNormal::SampleGaussian(g, p.y, gs));
                    n.z = clamp01(BivariateNormal::SampleGaussian(g, p.z, gs));
                }
                // The noise as one luminance change, weighted as in Rec. 709. Adding it equally to
                // the three channels gives colourless noise. With p at 0.5 throughout and n =
                // (0.6, 0.5, 0.5), l is 0.02126 and m is 0.52126 in each channel; chroma 0.5 then
                // yields about (0.5606, 0.5106, 0.5106).
                float const l = 0.2126f * (n.x - p.x) + 0.7152f * (n.y - p.y) + 0.0722f * (n.z - p.z);
                float3 const m{clamp01(p.x + l), clamp01(p.y + l), clamp01(p.z + l)};
                out.data[std::size_t(y) * outWidth + x] =
                    float3{chroma * n.x + (1.0f - chroma) * m.x, chroma * n.y + (1.0f - chroma) * m.y,
                           chroma * n.z + (1.0f - chroma) * m.z};
                // The counter ends the loop while x and y address the pixel, so they must advance
                // together; x wraps at the region's own edge, not the image's.
                ++region.current;
                if (++region.x >= region.regionX1) {
                    region.x = region.regionX0;
                    ++region.y;
                }
            }
        },
        busy);
}

template void ImageNoise::run<false>(Vector2d<float3, true>&, Vector2d<float3, true> const&, unsigned int,
                                     unsigned int);
template void ImageNoise::run<true>(Vector2d<float3, true>&, Vector2d<float3, true> const&, unsigned int,
                                    unsigned int);

} // namespace tq::quelt
