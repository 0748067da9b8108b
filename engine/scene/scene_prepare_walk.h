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

// Whether an intersector was made from a "directionalLight" node, asked once
// per intersector of the scene list rather than once per instance.
class DirectionalGeometry {
public:
    explicit DirectionalGeometry(List<Intersector> const& list);
    bool operator()(Intersector const* p) const;

private:
    List<Intersector> const& m_list;
    Vector<std::uint8_t, true> m_marks;
    String m_type;
};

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
