// The quick material's record procedures: Init binds the record, Changed
// keeps the priority in step with the type, Eval answers the two outputs
// and Free releases the record. Prep is in quick_material_prep.cpp.

#include "nodes/smart/quick_material.h"

#include "nodes/values/answer.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/attr.h"

namespace tq::nodes {

namespace {

struct TypePriority {
    char const* type;
    int priority;
};

// Compared exactly: another spelling is no liquid and no glass.
constexpr TypePriority kTypePriorities[] = {
    {"liquid", 2},
    {"glass", 1},
    {"gem", 1},
    {"archGlass", 1},
};

} // namespace

int quickTypePriority(String const& type)
{
    for (TypePriority const& entry : kTypePriorities)
        if (type == entry.type)
            return entry.priority;
    return 0;
}

} // namespace tq::nodes

using tq::String;
using tq::nodes::QuickMaterialData;

extern "C" TQ_API bool quickMaterialInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    // The record goes into the slot before any binding, so that a failed
    // binding leaves it with the node; a record already there is bound again
    // in place and keeps its root name.
    QuickMaterialData* const quick = tq::nodes::initRecord<QuickMaterialData>(node, data);
    return quick && tq::nodes::bindInputs(node, quick->type, quick->color, quick->roughness, quick->specularity) &&
           tq::nodes::bindOutputs(node, quick->outNode, quick->outColor);
}

extern "C" TQ_API bool quickMaterialChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    if (!input || input->name() != "type")
        return true;
    tq::quelt_sdk::Node node = tq::quelt_sdk::Input(input).node();
    // The stored text decides, not what a connection would give: the
    // priority is a setting of the node, not of one evaluation.
    String const type = node[String("type")].asString(false, nullptr);
    node[String("priority")].setInt(tq::nodes::quickTypePriority(type));
    return true;
}

extern "C" TQ_API bool quickMaterialEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    QuickMaterialData const* const quick = tq::nodes::evalRecord<QuickMaterialData>(ctx);
    if (!quick)
        return false;
    if (tq::nodes::asks(ctx, quick->outNode))
        return tq::nodes::answer(out, quick->rootName);
    if (tq::nodes::asks(ctx, quick->outColor)) {
        // Only a connected colour is evaluated per call, through the
        // caller's own context; a constant one comes from Prep's snapshot.
        return out && tq::nodes::answer(out, tq::nodes::readInput(quick->color, ctx));
    }
    return false;
}

extern "C" TQ_API bool quickMaterialFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<QuickMaterialData>(data);
}
