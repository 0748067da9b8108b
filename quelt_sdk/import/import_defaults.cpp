// What a scene made from a model file gets besides the model: a beauty pass
// to render, and a sky to light it when the model brings no light of its
// own. Each is added only when the scene lacks it, and bound to the
// settings.

#include "quelt_sdk/import/importer.h"
#include "quelt_sdk/import/scene_defaults.h"

#include "core/math/tq_matrix_ops.h"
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

void attachRootToWorld(Scene scene, Node root)
{
    Node world = scene.world(true);
    root.parentTo(world);
    String const steps("steps");
    String const xform("xform");
    math::Mat4d const w = world[steps][0ull][xform].asMat4();
    math::Mat4d const t = root[steps][0ull][xform].asMat4();
    // The root now hangs below the world, whose own transform it undoes.
    root[steps][0ull][xform] = w.inverse() * t;
}

void ensureSceneBeautyPass(Scene scene)
{
    if (scene.beautyPass())
        return;
    Node const pass = scene.createNode(String("beautyPass"), String(), String());
    scene.settings(true)[String("beautyPass")] = pass;
}

bool stateReachesLight(Scene const& scene)
{
    NodeVector const sources = scene.stateDependencies(StringVector{String("xform"), String("light")}, false);
    for (Node const& node : sources)
        if (givesLight(node))
            return true;
    return false;
}

void setSkyDomeEnvironment(Scene scene)
{
    Node const sky = scene.createNode(String("skyDome"), String(), String());
    scene.settings(true)[String("environment")] = sky;
}

void Importer::ensureBeautyPass()
{
    ensureSceneBeautyPass(scene);
}

void Importer::ensureEnvironment()
{
    // Nothing the state reaches gives light: the sky replaces whatever
    // environment the settings named, an image dome included.
    if (!stateReachesLight(scene))
        setSkyDomeEnvironment(scene);
}

} // namespace tq::quelt_sdk
