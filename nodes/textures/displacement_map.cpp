// The displacement map: a height read from the node's own image (or from
// what drives its `map` input) moves a point along the surface normal. Mesh
// displacement evaluates it once per distinct vertex with the vertex's UV
// sets, position, frame and the mesh's box; a material may also read its
// `outNormal`, which answers the same vector.
//
// The file texture's procedures do all the image work on the FileTexture at
// the front of the record; Eval asks the node's own `outVector` for the
// image's value, so the node's projection applies to the height as it does
// to the colour.

#include "nodes/core/records.h"
#include "nodes/textures/displacement_map.h"
#include "nodes/textures/image_textures.h"
#include "nodes/textures/map_textures.h"
#include "nodes/textures/own_image.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/model/texture.h"

#include <cmath>

namespace tq::nodes {

namespace {

using math::Mat3d;
using math::Rgbad;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// A map component, or a height, this close to zero counts as none.
constexpr double kNegligible = 1e-12;
// In relative mode the height counts in tenths of the box's mean extent:
// the sum of the three extents over thirty.
constexpr double kRelativeScale = 1.0 / 30.0;
// The frame's rows are tangent, bitangent, normal: the normal starts here.
constexpr int kNormalRow = 6;

bool negligible(Vec3d const& m)
{
    return std::fabs(m.x()) <= kNegligible && std::fabs(m.y()) <= kNegligible && std::fabs(m.z()) <= kNegligible;
}

bool initDisplacementMap(INode* node, void** data)
{
    DisplacementMap* const record = initRecord<DisplacementMap>(node, data);
    // The record is in the slot already, so the file texture binds its part
    // in place and forces the image to be read whatever is connected.
    if (!record || !fileTextureInit(node, data))
        return false;
    if (!bindInputs(node, record->map, record->tangentFrame, record->height, record->offset, record->mode) ||
        !bindOutputs(node, record->outNormal, record->outDisplacement))
        return false;
    record->mapConnected = false;
    record->absoluteMode = true;
    return true;
}

bool prepDisplacementMap(INode* node, void* data)
{
    if (!checkPrep(node, data) || !fileTexturePrep(node, data))
        return false;
    auto& record = *static_cast<DisplacementMap*>(data);
    if (!prepInputs(record.map, record.tangentFrame, record.height, record.offset, record.mode))
        return false;
    record.mapConnected = record.map.input->connected();
    // A connected mode is evaluated here, once, without a context.
    record.absoluteMode = readInput(record.mode, nullptr).compareNoCase(String("absolute")) == 0;
    return true;
}

// The map vector at the context: the connected map, else the node's own
// image's outVector (zero when that fails).
Vec3d mapVector(EvalCtx* ctx, DisplacementMap const& record)
{
    if (record.mapConnected)
        return readInput(record.map, ctx);
    Vec3d m = Vec3d::zero;
    if (!ownImage(ctx, record, record.outVector, m))
        m = Vec3d::zero;
    return m;
}

// Along the frame's normal, as it comes (not normalised), by the height of
// the map's red channel over the offset; relative heights scale with the
// box being displaced.
Vec3d displacement(EvalCtx* ctx, DisplacementMap const& record, double red, double h)
{
    double const o = readInput(record.offset, ctx);
    Mat3d const frame = readInput(record.tangentFrame, ctx);
    double s = (o + red) * h;
    if (!record.absoluteMode) {
        math::AabbT<float> const& box = ctx->bbox;
        double const extents = (double(box.max[0]) + double(box.max[1]) + double(box.max[2])) -
                               (double(box.min[0]) + double(box.min[1]) + double(box.min[2]));
        s = h * kRelativeScale * (o + red) * extents;
    }
    return Vec3d{frame[kNormalRow] * s, frame[kNormalRow + 1] * s, frame[kNormalRow + 2] * s};
}

bool evalDisplacementMap(EvalCtx* ctx, void* out)
{
    DisplacementMap const* const found = evalRecord<DisplacementMap>(ctx);
    if (!found)
        return false;
    DisplacementMap const& record = *found;

    if (!asks(ctx, record.outNormal) && !asks(ctx, record.outDisplacement)) {
        // A connected map stands in for the image: only the standard
        // texture outputs, of its colour with full alpha.
        if (record.mapConnected) {
            Vec3d const c = readInput(record.map, ctx);
            return quelt_sdk::evalTexture(ctx, out, record, Rgbad{c.x(), c.y(), c.z(), 1.0});
        }
        return answerAsFileTexture(ctx, out);
    }

    Vec3d const m = mapVector(ctx, record);
    // Heights, offsets and frames are read only when they can matter.
    if (negligible(m))
        return answer(out, m);
    double const h = readInput(record.height, ctx);
    if (std::fabs(h) < kNegligible)
        return answer(out, Vec3d::zero);
    return answer(out, displacement(ctx, record, m.x(), h));
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool displacementMapInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initDisplacementMap(node, data);
}

extern "C" TQ_API bool displacementMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepDisplacementMap(node, data);
}

extern "C" TQ_API bool displacementMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalDisplacementMap(ctx, out);
}

// The whole record: its own records, then the file texture's part, which
// gives its cached image back.
extern "C" TQ_API bool displacementMapFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<DisplacementMap>(data);
}
