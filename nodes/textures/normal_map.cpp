// The normal map: a tangent-space normal from the node's image (or from
// what drives its `map`), decoded with its flips and strength and turned
// into the hit's frame. Surface-mapped, the vector follows the texture
// coordinate's turn and an object's mirroring; projected, it lies on the
// face of the projection the frame's normal points at.
//
// The file texture's procedures do the image work on the FileTexture at the
// front of the record; the image's value is the node's own outVector, so
// the node's projection applies to it as it does to its colour.

#include "nodes/core/records.h"
#include "nodes/textures/frame_math.h"
#include "nodes/textures/image_textures.h"
#include "nodes/textures/map_textures.h"
#include "nodes/textures/normal_maps.h"
#include "nodes/textures/own_image.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/texture.h"

#include <cmath>

namespace tq::nodes {

namespace {

using frame::cross;
using frame::operator+;
using frame::operator-;
using frame::operator*;
using frame::dot;
using math::Mat3d;
using math::Mat4d;
using math::Rgbad;
using math::Vec2d;
using math::Vec3d;
using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

constexpr double kBlack = 1e-12;       // a map colour this close to zero is none
constexpr std::uint32_t kSurface = 0;  // projection kinds of the 3D-texture part
constexpr std::uint32_t kWorldSpace = 2;
constexpr float kCentre = 0.5f;
// The next-but-one representable steps past 0.5 in float: a u shift too
// small for any chain to bend, large enough to survive its arithmetic.
constexpr float kShiftedCentre = 0.5f + 17.0f / 16777216.0f;
constexpr int kUvSets = 16;

// ---- Prep ------------------------------------------------------------------------------------

// The texture coordinate the map's chain (else the node itself) reads at a
// context whose every UV set is (u, 0.5).
Vec2d coordinateAt(NormalMap const& record, float u)
{
    quelt::float2 uvs[kUvSets];
    for (quelt::float2& uv : uvs)
        uv = quelt::float2{u, kCentre};
    EvalCtx ctx;
    ctx.uvs = uvs;
    ctx.uvCount = kUvSets;
    if (!record.uvSource.isNull())
        return record.uvSource.asVec2(true, &ctx);
    return readInput(record.uvCoord, &ctx);
}

// The turn of the texture against the surface's u direction: −atan2(dv, du)
// of what a small step along u moves the coordinate by, in the form that
// stays exact for small steps.
double measureUvAngle(NormalMap const& record)
{
    Vec2d const a = coordinateAt(record, kCentre);
    Vec2d const b = coordinateAt(record, kShiftedCentre);
    double const du = b.x() - a.x(), dv = b.y() - a.y();
    double const l = std::sqrt(du * du + dv * dv);
    double const angle = 2.0 * std::atan2(std::sqrt((du - l) * (du - l) + dv * dv),
                                          std::sqrt((du + l) * (du + l) + dv * dv));
    return dv < 0.0 ? angle : -angle;
}

bool initNormalMap(INode* node, void** data)
{
    NormalMap* const record = initRecord<NormalMap>(node, data);
    if (!record || !fileTextureInit(node, data))
        return false;
    if (!bindInputs(node, record->map, record->normal, record->tangentFrame, record->strength, record->flipRed,
                    record->flipGreen, record->fullRangeBlue) ||
        !bindOutputs(node, record->outNormal))
        return false;
    record->uvAngle = 0.0;
    record->normalConnected = false;
    record->mapConnected = false;
    record->uvSource = quelt_sdk::Input();
    return true;
}

bool prepNormalMap(INode* node, void* data)
{
    if (!checkPrep(node, data) || !fileTexturePrep(node, data))
        return false;
    auto& record = *static_cast<NormalMap*>(data);
    if (!prepInputs(record.map, record.normal, record.tangentFrame, record.strength, record.flipRed,
                    record.flipGreen, record.fullRangeBlue))
        return false;
    record.uvAngle = 0.0;
    record.normalConnected = record.normal.input->connected();
    record.mapConnected = record.map.input->connected();
    record.uvSource = quelt_sdk::Input();
    if (record.mapConnected) {
        quelt_sdk::interfaces::IOutput* const source = record.map.input->output();
        INode* const feeding = source ? source->node() : nullptr;
        if (feeding)
            record.uvSource = quelt_sdk::Input(feeding->findInput(String("uvCoord")));
    }
    record.uvAngle = measureUvAngle(record);
    return true;
}

// ---- Eval ------------------------------------------------------------------------------------

struct Decoded {
    double x, y, z;
};

Decoded decode(EvalCtx* ctx, NormalMap const& record, Vec3d const& c)
{
    double const s = readInput(record.strength, ctx);
    double x = 2.0 * c.x() - 1.0;
    double y = 1.0 - 2.0 * c.y();
    if (readInput(record.flipRed, ctx))
        x = -x;
    if (readInput(record.flipGreen, ctx))
        y = -y;
    // Full range keeps half the channel: z in [0, 0.5] as x and y are in
    // [−1, 1] before the strength.
    double const z = readInput(record.fullRangeBlue, ctx) ? 0.5 * c.z() : 2.0 * c.z() - 1.0;
    return Decoded{s * x, s * y, z};
}

// (x, y) turned about z by the angle.
void turn(Decoded& d, double angle)
{
    if (angle == 0.0)
        return; // the common case: no chain that turns the texture
    double const c = std::cos(angle), s = std::sin(angle);
    double const x = d.x * c - d.y * s;
    double const y = d.x * s + d.y * c;
    d.x = x;
    d.y = y;
}

// In the hit's frame; a mirroring object turns the texture the other way
// and flips its v.
Vec3d surfaceMapped(Mat3d const& f, Mat4d const& w, double uvAngle, Decoded d)
{
    double angle = uvAngle;
    if (frame::determinant(w) < 0.0) {
        angle = -angle;
        d.y = -d.y;
    }
    turn(d, angle);
    return frame::solve(f, Vec3d{d.x, d.y, d.z});
}

// The face of the projection the normal points at (0 to 2 for x to z):
// ties go to the later axis, so a zero normal selects z.
int faceAxis(Vec3d const& n)
{
    double const ax = std::fabs(n.x()), ay = std::fabs(n.y()), az = std::fabs(n.z());
    if (ax > ay && ax > az)
        return 0;
    return ay > az ? 1 : 2;
}

// The decoded vector in the coordinates of the face (axis, sign).
Vec3d onFace(int axis, bool positive, Decoded const& d)
{
    switch (axis) {
    case 0:
        return positive ? Vec3d{d.z, d.x, -d.y} : Vec3d{-d.z, -d.x, -d.y};
    case 1:
        return positive ? Vec3d{-d.x, d.z, -d.y} : Vec3d{d.x, -d.z, -d.y};
    default:
        return positive ? Vec3d{d.x, -d.y, d.z} : Vec3d{-d.x, -d.y, -d.z};
    }
}

// The object's unit axes in world space, row by row; the identity when one
// of them has no length.
Mat3d unitAxes(Mat4d const& w)
{
    Vec3d rows[3];
    for (int k = 0; k < 3; ++k) {
        Vec3d const a = frame::axis(w, k);
        double const l = frame::length(a);
        if (l < frame::kSingular)
            return Mat3d::identity;
        rows[k] = a * (1.0 / l);
    }
    return frame::fromRows(rows[0], rows[1], rows[2]);
}

// Onto the face of the projection: the frame's normal bent by the decoded
// vector's tilt away from the face's axis. A decoded vector (or its image
// in the object) of no length has no tilt and leaves the frame's normal.
Vec3d projectionMapped(Vec3d const& nf, Mat4d const& w, std::uint32_t spaceKind, double uvAngle, Decoded d)
{
    bool const world = spaceKind == kWorldSpace;
    Vec3d n = nf;
    if (!world)
        n = Vec3d{dot(frame::axis(w, 0), nf), dot(frame::axis(w, 1), nf), dot(frame::axis(w, 2), nf)};
    int const axis = faceAxis(n);
    bool const positive = n[std::size_t(axis)] > 0.0;
    turn(d, uvAngle);
    Vec3d const p = onFace(axis, positive, d);
    Vec3d o{};
    o[std::size_t(axis)] = positive ? 1.0 : -1.0;
    if (world) {
        double const l = frame::length(p);
        return l < frame::kSingular ? nf : nf + p * (1.0 / l) - o;
    }
    Mat3d const r = unitAxes(w);
    Vec3d const q = frame::solve(r, p);
    double const l = frame::length(q);
    return l < frame::kSingular ? nf : nf + q * (1.0 / l) - frame::times(o, r);
}

// The map colour at the context: the connected map, else the node's own
// image's outVector (black when that fails).
Vec3d mapColour(EvalCtx* ctx, NormalMap const& record)
{
    if (record.mapConnected)
        return readInput(record.map, ctx);
    Vec3d c = Vec3d::zero;
    if (!ownImage(ctx, record, record.outVector, c))
        c = Vec3d::zero;
    return c;
}

bool evalNormalMap(EvalCtx* ctx, void* out)
{
    NormalMap const* const found = evalRecord<NormalMap>(ctx);
    if (!found)
        return false;
    NormalMap const& record = *found;

    if (!asks(ctx, record.outNormal)) {
        if (record.mapConnected) {
            Vec3d const c = readInput(record.map, ctx);
            return quelt_sdk::evalTexture(ctx, out, record, Rgbad{c.x(), c.y(), c.z(), 1.0});
        }
        return answerAsFileTexture(ctx, out);
    }

    Mat3d const f = readInput(record.tangentFrame, ctx);
    Vec3d const nf = frame::row(f, 2);
    Vec3d const nin = record.normalConnected ? readInput(record.normal, ctx) : nf;
    Vec3d const c = mapColour(ctx, record);
    if (std::fabs(c.x()) < kBlack && std::fabs(c.y()) < kBlack && std::fabs(c.z()) < kBlack)
        return answer(out, nin);

    Decoded const d = decode(ctx, record, c);
    Vec3d r = record.projectionKind == kSurface
                  ? surfaceMapped(f, ctx->objectToWorld, record.uvAngle, d)
                  : projectionMapped(nf, ctx->objectToWorld, record.spaceKind, record.uvAngle, d);
    // A chained normal adds to the result; it does not turn the frame.
    if (record.normalConnected)
        r = r + nin;
    return answer(out, r);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool normalMapInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initNormalMap(node, data);
}

extern "C" TQ_API bool normalMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepNormalMap(node, data);
}

extern "C" TQ_API bool normalMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalNormalMap(ctx, out);
}

// The whole record: the counted uvSource, its own records, then the file
// texture's part, which gives its cached image back.
extern "C" TQ_API bool normalMapFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<NormalMap>(data);
}
