// The diffuse network, which every quick type without a network of its own
// takes too: one Oren-Nayar material under the base name, coloured by the
// quick colour and coated by the quick topcoat.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"

namespace tq::nodes {

void buildDiffuse(QuickFrame& frame)
{
    quelt_sdk::Node diffuse = frame.rootNode("", "orenNayar");
    // A node reference: there is no connection to follow.
    diffuse[String("layer")].set(frame.topcoat);
    mirror(diffuse[String("reflectance")], frame.color);
    // "gd" stays as it is: Lambertian on a new node, and a value set on the
    // hidden node by hand survives.
}

} // namespace tq::nodes
