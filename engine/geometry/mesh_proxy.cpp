// A mesh rendered as a built-in shape: the frame and half-extents fitted to
// its points, and the proxy surface made from them. Also the grid mesh of a
// height map.

#include "engine/geometry/mesh.h"

#include "engine/geometry/geometry_helpers.h"
#include "engine/geometry/height_map.h"
#include "engine/geometry/surfaces.h"

#include "core/containers/small_vector_math.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

#include <cfloat>
#include <cmath>

namespace tq::quelt {

namespace {

// Turns the node's renderAs string into a surface sized after the mesh's points. fitProxyFrame
// writes a frame and half-extents to state.boxFrame and state.boxSize; applyType then reads
// boxSize, makes or resizes the surface and copies its bounds to the mesh, so the fit has to run
// first for the surface to follow new points. Both get the kind from kindOf, which keeps them in
// step. createOrUpdateAsGrid stands apart: it fills the mesh's own arrays from a height map and
// leaves the surface alone.
enum class ProxyKind { none, box, cove, sphere, cylinder, plane, disk };

// The match ignores case. A string that names no shape gives none, for which applyType makes no
// surface while fitProxyFrame still fits an oriented box.
ProxyKind kindOf(MeshState const& state)
{
    String const& r = state.renderAs;
    if (r.compareNoCase(String("box")) == 0)
        return ProxyKind::box;
    if (r.compareNoCase(String("infinityCove")) == 0)
        return ProxyKind::cove;
    if (r.compareNoCase(String("sphere")) == 0)
        return ProxyKind::sphere;
    if (r.compareNoCase(String("cylinder")) == 0)
        return ProxyKind::cylinder;
    if (r.compareNoCase(String("plane")) == 0)
        return ProxyKind::plane;
    if (r.compareNoCase(String("disk")) == 0)
        return ProxyKind::disk;
    return ProxyKind::none;
}

// Box and cove share a class and differ only in the top-face value applyType passes. applyType
// downcasts by kind, so a pairing changed here must change there too.
std::unique_ptr<Intersector> makeProxy(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::box:
    case ProxyKind::cove:
        return std::make_unique<BevelBoxSurface>();
    case ProxyKind::sphere:
        return std::make_unique<SphereSurface>();
    case ProxyKind::cylinder:
        return std::make_unique<CylinderSurface>();
    case ProxyKind::plane:
        return std::make_unique<QuadSurface>();
    case ProxyKind::disk:
        return std::make_unique<DiskSurface>();
    case ProxyKind::none:
        break;
    }
    return nullptr;
}

// The unit vector, or for a vector too short to divide by, the signed axis of
// its largest component (x before y before z).
float3 unitOrAxis(float3 v) noexcept
{
    return safeNormalize(v);
}

// The sum of the unit normals of the triangles; a degenerate triangle adds
// the z axis.
float3 summedNormal(Vector<uint3, true> const& list, float3 const* p) noexcept
{
    float3 sum{0.f, 0.f, 0.f};
    for (uint3 const& t : list) {
        float3 const n = cross(sub(p[t.y], p[t.x]), sub(p[t.z], p[t.x]));
        float const lengthSquared = dot(n, n);
        // Each triangle weighs the same whatever its area. Below FLT_MIN the reciprocal root is
        // not trusted to be finite, hence the fixed axis.
        sum = add(sum, lengthSquared < FLT_MIN ? float3{0.f, 0.f, 1.f} : mul(n, 1.f / std::sqrt(lengthSquared)));
    }
    return sum;
}

// The mean of the vertices, not of the surface, so densely meshed regions pull it. Sums run in
// double to keep small terms on large meshes. An empty array would divide zero by zero;
// fitProxyFrame returns before that.
float3 centroid(Vector<float3, true> const& points) noexcept
{
    double x = 0.0, y = 0.0, z = 0.0;
    for (float3 const& p : points) {
        x += p.x;
        y += p.y;
        z += p.z;
    }
    double const n = static_cast<double>(points.size);
    return {float(x / n), float(y / n), float(z / n)};
}

// The axes a, b, n and the origin c fill the four rows, with 0, 0, 0, 1 as the last column: a
// row-vector matrix, translation last.
void setFrame(math::Mat4d& frame, float3 a, float3 b, float3 n, float3 c)
{
    double const values[16] = {a.x, a.y, a.z, 0.0, b.x, b.y, b.z, 0.0, n.x, n.y, n.z, 0.0, c.x, c.y, c.z, 1.0};
    for (std::size_t i = 0; i < 16; ++i)
        frame[i] = values[i];
}

// Exact comparison, since the aim is to spot any change of setting, not a near match.
bool sameBox(BevelBox const& box, float3 size, float radius, bool relative, std::uint32_t top)
{
    return box.size.x == size.x && box.size.y == size.y && box.size.z == size.z && box.radius == radius &&
           box.relative == relative && box.topFace == top;
}

} // namespace

