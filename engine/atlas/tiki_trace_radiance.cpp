// The light-side path of a pixel sample: an emitter root, guided on suns by
// the start-disk distribution learnt so far, then vertex after vertex while
// the depth limit, the bounce budget and the roulette let it go on. Along
// the way the path's caustic state advances, and where it lands on a rough
// surface after a smooth chain it leaves a caustic photon.

#include "engine/solvers/tiki.h"

#include "engine/atlas/bounce_budget.h"
#include "engine/atlas/tiki_trace_common.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/base/emitter.h"
#include "engine/base/render_data.h"
#include "engine/bsdf/scattering.h"
#include "engine/materials/material_math.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

#include <cmath>

namespace tq::quelt {

namespace {

// The directional start disk's grid: cells per side.
constexpr std::uint32_t kDiskSide = guiding::kDiskCellsPerSide;
// A photon is stored at a vertex reached through at least this smooth a
// path, whose material has a lobe at most kRoughPhoton smooth, and that
// carries more than kMinPhotonPower.
constexpr float kSmoothPhotonPath = 0.85f;
constexpr float kRoughPhoton = 0.55f;
constexpr float kMinPhotonPower = 1e-20f;

float3 narrow(double3 const& d) noexcept
{
    return float3{float(d.x), float(d.y), float(d.z)};
}

// Magnitudes are compared, so negative lanes count too, and one lane above the limit is enough.
bool carriesPower(SpecF const& throughput) noexcept
{
    for (float v : throughput.v)
        if (std::fabs(v) > kMinPhotonPower)
            return true;
    return false;
}

// This worker's start-disk cells of directional emitter e, or null when it
// has none.
guiding::DirectionalContribution* cellsOf(TikiThread& thread, std::uint32_t e) noexcept
{
    // Both the emitter index and the cell count are checked, because the caller adds a cell number
    // to the returned pointer without a further test.
    if (e >= thread.guidingData.emitters.size)
        return nullptr;
    guiding::DirectionalEmitterContribution& cells = thread.guidingData.emitters[e];
    return cells.size >= guiding::kDiskCells ? cells.data : nullptr;
}

} // namespace

// Chooses an emitter, optionally steers the start position on its disk by the learnt cells, and
// places the root of the light path. It returns false when there are no spectra, no scene, no
// chosen emitter or no valid root.
bool Tiki::prepareRadianceSample(TikiThread& thread, double3& origin)
{
    if (spectralTable.size == 0 || scene == nullptr)
        return false;
    RadianceTree& tree = thread.radianceTree;
    // The tree is reset with 0 first and with 1 only once an emitter has been chosen, so a failed
    // choice does not leave the previous sample's path behind.
    tree.resetForSample(0);
    tree.photonDepthLimit = RadianceTree::kNoPhoton;

    LdsSystemTiki2::Sampler const& source = thread.sampler;
    EmitterSample s{};
    double u = 0.0;
    InstanceEmitterData const* chosen = generateEmitterSampleForTrace(s, u, source.lightSample, source.lightSamples[0]);
    if (chosen == nullptr)
        return false;
    double2 pair = source.lightSamples[1];
    // Stays 1 unless an active disk distribution picks the cell.
    double density = 1.0;

    if (parameters.directionalGuiding) {
        std::uint32_t const e = chosen->directionalIndex;
        // Clearing the thread's index keeps this sample from being credited to the directional
        // emitter of an earlier one.
        if (e == noRecordNumber || e >= guiding.directionalEmitters.size || cellsOf(thread, e) == nullptr) {
            thread.directionalEmitterIndex = noRecordNumber;
        } else {
            guiding::DirectionalEmitter const& disk = guiding.directionalEmitters[e];
            std::uint32_t cell = 0;
            if (disk.active) {
                unsigned chosenCell = 0;
                // The distribution picks a cell and the pair becomes the position inside it. On an
                // illustrative grid of 8 cells per side, cell 19 is column 3, row 2, and a pair of
                // (0.5, 0.5) maps to (3.5 / 8, 2.5 / 8) = (0.4375, 0.3125).
                density = disk.cdf.choose(chosenCell, u);
                cell = chosenCell;
                pair = double2{(double(cell % kDiskSide) + pair.x) / kDiskSide,
                               (double(cell / kDiskSide) + pair.y) / kDiskSide};
            } else {
                // Without an active distribution the pair is kept and only its cell is worked out,
                // so that learning can start. This inverts the mapping above: (0.4375, 0.3125) on
                // 8 cells per side gives 3 + 8 * 2 = 19. Both coordinates must be below 1 for the
                // cell to lie in the grid.
                cell = std::uint32_t(pair.x * kDiskSide) + kDiskSide * std::uint32_t(pair.y * kDiskSide);
            }
            thread.directionalEmitterIndex = e;
            thread.directionalCell = cell;
            thread.directionalPosition = pair;
            thread.directionalPdf = density;
            thread.directionalWeightMax = 0.f;
            thread.directionalRecord = cellsOf(thread, e) + cell;
            // The sample is counted before the root is generated, so samples whose root or later
            // path fails are part of the cell's count.
            thread.directionalRecord->count += 1.f;
        }
    }

    tree.resetForSample(1);
    RadianceNode& root = tree.nodes.data[0];
    SpectralConversion::VectorizedData const& spectra = spectralTable[iterations % spectralTable.size];
    // The remapped pair and its density belong together and have to be passed on as a unit.
    if (!root.generateOnEmitter(thread.branch, origin, tree.emitterSample, spectra, s, pair, density))
        return false;
    root.flags = 0;
    return true;
}

// Light-side counterpart of traceImportance: one segment per call, with thread.branch carrying the
// state to the next. An explicit origin applies only to the caller's first segment; the recursive
// calls pass null.
void Tiki::traceRadiance(TikiThread& thread, RadianceNode& v, double3 const* origin)
{
    if (spectralTable.size == 0 || scene == nullptr)
        return;
    RadianceTree& tree = thread.radianceTree;
    SpectralConversion::VectorizedData const& spectra = spectralTable[iterations % spectralTable.size];
    LdsSystemTiki2::Sampler& source = thread.sampler;
    RadianceNode* h = SolverOld::traceRadiance(tree, v, source, spectra, thread.branch, origin);
    if (h == nullptr)
        return;
    // The vertex at depth 2, the first after the root, uses the third light pair of the sampler's
    // own sequence; the first two went into the root. Deeper vertices draw fresh numbers.
    double2 const pair = h->depth == 2 ? source.lightSamples[2] : source.uniformDouble2();
    NestedBranch const& medium = vertex_generation::travelledMedium(h->branch);

    if (h->kind == nodeMedium) {
        // The light side stops one vertex earlier than the camera side. With maxPathDepth 8, a
        // light vertex at depth 7 no longer scatters, while a camera vertex at depth 7 still does.
        if (std::uint32_t(h->depth) + 1 >= maxPathDepth || medium.scattering == nullptr)
            return;
        float const g = medium.anisotropy;
        ControlBounces bounces = thread.branch.bounces;
        bounce_budget::add(bounces, std::fabs(g));
        double3 direction{0.0, 0.0, 0.0};
        double const d = Scattering::SampleSchlick(direction, thread.branch.direction, g, pair);
        MaterialSampleBPT const s = tiki_trace::mediumSample(medium, direction, d, h->materialContext);
        float const q = tiki_trace::scatteringContinuation(medium);
        if (q < 1.f && !(static_cast<RandomManager&>(source).uniformDouble() < double(q)))
            return;
        // A branch leaving a scattering event starts its caustic state anew.
        thread.branch = NodeBranch(*h, bounces, &medium, s, 1.0, q, &source);
        traceRadiance(thread, *h, nullptr);
        return;
    }

    // Tells whether the segment that reached this vertex started on an emitter; both the guiding
    // region and the emitter's multipliers below depend on it.
    NodeTree const* from = h->producingBranch().origin;
    bool const fromEmitter = from != nullptr && from->kind == nodeEmitter;
    h->region = nullptr;
    if ((guiding.flags & guiding::Manager::kDirectLight) != 0 && fromEmitter && camera != nullptr) {
        double unused = 0.0;
        float2 device{0.f, 0.f};
        if (camera->onProjectToDevice(unused, device, h->position))
            h->region = guiding.regionAt(device.x, device.y);
    }
    if (h->materialContext == nullptr || h->material == nullptr)
        return;

    MaterialSamplesBPT samples{};
    samples.count = 0;
    samples.samples[0].pdf = 0.0;
    samples.random = pair;
    samples.randomManager = &source;
    samples.frontOnly = true;
    samples.restricted = (h->flags & nodeRestricted) != 0;
    samples.cosineWeighted = false;
    h->material->onExtendedImpact(samples, *h->materialContext);
    h->sample(samples);

    // The emitter's diffuse and specular multipliers weigh its first bounce.
    Emitter const* multiplied = nullptr;
    // The isEmitter flag must be tested before the static cast, which does no check itself.
    if (fromEmitter && from->material != nullptr && (from->material->flags & isEmitter) != 0) {
        auto const* e = static_cast<Emitter const*>(from->material);
        if ((e->lightFlags & weightedContribution) != 0)
            multiplied = e;
    }

    if (samples.count == 0)
        return;
    // A copy, unlike on the camera side, because the emitter's multiplier scales the weight
    // further down.
    MaterialSampleBPT s = samples.samples[0];
    if (!(s.pdf >= tiki_trace::kMinSampleDensity))
        return;
    bool const passThrough = s.smoothness == NodeBranch::kPassThrough;
    ControlBounces bounces = thread.branch.bounces;
    // Pass-through samples skip the depth limit, the photon and the bounce count, and later the
    // multiplier and the caustic state, so such a surface leaves these as they were.
    if (!passThrough) {
        if (std::uint32_t(h->depth) + 1 >= maxPathDepth)
            return;
        if (parameters.caustics != SolverParameters::kNone && h->depth < tree.photonDepthLimit &&
            h->pathSmoothness >= kSmoothPhotonPath && h->material->lowestSmoothness <= kRoughPhoton &&
            carriesPower(h->throughput)) {
            // Lowering the limit to this depth keeps deeper vertices of the path from storing
            // another photon. It is lowered even when add returns null, so a photon that finds no
            // room is not moved to a later vertex. The photon is stored before the budget and the
            // roulette, so their outcome does not affect it.
            tree.photonDepthLimit = std::uint8_t(h->depth);
            if (PhotonCaustic* photon = thread.photons.add()) {
                float3 power{0.f, 0.f, 0.f};
                // Projects the eight spectral lanes onto CIE XYZ with the matching values of this
                // iteration's wavelengths.
                for (unsigned k = 0; k < 8; ++k) {
                    power.x += h->throughput.v[k] * spectra.cieX[k];
                    power.y += h->throughput.v[k] * spectra.cieY[k];
                    power.z += h->throughput.v[k] * spectra.cieZ[k];
                }
                photon->power = power;
                // Negated, so the stored direction points back to where the light came from.
                photon->direction = narrow(-h->branch.direction);
                photon->facingNormal = h->facingNormal;
                photon->geometricNormal = h->geometricNormal;
                photon->position = narrow(h->position);
            }
        }
        bounce_budget::add(bounces, s.smoothness);
    }

    double r = 0.0;
    if (!tiki_trace::survivesBudget(r, source, bounces, parameters.bouncesDiffuse, parameters.bouncesSpecular))
        return;
    // The roulette sees the material's weight alone, since the emitter's multiplier is applied
    // only to paths that survive it.
    float const q = computeRadianceRoulette(thread, std::uint32_t(h->depth),
                                            combineSmoothness(h->pathSmoothness, s.smoothness),
                                            tiki_trace::largestWeight(s.weight));
    if (r >= double(q))
        return;

    NestedBranch const* next =
        tiki_trace::mediumAfter(tree.nested, scene->instances, medium, tree.nodes.data[1].branch.nested, *h, s);
    if (multiplied != nullptr && !passThrough) {
        // Blends linearly from the diffuse to the specular weight. With weights 1 and 0.5 and a
        // smooth share of 0.25 the factor is 1 - 0.5 * 0.25 = 0.875.
        float const m = multiplied->diffuseWeight + (multiplied->specularWeight - multiplied->diffuseWeight) *
                                                        bounce_budget::smoothShare(s.smoothness);
        for (float& w : s.weight.v)
            w *= m;
    }
    double const cosine = std::fabs(dot(widen(h->geometricNormal), s.wi));
    thread.branch = NodeBranch(*h, bounces, next, s, cosine, q, nullptr);
    // The new branch replaced the old one, so the caustic state is carried over from the vertex's
    // branch and then advanced by this segment's length and the sample's smoothness.
    thread.branch.causticState = h->branch.causticState;
    if (!passThrough)
        thread.branch.causticState.advance(h->t, s.smoothness);
    traceRadiance(thread, *h, nullptr);
}

} // namespace tq::quelt
