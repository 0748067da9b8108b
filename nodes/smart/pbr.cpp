// The pbr material's node data and the procedures that work on it directly:
// Init binds it, Changed refills the overrides when the path changes, Eval
// answers every output from it and Free deletes it. Prep is in pbr_prep.cpp.

#include "nodes/smart/pbr.h"

#include "core/math/tq_math_color.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_pbrtextureset.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"

namespace tq::nodes {

namespace {

char const* const kChannelNames[kPbrChannelCount] = {
    "opacity", "color",  "roughness",    "metallic", "specular",   "glossiness", "aniso",
    "anisoRotation", "bump", "normal", "displacement", "emission", "scattering", "ao",
};

char const* const kChannelPathOutputs[kPbrChannelCount] = {
    "outOpacityPath",      "outColorPath",    "outRoughnessPath",  "outMetallicPath",      "outSpecularPath",
    "outGlossinessPath",   "outAnisoPath",    "outAnisoRotationPath", "outBumpPath",       "outNormalPath",
    "outDisplacementPath", "outEmissionPath", "outScatteringPath", "outAoPath",
};

using ChannelAccessor = String (quelt_sdk::PbrTextureSet::*)() const;

ChannelAccessor const kChannelAccessors[kPbrChannelCount] = {
    &quelt_sdk::PbrTextureSet::opacity,      &quelt_sdk::PbrTextureSet::color,
    &quelt_sdk::PbrTextureSet::roughness,    &quelt_sdk::PbrTextureSet::metallic,
    &quelt_sdk::PbrTextureSet::specular,     &quelt_sdk::PbrTextureSet::glossiness,
    &quelt_sdk::PbrTextureSet::aniso,        &quelt_sdk::PbrTextureSet::anisoRotation,
    &quelt_sdk::PbrTextureSet::bump,         &quelt_sdk::PbrTextureSet::normal,
    &quelt_sdk::PbrTextureSet::displacement, &quelt_sdk::PbrTextureSet::emission,
    &quelt_sdk::PbrTextureSet::scattering,   &quelt_sdk::PbrTextureSet::ao,
};

bool isPathInput(String const& name)
{
    return name == "dir" || name == "file" || name == "ext";
}

} // namespace

char const* pbrChannelName(unsigned channel)
{
    return channel < kPbrChannelCount ? kChannelNames[channel] : "";
}

String pbrChannelPath(quelt_sdk::PbrTextureSet const* set, unsigned channel)
{
    if (!set || channel >= kPbrChannelCount)
        return String();
    return (set->*kChannelAccessors[channel])();
}

Pbr::Pbr()
{
    for (unsigned c = 0; c < kPbrChannelCount; ++c)
        channelPaths[c] = OutputInfo(String(kChannelPathOutputs[c]));
}

Pbr::~Pbr()
{
    delete textureSet;
}

void Pbr::init(bool create)
{
    rootNodeId = String();
    pbrPath = Path();
    for (String& s : overrideStrings)
        s = String();
    delete textureSet;
    textureSet = create ? new quelt_sdk::PbrTextureSet() : nullptr;
}

} // namespace tq::nodes

using tq::String;
using tq::nodes::Pbr;
namespace ifc = tq::quelt_sdk::interfaces;

extern "C" TQ_API bool pbrInit(ifc::INode* node, void** data)
{
    bool const fresh = node && !*data;
    Pbr* const pbr = tq::nodes::initRecord<Pbr>(node, data);
    if (!pbr)
        return false;
    if (fresh)
        pbr->init(false);
    if (!tq::nodes::bindInputs(node, pbr->dir, pbr->file, pbr->ext))
        return false;
    if (!tq::nodes::bindOutputs(node, pbr->outNode, pbr->outColor, pbr->outDir, pbr->outFile, pbr->outExt,
                                pbr->outPath, pbr->outSummary))
        return false;
    for (tq::quelt_sdk::OutputInfo& record : pbr->channelPaths) {
        if (!tq::nodes::bindOutput(node, record))
            return false;
    }
    return true;
}

// A new path replaces whatever the overrides held with the file names of the
// set found there, as one undo step; the path inputs themselves stay as the
// user wrote them.
extern "C" TQ_API bool pbrChanged(ifc::IInput* input)
{
    if (!input || !input->node())
        return false;
    if (!tq::nodes::isPathInput(input->name()))
        return true;
    tq::quelt_sdk::Node const node(input->node());
    tq::quelt_sdk::PbrTextureSet set;
    set.resolve(node.asPath(), tq::quelt_sdk::Node());
    set.applyTo(node, false);
    return true;
}

extern "C" TQ_API bool pbrEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    using tq::nodes::answer;
    using tq::nodes::asks;
    Pbr const* const pbr = tq::nodes::evalRecord<Pbr>(ctx);
    if (!pbr)
        return false;
    if (asks(ctx, pbr->outNode))
        return answer(out, pbr->rootNodeId);
    if (asks(ctx, pbr->outColor))
        return answer(out, tq::math::Rgbad::grey);
    // Before the first Prep there is no set: its outputs answer empty texts.
    if (asks(ctx, pbr->outSummary))
        return answer(out, pbr->textureSet ? pbr->textureSet->summary() : String());
    for (unsigned c = 0; c < tq::nodes::kPbrChannelCount; ++c) {
        if (asks(ctx, pbr->channelPaths[c]))
            return answer(out, tq::nodes::pbrChannelPath(pbr->textureSet, c));
    }
    bool const part = asks(ctx, pbr->outDir) || asks(ctx, pbr->outFile) || asks(ctx, pbr->outExt) ||
                      asks(ctx, pbr->outPath);
    if (!part)
        return false;
    // Live through a connection in the caller's context unless the Prep
    // snapshot is final; the snapshot when the read fails.
    String const dir = tq::nodes::readInput(pbr->dir, ctx);
    String const file = tq::nodes::readInput(pbr->file, ctx);
    String const ext = tq::nodes::readInput(pbr->ext, ctx);
    if (asks(ctx, pbr->outDir))
        return answer(out, dir);
    if (asks(ctx, pbr->outFile))
        return answer(out, file);
    if (asks(ctx, pbr->outExt))
        return answer(out, ext);
    return answer(out, tq::Path::join(dir, file + ext.buf()));
}

extern "C" TQ_API bool pbrFree(ifc::INode*, void** data)
{
    return tq::nodes::freeRecord<Pbr>(data);
}
