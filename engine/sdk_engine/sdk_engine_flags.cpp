// Classifying one replayed edit: which parts of the engine scene must be
// brought up to date. The rules look at node types, input names, the render
// copy's special nodes and scene paths, never at the edited value. Each rule
// is skipped once its flag is set, so an edit can be classified differently
// depending on the edits before it in the same batch.

#include "engine/sdk_engine/sdk_engine.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt_sdk::impl {

namespace {

// Turns one edit into update flags by running sixteen rules in a fixed order over the edited node,
// its input and the render copy. Rules only raise flags, never clear them, so edits that share one
// flags object add up. Some rules return once they match, which keeps later and broader rules from
// raising more; the others fall through, so one edit can raise several flags. The small helpers
// accept null nodes and inputs, which spares the rules most null checks.
bool named(Input const& input, char const* name)
{
    return !input.isNull() && input.name() == String(name);
}

bool namedAny(Input const& input, std::initializer_list<char const*> names)
{
    for (char const* name : names)
        if (named(input, name))
            return true;
    return false;
}

bool isA(Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

bool contains(NodeVector const& nodes, Node const& node)
{
    for (std::uint64_t i = 0; i < nodes.size(); ++i)
        if (nodes[i] == node)
            return true;
    return false;
}

// The node a named input references, read without evaluation; an input the
// node lacks is added ad hoc, as the scene's lookup does.
Node referenced(Node const& node, char const* name)
{
    // The render copy may have no camera. Null in gives null out, so rule 6 can look up the
    // camera's parts without checking first.
    if (node.isNull())
        return Node();
    Node n = node;
    return n.input(String(name)).asNode(false);
}

// Gives a null input when there is no settings node. Callers test their own input for null before
// comparing, so an edit without an input does not match that result.
Input settingsInput(Scene const& scene, bool create, char const* name)
{
    Node settings = scene.settings(create);
    if (settings.isNull())
        return Input();
    return settings.input(String(name));
}

// Held in a static, so the strings are built once although rule 9 may ask on each edit until its
// flag is set.
StringVector const& materialLikeTypes()
{
    static StringVector const types{String("material"),  String("layer"),           String("texture"),
                                    String("texform"),   String("rgbXform"),        String("path"),
                                    String("thinFilm"),  String("scattering"),      String("emitterProjector"),
                                    String("light"),     String("bevel")};
    return types;
}

} // namespace

void Engine::checkFlags(SceneInfo const& info, Scene const& renderCopy, NodeVector const& cameraDependencies,
                        Path const& cameraPath, Node const& node, Input const& input, Node const& hostNode,
                        Input const&, quelt::UpdateFlags& flags)
{
    // Null for an edit without an input. Rules 6, 10 and 16 test this node because the input's
    // owner need not be the node passed in.
    Node const inputNode = input.isNull() ? Node() : input.node();

    // 1. Modifiers.
    if (!flags.modifiers && isA(node, "modifier")) {
        // Returning here means the first modifier edit raises modifiers alone. A second one in the
        // batch skips this rule and reaches rule 14, which raises geometry.
        flags.modifiers = true;
        return;
    }
    // 2. Visibility.
    if (!flags.visibility && named(input, "visibility") && isA(node, "xform"))
        flags.visibility = true;
    // 3. Extra passes.
    if (!flags.extraPasses && !input.isNull() && named(input.parent(), "extraPasses")) {
        flags.extraPasses = true;
        return;
    }
    // 4. Live lights.
    if (!flags.liveLights && !input.isNull() && input == settingsInput(renderCopy, true, "liveLights")) {
        flags.liveLights = true;
        return;
    }
    // 5. The camera's own transform.
    Node const camera = renderCopy.camera();
    // Applies only when the camera is a direct child of the edited transform; a transform further
    // up is caught by the camera path test in rule 6. No flag guards this rule, so it runs for
    // each such edit.
    if (!camera.isNull() && named(input, "xform") && isA(node, "xform") && camera.indexIn(node) >= 0) {
        flags.cameraXform = true;
        // With the camera as only child nothing else moves. The return keeps rule 13 from raising
        // xforms as well.
        if (node.children(-1).size() == 1)
            return;
        PathVector const paths = node.paths(String(), true);
        for (std::uint64_t i = 0; i < paths.size(); ++i) {
            Path const path = paths[i];
            Node const leaf = path.leaf();
            if (leaf == camera)
                continue;
            // A path ending in a transform counts only if it is visible; one ending in anything
            // else counts regardless.
            if (!isA(leaf, "xform") || path.visible())
                flags.geometry = true;
        }
        // If geometry is set, here or by an earlier edit, the edit runs on to rule 13. Example: a
        // transform holding the camera and a sphere raises at least cameraXform, geometry and
        // xforms; one holding just the camera raises cameraXform alone.
        if (!flags.geometry)
            return;
    }
    // 6. Camera.
    if (!flags.camera) {
        bool hit = contains(cameraDependencies, inputNode);
        if (!hit) {
            Node const sensor = referenced(camera, "sensor");
            Node const lens = referenced(camera, "lens");
            Node const region = referenced(camera, "region");
            for (Node const& n : {node, inputNode})
                hit = hit || n == camera || n == sensor || n == lens || n == region;
        }
        // Any node along the camera path counts, since a change above the camera also moves or
        // alters it.
        hit = hit || (!cameraPath.isNull() && cameraPath.contains(node));
        hit = hit || (!input.isNull() && input == settingsInput(renderCopy, false, "camera"));
        hit = hit || (isA(node, "settings") && named(input, "iprScale"));
        hit = hit || isA(node, "lensFilter");
        if (hit)
            flags.camera = true;
    }
    // 7. References.
    if (!flags.references && isA(node, "reference")) {
        // These inputs decide which scene is referenced, so its content counts as changed too. A
        // moved reference raises just xforms, and any other input falls through with geometry set.
        if (namedAny(input, {"dir", "file", "ext"})) {
            flags.references = true;
            flags.geometry = true;
            return;
        }
        if (named(input, "xform")) {
            flags.xforms = true;
            return;
        }
        flags.geometry = true;
    }
    // 8. Generators.
    if (!flags.generators) {
        // Moving a generator or a scatter dependency does not count here, but for a surface path
        // node any input does, its transform included. The lists in info are searched with the
        // host's node, not the render copy's.
        bool const notXform = !named(input, "xform");
        if ((isA(node, "generator") && notXform) || (contains(info.scatterDependencyNodes, hostNode) && notXform) ||
            contains(info.surfacePathNodes, hostNode)) {
            flags.generators = true;
            flags.geometry = true;
        }
    }
    Node const world = renderCopy.world(false);
    // 9. Materials.
    if (!flags.materials) {
        // The world may be null, hence the null check on the node before comparing. An edit of the
        // world node raises materials here and environment in rule 10.
        if (!node.isNull() && node == world)
            flags.materials = true;
        else if (namedAny(input, {"defaultMaterial", "overrideMaterial"}))
            flags.materials = true;
        else if (!node.isNull() && node.isTypeOf(materialLikeTypes()) && !isA(node, "reference"))
            flags.materials = true;
    }
    // 10. Environment.
    if (!flags.environment) {
        Node const environment = renderCopy.environment();
        if (node == environment || inputNode == environment || (!node.isNull() && node == world) ||
            (!input.isNull() && input == settingsInput(renderCopy, false, "environment")))
            flags.environment = true;
    }
    // 11. Ground plane.
    if (!flags.groundPlane && (node == renderCopy.groundPlane() || named(input, "groundPlane")))
        flags.groundPlane = true;
    // 12. Material assignments.
    if (!flags.materialAssignment) {
        // Overlaps with rule 9 on purpose of the tests: defaultMaterial or overrideMaterial raises
        // both materials and materialAssignment, whereas a plain material input on a mesh raises
        // only the assignment.
        if (isA(node, "refMaterial") && namedAny(input, {"node", "dir", "file", "ext"}))
            flags.materialAssignment = true;
        else if (namedAny(input, {"material", "defaultMaterial", "overrideMaterial"}))
            flags.materialAssignment = true;
        else if (isA(node, "quickMaterial") && namedAny(input, {"type", "archGlassFilmWeight"}))
            flags.materialAssignment = true;
    }
    // 13. Transforms.
    if (!flags.xforms && isA(node, "xform") && named(input, "xform"))
        flags.xforms = true;
    // 14. Geometry.
    if (!flags.geometry) {
        if (isA(node, "xform")) {
            PathVector const paths = node.paths(String(), true);
            // A transform that leads nowhere, or only to a camera, changes no geometry.
            bool const onlyCamera = paths.size() == 1 && isA(paths[0].leaf(), "camera");
            if (paths.size() > 0 && !onlyCamera) {
                flags.geometry = true;
                // Adding or swapping a child can bring the sun under this transform or move it, so
                // the leaves below are searched for it.
                if (!input.isNull() && input.isArrayElement(AttrType::Null) && named(input.parent(), "children") &&
                    !flags.sun) {
                    Node const sun = renderCopy.sun();
                    for (std::uint64_t i = 0; i < paths.size() && !flags.sun; ++i)
                        if (paths[i].leaf() == sun)
                            flags.sun = true;
                }
            }
        } else if (isA(node, "solarContext")) {
            // Being part of the else chain, a solarContext edit raises sun without geometry.
            if (!flags.sun)
                flags.sun = true;
        } else if (isA(node, "geometry") || isA(node, "modifier") || isA(node, "renderFlags") ||
                   isA(node, "displacementMap")) {
            flags.geometry = true;
        } else if (isA(node, "settings") && namedAny(input, {"maxSubdivLevel", "displacement"})) {
            flags.geometry = true;
        }
    }
    // 15. Lights.
    if (!flags.lights && isA(node, "light"))
        flags.lights = true;
    // 16. Sun.
    if (!flags.sun) {
        if (isA(node, "settings") && named(input, "sun")) {
            flags.sun = true;
        } else {
            // The sun also depends on nodes the solar context references. Without a context there
            // is nothing to compare, and as this is the last rule the return skips nothing else.
            Node const solar = renderCopy.solarContext();
            if (solar.isNull())
                return;
            if (inputNode == solar || inputNode == referenced(solar, "direction") ||
                inputNode == referenced(solar, "dateTime") || inputNode == referenced(solar, "location"))
                flags.sun = true;
        }
    }
}

} // namespace tq::quelt_sdk::impl
