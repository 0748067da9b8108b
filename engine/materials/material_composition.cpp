// How a blend is built: its node's list flattened into leaf materials, each
// leaf's opacity inputs, and the shares and context layout the preparation
// fixes for the render. The blend's own opacity stays out of the leaves'
// lists: multiplied into their raw opacities it would change how they mix
// (an unordered pair of 25 % and 100 % at half opacity would cover 62.5 %
// of the surface, and an ordered pair of full leaves 75 %), so it scales the
// mix instead.

#include "engine/materials/material_composition.h"

#include "engine/base/material_evaluation.h"
#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>
#include <utility>

namespace tq::quelt {

namespace {

using InputList = std::vector<quelt_sdk::Input>;

// One leaf of a flattened blend with every opacity and normal input met on
// the way down to it.
struct BlendElement {
    quelt_sdk::Node node;
    InputList opacities;
    InputList normals;
};

// A guard behind the cycle test: no real network nests blends this deep.
constexpr unsigned maxBlendDepth = 32;
// The whole room a path slot keeps for one material's context.
constexpr std::size_t contextRoomBytes = sizeof(MaterialContext) + materialContextDataBytes;
// A total this close to 1 leaves nothing to see through.
constexpr float opaqueTotal = 0.999999f;
// Opacities are given in percent.
constexpr double percent = 0.01;

quelt_sdk::Input inputIfAny(quelt_sdk::Node const& node, char const* name)
{
    return node.isNull() || !node.hasInput(String(name), quelt_sdk::AttrType::Null) ? quelt_sdk::Input()
                                                                                   : node.findInput(String(name));
}

quelt_sdk::Input memberIfAny(quelt_sdk::Input const& object, char const* name)
{
    return object.isNull() || !object.hasInput(String(name), quelt_sdk::AttrType::Null) ? quelt_sdk::Input()
                                                                                       : object.input(String(name));
}

bool isConnected(quelt_sdk::Input const& input)
{
    return !input.isNull() && input.connected();
}

// An opacity counts when a texture drives it or its value hides something:
// below the input's default (100 % for an input without one).
bool opacityCounts(quelt_sdk::Input const& input)
{
    if (input.isNull())
        return false;
    if (input.connected())
        return true;
    return input.asReal(false, nullptr) < input.defaultVal<double>(100.0);
}

// The material an element of a "materials" list names, read as set.
quelt_sdk::Node elementMaterial(quelt_sdk::Input const& element)
{
    quelt_sdk::Input const material = memberIfAny(element, "material");
    return material.isNull() ? quelt_sdk::Node() : material.asNode(false, nullptr);
}

bool onDescent(std::vector<quelt_sdk::Node> const& descent, quelt_sdk::Node const& node)
{
    return std::find(descent.begin(), descent.end(), node) != descent.end();
}

// Appends the leaves reachable from `material` to `out`. `descent` holds the
// blends and smart nodes on the way from the top blend down to here; meeting
// one of them again is a cycle.
void flattenBlend(quelt_sdk::Node const& top, quelt_sdk::Node const& material, InputList opacities,
                  InputList normals, std::vector<BlendElement>& out, std::vector<quelt_sdk::Node>& descent)
{
    if (material.isNull())
        return;
    if (material == top || onDescent(descent, material)) {
        logWarning("cannot assign '%s' to itself.", material.name().buf());
        return;
    }
    if (descent.size() >= maxBlendDepth) {
        logWarning("blend '%s' nests materials more than %u levels deep: '%s' is skipped.", top.name().buf(),
                   maxBlendDepth, material.name().buf());
        return;
    }

    if (material.isTypeOf(String("smart"))) {
        // The smart node stands for the hidden node its preparation built;
        // its own opacity and normal do not apply on top of that node's.
        quelt_sdk::Output const outNode = material.findOutput(String("outNode"));
        String const name = outNode.isNull() ? String() : outNode.asString(nullptr);
        quelt_sdk::Scene const scene = material.scene(true);
        quelt_sdk::Node const hidden =
            scene.isNull() || name.isEmpty() ? quelt_sdk::Node() : scene.findNode(name);
        if (hidden.isNull()) {
            logError("internal outNode not found for smart node '%s'.", material.name().buf());
            return;
        }
        descent.push_back(material);
        flattenBlend(top, hidden, std::move(opacities), std::move(normals), out, descent);
        descent.pop_back();
        return;
    }

    if (material.isTypeOf(String("blendMaterial"))) {
        // A nested blend's mixing is not read: its members join the top
        // blend as equals, under the nested blend's opacity and normal.
        quelt_sdk::Input const blendOpacity = inputIfAny(material, "opacity");
        quelt_sdk::Input const blendNormal = inputIfAny(material, "normal");
        quelt_sdk::Input const list = inputIfAny(material, "materials");
        descent.push_back(material);
        for (unsigned long long i = 0, n = list.inputCount(); i < n; ++i) {
            quelt_sdk::Input const element = list[i];
            quelt_sdk::Node const member = elementMaterial(element);
            if (member.isNull())
                continue;
            InputList o = opacities;
            if (!blendOpacity.isNull())
                o.push_back(blendOpacity);
            if (quelt_sdk::Input const e = memberIfAny(element, "opacity"); !e.isNull())
                o.push_back(e);
            InputList nm = normals;
            if (!blendNormal.isNull())
                nm.push_back(blendNormal);
            flattenBlend(top, member, std::move(o), std::move(nm), out, descent);
        }
        descent.pop_back();
        return;
    }

    if (!material.isTypeOf(StringVector{String("substrate"), String("sheet")})) {
        logWarning("skipping unsupported '%s' in blend '%s'.", material.name().buf(), top.name().buf());
        return;
    }

    BlendElement leaf;
    leaf.node = material;
    for (quelt_sdk::Input const& o : opacities)
        if (opacityCounts(o))
            leaf.opacities.push_back(o);
    if (quelt_sdk::Input const own = inputIfAny(material, "opacity"); opacityCounts(own))
        leaf.opacities.push_back(own);
    for (quelt_sdk::Input const& nm : normals)
        if (isConnected(nm))
            leaf.normals.push_back(nm);
    if (quelt_sdk::Input const own = inputIfAny(material, "normal"); isConnected(own))
        leaf.normals.push_back(own);
    out.push_back(std::move(leaf));
}

std::uint32_t alignedOffset(std::size_t offset) noexcept
{
    constexpr std::size_t a = alignof(MaterialContext);
    return static_cast<std::uint32_t>((offset + a - 1) / a * a);
}

} // namespace

MaterialComposition::SubMaterialData::SubMaterialData(Material& material_, InputList const& opacities,
                                                      InputList const& normals, unsigned contextOffset_)
    : material(&material_), contextOffset(contextOffset_), normalInputs(normals), hasNormals(!normals.empty())
{
    double constant = 1.0;
    for (quelt_sdk::Input const& o : opacities) {
        if (o.connected())
            varyingOpacities.push_back(o);
        else
            constant *= std::clamp(o.asReal(false, nullptr) * percent, 0.0, 1.0);
    }
    constantOpacity = static_cast<float>(constant);
    opacityConstant = varyingOpacities.empty();
}

float MaterialComposition::SubMaterialData::computeOpacity(Instance const& instance,
                                                           Array<float2, 16> const& uvs) const
{
    if (opacityConstant)
        return constantOpacity;
    float o = constantOpacity;
    for (quelt_sdk::Input const& input : varyingOpacities)
        o *= std::clamp(evaluateFloat01At(instance, input, uvs.begin()), 0.f, 1.f);
    return o;
}

float MaterialComposition::SubMaterialData::computeOpacity(EvaluateContext* eval) const
{
    if (opacityConstant)
        return constantOpacity;
    float o = constantOpacity;
    for (quelt_sdk::Input const& input : varyingOpacities)
        o *= std::clamp(evaluateFloat01(eval, input), 0.f, 1.f);
    return o;
}

float MaterialComposition::SubMaterialData::opacityFromVarying(float value) const noexcept
{
    // computeOpacity's own product, so that a shared value gives the same bits.
    return constantOpacity * std::clamp(value, 0.f, 1.f);
}

MaterialComposition::MaterialComposition(quelt_sdk::Node node_) : Material(std::move(node_))
{
    reset();
}

void MaterialComposition::reset()
{
    for (SubMaterialData& s : subMaterials)
        s = SubMaterialData();
    varyingOpacity = false;
    ordered = false;
    constantTotal = 0.f;
    subMaterialCount = 0;
    m_builtCount = 0;
    m_ownNormalMap = false;
    m_soleLeaf = -1;
    m_soleMaterial = nullptr;
    m_soleOffset = 0;
    m_idleCount = 0;
    m_constantShares = Shares{};
}

float MaterialComposition::mixShares(Shares& shares, float const* o, unsigned n, bool ordered_) noexcept
{
    if (ordered_) {
        float remaining = 1.f;
        for (unsigned i = 0; i < n; ++i) {
            shares[i] = o[i] * remaining;
            remaining -= shares[i];
        }
        return 1.f - remaining;
    }
    float sum = 0.f;
    for (unsigned i = 0; i < n; ++i)
        sum += o[i];
    float const scale = sum > 1.f ? 1.f / sum : 1.f;
    for (unsigned i = 0; i < n; ++i)
        shares[i] = o[i] * scale;
    return sum > 1.f ? 1.f : sum;
}

float MaterialComposition::mixLeaves(Shares& shares, float const* o, float own) const noexcept
{
    float const total = mixShares(shares, o, subMaterialCount, ordered);
    if (own >= 1.f)
        return total;
    for (unsigned i = 0; i < subMaterialCount; ++i)
        shares[i] *= own;
    return total * own;
}

float MaterialComposition::ownOpacity(EvaluateContext* eval) const
{
    if (!isConnected(opacityInput))
        return opacity;
    return eval != nullptr ? std::clamp(evaluateFloat01(eval, opacityInput), 0.f, 1.f) : opacity;
}

float MaterialComposition::ownOpacityAt(Instance const& instance, Array<float2, 16> const& uvs) const
{
    if (!isConnected(opacityInput))
        return opacity;
    return std::clamp(evaluateFloat01At(instance, opacityInput, uvs.begin()), 0.f, 1.f);
}

bool MaterialComposition::initialize(ds::HashMap<quelt_sdk::Node, Material*> const& materialsByNode)
{
    reset();
    initializeCommon(node);

    // Each leaf's list reads outermost first: its element's opacity, then
    // those of the nested blends on the way. The blend's own opacity is the
    // base's (`opacity`, `opacityInput`), applied to the mix.
    quelt_sdk::Input const list = inputIfAny(node, "materials");
    std::vector<BlendElement> leaves;
    std::vector<quelt_sdk::Node> descent;
    for (unsigned long long i = 0, n = list.inputCount(); i < n; ++i) {
        quelt_sdk::Input const element = list[i];
        quelt_sdk::Node const member = elementMaterial(element);
        if (member.isNull())
            continue;
        std::vector<BlendElement> found;
        flattenBlend(node, member, {}, {}, found, descent);
        quelt_sdk::Input const elementOpacity = memberIfAny(element, "opacity");
        for (BlendElement& leaf : found) {
            if (opacityCounts(elementOpacity))
                leaf.opacities.insert(leaf.opacities.begin(), elementOpacity);
            leaves.push_back(std::move(leaf));
        }
    }

    // "ordered" is the mixing of a node that does not say.
    quelt_sdk::Input const mixing = inputIfAny(node, "mixing");
    ordered = mixing.isNull() || mixing.asString(false, nullptr) == "ordered";

    lowestSmoothness = 1.f;
    highestSmoothness = 0.f;
    atlasSampling = true;
    for (BlendElement const& leaf : leaves) {
        if (leaf.node.isNull())
            continue;
        auto const* entry = materialsByNode.findNode(leaf.node);
        Material* material = entry != nullptr ? entry->value : nullptr;
        if (material == nullptr) {
            logWarning("blend '%s' skips '%s': the scene holds no material for it.", node.name().buf(),
                       leaf.node.name().buf());
            continue;
        }
        if (m_builtCount == maxSubMaterials) {
            logWarning("blend '%s' blends at most %u materials: '%s' is ignored.", node.name().buf(),
                       maxSubMaterials, leaf.node.name().buf());
            continue;
        }
        subMaterials[m_builtCount++] = SubMaterialData(*material, leaf.opacities, leaf.normals, 0);
        lowestSmoothness = std::min(lowestSmoothness, material->lowestSmoothness);
        highestSmoothness = std::max(highestSmoothness, material->highestSmoothness);
        if (material->flags & trickyTransparency)
            flags |= trickyTransparency;
        atlasSampling = atlasSampling && material->atlasSampling;
    }
    subMaterialCount = m_builtCount;
    return true;
}

bool MaterialComposition::readsTangents() const
{
    if (Material::readsTangents())
        return true;
    for (unsigned i = 0; i < m_builtCount; ++i) {
        SubMaterialData const& s = subMaterials[i];
        if (s.hasNormals || (s.material != nullptr && s.material->readsTangents()))
            return true;
    }
    return false;
}

void MaterialComposition::onPrepare()
{
    // The leaves whose contexts fit behind the blend's, in order.
    std::size_t end = firstLeafOffset();
    subMaterialCount = 0;
    for (unsigned i = 0; i < m_builtCount; ++i) {
        Material const& leaf = *subMaterials[i].material;
        if (!leaf.isPrepared())
            recordRuntimeAssert("subMaterial.isPrepared()");
        std::size_t const start = alignedOffset(end);
        if (leaf.contextSize > contextRoomBytes || start + leaf.contextSize > contextRoomBytes) {
            logWarning("blend '%s' keeps %u of its %u materials: the contexts of the others do not fit.",
                       node.name().buf(), i, m_builtCount);
            break;
        }
        end = start + leaf.contextSize;
        ++subMaterialCount;
    }

    // A textured opacity of the blend's own varies its every share.
    varyingOpacity = isConnected(opacityInput);
    float raw[maxSubMaterials] = {};
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SubMaterialData& s = subMaterials[i];
        if (s.opacityConstant && s.constantOpacity >= 0.f) {
            raw[i] = s.constantOpacity;
            s.share = s.constantOpacity;
        } else {
            varyingOpacity = true;
            s.share = -1.f;
        }
    }
    if (!varyingOpacity) {
        Shares shares{};
        constantTotal = mixLeaves(shares, raw, opacity);
        for (unsigned i = 0; i < subMaterialCount; ++i)
            subMaterials[i].share = shares[i];
    }
    if (!varyingOpacity && constantTotal >= opaqueTotal)
        flags &= static_cast<std::uint8_t>(~hasTransparency);
    else
        flags |= hasTransparency;

