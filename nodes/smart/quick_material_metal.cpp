// The metal network: one conductor in the quick colour, with the quick
// roughness, anisotropy and rotation as they stand (the same percentages
// and degrees on both nodes) and the quick topcoat as its layer.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"

namespace tq::nodes {

void buildMetal(QuickFrame& frame)
{
    quelt_sdk::Input anisotropy = frame.quick[String("metalAnisotropy")];
    quelt_sdk::Input rotation = frame.quick[String("metalRotation")];
    quelt_sdk::Node conductor = frame.rootNode("", "conductor");
    conductor[String("layer")].set(frame.topcoat);
    mirror(conductor[String("reflectance")], frame.color);
    // The stored roughness, unclamped: the conductor takes the same range.
    mirror(conductor[String("roughness")], frame.roughness);
    mirror(conductor[String("anisotropy")], anisotropy);
    mirror(conductor[String("rotation")], rotation);
}

} // namespace tq::nodes
