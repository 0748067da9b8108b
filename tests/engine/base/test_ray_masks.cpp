// The shadow class an instance's geometry carries as its ray mask, and which
// instances get watertight element tests.

#include "engine/base/ray_masks.h"

#include "engine/base/material.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace tq::quelt;

// Checks the shadow class, the ray mask and the crossing test computed for an instance against a
// table of small hand-made instances. The material here carries bare flags, sides and a priority,
// so a row can pick the exact property under test without a scene or a texture. The rows start
// from one blocking set of flags with an opaque material and change one property at a time, so a
// failing row points at the rule it breaks. The class and the mask share one expected value, while
// the crossing answer varies on its own.
class FlagMaterial final : public Material {
public:
    FlagMaterial(std::uint8_t f, std::uint8_t s, std::int32_t p = 0) : Material(tq::quelt_sdk::Node())
    {
        flags = f;
        sides = s;
        priority = p;
    }
    void onPrepare() override {}
    void onSample(MaterialSamplesBPT&, MaterialContext const&) const override {}
    void onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const override {}
};

TEST(RayMasks, ClassOfAnInstanceFromItsFlagsAndMaterials)
{
    // Dropping instanceVisibleToIndirect or instanceCastShadows from this set is enough to lose
    // the opaque class, as two rows show.
    Flags const blocking = instancePathVisible | instanceVisibleToIndirect | instanceCastShadows;
    FlagMaterial const opaque(0, sideReflects);
    FlagMaterial const refracting(0, sideReflects | sideTransmits);
    FlagMaterial const transparent(hasTransparency, sideReflects);
    FlagMaterial const tricky(trickyTransparency, sideReflects);
    FlagMaterial const emitter(isEmitter, sideReflects);
    FlagMaterial const lowest(0, sideReflects, std::numeric_limits<std::int32_t>::max());
    InstanceEmitterData record;

    struct Case {
        char const* what;
        Flags flags;
        Material const* material;
        Material const* element; // a second element's own material, when not null
        bool emits;
        bool opaqueClass;
        // Independent of the class above: the refracting row expects both true, the two emitter
        // rows both false.
        bool crossings;
    };
    Case const cases[] = {
        {"opaque", blocking, &opaque, nullptr, false, true, false},
        {"no material", blocking, nullptr, nullptr, false, true, false},
        {"refracting, no transparency", blocking, &refracting, nullptr, false, true, true},
        {"transparent", blocking, &transparent, nullptr, false, false, true},
        {"tricky transparency", blocking, &tricky, nullptr, false, false, true},
        {"emitter material", blocking, &emitter, nullptr, false, false, false},
        {"emitting instance", blocking, &opaque, nullptr, true, false, false},
        {"ranked as the empty medium", blocking, &lowest, nullptr, false, false, false},
        {"one transparent element", blocking, &opaque, &transparent, false, false, true},
        {"casts no shadow", instancePathVisible | instanceVisibleToIndirect, &opaque, nullptr, false, false, false},
        {"hidden from indirect rays", instancePathVisible | instanceCastShadows, &opaque, nullptr, false, false,
         false},
        {"captures shadows", blocking | instanceCaptureShadows, &opaque, nullptr, false, false, false},
        {"boolean remove", blocking | instanceBooleanRemove, &opaque, nullptr, false, false, true},
        {"boolean cut", blocking | instanceBooleanCut, &opaque, nullptr, false, false, true},
    };
    for (Case const& c : cases) {
        Instance instance;
        instance.flags = c.flags;
        instance.material = c.material;
        if (c.element != nullptr) {
            // A failed allocation ends the test here, before the two writes. Element 0 repeats the
            // instance's material, so the transparent element 1 alone takes the instance out of
            // the opaque class.
            ASSERT_TRUE(instance.materialsPerElement.create(2));
            instance.materialsPerElement[0] = c.material;
            instance.materialsPerElement[1] = c.element;
        }
        instance.emitterData = c.emits ? &record : nullptr;
        EXPECT_EQ(stopsShadowRays(instance), c.opaqueClass) << c.what;
        // The mask is rayMaskAll joined with one class value: the transparent row expects
        // rayMaskAll | rayMaskJudged.
        EXPECT_EQ(rayMaskOf(instance), rayMaskAll | (c.opaqueClass ? rayMaskOpaque : rayMaskJudged)) << c.what;
        EXPECT_EQ(crossingsMatter(instance), c.crossings) << c.what;
    }
}

} // namespace