    // The blend reads its hits where a leaf does, and where its own opacity
    // or normal inputs are textured.
    std::uint8_t needs = varyingOpacity || isConnected(normalInput) ? std::uint8_t(needsHitContext) : std::uint8_t(0);
    findIdleLeaves();
    sides = 0;
    std::size_t offset = firstLeafOffset();
    if (subMaterialCount != 0) {
        lowestSmoothness = 1.f;
        highestSmoothness = 0.f;
    }
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SubMaterialData& s = subMaterials[i];
        Material const& leaf = *s.material;
        s.contextOffset = alignedOffset(offset);
        offset = s.contextOffset + leaf.contextSize;
        // The blend still asks an idle leaf whether it faces the ray.
        needs |= leaf.hitNeeds;
        // A normal map of the leaf's own is read only where the leaf reads
        // its hit context (Material::updateTangentFrame). The blend's own map
        // and one routed to the leaf bend the frame after the leaf's hit.
        s.sharesBaseHit = leaf.hitsBaseFirst && (leaf.normalInput.isNull() || !(leaf.hitNeeds & needsHitContext)) &&
                          !s.hasNormals;
        if (s.hasNormals)
            needs |= needsHitContext;
        // What a leaf that covers nothing could do never happens: its sides
        // would otherwise make the surface one that paths cross (a plastic
        // without translucence keeps its walk leaf at share 0), which costs
        // every ray a watertight query of an instance of its own.
        if (s.idle)
            continue;
        if (leaf.flags & hasTransparency)
            flags |= hasTransparency;
        sides |= leaf.sides;
        lowestSmoothness = std::min(lowestSmoothness, leaf.lowestSmoothness);
        highestSmoothness = std::max(highestSmoothness, leaf.highestSmoothness);
    }
    hitNeeds = needs;
    findSharedOpacitySources();
    m_ownNormalMap = (needs & needsHitContext) && isConnected(normalInput) && !uvSourceNode.isNull();
    if (m_ownNormalMap)
        for (unsigned i = 0; i < subMaterialCount; ++i)
            subMaterials[i].sharesBaseHit = false;
    findSoleLeaf();
    findTexelsAhead();
    lobeCount = subMaterialCount;
    contextSize = subMaterialCount == 0 ? static_cast<std::uint32_t>(sizeof(MaterialContext) + sizeof(Shares))
                                        : static_cast<std::uint32_t>(offset);
    flags |= prepared;
}

