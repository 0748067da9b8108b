// "texform": the texture coordinate a texture samples with, flipped, then
// repeated, offset and turned about a centre in one of three conventions,
// then mirrored or staggered on alternate tiles and wrapped into [0, 1).
//
// The convention and the node that supplies the image aspect are found at
// Prep; Eval looks nothing up by name and allocates nothing.

#include "nodes/uv/uv_transform_nodes.h"

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/model/texture.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using math::Vec2d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

enum ModeKind : std::uint32_t { kStandard = 0, kDecal = 1, kUsd = 2 };

// Smaller angles, in degrees, turn nothing and cost no sine or cosine.
constexpr double kMinAngle = 1e-12;
// The double nearest -pi/180: the coordinate turns by minus the angle, so
// the texture on the surface turns by plus it.
constexpr double kMinusRadiansPerDegree = -0.017453292519943295;
// 2^53: from here on every double is even.
constexpr double kFirstEvenOnly = 9007199254740992.0;
constexpr double kHalfTile = 0.5;

struct TexformData : quelt_sdk::Texture {
    // The same node input as the texture part's record; the transform reads
    // this one.
    InputInfo<Vec2d> uvCoord{String("uvCoord")};
    InputInfo<bool> mirrorU{String("mirrorU")};
    InputInfo<bool> mirrorV{String("mirrorV")};
    InputInfo<bool> wrapU{String("wrapU")};
    InputInfo<bool> wrapV{String("wrapV")};
    InputInfo<bool> stagger{String("stagger")};
    InputInfo<bool> autoAspect{String("autoAspect")};
    InputInfo<Vec2d> repeat{String("repeat")};
    InputInfo<Vec2d> offset{String("offset")};
    InputInfo<double> rotate{String("rotate")};
    InputInfo<String> mode{String("mode")};
    InputInfo<Vec2d> center{String("center")};
    InputInfo<bool> flipU{String("flipU")};
    InputInfo<bool> flipV{String("flipV")};
    OutputInfo outU{String("outU")};
    OutputInfo outV{String("outV")};
    OutputInfo outUV{String("outUV")};
    std::uint32_t modeKind = kStandard;
    // "outAspect" of the first node fed by outUV that has one (one counted
    // reference); empty when none does.
    quelt_sdk::Output aspectOutput;
};

// ---- Prep ----------------------------------------------------------------------------------------

// "decal" and "usd" by name, without regard to case or surrounding blanks;
// any other text is the standard convention.
std::uint32_t modeOf(TexformData const& record)
{
    String const name = readInput(record.mode, nullptr).trim();
    if (name.compareNoCase(String("decal")) == 0)
        return kDecal;
    return name.compareNoCase(String("usd")) == 0 ? kUsd : kStandard;
}

// Only the inputs outUV feeds count, in the output's own order; the value is
// read at each Eval, for the point being shaded.
quelt_sdk::Output findAspectOutput(TexformData const& record)
{
    String const aspect("outAspect");
    quelt_sdk::Output const uv(record.outUV.output);
    unsigned long long const consumers = uv.inputCount();
    for (unsigned long long i = 0; i < consumers; ++i) {
        quelt_sdk::Node const consumer = uv.input(i).node();
        if (consumer.hasOutput(aspect, quelt_sdk::AttrType::Real))
            return consumer.output(aspect);
    }
    return quelt_sdk::Output();
}

// ---- Eval ----------------------------------------------------------------------------------------

// The texforms whose aspect source this thread is evaluating, innermost
// first. The source is usually the very texture sampling through the
// texform; one that reads its own coordinate to answer its aspect would
// bring the evaluation back here without end, so a texform met again on
// this chain answers as if it had no source.
struct AspectMark {
    TexformData const* texform;
    AspectMark const* outer;
};
thread_local AspectMark const* t_aspectMarks = nullptr;

class AspectScope {
public:
    explicit AspectScope(TexformData const& texform) noexcept : m_mark{&texform, t_aspectMarks}
    {
        t_aspectMarks = &m_mark;
    }
    ~AspectScope() { t_aspectMarks = m_mark.outer; }
    AspectScope(AspectScope const&) = delete;
    AspectScope& operator=(AspectScope const&) = delete;

private:
    AspectMark m_mark;
};

bool evaluatingAspectOf(TexformData const& texform) noexcept
{
    for (AspectMark const* mark = t_aspectMarks; mark; mark = mark->outer) {
        if (mark->texform == &texform)
            return true;
    }
    return false;
}

