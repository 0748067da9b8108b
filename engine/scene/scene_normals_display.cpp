// A developer display that makes the shading frames of one mesh visible in
// the render itself: thin coloured rods, instances of the marker cylinder in
// intersector slot 1, one per vertex normal at each corner of an element or
// one per axis of the tangent frame of each element. It runs as one step of
// the preparation, only after a structural change, and only for the first
// suitable mesh instance.
//
// Each such preparation shows one set of rods: the set of the previous
// preparation goes first. A full geometry pass would drop it as stale, but a
// transform-only update keeps every instance, so without this the rods would
// pile up with each transform edit.

#include "engine/scene/scene.h"

#include "engine/geometry/mesh.h"
#include "engine/materials/material_lambert.h"

#include "core/containers/small_vector_math.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>

namespace tq::quelt {

namespace {

// Red, green, blue and yellow: corners in element order, or the tangent,
// bitangent and normal axes.
struct MarkerColour {
    char const* name;
    double r, g, b;
};
constexpr MarkerColour markerColours[4] = {
    {"__r__mat__", 0.6, 0.0, 0.0},
    {"__g__mat__", 0.0, 0.6, 0.0},
    {"__b__mat__", 0.0, 0.0, 0.6},
    {"__y__mat__", 0.6, 0.6, 0.0},
};

Matrix4d multiply(Matrix4d const& a, Matrix4d const& b)
{
    Matrix4d r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

Matrix4d translation(double3 const& t)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][3] = t.x;
    m.m[1][3] = t.y;
    m.m[2][3] = t.z;
    return m;
}

Matrix4d uniformScale(double s)
{
    Matrix4d m = Matrix4d::identity();
    m.m[0][0] = s;
    m.m[1][1] = s;
    m.m[2][2] = s;
    return m;
}

// The rotation whose columns are a, b and c: the cylinder's axis, its local
// z, ends up along c.
Matrix4d columns(double3 const& a, double3 const& b, double3 const& c)
{
    Matrix4d m = Matrix4d::identity();
    double3 const cols[3] = {a, b, c};
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] = cols[j].x;
        m.m[1][j] = cols[j].y;
        m.m[2][j] = cols[j].z;
    }
    return m;
}

// A rod of length s from `base` along the rotation's third column: the
// cylinder (z from -0.5 to 0.5) is first shifted to span 0..1 along its axis.
Matrix4d rodTransform(Matrix4d const& placement, double3 const& base, Matrix4d const& rotation, double s)
{
    Matrix4d const local = multiply(
        multiply(multiply(translation(base), rotation), uniformScale(s)), translation(double3{0.0, 0.0, 0.5}));
    return multiply(placement, local);
}

// The frame of a normal rod: any rotation that carries the axis onto n.
Matrix4d normalRotation(double3 const& n)
{
    auto near = [](double v, double target) { return std::fabs(v - target) <= 1e-12; };
    bool const alongY = near(n.x, 0.0) && near(n.z, 0.0) && (near(n.y, 1.0) || near(n.y, -1.0));
    double3 const reference = alongY ? double3{1.0, 0.0, 0.0} : double3{0.0, 1.0, 0.0};
    double3 const t = normalize(cross(n, reference));
    double3 const b = cross(t, n);
    return columns(t, b, n);
}

bool finiteNonZero(double3 const& v)
{
    double const l = length(v);
    return std::isfinite(l) && l > 0.0;
}

// The first instance of the scene's own whose surface is a mesh node's mesh
// and, when normals are to be drawn, has vertex normals.
Instance* chooseMeshInstance(List<Instance> const& instances, bool wantNormals, Mesh*& mesh)
{
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance* instance = instances[i];
        if (instance == nullptr || instance->intersector == nullptr)
            continue;
        quelt_sdk::Node const node = instance->intersector->node;
        if (node.isNull() || !node.isTypeOf(String("mesh")))
            continue;
        auto* candidate = dynamic_cast<Mesh*>(instance->intersector);
        if (candidate == nullptr || (wantNormals && candidate->normals.size == 0))
            continue;
        mesh = candidate;
        return instance;
    }
    return nullptr;
}

// The mesh's elements as the display sees them: the grid's triangle list,
// or else the polygons, of which those marked as triangles (third and fourth
// index equal) are used when there are any, and all of them as quads when
// there are none.
struct Element {
    std::uint32_t index; // the element as the mesh's hits name it
    std::uint32_t corners[4];
};

ds::Vector<Element> displayElements(Mesh const& mesh, bool& triangles)
{
    ds::Vector<Element> out;
    if (mesh.triangles.size != 0) {
        triangles = true;
        for (std::uint64_t e = 0; e < mesh.triangles.size; ++e) {
            uint3 const t = mesh.triangles[e];
            out.push_back(Element{static_cast<std::uint32_t>(e), {t.x, t.y, t.z, t.z}});
        }
        return out;
    }
    triangles = false;
    for (std::uint64_t e = 0; e < mesh.polygons.size && !triangles; ++e)
        triangles = mesh.polygons[e].z == mesh.polygons[e].w;
    for (std::uint64_t e = 0; e < mesh.polygons.size; ++e) {
        uint4 const p = mesh.polygons[e];
        if (triangles && p.z != p.w)
            continue;
        out.push_back(Element{static_cast<std::uint32_t>(e), {p.x, p.y, p.z, p.w}});
    }
    return out;
}

} // namespace

