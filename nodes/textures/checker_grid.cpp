// The checker and grid textures: two patterns of the texture coordinate
// (projected from the point by the node model when the texture asks for a
// projection). A checker unit of the coordinate holds two by two cells,
// optionally blurred into one another by a sine; a grid draws lines of one
// colour centred on the multiples of 1/count, mirrored about 0.

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/procedural_textures.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec2d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// A blur smaller than this keeps the hard edges (and never reaches the sine).
constexpr double kNoBlur = 1e-12;
constexpr double kHalf = 0.5;
constexpr double kTwoPi = 6.283185307179586;
// The blurred cell's ramp: s runs over the ramp's six blur widths.
constexpr double kRampWidths = 6.0;
constexpr double kRampShift = 3.0;

// Hard edges: a cell starting at a whole coordinate pair is the first
// colour, its neighbours the second.
bool isSecondCell(Vec2d const& uv)
{
    double const fu = uv.x() - std::floor(uv.x());
    double const fv = uv.y() - std::floor(uv.y());
    int const lower = (fu < kHalf ? 1 : 0) + (fv < kHalf ? 1 : 0);
    return (lower & 1) != 0;
}

// Blurred: q is 0 on the centres of the first colour's cells and 1 on the
// second's; the cube of the blur widens the ramp between them until, at 1,
// the two colours mix evenly everywhere.
double blurredShare(Vec2d const& uv, double blur)
{
    double const a = kHalf + kHalf * std::sin(kTwoPi * uv.x());
    double const b = kHalf + kHalf * std::sin(kTwoPi * uv.y());
    double const q = a + b - 2.0 * a * b;
    double const beta = std::fabs(blur * blur * blur);
    double const lo = std::clamp(beta - kHalf, 0.0, kHalf);
    double const s = lo + (1.0 - 2.0 * lo) * (q + kRampShift * beta - kHalf) / (kRampWidths * beta);
    return std::clamp(s, lo, 1.0 - lo);
}

Rgbad mix(Rgbad const& first, Rgbad const& second, double s)
{
    return Rgbad{first.r() * (1.0 - s) + second.r() * s, first.g() * (1.0 - s) + second.g() * s,
                 first.b() * (1.0 - s) + second.b() * s, first.a() + (second.a() - first.a()) * s};
}

bool initChecker(INode* node, void** data)
{
    CheckerTexture* const texture = initRecord<CheckerTexture>(node, data);
    return texture && bindTexture3D(node, *texture) &&
           bindInputs(node, texture->color1, texture->color2, texture->invert, texture->blur);
}

bool prepChecker(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    CheckerTexture& texture = *static_cast<CheckerTexture*>(data);
    return prepTexture3D(texture) && prepInputs(texture.color1, texture.color2, texture.invert, texture.blur);
}

bool evalChecker(EvalCtx* ctx, void* out)
{
    CheckerTexture const* const texture = evalRecord<CheckerTexture>(ctx);
    if (!texture)
        return false;
    double const blur = readInput(texture->blur, ctx);
    bool const invert = readInput(texture->invert, ctx);
    Rgbad const color1 = readInput(texture->color1, ctx);
    Rgbad const color2 = readInput(texture->color2, ctx);
    Vec2d const uv = readInput(texture->uvCoord, ctx);
    Rgbad const& first = invert ? color2 : color1;
    Rgbad const& second = invert ? color1 : color2;
    if (std::fabs(blur) < kNoBlur)
        return quelt_sdk::evalTexture(ctx, out, *texture, isSecondCell(uv) ? second : first);
    return quelt_sdk::evalTexture(ctx, out, *texture, mix(first, second, blurredShare(uv, blur)));
}

// Whether the coordinate lies on a line: a line of width t / n is centred
// on every multiple of 1 / n.
bool onLine(double coordinate, double count, double thickness)
{
    double const width = thickness / count;
    return std::fmod(std::fabs(coordinate) + width * kHalf, 1.0 / count) < width;
}

bool initGrid(INode* node, void** data)
{
    GridTexture* const texture = initRecord<GridTexture>(node, data);
    return texture && bindTexture3D(node, *texture) &&
           bindInputs(node, texture->color, texture->background, texture->count, texture->thickness,
                      texture->invert);
}

bool prepGrid(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    GridTexture& texture = *static_cast<GridTexture*>(data);
    return prepTexture3D(texture) &&
           prepInputs(texture.color, texture.background, texture.count, texture.thickness, texture.invert);
}

bool evalGrid(EvalCtx* ctx, void* out)
{
    GridTexture const* const texture = evalRecord<GridTexture>(ctx);
    if (!texture)
        return false;
    Rgbad const color = readInput(texture->color, ctx);
    Rgbad const background = readInput(texture->background, ctx);
    Vec2d const count = readInput(texture->count, ctx);
    Vec2d const thickness = readInput(texture->thickness, ctx);
    Vec2d const uv = readInput(texture->uvCoord, ctx);
    bool const invert = readInput(texture->invert, ctx);
    bool const line = onLine(uv.x(), count.x(), thickness.x()) || onLine(uv.y(), count.y(), thickness.y());
    return quelt_sdk::evalTexture(ctx, out, *texture, line != invert ? color : background);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool checkerInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initChecker(node, data);
}

extern "C" TQ_API bool checkerPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepChecker(node, data);
}

extern "C" TQ_API bool checkerEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalChecker(ctx, out);
}

extern "C" TQ_API bool checkerFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::CheckerTexture>(data);
}

extern "C" TQ_API bool gridInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initGrid(node, data);
}

extern "C" TQ_API bool gridPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepGrid(node, data);
}

extern "C" TQ_API bool gridEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalGrid(ctx, out);
}

extern "C" TQ_API bool gridFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::GridTexture>(data);
}
