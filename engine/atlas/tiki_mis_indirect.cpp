// The weight of an indirect connection, a camera-side vertex i joined to a
// light-side vertex r: against the joins moved toward the emitter along the
// light subpath (down to direct lighting and the emitter hit at its root)
// and toward the camera along the camera subpath.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_mis.h"
#include "engine/materials/material_math.h"

namespace tq::quelt {

double Tiki::computeMisIndirectConnection(TikiThread const& thread, ImportanceNode const& i, RadianceNode const& r,
                                          TreeConnection const& c, unsigned int k1, unsigned int k2,
                                          SpecF const* scattering, SpecF const* extinction) const
{
    if (uniqueUnion && disableMis)
        return 1.0;
    if (tikiMode != kTikiBpt)
        return 0.0;
    if (disableMis)
        return 1.0 / double(r.depth + i.depth);
    if (k1 >= c.evaluationA.count || k2 >= c.evaluationB.count)
        return 0.0;
    MaterialContributionBPT const& eA = c.evaluationA.contributions[k1];
    MaterialContributionBPT const& eB = c.evaluationB.contributions[k2];
    NodeBranch const& bR = r.producingBranch();
    NodeBranch const& bI = i.producingBranch();
    NodeTree const* pR = bR.origin;
    NodeTree const* pI = bI.origin;
    if (pR == nullptr || pI == nullptr)
        return 0.0;

    // A subpath that meets a scattering medium carries spectral weights
    // into the walks on the other side.
    bool const segmentScatters = scattering != nullptr;
    bool const cameraMark = segmentScatters || (i.branch.flags & branchScattering) != 0;
    bool const lightMark = segmentScatters || (r.branch.flags & branchScattering) != 0;
    SpecF albedo{};
    if (segmentScatters)
        mis::albedoOf(albedo, *scattering, extinction != nullptr ? *extinction : SpecF{});
    SpecF const* segmentAlbedo = segmentScatters ? &albedo : nullptr;

    PdfAreaProduct const own = PdfAreaProduct::squareOf(i.pdfArea, r.pdfArea);
    PdfAreaProduct sum = own;
    PdfAreaProduct emitterTerms{};

    // The camera subpath extended to r: joins nearer the emitter.
    {
        SpecF spectral = i.throughput;
        SpecF* weights = lightMark ? &spectral : nullptr;
        float const sI = combineSmoothness(i.pathSmoothness, eA.smoothness);
        double const x1 = computeConnectionNodesDataForMIS(
            thread, weights, i, eA.value, eA.pdf, unsigned(i.depth), sI, r.kind == nodeMedium, false, c.distance,
            std::fabs(c.cosineB) * c.inverseDistanceSquared, scattering, extinction, segmentAlbedo);
        PdfAreaProduct const camR = PdfAreaProduct::product(i.pdfArea, x1);
        float const sR = combineSmoothness(sI, eB.smoothness);
        if (pR->kind == nodeEmitter) {
            double const q = pdfEmitterAreaSampleDL(r, mis::hitOf(*pR), pR->position, c.cosineB < 0.0,
                                                    mis::regionMask(r.region, false));
            if (!(q >= 0.0))
                return 0.0;
            // Direct lighting from r; a point it cannot produce there adds
            // no term and the weight comes from the others.
            if (q >= mis::kMinDirectLightPdf)
                emitterTerms += PdfAreaProduct::squareOf(PdfAreaProduct::of(q), camR);
            // The camera subpath continued from r hits the emitter, where
            // its ray sees it.
            bool const seen = mis::continuationSees(pR->instance, eB.smoothness, !(c.cosineB < 0.0));
            if (!mis::isAreaZero(pR->instance) && seen) {
                double const hit = computeImportanceRoulette(thread, unsigned(i.depth) + 1, sR,
                                                             mis::max8(eB.valueReverse)) *
                                   eB.pdfReverse * bR.cosine * r.inverseDistanceSquared;
                emitterTerms += PdfAreaProduct::squareOf(camR, PdfAreaProduct::of(hit));
            }
        } else {
            if (!mis::isSpecular(bR))
                sum += PdfAreaProduct::squareOf(pR->pdfArea, camR);
            double const x2 = computeNodeBackwardsDataForMIS(thread, weights, r, eB.valueReverse, eB.pdfReverse,
                                                             unsigned(i.depth) + 1, sR, pR->kind == nodeMedium, false);
            sum += computeMisRemainingImportance(thread, weights, emitterTerms, static_cast<RadianceNode const&>(*pR),
                                                 bR, PdfAreaProduct::product(camR, x2), unsigned(i.depth) + 1, sR);
        }
    }

    // The light subpath extended to i: joins nearer the camera. A chromatic
    // medium at r samples its lanes apart, which no camera-side strategy
    // reproduces.
    bool const chromatic = eB.context != nullptr && eB.context->mediumKind == mediumRandomWalk;
    if (!chromatic) {
        SpecF spectral = r.throughput;
        SpecF* weights = cameraMark ? &spectral : nullptr;
        float const sR2 = combineSmoothness(r.pathSmoothness, eB.smoothness);
        double const y1 = computeConnectionNodesDataForMIS(
            thread, weights, r, eB.value, eB.pdf, unsigned(r.depth), sR2, i.kind == nodeMedium, true, c.distance,
            std::fabs(c.cosineA) * c.inverseDistanceSquared, scattering, extinction, segmentAlbedo);
        PdfAreaProduct const lightI = PdfAreaProduct::product(r.pdfArea, y1);
        if (pI->kind == nodeCamera) {
            sum += PdfAreaProduct::squareOf(lightI, pI->pdfArea);
        } else {
            if (!mis::isSpecular(bI))
                sum += PdfAreaProduct::squareOf(pI->pdfArea, lightI);
            float const sI2 = combineSmoothness(sR2, eA.smoothness);
            double const y2 = computeNodeBackwardsDataForMIS(thread, weights, i, eA.valueReverse, eA.pdfReverse,
                                                             unsigned(r.depth) + 1, sI2, pI->kind == nodeMedium, true);
            sum += computeMisRemainingRadiance(thread, weights, thread.importanceTree,
                                               static_cast<ImportanceNode const&>(*pI), bI,
                                               PdfAreaProduct::product(lightI, y2), unsigned(r.depth) + 1, sI2);
        }
    }

    sum += emitterTerms;
    return PdfAreaProduct::ratio(own, sum);
}

} // namespace tq::quelt
