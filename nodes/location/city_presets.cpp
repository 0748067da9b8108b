#include "nodes/location/city_presets.h"

#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/interfaces/attr.h"

#include <cmath>

namespace tq::nodes {

namespace {

// A city choice rewrites a coordinate only when it is further than this
// from the preset, and a coordinate pair matches a preset only when both are
// closer than this: at exactly this distance neither happens.
constexpr double kTolerance = 0.001;

char const* const kCustom = "Custom";

struct Location {
    double latitude = 0.0;
    double longitude = 0.0;
};

struct Preset {
    char const* name;
    Location place;
};

// Degrees. No two lie within the tolerance of each other, so the order in
// which a coordinate pair is matched never decides.
constexpr Preset kPresets[] = {
    {"Barcelona", {41.3870165, 2.170094}},
    {"Madrid", {40.41539, -3.707425}},
    {"Minneapolis", {44.9778, -93.265}},
};

// Built per call and dropped with it: the reactions keep no state.
ds::HashMap<String, Location> presetMap()
{
    ds::HashMap<String, Location> map;
    for (Preset const& preset : kPresets)
        map.set(String(preset.name), preset.place);
    return map;
}

void writeIfFar(quelt_sdk::Input& input, double preset)
{
    if (std::fabs(preset - input.asReal(false, nullptr)) > kTolerance)
        input = preset;
}

String matchingCity(ds::HashMap<String, Location> const& presets, double latitude, double longitude)
{
    for (unsigned b = 0; b < ds::HashMap<String, Location>::bucketCount; ++b) {
        for (auto const& entry : presets.bucket(b)) {
            if (std::fabs(entry.value.latitude - latitude) < kTolerance &&
                std::fabs(entry.value.longitude - longitude) < kTolerance)
                return entry.key;
        }
    }
    return String(kCustom);
}

void reactToPlaceChange(quelt_sdk::interfaces::IInput* changed)
{
    if (!changed || !changed->node())
        return;
    // findInput never makes an input: a type deriving from the solar context
    // without the place inputs (the sun of the core definitions) is left alone.
    quelt_sdk::Node const node(changed->node());
    quelt_sdk::Input city = node.findInput(String("city"));
    quelt_sdk::Input latitude = node.findInput(String("latitude"));
    quelt_sdk::Input longitude = node.findInput(String("longitude"));
    if (city.isNull() || latitude.isNull() || longitude.isNull())
        return;
    ds::HashMap<String, Location> const presets = presetMap();
    String const name = changed->name();
    if (name == "city") {
        String chosen;
        if (!changed->getString(chosen, false, nullptr) || chosen == kCustom)
            return;
        ds::HashMap<String, Location>::Node const* const preset = presets.findNode(chosen);
        // The hash finds the entry; the name must also be exactly the preset's.
        if (!preset || preset->key != chosen)
            return;
        writeIfFar(latitude, preset->value.latitude);
        writeIfFar(longitude, preset->value.longitude);
    } else if (name == "latitude" || name == "longitude") {
        String const match =
            matchingCity(presets, latitude.asReal(false, nullptr), longitude.asReal(false, nullptr));
        if (city.asString(false, nullptr) != match)
            city = match;
    }
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API void city_enumValues(tq::StringVector* values)
{
    if (!values)
        return;
    values->clear();
    values->push_back(tq::String(tq::nodes::kCustom));
    for (tq::nodes::Preset const& preset : tq::nodes::kPresets)
        values->push_back(tq::String(preset.name));
}

extern "C" TQ_API bool locationChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    tq::nodes::reactToPlaceChange(input);
    return true;
}

extern "C" TQ_API bool solarContextChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    tq::nodes::reactToPlaceChange(input);
    return true;
}

extern "C" TQ_API bool skyDomeChanged(tq::quelt_sdk::interfaces::IInput* input)
{
    tq::nodes::reactToPlaceChange(input);
    return true;
}
