// The bump map: a height field (the node's own image, or what drives its
// `map`) sampled one texel along u, one along v and at the point; the two
// differences, scaled by a cubic strength curve and by the repeat of the
// texture chain, are the slopes of a normal solved in the hit's frame.
//
// Prep walks the chain behind `map` once for its repeat, coverage and
// resolution; Eval shifts the context's UV sets (in an array of its own)
// and position for the two side samples and puts both back.

#include "nodes/core/records.h"
#include "nodes/textures/frame_math.h"
#include "nodes/textures/image_textures.h"
#include "nodes/textures/map_textures.h"
#include "nodes/textures/normal_maps.h"
#include "nodes/textures/own_image.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/texture.h"

#include <cmath>
#include <cstring>

namespace tq::nodes {

namespace {

using frame::cross;
using frame::operator+;
using frame::operator*;
using frame::dot;
using math::Mat3d;
using math::Mat4d;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt_sdk::AttrType;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::IInput;
using quelt_sdk::interfaces::INode;
using quelt_sdk::interfaces::IOutput;

constexpr double kNone = 1e-12;            // a repeat, coverage or resolution this small is none
constexpr double kFallbackResolution = 2048; // texels, when nothing tells the height source's
constexpr double kStrengthCurve = 10.0;    // k = 10 s³
constexpr double kFlat = 0.5;              // the normal's part along the frame's normal
constexpr double kOneThird = 1.0 / 3.0;
constexpr std::uint32_t kSurface = 0;
constexpr int kUvSets = 16;

// ---- Prep ------------------------------------------------------------------------------------

INode* feedingNode(IInput const* input)
{
    IOutput const* const output = input ? input->output() : nullptr;
    return output ? output->node() : nullptr;
}

bool negligible(Vec2d const& v)
{
    return std::fabs(v.x()) < kNone && std::fabs(v.y()) < kNone;
}

// The magnitudes of a Vec2 input of the node, read once without a context;
// (0, 0) when the node has none.
Vec2d magnitudes(INode* node, char const* name)
{
    IInput const* const input = node->findInput(String(name));
    Vec2d v{};
    if (!input || input->type() != AttrType::Vec2 || !input->getVec2(v, true, nullptr))
        return Vec2d{};
    return Vec2d{{std::fabs(v.x()), std::fabs(v.y())}};
}

// Along the chain behind `map`, through every node's "map" (else its
// "uvCoord"): repeats multiply, coverages divide, and the first resolution
// found is the height source's. The node model refuses cycles, so the walk
// ends at an unconnected input.
void walkChain(BumpMap& record)
{
    for (INode* c = feedingNode(record.map.input); c;) {
        IInput const* const next = c->findInput(String("map")) ? c->findInput(String("map"))
                                                                 : c->findInput(String("uvCoord"));
        if (!next)
            return;
        Vec2d const repeat = magnitudes(c, "repeat");
        if (!negligible(repeat)) {
            record.repeat.x() *= repeat.x();
            record.repeat.y() *= repeat.y();
        }
        Vec2d const coverage = magnitudes(c, "coverage");
        if (!negligible(coverage)) {
            record.repeat.x() /= coverage.x();
            record.repeat.y() /= coverage.y();
        }
        // Asked first, so that a node without one is passed quietly.
        if (negligible(record.res) && c->hasOutputNamed(String("outRes"), AttrType::Vec2)) {
            IOutput const* const res = c->outputNamed(String("outRes"));
            Vec2d value{};
            record.res = res && res->evalVec2(value, nullptr) ? value : Vec2d{};
        }
        c = feedingNode(next);
    }
}

bool initBumpMap(INode* node, void** data)
{
    BumpMap* const record = initRecord<BumpMap>(node, data);
    if (!record || !fileTextureInit(node, data))
        return false;
    if (!bindInputs(node, record->map, record->normal, record->tangentFrame, record->strength) ||
        !bindOutputs(node, record->outNormal))
        return false;
    record->res = Vec2d{};
    record->repeat = Vec2d{{1.0, 1.0}};
    record->texel = Vec2d{};
    record->sceneScale = 1.0;
    record->normalConnected = false;
    record->mapConnected = false;
    return true;
}

bool prepBumpMap(INode* node, void* data)
{
    if (!checkPrep(node, data) || !fileTexturePrep(node, data))
        return false;
    auto& record = *static_cast<BumpMap*>(data);
    if (!prepInputs(record.map, record.normal, record.tangentFrame, record.strength))
        return false;
    record.res = Vec2d{};
    record.repeat = Vec2d{{1.0, 1.0}};
    record.texel = Vec2d{};
    record.sceneScale = 1.0;
    record.normalConnected = record.normal.input->connected();
    record.mapConnected = record.map.input->connected();
    if (record.mapConnected)
        walkChain(record);
    if (negligible(record.res) && record.outRes.output) {
        Vec2d own{};
        if (record.outRes.output->evalVec2(own, nullptr))
            record.res = own;
    }
    if (negligible(record.res))
        record.res = Vec2d{{kFallbackResolution, kFallbackResolution}};
    record.texel = Vec2d{{1.0 / record.res.x(), 1.0 / record.res.y()}};
    quelt_sdk::interfaces::IScene const* const scene = node->scene(false);
    Vec3d const scale = scene ? scene->scale() : Vec3d{1.0, 1.0, 1.0};
    record.sceneScale = (scale.x() + scale.y() + scale.z()) * kOneThird;
    return true;
}

// ---- Eval ------------------------------------------------------------------------------------

// The height at the context: the connected map, else the mean of the
// node's own image, its outAverage (0 when that fails).
double height(EvalCtx* ctx, BumpMap const& record)
{
    if (record.mapConnected)
        return readInput(record.map, ctx);
    double h = 0.0;
    if (!ownImage(ctx, record, record.outAverage, h))
        h = 0.0;
    return h;
}

// The rotation of the object-to-world transform: each axis over its signed
// length times the homogeneous scale; the identity for a degenerate one.
Mat3d rotationOf(Mat4d const& m)
{
    Vec3d rows[3];
    for (int k = 0; k < 3; ++k) {
        Vec3d const a = frame::axis(m, k);
        double l = frame::length(a);
        if (a.x() * a.y() * a.z() * m.m[4 * k + 3] < 0.0)
            l = -l;
        double const s = l * m.m[15];
        if (std::fabs(s) < kNone)
            return Mat3d::identity;
        rows[k] = a * (1.0 / s);
    }
    return frame::fromRows(rows[0], rows[1], rows[2]);
}

// The sixteen UV sets moved by `step` along u (component 0) or v (1), each
// sum in double stored as a float; the other component is copied as it is.
void shift(quelt::float2 const* from, quelt::float2* to, int component, double step)
{
    std::memcpy(to, from, kUvSets * sizeof(quelt::float2));
    if (component == 0) {
        for (int i = 0; i < kUvSets; ++i)
            to[i].x = float(double(from[i].x) + step);
    } else {
        for (int i = 0; i < kUvSets; ++i)
            to[i].y = float(double(from[i].y) + step);
    }
}

math::Pos3f moved(math::Pos3f const& p, Vec3d const& direction, double distance)
{
    return math::Pos3f{{float(double(p[0]) + direction.x() * distance), float(double(p[1]) + direction.y() * distance),
                        float(double(p[2]) + direction.z() * distance)}};
}

bool evalBumpMap(EvalCtx* ctx, void* out)
{
    BumpMap const* const found = evalRecord<BumpMap>(ctx);
    if (!found)
        return false;
    BumpMap const& record = *found;

    if (!asks(ctx, record.outNormal)) {
        if (!record.mapConnected)
            return answerAsFileTexture(ctx, out);
        double const h = readInput(record.map, ctx);
        return quelt_sdk::evalTexture(ctx, out, record, Rgbad{h, h, h, h});
    }

    Mat3d const f = readInput(record.tangentFrame, ctx);
    Vec3d t = frame::row(f, 0), b = frame::row(f, 1), nf = frame::row(f, 2);
    Vec3d const n = record.normalConnected ? readInput(record.normal, ctx) : nf;
    // The side samples replace all sixteen UV sets: without them to read,
    // the normal stays as it is.
    quelt::float2 const* const uvs = ctx->uvs;
    if (!uvs || (uvs != ctx->projectedUvs && ctx->uvCount != kUvSets))
        return answer(out, n);
    double const s = readInput(record.strength, ctx);

    // A projected texture moves with the position: the frame's directions
    // are taken into object space for the offsets.
    bool const projected = record.projectionKind != kSurface;
    Mat3d const r = projected ? rotationOf(ctx->objectToWorld) : Mat3d::identity;
    if (projected) {
        Mat3d const q = frame::inverse(r);
        t = frame::times(t, q);
        b = frame::times(b, q);
        nf = frame::times(nf, q);
    }

    quelt::float2 alongU[kUvSets], alongV[kUvSets];
    shift(uvs, alongU, 0, record.texel.x());
    shift(uvs, alongV, 1, record.texel.y());
    math::Pos3f const position = ctx->position;
    ctx->uvs = alongU;
    ctx->position = moved(position, t, record.texel.x() / record.sceneScale);
    double const hu = height(ctx, record);
    ctx->uvs = alongV;
    ctx->position = moved(position, b, record.texel.y() / record.sceneScale);
    double const hv = height(ctx, record);
    ctx->uvs = uvs;
    ctx->position = position;
    double const h0 = height(ctx, record);

    double const k = s * s * kStrengthCurve * s;
    double const du = (h0 - hu) * k / record.repeat.x();
    double dv = (h0 - hv) * k / record.repeat.y();
    if (!projected) {
        // A mirroring object turns v the other way.
        if (frame::determinant(ctx->objectToWorld) < 0.0)
            dv = -dv;
    } else {
        t = frame::times(t, r);
        b = frame::times(b, r);
        nf = frame::times(nf, r);
    }
    // The vector whose dot products with t, b and nf are du, dv and 0.5.
    double const det = dot(t, cross(b, nf));
    double const inverse = std::fabs(det) < kNone ? frame::kSingularScale : 1.0 / det;
    Vec3d result = (cross(b, nf) * du + cross(nf, t) * dv + cross(t, b) * kFlat) * inverse;
    if (record.normalConnected)
        result = result + n;
    return answer(out, result);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool bumpMapInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initBumpMap(node, data);
}

extern "C" TQ_API bool bumpMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepBumpMap(node, data);
}

extern "C" TQ_API bool bumpMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalBumpMap(ctx, out);
}

// The whole record: its own records, then the file texture's part, which
// gives its cached image back.
extern "C" TQ_API bool bumpMapFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<BumpMap>(data);
}
