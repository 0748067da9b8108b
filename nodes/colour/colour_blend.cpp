// The colour blend: a stack of colour layers, the last element of the
// "colors" array at the bottom and the first on top, composited from the
// bottom up. The layers are made anew at every Prep from the array's
// elements; their records are bound by the input paths of the elements'
// members, so a member that is missing or of another type costs only that
// record. Alpha is not composited: the alphas of the layers add up, and the
// outputs clamp the sum.

#include "core/containers/tq_vector.h"
#include "nodes/colour/blend_modes.h"
#include "nodes/colour/colour_operators.h"
#include "nodes/core/float_environment.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/texture.h"

#include <algorithm>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::Texture;
using quelt_sdk::interfaces::IInput;
using quelt_sdk::interfaces::INode;

struct ColorBlendLayer {
    InputInfo<Rgbad> color;    // named by the path of the element's "color"
    InputInfo<double> opacity; // named by the path of the element's "opacity"
    BlendMode blendMode = BlendMode::normal;

    // Full opacity until the binding resets the record.
    ColorBlendLayer() { opacity.value = 1.0; }
};

struct ColorBlendData : Texture {
    OutputInfo outVector{String("outVector")};
    OutputInfo outVectorInv{String("outVectorInv")};
    ds::Vector<ColorBlendLayer> layers; // the kept elements, in array order
};

// The layer of one element of "colors", or false when the element is left
// out of the stack.
bool makeLayer(INode* node, IInput* element, ColorBlendLayer& layer)
{
    IInput* const color = element->inputNamed(String("color"));
    IInput* const opacity = element->inputNamed(String("opacity"));
    IInput* const mode = element->inputNamed(String("blendMode"));
    String name;
    if (mode)
        mode->getString(name, true, nullptr);
    layer.blendMode = blendModeNamed(name);
    if (layer.blendMode == BlendMode::ignore || !opacity)
        return false;
    layer.color.name = color ? color->path() : String();
    layer.opacity.name = opacity->path();
    bindMemberInput(node, layer.color);
    bindMemberInput(node, layer.opacity);
    prepMemberInput(layer.color);
    prepMemberInput(layer.opacity);
    return true;
}

void buildLayers(INode* node, ColorBlendData& data)
{
    data.layers.clear();
    IInput* const colors = node->inputNamed(String("colors"));
    if (!colors)
        return;
    for (unsigned long long i = 0; i < colors->inputCount(); ++i) {
        IInput* const element = colors->inputAt(i);
        ColorBlendLayer layer;
        if (element && makeLayer(node, element, layer))
            data.layers.push_back(layer);
    }
}

bool initColorBlend(INode* node, void** data)
{
    ColorBlendData* const blend = initRecord<ColorBlendData>(node, data);
    if (!blend || !bindTexture(node, *blend) || !bindOutputs(node, blend->outVector, blend->outVectorInv))
        return false;
    blend->layers.clear();
    return true;
}

bool prepColorBlend(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const blend = static_cast<ColorBlendData*>(data);
    if (!prepTexture(*blend))
        return false;
    buildLayers(node, *blend);
    return true;
}

// The composite's colour and summed alpha at the context.
struct Composite {
    double rgb[3];
    double alpha;
};

Composite composite(ColorBlendData const& blend, EvalCtx* ctx)
{
    ds::Vector<ColorBlendLayer> const& layers = blend.layers;
    if (layers.empty())
        return Composite{{0.0, 0.0, 0.0}, 1.0};
    Rgbad const bottom = readInput(layers.back().color, ctx);
    Composite result{{bottom.r(), bottom.g(), bottom.b()}, bottom.a()};
    for (auto layer = layers.end() - 1; layer != layers.begin();) {
        --layer;
        Rgbad const c = readInput(layer->color, ctx);
        double const t = readInput(layer->opacity, ctx) * c.a();
        blendLayer(layer->blendMode, result.rgb, c.c, t);
        result.alpha += c.a();
    }
    return result;
}

double unitClamp(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

bool colorBlendEvalUnheld(EvalCtx* ctx, void* out)
{
    ColorBlendData const* const blend = evalRecord<ColorBlendData>(ctx);
    if (!blend)
        return false;
    Composite const c = composite(*blend, ctx);
    if (asks(ctx, blend->outAlpha))
        return answer(out, unitClamp(c.alpha));
    if (asks(ctx, blend->outAlphaInv))
        return answer(out, unitClamp(1.0 - c.alpha));
    if (asks(ctx, blend->outVector))
        return answer(out, Vec3d{c.rgb[0], c.rgb[1], c.rgb[2]});
    if (asks(ctx, blend->outVectorInv))
        return answer(out, Vec3d{1.0 - c.rgb[0], 1.0 - c.rgb[1], 1.0 - c.rgb[2]});
    Rgbad const colour{unitClamp(c.rgb[0]), unitClamp(c.rgb[1]), unitClamp(c.rgb[2]), unitClamp(c.alpha)};
    return quelt_sdk::evalTexture(ctx, out, *blend, colour);
}

} // namespace tq::nodes

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

extern "C" TQ_API bool colorBlendInit(INode* node, void** data)
{
    return tq::nodes::initColorBlend(node, data);
}

extern "C" TQ_API bool colorBlendPrep(INode* node, void* data)
{
    return tq::nodes::prepColorBlend(node, data);
}

// The formulas divide by zero and take square roots of negative channels
// where a mode has no limit to give; those flags must neither trap nor reach
// the renderer's own arithmetic. An empty stack computes nothing to hold.
extern "C" TQ_API bool colorBlendEval(EvalCtx* ctx, void* out)
{
    auto const* const blend = tq::nodes::evalRecord<tq::nodes::ColorBlendData>(ctx);
    if (!blend)
        return false;
    if (blend->layers.empty())
        return tq::nodes::colorBlendEvalUnheld(ctx, out);
    tq::nodes::HeldFloatEnvironment const held;
    return tq::nodes::colorBlendEvalUnheld(ctx, out);
}

extern "C" TQ_API bool colorBlendFree(INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ColorBlendData>(data);
}
