/*
 * Turns summed albedo and normal samples into mean guide images and runs OIDN's ray tracing filter
 * over an image with their help. The Generate methods divide the sums by sample counts; a Compute
 * call takes such guides, cleans each with a filter of its own, attaches it to the main filter and
 * denoises the image in place. OIDN reports failure through the device, so its error is read
 * between the steps and the first failure ends the run, with CallHandles freeing what was created.
 */
#include "engine/film/denoiser.h"

#include "engine/film/denoise_oidn.h"

#include <algorithm>

namespace tq::quelt::qsi {

namespace {

using denoise::impl::CallHandles;
using denoise::impl::imageBuffer;
using denoise::impl::imageBytes;

bool CheckDevice(OIDNDevice device)
{
    return denoise::impl::checkDevice(device);
}

// Widened before adding, so the totals of four sub-pixels are not bound by the range of a half,
// whose largest finite value is 65504.
float3 toFloat(half3 h)
{
    return {float(h.x), float(h.y), float(h.z)};
}

float limit01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// 1/n, or 0 for a pixel that took no sample (outside a render region): its
// guide is then 0 instead of a NaN that the filter would spread.
float reciprocal(unsigned int n, float scale)
{
    return n == 0 ? 0.0f : scale / float(n);
}

// The four sub-pixels' sums of pixel (x, y), sub-pixel q at column q & 1 of
// row q >> 1, and their totals: each sample adds to the one sub-pixel it
// landed in.
struct GuideQuad {
    float3 albedo[4];
    float3 normal[4];
    float3 albedoTotal{0.0f, 0.0f, 0.0f};
    float3 normalTotal{0.0f, 0.0f, 0.0f};
};

// Both sum arrays must span 2w x 2h for a film of w x h. Pixel (3, 1) reads columns 6 and 7 of
// rows 2 and 3; q = 2 is column 6, row 3.
GuideQuad readQuad(Vector2d<half3, true> const& albedoSums, Vector2d<half3, true> const& normalSums, std::uint32_t x,
                   std::uint32_t y)
{
    GuideQuad quad;
    for (std::uint32_t q = 0; q < 4; ++q) {
        std::uint32_t const u = 2 * x + (q & 1u);
        std::uint32_t const v = 2 * y + (q >> 1);
        float3 const a = toFloat(albedoSums(u, v));
        float3 const n = toFloat(normalSums(u, v));
        quad.albedo[q] = a;
        quad.normal[q] = n;
        quad.albedoTotal = {quad.albedoTotal.x + a.x, quad.albedoTotal.y + a.y, quad.albedoTotal.z + a.z};
        quad.normalTotal = {quad.normalTotal.x + n.x, quad.normalTotal.y + n.y, quad.normalTotal.z + n.z};
    }
    return quad;
}

// Describes size.x by size.y pixels at the start of the buffer, with rows rowWidth pixels apart.
// Content may thus be narrower than its array: a rowWidth of 1024 puts rows 12288 bytes apart even
// when size.x is 1000.
void setImage(OIDNFilter filter, char const* name, OIDNBuffer buffer, uint2 size, std::uint32_t rowWidth)
{
    oidnSetFilterImage(filter, name, buffer, OIDN_FORMAT_FLOAT3, size.x, size.y, 0, sizeof(float3),
                       std::size_t(rowWidth) * sizeof(float3));
}

// Cleans one guide in place with a filter of its own, then hands it to the
// main filter under the same name. The guide is cleaned under its own name
// (as a colour image a normal would break the colour's contract: it has
// negative values).
bool addGuide(CallHandles& h, char const* name, Vector2d<float3, true> const& guide, uint2 size,
              std::uint32_t rowWidth)
{
    // A missing guide is no error; the main filter then runs without it.
    if (guide.data == nullptr)
        return true;
    // With a shared buffer the cleaned guide lands in the caller's array.
    bool shared = false;
    h.buffer = imageBuffer(h.device, const_cast<Vector2d<float3, true>&>(guide), shared);
    h.prefilter = oidnNewFilter(h.device, "RT");
    if (!CheckDevice(h.device))
        return false;
    setImage(h.prefilter, name, h.buffer, size, rowWidth);
    if (!CheckDevice(h.device))
        return false;
    // The output is the input buffer, so the cleaned guide replaces the noisy one.
    setImage(h.prefilter, "output", h.buffer, size, rowWidth);
    if (!CheckDevice(h.device))
        return false;
    oidnSetFilterInt(h.prefilter, "tileAlignment", 1);
    if (!CheckDevice(h.device))
        return false;
    oidnSetFilterInt(h.prefilter, "quality", OIDN_QUALITY_HIGH);
    if (!CheckDevice(h.device))
        return false;
    oidnCommitFilter(h.prefilter);
    if (!CheckDevice(h.device))
        return false;
    oidnExecuteFilter(h.prefilter);
    if (!CheckDevice(h.device))
        return false;
    // Released and set to null here because the next guide stores a new filter in the same field.
    h.releasePrefilter();
    if (!CheckDevice(h.device))
        return false;
    setImage(h.filter, name, h.buffer, size, rowWidth);
    if (!CheckDevice(h.device))
        return false;
    // The main filter holds its own reference to the buffer by now, so dropping this one keeps the
    // cleaned guide alive and frees the field for the next buffer.
    h.releaseBuffer();
    return CheckDevice(h.device);
}

// The device has to be committed before filters and buffers are made from it, and the guides have
// to be cleaned before the main filter runs, because cleanAux tells it that they carry no noise.
bool denoiseWithGuides(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                       Vector2d<float3, true> const& normal, uint2 size, bool hdr)
{
    CallHandles h;
    h.device = oidnNewDevice(useGpu ? OIDN_DEVICE_TYPE_DEFAULT : OIDN_DEVICE_TYPE_CPU);
    if (!CheckDevice(h.device))
        return false;
    oidnCommitDevice(h.device);
    if (!CheckDevice(h.device))
        return false;
    h.filter = oidnNewFilter(h.device, "RT");
    if (!CheckDevice(h.device))
        return false;

    // The guides are read with the image's row length, not their own, so they must be laid out
    // with the same width.
    std::uint32_t const rowWidth = image.width;
    if (!addGuide(h, "albedo", albedo, size, rowWidth) || !addGuide(h, "normal", normal, size, rowWidth))
        return false;

    bool shared = false;
    h.buffer = imageBuffer(h.device, image, shared);
    setImage(h.filter, "color", h.buffer, size, rowWidth);
    if (!CheckDevice(h.device))
        return false;
    setImage(h.filter, "output", h.buffer, size, rowWidth);
    if (!CheckDevice(h.device))
        return false;
    // Without hdr, OIDN takes the colours to lie in [0, 1].
    oidnSetFilterBool(h.filter, "hdr", hdr);
    if (!CheckDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "tileAlignment", 1);
    if (!CheckDevice(h.device))
        return false;
    oidnSetFilterInt(h.filter, "quality", OIDN_QUALITY_HIGH);
    if (!CheckDevice(h.device))
        return false;
    // The guides are clean after their own filtering.
    oidnSetFilterBool(h.filter, "cleanAux", true);
    if (!CheckDevice(h.device))
        return false;
    oidnCommitFilter(h.filter);
    if (!CheckDevice(h.device))
        return false;
    oidnExecuteFilter(h.filter);
    if (!CheckDevice(h.device))
        return false;
    // A shared buffer already is image.data. A copy is read back whole; pixels outside `size`
    // return as imageBuffer wrote them.
    if (!shared) {
        oidnReadBuffer(h.buffer, 0, imageBytes(image), image.data);
        if (!CheckDevice(h.device))
            return false;
    }
    return true;
}

} // namespace

void Denoiser::GenerateAlbedoAndNormalForDenoiser2x2(Vector2d<float3, true>& albedo, Vector2d<float3, true>& normal,
                                                     Vector2d<half3, true> const& albedoSums,
                                                     Vector2d<half3, true> const& normalSums,
                                                     Vector2d<unsigned int, true> const& sampleCounts,
                                                     Vector2d<unsigned int, true> const* subPixelCounts)
{
    std::uint32_t const w = sampleCounts.width;
    std::uint32_t const h = sampleCounts.height;
    // Counts of another size are ignored rather than refused; the quarter rule then applies to the
    // whole image.
    bool const own = subPixelCounts != nullptr && subPixelCounts->data != nullptr &&
                     subPixelCounts->width == 2 * w && subPixelCounts->height == 2 * h;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            GuideQuad const quad = readQuad(albedoSums, normalSums, x, y);
            // With n = 8, quarter is 4 / 8 = 0.5, as if 2 samples fell in each sub-pixel, and
            // pixel is 1 / 8.
            unsigned int const n = sampleCounts(x, y);
            // Taken as a quarter each, a sub-pixel's sum is a quarter of
            // the pixel's samples.
            float const quarter = reciprocal(n, 4.0f);
            float const pixel = reciprocal(n, 1.0f);
            for (std::uint32_t q = 0; q < 4; ++q) {
                std::uint32_t const u = 2 * x + (q & 1u);
                std::uint32_t const v = 2 * y + (q >> 1);
                float3 a = quad.albedo[q];
                float3 nn = quad.normal[q];
                float r = quarter;
                if (own) {
                    unsigned int const k = (*subPixelCounts)(u, v);
                    // The pixel's mean fills the gap: with n = 8 and an albedo total of 4, an
                    // empty sub-pixel gets 4 / 8 = 0.5. If n is 0 as well, the factor and the
                    // result are 0.
                    if (k == 0) {
                        a = quad.albedoTotal;
                        nn = quad.normalTotal;
                        r = pixel;
                    } else {
                        r = reciprocal(k, 1.0f);
                    }
                }
                albedo(u, v) = {limit01(a.x * r), limit01(a.y * r), limit01(a.z * r)};
                // Normals keep their sign and are not brought back to unit length, so the mean of
                // differing directions is shorter than 1.
                normal(u, v) = {nn.x * r, nn.y * r, nn.z * r};
            }
        }
    }
}

