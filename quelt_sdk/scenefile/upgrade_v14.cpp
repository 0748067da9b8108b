// Upgrade step 14: the alpha of file textures, checkers and grids, and the
// sky dome's lower-dome mode.

#include "core/math/tq_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

namespace tq::quelt_sdk::impl {

using quelt_sdk::Input;
using SdkNode = quelt_sdk::Node;

namespace {

// Under strict alpha the old inversion is no longer wanted, unless a connected
// border colour supplies the alpha, in which case the node keeps it. Borders
// now carry an alpha of their own, and the old ones were drawn transparent.
void upgradeFileTextures(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"fileTexture"}, earlier)) {
        Input border = node["borderColor"];
        if (node["strictAlpha"].asBool() && !border.connected())
            node["invert"] = false;
        math::Rgbad c = border.asRgba();
        c.a() = 0.0;
        border = c; // setting a value leaves a connection in place
    }
}

// Colours of the two-colour patterns were opaque; their alpha is now the
// colour's mean. Multiplying by the nearest double to a third, rather than
// dividing by 3, is what gives grey levels their own value back exactly.
void upgradePatternAlphas(quelt_sdk::Scene const& scene, EarlierNodes const& earlier, char const* type,
                          char const* first, char const* second)
{
    auto withMeanAlpha = [](math::Rgbad c) {
        c.a() = ((c.r() + c.g()) + c.b()) * (1.0 / 3.0);
        return c;
    };
    for (SdkNode node : upgradeNodes(scene, StringVector{type}, earlier)) {
        math::Rgbad const a = node[first].asRgba();
        math::Rgbad const b = node[second].asRgba();
        node[first] = withMeanAlpha(a);
        node[second] = withMeanAlpha(b);
    }
}

// The former "ground" lower dome is what "extend" now draws.
void upgradeSkyDomes(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"skyDome"}, earlier)) {
        if (node["lowerDome"].asString().compareNoCase(String("ground")) == 0)
            node["lowerDome"] = "extend";
    }
}

} // namespace

void upgradeVersion14(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    upgradeFileTextures(scene, earlier);
    upgradePatternAlphas(scene, earlier, "checker", "color1", "color2");
    upgradePatternAlphas(scene, earlier, "grid", "color", "background");
    upgradeSkyDomes(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
