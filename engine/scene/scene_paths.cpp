// Visible paths become instances. Every instance is known by a hash derived
// from its path's hash, so an update re-points the existing instance instead
// of making a new one, and the geometry pass drops the instances whose hashes
// no path claimed.

#include "engine/scene/scene.h"

#include "core/system/tq_logging.h"
#include "core/math/tq_matrix_ops.h"
#include "core/system/tq_logprogress.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/scene/queries/scenepath.h"

#include <algorithm>
#include <unordered_set>

namespace tq::quelt {

namespace {

// All bits set. It is passed to path.transform where no single element is meant, and it tells
// makeGrass that the owner is a plain path, since instancer elements count up from 0.
constexpr std::uint64_t noElement = ~std::uint64_t(0);

// A null node gives false, so callers can test leaves and query results without checking them
// first.
bool isType(quelt_sdk::Node const& node, char const* type)
{
    return !node.isNull() && node.isTypeOf(String(type));
}

// Mixes v into seed with wrapping unsigned arithmetic. The arguments are not interchangeable:
// combine(1, 0) gives 0x9E3779F8, while combine(0, 1) gives 0x9E3779BA. Instances are found again
// by these values, so getPathHashes and addOrUpdateInstance must combine the same parts in the
// same order.
unsigned long long combine(unsigned long long seed, unsigned long long v)
{
    return seed ^ (v + 0x9E3779B9ull + (seed << 6) + (seed >> 2));
}

// A null object or a missing name yields a null Input, so lookups can be chained and checked once
// at the end.
quelt_sdk::Input member(quelt_sdk::Input const& object, char const* name)
{
    return !object.isNull() && object.hasInput(String(name)) ? object.input(String(name)) : quelt_sdk::Input();
}

// The first instancer on the path, root first ("scatter" is one).
quelt_sdk::Node instancerOf(quelt_sdk::Path const& path)
{
    for (quelt_sdk::Node const& node : path.nodes())
        if (isType(node, "instancer"))
            return node;
    return quelt_sdk::Node();
}

// The number of 4x4 float matrices in the instancer's first step: both the
// hash list and the instance making count whole matrices, so they agree
// whatever the buffer's element type.
std::uint64_t matrixCount(quelt_sdk::Node const& instancer, bool evaluate)
{
    // Missing or empty steps, or a first step without instances, count as zero elements. Only step
    // 0 is consulted, whatever the number of steps.
    quelt_sdk::Input const steps = instancer.findInput(String("steps"));
    if (steps.isNull() || steps.inputCount() == 0)
        return 0;
    quelt_sdk::Input const instances = member(steps.input(0ull), "instances");
    if (instances.isNull())
        return 0;
    BufRef const buffer = instances.asBuffer(evaluate, nullptr);
    // A buffer whose type reports no size is measured by its stride instead; if that is zero too,
    // the count comes out as 0.
    std::uint64_t const size = buffer.typeSize() != 0 ? buffer.typeSize() : buffer.stride;
    // Counts bytes, 64 to a matrix: 48 floats (48 * 4 / 64) and 12 float4 (12 * 16 / 64) both give
    // 3. A trailing partial matrix is dropped by the integer division.
    return buffer.count * size / 64;
}

// The hash of the mesh leaf's grass node, when it has one.
bool grassHash(quelt_sdk::Node const& leaf, quelt_sdk::Node* grass, unsigned long long& hash)
{
    // Only mesh leaves can carry grass. On a false return neither output is written, so callers
    // must initialise hash themselves.
    if (!isType(leaf, "mesh"))
        return false;
    quelt_sdk::Node const g = leaf.findInput(String("grass")).asNode(false, nullptr);
    if (g.isNull())
        return false;
    if (grass != nullptr)
        *grass = g;
    hash = g.hash(StringVector());
    return true;
}

void takeOut(ds::Vector<unsigned long long>& stale, unsigned long long hash)
{
    // std::remove moves the survivors to the front and returns their new end; popping back to that
    // point trims the rest. Every copy of the hash goes, and a hash that is not in the list
    // changes nothing. The loop compares raw pointers, so it relies on pop_back leaving the
    // storage where it is.
    unsigned long long* end = std::remove(stale.begin(), stale.end(), hash);
    while (stale.end() != end)
        stale.pop_back();
}

// Takes many hashes out of the stale list in one pass: an instancer of n
// elements would otherwise walk the list n times.
void takeOut(ds::Vector<unsigned long long>& stale, std::unordered_set<unsigned long long> const& hashes)
{
    if (hashes.empty() || stale.empty())
        return;
    unsigned long long* end = std::remove_if(stale.begin(), stale.end(),
                                             [&](unsigned long long h) { return hashes.count(h) != 0; });
    while (stale.end() != end)
        stale.pop_back();
}

void takeOut(ds::Vector<unsigned long long>& stale, ds::Vector<unsigned long long> const& hashes)
{
    // A path without an instancer has one hash, or two with grass, so direct passes over the list
    // avoid building a set for the common case.
    if (hashes.size() <= 2) {
        for (unsigned long long const h : hashes)
            takeOut(stale, h);
        return;
    }
    takeOut(stale, std::unordered_set<unsigned long long>(hashes.begin(), hashes.end()));
}

} // namespace

// Lists the hashes the path's instances should have, whether or not those instances exist yet.
// Without an instancer that is h, plus combine(h, g) for grass. With one, h itself is not listed:
// two elements with grass give four hashes, each element followed by its grass. Any change to this
// scheme must be made in addOrUpdateInstance as well, or clean paths would fail to claim their
// instances.
ds::Vector<unsigned long long> Scene::getPathHashes(quelt_sdk::Path path) const
{
    ds::Vector<unsigned long long> hashes;
    if (path.isNull())
        return hashes;
    quelt_sdk::Node const leaf = path.leaf();
    unsigned long long const h = path.hash();
    unsigned long long g = 0;
    bool const hasGrass = grassHash(leaf, nullptr, g);
    quelt_sdk::Node const instancer = instancerOf(path);
    if (instancer.isNull()) {
        hashes.push_back(h);
        if (hasGrass)
            hashes.push_back(combine(h, g));
        return hashes;
    }
    std::uint64_t const n = matrixCount(instancer, false);
    for (std::uint64_t i = 0; i < n; ++i) {
        unsigned long long const hi = combine(h, i);
        hashes.push_back(hi);
        if (hasGrass)
            hashes.push_back(combine(hi, g));
    }
    return hashes;
}

// Refreshes the flags of the path's existing instances and claims their hashes. It returns false
// only for a null path; finding no instance still counts as success.
bool Scene::updateVisibility(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale)
{
    if (path.isNull())
        return false;
    quelt_sdk::Node const parent = path.parent(0);
    bool const visible = path.visible();
    ds::Vector<unsigned long long> found;
    for (unsigned long long const h : getPathHashes(path)) {
        Instance* inst = instancesByHash.at(h);
        // A hash without an instance is not claimed here.
        if (inst == nullptr)
            continue;
        found.push_back(h);
        // No material lookup happens here, so the material-found bit is carried over from the old
        // flags; otherwise a visibility change would reset it.
        inst->flags = Instance::ComputeFlags(parent, visible, (inst->flags & instanceMaterialFound) != 0);
    }
    takeOut(stale, found);
    return true;
}

// Brings one path up to date: claim its hashes, resolve its materials, prepare its surface, then
// make or update its instances. Every exit returns true, so the return value does not tell success
// from failure; problems show up in the log and, for some, in ok.
bool Scene::addOrUpdatePath(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale,
                            quelt_sdk::NodeVector& builtMeshes, quelt_sdk::NodeVector& otherMeshes, bool worldDirty,
                            bool& ok)
{
    quelt_sdk::Node const leaf = path.leaf();
    if (leaf.isNull() || leaf.name().isEmpty()) {
        logError("The scene contains an unnamed piece of geometry.");
        return true;
    }
    // A clean path only has to claim its hashes so that its instances are kept. It still goes on
    // when the default or override material changed, because its material may then resolve
    // differently although the path itself did not change.
    if (!worldDirty && !path.dirty()) {
        takeOut(stale, getPathHashes(path));
        if (!defaultMaterialInfo.changed && !overrideMaterialInfo.changed)
            return true;
    }
    if (!updateVisibility(path, stale))
        return true;

    std::int32_t index = findMaterialIndex(path.material(), path.path());
    // Remembers the miss before index falls back to 0, so that the instance's flags can still tell
    // a fallback from a real match.
    bool const materialFound = index != -1;
    if (index == -1)
        index = 0;
    // An index past the end, or a negative one, which becomes huge in the cast, gives null here;
    // addOrUpdateInstance later puts materials[0] in its place.
    Material const* material =
        static_cast<std::uint64_t>(index) < materials.size ? materials[static_cast<std::uint64_t>(index)] : nullptr;

    // Per-element assignments come from the "materials" list on the path's parent. A bad entry is
    // skipped on its own and does not stop the others.
    ElementMaterials perElement;
    quelt_sdk::Node const parent = path.parent(0);
    quelt_sdk::Input const elements = parent.isNull() ? quelt_sdk::Input() : parent.findInput(String("materials"));
    std::uint64_t const elementCount = elements.isNull() ? 0 : elements.inputCount();
    for (std::uint64_t i = 0; i < elementCount; ++i) {
        quelt_sdk::Input const e = elements.input(i);
        quelt_sdk::Node const m = member(e, "material").asNode(false, nullptr);
        if (m.isNull())
            continue;
        if (!m.isTypeOf(String("material"))) {
            logError("Expected material node at %s, found '%s' '%s', skipping assignment.", e.path().buf(),
                     m.type().buf(), m.name().buf());
            continue;
        }
        quelt_sdk::Input const indices = member(e, "indices");
        BufRef const buffer = indices.isNull() ? BufRef() : indices.asBuffer(false, nullptr);
        std::uint64_t const size = buffer.typeSize() != 0 ? buffer.typeSize() : buffer.stride;
        // The number of 32-bit indices, again from bytes: three uint2 entries give 3 * 8 / 4 = 6.
        std::uint64_t const n = buffer.count * size / 4;
        if (n == 0)
            continue;
        // The override, when valid and applicable to this node, takes precedence over the node's
        // own entry in the material list.
        std::int32_t mi = overrideMaterialInfo.valid && useOverrideFor(m) ? overrideMaterialInfo.index
                                                                           : materialIndex(m);
        if (mi == -1) {
            logError("Material %s not found, will use default material.", m.name().buf());
            mi = 0;
        }
        // Also catches an empty material list, where even the fallback index 0 is out of range.
        if (static_cast<std::uint64_t>(mi) >= materials.size)
            continue;
        // Describes the same storage as buffer, retyped as tightly packed 32-bit indices; nothing
        // is converted.
        BufRefT<unsigned int> values;
        values.ptr = buffer.ptr;
        values.offset = buffer.offset;
        values.count = n;
        values.stride = sizeof(unsigned int);
        values.type = DataType::UInt32;
        perElement.set(materials[static_cast<std::uint64_t>(mi)], values);
        sayTangentFallback(path, materials[static_cast<std::uint64_t>(mi)], m);
    }
    sayTangentFallback(path, material, path.material());

    // The surface has to exist before the instance step, which looks it up in surfacesByNode and
    // gives up when it is absent.
    findOrCreateSurface(leaf, builtMeshes, ok);
    // The order matters: no instance is touched when the surface update fails, and the leaf is
    // marked clean only when both steps succeed.
    if (updateSurface(path, otherMeshes, builtMeshes, material, ok) &&
        addOrUpdateInstance(path, stale, material, perElement, materialFound, ok))
        quelt_sdk::Node(leaf).setDirty(false);
    return true;
}

// Turns one path into instances: one per matrix under an instancer, otherwise a single one for
// geometry or a light, with a grass instance beside each mesh that has grass. A hash leaves the
// stale list only once its instance exists, so a failed one stays listed. False means that the
// surface or any usable material was missing.
bool Scene::addOrUpdateInstance(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale,
                                Material const* material, ElementMaterials const& materialsPerElement,
                                bool materialFound, bool& ok)
{
    quelt_sdk::Node const leaf = path.leaf();
    unsigned long long const h = path.hash();
    quelt_sdk::Node const instancer = instancerOf(path);
    // An instancer without matrices makes nothing and claims nothing, so instances left from
    // earlier elements remain in the stale list.
    if (!instancer.isNull() && matrixCount(instancer, true) == 0)
        return true;

    // A blob system makes nothing, and has no surface to miss.
    if (isType(leaf, "blobSystem"))
        return true;
    Surface* surface = surfacesByNode.at(leaf);
    if (surface == nullptr) {
        logError("Intersector for node %s not found.", leaf.name().buf());
        return false;
    }
    if (material == nullptr) {
        if (materials.size == 0 || materials[0] == nullptr) {
            logError("Cannot get material for %s as there are zero materials.", path.path().buf());
            return false;
        }
        material = materials[0];
    }
    Matrix4d const m = Matrix4d::fromSdk(path.transform(0.0, noElement));

    // The grass instance of the path or element, made before its owner's.
    quelt_sdk::Node grass;
    unsigned long long g = 0;
    // Stays null when the leaf has no grass or no grass surface was built for it, and makeGrass
    // then does nothing.
    Surface* grassSurface = grassHash(leaf, &grass, g) ? grassByNode.at(leaf) : nullptr;
    // Grass without a material of its own uses its owner's. The error below is logged only when a
    // material node is set but cannot be resolved.
    Material const* grassMaterial = material;
    if (grassSurface != nullptr) {
        quelt_sdk::Node const gm = grass.findInput(String("material")).asNode(false, nullptr);
        std::int32_t const gi = findMaterialIndex(gm, path.path() + String("[\"grass\"].material"));
        if (gi != -1 && static_cast<std::uint64_t>(gi) < materials.size)
            grassMaterial = materials[static_cast<std::uint64_t>(gi)];
        else if (!gm.isNull())
            logError("Failed to find grass material %s.", gm.name().buf());
    }
    // Hashes of instancer elements, taken out of the stale list together.
    std::unordered_set<unsigned long long> claimed;
    // The owner is h for a plain path or the element's hash under an instancer, which gives the
    // same grass hashes as getPathHashes.
    auto makeGrass = [&](unsigned long long owner, Matrix4d const& matrix, std::uint64_t element) {
        if (grassSurface == nullptr)
            return;
        unsigned long long const hg = combine(owner, g);
        Instance* inst = addOrUpdateInstance(path, hg, *grassSurface, matrix, *grassMaterial, materialsPerElement,
                                             materialFound, false);
        if (inst == nullptr)
            return;
        inst->instancerIndex = element;
        // The overload that creates instances does not enter them by hash, so each caller in this
        // function does; the marker rods are deliberately left out of the map.
        instancesByHash.set(hg, inst);
        // A single hash is removed at once; those of instancer elements are gathered in claimed
        // and removed in one pass after the loop.
        if (element == noElement)
            takeOut(stale, hg);
        else
            claimed.insert(hg);
    };

    if (!instancer.isNull()) {
        auto const* internal = static_cast<quelt_sdk::impl::Path const*>(path.get());
        ds::Vector<math::Mat4d> const transforms = internal->instancerTransforms();
        LogProgress progress(String("Update ") + instancer.type(), transforms.size(), 0, true);
        claimed.reserve(grassSurface != nullptr ? 2 * transforms.size() : transforms.size());
        for (std::uint64_t i = 0; i < transforms.size(); ++i) {
            progress.step(-1);
            // The element's position is part of its identity. If matrices are inserted or
            // reordered, existing instances are re-pointed by position and do not follow their old
            // matrix.
            unsigned long long const hi = combine(h, i);
            Matrix4d const mi = Matrix4d::fromSdk(transforms[i]);
            makeGrass(hi, mi, i);
            Instance* inst =
                addOrUpdateInstance(path, hi, *surface, mi, *material, materialsPerElement, materialFound, false);
            // Without an instance the hash is neither registered nor claimed, and the loop goes on
            // with the next element.
            if (inst == nullptr)
                continue;
            inst->instancerIndex = i;
            instancesByHash.set(hi, inst);
            claimed.insert(hi);
        }
        takeOut(stale, claimed);
        progress.end();
        return true;
    }

    static char const* const geometry[] = {"mesh", "gridSurface", "disk",  "cylinder", "polygon",
                                           "sphere", "box",       "plane", "fractal",  "spheres"};
    static char const* const lights[] = {"areaLight", "pointLight", "spotLight", "directionalLight", "iesLight",
                                         "clipPlane"};
    bool const isGeometry = std::any_of(std::begin(geometry), std::end(geometry),
                                        [&](char const* t) { return isType(leaf, t); });
    if (isGeometry) {
        Matrix4d matrix = m;
        if (isType(leaf, "mesh")) {
            // The downcast is unchecked and relies on a mesh leaf being mapped to a Mesh in
            // surfacesByNode.
            auto const& mesh = static_cast<Mesh const&>(*surface);
            if (!mesh.state.renderAsMesh())
                matrix = Matrix4d::fromSdk(path.transform(0.0, noElement) * mesh.state.boxFrame);
        }
        // Grass gets the adjusted matrix, including any box frame, so that it stays aligned with
        // its mesh.
        makeGrass(h, matrix, noElement);
        Instance* inst =
            addOrUpdateInstance(path, h, *surface, matrix, *material, materialsPerElement, materialFound, false);
        if (inst != nullptr) {
            instancesByHash.set(h, inst);
            takeOut(stale, h);
        }
        return true;
    }
    if (std::any_of(std::begin(lights), std::end(lights), [&](char const* t) { return isType(leaf, t); })) {
        // Lights and clip planes take no per-element materials and count as having found their
        // material, so a missing one is not flagged on the instance.
        Instance* inst = addOrUpdateInstance(path, h, *surface, m, *material, ElementMaterials(), true, false);
        if (inst != nullptr) {
            instancesByHash.set(h, inst);
            takeOut(stale, h);
        }
        return true;
    }
    if (isType(leaf, "blobSystem"))
        return true;
    logError("Unknown procedural type: %s", leaf.type().buf());
    ok = false;
    return true;
}

// Re-points the instance with this hash or appends a new one. It returns null only when the list
// cannot grow. Registering the hash and taking it out of the stale list are left to the caller.
Instance* Scene::addOrUpdateInstance(quelt_sdk::Path path, unsigned long long hash, Intersector& intersector,
                                     Matrix4d const& matrix, Material const& material,
                                     ElementMaterials const& materialsPerElement, bool materialFound, bool forceNew)
{
    Flags const flags = Instance::ComputeFlags(path.parent(0), true, materialFound);
    // The first build skips the search and always appends. The marker rods pass forceNew, so a rod
    // id that happens to equal some path's hash cannot take over that path's instance.
    if (!firstBuild && !forceNew) {
        Instance* found = nullptr;
        // An entry that holds null makes a new instance.
        if (auto* entry = instancesByHash.findNode(hash))
            found = entry->value;
        else
            for (std::uint64_t i = reservedInstanceSlots; i < instances.size && found == nullptr; ++i)
                if (instances[i] != nullptr && instances[i]->hash == hash)
                    found = instances[i];
        if (found != nullptr) {
            // The index and hash are not passed on, so the instance keeps its slot and identity
            // while its surface, matrix, materials and flags are replaced.
            found->update(intersector, matrix, material, materialsPerElement, flags);
            return found;
        }
    }
    // add grows the list first, which is why the new instance's index is size - 1. The slot
    // pointer must be used before the next add, since growing may move the list.
    Instance** slot = instances.add();
    if (slot == nullptr) {
        logError("Cannot allocate memory to add an instance to the scene.");
        return nullptr;
    }
    *slot = new Instance(static_cast<Index>(instances.size - 1), path, hash, intersector, matrix, material,
                         materialsPerElement, flags);
    return *slot;
}

} // namespace tq::quelt
