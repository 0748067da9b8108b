// The transform-only update: moves the instances of scene paths whose
// transforms changed, without rebuilding surfaces or collecting paths again.

#include "engine/scene/scene.h"
#include "engine/geometry/mesh.h"

#include "core/math/tq_matrix_ops.h"
#include "quelt_sdk/scene/queries/scenepath.h"

#include <mutex>

namespace tq::quelt {

namespace {

constexpr std::uint64_t noElement = ~std::uint64_t(0);

// Shared by every engine scene of the process. The grouping runs on one
// thread, so it is taken once per update rather than per insertion: the hot
// loop stays free of lock traffic.
std::mutex& transformUpdateMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A mesh instance follows its path; a mesh built as an analytic shape also
// keeps the frame of the box it was fitted to.
void moveMeshInstance(Instance& inst)
{
    auto const* path = static_cast<quelt_sdk::impl::Path const*>(inst.path.get());
    if (path != nullptr && path->nodeList().size() >= 2 && path->nodeList()[1] != nullptr)
        path->nodeList()[1]->setDirty(true);
    math::Mat4d transform = inst.path.transform(0.0, noElement);
    if (auto const* mesh = dynamic_cast<Mesh const*>(inst.intersector); mesh != nullptr && !mesh->state.renderAsMesh())
        transform = transform * mesh->state.boxFrame;
    inst.updateMatrixes(Matrix4d::fromSdk(transform), true);
}

} // namespace

bool Scene::updateSdkSceneTransforms()
{
    static String const meshType("mesh");
    ds::HashMap<quelt_sdk::Path, ds::Vector<Instance*>> byInstancer;
    bool ok = true;
    {
        std::lock_guard<std::mutex> const lock(transformUpdateMutex());
        for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
            Instance* inst = instances[i];
            if (inst == nullptr || inst->intersector == nullptr)
                continue;
            if (inst->instancerIndex != noElement) {
                byInstancer.find(inst->path).push_back(inst);
            } else if (inst->intersector->node.isTypeOf(meshType)) {
                moveMeshInstance(*inst);
            } else if (!inst->updateMatrixes(0.0)) {
                ok = false;
                break;
            }
        }
    }

    // An element past the instancer's current transforms keeps its matrix:
    // the next geometry pass drops it.
    for (quelt_sdk::Path const& key : byInstancer.keys()) {
        auto const* path = static_cast<quelt_sdk::impl::Path const*>(key.get());
        if (path == nullptr)
            continue;
        ds::Vector<math::Mat4d> const transforms = path->instancerTransforms();
        for (Instance* inst : byInstancer.at(key))
            if (inst->instancerIndex < transforms.size())
                inst->updateMatrixes(Matrix4d::fromSdk(transforms[inst->instancerIndex]), true);
    }
    return ok;
}

} // namespace tq::quelt
