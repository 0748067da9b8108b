// The last stage of every quick Prep, whatever network its branch built:
// the root's id for "outNode", the opacity and normal sources routed into
// the materials that render, the bevel, and the Prep of everything the root
// depends on.

#include "nodes/smart/quick_material.h"
#include "nodes/smart/quick_material_frame.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::AttrType;
using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

// A texture that reads a file lends its alpha to a fully opaque material,
// and its normal where the user gave none; otherwise the quick node's own
// connection (or none) is the source.
Output opacitySource(QuickFrame const& frame)
{
    if (frame.opacityAtFull && frame.colourGivesAlpha)
        return frame.colourSource.output(String("outAlpha"));
    return frame.opacity.output();
}

Output normalSource(QuickFrame const& frame)
{
    if (!frame.normalConnected && frame.colourGivesNormal)
        return frame.colourSource.output(String("outNormal"));
    return frame.normal.output();
}

} // namespace

void routeMaterialInput(Node material, String const& name, Output const& source)
{
    if (!material.isTypeOf(String("blendMaterial"))) {
        if (material.hasInput(name, AttrType::Null))
            material[name] |= source;
        return;
    }
    // A blend renders through the materials it lists: each takes the source
    // once, and the blend's own input stays out of it.
    if (material.hasInput(name, AttrType::Null))
        material[name].disconnect();
    Input materials = material[String("materials")];
    for (unsigned long long i = 0; i < materials.inputCount(); ++i) {
        Node listed = materials[i][String("material")].asNode(false, nullptr);
        if (listed.hasInput(name, AttrType::Null))
            listed[name] |= source;
    }
}

void finishQuickNetwork(QuickFrame const& frame, QuickMaterialData& record)
{
    Node root = frame.root;
    record.rootName = root.id();
    routeMaterialInput(root, String("opacity"), opacitySource(frame));
    routeMaterialInput(root, String("normal"), normalSource(frame));
    if (!root.isNull())
        root[String("bevel")].set(frame.quick[String("bevel")].asNode(false, nullptr));

    // The hidden nodes and whatever feeds them, upstream first; a failed
    // Prep of one of them is that node's own report and stops nothing.
    for (Node dependency : root.dependencies(true, false))
        dependency.nodePrep();
}

} // namespace tq::nodes
