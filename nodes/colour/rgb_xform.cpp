// The RGB transform: a colour inverted, adjusted in hue, saturation,
// brightness and contrast by one affine matrix, and clamped to a range.
// When the texture that feeds it says in which colour space its image was
// stored, the adjustments act on the colour as it was encoded: the linear
// colour goes into that space first and back to linear at the end.

#include "core/io/image_io.h"
#include "core/math/tq_math.h"
#include "nodes/colour/colour_operators.h"
#include "nodes/core/colour_pixel.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/texture.h"


#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::nodes {

namespace {

using math::Mat4d;
using math::Rgbad;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::Texture;
using quelt_sdk::interfaces::IInput;
using quelt_sdk::interfaces::INode;
using quelt_sdk::interfaces::IOutput;

char const* const kLinear = "linear";
char const* const kColorSpaceOutput = "outColorSpace";

// Adjustments this small are none: the colour then passes bit for bit.
constexpr double kNegligible = 1e-12;

// The luminance weights grey is taken with. A colour converted into its
// image's encoding is weighted as such pictures usually are; one that
// arrives as it is, as linear Rec. 709.
constexpr double kEncodedWeights[3] = {0.3086, 0.6094, 0.0820};
constexpr double kLinearWeights[3] = {0.2125, 0.7154, 0.0721};

struct RgbXformData : Texture {
    InputInfo<Rgbad> map{String("map")};
    InputInfo<double> hue{String("hue")};
    InputInfo<double> saturation{String("saturation")};
    InputInfo<double> brightness{String("brightness")};
    InputInfo<double> contrast{String("contrast")};
    InputInfo<bool> invert{String("invert")};
    InputInfo<double> min{String("min")};
    InputInfo<double> max{String("max")};
    OutputInfo outVector{String("outVector")};
    OutputInfo outVectorInv{String("outVectorInv")};
    // For the colour as a row vector (r, g, b, 1) on the left: the new red
    // is column 0, the offset the fourth row.
    Mat4d adjustMatrix = Mat4d::identity;
    bool hasAdjustment = false; // some adjustment is not negligible
    bool adjustPerEval = true;  // some adjustment is connected: rebuilt at every Eval
    imageio::ProcessorHandle toLinear;   // from the upstream colour space; may be empty
    imageio::ProcessorHandle fromLinear; // into it
};

struct Adjustments {
    double hue, saturation, brightness, contrast;
};

// The matrix of H·(k·S·x) + o: S moves the colour away from its grey by the
// saturation, k and o give contrast about 0.5 and brightness (both with a
// cubic response), and H turns the colour about the grey axis by hue · π,
// half a turn at ±1. Each row of H sums to 1, so grey stays grey.
Mat4d adjustment(Adjustments const& a, double const* weights)
{
    double const s = a.saturation;
    double const c3 = a.contrast * a.contrast * a.contrast;
    double const k = 1.0 + c3;
    double const o = a.brightness * a.brightness * a.brightness - 0.5 * c3;
    double const theta = a.hue * std::numbers::pi;
    double const cosTheta = std::cos(theta);
    double const third = (1.0 - cosTheta) / 3.0;
    double const e = std::sin(theta) * std::numbers::inv_sqrt3;
    double const h[3][3] = {{cosTheta + third, third - e, third + e},
                            {third + e, cosTheta + third, third - e},
                            {third - e, third + e, cosTheta + third}};
    double kS[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            kS[i][j] = k * ((i == j ? 1.0 + s : 0.0) - s * weights[j]);
    }
    Mat4d m = Mat4d::identity;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.at(j, i) = h[i][0] * kS[0][j] + h[i][1] * kS[1][j] + h[i][2] * kS[2][j];
        m.at(3, i) = o * (h[i][0] + h[i][1] + h[i][2]);
    }
    return m;
}

void apply(Mat4d const& m, double* rgb)
{
    double const r = rgb[0], g = rgb[1], b = rgb[2];
    for (int j = 0; j < 3; ++j)
        rgb[j] = r * m.at(0, j) + g * m.at(1, j) + b * m.at(2, j) + m.at(3, j);
}

double const* weightsFor(RgbXformData const& x)
{
    return x.toLinear ? kEncodedWeights : kLinearWeights;
}

Adjustments readAdjustments(RgbXformData const& x, EvalCtx* ctx)
{
    return Adjustments{readInput(x.hue, ctx), readInput(x.saturation, ctx), readInput(x.brightness, ctx),
                       readInput(x.contrast, ctx)};
}