// Weighs every sample of a pixel alike, however unevenly they fell: sub-pixel sums of 3, 1, 0 and
// 0 with 8 samples give 4 / 8 = 0.5.
void Denoiser::GenerateAlbedoAndNormalForDenoiser1x1_from2x2(Vector2d<float3, true>& albedo,
                                                             Vector2d<float3, true>& normal,
                                                             Vector2d<half3, true> const& albedoSums,
                                                             Vector2d<half3, true> const& normalSums,
                                                             Vector2d<unsigned int, true> const& sampleCounts)
{
    std::uint32_t const w = sampleCounts.width;
    for (std::uint32_t y = 0; y < sampleCounts.height; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The four sums hold every sample of the pixel once.
            GuideQuad const quad = readQuad(albedoSums, normalSums, x, y);
            float const r = reciprocal(sampleCounts(x, y), 1.0f);
            float3 const a = quad.albedoTotal;
            float3 const n = quad.normalTotal;
            // Indexed by w and not by the arrays' own widths, so the result is packed. A Compute
            // call finds the right guide pixels only with an image whose width is w.
            std::size_t const k = std::size_t(y) * w + x;
            albedo.data[k] = {limit01(a.x * r), limit01(a.y * r), limit01(a.z * r)};
            normal.data[k] = {n.x * r, n.y * r, n.z * r};
        }
    }
}

// The same run as Compute2x2; the resolution lies only in the arrays and the size passed in.
bool Denoiser::Compute1x1(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                          Vector2d<float3, true> const& normal, uint2 size, bool hdr)
{
    return denoiseWithGuides(useGpu, image, albedo, normal, size, hdr);
}

bool Denoiser::Compute2x2(bool useGpu, Vector2d<float3, true>& image, Vector2d<float3, true> const& albedo,
                          Vector2d<float3, true> const& normal, uint2 size, bool hdr)
{
    return denoiseWithGuides(useGpu, image, albedo, normal, size, hdr);
}

} // namespace tq::quelt::qsi
