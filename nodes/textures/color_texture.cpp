// The colour texture: one colour for every point, which a variation turns
// into a shade of its own for each instance using the material (its hue
// and brightness moved by the instance's draw), the same shade on every
// thread, in every run and on every machine.

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/colour_variation.h"
#include "nodes/textures/procedural_textures.h"

#include <cmath>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// A variation smaller than this counts as none.
constexpr double kNoVariation = 1e-12;

bool initColor(INode* node, void** data)
{
    ColorTexture* const texture = initRecord<ColorTexture>(node, data);
    return texture && bindTexture(node, *texture) && bindInputs(node, texture->color, texture->variation);
}

bool prepColor(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    ColorTexture& texture = *static_cast<ColorTexture*>(data);
    if (!prepTexture(texture) || !prepInputs(texture.color, texture.variation))
        return false;
    // A connected variation is read once here with a default context: a
    // source that gives zero there turns the variation off until the next
    // Prep.
    texture.hasVariation = std::fabs(readInput(texture.variation, nullptr)) >= kNoVariation;
    return true;
}

bool evalColor(EvalCtx* ctx, void* out)
{
    ColorTexture const* const texture = evalRecord<ColorTexture>(ctx);
    if (!texture)
        return false;
    Rgbad colour = readInput(texture->color, ctx);
    if (texture->hasVariation) {
        double const amount = readInput(texture->variation, ctx);
        Vec3d const varied =
            varyColour(Vec3d{colour.r(), colour.g(), colour.b()}, amount, instanceRandom(ctx->hash));
        colour.r() = varied.x();
        colour.g() = varied.y();
        colour.b() = varied.z();
    }
    return quelt_sdk::evalTexture(ctx, out, *texture, colour);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool colorInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initColor(node, data);
}

extern "C" TQ_API bool colorPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepColor(node, data);
}

extern "C" TQ_API bool colorEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalColor(ctx, out);
}

extern "C" TQ_API bool colorFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ColorTexture>(data);
}
