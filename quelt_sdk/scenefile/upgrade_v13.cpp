// Upgrade step 13: the flakes and scratches textures' present inputs, and
// render flags that no longer distinguish keeping UVs on subtraction.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

using SdkNode = quelt_sdk::Node;

namespace {

// The stored value of the input, or the type's former default when the file
// left it out.
double realOr(SdkNode& node, char const* input, double fallback)
{
    return node.hasInput(input, AttrType::Null) ? node[input].asReal() : fallback;
}

void moveInput(SdkNode& node, char const* from, char const* to)
{
    if (!node.hasInput(from, AttrType::Null))
        return;
    node[to].set(node[from]);
    node.removeInput(from);
}

// Flake size was relative to a separate scale; the old size also set how
// densely flakes were laid out.
void upgradeFlakes(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"flakes"}, earlier)) {
        double const scale = realOr(node, "scale", 0.25);
        double const size = realOr(node, "size", 0.2);
        node["size"] = scale * size;
        node["density"] = size;
        if (node.hasInput("scale", AttrType::Null))
            node.removeInput("scale");
        moveInput(node, "sizeVariation", "variation");
        moveInput(node, "normalStrength", "deviation");
    }
}

// Scratches were laid out by frequency; now by a scale whose square grows
// with the spacing, and a width relative to it.
void upgradeScratches(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"scratches"}, earlier)) {
        double const frequency = realOr(node, "frequency", 0.5);
        double const thickness = realOr(node, "thickness", 0.5);
        double const spacing = 50.0 / frequency;
        double const scale = std::sqrt(spacing);
        double const width = (spacing * 0.5) * thickness;
        if (std::isfinite(scale) && std::isfinite(width)) {
            node["scale"] = scale;
            node["width"] = width;
            if (node.hasInput("frequency", AttrType::Null))
                node.removeInput("frequency");
            if (node.hasInput("thickness", AttrType::Null))
                node.removeInput("thickness");
        } else {
            // A zero or negative frequency has no layout; keeping the old
            // inputs keeps what the file said.
            warnUpgradeSkipped(node, "frequency", "a frequency of zero or below gives no finite scale");
        }
        node["projection"] = "surface";
    }
}

void upgradeRenderFlags(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"renderFlags"}, earlier)) {
        if (node.hasInput("boolean", AttrType::Null) && node["boolean"].asString() == "subtractKeepUVs")
            node["boolean"] = "subtract";
    }
}

} // namespace

void upgradeVersion13(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    upgradeFlakes(scene, earlier);
    upgradeScratches(scene, earlier);
    upgradeRenderFlags(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
