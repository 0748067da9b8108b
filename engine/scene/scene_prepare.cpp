// The fixed order in which the scene copy is made ready for rendering.

#include "engine/scene/scene_prepare.h"

#include "engine/mesh/mesh_preprocess.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk {

namespace {

// Says why a smart node left nothing to render. A reference with neither a
// file nor a node stands for nothing, so it is no fault.
void logMissingOutput(Node const& smart, String const& outName)
{
    if (smart.isTypeOf(String("refNode"))) {
        String const path = smart.asPath();
        if (!path.isEmpty()) {
            logError("Ref node '%s' failed to produce an output node for path %s.", smart.name().buf(), path.buf());
            return;
        }
        Node const referenced =
            smart.hasInput(String("node"), AttrType::Null) ? smart.input(String("node")).asNode() : Node();
        if (!referenced.isNull())
            logError("Ref node '%s' failed to produce an output node for referenced node %s.", smart.name().buf(),
                     referenced.name().buf());
        return;
    }
    if (outName.isEmpty())
        logError("Smart node '%s' failed to produce an output node.", smart.name().buf());
    else
        logError("Smart node '%s' failed to produce an output node named '%s'.", smart.name().buf(), outName.buf());
}

// A texture-set material without coordinates of its own reads them through a
// default transform of its own, made once and then left to the user.
void connectDefaultTexform(Node& smart)
{
    if (!smart.isTypeOf(String("pbr")) || !smart.hasInput(String("uvCoord"), AttrType::Null))
        return;
    Input uvCoord = smart.input(String("uvCoord"));
    if (uvCoord.connected())
        return;
    Node const texform =
        smart.scene(true).createNode(String("texform"), smart.name() + String("__deftexform__"), String());
    if (!texform.isNull())
        uvCoord |= texform.output(String("outUV"));
}

// Runs every smart node's Prep and collects the networks they name.
NodeVector runSmartNodes(Scene const& scene, quelt::UpdateFlags& flags)
{
    NodeVector outputs;
    NodeVector const smartNodes = scene.nodes(String("smart"), true);
    if (smartNodes.size() == 0)
        return outputs;
    flags.materials = true;

    LogProgress progress(String("Execute smart nodes"), static_cast<unsigned long>(smartNodes.size()), 0, true);
    long long index = 0;
    for (Node smart : smartNodes) {
        progress.step(index++);
        connectDefaultTexform(smart);
        // A failed Prep shows only as a missing output node below.
        smart.nodePrep();
        String const outName =
            smart.hasOutput(String("outNode"), AttrType::Null) ? smart.output(String("outNode")).asString() : String();
        Node const out = outName.isEmpty() ? Node() : smart.scene(true).findNode(outName);
        if (out.isNull()) {
            logMissingOutput(smart, outName);
            continue;
        }
        outputs.push_back(out);
        for (Node const& dependency : out.dependencies(true, false))
            outputs.push_back(dependency);
    }
    progress.end();
    return outputs;
}

bool contains(NodeVector const& nodes, Node const& node)
{
    for (Node const& n : nodes) {
        if (n.get() == node.get())
            return true;
    }
    return false;
}

} // namespace

bool prepareForRendering(Scene scene, quelt::UpdateFlags& flags, PathVector const& paths,
                         TangentFallbacks* fallbacks)
{
    NodeVector const stateDependencies = scene.stateDependencies(StringVector(), true);
    if (stateDependencies.size() == 0 && paths.size() == 0)
        return true;

    NodeVector const smartOutputs = runSmartNodes(scene, flags);

    NodeVector targets;
    for (Path const& path : paths) {
        Node const leaf = path.leaf();
        if (!leaf.isNull() && leaf.dirty(true) && !contains(targets, leaf))
            targets.push_back(leaf);
    }

    if (!preprocessMeshes(targets, flags, fallbacks))
        return false;
    if (!executeGeoModifiers(targets, flags, fallbacks))
        return false;

    NodeVector preparation;
    for (Node const& node : stateDependencies)
        preparation.push_back(node);
    for (Node const& node : smartOutputs)
        preparation.push_back(node);

    connectContextInputs(scene, preparation);

    StringVector skipped;
    skipped.push_back(String("reference"));
    skipped.push_back(String("smart"));
    for (Node node : preparation) {
        if (node.isNull() || !node.hasNodePrep())
            continue;
        // Smart nodes ran above; references read their files in their own step.
        if (node.isTypeOf(skipped))
            continue;
        if (!node.nodePrep()) {
            logError("nodePrep() failed for %s node '%s'.", node.type().buf(), node.name().buf());
            return false;
        }
    }
    return true;
}

} // namespace tq::quelt_sdk
