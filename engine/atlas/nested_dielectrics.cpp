// The nesting rules of dielectric interiors by material priority.

#include "engine/atlas/nested_dielectrics.h"

#include "engine/atlas/node_tree.h"
#include "engine/base/instance.h"
#include "engine/base/material.h"

#include <algorithm>

namespace tq::quelt {

// Follows a path through overlapping interiors, holding the index of the instance it is inside and
// an unordered list of interiors it has only remembered. A hit goes to updateOnImpact, which
// either toggles a weaker interior in that list and rejects the hit, or accepts it and may choose
// a list entry as the medium beyond. After a transmission, updateAfterBtdf uses that choice to
// move the state. The choice is a position in the list, so the list must not change between the
// two calls.
bool NestedDielectrics::create(std::uint32_t capacity)
{
    bool const ok = deferred.create(capacity);
    reset();
    return ok;
}

void NestedDielectrics::reset() noexcept
{
    deferred.size = 0;
    current = noIndex;
    ignoredHead = nullptr;
    ignoredTail = nullptr;
    overflow = false;
}

bool NestedDielectrics::copyFrom(NestedDielectrics const& other)
{
    // Without this test a self-copy would empty the list before the loop reads it.
    if (this == &other)
        return true;
    deferred.size = 0;
    for (NestedDeferred const& e : other.deferred) {
        NestedDeferred* slot = deferred.add();
        if (slot == nullptr) {
            // The order matters: reset clears overflow, so the flag is raised after it.
            reset();
            overflow = true;
            return false;
        }
        *slot = e;
    }
    current = other.current;
    // Only the pointers are taken, so both states then refer to the same chain of vertices.
    ignoredHead = other.ignoredHead;
    ignoredTail = other.ignoredTail;
    overflow = other.overflow;
    return true;
}

void NestedDielectrics::append(Instance const* instance, Material const* material)
{
    NestedDeferred* slot = deferred.add();
    if (slot == nullptr) {
        overflow = true;
        return;
    }
    *slot = NestedDeferred{instance, material};
}

void NestedDielectrics::remove(std::uint64_t index) noexcept
{
    // This also covers an empty list, where size - 1 below would wrap around.
    if (index >= deferred.size)
        return;
    // Order does not matter: the last entry fills the gap.
    deferred.data[index] = deferred.data[deferred.size - 1];
    // The entry that was last now has the removed one's index: with three entries, remove(0) moves
    // entry 2 to position 0. Indices held from before are stale.
    --deferred.size;
}

void NestedDielectrics::toggle(Instance const* instance, Material const* material)
{
    // Both fields form the key, so one instance met with two materials gives two separate entries.
    NestedDeferred const key{instance, material};
    NestedDeferred const* found = std::find(deferred.begin(), deferred.end(), key);
    if (found != deferred.end())
        remove(static_cast<std::uint64_t>(found - deferred.begin()));
    else
        append(instance, material);
}

bool NestedDielectrics::updateOnImpact(NestedDielectricsUpdate& update, Impact const& impact,
                                       Instance const& instance)
{
    Material const* material = update.material;
    if (impact.instance != current) {
        // Another object: it counts unless its interior is weaker than the
        // one the path is in (ties count, so equal priorities switch).
        if (material == nullptr || material->priority <= update.priority)
            return true;
        // With the path in priority 5, a hit of priority 3 or 5 has returned above; one of
        // priority 9 lands here and is passed through.
        toggle(&instance, material);
        return false;
    }

    // The boundary of the path's own interior: the strongest remembered
    // interior lies beyond, else the outside medium.
    std::uint64_t chosen = deferred.size;
    std::int32_t best = NestedDielectrics::kWeakestPriority;
    for (std::uint64_t i = 0; i < deferred.size; ++i) {
        Material const* m = deferred.data[i].material;
        std::int32_t const p = m != nullptr ? m->priority : kWeakestPriority;
        // The strict test keeps the first of equals: priorities 7, 3, 3 choose index 1. An entry
        // without a material, or with the weakest priority, is never chosen.
        if (p < best) {
            best = p;
            chosen = i;
        }
    }
    if (chosen < deferred.size) {
        update.material = deferred.data[chosen].material;
        update.deferredIndex = static_cast<Index>(chosen);
    } else {
        // deferredIndex is left as it came in; if that is noIndex, updateAfterBtdf takes its
        // outside branch.
        update.iorBeyond = update.iorOutside;
        update.attenuationBeyond = update.attenuationOutside;
    }
    return true;
}

void NestedDielectrics::updateNestedIgnoredNodes(NodeTree const* first)
{
    // An interior entered and left again within the chain is toggled twice and cancels out.
    for (NodeTree const* v = first; v != nullptr; v = v->firstIgnored)
        toggle(v->instance, v->material);
}

NestedBranch const* NestedDielectrics::updateAfterBtdf(Vector<Instance*, true> const& instances,
                                                       NestedBranch const& currentMedium,
                                                       NestedBranch const& outsideMedium, Index deferredIndex,
                                                       Index instanceIndex, SpecF const* sampleIor)
{
    if (deferredIndex == noIndex) {
        if (current == instanceIndex) {
            // Out of the interior into the outside medium.
            current = noIndex;
            return &outsideMedium;
        }
        // The pointers are compared, not the values: the sample stays in the same medium, so the
        // state does not move.
        if (currentMedium.ior == sampleIor)
            return &currentMedium;
        // Into a new interior; the one the path was in is remembered unless
        // it bounds no medium (a light, the camera) or there is none.
        bool const exempt =
            currentMedium.material == nullptr || (currentMedium.material->flags & noMediumBoundary) != 0;
        if (!exempt && current < instances.size)
            append(instances.data[current], currentMedium.material);
        current = instanceIndex;
        return nullptr;
    }
    // Out into a remembered interior.
    if (deferredIndex < deferred.size) {
        Instance const* into = deferred.data[deferredIndex].instance;
        // Read before remove, which overwrites this slot. The interior being left is not appended,
        // because the path has crossed its boundary.
        current = into != nullptr ? into->index : noIndex;
        remove(deferredIndex);
    }
    return nullptr;
}

// Repeats the tests of updateAfterBtdf without changing state. It compares against current, so it
// has to run before that call moves it.
void NestedDielectrics::attenuationAndScatteringAfterBtdf(SpecF const*& attenuation, SpecF const*& scattering,
                                                          NestedBranch const& currentMedium,
                                                          NestedBranch const& outsideMedium, Index deferredIndex,
                                                          Index instanceIndex, SpecF const* sampleIor) const
{
    if (deferredIndex != noIndex)
        return;
    if (current == instanceIndex) {
        attenuation = outsideMedium.attenuation;
        scattering = outsideMedium.scattering;
    } else if (currentMedium.ior == sampleIor) {
        attenuation = currentMedium.attenuation;
        scattering = currentMedium.scattering;
    }
}

} // namespace tq::quelt
