#include "nodes/smart/car_paint.h"

#include "core/math/tq_math_mat.h"
#include "nodes/core/records.h"
#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/preset_frame.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <cmath>

namespace tq::nodes {

namespace {

using quelt_sdk::Input;
using quelt_sdk::Node;
using quelt_sdk::Scene;

// A setting smaller than this counts as none, and its effect is off.
constexpr double kNone = 1e-12;

constexpr double kPercent = 100.0;
// The flakes texture's cells are half the size the user gives, the orange
// peel's pattern a twentieth.
constexpr double kFlakeSizeShare = 0.5;
constexpr double kPeelSizeShare = 0.05;
// Orange peel is on while its bump would still show.
constexpr double kPeelVisibleShare = 0.25;
// How strongly the orange peel bumps: less when it is the only relief,
// more over the scratches, whose depth then grows to match.
constexpr double kPeelBumpAlone = 0.3125;
constexpr double kPeelBumpOverScratches = 0.4375;
constexpr double kScratchDepthUnderPeel = 1.5;

constexpr double kCoatIor = 1.35;
constexpr double kFlakesRoughness = 25.0;
// The paint conductor is rough (diffuse-looking) when it is not metallic and
// turns glossier as the metallic amount grows.
constexpr double kPaintRoughnessAtNone = 80.0;
constexpr double kPaintRoughnessPerMetallic = 60.0;
// The candy tint's brightness is this raised to the candy amount.
constexpr double kCandyBase = 0.6;
constexpr double kFlakeVariation = 0.5;
constexpr double kPeelRange = 100.0;
constexpr double kCos45 = 0.7071067811865476;
constexpr double kSin45 = 0.7071067811865475;

bool nonZero(double value)
{
    return std::fabs(value) >= kNone;
}

// What Prep reads of the node once, and the effects it switches on.
struct Settings {
    double roughness, candy, metallic;
    double scratchSize, scratchWidth, scratchDepth;
    double flakeStrength, flakeSize, flakeDensity, flakeDeviation; // strength in percent, size scaled
    double peelSize, peelStrength, peelSmoothness, peelRandomness; // size scaled
    bool flakes, peel, scratches, candyOn;

    explicit Settings(Node& self)
    {
        Input flakesIn = self["flakes"];
        Input peelIn = self["orangePeel"];
        Input scratchesIn = self["scratches"];
        roughness = evaluatedReal(self["roughness"]);
        candy = evaluatedReal(self["candy"]);
        metallic = self["metallic"].asReal(false, nullptr);
        scratchSize = evaluatedReal(scratchesIn["size"]);
        scratchWidth = evaluatedReal(scratchesIn["width"]);
        scratchDepth = evaluatedReal(scratchesIn["depth"]);
        flakeStrength = evaluatedReal(flakesIn["strength"]) * kPercent;
        flakeSize = evaluatedReal(flakesIn["size"]) * kFlakeSizeShare;
        flakeDensity = evaluatedReal(flakesIn["density"]);
        flakeDeviation = evaluatedReal(flakesIn["deviation"]);
        peelSize = evaluatedReal(peelIn["size"]) * kPeelSizeShare;
        peelStrength = evaluatedReal(peelIn["strength"]);
        peelSmoothness = evaluatedReal(peelIn["smoothness"]);
        peelRandomness = evaluatedReal(peelIn["randomness"]);

        flakes = nonZero(flakeStrength) && nonZero(flakeSize) && nonZero(flakeDensity) && nonZero(flakeDeviation);
        peel = nonZero(peelSize) && nonZero(kPeelVisibleShare * peelStrength);
        scratches = nonZero(scratchSize) && nonZero(scratchWidth) && nonZero(scratchDepth);
        candyOn = nonZero(candy);
    }
};

// The hidden nodes; an effect that is off has empty handles, on which every
// step does nothing, and its nodes from an earlier Prep stay as they were.
struct Network {
    Scene scene;
    Node self;
    Node blend, flakesMat, paintMat, flakesLayer, paintLayer;
    Node flakes, peelTex, peelBump, scratches;