void MaterialComposition::findIdleLeaves()
{
    // Every mixing multiplies a leaf's raw opacity into its share, so a
    // constant 0 stays 0 whatever the other leaves and the blend's own
    // opacity read at a hit.
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SubMaterialData& s = subMaterials[i];
        s.idle = s.constantOpacity <= 0.f || (!varyingOpacity && !(s.share > 0.f));
    }
}

void MaterialComposition::findSoleLeaf()
{
    // Exactness decides: with a share and a total of exactly 1 the leaf's
    // choice is certain and its weighing multiplies by 1, so the mixing can
    // be skipped without moving a bit. A textured opacity could read below 1
    // at some hit, and a normal map of the blend's or routed to the leaf
    // bends the frame the leaf's hit starts from: those keep the mixing.
    m_soleLeaf = -1;
    m_soleMaterial = nullptr;
    m_soleOffset = 0;
    m_idleCount = 0;
    m_constantShares = Shares{};
    evaluatesAhead = nullptr;
    evaluatesAheadOffset = 0;
    if (varyingOpacity || m_ownNormalMap || !(constantTotal == 1.f))
        return;
    int live = -1;
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        if (subMaterials[i].idle)
            continue;
        if (live >= 0)
            return;
        live = static_cast<int>(i);
    }
    if (live < 0)
        return;
    SubMaterialData const& s = subMaterials[static_cast<unsigned>(live)];
    if (!(s.share == 1.f && !s.hasNormals))
        return;
    m_soleLeaf = live;
    m_soleMaterial = s.material;
    m_soleOffset = s.contextOffset;
    // The sole leaf's evaluation is the blend's: so is its answer ahead. Only
    // a leaf that answers itself: a sole leaf that missed its hit leaves its
    // own leaves' contexts as an earlier hit left them.
    if (s.material->evaluatesAhead == s.material) {
        evaluatesAhead = s.material;
        evaluatesAheadOffset = s.contextOffset;
    }
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        m_constantShares[i] = subMaterials[i].share;
        if (i != static_cast<unsigned>(live))
            m_idleLeaves[m_idleCount++] = IdleLeaf{subMaterials[i].contextOffset, subMaterials[i].share};
    }
}

