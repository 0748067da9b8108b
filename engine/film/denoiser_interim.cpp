// Stand-in for the denoiser. The guide images are built as they will be; not
// done yet: the denoising filter itself, so Compute1x1 and Compute2x2 leave
// the image as it was and answer false (the film then logs that the denoiser
// failed and finishes the image undenoised).

#include "engine/film/denoiser.h"

#include <algorithm>

namespace tq::quelt::qsi {

namespace {

// Brings the half sums to float, so that the adding and scaling below run at float precision.
float3 toFloat(half3 h)
{
    return {float(h.x), float(h.y), float(h.z)};
}

// Used for albedo only; normal components may be negative and pass unlimited.
float limit01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace

void Denoiser::GenerateAlbedoAndNormalForDenoiser2x2(Vector2d<float3, true>& albedo, Vector2d<float3, true>& normal,
                                                     Vector2d<half3, true> const& albedoSums,
                                                     Vector2d<half3, true> const& normalSums,
                                                     Vector2d<unsigned int, true> const& sampleCounts)
{
    for (std::uint32_t v = 0; v < sampleCounts.height * 2; ++v) {
        for (std::uint32_t u = 0; u < sampleCounts.width * 2; ++u) {
            // Halving the sub-pixel position finds its pixel: (7, 2) and (6, 3) both use the count
            // of pixel (3, 1).
            float const r = 1.0f / float(sampleCounts(u / 2, v / 2));
            float3 const a = toFloat(albedoSums(u, v));
            float3 const n = toFloat(normalSums(u, v));
            albedo(u, v) = {limit01(a.x * r), limit01(a.y * r), limit01(a.z * r)};
            normal(u, v) = {n.x * r, n.y * r, n.z * r};
        }
    }
}

void Denoiser::GenerateAlbedoAndNormalForDenoiser1x1_from2x2(Vector2d<float3, true>& albedo,
                                                             Vector2d<float3, true>& normal,
                                                             Vector2d<half3, true> const& albedoSums,
                                                             Vector2d<half3, true> const& normalSums,
                                                             Vector2d<unsigned int, true> const& sampleCounts)
{
    std::uint32_t const w = sampleCounts.width;
    for (std::uint32_t y = 0; y < sampleCounts.height; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The quarter takes the mean over the four sub-pixels, on top of the division by the
            // count. Sums of 1, 2, 3 and 4 with a count of 5 add up to 10 and give 10 * 0.05 =
            // 0.5, the mean of 0.2, 0.4, 0.6 and 0.8.
            float const r = 0.25f / float(sampleCounts(x, y));
            float3 a{0.0f, 0.0f, 0.0f};
            float3 n{0.0f, 0.0f, 0.0f};
            for (std::uint32_t j = 0; j < 2; ++j) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    float3 const sa = toFloat(albedoSums(2 * x + i, 2 * y + j));
                    float3 const sn = toFloat(normalSums(2 * x + i, 2 * y + j));
                    a = {a.x + sa.x, a.y + sa.y, a.z + sa.z};
                    n = {n.x + sn.x, n.y + sn.y, n.z + sn.z};
                }
            }
            // Packed with row length w, whatever the widths of the target arrays are.
            std::size_t const k = std::size_t(y) * w + x;
            // Limited only after averaging, so a bright sub-pixel counts in full: 1.6, 0.2, 0.2
            // and 0 give 0.5, where limiting each one first would give 0.35.
            albedo.data[k] = {limit01(a.x * r), limit01(a.y * r), limit01(a.z * r)};
            normal.data[k] = {n.x * r, n.y * r, n.z * r};
        }
    }
}

// Touches neither the image nor the guides, so a caller must be ready to go on with the image it
// passed in.
bool Denoiser::Compute1x1(bool, Vector2d<float3, true>&, Vector2d<float3, true> const&,
                          Vector2d<float3, true> const&, uint2, bool)
{
    return false;
}

bool Denoiser::Compute2x2(bool, Vector2d<float3, true>&, Vector2d<float3, true> const&,
                          Vector2d<float3, true> const&, uint2, bool)
{
    return false;
}

} // namespace tq::quelt::qsi
