// The coat of an uber node: one sheet over every lobe that carries the
// specular reflection, the tint and scattering of the thin medium inside it
// and, where it goes there, the thin film; without a substrate the sheet
// alone is the material.

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/smart_frame.h"
#include "nodes/smart/uber_network.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <cmath>

namespace tq::nodes {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Output;

namespace {

constexpr unsigned long long kTintLayers = 2;
constexpr double kPercent = 100.0;
// A colour counts as changed from a reference when a component differs by
// this much; a component that is not a number never does.
constexpr double kColourTolerance = 1e-12;

bool differs(math::Rgbad const& colour, math::Rgbad const& reference)
{
    for (std::size_t i = 0; i < 4; ++i)
        if (std::abs(colour[i] - reference[i]) >= kColourTolerance)
            return true;
    return false;
}

// An input that is connected, or whose stored value is above zero.
bool positive(Input const& input)
{
    return input.connected() || input.asReal(false, nullptr) > 0.0;
}

bool changed(Input const& input, math::Rgbad const& reference)
{
    return input.connected() || differs(input.asRgba(false, nullptr), reference);
}

// The medium's colour through a tint that weighs it over white.
void tintCoat(UberNetwork& net, Node& coat, Input medium)
{
    Node tint = hiddenNode(net.scene, net.self, "_tcb", "colorBlend");
    Input layers = tint["colors"];
    growElements(layers, kTintLayers);
    Input colour = layers[0ull];
    colour["blendMode"].setString(String("multiply"));
    assignInput(colour["color"], medium["color"]);
    assignInput(colour["opacity"], medium["weight"]);
    Input white = layers[1ull];
    white["blendMode"].setString(String("normal"));
    white["color"].setRgba(math::Rgbad::white);
    white["opacity"].setReal(1.0);

    // The value beside the connection is the tint as it stands now, before
    // this Prep prepares it.
    Output const tinted = tint.output(String("outColor"));
    Input transmittance = coat["transmittance"];
    transmittance.setRgba(tinted.asRgba(nullptr));
    transmittance |= tinted;
}

void scatterInCoat(UberNetwork& net, Node& coat, Input medium)
{
    Node scattering = hiddenNode(net.scene, net.self, "_lss", "scattering");
    coat["scattering"].setNode(scattering);
    assignInput(scattering["color"], medium["scattering"]);
    assignInput(scattering["anisotropy"], medium["anisotropy"]);

    Input albedo = medium["albedo"];
    Input weight = medium["weight"];
    Input amount = scattering["albedo"];
    if (albedo.connected() || weight.connected()) {
        Node product = hiddenNode(net.scene, net.self, "_lssa", "scalarOp");
        assignInput(product["valueA"], albedo);
        assignInput(product["valueB"], weight);
        product["operation"].setString(String("multiply"));
        Output const value = product.output(String("outValue"));
        amount.setReal(value.asReal(nullptr));
        amount |= value;
        return;
    }
    amount.setReal(weight.asReal(false, nullptr) * albedo.asReal(false, nullptr));
    amount |= Output();
}

} // namespace

Node buildThinFilm(UberNetwork& net)
{
    if (!net.filmActive)
        return Node();
    Input settings = net.self["thinFilm"];
    Node film = hiddenNode(net.scene, net.self, "_TF", "thinFilm");
    assignInput(film["ior"], settings["ior"]);
    assignInput(film["thickness"], settings["thickness"]);
    if (net.filmToMetal)
        net.conductor["thinFilm"].setNode(film);
    return film;
}

void buildCoat(UberNetwork& net, Node const& film)
{
    Input specular = net.self["specular"];
    Input medium = net.self["thinMedium"];
    bool const mediumWeighs = positive(medium["weight"]);
    bool const tinted = changed(medium["color"], math::Rgbad::white);
    bool const scatters = positive(medium["albedo"]) && changed(medium["scattering"], math::Rgbad::black);
    bool const needed = positive(specular["weight"]) || net.substrateDisabled || (mediumWeighs && (tinted || scatters));
    if (!needed)
        return;

    Node coat = hiddenNode(net.scene, net.self, "_sheet", "sheet");
    if (net.substrateDisabled) {
        Input element = net.root["materials"][kUberCoatElement];
        element["material"].setNode(coat);
        element["opacity"].setReal(kPercent);
    }
    for (Node* lobe : net.coated())
        lobe->input(String("layer")).setNode(coat);

    // Unclamped: how a sheet reads an opacity beyond 100 % is its own affair.
    Input weight = specular["weight"];
    Input opacity = coat["surfaceOpacity"];
    opacity.setReal(kPercent * weight.asReal(false, nullptr));
    opacity |= weight.output();
    for (char const* member : {"roughness", "anisotropy", "rotation", "ior"})
        assignInput(coat[String(member)], specular[String(member)]);
    clearNode(coat["thinFilm"]);
    coat["mediumOpacity"].setString(String("ignore"));
    coat["multiScattering"].setBool(false);

    if (tinted) {
        tintCoat(net, coat, medium);
    } else {
        coat["transmittance"].setRgba(math::Rgbad::white);
        coat["transmittance"] |= Output();
    }
    if (scatters)
        scatterInCoat(net, coat, medium);
    else
        clearNode(coat["scattering"]);
    if (net.filmActive && net.filmToCoat)
        coat["thinFilm"].setNode(film);
}

} // namespace tq::nodes