// The mesh's own triangles when it has them, borrowed, so the list must not outlive them;
// otherwise the polygons split along the x-z diagonal. An empty result means no faces or a failed
// allocation, which the caller tells apart by polygons.size.
Vector<uint3, true> Mesh::triangleList() const
{
    Vector<uint3, true> list;
    if (triangles.size != 0) {
        list.borrow(triangles.data, triangles.size);
        return list;
    }
    std::uint64_t count = 0;
    // A polygon with z == w is a triangle. (0,1,2,2) counts 1 and (4,5,6,7) counts 2, giving
    // (0,1,2), (4,5,6), (4,6,7). The filling loop must use the same test or it would overrun the
    // array.
    for (uint4 const& p : polygons)
        count += p.z == p.w ? 1 : 2;
    if (!list.create(count))
        return list;
    std::uint64_t i = 0;
    for (uint4 const& p : polygons) {
        list.data[i++] = uint3{p.x, p.y, p.z};
        if (p.z != p.w)
            list.data[i++] = uint3{p.x, p.z, p.w};
    }
    return list;
}

void Mesh::fitProxyFrame()
{
    if (points.size == 0)
        return;
    ProxyKind const kind = kindOf(state);
    if (kind == ProxyKind::disk || kind == ProxyKind::plane) {
        Vector<uint3, true> const list = triangleList();
        // Every polygon yields at least one triangle, so an empty list beside existing polygons
        // can only be a failed allocation.
        if (list.size == 0 && polygons.size != 0) {
            String const name = node.name();
            logWarning("Insufficient memory to fit the shape of mesh '%s'; the node's frame and size are kept.",
                       name.buf());
            return;
        }
        float3 const* p = points.data;
        float3 const n = unitOrAxis(summedNormal(list, p));
        float3 const c = centroid(points);
        if (kind == ProxyKind::disk) {
            float radiusSquared = 0.f;
            for (float3 const& q : points) {
                float3 const d = sub(q, c);
                radiusSquared = std::fmax(radiusSquared, dot(d, d));
            }
            float const r = std::sqrt(radiusSquared);
            TangentFrame const frame(n);
            setFrame(state.boxFrame, frame.tangent, frame.bitangent, n, c);
            // Half the side of the square inscribed in the circle of radius r. For a square mesh
            // of half side 1, r is 1.414 and both half-extents come out as 1.
            state.boxSize = double3{r * 0.70710677f, r * 0.70710677f, 0.0};
            return;
        }
        // A plane needs a triangle for its directions, so without one the old frame stays; the
        // disk above manages with points alone.
        if (list.size == 0)
            return;
        // The corner of the first triangle whose edges are closest to a
        // right angle gives the rectangle's directions.
        uint3 const t = list.data[0];
        std::uint32_t const at[3] = {t.x, t.y, t.z};
        float3 U{1.f, 0.f, 0.f}, V{0.f, 1.f, 0.f}, O = p[t.x];
        float best = FLT_MAX;
        for (int k = 0; k < 3; ++k) {
            float3 const o = p[at[k]];
            float3 const u = unitOrAxis(sub(p[at[(k + 1) % 3]], o));
            float3 const v = unitOrAxis(sub(p[at[(k + 2) % 3]], o));
            // The absolute cosine of the corner's angle, 0 at a right angle. A 3-4-5 triangle
            // gives 0, 0.6 and 0.8 at its corners, so the first of these wins; a tie keeps the
            // earlier corner.
            float const d = std::fabs(dot(u, v));
            if (d < best) {
                best = d;
                U = u;
                V = v;
                O = o;
            }
        }
        // Half the span of the projections on U and V gives the half-extents. O shifts minimum and
        // maximum alike and drops out of the difference.
        float minU = FLT_MAX, maxU = -FLT_MAX, minV = FLT_MAX, maxV = -FLT_MAX;
        for (float3 const& q : points) {
            float3 const d = sub(q, O);
            float const u = dot(d, U), v = dot(d, V);
            minU = std::fmin(minU, u);
            maxU = std::fmax(maxU, u);
            minV = std::fmin(minV, v);
            maxV = std::fmax(maxV, v);
        }
        TangentFrame const frame(n, U);
        setFrame(state.boxFrame, frame.tangent, frame.bitangent, n, c);
        state.boxSize = double3{(maxU - minU) * 0.5, (maxV - minV) * 0.5, 0.0};
        return;
    }
    // All other kinds, none included, take the oriented bounding box of the points, read in place
    // through the view.
    BufRefT<math::Pos3f> view;
    view.ptr = points.data;
    view.count = points.size;
    view.stride = sizeof(float3);
    math::Vec3d extents;
    ComputeOrientedBbox(view, state.boxFrame, extents);
    state.boxSize = double3{extents[0], extents[1], extents[2]};
}

