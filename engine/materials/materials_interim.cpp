// Stand-ins for the material, emitter and environment classes. They keep their
// node, read the attributes common to all materials and lights, and answer
// the material interface by producing nothing: no sample, no contribution,
// no emission (zero radiance, light-path density 0). The sky dome and the
// image dome are black (the sky dome does not read its node, the image dome
// does not read its image); the image dome's sun is that of a clear sky. Their
// initialisation succeeds because there is nothing to build, except that a layered standard material with neither a
// substrate nor a layer fails as the real one will; the image dome counts its
// map as loaded exactly when the image file it names exists, without reading
// the image, and its map is never hit.

#include "engine/base/instance.h"
#include "engine/environment/environment.h"
#include "engine/materials/materials_shells.h"

#include "core/system/tq_fs.h"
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

} // namespace

MaterialStd::MaterialStd(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

bool MaterialStd::initialize()
{
    return hasSubstrateOrLayer(node);
}

MaterialLayer::MaterialLayer(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

bool MaterialLayer::initialize()
{
    return hasSubstrateOrLayer(node);
}

EmitterCone::EmitterCone(quelt_sdk::Node node_) : EmitterShell(std::move(node_)) {}

bool EmitterCone::initialize()
{
    return true;
}

EmitterIES::EmitterIES(quelt_sdk::Node node_) : EmitterShell(std::move(node_)) {}

bool EmitterIES::initialize()
{
    return true;
}

MaterialVolumetric::MaterialVolumetric(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

bool MaterialVolumetric::initialize()
{
    return true;
}

MaterialComposition::MaterialComposition(quelt_sdk::Node node_) : MaterialShell(std::move(node_)) {}

// Every node input, or element of a node list, that names a material the
// scene knows contributes that material; how they blend is not read yet.
bool MaterialComposition::initialize(ds::HashMap<quelt_sdk::Node, Material*> const& materialsByNode)
{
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

// The sky dome does not read its node yet: its sky is black and its sun
// (the base's) gives no radiance.
bool HosekSky::initialize(quelt_sdk::Node node_)
{
    node = std::move(node_);
    return true;
}

bool HosekSky::onIsUnidirectional() const
{
    return true;
}

std::uint32_t HosekSky::onRadianceByHit(SpecF& out, VectorizedData const&, float3, float2, EnumTypeIllumination) const
{
    out = specFilled(0.f);
    return noTexel;
}

IblEmitter::IblEmitter() : EmitterShell(quelt_sdk::Node())
{
    flags |= ownedElsewhere;
}

bool Ibl::initialize(ImageFileSystem&, quelt_sdk::Node environment, quelt_sdk::Node image,
                     EnumTypeIllumination)
{
    node = std::move(environment);
    quelt_sdk::Node const source = image.isNull() ? node : image;
    String const file = source.isNull() ? String() : source.findInput("file").asString(true);
    m_mapLoaded = !file.isEmpty() && fs::exists(file);
    emitter.node = node;
    return true;
}

IblSphericalMap::IblSphericalMap() = default;

// The map is placed once its image loaded; it is not hit yet.
bool Ibl::onGetIntersectorAndEmitter(Intersector*& intersector, Emitter*& emitterOut)
{
    intersector = m_mapLoaded ? &map : nullptr;
    emitterOut = m_mapLoaded ? &emitter : nullptr;
    return m_mapLoaded;
}

bool Ibl::onIsUnidirectional() const
{
    return false;
}

// The sun is that of a clear sky, as with every dome.
void Ibl::onPrepare(Scene const&)
{
    prepareSkyStates(3.0, 0.2);
}

// The image is not read yet: the dome is black.
std::uint32_t Ibl::onRadianceByHit(SpecF& out, VectorizedData const&, float3, float2, EnumTypeIllumination) const
{
    out = specFilled(0.f);
    return noTexel;
}

void Ibl::onComputeSunRadiance(SpecF& out, VectorizedData const& spectral, float3 dirToSun, float scale) const
{
    standardSunRadiance(out, spectral, dirToSun, scale);
}

} // namespace tq::quelt
