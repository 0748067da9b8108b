// "mayaTexform": a texture placed with a frame. The coordinate turns about
// the middle of the unit square, moves and scales so that a frame of the
// given coverage fills the square; repeat, offset, tiling and rotation
// follow, and a point outside the frame answers the marker (1.1, 1 - 1.1),
// which the sampling texture treats as any coordinate outside [0, 1].
//
// The whole computation runs on (U, W), W being V turned over, and turns V
// back at the end. Nothing is derived at Prep: every Eval computes the frame
// from the inputs, and allocates nothing.

#include "nodes/uv/uv_transform_nodes.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "quelt_sdk/model/texture.h"

#include <cmath>

namespace tq::nodes {

namespace {

using math::Vec2d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// Smaller angles and frame changes count as none.
constexpr double kNeutral = 1e-12;
// The double nearest pi/180.
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Coverage is kept above zero so that its reciprocal stays finite.
constexpr double kMinCoverage = 1e-11;
// The definition's limit of translateFrame: the search for copies of the
// frame never goes further, whatever a connection feeds it.
constexpr double kMaxFrameOffset = 1000.0;
// The coordinate of a point outside the frame, on each axis before V turns
// back.
constexpr double kOutside = 1.1;
// 2^53: from here on every double is even.
constexpr double kFirstEvenOnly = 9007199254740992.0;
constexpr double kHalf = 0.5;

struct MayaTexformData : quelt_sdk::Texture {
    // The same node input as the texture part's record; the transform reads
    // this one.
    InputInfo<Vec2d> uvCoord{String("uvCoord")};
    InputInfo<Vec2d> coverage{String("coverage")};
    InputInfo<Vec2d> translateFrame{String("translateFrame")};
    InputInfo<double> rotateFrame{String("rotateFrame")};
    InputInfo<bool> mirrorU{String("mirrorU")};
    InputInfo<bool> mirrorV{String("mirrorV")};
    InputInfo<bool> wrapU{String("wrapU")};
    InputInfo<bool> wrapV{String("wrapV")};
    InputInfo<bool> stagger{String("stagger")};
    InputInfo<Vec2d> repeat{String("repeat")};
    InputInfo<Vec2d> offset{String("offset")};
    InputInfo<double> rotate{String("rotate")};
    InputInfo<bool> flipU{String("flipU")};
    InputInfo<bool> flipV{String("flipV")};
    OutputInfo outU{String("outU")};
    OutputInfo outV{String("outV")};
    OutputInfo outUV{String("outUV")};
};

// The inputs as one Eval reads them.
struct Placement {
    Vec2d in, coverage, translate;
    double frameAngle;
    bool mirrorU, mirrorV, wrapU, wrapV, stagger;
    Vec2d repeat, offset;
    double angle;
    bool flipU, flipV;
};

Placement readPlacement(MayaTexformData const& record, EvalCtx* ctx)
{
    Placement p{};
    p.in = readInput(record.uvCoord, ctx);
    p.coverage = readInput(record.coverage, ctx);
    p.translate = readInput(record.translateFrame, ctx);
    p.frameAngle = readInput(record.rotateFrame, ctx);
    p.mirrorU = readInput(record.mirrorU, ctx);
    p.mirrorV = readInput(record.mirrorV, ctx);
    p.wrapU = readInput(record.wrapU, ctx);
    p.wrapV = readInput(record.wrapV, ctx);
    p.stagger = readInput(record.stagger, ctx);
    p.repeat = readInput(record.repeat, ctx);
    p.offset = readInput(record.offset, ctx);
    p.angle = readInput(record.rotate, ctx);
    p.flipU = readInput(record.flipU, ctx);
    p.flipV = readInput(record.flipV, ctx);
    return p;
}

double frac(double x) noexcept
{
    return x - std::floor(x);
}

bool turns(double degrees) noexcept
{
    // A NaN angle fails the test and turns nothing.
    return std::fabs(degrees) >= kNeutral;
}

// The parity of the tile holding x, for every double: from 2^53 on every
// double is an even whole number, and not a number or an infinity counts
// as even; below that the tile's index fits a 64-bit integer exactly, so a
// coordinate far outside the 32-bit range keeps its true parity.
bool oddTile(double x) noexcept
{
    if (!(std::fabs(x) < kFirstEvenOnly))
        return false;
    long long tile = static_cast<long long>(x);
    if (static_cast<double>(tile) > x)
        --tile;
    return (tile & 1) != 0;
}

// ---- Frame ---------------------------------------------------------------------------------------

// The working pair in frame units, the values the result's one-axis wrap
// tests, and whether the point lies outside the frame.
struct Framed {
    double u, w;
    double rawU, rawW;
    bool outside = false;
};

// One axis of the frame: the point offset from the frame's origin (d), in
// frame units (f = d k, k the reciprocal coverage).
struct FrameAxis {
    double d, f, k, coverage, origin;
};

// On a wrapped axis a point more than one unit past the frame's origin is
// always in a copy of the frame; within reach of the origin it is in one
// when a copy to the left, one unit per copy, holds it. The search reaches
// as far as the origin lies from zero, bounded by the offset's limit (a NaN
// offset searches that far and finds nothing).
bool inCopy(FrameAxis const& axis) noexcept
{
    if (axis.f > axis.k)
        return true;
    long const copies = static_cast<long>(std::fmin(std::fabs(axis.origin), kMaxFrameOffset)) + 2;
    for (long i = 1; i <= copies; ++i) {
        double const shift = static_cast<double>(i) * axis.k;
        if (-shift < axis.f && axis.f < 1.0 - shift)
            return true;
    }
    return false;
}

// A point in a copy comes back by whole units, so the gaps between copies
// (coverage below 1) show the texture there.
double foldIntoFrame(FrameAxis const& axis) noexcept
{
    return axis.coverage < 1.0 ? axis.f - std::floor(axis.d) * axis.k : axis.f;
}

bool beyondFrame(double f) noexcept
{
    return f < 0.0 || f > 1.0;
}

bool frameIsNeutral(Placement const& p) noexcept
{
    return !turns(p.frameAngle) && std::fabs(1.0 - p.coverage.x()) < kNeutral &&
           std::fabs(1.0 - p.coverage.y()) < kNeutral && std::fabs(p.translate.x()) < kNeutral &&
           std::fabs(p.translate.y()) < kNeutral;
}

Framed frame(Placement const& p, double U, double W)
{
    if (frameIsNeutral(p))
        return {U, W, p.in.x(), 1.0 - p.in.y(), false};

    double const cU = std::fmax(p.coverage.x(), kMinCoverage);
    double const cW = std::fmax(p.coverage.y(), kMinCoverage);
    double const kU = 1.0 / cU;
    double const kW = 1.0 / cW;
    // A frame that repeats across a wrapped axis needs its origin only
    // within one unit.
    double const tU = p.wrapU && cU < 1.0 ? frac(p.translate.x()) : p.translate.x();
    double const tW = p.wrapV && cW < 1.0 ? frac(p.translate.y()) : p.translate.y();
    if (turns(p.frameAngle)) {
        double const radians = p.frameAngle * kRadiansPerDegree;
        double const s = std::sin(radians), c = std::cos(radians);
        double const du = U - kHalf, dw = W - kHalf;
        U = (c * du + kHalf) - s * dw;
        W = (s * du + kHalf) + c * dw;
    }
    FrameAxis const u{U - tU, (U - tU) * kU, kU, cU, tU};
    FrameAxis const w{W - tW, (W - tW) * kW, kW, cW, tW};
    Framed framed{u.f, w.f, u.f, w.f, false};

    if (p.wrapU && inCopy(u))
        framed.u = foldIntoFrame(u);
    else
        framed.outside = beyondFrame(u.f);
    // V keeps what U found when it lies in a copy, and adds its own verdict
    // otherwise.
    if (p.wrapV && inCopy(w))
        framed.w = foldIntoFrame(w);
    else
        framed.outside = framed.outside || beyondFrame(w.f);
    return framed;
}

// ---- Tiling and rotation -------------------------------------------------------------------------

// Mirrors and staggers alternate tiles of (u, w), moving the rotation's
// pivot with a mirrored tile so that the turn follows it.
void tile(Placement const& p, double& u, double& w, double& pivotU, double& pivotW)
{
    if (!p.mirrorU && !p.mirrorV && !p.stagger)
        return;
    bool const oddU = oddTile(u);
    bool const oddW = oddTile(w);
    if (!oddU && !oddW)
        return;
    double const tileU = std::floor(u);
    if (p.mirrorU && oddU) {
        u = 1.0 - u;
        pivotU = kHalf - 2.0 * tileU;
    }
    if (oddW && p.mirrorV) {
        pivotW = kHalf - 2.0 * std::floor(w);
        w = 1.0 - w;
    }
    if (!oddW || !p.stagger)
        return;
    if (!p.mirrorU) {
        u += kHalf;
    } else if (oddU) {
        double const shifted = u - kHalf;
        if (shifted >= std::floor(u)) {
            u = shifted;
        } else {
            u = kHalf - u;
            pivotU = (pivotU - 1.0) + 2.0 * tileU;
        }
    } else {
        double const shifted = u + kHalf;
        if (shifted <= std::ceil(u)) {
            u = shifted;
        } else {
            u = (1.0 + kHalf) - u;
            pivotU = (pivotU - 1.0) - 2.0 * tileU;
        }
    }
}

// ---- Result --------------------------------------------------------------------------------------

// On an axis wrapped alone, a point whose raw value lies strictly inside
// the unit, or beyond it on the wrapped axis, wraps; one exactly on an edge
// is outside.
double wrapAlone(bool wrapped, double raw, double value) noexcept
{
    bool const wraps = (wrapped && (raw < 0.0 || raw > 1.0)) || (raw > 0.0 && raw < 1.0);
    return wraps ? frac(value) : kOutside;
}

Vec2d result(Placement const& p, Framed const& framed, double u, double w)
{
    Vec2d const outside{kOutside, kOutside};
    if (p.wrapU && p.wrapV)
        return framed.outside ? outside : Vec2d{frac(u), frac(w)};
    if (p.wrapU || p.wrapV) {
        if (framed.outside)
            return outside;
        return {wrapAlone(p.wrapU, framed.rawU, u), wrapAlone(p.wrapV, framed.rawW, w)};
    }
    // Unwrapped and unmirrored, the frame marks nothing.
    if (!p.mirrorU && !p.mirrorV)
        return {u, w};
    return framed.outside ? outside : Vec2d{frac(u), frac(w)};
}

// (u, v) with v turned back.
Vec2d transform(MayaTexformData const& record, EvalCtx* ctx)
{
    Placement const p = readPlacement(record, ctx);
    double const U = p.flipU ? 1.0 - p.in.x() : p.in.x();
    // flipV cancels the turn-over.
    double const W = p.flipV ? p.in.y() : 1.0 - p.in.y();
    Framed const framed = frame(p, U, W);

    double u = framed.u * p.repeat.x() + p.offset.x();
    double w = framed.w * p.repeat.y() + p.offset.y();
    double pivotU = kHalf, pivotW = kHalf;
    tile(p, u, w, pivotU, pivotW);
    if (turns(p.angle)) {
        double const radians = p.angle * kRadiansPerDegree;
        double const s = std::sin(radians), c = std::cos(radians);
        double const du = u - pivotU, dw = w - pivotW;
        u = (pivotU - s * dw) + c * du;
        w = (c * dw + pivotW) + s * du;
    }
    Vec2d const uw = result(p, framed, u, w);
    return {uw.x(), 1.0 - uw.y()};
}

// ---- Procedures ----------------------------------------------------------------------------------

bool initMayaTexform(INode* node, void** data)
{
    MayaTexformData* const record = initRecord<MayaTexformData>(node, data);
    return record && bindTexture(node, *record) &&
           bindInputs(node, record->uvCoord, record->coverage, record->translateFrame, record->rotateFrame,
                      record->mirrorU, record->mirrorV, record->wrapU, record->wrapV, record->stagger, record->repeat,
                      record->offset, record->rotate, record->flipU, record->flipV) &&
           bindOutputs(node, record->outU, record->outV, record->outUV);
}

bool prepMayaTexform(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<MayaTexformData*>(data);
    return prepTexture(*record) &&
           prepInputs(record->uvCoord, record->coverage, record->translateFrame, record->rotateFrame, record->mirrorU,
                      record->mirrorV, record->wrapU, record->wrapV, record->stagger, record->repeat, record->offset,
                      record->rotate, record->flipU, record->flipV);
}

// outUV gives two doubles, outU and outV one; any other output is a
// standard texture output of the untransformed pair as a colour.
bool evalMayaTexform(EvalCtx* ctx, void* out)
{
    MayaTexformData const* const record = evalRecord<MayaTexformData>(ctx);
    if (!record)
        return false;
    bool const pair = asks(ctx, record->outUV);
    bool const onlyV = !pair && asks(ctx, record->outV);
    if (!pair && !onlyV && !asks(ctx, record->outU)) {
        Vec2d const uv = readInput(record->uvCoord, ctx);
        // Alpha is the mean of the two.
        return quelt_sdk::evalTexture(ctx, out, *record, math::Rgbad{uv.x(), uv.y(), 0.0, (uv.x() + uv.y()) * 0.5});
    }
    if (!out)
        return false;
    Vec2d const uv = transform(*record, ctx);
    double* const value = static_cast<double*>(out);
    if (pair) {
        value[0] = uv.x();
        value[1] = uv.y();
    } else {
        value[0] = onlyV ? uv.y() : uv.x();
    }
    return true;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool mayaTexformInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initMayaTexform(node, data);
}

extern "C" TQ_API bool mayaTexformPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepMayaTexform(node, data);
}

extern "C" TQ_API bool mayaTexformEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalMayaTexform(ctx, out);
}

extern "C" TQ_API bool mayaTexformFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::MayaTexformData>(data);
}
