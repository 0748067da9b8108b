// The instance phase: the model's node tree as the scene's xform hierarchy.
// Every Assimp node with meshes or children becomes an xform holding its
// local transform below its parent's; the mesh nodes hang below them with
// their materials, a mesh shared by several nodes being one mesh node with
// several parents. The Assimp root has no xform of its own: the importer's
// "model" xform stands for it. A .blend object its scene does not render
// (on a hidden layer, or switched off for renders) has its xform hidden; an
// object below it that the scene renders is made visible again, as each
// object's own layers decide in Blender. A 3DS camera's children are placed
// in the camera's own frame, as the file's keyframer means them.

#include "quelt_sdk/import/importer.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/import_keys.h"
#include "quelt_sdk/import/import_walk.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/scene_progress.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

constexpr int progressEvery = 10;

} // namespace

void Importer::importInstances(aiNode const* start, Node parent, int& count)
{
    aiScene const* const model = assimpScene;
    if (!model || !start)
        return;
    unsigned int const tableSize = model->mMeshes ? model->mNumMeshes : 0;
    String const steps("steps");
    String const xform("xform");
    String const material("material");
    String const visibility("visibility");
    std::unordered_map<std::string, bool> rendered;
    for (BlendObjectShown const& object : blendSceneOfFile().objects)
        rendered.emplace(object.name, object.shown);

    // A node with the xform its own xform hangs below, in walk order, and
    // whether that xform hides what hangs below it.
    struct Pending {
        aiNode const* node;
        Node above;
        bool hiddenAbove;
    };
    std::vector<Pending> pending{{start, parent, false}};
    while (!pending.empty()) {
        auto [node, above, hiddenAbove] = std::move(pending.back());
        pending.pop_back();
        if (node->mNumMeshes == 0 && node->mNumChildren == 0)
            continue;

        String const name(node->mName.C_Str(), node->mName.length);
        String const shown = name.isEmpty() ? String("aiNode") : name;
        String const key = makeKeyName(keyPrefix, shown, nodeTag(node), String("aiNode"));

        Node current = modelNode;
        if (node != model->mRootNode) {
            current = scene.createNode(xform, freeName(key), shown);
            current.parentTo(above ? above : modelNode);
        }
        if (count % progressEvery == 0 && progress)
            progress->onProgress(String::format("Instance: %s of %d", current.displayName().buf(), nodeCount),
                                 static_cast<double>(count + 1) / static_cast<double>(nodeCount));
        ++count;
        bool hidden = hiddenAbove;
        if (current.get() != modelNode.get()) {
            auto const frame = cameraChildFrames.find(node->mParent);
            current[steps][0ull][xform] = frame != cameraChildFrames.end()
                                              ? frame->second * localMatrix(node->mTransformation)
                                              : localMatrix(node->mTransformation);
            auto const object = rendered.find(std::string(node->mName.C_Str(), node->mName.length));
            if (object != rendered.end() && object->second == hidden) {
                hidden = !object->second;
                current[visibility] = hidden ? "hidden" : "visible";
            }
        }

        unsigned int const slots = node->mMeshes ? node->mNumMeshes : 0;
        for (unsigned int slot = 0; slot < slots; ++slot) {
            unsigned int const index = node->mMeshes[slot];
            aiMesh const* const mesh = index < tableSize ? model->mMeshes[index] : nullptr;
            if (!usableMesh(mesh) || skippedMeshes.findNode(mesh) || !meshNodes.findNode(mesh))
                continue;
            Node meshNode = meshNodes.at(mesh);
            Node const look = aiReadMaterial(mesh);
            if (node->mNumMeshes == 1) {
                if (look)
                    current[material] = look;
                meshNode.parentTo(current);
                continue;
            }
            // Named after the node's own xform, so two nodes of one key, or a
            // second import into the same scene, keep slots of their own.
            bool found = false;
            Node holder = findOrCreateNode(found, xform, String::format("%s%u", current.id().buf(), slot),
                                           String::format("%s%u", shown.buf(), slot));
            if (look)
                holder[material] = look;
            holder.parentTo(current);
            meshNode.parentTo(holder);
        }
        for (unsigned int c = node->mChildren ? node->mNumChildren : 0; c-- > 0;)
            if (node->mChildren[c])
                pending.push_back({node->mChildren[c], current, hidden});
    }
}

} // namespace tq::quelt_sdk
