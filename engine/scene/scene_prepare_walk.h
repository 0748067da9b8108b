#pragma once

// What the walks of the render preparation share: which instances are
// emitters of which kind, the reproducible ID colours, the finishing of the
// scene boxes.

#include "engine/scene/scene.h"

#include <cstdint>

namespace tq::quelt::prepare {

// The emitter of an instance with one material that emits; null otherwise.
Emitter const* singleMaterialEmitter(Instance const& instance);

// An emitter direct lighting does not sample: a fixed environment instance
// that does not light the scene, the light of an environment seen in another
// role, or a light whose illumination is off.
bool isExcludedEmitter(Instance const& instance, Emitter const& emitter);

// Red, green and blue in [0.025, 0.875) drawn from a generator seeded with
// `seed`; alpha 0.
float4 seededColour(std::uint64_t seed);

// What the walks ask of each intersector, answered once per intersector of
// the scene list rather than once per instance: whether it is a clip plane,
// and whether it was made from a "directionalLight" node.
class IntersectorKinds {
public:
    explicit IntersectorKinds(List<Intersector> const& list);
    bool clipPlane(Intersector const* p) const { return (kind(p) & clipPlaneKind) != 0; }
    bool directionalLight(Intersector const* p) const { return (kind(p) & directionalKind) != 0; }

private:
    static constexpr std::uint8_t clipPlaneKind = 1;
    static constexpr std::uint8_t directionalKind = 2;
    std::uint8_t kind(Intersector const* p) const;
    std::uint8_t classify(Intersector const* p) const;

    List<Intersector> const& m_list;
    Vector<std::uint8_t, true> m_kinds;
    String m_type;
};

// The instances that have an emitter record, sampled or excluded, in
// instance order.
template <class F>
void forEachRecordedInstance(SceneRenderData& data, F&& visit)
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    auto& sampled = data.emitters;
    auto& excluded = data.excludedEmitters;
    while (a < sampled.size || b < excluded.size) {
        bool const takeSampled =
            b >= excluded.size || (a < sampled.size && sampled[a].instance != nullptr &&
                                   excluded[b].instance != nullptr &&
                                   sampled[a].instance->index < excluded[b].instance->index);
        InstanceEmitterData& record = takeSampled ? sampled[a++] : excluded[b++];
        if (record.instance != nullptr)
            visit(*record.instance, record);
    }
}

// An empty box becomes (-1, -1, -1) to (1, 1, 1); a flat one is widened on
// its flat axes until it has an extent of at least 1e-16 on each.
void finishBounds(Bbox& box);

// Sets the live-lights group in the emitter record of a fixed instance, when
// there is the instance and it has a record.
inline void setRecordGroup(Instance const* instance, std::uint32_t group)
{
    if (instance != nullptr && instance->emitterData != nullptr)
        instance->emitterData->liveGroup = group;
}

} // namespace tq::quelt::prepare
