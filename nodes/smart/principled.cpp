/*
 * Each Prep looks up six hidden nodes, sets them from the principled node's inputs and hands the
 * blend over as the root behind "outNode". The nodes outlast a Prep, so every build step resets
 * what an earlier run may have left before new links are made. The lobes come first, then the
 * specular layer over them, then the blend's list of lobes. The four exported procedures only pass
 * the shared record helpers their record type and, for Prep, the network builder.
 */
#include "nodes/smart/principled.h"

#include "nodes/smart/lobe_blend.h"

#include "quelt_sdk/handles/quelt_scene_output.h"

#include <array>

namespace tq::nodes {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Scene;

// Sizes both the coated lobe list and the blend's "materials" array. Three weighted lobes take
// entries 0 to 2, which leaves 3, the last, for the diffuse base.
constexpr unsigned long long kLobeCount = 4;
constexpr unsigned long long kDiffuseEntry = 3;
// A metallic weight above this covers everything under it.
constexpr double kMetallicOpaque = 0.999999;
constexpr double kFullWeight = 1.0;
constexpr double kPercent = 100.0;

// The hidden network, found again by name on every Prep.
struct Network {
    Node layer, blend, subsurface, dielectric, conductor, diffuse;

    Network(Scene const& scene, Node const& self)
        : layer(hiddenNode(scene, self, "_layer", "layer")),
          blend(hiddenNode(scene, self, "_blend", "blendMaterial")),
          subsurface(hiddenNode(scene, self, "_blendS", "subsurface")),
          dielectric(hiddenNode(scene, self, "_blendD", "dielectric")),
          conductor(hiddenNode(scene, self, "_blendC", "conductor")),
          diffuse(hiddenNode(scene, self, "_blendO", "orenNayar"))
    {
    }

    // The lobes that take the specular layer, in the order they are given it.
    std::array<Node*, kLobeCount> coated() { return {&diffuse, &subsurface, &dielectric, &conductor}; }
};

void buildSubsurface(Network& net, Node& self)
{
    Input settings = self["subsurface"];
    // The member names are the same on both sides. The subsurface "weight" is left out because it
    // sets the lobe's share in the blend, not the lobe itself.
    for (char const* member : {"color", "radius", "scale", "anisotropy"})
        mirror(net.subsurface[String(member)], settings[String(member)]);
    clearNode(net.subsurface["layer"]);
}

void buildTransmission(Network& net, Node& self)
{
    Input settings = self["transmission"];
    mirror(net.dielectric["roughness"], settings["roughness"]);
    mirror(net.dielectric["ior"], settings["ior"]);
    mirror(net.dielectric["transmittance"], settings["color"]);
    mirror(net.dielectric["depth"], settings["depth"]);
    clearNode(net.dielectric["layer"]);
}

void buildSpecular(Network& net, Node& self)
{
    Input specular = self["specular"];
    Input weight = specular["weight"];
    double const w = weight.asReal(false, nullptr);
    // Written as a negation so that a stored weight that is not a number counts as off. A
    // connected weight keeps the layer even when the stored one is 0. On this return the lobes
    // stay bare, since their "layer" inputs were cleared beforehand.
    if (!weight.connected() && !(w > 0.0))
        return;
    for (Node* lobe : net.coated())
        lobe->input(String("layer")).setNode(net.layer);
    Input opacity = net.layer["surfaceOpacity"];
    // A stored weight of 0.5 becomes an opacity of 50.
    opacity.setReal(w * kPercent);
    opacity |= weight.output();
    mirror(net.layer["roughness"], specular["roughness"]);
    mirror(net.layer["ior"], specular["ior"]);
    clearNode(net.layer["thinFilm"]);
    clearNode(net.layer["scattering"]);
    net.layer["mediumOpacity"].setString(String("ignore"));
    net.layer["multiScattering"].setBool(false);
}

// The blend's entries, top first: metal, subsurface, transmission, and the
// diffuse base under them unless a lobe above covers everything.
void fillBlend(Network& net, Node& self)
{
    Input materials = net.blend["materials"];
    // Needs the array already grown to four entries. Emptying them all keeps a lobe that is
    // dropped this time from lingering from the previous Prep.
    for (unsigned long long i = 0; i < kLobeCount; ++i)
        clearNode(materials[i]["material"]);
    WeightedLobe const lobes[] = {
        {0, net.conductor, self["base"]["metallic"], kMetallicOpaque, false},
        {1, net.subsurface, self["subsurface"]["weight"], kFullWeight, true},
        {2, net.dielectric, self["transmission"]["weight"], kFullWeight, true},
    };
    fillLobes(materials, lobes, kDiffuseEntry, net.diffuse);
}

void buildNetwork(Node self, SmartOutNode& outNode)
{
    Scene const scene = self.scene(true);
    Network net(scene, self);

    net.blend["mixing"].setString(String("ordered"));
    growElements(net.blend["materials"], kLobeCount);
    buildSubsurface(net, self);
    buildTransmission(net, self);
    setBaseColour(scene, self, net.diffuse, net.conductor, Passing::Mirror);
    // This clear and the conductor's must come before buildSpecular, which would otherwise have
    // its new layer links removed again.
    clearNode(net.diffuse["layer"]);
    mirror(net.conductor["roughness"], self["base"]["metallicRoughness"]);
    clearNode(net.conductor["layer"]);
    clearNode(net.conductor["thinFilm"]);
    buildSpecular(net, self);
    fillBlend(net, self);
    finishBlendNetwork(self, net.blend, outNode);
}

} // namespace

} // namespace tq::nodes

using tq::nodes::PrincipledData;

// The data slot is untyped, so all four procedures must name the same record type.
extern "C" TQ_API bool principledInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::smartInit<PrincipledData>(node, data);
}

extern "C" TQ_API bool principledPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::smartPrep<PrincipledData>(node, data, tq::nodes::buildNetwork);
}

extern "C" TQ_API bool principledEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::smartEval<PrincipledData>(ctx, out);
}

extern "C" TQ_API bool principledFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<PrincipledData>(data);
}
