// Upgrade step 1: the oldest files kept material layers in an array, grouped
// the surface and medium properties of layers and sheets into objects, called
// a surface's thin film its coating, and held a lens's diaphragm settings in
// an object of their own. The step flattens these into the present inputs.

#include "quelt_sdk/scenefile/scene_upgrade.h"
#include "quelt_sdk/scenefile/upgrade_terms.h"

#include <span>

namespace tq::quelt_sdk::impl {

namespace {

// A node input filled from a member of an old object input.
struct MemberMove {
    char const* target;
    char const* member;
};

constexpr MemberMove s_surfaceMembers[] = {
    {"opacity", "opacity"}, {"roughness", "roughness"}, {"anisotropy", "anisotropy"},
    {"rotation", "rotation"}, {"ior", "ior"},           {"thinFilm", "coating"},
};

constexpr MemberMove s_mediumMembers[] = {
    {"mediumOpacity", "opacity"},
    {"transmittance", "transmittance"},
    {"scattering", "scattering"},
};

// Only the first layer of the old list survives: the present material holds
// one layer, which chains the rest itself.
void materialLayers(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"material"}, earlier)) {
        if (!node.hasInput(String("layers"), AttrType::Array))
            continue;
        Input layers = node[String("layers")];
        if (layers.inputCount() != 0) {
            if (quelt_sdk::Node first = layers[0ull].asNode())
                node[String("layer")] = first;
        }
        node.removeInput(String("layers"));
    }
}

// Copies the listed members the object has onto the node, then drops the object.
void flattenObject(quelt_sdk::Node& node, char const* object, std::span<MemberMove const> members)
{
    if (!node.hasInput(String(object), AttrType::Object))
        return;
    Input source = node[String(object)];
    for (MemberMove const& move : members) {
        if (source.hasInput(String(move.member)))
            node[String(move.target)].set(source[String(move.member)]);
    }
    node.removeInput(String(object));
}

void layersAndSheets(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"layer", "sheet"}, earlier)) {
        flattenObject(node, "surface", s_surfaceMembers);
        flattenObject(node, "medium", s_mediumMembers);
        // A layer's own opacity is its surface's now; a sheet (or anything
        // derived from a layer) keeps the name.
        if (node.type() == String("layer") && node.hasInput(String("opacity"), AttrType::Real))
            moveInput(node, "opacity", "surfaceOpacity");
    }
}

void surfaceCoating(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"surface"}, earlier)) {
        if (node.hasInput(String("coating"), AttrType::Node))
            moveInput(node, "coating", "thinFilm");
    }
}

// The diaphragm's settings live on in the aperture object, but only where it
// has a member of the same name and type; the rest go with the old object.
void lensDiaphragm(quelt_sdk::Scene const& scene, EarlierNodes const& earlier)
{
    for (quelt_sdk::Node node : upgradeNodes(scene, StringVector{"lens"}, earlier)) {
        if (!node.hasInput(String("diaphragm"), AttrType::Object))
            continue;
        Input diaphragm = node[String("diaphragm")];
        Input aperture = node[String("aperture")];
        for (unsigned long long i = 0; i < diaphragm.inputCount(); ++i) {
            Input const member = diaphragm[i];
            if (aperture.hasInput(member.name(), member.type()))
                aperture.input(member.name()).set(member);
        }
        node.removeInput(String("diaphragm"));
    }
}

} // namespace

void upgradeVersion1(quelt_sdk::Scene scene, EarlierNodes const& earlier)
{
    materialLayers(scene, earlier);
    layersAndSheets(scene, earlier);
    surfaceCoating(scene, earlier);
    lensDiaphragm(scene, earlier);
}

} // namespace tq::quelt_sdk::impl
