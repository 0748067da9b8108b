// The camera-side path of a pixel sample: its root on the lens, then vertex
// after vertex, each continued by its material's or medium's sample while
// the depth limit, the bounce budget and the roulette let it go on.

#include "engine/solvers/tiki.h"

#include "engine/atlas/bounce_budget.h"
#include "engine/atlas/tiki_trace_common.h"
#include "engine/atlas/vertex_generation.h"
#include "engine/base/material.h"
#include "engine/bsdf/scattering.h"
#include "engine/materials/material_math.h"
#include "engine/base/scene_view.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// The exposure a sensor of ISO 100 and a 1 s shutter gives 1.
constexpr float kIsoScale = 0.01f;
// Emitters in source units are seen through the camera's own weight: its
// reciprocal, with this calibration.
constexpr float kInverseCameraScale = 1.0013256f;
// Below the smallest normal float a camera weight has no reciprocal.
constexpr float kMinCameraWeight = 1.17549435e-38f;
// From this path smoothness on, materials sample as on a smooth path.
constexpr float kSmoothPath = 0.93f;

} // namespace

// Takes the lens point that the thread's sampler already holds; call the other overload to choose
// the point explicitly.
bool Tiki::prepareImportanceSample(TikiThread& thread, SpectralConversion::VectorizedData const& spectra,
                                   Camera const& cam, uint2 pixel, float2 jitter) const
{
    return prepareImportanceSample(thread, spectra, cam, pixel, jitter, thread.sampler.lensSample);
}

// Places the root of the camera path and fills the tree's film position and per-lane inverse
// camera weight. On false the root was rejected and the inverse weights are not written for this
// sample, so they must not be read.
bool Tiki::prepareImportanceSample(TikiThread& thread, SpectralConversion::VectorizedData const& spectra,
                                   Camera const& cam, uint2 pixel, float2 jitter, double2 lensSample) const
{
    ImportanceTree& tree = thread.importanceTree;
    tree.filmPosition = float2{float(pixel.x) + jitter.x, float(pixel.y) + jitter.y};
    tree.resetForSample(1);
    // traceImportance compares vertex depths with this value to recognise the first vertex of the
    // sample, so it has to be reset before each path.
    tree.firstBounceDepth = noIndex;
    ImportanceNode& root = tree.nodes.data[0];
    if (!root.generateOnCamera(thread.branch, tree, spectra, cam, tree.filmPosition, lensSample))
        return false;
    root.flags = 0;

    // ISO 400 with a shutter value of 0.25 gives 400 * 0.01 * 0.25 = 1, the same exposure as ISO
    // 100 with a value of 1.
    float const exposure = cam.onGetSensorIso() * kIsoScale * cam.onGetShutterSpeed();
    for (unsigned k = 0; k < 8; ++k) {
        float const p = root.throughput.v[k] * exposure * tree.cameraSample.weight.v[k];
        // The negated comparison also catches NaN. Such lanes get an inverse of 0 and so drop out
        // instead of turning into infinity.
        if (!(p >= kMinCameraWeight)) {
            tree.inverseCameraWeight.v[k] = 0.f;
            continue;
        }
        // One Newton step on the reciprocal.
        float const r = 1.f / p;
        // If r is off by a relative error e, r * (2 - p * r) is off by about e squared, so the
        // step only removes rounding.
        tree.inverseCameraWeight.v[k] = kInverseCameraScale * r * (2.f - p * r);
    }
    return true;
}

void Tiki::traceImportance(TikiThread& thread, ImportanceNode& v)
{
    traceImportance(thread, v, thread.sampler, false);
}

