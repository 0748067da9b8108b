// Copies the inputs of a path's leaf node into its surface. Analytic shapes
// compare the new parameters with the stored ones, so an unchanged surface
// keeps its Embree scene.

#include "engine/scene/scene.h"
#include "engine/util/math_constants.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <algorithm>

namespace tq::quelt {

namespace {

bool isType(quelt_sdk::Node const& node, char const* type)
{
    return node.isTypeOf(String(type));
}

quelt_sdk::Input in(quelt_sdk::Node const& node, char const* name)
{
    return node.findInput(String(name));
}

// Sizes are narrowed to float here, before any comparison. The surfaces store floats, so an
// unchanged input yields exactly the stored value and passes for unchanged in the equality tests
// below.
float real(quelt_sdk::Node const& node, char const* name)
{
    return static_cast<float>(in(node, name).asReal(true, nullptr));
}

// The arguments are half extents: the box is centred on the origin and has no thickness in z.
void setFlatBounds(Surface& s, float rx, float ry)
{
    s.bounds = Bbox{{-rx, -ry, 0.f}, {rx, ry, 0.f}};
}

// Disks, disk-shaped area lights, spot lights and directional lights all end here. The early
// return also skips the bounds, so radius and bounds must only change together; code that set the
// radius alone would leave stale bounds that this test never corrects.
void updateDisk(DiskSurface& disk, float r)
{
    if (r == disk.radius)
        return;
    disk.radius = r;
    setFlatBounds(disk, r, r);
    disk.embreeDirty = true;
}

// A polygon lies within its circumscribed circle, so it takes a disk's
// bounds; a change of radius or sides needs a new Embree scene.
void updatePolygon(PolygonalSurface& polygon, float r, std::uint32_t sides)
{
    // Six sides give 2π/6, about 1.047 radians per sector. Fewer than three sides make no polygon
    // and get 0, which also avoids dividing by zero.
    float const angle = sides >= 3 ? twoPiF / static_cast<float>(sides) : 0.f;
    bool const changed = r != polygon.radius || sides != polygon.sides;
    polygon.radius = r;
    polygon.sides = sides;
    polygon.sectorAngle = angle;
    if (!changed)
        return;
    setFlatBounds(polygon, r, r);
    polygon.embreeDirty = true;
}

// Takes doubles and full edge lengths. Both are raised to at least 0.001, so a zero or negative
// size still gives a quad with area. The bounds take half of each: a 2 by 4 quad spans -1 to 1 in
// x and -2 to 2 in y.
void updateQuad(QuadSurface& quad, double sizeX, double sizeY)
{
    float const x = static_cast<float>(std::max(sizeX, 0.001));
    float const y = static_cast<float>(std::max(sizeY, 0.001));
    // Compares the clamped values, as those are what is stored: a size of 0 is kept as 0.001 and
    // counts as unchanged on the next update.
    if (x == quad.width && y == quad.height)
        return;
    quad.embreeDirty = true;
    quad.width = x;
    quad.height = y;
    setFlatBounds(quad, x * 0.5f, y * 0.5f);
}

void updateBox(BevelBoxSurface& surface, quelt_sdk::Node const& leaf)
{
    float3 const size{real(leaf, "sizeX"), real(leaf, "sizeY"), real(leaf, "sizeZ")};
    float const radius = real(leaf, "radius");
    String const top = in(leaf, "topFace").asString(true, nullptr);
    String const rounding = in(leaf, "rounding").asString(true, nullptr);
    // The match ignores case, and any other string, an empty one included, selects 0. The number
    // is cast straight to BevelBox::EnumTopFace, so these values must stay in step with that enum.
    std::uint32_t const topFace = top.compareNoCase(String("roundingOnly")) == 0 ? 1u
                                  : top.compareNoCase(String("off")) == 0        ? 2u
                                                                                 : 0u;
    bool const relative = rounding.compareNoCase(String("relative")) == 0;
    BevelBox const& box = surface;
    if (size.x == box.size.x && size.y == box.size.y && size.z == box.size.z && radius == box.radius &&
        relative == box.relative && topFace == box.topFace)
        return;
    surface.embreeDirty = true;
    // The new parameters must be stored first, because the bounds are then computed from the
    // surface's own state.
    surface.set(size, radius, relative, static_cast<BevelBox::EnumTopFace>(topFace));
    surface.computeBoundingBox(surface.bounds);
}

} // namespace

// The result and `ok` report different things. False means the leaf has no surface to use here,
// either a sun or a node without a registered one. A failed emitter or an unknown type returns
// true and clears `ok`. Nothing here sets `ok` to true, so the caller must do so beforehand.
// `material` goes both ways: area lights read it to find an assigned emitter, and light branches
// replace it.
bool Scene::updateSurface(quelt_sdk::Path path, quelt_sdk::NodeVector& invalidMeshes,
                          quelt_sdk::NodeVector& updatedMeshes, Material const*& material, bool& ok)
{
    quelt_sdk::Node const leaf = path.leaf();
    // The environment draws the sun, and a blob system makes no surface:
    // neither is a missing surface.
    if (isType(leaf, "sun"))
        return false;
    if (isType(leaf, "blobSystem"))
        return true;

    Surface* surface = leaf.isNull() ? nullptr : surfacesByNode.at(leaf);
    if (surface == nullptr) {
        logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    surface->node = leaf;
    // Clip planes act through the scene's clip records, not as surfaces.
    if (dynamic_cast<PendingSurface const*>(surface) != nullptr && !isType(leaf, "clipPlane"))
        PendingSurface::reportNotBuilt(leaf);

    // From here on the node type alone picks the class, through unchecked static casts. The
    // surface registered for a leaf must therefore have been built for that type and, for an area
    // light, for its current shape.
    if (isType(leaf, "mesh") || isType(leaf, "gridSurface")) {
        auto& mesh = static_cast<Mesh&>(*surface);
        // Several paths can end in the same mesh. The first one builds it and the list stops the
        // others from repeating that; the validity and grass steps below still run for each path.
        if (!updatedMeshes.contains(leaf)) {
            updatedMeshes.push_back(leaf);
            mesh.createOrUpdate(path, interactiveMode);
        }
        // An invalid mesh is reported through the list alone: `ok` stays as it was and the result
        // is still true.
        if (!mesh.valid) {
            invalidMeshes.push_back(leaf);
            return true;
        }
        if (!mesh.state.renderAsMesh()) {
            if (Surface* grass = grassByNode.at(leaf)) {
                ds::Vector<Intersector*> doomed;
                doomed.push_back(grass);
                removeIntersectors(doomed);
            }
            return true;
        }
        quelt_sdk::Node const grass = in(leaf, "grass").asNode(false, nullptr);
        if (grass.isNull())
            return true;
        // Random-number nodes that feed the mesh are prepared before the
        // blades are scattered.
        for (quelt_sdk::Node dep : leaf.dependencies(false, false))
            if (isType(dep, "random"))
                dep.nodePrep();
        Vector<float3, true> positions;
        Vector<TangentFrame, true> frames;
        Vector<float2, true> coordinates;
        // Fills three arrays that describe the same blades, which createOrUpdate then takes
        // together.
        mesh.scatterElements(positions, frames, coordinates, in(grass, "density"), in(grass, "maxBlades"));
        // The mesh node is the key, so later updates refill the same Grass object instead of
        // adding another.
        auto* blades = static_cast<Grass*>(grassByNode.at(leaf));
        if (blades == nullptr) {
            blades = addGrass();
            if (blades == nullptr)
                return true;
            grassByNode.set(leaf, blades);
        }
        blades->createOrUpdate(path, grass, positions, frames, coordinates);
        return true;
    }
    if (isType(leaf, "spheres")) {
        static_cast<Spheres&>(*surface).createOrUpdate(leaf);
        return true;
    }
    if (isType(leaf, "disk")) {
        updateDisk(static_cast<DiskSurface&>(*surface), real(leaf, "radius"));
        return true;
    }
    if (isType(leaf, "polygon")) {
        updatePolygon(static_cast<PolygonalSurface&>(*surface), real(leaf, "radius"),
                      static_cast<std::uint32_t>(in(leaf, "sides").asUInt(true, nullptr)));
        return true;
    }
    if (isType(leaf, "cylinder")) {
        auto& cylinder = static_cast<CylinderSurface&>(*surface);
        float const r = real(leaf, "radius");
        float const h = real(leaf, "height");
        if (r != cylinder.radius || h != cylinder.height) {
            cylinder.embreeDirty = true;
            cylinder.radius = r;
            cylinder.height = h;
            cylinder.computeBoundingBox(cylinder.bounds);
        }
        return true;
    }
    if (isType(leaf, "sphere")) {
        auto& sphere = static_cast<SphereSurface&>(*surface);
        float const r = real(leaf, "radius");
        if (r != sphere.radius) {
            sphere.radius = r;
            // Only the radius comes from the node; the bounds are built around the stored centre.
            // With centre x = 1 and radius 2, x runs from -1 to 3.
            float3 const c = sphere.centre;
            sphere.bounds = Bbox{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
            sphere.embreeDirty = true;
        }
        return true;
    }
    if (isType(leaf, "box")) {
        updateBox(static_cast<BevelBoxSurface&>(*surface), leaf);
        return true;
    }
    if (isType(leaf, "plane")) {
        updateQuad(static_cast<QuadSurface&>(*surface), in(leaf, "sizeX").asReal(true, nullptr),
                   in(leaf, "sizeY").asReal(true, nullptr));
        return true;
    }
    if (isType(leaf, "fractal")) {
        static_cast<FractalSurface&>(*surface).createOrUpdate(leaf);
        return true;
    }
    if (isType(leaf, "clipPlane")) {
        static_cast<ClipPlane&>(*surface).createOrUpdate(leaf);
        return true;
    }
    if (isType(leaf, "areaLight")) {
        double const sizeX = std::max(in(leaf, "sizeX").asReal(true, nullptr), 0.001);
        double const sizeY = std::max(in(leaf, "sizeY").asReal(true, nullptr), 0.001);
        auto const sides = static_cast<std::uint32_t>(in(leaf, "sides").asUInt(true, nullptr));
        String const shape = in(leaf, "shape").asString(false, nullptr);
        // Disk and polygon lights fit inside the shorter side: sizes 2 and 1 give a radius of 0.5.
        // Since both sizes are already clamped, the radius cannot reach zero.
        float const r = static_cast<float>(0.5 * std::min(sizeX, sizeY));
        if (shape.compareNoCase(String("disk")) == 0)
            updateDisk(static_cast<DiskSurface&>(*surface), r);
        else if (shape.compareNoCase(String("polygon")) == 0)
            updatePolygon(static_cast<PolygonalSurface&>(*surface), r, sides);
        else
            updateQuad(static_cast<QuadSurface&>(*surface), sizeX, sizeY);

        // A user-assigned emitter stays, and no hidden emitter is touched.
        if (material != nullptr && !material->node.isNull() && isType(material->node, "emitter"))
            return true;
        // The derived name is how later updates find the emitter again: a light "key" owns
        // "key_e", which is created once and then reused.
        String const name = leaf.name() + String("_e");
        quelt_sdk::Node emitter = sdkScene.findNode(name);
        if (emitter.isNull())
            emitter = sdkScene.createNode(String("emitter"), name, String());
        if (emitter.isNull()) {
            logError("Cannot create the emitter of %s.", leaf.name().buf());
            ok = false;
            return true;
        }
        quelt_sdk::Input const color = in(leaf, "color");
        in(emitter, "color").set(color.asRgba(true, nullptr));
        in(emitter, "falloff").set(in(leaf, "falloff").asString(false, nullptr));
        // The emitter mirrors the light's colour link as well as its value. Without the
        // disconnect, it would keep following a source that the light no longer uses.
        if (color.connected())
            in(emitter, "color").connect(color.output());
        else
            in(emitter, "color").disconnect();
        bool const byArea =
            in(leaf, "output").asString(true, nullptr).compareNoCase(String("scaleByArea")) == 0;
        in(emitter, "unit").set(String(byArea ? "lux" : "lumen"));
        // An intensity of 100 with a multiplier of 0.5 gives an energy of 400.
        double const energy =
            in(leaf, "intensity").asReal(true, nullptr) * 8.0 * in(leaf, "multiplier").asReal(true, nullptr);
        in(emitter, "energy").set(energy);
        // Follows the input writes, so the material is updated from a finished emitter.
        material = addMaterial(emitter);
        updateMaterial(emitter);
        return true;
    }
    if (isType(leaf, "pointLight") || isType(leaf, "iesLight")) {
        material = addMaterial(leaf);
        return true;
    }
    if (isType(leaf, "spotLight")) {
        // A mirrored scene (negative z scale) still shrinks the spot by the
        // magnitude of its scale.
        double const sz = sdkScene.scale().z();
        // A z scale of -2 gives k = 0.5, so a radius of 4 becomes 2. A zero scale gives k = 0
        // instead of a division by zero, and the lower limit of 1e-6 then keeps the radius
        // positive.
        double const k = sz != 0.0 ? 1.0 / (sz < 0.0 ? -sz : sz) : 0.0;
        float const r = static_cast<float>(std::max(in(leaf, "radius").asReal(true, nullptr) * k, 1e-6));
        updateDisk(static_cast<DiskSurface&>(*surface), r);
        material = addMaterial(leaf);
        return true;
    }
    if (isType(leaf, "directionalLight")) {
        // The radius is constant, so once it is stored, later updates leave the disk and its
        // Embree scene alone.
        updateDisk(static_cast<DiskSurface&>(*surface), 1.f);
        material = addMaterial(leaf);
        return true;
    }
    logError("Unknown procedural type: %s", leaf.type().buf());
    ok = false;
    return true;
}

} // namespace tq::quelt
