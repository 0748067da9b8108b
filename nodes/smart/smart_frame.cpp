/*
 * Holds the steps that smart materials share, from binding and answering the output id to wiring
 * and preparing the hidden nodes. The root id a Prep writes into SmartOutNode is what
 * answerOutNode hands out at Eval, so that string carries the result from one to the other. The
 * wiring helpers keep no state of their own, and a repeated Prep can run them again over the nodes
 * that hiddenNode finds by name.
 */
#include "nodes/smart/smart_frame.h"

#include "core/system/tq_logging.h"
#include "nodes/core/library.h"
#include "nodes/smart/copy_inputs.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;
using quelt_sdk::Scene;

namespace {

// Above this a colour component can only be meant on the 0-255 scale.
constexpr double kUnitColourMax = 1.0;
constexpr double kEightBitToUnit = 0.00392156862745098; // 1/255

} // namespace

bool bindOutNode(quelt_sdk::interfaces::INode* node, SmartOutNode& outNode)
{
    return bindOutput(node, outNode.record);
}

bool answerOutNode(quelt_sdk::EvalCtx const* ctx, SmartOutNode const& outNode, void* out)
{
    return asks(ctx, outNode.record) && answer(out, outNode.rootId);
}

Node hiddenNode(Scene const& scene, Node const& smart, char const* suffix, char const* type)
{
    return findOrCreateNode(scene, smart.id() + suffix, String(type));
}

void mirror(Input hidden, Input const& source)
{
    hidden.set(source);
    hidden |= source.output();
}

math::Rgbad scaledIfEightBit(double r, double g, double b, double a)
{
    // The test is strict, so plain white (1, 1, 1, 1) passes unchanged, while (255, 51, 0, 255)
    // becomes (1, 0.2, 0, 1).
    if (r > kUnitColourMax || g > kUnitColourMax || b > kUnitColourMax || a > kUnitColourMax)
        return math::Rgbad{r * kEightBitToUnit, g * kEightBitToUnit, b * kEightBitToUnit, a * kEightBitToUnit};
    return math::Rgbad{r, g, b, a};
}

bool growElements(Input array, unsigned long long count)
{
    unsigned long long have = array.inputCount();
    // A longer array is left as it is. From 1 element towards 3 the loop appends twice.
    while (have < count) {
        array.appendElement();
        unsigned long long const now = array.inputCount();
        // The count read back is the one sign used here of whether the append worked; without this
        // exit an array stuck at 0 would keep the loop running forever.
        if (now == have) {
            logWarning("Node '%s' cannot hold the %llu elements of '%s'; preparing with %llu.",
                       array.node().id().buf(), count, array.name().buf(), have);
            return false;
        }
        have = now;
    }
    return true;
}

void routeNormalToMaterials(Node root, Output const& normal)
{
    String const name("normal");
    if (!root.isTypeOf(String("blendMaterial"))) {
        if (root.hasInput(name, quelt_sdk::AttrType::Null))
            root[name] |= normal;
        return;
    }
    if (root.hasInput(name, quelt_sdk::AttrType::Null))
        root[name].disconnect();
    Input materials = root["materials"];
    for (unsigned long long i = 0; i < materials.inputCount(); ++i) {
        // Elements that link no material, and materials without a normal input, are passed over,
        // so a partly filled blend can be routed too.
        Node material = materials[i]["material"].asNode(false, nullptr);
        if (!material.isNull() && material.hasInput(name, quelt_sdk::AttrType::Null))
            material[name] |= normal;
    }
}

void prepareUpstreamThenRoot(quelt_sdk::NodeVector const& dependencies, Node root)
{
    for (Node dependency : dependencies)
        dependency.nodePrep();
    root.nodePrep();
}

void finishBlendNetwork(Node const& smart, Node root, SmartOutNode& outNode)
{
    quelt_sdk::NodeVector const dependencies = root.dependencies(true, false);
    copyInputs(smart, root);
    outNode.rootId = root.id();
    prepareUpstreamThenRoot(dependencies, root);
}

} // namespace tq::nodes
