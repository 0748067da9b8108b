// The live-lights groups of the emitters and environments, and the last walk
// over the emitters: suns and directional lights placed far out and sized to
// their angular size, the emitters' sampling data finished.

#include "engine/scene/scene_prepare_walk.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

// A linear search by node equality, called for each element of each group; both lists it serves
// hold a node at most once.
bool holds(ds::Vector<quelt_sdk::Node> const& list, quelt_sdk::Node const& node)
{
    for (quelt_sdk::Node const& n : list)
        if (n == node)
            return true;
    return false;
}

// The emitter instances an "xform" or "emitter" element can name: by the
// transform right above them, and by their material's node when that is an
// "emitter". Made once per preparation, in instance order, so an element
// visits only its own instances instead of the whole list.
class EmittersByNode {
public:
    // Needs the records of fillEmitterRecordsAndBounds. The map holds plain instance pointers, so
    // it serves only while the instance list stays unchanged.
    explicit EmittersByNode(SceneRenderData& data)
    {
        String const emitterType("emitter");
        prepare::forEachRecordedInstance(data, [&](Instance& instance, InstanceEmitterData&) {
            quelt_sdk::Node const parent = instance.path.parent(0);
            if (!parent.isNull())
                m_map[parent].push_back(&instance);
            quelt_sdk::Node const material =
                instance.material != nullptr ? instance.material->node : quelt_sdk::Node();
            // An instance can be listed under two nodes, its transform and its material, and so
            // can be reached by two different elements. The comparison with the parent keeps it
            // from being listed twice under one node.
            if (!material.isNull() && material != parent && material.isTypeOf(emitterType))
                m_map[material].push_back(&instance);
        });
    }

    // Null means that no recorded emitter belongs to the node, which is an ordinary case for an
    // element naming a plain transform.
    ds::Vector<Instance*> const* find(quelt_sdk::Node const& node) const
    {
        auto const* entry = m_map.findNode(node);
        return entry != nullptr ? &entry->value : nullptr;
    }

private:
    ds::HashMap<quelt_sdk::Node, ds::Vector<Instance*>> m_map;
};

} // namespace

// Gives each light the index of the first group that reaches it through its transform or material
// node, then gathers the unnamed ones. It runs after the records are filled, because the groups
// are stored in them, and after their group numbers were reset to noRecordNumber.
void Scene::assignLiveLightsGroups()
{
    quelt_sdk::InputVector const groups = renderData.getLiveLightsGroups();
    // Without groups the lights keep noRecordNumber and the group count stays 0.
    if (groups.empty())
        return;

    StringVector const emitterTypes{String("xform"), String("emitter")};
    String const environmentType("environment");
    String const sunType("sun");
    String const elementsName("elements");
    auto& environments = environmentSystem.system.environments;
    auto& atmospheres = environmentSystem.atmospheres;

    ds::Vector<quelt_sdk::Node> handled;
    ds::Vector<quelt_sdk::Node> reported;
    EmittersByNode const emitters(renderData);

    for (std::uint64_t g = 0; g < groups.size(); ++g) {
        auto const group = static_cast<std::uint32_t>(g);
        quelt_sdk::Input const elements = groups[g][elementsName];
        for (unsigned long long e = 0, n = elements.inputCount(); e < n; ++e) {
            quelt_sdk::Node const node = elements[e].asNode(false, nullptr);
            // A node named again, in the same group or a later one, is passed over without a
            // warning; its first group holds.
            if (node.isNull() || holds(handled, node))
                continue;
            if (node.isTypeOf(emitterTypes)) {
                if (auto const* matches = emitters.find(node)) {
                    for (Instance* instance : *matches) {
                        InstanceEmitterData& record = *instance->emitterData;
                        // Reached with a group already set when the instance was found through
                        // another node. If transform A is in group 0 and its emitter material M in
                        // group 1, the record keeps 0 and M is reported once.
                        if (record.liveGroup == noRecordNumber)
                            record.liveGroup = group;
                        else if (!holds(reported, node))
                            reported.push_back(node);
                    }
                }
                handled.push_back(node);
            } else if (node.isTypeOf(environmentType)) {
                // The loop does not stop at the first match, since one environment node can serve
                // several channels.
                for (unsigned k = 0; k < illuminationChannelCount; ++k) {
                    Environment* environment = environments[k];
                    if (environment == nullptr || environment->node != node)
                        continue;
                    environment->liveGroup = group;
                    prepare::setRecordGroup(atmospheres[k].iblInstance, group);
                    // The sun follows its environment only in the illumination channel, and only
                    // when that environment has a sun emitter.
                    if (k == illumination && environment->sunEmitter != nullptr)
                        prepare::setRecordGroup(atmospheres[illumination].sunInstance, group);
                }
                handled.push_back(node);
            } else if (node.isTypeOf(sunType)) {
                prepare::setRecordGroup(atmospheres[illumination].sunInstance, group);
                handled.push_back(node);
            }
        }
    }

    if (!reported.empty()) {
        StringVector names;
        for (quelt_sdk::Node const& node : reported)
            names.push_back(String::format("%s (%s)", node.displayName().buf(), node.type().buf()));
        logWarning("assigned to multiple Live Lights groups: %s", names.join(String(", ")).buf());
    }

    // Lights no group names form one more group.
    auto const rest = static_cast<std::uint32_t>(groups.size());
    bool restUsed = false;
    for (InstanceEmitterData& record : renderData.emitters) {
        if (record.liveGroup == noRecordNumber) {
            record.liveGroup = rest;
            restUsed = true;
        }
    }
    for (unsigned k = 0; k < illuminationChannelCount; ++k) {
        Environment* environment = environments[k];
        if (environment == nullptr || environment->liveGroup != noRecordNumber)
            continue;
        environment->liveGroup = rest;
        prepare::setRecordGroup(atmospheres[k].iblInstance, rest);
        restUsed = true;
    }
    renderData.groupCount = restUsed ? rest + 1 : rest;
}

