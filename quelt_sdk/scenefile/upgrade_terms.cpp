/*
 * Helpers through which upgrade rules move stored values, reach scene data and vet numbers. The
 * scene queries test the handle first, so a rule need not check for an empty one.
 */
#include "quelt_sdk/scenefile/upgrade_terms.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/internal/to_vector.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

void moveInput(quelt_sdk::Node& node, char const* from, char const* to)
{
    // The copy must precede the removal, which would otherwise take the value with it. The two
    // names must differ for the same reason.
    node[String(to)].set(node[String(from)]);
    node.removeInput(String(from));
}

math::Mat4d stepTransform(quelt_sdk::Node& node)
{
    return node[String("steps")][0ull][String("xform")].asMat4();
}

void setStepTransform(quelt_sdk::Node& node, math::Mat4d const& transform)
{
    node[String("steps")][0ull][String("xform")] = transform;
}

math::Mat4d upgradeAxisSystem(quelt_sdk::Scene const& scene)
{
    return scene ? scene.get()->axisSystem() : math::Mat4d::identity;
}

quelt_sdk::Node upgradeWorld(quelt_sdk::Scene const& scene)
{
    return scene ? quelt_sdk::Node(scene.get()->world(true)) : quelt_sdk::Node();
}

PathVector upgradePaths(quelt_sdk::Scene const& scene, StringVector types)
{
    return scene ? toVector<PathVector>(scene.get()->pathsByTypes(types, false)) : PathVector();
}

bool finiteOrKept(quelt_sdk::Node const& node, char const* input, std::span<double const> values)
{
    for (double v : values) {
        // Catches infinities and NaN alike. The first bad value ends the loop, so {1, inf, NaN}
        // warns once; an empty span passes.
        if (!std::isfinite(v)) {
            warnUpgradeSkipped(node, input, "the result would be infinite or not a number");
            return false;
        }
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
