// What a scene made from a model file gets besides the model: a beauty pass
// to render, and a sky to light it when the model brings no light of its
// own. Each is added only when the scene lacks it, and bound to the
// settings.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

namespace tq::quelt_sdk {

namespace {

// An xform that gives its children an emitter, or a light of any type.
bool givesLight(Node const& node)
{
    if (node.isTypeOf(String("xform")))
        return node.findInput(String("material")).asNode(false).isTypeOf(String("emitter"));
    return node.isTypeOf(String("light"));
}

} // namespace

void Importer::ensureBeautyPass()
{
    if (scene.beautyPass())
        return;
    Node const pass = scene.createNode(String("beautyPass"), String(), String());
    scene.settings(true)[String("beautyPass")] = pass;
}

void Importer::ensureEnvironment()
{
    NodeVector const sources = scene.stateDependencies(StringVector{String("xform"), String("light")}, false);
    for (Node const& node : sources)
        if (givesLight(node))
            return;
    // Nothing the state reaches gives light: the sky replaces whatever
    // environment the settings named, an image dome included.
    Node const sky = scene.createNode(String("skyDome"), String(), String());
    scene.settings(true)[String("environment")] = sky;
}

} // namespace tq::quelt_sdk
