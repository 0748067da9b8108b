// Upgrade steps 5 to 8: bump and normal strength as a plain factor, the
// camera's exposure mode and the solvers' present names, the beauty pass's
// time limit and the sensor's tone mapper as a node of its own, and complex
// IOR nodes naming their file directly.

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

using quelt_sdk::Input;
using SdkNode = quelt_sdk::Node;

// Strengths were percentages; anything within [-1, 1] was already written as
// a factor and stays.
void upgradeVersion5(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"bumpMap", "normalMap"}, earlier)) {
        Input strength = node["strength"];
        double const s = strength.asReal();
        if (std::fabs(s) > 1.0)
            strength = s * 0.01;
    }
}

void upgradeVersion6(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    // "both" once also meant ISO 100; a sensor at any other ISO was exposed
    // by its aperture alone. The ISO counts by its integer part, and a value
    // that has none (out of range, not a number) is not 100 either.
    for (SdkNode camera : upgradeNodes(scene, StringVector{"camera"}, earlier)) {
        String const mode = camera["exposureMode"].asString();
        double const iso = camera["sensor"]["iso"].asReal(); // 0 when no sensor is linked
        bool const iso100 = iso >= 100.0 && iso < 101.0;
        if (!iso100 && mode == "both")
            camera["exposureMode"] = "aperture";
    }

    for (SdkNode pass : upgradeNodes(scene, StringVector{"beautyPass"}, earlier)) {
        if (pass["solver"].asString() == "apollo")
            pass["solver"] = "atlas";
    }
}

namespace {

// Only the pass the settings name carried the old stop condition.
void upgradeMainBeautyPass(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    interfaces::IScene* target = scene.get();
    SdkNode pass(target ? target->beautyPass() : nullptr);
    if (!pass || isEarlierNode(earlier, pass.get()))
        return;
    if (pass.hasInput("solver", AttrType::Null) && pass["solver"].asString() == "vevu")
        pass["solver"] = "rireri";
    // A pass stopped by time alone, or by whichever came first, had its limit
    // in "targetTime"; one stopped by noise level keeps the limit it has.
    if (pass.hasInput("stopAt", AttrType::Null) && pass["stopAt"].asString() != "level")
        pass["timeLimit"] = pass["targetTime"].asReal();
    if (pass.hasInput("targetTime", AttrType::Null))
        pass.removeInput("targetTime");
    if (pass.hasInput("stopAt", AttrType::Null))
        pass.removeInput("stopAt");
}

// The filmic tone mapper's "aces" curve became a tone mapper of its own; the
// other curves are gone, and such a sensor maps nothing. Each sensor gets its
// own new node, and the filmic node stays for whatever else links it.
void upgradeSensorToneMapping(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    interfaces::IScene* target = scene.get();
    for (SdkNode sensor : upgradeNodes(scene, StringVector{"sensor"}, earlier)) {
        Input tonemapping = sensor["tonemapping"];
        SdkNode const filmic = tonemapping.asNode();
        if (!filmic || !filmic.isTypeOf("filmic"))
            continue;
        if (filmic["type"].asString() != "aces") {
            tonemapping = SdkNode();
            continue;
        }
        SdkNode const aces(target->createNode("aces", String(), String()));
        if (!aces) {
            // Unlinking would lose the curve the file asked for.
            warnUpgradeSkipped(sensor, "tonemapping", "no node of type aces could be made");
            continue;
        }
        tonemapping = aces;
    }
}

} // namespace

void upgradeVersion7(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    upgradeMainBeautyPass(scene, earlier);
    upgradeSensorToneMapping(scene, earlier);
}

// The file's location moved from a linked path node into the complex IOR
// node itself; the path node stays, other nodes may still name it.
void upgradeVersion8(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    for (SdkNode node : upgradeNodes(scene, StringVector{"complexIor"}, earlier)) {
        if (!node.hasInput("path", AttrType::Null))
            continue;
        SdkNode path = node["path"].asNode();
        if (!path)
            continue;
        for (char const* part : {"dir", "file", "ext"})
            node[part].set(path[part]);
        node.removeInput("path");
    }
}

} // namespace tq::quelt_sdk::impl
