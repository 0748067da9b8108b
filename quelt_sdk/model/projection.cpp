// The texture coordinate a 3D texture projects from the shading point: the
// point taken into the projection's space (object, uniform or world), moved
// through the texture's transform, then unwrapped by the projection kind;
// the screen kinds take the point's place on the render camera's image
// instead.
//
// Runs for every shading request of a projected texture, on many threads at
// once: it reads the context and the texture state, keeps nothing, and
// allocates nothing.

#include "quelt_sdk/model/projection.h"

#include "quelt_sdk/interfaces/attr.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk::impl {

namespace {

enum ProjectionKind : std::uint32_t {
    kSurface = 0,
    kCubic = 1,
    kPlanar = 2,
    kSpherical = 3,
    kCylindrical = 4,
    kScreen = 5,
    kScreenFit = 6,
};

enum SpaceKind : std::uint32_t {
    kObjectSpace = 0,
    kUniformSpace = 1,
    kWorldSpace = 2,
};

// A scale component smaller than this counts as zero: the 3D kinds divide
// by the signed scale, the cubic side test cannot split a box that thin.
constexpr double kTinyScale = 1e-12;
// An image aspect smaller than this does not rescale the screen kinds.
constexpr double kTinyAspect = 1e-12;
// The screen kinds divide by the scale's magnitude, kept at least this.
constexpr double kMinScreenScale = 1e-6;
constexpr double kCentre = 0.5;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kInvPi = 0.3183098861837907;
constexpr std::uint32_t kAxisZ = 2;

struct Vec3 {
    double x, y, z;

    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator*(Vec3 a, double s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr double dot(Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
    friend double length(Vec3 a) noexcept { return std::sqrt(dot(a, a)); }
};

// Row i of the upper 3x3 part of a row-vector matrix: the image of axis i.
Vec3 row(math::Mat4d const& m, int i)
{
    return {m.m[4 * i], m.m[4 * i + 1], m.m[4 * i + 2]};
}

// The point (x, y, z, 1) times the matrix.
Vec3 transformPoint(math::Mat4d const& m, Vec3 p)
{
    return row(m, 0) * p.x + row(m, 1) * p.y + row(m, 2) * p.z + Vec3{m.m[12], m.m[13], m.m[14]};
}

Vec3 toVec3(math::Vec3d const& v)
{
    return {v[0], v[1], v[2]};
}

// The transform in effect at this point: the snapshot when the input is
// constant or unbound, else the input evaluated here, falling back to the
// snapshot when that read fails.
math::Mat4d currentXform(EvalCtx* ctx, Texture3D const& texture)
{
    InputInfo<math::Mat4d> const& record = texture.xform;
    if (record.constant || !record.input)
        return record.value;
    math::Mat4d m{};
    return record.input->getMat4(m, true, ctx) ? m : record.value;
}

// Zero keeps its sign as ±kTinyScale, so a flattened axis maps far out
// instead of to infinity.
double guardedScale(double s)
{
    return std::fabs(s) < kTinyScale ? std::copysign(kTinyScale, s) : s;
}

// P' = R · (P / s) + t.
Vec3 mapPoint(ProjectionMapping const& map, Vec3 p)
{
    Vec3 const scaled{p.x / guardedScale(map.scale[0]), p.y / guardedScale(map.scale[1]),
                      p.z / guardedScale(map.scale[2])};
    return Vec3{dot(toVec3(map.r0), scaled), dot(toVec3(map.r1), scaled), dot(toVec3(map.r2), scaled)} +
           toVec3(map.translation);
}

Vec3 widen(math::Pos3f const& p)
{
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

// The context's surface normal: the third row of its tangent frame.
Vec3 contextNormal(EvalCtx const& ctx)
{
    return {static_cast<double>(ctx.tangentFrame.m[6]), static_cast<double>(ctx.tangentFrame.m[7]),
            static_cast<double>(ctx.tangentFrame.m[8])};
}

math::Vec2d firstUvSet(EvalCtx const& ctx)
{
    if (!ctx.uvs)
        return math::Vec2d{0.0, 0.0};
    return math::Vec2d{static_cast<double>(ctx.uvs[0].x), static_cast<double>(ctx.uvs[0].y)};
}

// The context normal taken to the object's axes by the rows of its
// transform, how much it faces each axis, and the one it faces most (ties go
// to the later axis).
void normalPart(EvalCtx const& ctx, ProjectionResult& result)
{
    Vec3 const n = contextNormal(ctx);
    math::Mat4d const& m = ctx.objectToWorld;
    Vec3 const mapped{dot(n, row(m, 0)), dot(n, row(m, 1)), dot(n, row(m, 2))};
    result.normal = math::Vec3d{mapped.x, mapped.y, mapped.z};
    double const len = length(mapped);
    // A zero normal faces no axis: weights 0 and the Z axis.
    Vec3 const unit = len > 0.0 ? mapped * (1.0 / len) : Vec3{0.0, 0.0, 0.0};
    double const ax = std::fabs(unit.x), ay = std::fabs(unit.y), az = std::fabs(unit.z);
    result.weights = math::Vec3d{ax, ay, az};
    if (ax <= ay)
        result.axis = az < ay ? 1u : kAxisZ;
    else
        result.axis = az < ax ? 0u : kAxisZ;
}

// The signed length of row i, as the transform's split derives it.
double rowScale(math::Mat4d const& m, int i)
{
    double const len = length(row(m, i));
    double const product = m.m[4 * i] * m.m[4 * i + 1] * m.m[4 * i + 2] * m.m[4 * i + 3];
    return product < 0.0 ? -len : len;
}

// The shading point in the projection's space: the object's own, the
// world's, or the object's axes at world size.
Vec3 spacePoint(EvalCtx const& ctx, std::uint32_t space)
{
    Vec3 const p = widen(ctx.position);
    math::Mat4d const& m = ctx.objectToWorld;
    switch (space) {
    case kObjectSpace:
        return p;
    case kWorldSpace:
        return transformPoint(m, p);
    default:
        return Vec3{rowScale(m, 0) * p.x, rowScale(m, 1) * p.y, rowScale(m, 2) * p.z} * m.m[15];
    }
}

// Around the Z axis u runs from 0 to 1; v from 0 at +Z to 1 at -Z. The
// origin has no direction and sits at the middle of the image.
math::Vec2d spherical(Vec3 p)
{
    double const len = length(p);
    if (!(len > 0.0))
        return math::Vec2d{kCentre, kCentre};
    Vec3 const d = p * (1.0 / len);
    double const c = std::clamp(d.z, -1.0, 1.0);
    return math::Vec2d{kCentre - std::atan2(d.y, -d.x) * kInvTwoPi, kCentre - std::asin(c) * kInvPi};
}

// u as for the sphere, v the height itself.
math::Vec2d cylindrical(Vec3 p)
{
    if (!(length(p) > 0.0))
        return math::Vec2d{kCentre, kCentre};
    return math::Vec2d{spherical(p).x(), kCentre - p.z};
}

// Object and uniform spaces: which side of the box centre the point lies on
// picks the side of each face; a box too thin along an axis leaves that to
// the normal.
void cubicObject(EvalCtx const& ctx, Vec3 q, ProjectionResult& result)
{
    Vec3 const p = widen(ctx.position);
    Vec3 const n = contextNormal(ctx);
    Vec3 const lo = widen(ctx.bbox.min), hi = widen(ctx.bbox.max);
    auto negativeSide = [](double point, double low, double high, double normal) {
        double const size = high - low;
        if (std::fabs(size) < kTinyScale)
            return normal < 0.0;
        return point < (low + high) * kCentre;
    };
    bool const xNeg = negativeSide(p.x, lo.x, hi.x, n.x);
    bool const yNeg = negativeSide(p.y, lo.y, hi.y, n.y);
    bool const zNeg = negativeSide(p.z, lo.z, hi.z, n.z);
    result.planeUV[0] = math::Vec2d{kCentre + (xNeg ? -q.y : q.y), kCentre - q.z};
    result.planeUV[1] = math::Vec2d{kCentre + (yNeg ? q.x : -q.x), kCentre - q.z};
    result.planeUV[2] = math::Vec2d{kCentre + (zNeg ? -q.x : q.x), kCentre - q.y};
    result.uv = result.planeUV[result.axis];
}

// World space: the sides come from the normal as the context holds it, and
// so does the face.
void cubicWorld(EvalCtx const& ctx, Vec3 q, ProjectionResult& result)
{
    Vec3 const n = contextNormal(ctx);
    double const ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    math::Vec2d const zFace{kCentre + q.x, kCentre + (n.z >= 0.0 ? -q.y : q.y)};
    // The X face is only ever chosen when it is at least as near as Z.
    result.planeUV[0] = ax >= az ? math::Vec2d{kCentre + (n.x >= 0.0 ? q.y : -q.y), kCentre - q.z} : zFace;
    result.planeUV[1] = math::Vec2d{kCentre + (n.y >= 0.0 ? -q.x : q.x), kCentre - q.z};
    result.planeUV[2] = zFace;
    if (ax >= ay)
        result.uv = result.planeUV[0];
    else if (ay >= az)
        result.uv = result.planeUV[1];
    else
        result.uv = result.planeUV[2];
}

void fillPlanes(ProjectionResult& result)
{
    for (math::Vec2d& plane : result.planeUV)
        plane = result.uv;
}

// Surface, cubic, planar, spherical and cylindrical.
void projectSpatial(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const& mapping,
                    ProjectionResult& result)
{
    normalPart(*ctx, result);
    Vec3 const q = mapPoint(mapping, spacePoint(*ctx, texture.spaceKind));
    switch (texture.projectionKind) {
    case kCubic:
        if (texture.spaceKind == kWorldSpace)
            cubicWorld(*ctx, q, result);
        else
            cubicObject(*ctx, q, result);
        return;
    case kPlanar:
        result.uv = math::Vec2d{q.x + kCentre, kCentre - q.y};
        break;
    case kSpherical:
        result.uv = spherical(q);
        break;
    case kCylindrical:
        result.uv = cylindrical(q);
        break;
    }
    fillPlanes(result);
}

// The image's width over its height as the camera sees it, over the
// texture's own aspect. Without a sensor height (every context without a
// camera) the image counts as square.
double screenAspect(CamCtx const& cam, double textureAspect)
{
    float const height = cam.sensorSize.y();
    double r = height == 0.f ? 1.0 : static_cast<double>(cam.sensorSize.x() / height);
    if (std::fabs(textureAspect) >= kTinyAspect)
        r /= textureAspect;
    return r;
}

// Screen and screen-fit: where the point lands on the camera's image (the
// first UV set when there is no camera or it misses), fitted to the image's
// aspect for screen-fit, then moved in the plane by the texture's transform.
void projectScreen(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const& map,
                   ProjectionResult& result)
{
    Vec3 const n = contextNormal(*ctx);
    result.normal = math::Vec3d{n.x, n.y, n.z};
    result.weights = math::Vec3d{0.0, 0.0, 1.0};

    CamCtx const& cam = *ctx->camCtx();
    Vec3 const w = transformPoint(ctx->objectToWorld, widen(ctx->position));
    math::Pos2d screen{};
    bool const projected =
        cam.camera && cam.screenUV && cam.screenUV(cam.camera, math::Pos3d{w.x, w.y, w.z}, &screen);
    double u, v;
    if (projected) {
        u = screen[0];
        v = screen[1];
    } else {
        math::Vec2d const first = firstUvSet(*ctx);
        u = first.x();
        v = first.y();
    }

    if (texture.projectionKind == kScreenFit) {
        double const r = screenAspect(cam, texture.aspect);
        if (r > 1.0)
            u = (u - kCentre) * r + kCentre;
        else if (r < 1.0)
            v = (v - kCentre) / r + kCentre;
    }

    double const du = (u - kCentre) / std::max(std::fabs(map.scale[0]), kMinScreenScale);
    double const dv = (v - kCentre) / std::max(std::fabs(map.scale[1]), kMinScreenScale);
    result.uv = math::Vec2d{map.translation[0] + kCentre + map.r0[0] * du + map.r0[1] * dv,
                            map.translation[1] + kCentre + map.r1[0] * du + map.r1[1] * dv};
    fillPlanes(result);
}

} // namespace

ProjectionMapping splitXform(math::Mat4d const& xform)
{
    math::Xformd const x = math::Xformd::make(xform);
    double const qx = x.rotation.x(), qy = x.rotation.y(), qz = x.rotation.z(), qw = x.rotation.w();
    ProjectionMapping out;
    out.r0 = math::Vec3d{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)};
    out.r1 = math::Vec3d{2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)};
    out.r2 = math::Vec3d{2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)};
    out.scale = x.scale;
    out.translation = x.translation;
    return out;
}

ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const* constantMapping)
{
    ProjectionResult result;
    result.axis = kAxisZ;
    if (!ctx)
        return result;
    bool const screenKind = texture.projectionKind == kScreen || texture.projectionKind == kScreenFit;
    bool const mapsPoint = texture.projectionKind >= kCubic && texture.projectionKind <= kCylindrical;
    if (!screenKind && !mapsPoint) {
        // The surface kind: the point's own UVs, (0, 0) without any.
        normalPart(*ctx, result);
        result.uv = firstUvSet(*ctx);
        fillPlanes(result);
        return result;
    }
    // Otherwise the transform is split here, a connected one read once with
    // this context.
    ProjectionMapping splitHere;
    if (!constantMapping)
        splitHere = splitXform(currentXform(ctx, texture));
    ProjectionMapping const& mapping = constantMapping ? *constantMapping : splitHere;
    if (screenKind)
        projectScreen(ctx, texture, mapping, result);
    else
        projectSpatial(ctx, texture, mapping, result);
    return result;
}

math::Vec3d projectedPoint(EvalCtx* ctx, Texture3D const& texture, ProjectionMapping const* constantMapping)
{
    if (!ctx)
        return math::Vec3d{0.0, 0.0, 0.0};
    ProjectionMapping splitHere;
    if (!constantMapping)
        splitHere = splitXform(currentXform(ctx, texture));
    ProjectionMapping const& mapping = constantMapping ? *constantMapping : splitHere;
    Vec3 const q = mapPoint(mapping, spacePoint(*ctx, texture.spaceKind));
    return math::Vec3d{q.x, q.y, q.z};
}

ProjectionResult getProjection(EvalCtx* ctx, Texture3D const& texture)
{
    return getProjection(ctx, texture, nullptr);
}

} // namespace tq::quelt_sdk::impl
