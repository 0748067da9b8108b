// The scratches texture: short straight V-shaped grooves over the texture
// coordinate. Every grid cell holds one candidate scratch, a segment with a
// random centre, direction, length, half width and depth; where scratches
// cover the point the deepest wins and tilts the normal across its groove,
// more steeply towards the groove's edges. Elsewhere the normal is the
// surface's own.
//
// The pattern always lies in texture-coordinate space: the projection of
// the texture3d base (cubic unless changed) hands the coordinate in, and the
// standard outputs other than the colours and alphas describe that
// coordinate, not the scratches.

#include "core/math/tq_voronoi.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/cellular_support.h"
#include "nodes/textures/cellular_textures.h"
#include "nodes/textures/frame_math.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/model/texture3d.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Mat3d;
using math::Mat4d;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt::CellRandom;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// A scale, width or depth this small draws no scratch at all.
constexpr double kNegligible = 1e-12;
// Cells per unit of texture coordinate: this over the squared scale.
constexpr double kCellsPerScale2 = 50.0;
// The half width's range per unit of width, in cells, over the squared scale.
constexpr double kWidthPerScale2 = 0.02;
constexpr double kTwoPi = 6.283185307179586;
// The half length is kLengthSpan (0.25 + r · 0.75 / 2^32) cells, between
// 0.75 and 3; the scale is the float just below 0.75 · 2^-32 (bits
// 0x2F3FFFFF), the span squared is 9.
constexpr float kHalfLengthBase = 0.25f;
constexpr float kHalfLengthScale = 0x1.7ffffep-33f;
constexpr float kLengthSpan2 = 9.0f;
// Scratches fainter than this leave the normal and the colours alone.
constexpr float kFaintest = 1e-5f;
// The grid cells around the point's own that a scratch may reach from.
constexpr int kReach = 3;

struct ScratchesData {
    quelt_sdk::Texture3D texture;
    InputInfo<String> dimension{String("dimension")};
    InputInfo<double> scale{String("scale")};
    InputInfo<double> width{String("width")};
    InputInfo<double> depth{String("depth")};
    InputInfo<double> anisotropy{String("anisotropy")};
    InputInfo<double> rotation{String("rotation")};
    InputInfo<Mat3d> tangentFrame{String("tangentFrame")};
    cellular::CoverOutputs outputs;
    // Resolved at Prep like the other cellular textures; the pattern is
    // planar whatever it says.
    std::int32_t is3D = 0;
};

// Where the point lies on the grid, and how the scratches of every cell are
// shaped.
struct Grid {
    std::uint32_t cellU, cellV;
    float fu, fv;     // the point within its cell, in [0, 1)
    double halfWidth; // the widest half width, in cells
    double depth;
    double narrowing;   // (1 - anisotropy)²: how much of the full turn is random
    double angleOffset; // the turn every direction shares, in radians
};

// A scratch that covers the point: which side of its centre line the point
// is on (t), and its groove.
struct Hit {
    float t, c, s;    // the signed distance across, and the direction across
    float depth;      // the depth factor
    double halfWidth;
};

enum class Pass { Normal, Alpha };

// The winning scratch among the 7 × 7 cells around the point's own, rows of
// cells outermost. The normal pass keeps the deepest by magnitude (of equal
// ones the later), the alpha pass the deepest by signed depth. A cell's
// numbers beyond its half width are drawn only when the point lies within
// that half width of its centre line.
template <Pass pass>
float searchScratches(Grid const& g, Hit& hit)
{
    float best = 0.0f;
    for (int dy = -kReach; dy <= kReach; ++dy)
        for (int dx = -kReach; dx <= kReach; ++dx) {
            CellRandom r(CellRandom::seed(g.cellU + static_cast<std::uint32_t>(dx),
                                          g.cellV + static_cast<std::uint32_t>(dy)));
            float const px = static_cast<float>(dx) + r.nextUnit();
            float const py = static_cast<float>(dy) + r.nextUnit();
            auto const theta = static_cast<float>(double(r.nextUnit()) * g.narrowing * kTwoPi + g.angleOffset);
            float const s = std::sin(theta);
            float const c = std::cos(theta);
            float const t = (g.fu - px) * c + (g.fv - py) * s;
            double const halfWidth = double(r.nextUnit()) * g.halfWidth;
            if (!(halfWidth > std::fabs(double(t))))
                continue;
            auto const depth = static_cast<float>(double(r.nextUnit()) * g.depth);
            float const strength = pass == Pass::Normal ? std::fabs(depth) : depth;
            if (best > strength)
                continue;
            float const halfLength = kHalfLengthBase + static_cast<float>(r.next()) * kHalfLengthScale;
            float const ax = g.fu - (px + t * c);
            float const ay = g.fv - (py + t * s);
            if (!(ax * ax + ay * ay < halfLength * halfLength * kLengthSpan2))
                continue;
            best = strength;
            hit = Hit{t, c, s, depth, halfWidth};
        }
    return best;
}