// Each call traces one segment from v along thread.branch, decides whether the vertex it reaches
// goes on, writes the next branch into thread.branch and recurses from that vertex. The path is
// left in the importance tree; a return at any point simply ends it there.
void Tiki::traceImportance(TikiThread& thread, ImportanceNode& v, RandomManager& source, bool preprocess)
{
    if (spectralTable.size == 0 || scene == nullptr || camera == nullptr)
        return;
    ImportanceTree& tree = thread.importanceTree;
    // The row depends only on the iteration count, so all segments of a path read the same
    // wavelengths while that count stands still. The size check above keeps the modulo from
    // dividing by zero.
    SpectralConversion::VectorizedData const& spectra = spectralTable[iterations % spectralTable.size];
    ImportanceNode* h = SolverOld::traceImportance(tree, v, source, spectra, thread.branch);
    if (h == nullptr || (h->flags & nodeEnvironment) != 0)
        return;

    // The first vertex the camera ray reaches continues with the sample's
    // own sequence numbers; every later one draws fresh ones.
    if (!preprocess && std::uint32_t(h->depth) < tree.firstBounceDepth) {
        // Recording the depth closes this case for the rest of the path: if the first vertex has
        // depth 2, the next one at depth 3 fails the strict comparison and draws from source.
        h->branchRandom = thread.sampler.timeSample;
        h->directionRandom = thread.sampler.sequencePoint;
        tree.firstBounceDepth = std::uint32_t(h->depth);
    } else {
        h->branchRandom = source.uniformDouble();
        h->directionRandom = source.uniformDouble2();
    }
    if (h->material == nullptr || (h->material->flags & isEmitter) != 0)
        return;
    NestedBranch const& medium = vertex_generation::travelledMedium(h->branch);

    if (h->kind == nodeMedium) {
        // Preprocess paths end at their first medium vertex. The scattering pointer must be
        // checked here because mediumSample and scatteringContinuation's caller rely on it without
        // a test of their own.
        if (preprocess || std::uint32_t(h->depth) >= maxPathDepth || medium.scattering == nullptr)
            return;
        float const g = medium.anisotropy;
        ControlBounces bounces = thread.branch.bounces;
        // A copy is counted up, with |g| as the smoothness of the event, and handed to the new
        // branch. The budget itself is not tested at medium vertices; only the depth limit and the
        // albedo roulette end the path.
        bounce_budget::add(bounces, std::fabs(g));
        double3 direction{0.0, 0.0, 0.0};
        double const d = Scattering::SampleSchlick(direction, thread.branch.direction, g, h->directionRandom);
        MaterialSampleBPT const s = tiki_trace::mediumSample(medium, direction, d, h->materialContext);
        float const q = tiki_trace::scatteringContinuation(medium);
        // A number is drawn only when q is below 1, so media that always go on consume nothing
        // from the random sequence.
        if (q < 1.f && !(source.uniformDouble() < double(q)))
            return;
        // A medium vertex has no surface, hence the cosine of 1.
        thread.branch = NodeBranch(*h, bounces, &medium, s, 1.0, q, &source);
        traceImportance(thread, *h, source, preprocess);
        return;
    }

    h->region = nullptr;
    // The region stays null when direct light guiding is off or the vertex does not project onto
    // the device.
    if ((guiding.flags & guiding::Manager::kDirectLight) != 0) {
        double unused = 0.0;
        float2 device{0.f, 0.f};
        if (camera->onProjectToDevice(unused, device, h->position))
            h->region = guiding.regionAt(device.x, device.y);
    }
    if (h->materialContext == nullptr)
        return;

    MaterialSamplesBPT samples{};
    samples.count = 0;
    samples.samples[0].pdf = 0.0;
    samples.random = h->directionRandom;
    samples.randomManager = &source;
    samples.frontOnly = false;
    samples.restricted = (h->flags & nodeRestricted) != 0;
    // The magnitude is compared, so the sign of the path smoothness plays no part.
    samples.cosineWeighted = std::fabs(h->pathSmoothness) >= kSmoothPath;
    h->material->onExtendedImpact(samples, *h->materialContext);
    h->sample(samples);
    if (samples.count == 0)
        return;
    MaterialSampleBPT const& s = samples.samples[0];
    // Written negated so that a NaN density ends the path as well.
    if (!(s.pdf >= tiki_trace::kMinSampleDensity))
        return;
    // Pass-through samples are exempt, so a path may cross such surfaces beyond maxPathDepth.
    if (s.smoothness != NodeBranch::kPassThrough && std::uint32_t(h->depth) >= maxPathDepth)
        return;

    ControlBounces bounces = thread.branch.bounces;
    bounce_budget::add(bounces, s.smoothness);
    double r = 0.0;
    // The number r that passes the budget is used again for the roulette below, so no second draw
    // may come between the two tests.
    if (!tiki_trace::survivesBudget(r, source, bounces, parameters.bouncesDiffuse, parameters.bouncesSpecular))
        return;
    float const q = computeImportanceRoulette(thread, std::uint32_t(h->depth),
                                              combineSmoothness(h->pathSmoothness, s.smoothness),
                                              tiki_trace::largestWeight(s.weight));
    if (r >= double(q))
        return;

    NestedBranch const* next =
        tiki_trace::mediumAfter(tree.nested, scene->instances, medium, tree.nodes.data[1].branch.nested, *h, s);
    double const cosine = std::fabs(dot(widen(h->geometricNormal), s.wi));
    thread.branch = NodeBranch(*h, bounces, next, s, cosine, q, &source);
    // The flag has to be set after the assignment above, which replaces the whole branch including
    // its flags.
    if (h->instance == scene->groundPlaneInstance() || (h->materialContext->hitFlags & hitFrameBent) != 0)
        thread.branch.flags |= branchFlagged;
    traceImportance(thread, *h, source, preprocess);
}

} // namespace tq::quelt
