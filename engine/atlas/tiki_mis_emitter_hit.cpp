// The weight of a camera path that reached an emitter by material sampling,
// against direct lighting from the vertex before it and, in the
// bidirectional mode, every strategy whose light subpath starts at the hit
// emitter point.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_mis.h"
#include "engine/base/emitter.h"
#include "engine/base/scene_view.h"

namespace tq::quelt {

namespace {

// The emitter of a vertex that lies on one; null otherwise.
Emitter const* emitterOf(NodeTree const& v) noexcept
{
    if (v.material == nullptr || (v.material->flags & isEmitter) == 0)
        return nullptr;
    return static_cast<Emitter const*>(v.material);
}

} // namespace

float Tiki::computeMisImpactEmitter(TikiThread const& thread, ImportanceNode const& e, SpecF const& w) const
{
    if (uniqueUnion && disableMis)
        return 1.f;
    NodeBranch const& hitBranch = e.producingBranch();
    NodeTree const* p = hitBranch.origin;
    // An emitter seen directly has no other strategy.
    if (p == nullptr || p->kind == nodeCamera)
        return 1.f;

    bool lightSide = false;
    switch (tikiMode) {
    case kTikiPpt:
        return 1.f;
    case kTikiPtmis:
        if (disableMis)
            return 0.5f;
        break;
    case kTikiBpt:
        if (disableMis)
            return 1.f / float(e.depth);
        lightSide = true;
        break;
    default: // ptdl, lt
        return 0.f;
    }

    PdfAreaProduct const own = PdfAreaProduct::squareOf(e.pdfArea);
    PdfAreaProduct sum = own;

    // Direct lighting at p with the emitters its region lets it choose.
    bool const primary = p->branch.origin != nullptr && p->branch.origin->kind == nodeCamera;
    Instance const* instance = e.instance;
    if (instance == nullptr && scene != nullptr && e.instanceIndex < scene->instances.size)
        instance = scene->instances[e.instanceIndex];
    double const pA = instance != nullptr ? pdfEmitterAreaSample(*instance, e.element) : 0.0;
    double const q = pdfEmitterAreaSampleDL(*p, mis::hitOf(e), e.position, false, mis::regionMask(p->region, primary));
    if (!(q >= 0.0))
        return 1.f;
    // A point direct lighting cannot produce from p (masked out, or on a
    // side it cannot light) has no direct-light strategy: the weight comes
    // from the others, so that every path still sums to one.
    if (q >= mis::kMinDirectLightPdf && !mis::isSpecular(hitBranch))
        sum += PdfAreaProduct::squareOf(PdfAreaProduct::of(q), p->pdfArea);

    if (lightSide) {
        Emitter const* emitter = emitterOf(e);
        MaterialContext const* ctx = e.materialContext;
        double pe = 0.0;
        if (emitter != nullptr && ctx != nullptr) {
            double3 const toward{double(ctx->woLocal.x), double(ctx->woLocal.y), double(ctx->woLocal.z)};
            pe = emitter->onTracePdf(toward, e.position, ctx->frame);
        }
        if (pe < mis::kMinEmissionPdf)
            return 0.f;
        // A guided sun starts the light subpath through its disc cells as
        // direct lighting's weight counts them: the strategies must agree
        // on its density for the weights of one path to sum to one.
        if (scene != nullptr && instance != nullptr && instance->emitterData != nullptr)
            pe *= mis::directionalDensity(guiding, scene->renderData, instance->emitterData->listIndex, e.position,
                                          p->position);
        SpecF spectral = w;
        SpecF* weights = (e.branch.flags & branchScattering) != 0 ? &spectral : nullptr;
        // The light subpath of the emitter point and p.
        PdfAreaProduct const light = PdfAreaProduct::of(pe * pA * hitBranch.cosine * e.inverseDistanceSquared);
        sum += computeMisRemainingRadiance(thread, weights, thread.importanceTree,
                                           static_cast<ImportanceNode const&>(*p), hitBranch, light, 1,
                                           emitter->onSmoothness());
    }
    return float(PdfAreaProduct::ratio(own, sum));
}

} // namespace tq::quelt
