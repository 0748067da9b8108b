// The glass and liquid networks: one dielectric each that lets the quick
// colour through over its depth and refracts by its own index (a number, or
// a connected complex index). Glass is as rough as the quick roughness says;
// a liquid is always smooth, and its depth is given in decimetres.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

constexpr double kCentimetresPerDecimetre = 10.0;

} // namespace

void buildGlass(QuickFrame& frame)
{
    Input depth = frame.quick[String("glassDepth")];
    Input ior = frame.quick[String("glassIor")];
    Node dielectric = frame.rootNode("", "dielectric");
    // Centimetres on both nodes: the stored depth passes as it is.
    Input mediumDepth = dielectric[String("depth")];
    mediumDepth.setReal(depth.asReal(false, nullptr));
    mediumDepth |= depth.output();
    mirror(dielectric[String("transmittance")], frame.color);
    mirror(dielectric[String("ior")], ior);
    mirror(dielectric[String("roughness")], frame.roughness);
}

void buildLiquid(QuickFrame& frame)
{
    Input depth = frame.quick[String("liquidDepth")];
    Input ior = frame.quick[String("liquidIor")];
    Node dielectric = frame.rootNode("", "dielectric");
    // The stored depth, scaled: a connected depth is not followed.
    setOwned(dielectric[String("depth")], kCentimetresPerDecimetre * depth.asReal(false, nullptr));
    mirror(dielectric[String("transmittance")], frame.color);
    mirror(dielectric[String("ior")], ior);
    setOwned(dielectric[String("roughness")], 0.0);
}

} // namespace tq::nodes