// Works from the final sphere bounds and the camera, so it must follow
// fillEmitterRecordsAndBounds. Lights at infinity are stood far out as real discs, then the
// sampling data is computed for their new place.
void Scene::placeAndFinishEmitters()
{
    if (instances.size == 0)
        return;
    Bbox const& b = renderData.sphereBounds;
    float3 const d{b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
    double const halfDiagonal = static_cast<double>(0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    double const baseDistance = 100000.0 * halfDiagonal;
    // This is 0 without a camera, and the scene's size alone then sets the distance.
    float const cameraDistance = cameraViewingDistance();
    prepare::IntersectorKinds const kinds(intersectors);

    // Every visible emitter with one material got a record, so the records
    // name exactly the instances this walk is about.
    prepare::forEachRecordedInstance(renderData, [&](Instance& instanceRef, InstanceEmitterData&) {
        Instance* instance = &instanceRef;
        if ((instance->flags & instancePathVisible) == 0)
            return;
        Emitter const* emitter = prepare::singleMaterialEmitter(*instance);
        Intersector* intersector = instance->intersector;
        if (emitter == nullptr || intersector == nullptr)
            return;

        if (emitter->onIsSun() || kinds.directionalLight(intersector)) {
            Matrix4d m = instance->referenceMatrix;
            // The larger of two distances, so the light is far away both for the scene and for the
            // viewer. With a half diagonal of 1.732 and a viewing distance of 10, the candidates
            // are about 173205 and 1000000, and the second is taken.
            double const distance = std::max(100000.0 * static_cast<double>(cameraDistance), baseDistance);
            for (int r = 0; r < 3; ++r)
                m.m[r][3] = -distance * m.m[r][2];
            auto const* directional = dynamic_cast<EmitterDirectional const*>(emitter);
            // An emitter that is not an EmitterDirectional gets 0.5327 degrees, turned into
            // radians by pi / 180: about 0.0093.
            double const angle = directional != nullptr ? directional->computeAngularSizeLight()
                                                        : 0.5327457906377089 * 0.017453292519943295;
            // The disc is sized to fill that angle as seen from the scene. At a distance of
            // 1000000 and 0.0093 radians the radius is about 4649, and it grows in step with the
            // distance.
            auto const radius = static_cast<float>(std::tan(0.5 * angle) * distance);
            // An unchanged radius leaves the disc alone, so embreeDirty is not raised for nothing.
            // When it does change, the bounds must change with it.
            if (auto* disk = dynamic_cast<DiskSurface*>(intersector); disk != nullptr && disk->radius != radius) {
                disk->radius = radius;
                disk->bounds = Bbox{{-radius, -radius, 0.f}, {radius, radius, 0.f}};
                disk->embreeDirty = true;
            }
            instance->updateMatrixes(m, false);
        }

        // Comes after the placement, so suns and directional lights that do not light the scene
        // are still moved and sized. They only skip the sampling data below.
        if ((instance->flags & instanceNotLighting) != 0 || (emitter->lightFlags & otherEnvironment) != 0)
            return;
        if (instance->emitterData != nullptr)
            instance->emitterData->sceneRadius = static_cast<float>(renderData.sphereRadius);
        // fillEmitterRecordsAndBounds made this call before the light was moved. It is repeated
        // here so that the data matches the new matrix and disc.
        intersector->onPrepareOptimizedEmitter(*instance);
        intersector->onPrecomputeAreas(*instance);
    });
}

} // namespace tq::quelt
