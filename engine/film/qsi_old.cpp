// The legacy film's set-ups, the adding of samples and its small queries.

#include "engine/film/qsi_old.h"

#include "engine/solvers/solver_old.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace tq::quelt {

namespace {

// Work images of the production generation's tiles: a tile of 1024 x 600
// output pixels at sub-pixel resolution with a margin of four sub-pixels.
constexpr uint2 kTileSize2x2{2048, 1208};

// The limit applies in setScene(); createProduction() takes its sharpness as given.
constexpr double kMaxSharpness = 100.0;

template <class T>
void zero(Vector2d<T, true>& image)
{
    // Borrowed pixels are left untouched. Widening the width first keeps the byte count from
    // wrapping at 32 bits.
    if (image.data != nullptr && !image.borrowed)
        std::memset(static_cast<void*>(image.data), 0, std::size_t(image.width) * image.height * sizeof(T));
}

// Relaxed: the sums only have to be whole once the workers are joined.
inline void atomicAdd(float& target, float value)
{
    std::atomic_ref<float>(target).fetch_add(value, std::memory_order_relaxed);
}

uint2 planeSize(QsiCamera const& camera, uint2 res)
{
    // Diffraction works on sub-pixels: a 960 x 540 film then gets planes of 1920 x 1080.
    return camera.doDiffraction() ? uint2{2 * res.x, 2 * res.y} : res;
}

} // namespace

QsiOld::~QsiOld() = default;

// Leaves `resolution`, `loaded` and `solver` as they are, so a caller that relies on them must
// reset them itself.
void QsiOld::freeAll()
{
    buffers.free();
    camera.free();
}

void QsiOld::setScene(quelt_sdk::Scene scene)
{
    camera.setScene(std::move(scene));

    double s = camera.sensor().findInput(String("sharpness")).asReal(true);
    // Clamped before the comparison: a scene going from 100 to 250 still yields 100, and the
    // filter is not computed again.
    s = std::clamp(s, 0.0, kMaxSharpness);
    if (float(s) != sharpness) {
        filterReducing.compute(float(s));
        sharpness = float(s);
    }

    QsiBuffers::CameraEffects& planes = buffers.cameraEffects;
    if (camera.needsFinalPostProcessing()) {
        Vector2d<float3, true> const& out = buffers.image1x1;
        // Before the film has a size there is nothing to measure the planes by; createProduction()
        // makes them then.
        if (!planes.allocated() && out.data != nullptr)
            planes.create(planeSize(camera, {out.width, out.height}));
        // A bloom kernel made for other sensor settings is built again.
        if (camera.bloomPsf.bloomDiffusion != camera.bloomDiffusion() ||
            camera.bloomPsf.verticalSmear != camera.verticalSmear()) {
            camera.bloomPrepared = false;
            camera.bloomReady = false;
        }
    } else {
        planes.free();
    }

    // For example, ISO 100 without a filter (factor 1) and a shutter value of 50 give 100 * 0.01 *
    // 1 / 50 = 0.02.
    exposure = (camera.isoFinal() * 0.01f * camera.ndFilter()) / camera.shutterFinal();
}

bool QsiOld::createProduction(uint2 res, float sharpnessIn, SolverOld* solverIn)
{
    if (!loaded)
        freeAll();
    solver = solverIn;

    if (camera.needsFinalPostProcessing() && !buffers.cameraEffects.create(planeSize(camera, res)))
        return false;

    QsiBuffers::NewProduction& sums = buffers.newProduction;
    QsiBuffers::Production& production = buffers.production;
    bool ok = true;
    if (!loaded) {
        // The sums have one spare column and row, so 960 x 540 pixels take 961 x 541 sums and 1921
        // x 1081 sub-pixels. The loader gets the film size back by subtracting one, so both must
        // change together.
        ok = sums.xyzSums.create({res.x + 1, res.y + 1}) && sums.luminance2x2.create({2 * res.x + 1, 2 * res.y + 1}) &&
             production.normalSums.create({2 * res.x, 2 * res.y}) &&
             production.albedoSums.create({2 * res.x, 2 * res.y}) && production.sampleCounts.create(res);
    }
    ok = ok && buffers.image1x1.create(res) && buffers.imageRgba8.create(res) &&
         sums.tileHdr2x2.create(kTileSize2x2) && sums.tileLdr2x2.create(kTileSize2x2) &&
         sums.tile2x2.create(kTileSize2x2);
    if (!ok) {
        freeAll();
        return false;
    }

    filterReducing.compute(sharpnessIn);
    sharpness = sharpnessIn;

    if (solver != nullptr) {
        if (!production.hostIds.create(1) || !production.hostSeconds.create(1)) {
            freeAll();
            return false;
        }
        // save() finds this entry by the host id and replaces its seconds with the time rendered.
        production.hostIds[0] = solver->hostId;
        production.hostSeconds[0] = 0;
    }

    // Loaded sums must survive here, as the render adds its new samples to them.
    if (!loaded) {
        zero(sums.xyzSums);
        zero(sums.luminance2x2);
        zero(production.sampleCounts);
        // The guides start from nothing too: a fresh allocation holds garbage.
        zero(production.normalSums);
        zero(production.albedoSums);
    }
    return true;
}

