// The random colour texture: each instance its own colour, constant over
// the instance, drawn from a generator whose stream is the instance's key.
// The texture coordinate plays no part, so every one of the standard
// outputs is a random value per instance as well.

#include "core/math/tq_random.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/procedural_textures.h"

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::Texture;
using quelt_sdk::interfaces::INode;

bool initRandomColor(INode* node, void** data)
{
    Texture* const texture = initRecord<Texture>(node, data);
    return texture && bindTexture(node, *texture);
}

bool prepRandomColor(INode* node, void* data)
{
    return checkPrep(node, data) && prepTexture(*static_cast<Texture*>(data));
}

bool evalRandomColor(EvalCtx* ctx, void* out)
{
    Texture const* const texture = evalRecord<Texture>(ctx);
    if (!texture)
        return false;
    // A fresh generator per evaluation: the colour depends on the instance
    // alone, never on which thread or how often it was asked before.
    PcgRng rng(ctx->hash);
    double const r = rng.uniformDouble();
    double const g = rng.uniformDouble();
    double const b = rng.uniformDouble();
    double const a = rng.uniformDouble();
    return quelt_sdk::evalTexture(ctx, out, *texture, math::Rgbad{r, g, b, a});
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool randomColorInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initRandomColor(node, data);
}

extern "C" TQ_API bool randomColorPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepRandomColor(node, data);
}

extern "C" TQ_API bool randomColorEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalRandomColor(ctx, out);
}

extern "C" TQ_API bool randomColorFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::quelt_sdk::Texture>(data);
}
