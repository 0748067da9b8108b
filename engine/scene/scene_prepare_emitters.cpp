// The first two walks over the instances before a render: numbering, clip
// planes, object-ID colours and the checks of emitter placements; then the
// emitter records, the clip-plane table and the scene bounds.

#include "engine/scene/scene_prepare_walk.h"

#include "core/math/tq_random.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/handles/quelt_scene_input.h"

#include <cmath>
#include <limits>

namespace tq::quelt {

namespace prepare {

// Gives the emitter that lights the whole instance, or null. An instance with a per-element
// material list never yields one, even if its own material is an emitter. The isEmitter flag is
// tested first, so the cast runs only for flagged materials. Counting, record filling and
// placement all ask this function, which keeps them agreed on which instances are emitters.
Emitter const* singleMaterialEmitter(Instance const& instance)
{
    if (instance.materialsPerElement.size != 0 || instance.material == nullptr ||
        (instance.material->flags & isEmitter) == 0)
        return nullptr;
    return dynamic_cast<Emitter const*>(instance.material);
}

// Decides which of the two record arrays an emitter goes to. The counting walk and the filling
// walk must both use this test, because the first sizes the arrays that the second fills.
bool isExcludedEmitter(Instance const& instance, Emitter const& emitter)
{
    return (instance.flags & instanceNotLighting) != 0 ||
           (emitter.lightFlags & (otherEnvironment | noIllumination)) != 0;
}

// The same seed gives the same colour on each run. Each draw is scaled by 0.85 and lifted by
// 0.025, so a draw of 0 becomes 0.025 and a draw of 0.5 becomes 0.45. With no channel at 0, the
// callers' test for an unset black colour does not match again. The fourth component is a filler;
// callers keep their own.
float4 seededColour(std::uint64_t seed)
{
    PcgRng rng(seed);
    float const r = rng.uniformFloat();
    float const g = rng.uniformFloat();
    float const b = rng.uniformFloat();
    return float4{r * 0.85f + 0.025f, g * 0.85f + 0.025f, b * 0.85f + 0.025f, 0.f};
}

IntersectorKinds::IntersectorKinds(List<Intersector> const& list) : m_list(list), m_type("directionalLight")
{
    // Without the table the object still works: kind() then finds no stored entry and classifies
    // on every call.
    if (!m_kinds.create(list.size)) {
        m_kinds.free();
        return;
    }
    for (std::uint64_t i = 0; i < list.size; ++i)
        m_kinds[i] = classify(list[i]);
}

// The kinds are bits, so one intersector can carry both. The clip plane bit comes from the C++
// type and the directional bit from the scene node's type. Null has no kind.
std::uint8_t IntersectorKinds::classify(Intersector const* p) const
{
    if (p == nullptr)
        return 0;
    std::uint8_t k = 0;
    if (dynamic_cast<ClipPlane const*>(p) != nullptr)
        k |= clipPlaneKind;
    if (p->node.isTypeOf(m_type))
        k |= directionalKind;
    return k;
}

std::uint8_t IntersectorKinds::kind(Intersector const* p) const
{
    // The index stored in the intersector is believed only when the list holds this very pointer
    // at that place. A stale index, or an intersector outside the list, falls through to a fresh
    // classification.
    if (p != nullptr && p->index < m_kinds.size && m_list[p->index] == p)
        return m_kinds[p->index];
    return classify(p);
}

} // namespace prepare

namespace {

// A box takes part in the bounds only when it is a finite box: one at
// infinity or not a number would keep the widening below from ending.
bool finiteBox(Bbox const& b)
{
    // NaN fails the comparisons and an inverted box fails at least one of them, so neither gets
    // through. A flat box, with min equal to max on an axis, is accepted and is widened later by
    // finishBounds.
    return b.max.x >= b.min.x && b.max.y >= b.min.y && b.max.z >= b.min.z && std::isfinite(b.min.x) &&
           std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) && std::isfinite(b.max.y) &&
           std::isfinite(b.max.z);
}

void merge(Bbox& into, Bbox const& b)
{
    into.min = float3{std::min(into.min.x, b.min.x), std::min(into.min.y, b.min.y), std::min(into.min.z, b.min.z)};
    into.max = float3{std::max(into.max.x, b.max.x), std::max(into.max.y, b.max.y), std::max(into.max.z, b.max.z)};
}

} // namespace

