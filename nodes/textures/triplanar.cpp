// The triplanar texture: three colour sources laid on the planes facing X,
// Y and Z. Each source is read with its own plane's coordinate, handed to it
// through the context's UV sets, and the three results are weighted by how
// much the unit normal faces each axis; the blend mixes that weighted sum
// with the colour of the plane the normal faces most.

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/procedural_textures.h"
#include "nodes/values/answer.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tq::nodes {

namespace {

using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt::float2;
using quelt_sdk::EvalCtx;
using quelt_sdk::InputInfo;
using quelt_sdk::impl::ProjectionResult;
using quelt_sdk::interfaces::INode;

constexpr std::uint32_t kAxisX = 0;
constexpr std::uint32_t kAxisY = 1;
constexpr std::uint32_t kSurfaceKind = 0;
constexpr std::size_t kUvSets = 16;

// The context's UV sets pointed at the planes' coordinates (an array of
// the evaluating thread's stack) for the source reads, and the caller's put
// back on every way out; the set count stays the caller's.
class PlaneUvScope {
public:
    PlaneUvScope(EvalCtx* ctx, float2 (&plane)[kUvSets]) noexcept : m_ctx(ctx), m_uvs(ctx->uvs), m_plane(plane)
    {
        ctx->uvs = plane;
    }
    ~PlaneUvScope() { m_ctx->uvs = m_uvs; }
    PlaneUvScope(PlaneUvScope const&) = delete;
    PlaneUvScope& operator=(PlaneUvScope const&) = delete;

    // The source's value with every UV set at the plane's coordinate; an
    // unconnected source is its snapshot and needs none.
    Rgbad read(InputInfo<Rgbad> const& source, Vec2d const& planeUv)
    {
        if (source.constant || !source.input)
            return source.value;
        std::fill(std::begin(m_plane), std::end(m_plane),
                  float2{static_cast<float>(planeUv.x()), static_cast<float>(planeUv.y())});
        return readInput(source, m_ctx);
    }

private:
    EvalCtx* m_ctx;
    float2 const* m_uvs;
    float2 (&m_plane)[kUvSets];
};

// The projection of the point. When the texture projects, the node model
// has already put the projected coordinate in place of the UV sets around
// this Eval; the projection reads the sets the caller gave (the screen
// kinds fall back on the first of them), not that stand-in.
ProjectionResult project(EvalCtx* ctx, TriplanarTexture const& texture)
{
    quelt_sdk::impl::ProjectionMapping const* const mapping = texture.xformSplit.get();
    bool const standIn = texture.projectionKind != kSurfaceKind && ctx->uvs == ctx->projectedUvs;
    if (!standIn)
        return quelt_sdk::impl::getProjection(ctx, texture, mapping);
    float2 const* const projected = ctx->uvs;
    ctx->uvs = ctx->savedUvs;
    ProjectionResult const result = quelt_sdk::impl::getProjection(ctx, texture, mapping);
    ctx->uvs = projected;
    return result;
}

bool initTriplanar(INode* node, void** data)
{
    TriplanarTexture* const texture = initRecord<TriplanarTexture>(node, data);
    return texture && bindTexture3D(node, *texture) &&
           bindInputs(node, texture->xAxis, texture->yAxis, texture->zAxis, texture->blend) &&
           bindOutputs(node, texture->outVector, texture->outVectorInv);
}

bool prepTriplanar(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    TriplanarTexture& texture = *static_cast<TriplanarTexture*>(data);
    if (!prepTexture3D(texture) || !prepInputs(texture.xAxis, texture.yAxis, texture.zAxis, texture.blend))
        return false;
    texture.xAxisConnected = texture.xAxis.input->connected();
    texture.yAxisConnected = texture.yAxis.input->connected();
    texture.zAxisConnected = texture.zAxis.input->connected();
    texture.xformSplit.prep(texture);
    return true;
}

bool evalTriplanar(EvalCtx* ctx, void* out)
{
    TriplanarTexture const* const texture = evalRecord<TriplanarTexture>(ctx);
    if (!texture)
        return false;
    ProjectionResult const p = project(ctx, *texture);

    // A connected X source stands in for a Y or Z source left unconnected.
    InputInfo<Rgbad> const& ySource =
        !texture->yAxisConnected && texture->xAxisConnected ? texture->xAxis : texture->yAxis;
    InputInfo<Rgbad> const& zSource =
        !texture->zAxisConnected && texture->xAxisConnected ? texture->xAxis : texture->zAxis;
    Rgbad cX, cY, cZ;
    float2 planeUvs[kUvSets];
    {
        PlaneUvScope planes(ctx, planeUvs);
        cX = planes.read(texture->xAxis, p.planeUV[0]);
        cY = planes.read(ySource, p.planeUV[1]);
        cZ = planes.read(zSource, p.planeUV[2]);
    }
    Rgbad const& dominant = p.axis == kAxisY ? cY : (p.axis == kAxisX ? cX : cZ);
    double const blend = readInput(texture->blend, ctx);

    // The weights are the normal's absolute components, not rescaled: the
    // sum runs from 1 (along an axis) to the square root of 3 (a diagonal).
    Vec3d const& w = p.weights;
    Rgbad result;
    for (std::size_t i = 0; i < 4; ++i) {
        double const weighted = (cX[i] * w[0] + cY[i] * w[1]) + cZ[i] * w[2];
        result[i] = weighted * blend + dominant[i] * (1.0 - blend);
    }

    if (asks(ctx, texture->outVector))
        return answer(out, Vec3d{result.r(), result.g(), result.b()});
    if (asks(ctx, texture->outVectorInv))
        return answer(out, Vec3d{1.0 - result.r(), 1.0 - result.g(), 1.0 - result.b()});
    return quelt_sdk::evalTexture(ctx, out, *texture, result);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool triplanarInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initTriplanar(node, data);
}

extern "C" TQ_API bool triplanarPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepTriplanar(node, data);
}

extern "C" TQ_API bool triplanarEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalTriplanar(ctx, out);
}

extern "C" TQ_API bool triplanarFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::TriplanarTexture>(data);
}