    Network(Node smart, Settings const& s)
        : scene(smart.scene(true)), self(smart), blend(hidden("__blend__", "blendMaterial")),
          flakesMat(hidden("__flakesMat__", "conductor")), paintMat(hidden("__paintMat__", "conductor")),
          flakesLayer(hidden("__flakesLayer__", "layer")), paintLayer(hidden("__paintLayer__", "layer")),
          flakes(s.flakes ? hidden("__flakes__", "flakes") : Node()),
          peelTex(s.peel ? hidden("__orangePeelTex__", "voronoi") : Node()),
          peelBump(s.peel ? hidden("__orangePeelBump__", "bumpMap") : Node()),
          scratches(s.scratches ? hidden("__scratches__", "scratches") : Node())
    {
    }

    Node hidden(char const* suffix, char const* type) const { return hiddenNode(scene, self, suffix, type); }
};

// The paint alone at full opacity, and the flakes over it at their strength.
void buildBlend(Network& net, Settings const& s)
{
    net.blend["mixing"].setString(String("unordered"));
    Input materials = net.blend["materials"];
    materials.clearInputs();
    // An array emptied elsewhere has no element left to keep: the paint needs one.
    growElements(materials, 1);
    Input paint = materials[0ull];
    paint["material"].setNode(net.paintMat);
    paint["opacity"].setReal(kPercent);
    if (!s.flakes)
        return;
    Input flakes = materials.appendElement();
    flakes["material"].setNode(net.flakesMat);
    Input opacity = flakes["opacity"];
    assignInput(opacity, net.self["flakes"]["strength"]);
    opacity.setReal(s.flakeStrength);
}

// Both conductors under a clear coat of their own; only the paint's coat
// follows the node's roughness.
void buildCoats(Network& net, Settings const& s)
{
    Input paintRoughness = net.paintLayer["roughness"];
    assignInput(paintRoughness, net.self["roughness"]);
    net.flakesLayer["roughness"].disconnect();
    paintRoughness.setReal(s.roughness * kPercent);
    net.flakesLayer["roughness"].setReal(0.0);
    net.paintLayer["ior"].setReal(kCoatIor);
    net.flakesLayer["ior"].setReal(kCoatIor);
}

void buildConductors(Network& net, Settings const& s)
{
    Input const colour = net.self["color"];
    assignInput(net.flakesMat["reflectance"], colour);
    assignInput(net.paintMat["reflectance"], colour);
    assignInput(net.paintMat["roughness"], net.self["metallic"]);
    net.flakesMat["layer"].setNode(net.flakesLayer);
    net.flakesMat["roughness"].setReal(kFlakesRoughness);
    net.paintMat["layer"].setNode(net.paintLayer);
    net.paintMat["roughness"].setReal(kPaintRoughnessAtNone - kPaintRoughnessPerMetallic * s.metallic);

    // The flakes texture gives the flakes material its normals and coverage;
    // an empty output disconnects.
    quelt_sdk::Output const none;
    net.flakesMat["normal"] |= s.flakes ? net.flakes.output(String("outNormal")) : none;
    net.flakesMat["opacity"] |= s.flakes ? net.flakes.output(String("outAlpha")) : none;
}

// The paint's normal: the orange peel bumped over the scratches, either
// alone, or none. Returns the orange peel's bump strength.
double routePaintNormal(Network& net, Settings& s)
{
    Input normal = net.paintMat["normal"];
    if (s.peel) {
        normal |= net.peelBump.output(String("outNormal"));
        net.peelBump["map"] |= net.peelTex.output(String("outValue"));
        if (s.scratches) {
            net.peelBump["normal"] |= net.scratches.output(String("outNormal"));
            s.scratchDepth *= kScratchDepthUnderPeel;
            return s.peelStrength * kPeelBumpOverScratches;
        }
        net.peelBump["normal"].disconnect();
        return s.peelStrength * kPeelBumpAlone;
    }
    if (s.scratches)
        normal |= net.scratches.output(String("outNormal"));
    else
        normal.disconnect();
    return 0.0;
}

// Both coats are tinted by the node's colour at the brightness
// 0.6^candy; without candy they are clear.
void buildCandy(Network& net, Settings const& s)
{
    Input paintTint = net.paintLayer["transmittance"];
    Input flakesTint = net.flakesLayer["transmittance"];
    if (!s.candyOn) {
        for (Input tint : {paintTint, flakesTint}) {
            tint.setRgba(math::Rgbad::white);
            tint.disconnect();
        }
        return;
    }
    Node tint = net.hidden("__candyRgb__", "rgbXform");
    Node power = net.hidden("__candyVal__", "scalarOp");
    assignInput(tint["map"], net.self["color"]);
    // The candy amount is the exponent: a connected candy drives it, and the
    // base stays the constant 0.6.
    assignInput(power["valueB"], net.self["candy"]);
    tint["brightness"] |= power.output(String("outValue"));
    Input base = power["valueA"];
    base.setReal(kCandyBase);
    base.disconnect();
    power["valueB"].setReal(s.candy);
    power["operation"].setString(String("power"));
    quelt_sdk::Output const tinted = tint.output(String("outColor"));
    paintTint |= tinted;
    flakesTint |= tinted;
}

void buildFlakes(Network& net, Settings const& s)
{
    Input settings = net.self["flakes"];
    Node& tex = net.flakes;
    for (char const* member : {"size", "density", "deviation"})
        assignInput(tex[String(member)], settings[String(member)]);
    tex["size"].setReal(s.flakeSize);
    tex["density"].setReal(s.flakeDensity);
    tex["variation"].setReal(kFlakeVariation);
    tex["deviation"].setReal(s.flakeDeviation);
    tex["space"].setString(String("world"));
}

// The pattern is turned 45 degrees about z so that its cells do not line up
// with the object's axes.
math::Mat4d peelRotation()
{
    math::Mat4d m = math::Mat4d::identity;
    m.at(0, 0) = kCos45;
    m.at(1, 0) = kSin45;
    m.at(0, 1) = -kSin45;
    m.at(1, 1) = kCos45;
    return m;
}

void buildOrangePeel(Network& net, Settings const& s, double bumpStrength)
{
    Input settings = net.self["orangePeel"];
    Node& tex = net.peelTex;
    assignInput(net.peelBump["strength"], settings["strength"]);
    assignInput(tex["scale"], settings["size"]);
    assignInput(tex["jitter"], settings["randomness"]);
    assignInput(tex["smoothness"], settings["smoothness"]);
    // The texture's deviation keeps the strength it mirrors.
    assignInput(tex["deviation"], settings["strength"]);
    net.peelBump["strength"].setReal(bumpStrength);
    tex["mode"].setString(String("voronoise"));
    tex["chromatic"].setBool(false);
    tex["scale"].setReal(s.peelSize);
    tex["jitter"].setReal(s.peelRandomness);
    tex["smoothness"].setReal(s.peelSmoothness);
    tex["dimension"].setString(String("3D"));
    tex["space"].setString(String("uniform"));
    tex["xform"].setMat4(peelRotation());
    tex["min"].setReal(-kPeelRange);
    tex["max"].setReal(kPeelRange);
    tex["invert"].setBool(true);
}

void buildScratches(Network& net, Settings const& s)
{
    Input settings = net.self["scratches"];
    Node& tex = net.scratches;
    assignInput(tex["scale"], settings["size"]);
    assignInput(tex["width"], settings["width"]);
    assignInput(tex["depth"], settings["depth"]);
    tex["scale"].setReal(s.scratchSize);
    tex["width"].setReal(s.scratchWidth);
    tex["depth"].setReal(s.scratchDepth);
}

void buildNetwork(Node self, String& rootId)
{
    Settings s(self);
    Network net(self, s);
    copyInputs(self, net.blend);
    buildBlend(net, s);
    buildCoats(net, s);
    buildConductors(net, s);
    double const bumpStrength = routePaintNormal(net, s);
    buildCandy(net, s);
    if (s.flakes)
        buildFlakes(net, s);
    if (s.peel)
        buildOrangePeel(net, s, bumpStrength);
    if (s.scratches)
        buildScratches(net, s);

    rootId = net.blend.id();
    net.blend.nodePrep();
    for (Node dependency : net.blend.dependencies(false, false))
        dependency.nodePrep();
}

} // namespace

} // namespace tq::nodes

using tq::nodes::CarPaintData;

extern "C" TQ_API bool carPaintInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    CarPaintData* const record = tq::nodes::initRecord<CarPaintData>(node, data);
    return record && tq::nodes::bindOutput(node, record->outNode);
}

extern "C" TQ_API bool carPaintPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<CarPaintData*>(data);
    record->outNodeValue = tq::String();
    tq::nodes::buildNetwork(tq::quelt_sdk::Node(node), record->outNodeValue);
    return true;
}

extern "C" TQ_API bool carPaintEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    CarPaintData const* const record = tq::nodes::evalRecord<CarPaintData>(ctx);
    return record && tq::nodes::asks(ctx, record->outNode) && tq::nodes::answer(out, record->outNodeValue);
}

extern "C" TQ_API bool carPaintFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<CarPaintData>(data);
}
