// Stand-ins for the material and emitter classes. They keep their
// node, read the attributes common to all materials and lights, and answer
// the material interface by producing nothing: no sample, no contribution,
// no emission (zero radiance, light-path density 0).
//
// Their initialisation answers whether the scene can render with them, and
// it can: each stands in the scene as a black surface or a dark light, and
// says so once per render. A layered standard material with neither a
// substrate nor a layer fails as the real one will.

#include "engine/base/instance.h"
#include "engine/materials/materials_shells.h"

#include "core/system/tq_log_once.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <utility>

namespace tq::quelt {

MaterialShell::MaterialShell(quelt_sdk::Node node_) : Material(std::move(node_))
{
    initializeCommon(node);
}

void MaterialShell::onPrepare()
{
    flags |= prepared;
}

void MaterialShell::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void MaterialShell::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

void EmitterShell::onPrepare()
{
    flags |= prepared;
}

void EmitterShell::onSample(MaterialSamplesBPT&, MaterialContext const&) const {}

void EmitterShell::onEvaluate(MaterialEvaluateBPT&, double3 const&, double3 const&, MaterialContext const&) const {}

double EmitterShell::onTrace(SpecF&, double3&, double3&, double3&, TangentFrame const&, double2) const
{
    return 0.0;
}

bool EmitterShell::onRadianceRequireChannelsUV() const
{
    return false;
}

void EmitterShell::onRadianceByHit(SpecF& radiance, MaterialContext const&, float3) const
{
    radiance = specFilled(0.f);
}

void EmitterShell::onTraceRadiance(SpecF& radiance, VectorizedData const&, EmitterSample const&, float3,
                                   float2 const*) const
{
    radiance = specFilled(0.f);
}

namespace {

// A layered material ("complexMaterial", "complexSheet") shades its own
// node when that is a substrate or a layer, else the coat its "layer" names;
// with neither there is nothing to shade.
bool hasSubstrateOrLayer(quelt_sdk::Node const& node)
{
    static StringVector const layered{String("complexMaterial"), String("complexSheet")};
    if (!node.isTypeOf(layered))
        return true;
    if (node.isTypeOf(StringVector{String("substrate"), String("layer")}))
        return true;
    if (!node.findInput("layer").asNode(false, nullptr).isNull())
        return true;
    logError("No Substrate or Layer defined in the material.");
    return false;
}

// The lobes of the standard materials are not built from their nodes yet.
bool standardMaterialShell(quelt_sdk::Node const& node)
{
    static LogOnce notice;
    notice.warning("Material '%s' renders black: %s materials are not shaded yet.", node.name().buf(),
                   node.type().buf());
    return hasSubstrateOrLayer(node);
}

} // namespace

MaterialLayer::MaterialLayer(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

bool MaterialLayer::initialize()
{
    return standardMaterialShell(node);
}

EmitterCone::EmitterCone(quelt_sdk::Node node_) : EmitterShell(std::move(node_)) {}

bool EmitterCone::initialize()
{
    static LogOnce notice;
    notice.warning("Spot light '%s' gives no light: spot lights do not emit yet.", node.name().buf());
    return true;
}

MaterialComposition::MaterialComposition(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

// Every node input, or element of a node list, that names a material the
// scene knows contributes that material; how they blend is not read yet.
bool MaterialComposition::initialize(ds::HashMap<quelt_sdk::Node, Material*> const& materialsByNode)
{
    static LogOnce notice;
    notice.warning("Material '%s' renders black: blend materials are not shaded yet.", node.name().buf());
    materials.free();
    auto const take = [&](quelt_sdk::Input const& input) {
        quelt_sdk::Node const sub = input.asNode(false, nullptr);
        if (sub.isNull())
            return;
        if (auto const* found = materialsByNode.findNode(sub)) {
            if (Material** slot = materials.add())
                *slot = found->value;
        }
    };
    for (quelt_sdk::Input const& input : node.inputs()) {
        if (input.isArray(quelt_sdk::AttrType::Node)) {
            for (unsigned long long i = 0, n = input.inputCount(); i < n; ++i)
                take(input[i]);
        } else if (input.isNode()) {
            take(input);
        }
    }
    return true;
}

} // namespace tq::quelt