// The groove's local normal: level on the centre line, leaning away from it
// by the depth over the half width at the edges. A mirrored object turns
// the second tangent over.
Vec3d grooveNormal(Hit const& hit, float mirror)
{
    auto const h = static_cast<float>(1.0 - double(std::fabs(hit.t) * hit.depth) / hit.halfWidth);
    float const q = 1.0f - h;
    float const sigma = hit.t > 0.0f ? -1.0f : 1.0f;
    return Vec3d{double(sigma * hit.c * q), double(mirror * sigma * hit.s * q), double(h)};
}

// Without a scratch the standard outputs describe the coordinate, and the
// inverse colour's alpha is inverted with the rest.
bool answerUnscratched(EvalCtx* ctx, ScratchesData const& d, Vec2d const& uv, void* out)
{
    return cellular::answerUncovered(ctx, out, d.texture, d.outputs, d.tangentFrame, 0.0,
                                     Rgbad{{uv[0], uv[1], 0.0, 1.0}});
}

bool answerScratched(EvalCtx* ctx, ScratchesData const& d, Hit const& hit, void* out)
{
    float const mirror = frame::determinant(ctx->objectToWorld) < 0.0 ? -1.0f : 1.0f;
    Vec3d const n = grooveNormal(hit, mirror);
    if (asks(ctx, d.outputs.outNormal)) {
        Mat3d const frame = readInput(d.tangentFrame, ctx);
        return answer(out, cellular::inFrame(frame, n[0], n[1], n[2]));
    }
    double const length = std::sqrt(n[2] * n[2] + n[0] * n[0] + n[1] * n[1]);
    double const x = 0.5 * n[0] / length, y = 0.5 * n[1] / length, z = n[2] / length;
    if (asks(ctx, d.outputs.outColor))
        return answer(out, Rgbad{{0.5 + x, 0.5 + y, z, 1.0}});
    return answer(out, Rgbad{{0.5 - x, 0.5 - y, 1.0 - z, 0.0}});
}

bool initScratches(INode* node, void** data)
{
    ScratchesData* const d = initRecord<ScratchesData>(node, data);
    return d && bindTexture3D(node, d->texture) &&
           bindInputs(node, d->dimension, d->scale, d->width, d->depth, d->anisotropy, d->rotation, d->tangentFrame) &&
           d->outputs.bind(node);
}

bool prepScratches(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto& d = *static_cast<ScratchesData*>(data);
    if (!prepTexture3D(d.texture) ||
        !prepInputs(d.dimension, d.scale, d.width, d.depth, d.anisotropy, d.rotation, d.tangentFrame))
        return false;
    d.is3D = cellular::names(d.dimension, "3D") ? 1 : 0;
    return true;
}

bool evalScratches(EvalCtx* ctx, void* out)
{
    ScratchesData const* const d = evalRecord<ScratchesData>(ctx);
    if (!d)
        return false;
    cellular::CoverOutputs const& o = d->outputs;
    bool const alphaAsked = asks(ctx, o.outAlpha) || asks(ctx, o.outAlphaInv);
    bool const own = o.askedBy(ctx);
    if (own && !out)
        return false;
    double const scale = readInput(d->scale, ctx);
    double const width = readInput(d->width, ctx);
    double const depth = readInput(d->depth, ctx);
    if (std::fabs(scale) < kNegligible || std::fabs(width) < kNegligible || std::fabs(depth) < kNegligible)
        return answerUnscratched(ctx, *d, readInput(d->texture.uvCoord, ctx), out);
    double const anisotropy = readInput(d->anisotropy, ctx);
    double const rotation = readInput(d->rotation, ctx);
    Vec2d const uv = readInput(d->texture.uvCoord, ctx);
    if (!own)
        return quelt_sdk::evalTexture(ctx, out, d->texture, Rgbad{{uv[0], uv[1], 0.0, 1.0}});

    double const k = 1.0 / (scale * scale);
    auto const u = static_cast<float>(uv[0] * (kCellsPerScale2 * k));
    auto const v = static_cast<float>(uv[1] * (kCellsPerScale2 * k));
    float const floorU = std::floor(u), floorV = std::floor(v);
    // Anisotropy narrows the random part of the direction: at 1 every
    // scratch runs along the rotation.
    double const narrowing = (1.0 - anisotropy) * (1.0 - anisotropy);
    Grid const grid{CellRandom::coordinate(floorU), CellRandom::coordinate(floorV), u - floorU, v - floorV,
                    width * kWidthPerScale2 * k,     depth,  narrowing,             rotation * kTwoPi};
    Hit hit{};
    if (alphaAsked) {
        // Only scratches of positive depth cover: a negative depth shows
        // grooves in the normal without alpha.
        bool const covered = searchScratches<Pass::Alpha>(grid, hit) != 0.0f;
        return answer(out, asks(ctx, o.outAlpha) == covered ? 1.0 : 0.0);
    }
    if (!(searchScratches<Pass::Normal>(grid, hit) >= kFaintest))
        return answerUnscratched(ctx, *d, uv, out);
    return answerScratched(ctx, *d, hit, out);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool scratchesInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initScratches(node, data);
}

extern "C" TQ_API bool scratchesPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepScratches(node, data);
}

extern "C" TQ_API bool scratchesEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalScratches(ctx, out);
}

extern "C" TQ_API bool scratchesFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ScratchesData>(data);
}