void MaterialComposition::findTexelsAhead()
{
    // Whether the blend mixes or one leaf covers it all, every live leaf's
    // hit runs at each of the blend's hits, so the texels a live leaf reads
    // first are read at every one of them (a plastic's base and its walk
    // read one texture, once).
    texelsAhead = nullptr;
    for (unsigned i = 0; i < subMaterialCount && texelsAhead == nullptr; ++i) {
        SubMaterialData const& s = subMaterials[i];
        if (!s.idle && s.material != nullptr)
            texelsAhead = s.material->texelsAhead;
    }
}

void MaterialComposition::findSharedOpacitySources()
{
    for (unsigned i = 0; i < subMaterialCount; ++i) {
        SubMaterialData& s = subMaterials[i];
        s.sameOpacitySourceAs = -1;
        if (s.varyingOpacities.size() != 1)
            continue;
        quelt_sdk::Input const& mine = s.varyingOpacities.front();
        for (unsigned j = 0; j < i; ++j) {
            SubMaterialData const& earlier = subMaterials[j];
            if (earlier.varyingOpacities.size() != 1)
                continue;
            quelt_sdk::Input const& theirs = earlier.varyingOpacities.front();
            // The same output read into inputs of the same name (and so of
            // the same type and units) gives the same value at one point.
            if (mine.output() == theirs.output() && mine.name() == theirs.name()) {
                s.sameOpacitySourceAs = static_cast<int>(j);
                break;
            }
        }
    }
}

float MaterialComposition::computeOpacities(Shares& shares, EvaluateContext& eval) const
{
    if (!varyingOpacity) {
        for (unsigned i = 0; i < subMaterialCount; ++i)
            shares[i] = subMaterials[i].share;
        return constantTotal;
    }
    float raw[maxSubMaterials];
    for (unsigned i = 0; i < subMaterialCount; ++i)
        raw[i] = subMaterials[i].computeOpacity(&eval);
    return mixLeaves(shares, raw, ownOpacity(&eval));
}

} // namespace tq::quelt
