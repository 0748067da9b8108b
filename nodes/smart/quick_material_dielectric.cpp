// The glass network: one dielectric that lets the quick colour through over
// the glass depth, refracts by the glass index (a number, or a connected
// complex index) and is as rough as the quick roughness says.

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;

void buildGlass(QuickFrame& frame)
{
    Input depth = frame.quick[String("glassDepth")];
    Input ior = frame.quick[String("glassIor")];
    Node dielectric = frame.hidden("", "dielectric");
    frame.root = dielectric;
    copyInputs(frame.quick, dielectric);
    // Centimetres on both nodes: the stored depth passes as it is.
    Input mediumDepth = dielectric[String("depth")];
    mediumDepth.setReal(depth.asReal(false, nullptr));
    mediumDepth |= depth.output();
    mirror(dielectric[String("transmittance")], frame.color);
    mirror(dielectric[String("ior")], ior);
    mirror(dielectric[String("roughness")], frame.roughness);
}

} // namespace tq::nodes