void Mesh::applyType()
{
    // Cleared on each call so that a flag set for one kind does not linger after a switch to
    // another.
    emissionUnsupported = false;
    coneApertureTest = false;
    ProxyKind const kind = kindOf(state);
    bool made = false;
    // The surface is replaced only when the string changes, and dropped if the new one names no
    // shape. The casts below rely on this: the surface's class follows renderAs.
    if (state.renderAs != previousState.renderAs) {
        proxy = makeProxy(kind);
        made = proxy != nullptr;
    }
    if (kind == ProxyKind::none || !proxy)
        return;

    double3 const s = state.boxSize;
    Bbox box = proxy->bounds;
    // A new surface counts as changed even if its defaults equal the wanted size, because its
    // bounds have yet to be set.
    bool changed = made;
    switch (kind) {
    case ProxyKind::box:
    case ProxyKind::cove: {
        auto& surface = static_cast<BevelBoxSurface&>(*proxy);
        // boxSize holds half-extents while the surface takes full lengths: 1.5 becomes 3.
        float3 const size{float(2.0 * s.x), float(2.0 * s.y), float(2.0 * s.z)};
        auto const radius = static_cast<float>(state.radius);
        bool const relative = state.rounding.compareNoCase(String("relative")) == 0;
        auto const top = kind == ProxyKind::box ? BevelBox::topFaceOn : BevelBox::topFaceRoundingOnly;
        if (changed || !sameBox(surface, size, radius, relative, top)) {
            surface.set(size, radius, relative, top);
            surface.computeBoundingBox(box);
            changed = true;
        }
        emissionUnsupported = true;
        break;
    }
    case ProxyKind::sphere: {
        auto& surface = static_cast<SphereSurface&>(*proxy);
        // The mean of the x and y half-extents; z plays no part. Half-extents 1, 3, 9 give radius
        // 2.
        auto const r = static_cast<float>((s.x + s.y) * 0.5);
        if (changed || surface.radius != r || surface.centre.x != 0.f || surface.centre.y != 0.f ||
            surface.centre.z != 0.f) {
            surface.centre = float3{0.f, 0.f, 0.f};
            surface.radius = r;
            box = Bbox{{-r, -r, -r}, {r, r, r}};
            changed = true;
        }
        break;
    }
    case ProxyKind::cylinder: {
        auto& surface = static_cast<CylinderSurface&>(*proxy);
        auto const r = static_cast<float>((s.x + s.y) * 0.5);
        auto const h = static_cast<float>(2.0 * s.z);
        if (changed || surface.radius != r || surface.height != h) {
            surface.radius = r;
            surface.height = h;
            surface.computeBoundingBox(box);
            changed = true;
        }
        break;
    }
    case ProxyKind::plane: {
        auto& surface = static_cast<QuadSurface&>(*proxy);
        auto const w = static_cast<float>(2.0 * s.x);
        auto const h = static_cast<float>(2.0 * s.y);
        if (changed || surface.width != w || surface.height != h) {
            surface.width = w;
            surface.height = h;
            box = Bbox{{-w * 0.5f, -h * 0.5f, -0.f}, {w * 0.5f, h * 0.5f, 0.f}};
            changed = true;
        }
        coneApertureTest = true;
        break;
    }
    case ProxyKind::disk: {
        auto& surface = static_cast<DiskSurface&>(*proxy);
        auto const r = static_cast<float>((s.x + s.y) * 0.5);
        if (changed || surface.radius != r) {
            surface.radius = r;
            box = Bbox{{-r, -r, 0.f}, {r, r, 0.f}};
            changed = true;
        }
        coneApertureTest = true;
        break;
    }
    case ProxyKind::none:
        break;
    }
    // An unchanged surface keeps its bounds and is not marked dirty, so repeated calls with the
    // same settings ask for no rebuild.
    if (changed) {
        proxy->bounds = box;
        proxy->embreeDirty = true;
    }
    bounds = proxy->bounds;
}

bool Mesh::createOrUpdateAsGrid()
{
    HeightMap map;
    tq::Path const file(node.asPath(), true);
    if (file.type() == 1) {
        map.loadImage(file.canonical(), node);
    } else {
        map.createGaussian(1024, 1024, 120087, 0.0f, 0.01f, 64.0f, 1.5f);
    }
    // The grid is described by triangles alone, so polygons from an earlier build must go;
    // triangleList then borrows the new triangles.
    polygons.free();
    Geometry::HeightmapToMesh(points, normals, tangents, uvs, triangles, map, false);
    state.uvChannels = 1;
    state.appliedSubdivLevel = 0;
    // The local box comes from the points: a grid has no polygons to visit.
    Bbox box = Bbox::empty();
    // Folding from the empty box lets the first point set both corners; with no points the box
    // stays empty.
    for (float3 const& p : points) {
        box.min = float3{std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
        box.max = float3{std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
    }
    bounds = box;
    valid = true;
    return true;
}

} // namespace tq::quelt