// The processors to and from the colour space the texture on "map" names
// on its colour-space output, evaluated once, without a context. Both or
// neither: a conversion one way alone would leave the colour encoded.
void findProcessors(RgbXformData& x)
{
    x.toLinear.reset();
    x.fromLinear.reset();
    if (!x.map.input || !x.map.input->connected())
        return;
    IOutput* const source = x.map.input->output();
    INode* const upstream = source ? source->node() : nullptr;
    String const outputName(kColorSpaceOutput);
    if (!upstream || !upstream->hasOutputNamed(outputName, quelt_sdk::AttrType::Null))
        return;
    String space;
    if (!upstream->outputNamed(outputName)->evalString(space, nullptr))
        return;
    // The default configuration; the built-in curves answer sRGB and Rec709
    // whatever it holds.
    imageio::ImageIo* const io = imageio::imageIo();
    if (!io)
        return;
    x.toLinear = io->processor(imageio::Config::Default, space.buf(), kLinear);
    x.fromLinear = io->processor(imageio::Config::Default, kLinear, space.buf());
    if (!x.toLinear || !x.fromLinear) {
        x.toLinear.reset();
        x.fromLinear.reset();
    }
}

bool initRgbXform(INode* node, void** data)
{
    RgbXformData* const x = initRecord<RgbXformData>(node, data);
    if (!x || !bindTexture(node, *x) ||
        !bindInputs(node, x->map, x->hue, x->saturation, x->brightness, x->contrast, x->invert, x->min, x->max) ||
        !bindOutputs(node, x->outVector, x->outVectorInv))
        return false;
    x->adjustMatrix = Mat4d::identity;
    x->hasAdjustment = false;
    x->adjustPerEval = true;
    x->toLinear.reset();
    x->fromLinear.reset();
    return true;
}

bool prepRgbXform(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const x = static_cast<RgbXformData*>(data);
    if (!prepTexture(*x) ||
        !prepInputs(x->map, x->hue, x->saturation, x->brightness, x->contrast, x->invert, x->min, x->max))
        return false;
    Adjustments const a = readAdjustments(*x, nullptr);
    x->adjustMatrix = Mat4d::identity;
    x->hasAdjustment = std::abs(a.hue) >= kNegligible || std::abs(a.saturation) >= kNegligible ||
                       std::abs(a.brightness) >= kNegligible || std::abs(a.contrast) >= kNegligible;
    x->adjustPerEval = x->hue.input->connected() || x->saturation.input->connected() ||
                       x->brightness.input->connected() || x->contrast.input->connected();
    findProcessors(*x);
    if (!x->adjustPerEval)
        x->adjustMatrix = adjustment(a, weightsFor(*x));
    return true;
}

double unitClamp(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

bool evalRgbXform(EvalCtx* ctx, void* out)
{
    RgbXformData const* const x = evalRecord<RgbXformData>(ctx);
    if (!x)
        return false;
    Rgbad colour = readInput(x->map, ctx);
    // Alpha answers as it arrives, before any adjustment.
    if (asks(ctx, x->outAlpha))
        return answer(out, colour.a());
    if (asks(ctx, x->outAlphaInv))
        return answer(out, 1.0 - colour.a());
    if (x->fromLinear)
        convertPixel(*x->fromLinear, colour.c);
    if (readInput(x->invert, ctx)) {
        for (double& channel : colour.c)
            channel = 1.0 - channel;
    }
    double const lo = readInput(x->min, ctx);
    double const hi = readInput(x->max, ctx);
    if (x->adjustPerEval)
        apply(adjustment(readAdjustments(*x, ctx), weightsFor(*x)), colour.c);
    else if (x->hasAdjustment)
        apply(x->adjustMatrix, colour.c);
    // Raised to the minimum first, so a minimum above the maximum gives the maximum.
    for (int i = 0; i < 3; ++i)
        colour[i] = std::min(std::max(colour[i], lo), hi);
    // The vectors stay in the space the adjustments worked in.
    if (asks(ctx, x->outVector))
        return answer(out, Vec3d{colour.r(), colour.g(), colour.b()});
    if (asks(ctx, x->outVectorInv))
        return answer(out, Vec3d{1.0 - colour.r(), 1.0 - colour.g(), 1.0 - colour.b()});
    if (x->toLinear)
        convertPixel(*x->toLinear, colour.c);
    for (double& channel : colour.c)
        channel = unitClamp(channel);
    return quelt_sdk::evalTexture(ctx, out, *x, colour);
}

} // namespace

} // namespace tq::nodes

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

extern "C" TQ_API bool rgbXformInit(INode* node, void** data)
{
    return tq::nodes::initRgbXform(node, data);
}

extern "C" TQ_API bool rgbXformPrep(INode* node, void* data)
{
    return tq::nodes::prepRgbXform(node, data);
}

extern "C" TQ_API bool rgbXformEval(EvalCtx* ctx, void* out)
{
    return tq::nodes::evalRgbXform(ctx, out);
}

extern "C" TQ_API bool rgbXformFree(INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::RgbXformData>(data);
}
