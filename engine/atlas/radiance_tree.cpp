#include "engine/atlas/radiance_tree.h"

namespace tq::quelt {

RadianceTree::RadianceTree()
{
    iorVacuum = specFilled(1.f);

    emitterSample.pdf = 1.0;
    emitterSample.pdfReverse = 1.0;
    emitterSample.crossedIor = &iorVacuum;
    emitterSample.wavelengthIndex = NodeBranch::kAllLanes;
    emitterSample.context = &emitterContext;

    emitterContext.outerIor = &iorVacuum;
    emitterContext.innerIor = &iorVacuum;
    emitterContext.frameBlend = kUnblendedFrame;
    emitterContext.mediumKind = mediumNone;
}

} // namespace tq::quelt
