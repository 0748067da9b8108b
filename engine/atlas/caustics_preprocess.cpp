// The per-pixel caustic gather radii, computed once before the first
// iteration: one camera path per pixel of the render region (drawn from the
// worker's own generator, not its sample sequence) finds the first
// rough surface the camera sees (or the mirror it sees it in), and the
// pixel's radius grows with that distance and with the angle half a pixel
// covers. The largest radius builds the photon map.
//
// The bands run on threads of their own, joined before the preprocess
// returns, never in the workers' thread slots; a band whose thread cannot
// start runs on the calling thread.

#include "engine/solvers/tiki.h"

#include "core/system/tq_logging.h"
#include "engine/base/material.h"
#include "engine/base/scene_view.h"
#include "engine/util/logdev.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tq::quelt {

namespace {

// A pixel's radius is this many times the half-pixel angle times the
// distance to the point it sees.
constexpr float kRadiusScale = 7.5f;
// The low bits of a draw that pick the lens wavelength of a path.
constexpr std::uint32_t kWavelengthBits = 7;

double seconds(std::clock_t since)
{
    return double(std::clock() - since) / double(CLOCKS_PER_SEC);
}

double distance(double3 a, double3 b) noexcept
{
    double const x = a.x - b.x;
    double const y = a.y - b.y;
    double const z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

void Tiki::causticsPreprocess(SpectralConversion::VectorizedData const& spectral)
{
    uint2 const region = camera ? camera->sensor.regionSize : uint2{0, 0};
    auto const workers = static_cast<std::uint32_t>(pool.workers.size);
    std::uint64_t const pixels = std::uint64_t(region.x) * region.y;
    pixelsPerThread = workers > 0 ? static_cast<std::uint32_t>(pixels / workers) : 0;
    causticLightPaths = pixels;
    maxCausticRadius = 0.f;
    // A render's first iteration finds no photons: those of an earlier
    // render of this solver belong to another scene.
    photonMap.create(false, 0.f, true);
    if (!causticRadii.create(region)) {
        // Without the image every pixel gathers with the smallest radius.
        logError("Cannot allocate the caustic radii of a %u x %u region.", region.x, region.y);
        maxCausticRadius = kMinCausticRadius;
        return;
    }
    causticRadii.set(0.f);

    logDevInfo("-- Preprocessing Radii... ");
    std::clock_t const start = std::clock();
    computeCausticsRadii(spectral);
    logDevInfo("-- Preprocess Radii done in %f s", seconds(start));
}

void Tiki::causticRadiiBand(unsigned worker, unsigned workers, unsigned height, unsigned& first, unsigned& rows)
{
    first = 0;
    rows = 0;
    if (workers == 0 || worker >= workers || height == 0)
        return;
    unsigned const q = height / workers;
    // The first worker takes one row more than an even share, the last all
    // that are left; with fewer rows than workers the middle ones get none.
    first = worker == 0 ? 0 : std::min(height, q + 1 + (worker - 1) * q);
    unsigned end = worker == 0 ? std::min(height, q + 1) : std::min(height, first + q);
    if (worker + 1 == workers)
        end = height;
    rows = end > first ? end - first : 0;
}

void Tiki::computeCausticsRadii(SpectralConversion::VectorizedData const& spectral)
{
    causticRadii.set(0.f);
    // Without a built space partition no camera path can be traced: no
    // pixel gets a radius of its own.
    if (scene == nullptr || camera == nullptr || scene->spacePartition.embreeScene == nullptr) {
        maxCausticRadius = kMinCausticRadius;
        return;
    }
    auto const workers = static_cast<unsigned>(pool.workers.size);
    std::uint32_t const y0 = camera ? camera->sensor.regionOffset.y : 0;
    unsigned const height = causticRadii.size().y;

    struct Band {
        unsigned first;
        unsigned rows;
    };
    std::vector<Band> bands;
    std::vector<std::thread> threads;
    std::vector<Index> leftOver;
    try {
        bands.resize(workers);
        threads.reserve(workers);
        leftOver.reserve(workers);
    } catch (std::bad_alloc const&) {
        bands.clear();
    }
    for (unsigned i = 0; i < bands.size(); ++i) {
        causticRadiiBand(i, workers, height, bands[i].first, bands[i].rows);
        if (bands[i].rows == 0)
            continue;
        unsigned const first = y0 + bands[i].first;
        unsigned const end = first + bands[i].rows;
        try {
            threads.emplace_back([this, &spectral, i, first, end] {
                computeCausticsRadiiPerThread(causticRadii, spectral, i, first, end);
            });
        } catch (std::system_error const&) {
            leftOver.push_back(i);
        }
    }
    for (Index i : leftOver)
        computeCausticsRadiiPerThread(causticRadii, spectral, i, y0 + bands[i].first,
                                      y0 + bands[i].first + bands[i].rows);
    for (std::thread& t : threads)
        t.join();

    maxCausticRadius = std::max(causticRadii.empty() ? 0.f : causticRadii.maximumValue(), kMinCausticRadius);
}

void Tiki::computeCausticsRadiiPerThread(ImageFloat& radii, SpectralConversion::VectorizedData const& spectral,
                                         Index workerIndex, unsigned firstRow, unsigned endRow)
{
    if (camera == nullptr || workerIndex >= pool.workers.size)
        return;
    Camera const& cam = *camera;
    TikiThread& worker = pool.workers[workerIndex];
    uint2 const origin = cam.sensor.regionOffset;
    uint2 const size = radii.size();
    uint2 const res = cam.sensor.resolution;
    float2 const sensor = cam.onGetSensorSize();
    // Half a pixel on the sensor, the larger of its two sides.
    float const s = 0.5f * std::max(sensor.x / float(std::max(res.x, 1u)), sensor.y / float(std::max(res.y, 1u)));
    float const focal = cam.onGetFocalLength();
    float3 const eye = cam.onPosition();
    double3 const camPos{eye.x, eye.y, eye.z};

    for (unsigned y = firstRow; y < endRow; ++y) {
        if (y < origin.y || y - origin.y >= size.y)
            continue;
        for (unsigned x = origin.x; x < origin.x + size.x; ++x) {
            float const u1 = toUnitFloat(worker.randoms.uniformUint());
            float const u2 = toUnitFloat(worker.randoms.uniformUint());
            worker.importanceTree.wavelengthSetIndex = worker.randoms.uniformUint() & kWavelengthBits;
            if (!prepareImportanceSampleCausticPreprocess(worker, spectral, cam, uint2{x, y}, float2{u1, u2}, 0))
                continue;
            ImportanceTree& tree = worker.importanceTree;
            if (tree.count == 0)
                continue;
            traceImportanceCausticPreprocess(worker, tree.nodes.data[0]);
            double3 seen{};
            if (!causticSeenPoint(tree, seen))
                continue;
            radii.image(x - origin.x, y - origin.y) = causticPixelRadius(distance(seen, camPos), s, focal);
        }
    }
}

bool Tiki::prepareImportanceSampleCausticPreprocess(TikiThread& worker,
                                                    SpectralConversion::VectorizedData const& spectral,
                                                    Camera const& cam, uint2 pixel, float2 jitter, unsigned)
{
    // The lens sample comes from the worker's own generator, not from the
    // per-pixel sequence that the iterations' samples follow.
    double const u = toUnitDouble(worker.randoms.uniformUint());
    double const v = toUnitDouble(worker.randoms.uniformUint());
    return prepareImportanceSample(worker, spectral, cam, pixel, jitter, double2{u, v});
}

void Tiki::traceImportanceCausticPreprocess(TikiThread& worker, ImportanceNode& vertex)
{
    traceImportance(worker, vertex, worker.randoms, true);
}

float Tiki::causticPixelRadius(double distance, float halfPixel, float focalLength)
{
    // The arctangent is applied twice, not once: for the small angles of a
    // pixel both give the half-pixel angle to a part in ten million.
    double const angle = std::atan(std::atan(double(halfPixel) / double(focalLength)));
    return float(distance * double(kRadiusScale) * angle);
}

bool Tiki::causticSeenPoint(ImportanceTree const& tree, double3& seen)
{
    if (tree.count == 0)
        return false;
    auto const only = [&tree](ImportanceNode const& v) -> ImportanceNode const* {
        if (v.childCount != 1 || v.children[0] >= tree.count)
            return nullptr;
        return &tree.nodes.data[v.children[0]];
    };
    // The first step only leaves the camera.
    ImportanceNode const* v = only(tree.nodes.data[0]);
    if (v == nullptr)
        return false;
    bool set = false;
    // Levels past the first vertex; pass-throughs count none.
    unsigned level = 0;
    for (ImportanceNode const* c = only(*v); c != nullptr; c = only(*v)) {
        if (c->branch.isPassThrough()) {
            v = c;
            continue;
        }
        if (level == 0) {
            seen = v->position;
            set = true;
        }
        Material const* m = v->material;
        if (m != nullptr && m->lowestSmoothness <= NodeBranch::kRoughClass) {
            seen = v->position;
            return true;
        }
        // A mirror the camera sees the rest in: its distance sizes the pixel.
        bool const reflects = m != nullptr && (m->sides & sideReflects) != 0;
        if (reflects && (c->branch.flags & branchNoMediumChange) != 0)
            return set;
        ++level;
        v = c;
    }
    return set;
}

} // namespace tq::quelt
