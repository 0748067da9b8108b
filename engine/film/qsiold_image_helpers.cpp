// The legacy film's image helpers: the reduction's energy adjustment and the
// antialiasing recovery on its band threads.

#include "engine/film/aa_recovery_pixel.h"
#include "engine/film/qsi_old.h"
#include "engine/threads/types_old.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tq::quelt {

float QsiOld::AdjustEnergy(Array<float, 8> const& around, float centre)
{
    if (double(centre) < 1e-6)
        return 1.0f;
    float const inv = float(1.0 / (double(centre) * double(centre)));
    float const quarter = 0.25f * centre;
    float const spread = (0.75f * centre) * (0.75f * centre);
    float w = 1.0f;
    float sum = 0.0f;
    unsigned int count = 0;
    for (float x : around) {
        if (x > centre) {
            w -= 0.4f;
        } else {
            if (x > quarter)
                w -= 0.4f * (x - quarter) * (x - quarter) / spread;
            sum += x * x * inv;
            ++count;
        }
    }
    if (w < 0.25f)
        return 1.0f;
    float const mean = sum / float(count);
    float const rms = mean < FLT_MIN ? 0.0f : std::sqrt(mean);
    return w * rms + (1.0f - w);
}

void QsiOld::AntialiasingRecoverySpatialDomain(ThreadImageRegionOld& band, Vector2d<float3, true>& out,
                                               Vector2d<float3, true> const& guide,
                                               Vector2d<float3, true> const& target)
{
    // The border rule belongs to the rectangle all bands cover: sharing
    // moves a band's end row, never the rectangle's. A tile smaller than the
    // work images stops at its own last row rather than read the rows a
    // previous tile left below it.
    unsigned int const width = band.end.x;
    unsigned int const height =
        band.system != nullptr && band.system->end.y != 0 ? std::min(band.system->end.y, guide.height) : guide.height;
    unsigned int const stride = guide.width;
    for (;;) {
        band.shareJob();
        if (band.current.y >= band.end.y)
            break;
        unsigned int const y = band.current.y;
        for (unsigned int x = 0; x < width; ++x)
            out(x, y) = aa::RecoverPixel(guide.data, target.data, stride, width, height, x, y);
        band.current = uint2{0, y + 1};
    }
}

void QsiOld::EM(float3& axis, Array<float3, 9> const& colours, unsigned int iterations)
{
    aa::PrincipalAxis(axis, colours, iterations);
}

bool QsiOld::ExtremeColors(unsigned int& minIndex, unsigned int& maxIndex, Array<float3, 9> const& colours,
                           float3 axis, float lineThreshold, float minSpread)
{
    return aa::Extremes(minIndex, maxIndex, colours, axis, lineThreshold, minSpread);
}

float QsiOld::Sobel(Array<float3, 9> const& colours)
{
    return aa::EdgeEnergy(colours);
}

} // namespace tq::quelt