bool QsiOld::create1x1Sized(uint2 res, uint2 sums)
{
    // Nothing is zeroed on this path: the sums keep their samples until clear() is called.
    if (res.x == resolution.x && res.y == resolution.y && buffers.xyz1x1.data != nullptr) {
        solver = nullptr;
        return true;
    }
    resolution = res;
    buffers.free();
    if (!buffers.xyz1x1.create(sums) || !buffers.image1x1.create(res) || !buffers.imageRgba8.create(res)) {
        freeAll();
        // A size of zero makes the next request allocate again instead of matching a film that was
        // never completed.
        resolution = {0, 0};
        return false;
    }
    zero(buffers.xyz1x1);
    zero(buffers.image1x1);
    zero(buffers.imageRgba8);
    // Without a solver isAborting() answers false and save() records no host time.
    solver = nullptr;
    return true;
}

bool QsiOld::create1x1(uint2 res)
{
    // The border adds a pixel on each side: a 100 x 50 film has sums of 102 x 52.
    return create1x1Sized(res, {res.x + 2, res.y + 2});
}

bool QsiOld::create1x1_T(uint2 res)
{
    return create1x1Sized(res, res);
}

void QsiOld::clear()
{
    // Only the production sums are spared for a loaded film; the effect planes and the 1x1 sums
    // below are zeroed either way.
    if (!loaded) {
        zero(buffers.production.sampleCounts);
        zero(buffers.newProduction.xyzSums);
        zero(buffers.newProduction.luminance2x2);
        zero(buffers.production.normalSums);
        zero(buffers.production.albedoSums);
    }
    QsiBuffers::CameraEffects& planes = buffers.cameraEffects;
    for (ImageFloat* plane : {&planes.x, &planes.y, &planes.z})
        if (!plane->empty())
            plane->set(0.0f);
    zero(buffers.xyz1x1);
    camera.free();
}

void QsiOld::addProductionSampleToFilm(float3 xyz, uint2 pixel, float2 subPixel)
{
    QsiBuffers::NewProduction& sums = buffers.newProduction;
    // The spare column and row of the sums take samples on the far edges.
    if (pixel.x >= sums.xyzSums.width || pixel.y >= sums.xyzSums.height)
        return;
    if (!(subPixel.x >= 0.0f && subPixel.x < 1.0f && subPixel.y >= 0.0f && subPixel.y < 1.0f))
        return;
    // An offset of exactly 0.5 belongs to the upper half: pixel 10 with 0.7 goes to sub-pixel 21,
    // with 0.2 to 20.
    std::uint32_t const sx = 2 * pixel.x + (subPixel.x >= 0.5f ? 1u : 0u);
    std::uint32_t const sy = 2 * pixel.y + (subPixel.y >= 0.5f ? 1u : 0u);
    // The spare column is a single sub-pixel wide. On a film 960 wide, x = 960.2 lands in
    // sub-pixel 1920, the last one, while 960.5 would need 1921 and is dropped before either sum
    // changes.
    if (sx >= sums.luminance2x2.width || sy >= sums.luminance2x2.height)
        return;
    // The weight stored per sub-pixel is X + Y + Z, not Y alone.
    atomicAdd(sums.luminance2x2(sx, sy), xyz.x + xyz.y + xyz.z);
    float3& sum = sums.xyzSums(pixel.x, pixel.y);
    // Each component is atomic by itself, so a reader running beside the workers can see a sum
    // with only part of a sample in it.
    atomicAdd(sum.x, xyz.x);
    atomicAdd(sum.y, xyz.y);
    atomicAdd(sum.z, xyz.z);
}

