/*
 * Builds glass and water with one routine, steered by a small preset. Init binds the record's
 * inputs; Prep snapshots them and hands over to buildClear, which fills one hidden dielectric and
 * leaves its id in outNode as the root. A material's four entry points share its record through an
 * untyped pointer, so they must all name the same record type.
 */
#include "nodes/smart/preset_dielectric.h"

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"

namespace tq::nodes {

namespace {

using quelt_sdk::Node;

struct ClearPreset {
    // The depth, in centimetres, at which the transmitted light takes the
    // node's colour.
    double depth;
    // Glass passes its own roughness and keeps its index as stored while it
    // follows the index's connection; water leaves both to the copy of the
    // shared inputs.
    bool ownSurface;
};

// Ten centimetres of glass tint the light as deeply as ten metres of water of the same colour.
constexpr ClearPreset kGlass{10.0, true};
constexpr ClearPreset kWater{1000.0, false};

void buildClear(Node self, SmartOutNode& outNode, ClearPreset const& preset)
{
    Node base = hiddenNode(self.scene(true), self, "_base", "dielectric");
    // The copy comes first so that the preset's depth and the assignments below have the last
    // word.
    copyInputs(self, base);
    base["depth"].setReal(preset.depth);
    assignInput(base["transmittance"], self["color"]);
    if (preset.ownSurface) {
        assignInput(base["roughness"], self["roughness"]);
        mirror(base["ior"], self["ior"]);
    }
    outNode.rootId = base.id();
    // Prepared last, once its inputs are in place.
    base.nodePrep();
}

// Fixes the preset, giving presetPrep the two-argument builder it calls.
void buildGlass(Node self, SmartOutNode& outNode)
{
    buildClear(self, outNode, kGlass);
}

void buildWater(Node self, SmartOutNode& outNode)
{
    buildClear(self, outNode, kWater);
}

} // namespace

} // namespace tq::nodes

using tq::nodes::GlassData;
using tq::nodes::WaterData;

extern "C" TQ_API bool glassInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<GlassData>(node, data);
}

extern "C" TQ_API bool glassPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<GlassData>(node, data, tq::nodes::buildGlass);
}

extern "C" TQ_API bool glassEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<GlassData>(ctx, out);
}

extern "C" TQ_API bool glassFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<GlassData>(data);
}

extern "C" TQ_API bool waterInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::presetInit<WaterData>(node, data);
}

// A failed check or snapshot returns false before buildWater runs, so the hidden node is then not
// updated.
extern "C" TQ_API bool waterPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::presetPrep<WaterData>(node, data, tq::nodes::buildWater);
}

extern "C" TQ_API bool waterEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<WaterData>(ctx, out);
}

extern "C" TQ_API bool waterFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<WaterData>(data);
}
