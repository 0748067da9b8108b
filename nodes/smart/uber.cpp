/*
 * Builds the uber node's hidden network during Prep and hands out the id of its blend root at
 * Eval. uberPrep passes buildNetwork to smartPrep; there an UberNetwork finds or makes the root
 * and four lobes and reads the film and substrate switches, after which lobes, thin film, coat and
 * blend are set up in turn. The nodes persist between Preps, so links left from an earlier run are
 * cleared before the steps that make them anew, and that order has to be kept.
 */
#include "nodes/smart/uber.h"

#include "nodes/core/library.h"
#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/lobe_blend.h"
#include "nodes/smart/uber_network.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

// The root's suffix, which the lobes extend by one letter.
constexpr char const* kRootSuffix = "t1gy2fk_w4";
// A metallic weight above this covers everything under it.
constexpr double kMetallicOpaque = 0.999999;
constexpr double kFullWeight = 1.0;

// For a node with id "u" the root is "ut1gy2fk_w4" and the subsurface lobe "ut1gy2fk_w4S".
// Changing a letter would make the next Prep look for another name and leave the old lobe unused
// in the scene.
Node lobe(quelt_sdk::Scene const& scene, Node const& self, char letter, char const* type)
{
    return findOrCreateNode(scene, self.id() + kRootSuffix + letter, String(type));
}

// Fits only members named alike on both sides; the transmission "color" feeds "transmittance" and
// is therefore assigned separately.
void fromMembers(Node& hidden, Input settings, std::initializer_list<char const*> members)
{
    for (char const* member : members)
        assignInput(hidden[String(member)], settings[String(member)]);
}

// Must run before buildThinFilm and buildCoat: those link film and sheet only when needed and do
// not clear the lobes otherwise, while running this later would strip their links.
void buildLobes(UberNetwork& net)
{
    Input subsurface = net.self["subsurface"];
    fromMembers(net.subsurface, subsurface, {"color", "radius", "scale", "anisotropy"});

    Input transmission = net.self["transmission"];
    fromMembers(net.dielectric, transmission, {"ior", "roughness", "anisotropy", "rotation"});
    assignInput(net.dielectric["transmittance"], transmission["color"]);
    fromMembers(net.dielectric, transmission, {"depth", "abbe", "dispersion"});
    clearNode(net.dielectric["layer"]);
    clearNode(net.dielectric["thinFilm"]);

    setBaseColour(net.scene, net.self, net.diffuse, net.conductor, Passing::Assign);

    Input base = net.self["base"];
    assignInput(net.diffuse["gd"], base["diffuseRoughness"]);
    assignInput(net.conductor["roughness"], base["metallicRoughness"]);
    fromMembers(net.conductor, base, {"anisotropy", "rotation"});

    // No lobe keeps a coat or film an earlier Prep gave it.
    clearNode(net.diffuse["layer"]);
    clearNode(net.subsurface["layer"]);
    clearNode(net.conductor["layer"]);
    clearNode(net.conductor["thinFilm"]);
}

void fillBlend(UberNetwork& net)
{
    WeightedLobe const lobes[] = {
        {1, net.conductor, net.self["base"]["metallic"], kMetallicOpaque, false},
        {2, net.subsurface, net.self["subsurface"]["weight"], kFullWeight, true},
        {3, net.dielectric, net.self["transmission"]["weight"], kFullWeight, true},
    };
    fillLobes(net.root["materials"], lobes, kUberDiffuseElement, net.diffuse);
}

void buildNetwork(Node self, SmartOutNode& outNode)
{
    UberNetwork net(self);
    copyInputs(self, net.root);
    net.root["mixing"].setString(String("ordered"));
    growElements(net.root["materials"], kUberElements);
    buildLobes(net);
    Node const film = buildThinFilm(net);
    Input materials = net.root["materials"];
    // With the substrate disabled only the coat element is filled afterwards, so lobes linked by
    // an earlier Prep would stay in the blend if they were not emptied here.
    for (unsigned long long i = 0; i < kUberElements; ++i)
        clearNode(materials[i]["material"]);
    buildCoat(net, film);
    if (!net.substrateDisabled)
        fillBlend(net);
    // Has to follow the filling of the elements, because it walks the materials linked at that
    // moment.
    routeNormalToMaterials(net.root, net.self["normal"].output());
    net.root["bevel"].set(self["bevel"].asNode(false, nullptr));

    // Taken once the wiring is done, so that nodes first linked in this Prep are among those
    // prepared ahead of the root.
    quelt_sdk::NodeVector const dependencies = net.root.dependencies(true, false);
    outNode.rootId = net.root.id();
    net.root["normal"].disconnect();
    prepareUpstreamThenRoot(dependencies, net.root);
}

} // namespace

// C++ initialises members in the order the class declares them, so scene must stay declared before
// the nodes looked up through it.
UberNetwork::UberNetwork(Node smart)
    : self(smart), scene(smart.scene(true)),
      root(findOrCreateNode(scene, smart.id() + kRootSuffix, String("blendMaterial"))),
      subsurface(lobe(scene, smart, 'S', "subsurface")), dielectric(lobe(scene, smart, 'D', "dielectric")),
      conductor(lobe(scene, smart, 'C', "conductor")), diffuse(lobe(scene, smart, 'O', "orenNayar"))
{
    Input thinFilm = self["thinFilm"];
    Input thickness = thinFilm["thickness"];
    // A connection counts whatever it delivers: an unconnected 0 turns the film off, a connected
    // thickness keeps it on even with a stored 0.
    filmActive = thickness.connected() || thickness.asReal(false, nullptr) > 0.0;
    // Any text but these three sets neither flag; an active film node is then still made, but
    // linked to nothing.
    String const target = thinFilm["applyTo"].asString(false, nullptr);
    filmToMetal = target == "metallic" || target == "both";
    filmToCoat = target == "specular" || target == "both";
    substrateDisabled = self["thinMedium"]["substrate"].asString(false, nullptr) == "disabled";
}

} // namespace tq::nodes

using tq::nodes::UberData;

extern "C" TQ_API bool uberInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::smartInit<UberData>(node, data);
}

extern "C" TQ_API bool uberPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::smartPrep<UberData>(node, data, tq::nodes::buildNetwork);
}

extern "C" TQ_API bool uberEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    // Leaves the network alone and answers from the stored id, which is still empty before the
    // first Prep.
    return tq::nodes::smartEval<UberData>(ctx, out);
}

extern "C" TQ_API bool uberFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<UberData>(data);
}
