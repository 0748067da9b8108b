// The weight of a light-side vertex joined to the camera aperture, against
// every strategy that moves the join toward the emitter: joins of the camera
// subpath (the camera root, then the vertex) with shorter light subpaths,
// direct lighting and the emitter hit at the end.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_mis.h"
#include "engine/camera/camera.h"

namespace tq::quelt {

float Tiki::computeMisDirectAperture(TikiThread const& thread, RadianceTree const& /*tree*/, TreeConnection const& c,
                                     double3 const& aperturePoint, unsigned int k) const
{
    if (uniqueUnion && disableMis)
        return 1.f;
    if (c.radianceNode == nullptr || k >= c.evaluationB.count)
        return 0.f;
    RadianceNode const& l = *c.radianceNode;
    switch (tikiMode) {
    case kTikiLt:
        return 1.f;
    case kTikiBpt:
        if (disableMis)
            return 1.f / float(l.depth + 1);
        break;
    default:
        return 0.f;
    }

    NodeBranch const& b = l.producingBranch();
    NodeTree const* p = b.origin;
    if (p == nullptr)
        return 0.f;
    PdfAreaProduct const own = PdfAreaProduct::squareOf(l.pdfArea);
    PdfAreaProduct sum = own;

    // The density with which the camera produces l.
    double const exiting = camera != nullptr ? camera->onPdfExitingDirection(c.filmPosition, aperturePoint, c.direction)
                                             : 0.0;
    PdfAreaProduct const cam = PdfAreaProduct::of(exiting * c.inverseDistanceSquared * std::fabs(c.cosineB));

    if (p->kind == nodeEmitter) {
        sum += computeRemainingMisDirectApertureTowardsEmitterDL(thread, l, static_cast<RadianceNode const&>(*p), cam,
                                                                 1, TreeEval::endB(c), k);
        return float(PdfAreaProduct::ratio(own, sum));
    }

    // Camera paths through surfaces that cast no shadows do not reach l as
    // light paths do.
    if (l.instance != nullptr && (l.instance->flags & instanceCastShadows) == 0)
        return 0.f;
    // The camera subpath camera-l joined to the light subpath ending at p.
    if (!mis::isSpecular(b))
        sum += PdfAreaProduct::squareOf(p->pdfArea, cam);

    MaterialContributionBPT const& e = c.evaluationB.contributions[k];
    float const s0 = e.smoothness;
    SpecF spectral = specFilled(1.f);
    SpecF* weights = (b.flags & branchScattering) != 0 ? &spectral : nullptr;
    double const x = computeNodeBackwardsDataForMIS(thread, weights, l, e.valueReverse, e.pdfReverse, 2, s0,
                                                    p->kind == nodeMedium, false);
    PdfAreaProduct emitterTerms{};
    sum += computeMisRemainingImportance(thread, weights, emitterTerms, static_cast<RadianceNode const&>(*p), b,
                                         PdfAreaProduct::product(cam, x), 2, s0);
    sum += emitterTerms;
    return float(PdfAreaProduct::ratio(own, sum));
}

PdfAreaProduct Tiki::computeRemainingMisDirectApertureTowardsEmitterDL(TikiThread const& thread,
                                                                       RadianceNode const& l, RadianceNode const& e,
                                                                       PdfAreaProduct camera, unsigned int depth,
                                                                       TreeEval const& end, unsigned int k) const
{
    PdfAreaProduct result{};
    if (end.evaluation == nullptr || k >= end.evaluation->count)
        return result;
    MaterialContributionBPT const& entry = end.evaluation->contributions[k];
    // l is seen from the camera: direct lighting there uses the primary mask.
    double const q = pdfEmitterAreaSampleDL(l, mis::hitOf(e), e.position, end.cosine < 0.0,
                                            mis::regionMask(l.region, true));
    if (!(q >= 0.0))
        return result;
    // Direct lighting from l onto the emitter point; a point it cannot
    // produce adds no term, the emitter hit still does.
    if (q >= mis::kMinDirectLightPdf)
        result += PdfAreaProduct::squareOf(PdfAreaProduct::of(q), camera);
    // The camera subpath continued from l hits the emitter, where its ray
    // sees it.
    if (mis::isAreaZero(e.instance) || !mis::continuationSees(e.instance, entry.smoothness, !(end.cosine < 0.0)))
        return result;
    double rr = 0.0;
    if (entry.pdfReverse > 0.0 && entry.smoothness >= 0.f)
        rr = computeImportanceRoulette(thread, depth + 1, entry.smoothness, mis::max8(entry.valueReverse));
    double const hit = rr * entry.pdfReverse * l.producingBranch().cosine * l.inverseDistanceSquared;
    camera.multiply(hit);
    result += PdfAreaProduct::squareOf(camera);
    return result;
}

} // namespace tq::quelt
