// The quick material's Prep: the checks and snapshot of the record, one
// reading of the quick node into the values and facts the later stages use,
// the choice of the network by the exact quick type, and the finishing stage.

#include "nodes/smart/quick_material.h"
#include "nodes/smart/quick_material_frame.h"

#include "core/system/tq_path.h"
#include "nodes/core/library.h"
#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/smart_frame.h"
#include "nodes/textures/file_texture.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <cmath>

namespace tq::nodes {

using quelt_sdk::AttrType;
using quelt_sdk::Input;
using quelt_sdk::Node;

namespace {

constexpr double kPercentMax = 100.0;
constexpr double kUnitMax = 1.0;
// An opacity this close to 100 % counts as full.
constexpr double kFullTolerance = 1e-12;

// The larger of the value and `lo`, then the smaller of that and `hi`; a
// value that is not a number fails every comparison and becomes `lo`.
double clampTo(double value, double lo, double hi)
{
    if (!(value >= lo))
        return lo;
    return value > hi ? hi : value;
}

// The file the node behind a connected colour reads, when it reads one: the
// stages below take an alpha or a normal from it only when the file is there.
Path colourFile(Node const& source)
{
    return source.isPath() ? Path(source.asPath(), true) : Path();
}

using Branch = void (*)(QuickFrame&);

struct TypeBranch {
    char const* type;
    Branch build;
};

// In the order the types are compared; the first exact match builds.
constexpr TypeBranch kBranches[] = {
    {"plastic", buildPlastic}, {"ceramic", buildCeramic}, {"metal", buildMetal},
    {"glass", buildGlass},     {"gem", buildGem},         {"archGlass", buildArchGlass},
    {"liquid", buildLiquid},   {"emitter", buildEmitter}, {"leaf", buildLeaf},
};

Branch branchFor(String const& type)
{
    for (TypeBranch const& entry : kBranches)
        if (type == entry.type)
            return entry.build;
    return buildDiffuse;
}

} // namespace

Node QuickFrame::hidden(char const* suffix, char const* nodeType) const
{
    return findOrCreateNode(scene, baseName + suffix, String(nodeType));
}

Node QuickFrame::rootNode(char const* suffix, char const* nodeType)
{
    root = hidden(suffix, nodeType);
    copyInputs(quick, root);
    return root;
}

void setOwned(Input input, double value)
{
    input.setReal(value);
    input.disconnect();
}

void setOwned(Input input, bool value)
{
    input.setBool(value);
    input.disconnect();
}

void setOwned(Input input, math::Rgbad const& value)
{
    input.setRgba(value);
    input.disconnect();
}

Input unorderedMaterials(Node blend, unsigned long long count)
{
    blend[String("mixing")].setString("unordered");
    Input materials = blend[String("materials")];
    growElements(materials, count);
    return materials;
}

Input elementOf(Input materials, unsigned long long index)
{
    return index < materials.inputCount() ? materials[index] : Input();
}

QuickFrame readQuickNode(Node quick)
{
    QuickFrame frame;
    frame.quick = quick;
    frame.scene = quick.scene(true);
    frame.type = quick[String("type")].asString(true, nullptr);

    frame.opacity = quick[String("opacity")];
    frame.normal = quick[String("normal")];
    frame.color = quick[String("color")];
    frame.roughness = quick[String("roughness")];
    frame.specularity = quick[String("specularity")];
    frame.translucence = quick[String("translucence")];
    frame.topcoat = quick[String("topcoat")];

    double const roughness = frame.roughness.asReal(true, nullptr);
    double const specularity = frame.specularity.asReal(true, nullptr);
    double const translucence = frame.translucence.asReal(true, nullptr);

    frame.colourSource = frame.color.output().node();
    Path const file = colourFile(frame.colourSource);
    bool const fileThere = file.isFile();

    frame.opacityAtFull = !frame.opacity.connected() &&
                          std::abs(frame.opacity.asReal(false, nullptr) - kPercentMax) < kFullTolerance;
    // The texture's own rule decides what an image without an alpha channel
    // gives: held strictly, a constant 1 (and the border's alpha outside
    // it), so it lends nothing and the surface stays opaque, shadow rays
    // never looking for what it lets through; not held strictly, its
    // colour's mean, which is an alpha like any other.
    bool const strictAlpha = !frame.colourSource.hasInput(String("strictAlpha"), AttrType::Bool) ||
                             frame.colourSource[String("strictAlpha")].asBool(true, nullptr);
    frame.colourGivesAlpha = frame.colourSource.hasOutput(String("outAlpha"), AttrType::Null) && fileThere &&
                             (!strictAlpha || fileImageHasAlpha(file));
    frame.normalConnected = frame.normal.connected();
    frame.colourGivesNormal = frame.colourSource.hasOutput(String("outNormal"), AttrType::Null) && fileThere;

    // The type is read with evaluation, so a connected text may hold
    // characters no node name can: the names take the type in the form the
    // scene would give them anyway, so that the next Prep finds them again.
    // A legal type text passes unchanged, the empty one included.
    frame.baseName = (quick.id() + "_" + frame.type).toSimpleCID(String());
    frame.scatteringName = frame.baseName + "_scattering";

    frame.roughnessValue = clampTo(roughness, 0.0, kPercentMax);
    frame.specularityValue = clampTo(specularity, 0.0, kUnitMax);
    frame.translucenceValue = clampTo(translucence, 0.0, kUnitMax);
    return frame;
}

} // namespace tq::nodes

using tq::nodes::QuickMaterialData;

extern "C" TQ_API bool quickMaterialPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    if (!tq::nodes::checkPrep(node, data))
        return false;
    auto& record = *static_cast<QuickMaterialData*>(data);
    // A record Init could not bind, or a value that cannot be read, stops
    // Prep before the scene is touched; the last root name stays.
    if (!tq::nodes::prepInputs(record.type, record.color, record.roughness, record.specularity))
        return false;

    tq::nodes::QuickFrame frame = tq::nodes::readQuickNode(tq::quelt_sdk::Node(node));
    tq::nodes::branchFor(frame.type)(frame);
    tq::nodes::finishQuickNetwork(frame, record);
    return true;
}
