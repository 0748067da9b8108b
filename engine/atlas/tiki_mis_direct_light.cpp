// The weight of one direct-lighting connection, a camera-side vertex joined
// to an emitter point: against the camera path hitting that point and, in
// the bidirectional mode, every strategy whose light subpath starts at it.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_mis.h"
#include "engine/base/emitter.h"
#include "engine/materials/material_math.h"
#include "engine/base/scene_view.h"

namespace tq::quelt {

namespace {

// The direction in the frame's tangent, bitangent and normal, unit.
double3 toLocal(double3 const& d, TangentFrame const& frame) noexcept
{
    return normalize(
        double3{dot(d, widen(frame.tangent)), dot(d, widen(frame.bitangent)), dot(d, widen(frame.normal))});
}

} // namespace

float Tiki::computeMisDirectLighting(TikiThread const& thread, TreeConnection const& c, unsigned int k,
                                     bool exclude, SpecF const& w) const
{
    if (uniqueUnion && disableMis)
        return 1.f;
    if (c.importanceNode == nullptr || c.emitterSample == nullptr || c.emitterSample->emitter == nullptr ||
        k >= c.evaluationA.count)
        return 0.f;
    ImportanceNode const& n = *c.importanceNode;
    EmitterSample const& s = *c.emitterSample;
    MaterialContributionBPT const& e = c.evaluationA.contributions[k];

    bool lightSide = false;
    switch (tikiMode) {
    case kTikiPtdl:
        return 1.f;
    case kTikiPtmis:
        if (disableMis)
            return 0.5f;
        break;
    case kTikiBpt: {
        // A shading frame bent by a bump or normal map is not one the light
        // side can reproduce.
        bool const x = exclude || (n.materialContext != nullptr && (n.materialContext->hitFlags & hitFrameBent) != 0);
        if (disableMis)
            return x ? 0.5f : 1.f / float(n.depth + 1);
        lightSide = !x;
        break;
    }
    default: // ppt, lt
        return 0.f;
    }

    Instance const* instance = s.emitter->instance;
    double const pA = instance != nullptr ? pdfEmitterAreaSample(*instance, s.element) : 0.0;
    PdfAreaProduct const own = PdfAreaProduct::squareOf(PdfAreaProduct::of(s.pdfArea), n.pdfArea);
    PdfAreaProduct sum = own;

    // The camera path continued from n along the connection hits the point,
    // where its ray sees the light.
    if (!mis::isAreaZero(instance) && mis::continuationSees(instance, e.smoothness, c.cosineA > 0.0)) {
        float const smooth = combineSmoothness(n.pathSmoothness, e.smoothness);
        double const rr = computeImportanceRoulette(thread, unsigned(n.depth), smooth, mis::max8(e.value));
        double const hit = e.pdf * rr * c.inverseDistanceSquared * std::fabs(c.cosineB);
        sum += PdfAreaProduct::squareOf(PdfAreaProduct::of(hit), n.pdfArea);
    }
    if (!lightSide)
        return float(PdfAreaProduct::ratio(own, sum));

    // The light subpath of the emitter point and n.
    Emitter const* emitter = s.emitter->emitter;
    if (emitter == nullptr)
        return 0.f;
    TangentFrame const frame(s.normal);
    double3 const toward = toLocal(-c.direction, frame);
    double pe = emitter->onTracePdf(toward, s.position, frame);
    if (pe < mis::kMinEmissionPdf)
        return 0.f;
    // A sun's light paths start from its guided disk cells.
    if (scene != nullptr)
        pe *= mis::directionalDensity(guiding, scene->renderData, s.emitter->listIndex, s.position, n.position);
    PdfAreaProduct const r =
        PdfAreaProduct::product(PdfAreaProduct::of(pe * c.inverseDistanceSquared * std::fabs(c.cosineA)), pA);

    NodeBranch const& b = n.producingBranch();
    NodeTree const* p = b.origin;
    PdfAreaProduct t{};
    if (p == nullptr) {
        // A root has no light-side strategy beyond it.
    } else if (p->kind == nodeCamera) {
        // The light subpath joined to the camera.
        t = PdfAreaProduct::squareOf(r, p->pdfArea);
    } else {
        if (!mis::isSpecular(b))
            t = PdfAreaProduct::squareOf(p->pdfArea, r);
        bool const chromatic = e.context != nullptr && e.context->mediumKind == mediumRandomWalk;
        if (!chromatic) {
            float const s0 = combineSmoothness(emitter->onSmoothness(), e.smoothness);
            SpecF spectral = w;
            SpecF* weights = (n.branch.flags & branchScattering) != 0 ? &spectral : nullptr;
            double const x = computeNodeBackwardsDataForMIS(thread, weights, n, e.valueReverse, e.pdfReverse, 2, s0,
                                                            p->kind == nodeMedium, true);
            t += computeMisRemainingRadiance(thread, weights, thread.importanceTree,
                                             static_cast<ImportanceNode const&>(*p), b,
                                             PdfAreaProduct::product(r, x), 2, s0);
        }
    }
    sum += t;
    return float(PdfAreaProduct::ratio(own, sum));
}

} // namespace tq::quelt