namespace prepare {

// Makes sure the box has a positive extent on all three axes, since the sphere radius taken from
// it is later used as a divisor.
void finishBounds(Bbox& box)
{
    // Catches a box into which nothing was merged. The negated form also catches NaN. A scene
    // without bounded geometry thus gets the cube from -1 to 1.
    if (!(box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z)) {
        box = Bbox{{-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f}};
        return;
    }
    constexpr float minExtent = 1e-16f;
    // Tiny steps vanish in rounding when the coordinate is large, hence the doubling. A box flat
    // at x = 0 is done after one pass, 2e-16 wide. One flat at x = 1 does not move until the step
    // reaches about 5.4e-8.
    float step = 1e-16f;
    // Doubling from 1e-16 passes the largest float spacing within 256 steps.
    for (int pass = 0; pass < 256; ++pass) {
        // Each axis is tested afresh on every pass, so one that is already wide enough is not
        // widened along with the others.
        bool const x = !(box.max.x - box.min.x >= minExtent);
        bool const y = !(box.max.y - box.min.y >= minExtent);
        bool const z = !(box.max.z - box.min.z >= minExtent);
        if (!x && !y && !z)
            return;
        if (x) {
            box.min.x -= step;
            box.max.x += step;
        }
        if (y) {
            box.min.y -= step;
            box.max.y += step;
        }
        if (z) {
            box.min.z -= step;
            box.max.z += step;
        }
        step *= 2.f;
    }
}

} // namespace prepare

// First walk: renumbers the instances, unlinks old emitter records, and counts what the second
// walk will store. An error sets the result to false but does not stop the walk, so one call
// reports the problems of all instances. The record arrays are created even then, because
// prepareToRender runs the later steps whatever the result.
bool Scene::checkInstancesForRender()
{
    // The record arrays and the clip plane table are still reset here, so nothing of an earlier
    // render remains for an empty scene.
    if (instances.size == 0) {
        renderData.create(0, 0);
        clipPlaneData.free();
        return true;
    }

    bool result = true;
    std::uint32_t clipPlaneCount = 0;
    std::uint32_t sampledCount = 0;
    std::uint32_t otherCount = 0;
    String const objectId("_objectID");
    prepare::IntersectorKinds const kinds(intersectors);

    for (std::uint64_t i = 0; i < instances.size; ++i) {
        Instance* instance = instances[i];
        if (instance == nullptr)
            continue;
        // Written only when they change: a large scene's instances then stay
        // clean in the cache and are not written back.
        if (instance->index != i)
            instance->index = static_cast<Index>(i);
        // Only the records made next link an instance to one.
        if (instance->emitterData != nullptr)
            instance->emitterData = nullptr;
        Intersector* intersector = instance->intersector;
        if (kinds.clipPlane(intersector)) {
            ++clipPlaneCount;
            // A clip plane is taken out of the visible instances, so the test below skips its
            // colour and material checks. The second walk looks for clip planes only among
            // instances without this flag.
            instance->flags &= ~Flags(instancePathVisible);
        }
        if ((instance->flags & instancePathVisible) == 0)
            continue;

        float4& colour = instance->color;
        // Black with a positive fourth component means that a colour is still to be drawn. Black
        // with a fourth component of 0 is left as it is.
        if (colour.x == 0.f && colour.y == 0.f && colour.z == 0.f && colour.w > 0.f) {
            std::uint64_t seed = instance->path.hash();
            quelt_sdk::Node const parent = instance->path.parent(0);
            // An object ID string on the transform replaces the path as the seed, so instances
            // carrying the same string get the same colour.
            if (!parent.isNull() && parent.hasInput(objectId, quelt_sdk::AttrType::String))
                seed = parent.findInput(objectId).asString(true, nullptr).hash();
            float4 const drawn = prepare::seededColour(seed);
            colour = float4{drawn.x, drawn.y, drawn.z, colour.w};
        }

        if (instance->materialsPerElement.size != 0) {
            std::uint64_t const elements = intersector != nullptr ? intersector->onGetNumElements() : 0;
            if (elements == 0)
                continue;
            auto const check = [&](Material const* m) {
                if (m == nullptr) {
                    logError("Instance '%s' contains a null material.",
                             instance->path.parent(0).displayName().buf());
                    result = false;
                } else if ((m->flags & isEmitter) != 0) {
                    logError("Emitter '%s' not supported on multi-material xform '%s'.",
                             m->node.displayName().buf(), instance->path.parent(0).displayName().buf());
                    result = false;
                }
            };
            // Only entries that belong to an element are checked. With 5 elements and 3 listed
            // materials, 3 entries are checked and then the instance's own material once for the
            // other 2. With 2 elements and 3 entries, the third entry is ignored.
            std::uint64_t const listed = std::min<std::uint64_t>(elements, instance->materialsPerElement.size);
            for (std::uint64_t e = 0; e < listed; ++e)
                check(instance->materialsPerElement[e]);
            // The elements past the list all take the instance's material:
            // one check tells for all of them.
            if (elements > listed)
                check(instance->material);
            continue;
        }

        Emitter const* emitter = prepare::singleMaterialEmitter(*instance);
        if (emitter == nullptr || intersector == nullptr)
            continue;
        if (intersector->emissionUnsupported) {
            logError("Emitter '%s' not supported on '%s'.", emitter->node.displayName().buf(),
                     intersector->node.displayName().buf());
            result = false;
        }
        // Must come before the next test, which reads the computeAreaNeeded value for this
        // instance's scale. Suns are exempt from that test.
        intersector->setComputeAreaNeeded(instance->meanScale);
        if (!intersector->emissionAnyScale && intersector->computeAreaNeeded == Intersector::areaNotNeeded &&
            !emitter->onIsSun()) {
            logError("Emitter '%s' not supported on non-uniformly scaled xform '%s'.",
                     emitter->node.displayName().buf(), instance->path.parent(0).displayName().buf());
            result = false;
        }
        // An emitter that was reported above is still counted, because the second walk makes a
        // record for it without repeating those checks.
        if (prepare::isExcludedEmitter(*instance, *emitter))
            ++otherCount;
        else
            ++sampledCount;
    }

    renderData.create(sampledCount, otherCount);
    if (clipPlaneCount > 0) {
        // On failure the table is freed, and the second walk's size check then stores no clip
        // planes.
        if (!clipPlaneData.create(clipPlaneCount)) {
            logError("Cannot allocate memory for the clip planes of the scene.");
            clipPlaneData.free();
            result = false;
        }
    } else {
        clipPlaneData.free();
    }
    return result;
}

