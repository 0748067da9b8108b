// Sample results: a finished path's XYZ goes straight into the solver's
// images from the path thread, without a lock. Every pixel belongs to one
// thread per iteration, so no two threads ever add to the same pixel.
//
// A first-phase sample stands for a block of the progressive preview: it
// replaces its pixel and is copied into every pixel its fill links name.
//
// With the GPU film each result also goes into its deferred batches
// (rirericpu_gpu.cpp).

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

namespace tq::quelt::rireri::cpu {

namespace {

constexpr std::uint32_t kEndOfList = 0xFFFFFFFFu;

// Writes `value` into every pixel the fill links of `pixel` name in the
// current first-phase iteration's table.
void fillLinked(ImageFloat3& image, MultiListV const& links, std::uint32_t pixel, float3 value) noexcept
{
    if (pixel >= links.nodes.size)
        return;
    std::uint32_t link = static_cast<std::uint32_t>(links.nodes[pixel]);
    // A table can never hold more links than words; a damaged one must not
    // loop.
    for (std::uint64_t guard = 0; link != kEndOfList && link < links.nodes.size && guard < links.nodes.size;
         ++guard) {
        std::uint64_t const word = links.nodes[link];
        std::uint32_t const target = static_cast<std::uint32_t>(word);
        if (target < std::uint64_t(image.image.width) * image.image.height)
            image.image.data[target] = value;
        link = static_cast<std::uint32_t>(word >> 32);
    }
}

} // namespace


void Solver::addSampleResult(EstimationWarp& w)
{
    // With the GPU film the record also goes to the device; the sums below
    // stay, for adaptive sampling, the extra passes and the denoiser's
    // guides read them. One test of a flag that is fixed for the render,
    // before the result is read, so nothing is held across the call.
    if (gpuFed)
        pushGpuSample(w);
    float3 const c = w.result;
    if (iteration.state != IterationControl::NAVIGATION) {
        w.pixelTarget[0] += c.x;
        w.pixelTarget[1] += c.y;
        w.pixelTarget[2] += c.z;
        *w.levelTarget += c.y;
        ushort2 const at{static_cast<unsigned short>(w.subPixel & 0xFFFFu),
                         static_cast<unsigned short>(w.subPixel >> 16)};
        if (film.albedoSums.data != nullptr) {
            film.addAlbedo(half3{half(w.albedo.x), half(w.albedo.y), half(w.albedo.z)}, at);
            film.addNormal(half3{half(w.normal.x), half(w.normal.y), half(w.normal.z)}, at);
        }
        return;
    }
    w.pixelTarget[0] = c.x;
    w.pixelTarget[1] = c.y;
    w.pixelTarget[2] = c.z;
    std::uint32_t const k = iteration.iterations;
    if (k >= iteration.navigationLists.size())
        return;
    std::uint32_t const width = xyzImage.image.width;
    std::uint32_t const p = ((w.subPixel & 0xFFFFu) >> 1) + ((w.subPixel >> 16) >> 1) * width;
    fillLinked(xyzImage, iteration.navigationLists[k], p, c);
}

void Solver::addEmptySampleNAV(uint2 pixel)
{
    std::uint32_t const p = pixel.y * xyzImage.image.width + pixel.x;
    float3 const black{0.f, 0.f, 0.f};
    xyzImage.image.data[p] = black;
    std::uint32_t const k = iteration.iterations;
    if (k < iteration.navigationLists.size())
        fillLinked(xyzImage, iteration.navigationLists[k], p, black);
}

} // namespace tq::quelt::rireri::cpu