void QsiOld::addProductionSampleToFilm(float3 xyz, float2 position)
{
    // Written so that NaN fails: it compares false with everything.
    if (!(position.x >= 0.0f && position.y >= 0.0f))
        return;
    Vector2d<float3, true> const& sums = buffers.newProduction.xyzSums;
    // Tested before the conversion to integers, which is undefined for a float out of range;
    // infinity is turned away here too.
    if (!(position.x < float(sums.width) && position.y < float(sums.height)))
        return;
    // Position 12.75 splits into pixel 12 and offset 0.75. Truncation equals rounding down because
    // negative positions are already gone.
    float const ix = std::trunc(position.x);
    float const iy = std::trunc(position.y);
    addProductionSampleToFilm(xyz, uint2{std::uint32_t(ix), std::uint32_t(iy)},
                              float2{position.x - ix, position.y - iy});
}

quelt_sdk::Image QsiOld::outputImage(math::RegionT<int> region) const
{
    // The casts below need pixels of equal size. These checks cover the size only, not the order
    // of the components.
    static_assert(sizeof(Rgba8) == sizeof(math::RgbaT<unsigned char>));
    static_assert(sizeof(float3) == sizeof(math::RgbT<float>));
    Vector2d<float3, true> const& rgb = buffers.image1x1;
    if (rgb.data == nullptr || buffers.imageRgba8.data == nullptr)
        return quelt_sdk::Image();
    // The SDK image borrows the film's memory; its pixel types are the
    // film's, under other names.
    return quelt_sdk::Image(rgb.width, rgb.height, region,
                            reinterpret_cast<math::RgbaT<unsigned char>*>(buffers.imageRgba8.data),
                            reinterpret_cast<math::RgbT<float>*>(rgb.data));
}

unsigned long long QsiOld::computeNumSamples() const
{
    Vector2d<unsigned int, true> const& counts = buffers.production.sampleCounts;
    if (counts.data == nullptr)
        return 0;
    // 64 bits are needed: 1920 x 1080 pixels with 4096 samples each make 8,493,465,600.
    unsigned long long total = 0;
    std::size_t const n = std::size_t(counts.width) * counts.height;
    for (std::size_t i = 0; i < n; ++i)
        total += counts.data[i];
    return total;
}

unsigned long long QsiOld::totalNumSeconds(unsigned long long& thisRun) const
{
    // Stays 0 when there is no solver or its host has no entry yet.
    thisRun = 0;
    QsiBuffers::Production const& p = buffers.production;
    unsigned long long total = 0;
    for (unsigned long long s : p.hostSeconds)
        total += s;
    if (solver != nullptr) {
        // The two lists run in parallel, so the search stops at the end of the shorter one.
        std::uint64_t const n = std::min(p.hostIds.size, p.hostSeconds.size);
        for (std::uint64_t i = 0; i < n; ++i)
            if (p.hostIds[i] == solver->hostId) {
                thisRun = p.hostSeconds[i];
                break;
            }
    }
    return total;
}

std::uint32_t QsiOld::numStages(bool extra) const
{
    if (buffers.production.sampleCounts.data == nullptr)
        return 1;
    // Diffraction and bloom together give 3 steps, or 4 with `extra`. With neither, the answer is
    // 1 and `extra` is ignored.
    std::uint32_t const n = 1 + (camera.doDiffraction() ? 1 : 0) + (camera.doBloom() ? 1 : 0);
    if (n < 2)
        return 1;
    return n + (extra ? 1 : 0);
}

bool QsiOld::isAborting() const
{
    // Relaxed is enough for a flag that is only polled: no other data is read on the strength of
    // it here.
    return solver != nullptr && solver->abortRequested.load(std::memory_order_relaxed);
}

} // namespace tq::quelt