// Second walk: writes the records into the arrays sized by checkInstancesForRender, which must run
// first. Instances keep plain pointers into those arrays, so the arrays must not be recreated
// while the links are in use. The two boxes differ in that `sphere` leaves out the sampled
// emitters, so a lamp far from the objects does not enlarge the scene sphere.
void Scene::fillEmitterRecordsAndBounds()
{
    // The instance checks have unlinked every instance from its old record.
    renderData.hasSourceUnitEmitter = false;

    std::uint64_t sampled = 0;
    std::uint64_t other = 0;
    std::uint32_t directionalNumber = 0;
    std::uint64_t clipPlane = 0;
    Bbox withEmitters = Bbox::empty();
    Bbox sphere = Bbox::empty();
    prepare::IntersectorKinds const kinds(intersectors);

    for (Instance* instance : instances) {
        if (instance == nullptr)
            continue;
        Intersector* intersector = instance->intersector;
        if ((instance->flags & instancePathVisible) == 0) {
            if (kinds.clipPlane(intersector) && clipPlane < clipPlaneData.size) {
                auto const* plane = static_cast<ClipPlane const*>(intersector);
                auto const& m = instance->matrixF.m;
                ClipPlaneFinal& record = clipPlaneData[clipPlane++];
                record.flags = plane->opaque ? 1 : 0;
                // The plane's point is the translation column of the instance matrix, and its
                // normal is the third column, the local z axis in scene space.
                record.point = float3{m[0][3], m[1][3], m[2][3]};
                record.normal = float3{m[0][2], m[1][2], m[2][2]};
            }
            continue;
        }
        if (intersector == nullptr)
            continue;

        bool sampledEmitter = false;
        if (Emitter const* emitter = prepare::singleMaterialEmitter(*instance)) {
            // Set before the split below, so excluded emitters count too.
            if ((emitter->lightFlags & sourceUnitPlainColor) != 0)
                renderData.hasSourceUnitEmitter = true;
            if (prepare::isExcludedEmitter(*instance, *emitter)) {
                if (other < renderData.excludedEmitters.size) {
                    InstanceEmitterData& record = renderData.excludedEmitters[other++];
                    record.instance = instance;
                    record.emitter = const_cast<Emitter*>(emitter);
                    record.listIndex = noRecordNumber;
                    record.liveGroup = noRecordNumber;
                    record.directional = 0;
                    instance->emitterData = &record;
                }
                // An excluded emitter leaves here, so it widens neither box.
                continue;
            }
            if (sampled < renderData.emitters.size) {
                InstanceEmitterData& record = renderData.emitters[sampled];
                record.instance = instance;
                record.emitter = const_cast<Emitter*>(emitter);
                // The list index equals the record's place in the array. Directional emitters are
                // numbered separately: if records 0 and 3 are the directional ones, they get
                // directional indices 0 and 1.
                record.listIndex = static_cast<std::uint32_t>(sampled);
                record.liveGroup = noRecordNumber;
                record.directional = 0;
                if (emitter->onIsSun() || kinds.directionalLight(intersector)) {
                    record.directional = 1;
                    record.directionalIndex = directionalNumber++;
                }
                instance->emitterData = &record;
                intersector->onPrepareOptimizedEmitter(*instance);
                ++sampled;
                sampledEmitter = true;
            }
        }

        // Directional lights stay out of both boxes. placeAndFinishEmitters later moves them out
        // by a multiple of the scene's size, so counting them would make the scene grow with its
        // own lights.
        if (kinds.directionalLight(intersector)) {
            intersector->embreeExcluded = true;
            continue;
        }
        if (intersector->embreeExcluded)
            continue;
        Bbox const box = instance->computeBoundingBox();
        if (!finiteBox(box))
            continue;
        merge(withEmitters, box);
        if (!sampledEmitter)
            merge(sphere, box);
    }

    prepare::finishBounds(withEmitters);
    prepare::finishBounds(sphere);
    renderData.bounds = withEmitters;
    renderData.sphereBounds = sphere;
    float3 const d{sphere.max.x - sphere.min.x, sphere.max.y - sphere.min.y, sphere.max.z - sphere.min.z};
    renderData.sphereCentre = double3{static_cast<double>((sphere.min.x + sphere.max.x) * 0.5f),
                                      static_cast<double>((sphere.min.y + sphere.max.y) * 0.5f),
                                      static_cast<double>((sphere.min.z + sphere.max.z) * 0.5f)};
    // Half the diagonal, enlarged by a thousandth so that the box corners lie inside the sphere.
    // For the cube from -1 to 1, h is about 1.732, the radius 1.7338 and the inverse 0.5768. The
    // factor in the inverse is 1 / 1.001.
    float const h = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    renderData.sphereRadius = static_cast<double>(h * 1.001f);
    renderData.inverseSphereRadius = static_cast<double>(0.9990009990009991f / h);
    // Stays 0 when the scene has no live-lights groups, because assignLiveLightsGroups then
    // returns before setting it.
    renderData.groupCount = 0;
    renderData.sdkScene = sdkScene;

    for (InstanceEmitterData& record : renderData.emitters)
        record.liveGroup = noRecordNumber;
    for (InstanceEmitterData& record : renderData.excludedEmitters)
        record.liveGroup = noRecordNumber;
    // Environments and their dome and sun instances are cleared as well, so that a group from an
    // earlier preparation cannot pass for one assigned in this one.
    for (Environment* environment : environmentSystem.system.environments)
        if (environment != nullptr)
            environment->liveGroup = noRecordNumber;
    for (SceneAtmosphereData& atmosphere : environmentSystem.atmospheres)
        prepare::setRecordGroup(atmosphere.iblInstance, noRecordNumber);
    prepare::setRecordGroup(environmentSystem.atmospheres[illumination].sunInstance, noRecordNumber);
}

} // namespace tq::quelt