void Scene::drawNormalsOrTangentFrameMarkers()
{
    Intersector* cylinder = intersectors.size > 1 ? intersectors[1] : nullptr;
    if (cylinder == nullptr)
        return;

    // The previous preparation's rods go first; they are the only scene
    // instances on the marker cylinder and were never entered by hash.
    std::uint64_t kept = reservedInstanceSlots;
    for (std::uint64_t i = reservedInstanceSlots; i < instances.size; ++i) {
        Instance* instance = instances[i];
        if (instance != nullptr && instance->intersector == cylinder) {
            delete instance;
            continue;
        }
        if (instance != nullptr)
            instance->index = static_cast<Index>(kept);
        instances[kept++] = instance;
    }
    if (kept < instances.size)
        instances.size = kept;

    bool const normals = drawNormals();
    Mesh* mesh = nullptr;
    Instance* const chosen = chooseMeshInstance(instances, normals, mesh);
    if (chosen == nullptr)
        return;

    Material const* colours[4] = {};
    for (int c = 0; c < 4; ++c) {
        quelt_sdk::Node node = sdkScene.findNode(String(markerColours[c].name));
        if (node.isNull()) {
            node = sdkScene.createNode(String("lambert"), String(markerColours[c].name), String());
            if (node.isNull())
                return;
            node[String("reflectance")] =
                math::Rgbad{markerColours[c].r, markerColours[c].g, markerColours[c].b, 1.0};
        }
        colours[c] = findOrAddMaterial<MaterialLambert>(node);
        if (colours[c] == nullptr)
            return;
    }

    quelt_sdk::Input const flipInput = mesh->node.findInput(String("flipNormals"));
    bool const flip = !flipInput.isNull() && flipInput.asBool(false);

    // Copies of what the rods need: adding instances may move the list.
    quelt_sdk::Path const path = chosen->path;
    std::uint64_t const base = chosen->hash;
    Matrix4d const placement = chosen->matrix;
    ElementMaterials const noElementMaterials;

    auto addRod = [&](std::uint64_t id, Matrix4d const& rotation, double3 const& at, double s, int colour) {
        addOrUpdateInstance(path, id, *cylinder, rodTransform(placement, at, rotation, s), *colours[colour],
                            noElementMaterials, true, true);
    };

    bool triangles = false;
    ds::Vector<Element> const elements = displayElements(*mesh, triangles);
    std::uint32_t const corners = triangles ? 3 : 4;
    std::uint64_t const pointCount = mesh->points.size;
    auto hasPoint = [&](std::uint32_t v) { return v < pointCount; };

    if (normals) {
        double3 const diagonal = sub(widen(mesh->bounds.max), widen(mesh->bounds.min));
        double const s = 0.1 * 0.5 * length(diagonal);
        for (std::uint64_t e = 0; e < elements.size(); ++e) {
            for (std::uint32_t k = 0; k < corners; ++k) {
                std::uint32_t const v = elements[e].corners[k];
                // A corner whose vertex has no position or no normal gets no
                // rod: the arrays may be shorter than the indices reach.
                if (!hasPoint(v) || v >= mesh->normals.size)
                    continue;
                double3 n = widen(mesh->normals[v]);
                if (!finiteNonZero(n))
                    continue;
                n = normalize(flip ? scale(n, -1.0) : n);
                addRod(base + corners * e + k + 1, normalRotation(n), widen(mesh->points[v]), s, static_cast<int>(k));
            }
        }
        return;
    }

    for (std::uint64_t e = 0; e < elements.size(); ++e) {
        Element const& element = elements[e];
        bool complete = true;
        for (std::uint32_t k = 0; k < 4; ++k)
            complete = complete && hasPoint(element.corners[k]);
        if (!complete)
            continue;

        double3 n{};
        double3 at{};
        double s = 0.0;
        float2 uv{};
        if (triangles) {
            double3 const p0 = widen(mesh->points[element.corners[0]]);
            double3 const p1 = widen(mesh->points[element.corners[1]]);
            double3 const p2 = widen(mesh->points[element.corners[2]]);
            double3 const c = cross(sub(p1, p0), sub(p2, p0));
            n = length(c) < 1e-24 ? double3{0.0, 0.0, 1.0} : normalize(c);
            double const half = std::sqrt(2.0) / 2.0;
            at = add(scale(p0, 1.0 - half), scale(add(p1, p2), half / 2.0));
            s = 0.25 * length(sub(p1, p0));
            uv = float2{0.25f, 0.25f};
        } else {
            float3 point{};
            float3 normal{};
            mesh->computeSampleAsQuad(point, normal, float2{0.5f, 0.5f}, element.index);
            n = widen(normal);
            at = widen(point);
            float3 q[3];
            float2 const st[3] = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}};
            for (int i = 0; i < 3; ++i)
                mesh->computeSampleAsQuad(q[i], st[i], element.index);
            double const d01 = length(sub(widen(q[0]), widen(q[1])));
            double const d02 = length(sub(widen(q[0]), widen(q[2])));
            double const d12 = length(sub(widen(q[1]), widen(q[2])));
            s = 0.25 * std::fmax(d01, std::fmax(d02, d12));
            uv = float2{0.5f, 0.5f};
        }

        Impact impact;
        impact.distance = 1.0;
        impact.normal = float3{float(n.x), float(n.y), float(n.z)};
        impact.uv = uv;
        impact.element = element.index;
        impact.instance = noIndex;
        float4 const tangent = mesh->onComputeTangent(impact, Matrix4d::identity(), 0);
        TangentFrame const frame(impact.normal, tangent);
        double3 const N = widen(frame.normal);
        double3 const T = widen(frame.tangent);
        double3 const B = widen(frame.bitangent);

        std::uint64_t const first = base + 3 * e;
        addRod(first + 1, columns(B, N, T), at, s, 0);
        addRod(first + 2, columns(N, T, B), at, s, 1);
        addRod(first + 3, columns(T, B, N), at, s, 2);
    }
}

} // namespace tq::quelt