// Width over height of the image the texform feeds, at this point; 1
// without a source (V then repeats as U does), 0 when the source fails.
double aspectAt(TexformData const& record, EvalCtx* ctx)
{
    if (record.aspectOutput.isNull() || evaluatingAspectOf(record))
        return 1.0;
    AspectScope const scope(record);
    return record.aspectOutput.asReal(ctx);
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

// Mirrors and staggers alternate tiles; the parities are those of the pair
// before any of it changes. A staggered row moves by half a tile in U;
// with mirroring the shifted coordinate reflects at the tile edge instead
// of crossing into the neighbour, which would be mirrored the other way.
void tile(TexformData const& record, EvalCtx* ctx, double& u, double& v)
{
    bool const oddU = oddTile(u);
    bool const oddV = oddTile(v);
    if (!oddU && !oddV)
        return;
    bool const mirrorU = readInput(record.mirrorU, ctx);
    if (mirrorU && oddU)
        u = 1.0 - u;
    if (!oddV)
        return;
    bool const mirrorV = readInput(record.mirrorV, ctx);
    bool const stagger = readInput(record.stagger, ctx);
    if (mirrorV)
        v = 1.0 - v;
    if (!stagger)
        return;
    if (!mirrorU) {
        u += kHalfTile;
    } else if (oddU) {
        double const shifted = u - kHalfTile;
        u = shifted >= std::floor(u) ? shifted : kHalfTile - u;
    } else {
        double const shifted = u + kHalfTile;
        u = shifted <= std::ceil(u) ? shifted : (1.0 + kHalfTile) - u;
    }
}

struct Turn {
    bool turns = false;
    double s = 0.0;
    double c = 1.0;
};

Turn turnBy(double degrees) noexcept
{
    Turn turn;
    // A NaN angle fails the test and turns nothing.
    if (std::fabs(degrees) >= kMinAngle) {
        double const radians = degrees * kMinusRadiansPerDegree;
        turn = {true, std::sin(radians), std::cos(radians)};
    }
    return turn;
}

// The transformed pair; every operation in the grouping the three
// conventions define, so results agree to the last place.
Vec2d transform(TexformData const& record, EvalCtx* ctx)
{
    Vec2d const in = readInput(record.uvCoord, ctx);
    bool const wrapU = readInput(record.wrapU, ctx);
    bool const wrapV = readInput(record.wrapV, ctx);
    bool const autoAspect = readInput(record.autoAspect, ctx);
    Vec2d const repeat = readInput(record.repeat, ctx);
    Vec2d const offset = readInput(record.offset, ctx);
    double const angle = readInput(record.rotate, ctx);
    Vec2d const center = readInput(record.center, ctx);
    bool const flipU = readInput(record.flipU, ctx);
    bool const flipV = readInput(record.flipV, ctx);

    double const U = flipU ? 1.0 - in.x() : in.x();
    double const V = flipV ? 1.0 - in.y() : in.y();
    double const rU = repeat.x();
    double const rV = autoAspect ? rU * aspectAt(record, ctx) : repeat.y();
    double const oU = offset.x(), oV = offset.y();
    double const cU = center.x(), cV = center.y();
    Turn const turn = turnBy(angle);
    double const s = turn.s, c = turn.c;

    double u = 0.0, v = 0.0;
    switch (record.modeKind) {
    case kDecal: {
        // The offset, in repeated units, comes off before the turn about
        // the centre and the scale by repeat.
        double x = U + (-oU / rU - cU);
        double y = V - (oV / rV + cV);
        if (turn.turns) {
            double const tx = c * x - s * y;
            y = c * y + s * x;
            x = tx;
        }
        u = x * rU + cU;
        v = y * rV + cV;
        break;
    }
    case kUsd: {
        // USD's texture transform: scale, turn, then translate, with V's
        // translation taken the other way.
        double a = (U - cU * rU) * rU;
        double b = (V - cV * rV) * rV;
        if (turn.turns) {
            double const ta = c * a - s * b;
            b = c * b + s * a;
            a = ta;
        }
        u = (rU * oU + cU * rU) + a;
        v = (cV * rV - rV * oV) + b;
        break;
    }
    default: {
        u = rU * U + oU;
        v = V * rV + oV;
        if (turn.turns) {
            double const dx = u - cU;
            double const dy = v - cV;
            u = (c * dx + cU) - s * dy;
            v = (s * dx + cV) + c * dy;
        }
        break;
    }
    }

    tile(record, ctx, u, v);
    if (wrapU)
        u -= std::floor(u);
    if (wrapV)
        v -= std::floor(v);
    return {u, v};
}

// ---- Procedures ----------------------------------------------------------------------------------

bool initTexform(INode* node, void** data)
{
    TexformData* const record = initRecord<TexformData>(node, data);
    if (!record || !bindTexture(node, *record))
        return false;
    if (!bindInputs(node, record->uvCoord, record->mirrorU, record->mirrorV, record->wrapU, record->wrapV,
                    record->stagger, record->autoAspect, record->repeat, record->offset, record->rotate, record->mode,
                    record->center, record->flipU, record->flipV) ||
        !bindOutputs(node, record->outU, record->outV, record->outUV))
        return false;
    record->modeKind = kStandard;
    record->aspectOutput = quelt_sdk::Output();
    return true;
}

bool prepTexform(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<TexformData*>(data);
    if (!prepTexture(*record) ||
        !prepInputs(record->uvCoord, record->mirrorU, record->mirrorV, record->wrapU, record->wrapV, record->stagger,
                    record->autoAspect, record->repeat, record->offset, record->rotate, record->mode, record->center,
                    record->flipU, record->flipV))
        return false;
    record->modeKind = modeOf(*record);
    record->aspectOutput = findAspectOutput(*record);
    return true;
}

// outUV gives two doubles, outU and outV one; any other output is a
// standard texture output of the untransformed pair as a colour.
bool evalTexform(EvalCtx* ctx, void* out)
{
    TexformData const* const record = evalRecord<TexformData>(ctx);
    if (!record)
        return false;
    bool const pair = asks(ctx, record->outUV);
    bool const onlyU = !pair && asks(ctx, record->outU);
    if (!pair && !onlyU && !asks(ctx, record->outV)) {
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
        value[0] = onlyU ? uv.x() : uv.y();
    }
    return true;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool texformInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initTexform(node, data);
}

extern "C" TQ_API bool texformPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepTexform(node, data);
}

extern "C" TQ_API bool texformEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalTexform(ctx, out);
}

extern "C" TQ_API bool texformFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::TexformData>(data);
}
