// The gem network: one dispersive, auto-boolean dielectric, perfectly
// smooth and 0.2 cm deep, whose index and colour come from the gem preset
// of the quick gem type or, for "custom" and any name the table does not
// hold, from the quick node's own index and colour. Diamond and sapphire
// take their index from measured data through a complex-IOR node.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/quick_material_gems.h"
#include "nodes/smart/smart_frame.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <atomic>

namespace tq::nodes {

namespace quickMaterialPrep {

namespace {

std::atomic<std::uint32_t> s_builds{0};

struct NamedPreset {
    char const* name;
    GemPreset preset;
};

GemTable buildGemTable()
{
    NamedPreset const presets[] = {
        {"amber", {1.546, {1, 0.2086, 0, 1}}},
        {"amethyst", {1.544, {0.305, 0.1878, 0.4678, 1}}},
        {"aquamarine", {1.577, {0.1329, 0.6105, 0.402, 1}}},
        {"diamond", {2.42, {1, 1, 1, 1}}},
        {"emerald", {1.576, {0.0802, 0.5776, 0.1878, 1}}},
        {"ruby", {1.76, {0.7454, 0.0056, 0.1144, 1}}},
        {"sapphire", {1.76, {0.0048, 0.0844, 0.491, 1}}},
    };
    GemTable table;
    for (NamedPreset const& entry : presets)
        table.set(String(entry.name), entry.preset);
    s_builds.fetch_add(1, std::memory_order_relaxed);
    return table;
}

} // namespace

GemTable const& gemTypes()
{
    // A build that throws leaves the table unmade, for the next caller.
    static GemTable const s_gemTypes = buildGemTable();
    return s_gemTypes;
}

std::uint32_t gemTableBuilds()
{
    return s_builds.load(std::memory_order_relaxed);
}

} // namespace quickMaterialPrep

using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

constexpr double kGemDepth = 0.2; // centimetres: stones are small
constexpr double kGemAbbe = 40.0;

// The gems whose index comes from the complex-IOR node's measured data. A
// sapphire's data hold no extinction, and its blue must come from the
// transmittance, so it ignores k.
struct MeasuredGem {
    char const* name;
    bool ignoreK;
};

constexpr MeasuredGem kMeasuredGems[] = {
    {"diamond", false},
    {"sapphire", true},
};

void connectMeasuredIndex(QuickFrame const& frame, Node& dielectric, String const& gem)
{
    for (MeasuredGem const& measured : kMeasuredGems) {
        if (gem != measured.name)
            continue;
        Node spectral = frame.hidden("_ior", "complexIor");
        spectral[String("type")].setString(measured.name);
        spectral[String("ignoreK")].setBool(measured.ignoreK);
        dielectric[String("ior")] |= spectral.findOutput(String("outAverage"));
        return;
    }
}

} // namespace

void buildGem(QuickFrame& frame)
{
    Input gemIor = frame.quick[String("gemIor")];
    // Stored, not evaluated; ASCII case only, so "Ruby" is a ruby but a
    // name with a trailing blank is a custom gem.
    String const gem = frame.quick[String("gemType")].asString(false, nullptr).toLower(true);
    Node dielectric = frame.rootNode("", "dielectric");
    setOwned(dielectric[String("roughness")], 0.0);
    setOwned(dielectric[String("depth")], kGemDepth);
    setOwned(dielectric[String("dispersion")], true);
    setOwned(dielectric[String("abbe")], kGemAbbe);
    setOwned(dielectric[String("autoBoolean")], true);

    quickMaterialPrep::GemTable const& presets = quickMaterialPrep::gemTypes();
    if (presets.findNode(gem)) {
        quickMaterialPrep::GemPreset const& preset = presets.at(gem);
        setOwned(dielectric[String("ior")], preset.ior);
        setOwned(dielectric[String("transmittance")], preset.color);
        connectMeasuredIndex(frame, dielectric, gem);
        return;
    }
    mirror(dielectric[String("ior")], gemIor);
    mirror(dielectric[String("transmittance")], frame.color);
}

} // namespace tq::nodes
