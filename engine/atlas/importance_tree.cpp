/*
 * Builds the fixed start of a camera path: a vacuum medium around the aperture, and the sample and
 * context that belong to the root vertex.
 */
#include "engine/atlas/importance_tree.h"

namespace tq::quelt {

ImportanceTree::ImportanceTree()
{
    (void)aperture.initialize();
    iorVacuum = specFilled(1.f);
    // The branch, sample and context point at members of this same object, so these links hold
    // only while the tree keeps its address.
    vacuumBranch = NestedBranch{&aperture, &iorVacuum, nullptr, nullptr, 0.f, mediumNone};

    cameraSample.pdf = 1.0;
    cameraSample.pdfReverse = 1.0;
    cameraSample.crossedIor = &iorVacuum;
    cameraSample.smoothness = 0.f;
    cameraSample.wavelengthIndex = NodeBranch::kAllLanes;
    cameraSample.reserved = 0;
    cameraSample.context = &cameraContext;

    // A context names no material: the root vertex's material is the
    // aperture.
    cameraContext.outerIor = &iorVacuum;
    cameraContext.innerIor = &iorVacuum;
    cameraContext.pathFactor = 0.f;
    cameraContext.frameBlend = kUnblendedFrame;
    cameraContext.attenuation = nullptr;
    cameraContext.scattering = nullptr;
    cameraContext.mediumKind = mediumNone;
    cameraContext.hitFlags = 0;
}

} // namespace tq::quelt
