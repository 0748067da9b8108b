// The per-sample work of an Atlas worker: for every pixel of its job and
// every pass one sample, its camera-side tree and, in the light-tracing and
// bidirectional modes, its light-side tree, evaluated into one spectral
// estimate that goes to the film in CIE XYZ at the sample's film position.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_contribution.h"

#include <algorithm>

namespace tq::quelt {

namespace {

// Sample numbers of the plain-random mode start here, away from the
// low-discrepancy ones.
constexpr unsigned kPureRandomOffset = 65536;
// The low three bits of a draw choose the lens wavelength of the set.
constexpr std::uint32_t kLensWavelengthBits = 7;

} // namespace

void Tiki::onStartThread(ThreadOld& base)
{
    auto& thread = static_cast<TikiThread&>(base);
    thread.clearFpuState();
    if (camera == nullptr || scene == nullptr || spectralTable.size == 0 ||
        thread.passes.load(std::memory_order_relaxed) == 0)
        return;

    Sensor const& sensor = camera->sensor;
    uint2 const resolution = sensor.resolution;
    uint2 const regionOrigin = sensor.regionOffset;
    uint2 const regionSize = sensor.regionSize;
    bool const regionInForce = regionOrigin.x != 0 || regionOrigin.y != 0 || regionSize.x != resolution.x ||
                               regionSize.y != resolution.y;
    auto& counts = film.buffers.production.sampleCounts;
    bool const lightPaths = tikiMode == kTikiLt || tikiMode == kTikiBpt;
    bool const roulette = (guiding.flags & guiding::Manager::kRoulette) != 0 &&
                          guiding.roulettePixels.size == std::uint64_t(guiding.resolution.x) * guiding.resolution.y;

    do {
        pool.onSplitJobIfRequested(thread);
        uint2 const p = thread.current;
        if (p.x >= counts.width || p.y >= counts.height)
            continue;
        if (regionInForce && (p.x < regionOrigin.x || p.y < regionOrigin.y || p.x >= regionOrigin.x + regionSize.x ||
                              p.y >= regionOrigin.y + regionSize.y))
            continue;
        unsigned int& count = counts(p.x, p.y);
        unsigned int const n = count;

        LdsSystemTiki2::Sampler& sampler = thread.sampler;
        float2 jitter;
        if (usePureRandoms) {
            sampler.initializePixel(p, n + kPureRandomOffset);
            jitter.x = float(sampler.uniformDouble());
            jitter.y = float(sampler.uniformDouble());
        } else {
            sampler.initializePixel(p, n);
            jitter = sampler.pixelJitter;
        }
        SpectralConversion::VectorizedData const& wavelengths = spectralTable[n % spectralTable.size];

        thread.directionalEmitterIndex = noRecordNumber;
        thread.directionalWeightMax = 0.f;
        thread.directionalRecord = nullptr;
        thread.roulettePixel =
            roulette ? &guiding.roulettePixels[std::size_t(p.y) * guiding.resolution.x + p.x] : nullptr;
        thread.rouletteDepthMin = noRecordNumber;
        std::uint32_t const lens = sampler.rng.next() & kLensWavelengthBits;
        thread.importanceTree.wavelengthSetIndex = lens;
        thread.radianceTree.wavelengthSetIndex = lens;
        // A light path that is not traced leaves nothing of the last one.
        thread.radianceTree.resetForSample(0);

        if (prepareImportanceSample(thread, wavelengths, *camera, p, jitter)) {
            ImportanceNode& root = thread.importanceTree.nodes.data[0];
            traceImportance(thread, root);
            updateNormalAndAlbedo(thread.importanceTree, wavelengths, p, jitter);

            if (lightPaths) {
                sampler.initializeRadiance(p, n);
                double3 origin{0.0, 0.0, 0.0};
                if (prepareRadianceSample(thread, origin))
                    traceRadiance(thread, thread.radianceTree.nodes.data[0], &origin);
                evaluateRadianceTree(thread, wavelengths, root.position, n + 1);
            }
            sampler.useTable = true;
            SpecF L;
            evaluateImportanceAndIndirects(L, thread);
            float3 const xyz = tiki_contribution::toXyz(L, wavelengths);

            if (thread.directionalEmitterIndex != noRecordNumber && thread.directionalRecord != nullptr)
                thread.directionalRecord->weight += thread.directionalWeightMax;
            if (thread.rouletteDepthMin != noRecordNumber && thread.roulettePixel != nullptr)
                thread.roulettePixel->add(thread.rouletteDepthMin);
            film.addProductionSampleToFilm(xyz, float2{float(p.x) + jitter.x, float(p.y) + jitter.y});
        }
        count = n + 1;
        ++thread.passSamples;
    } while (thread.nextPixel());

    // A worker past the limit says so once, however many more jobs it takes
    // over in the run that fails.
    if (!thread.checkFpuState() && !thread.failed.exchange(true, std::memory_order_acq_rel))
        notifyError(thread.fpuStatus());
}

} // namespace tq::quelt
