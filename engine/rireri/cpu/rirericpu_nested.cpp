// The medium stack of a path: which surfaces count where volumes overlap,
// the indices either side of a surface that counts, and the medium a path
// is in after a sample crossed a surface.

#include "engine/rireri/cpu/rirericpu_nested.h"

#include "engine/rireri/cpu/rirericpu_nested_rules.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/evaluate_context.h"
#include "engine/base/instance.h"
#include "engine/base/material.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_path.h"

namespace tq::quelt::rireri::cpu {

using impl::allocateRecord;
using impl::booleanBits;
using impl::chooseNext;
using impl::priorityOf;

void NestedMediums::addStarterMedium(Instance const* instance, VectorizedData const& wavelengths) noexcept
{
    if (instance == nullptr)
        return;
    int const k = allocateRecord(records, count);
    if (k < 0)
        return;
    NestedMedium& r = records[k];
    r.instance = instance;
    r.material = instance->material;
    r.entryUv = {0.f, 0.f};
    r.entryPrimitive = 0;
    r.flags = static_cast<std::uint16_t>(NestedMedium::used | NestedMedium::hasIor | booleanBits(*instance));
    // Index-matched to the medium around it until the material says more,
    // so a material that writes nothing leaves no stale indices behind.
    r.ior = records[current].ior;
    if (r.material != nullptr) {
        // The medium is the material's business: no hit, so a context that
        // points nowhere.
        EvaluateContext context = EvaluateContext::make(quelt_sdk::Path(), quelt_sdk::Input(), nullptr, false);
        r.material->onMediumVolume(r, context, wavelengths);
    }
    current = static_cast<std::uint8_t>(k);
    next = 0;
}

bool NestedMediums::hit(EstimationWarp& slot) noexcept
{
    slot.interfaceMedium = nullptr;
    if (pendingMaterial != nullptr) {
        // An automatic-boolean exit left the material of the volume the path
        // returns to for this very surface.
        slot.material = pendingMaterial;
        pendingMaterial = nullptr;
        farIor = nullptr;
        return true;
    }

    Instance const& instance = *slot.instance;
    Material const* const material = slot.material;
    Flags const f = instance.flags;
    if (count == 1) {
        // No record handed out but the base's: the path is in the base
        // medium alone, as most paths stay, which belongs to no instance and
        // has the lowest precedence there is. Every surface is then a real
        // interface with its own indices (a boolean's shows the skip
        // material), as the tests below find after reading the record.
        if (f & (instanceBooleanRemove | instanceBooleanSubtract))
            slot.material = skipMaterial;
        farIor = nullptr;
        return true;
    }
    NestedMedium const& c = records[current];

    if (&instance == c.instance) {
        // Leaving the current medium: the surface shows what lies beyond.
        NestedMedium const& beyond = records[next];
        Material const* const beyondMaterial = beyond.material;
        if (f & (instanceBooleanRemove | instanceBooleanSubtract)) {
            if ((f & instanceBooleanRemove) || beyondMaterial == nullptr) {
                slot.material = skipMaterial;
            } else if (!(f & instanceMaterialFound)) {
                // The cut face of the object the path is inside, with the
                // surface coordinates of where the path entered it.
                slot.material = beyondMaterial;
                slot.interfaceMedium = &beyond;
            } else if (f & (instanceBooleanCut & ~instanceBooleanSubtract)) {
                // A "cut" keeps showing the object, though without its
                // entry coordinates; a "subtract" keeps its own material.
                slot.material = beyondMaterial;
            }
        } else if (beyondMaterial != nullptr) {
            if (material != nullptr && (material->flags & impl::materialAutoBoolean)) {
                // An automatic boolean leaves into the open, not into what
                // it was cut out of.
                farIor = &records[0].ior;
                return true;
            }
            slot.material = beyondMaterial;
        }
        farIor = (beyond.flags & NestedMedium::hasIor) ? &beyond.ior : nullptr;
        return true;
    }

    if (f & (instanceBooleanRemove | instanceBooleanSubtract)) {
        slot.material = skipMaterial;
        farIor = nullptr;
        return true;
    }
    std::int32_t const pc = priorityOf(c.material);
    std::int32_t const pm = priorityOf(material);
    if (pc > pm) {
        // The surface's medium takes precedence: a real interface, its
        // material uses its own far indices.
        farIor = nullptr;
        return true;
    }
    if (int const k = impl::findInstance(records, count, &instance); k >= 0) {
        // Leaving a medium that is not the current one.
        records[k].flags &= static_cast<std::uint16_t>(~NestedMedium::used);
        if (static_cast<unsigned>(k) == next)
            next = chooseNext(records, count, current);
        return false;
    }
    if (c.flags & NestedMedium::remove)
        return false;
    NestedMedium const& n = records[next];
    if ((c.flags & NestedMedium::subtract) && n.material != nullptr && !(n.flags & NestedMedium::hasIor))
        return false;
    if (pc == pm) {
        farIor = nullptr;
        return true;
    }
    // A medium of lower precedence: a false interface, remembered without
    // its indices until it becomes current.
    int const k = allocateRecord(records, count);
    if (k < 0)
        return false;
    NestedMedium& r = records[k];
    r.instance = &instance;
    r.material = material;
    r.entryUv = {slot.rayHit.hit.u, slot.rayHit.hit.v};
    r.entryPrimitive = slot.rayHit.hit.primID;
    r.flags = static_cast<std::uint16_t>(NestedMedium::used | booleanBits(instance));
    if (pm <= priorityOf(records[next].material))
        next = static_cast<std::uint8_t>(k);
    return false;
}

void NestedMediums::updateAfterBtdf(SceneView const&, EstimationWarp const& slot,
                                    MaterialContext const& context) noexcept
{
    SpecF const* const crossed = slot.sample.crossedIor;
    NestedMedium& c = records[current];
    if (slot.instance == c.instance) {
        std::uint8_t const old = current;
        std::uint8_t const n = next;
        c.flags &= static_cast<std::uint16_t>(~NestedMedium::used);
        current = n;
        if (n != 0)
            next = chooseNext(records, count, current);
        NestedMedium& r = records[n];
        if (r.flags & NestedMedium::hasIor) {
            pendingMaterial = nullptr;
            return;
        }
        if (slot.material != nullptr && (slot.material->flags & impl::materialAutoBoolean)) {
            // The path stays inside: the hit stage shows the volume it would
            // return to on this same surface.
            records[old].flags |= NestedMedium::used;
            current = old;
            next = n;
            pendingMaterial = r.material;
            return;
        }
        // Entered earlier through a false interface: it learns its indices
        // now.
        r.flags |= NestedMedium::hasIor;
        if (crossed != nullptr)
            r.ior = *crossed;
    } else {
        if (crossed == &c.ior)
            return;
        int const k = allocateRecord(records, count);
        if (k < 0)
            return;
        next = current;
        current = static_cast<std::uint8_t>(k);
        NestedMedium& r = records[k];
        r.instance = slot.instance;
        r.material = slot.material;
        r.entryUv = {slot.rayHit.hit.u, slot.rayHit.hit.v};
        r.entryPrimitive = slot.rayHit.hit.primID;
        r.flags = static_cast<std::uint16_t>(NestedMedium::used | NestedMedium::hasIor |
                                             (slot.instance != nullptr ? booleanBits(*slot.instance) : 0));
        r.ior = crossed != nullptr ? *crossed : c.ior;
    }

    NestedMedium& m = records[current];
    m.flags &= static_cast<std::uint16_t>(~(NestedMedium::absorbing | NestedMedium::scatters | NestedMedium::subsurface));
    if (context.attenuation == nullptr)
        return;
    m.flags |= NestedMedium::absorbing;
    m.extinction = *context.attenuation;
    if (context.scattering == nullptr)
        return;
    if (context.mediumKind == mediumRandomWalk)
        m.flags |= NestedMedium::subsurface;
    m.flags |= NestedMedium::scatters;
    m.scattering = *context.scattering;
    for (unsigned k = 0; k < 8; ++k)
        m.albedo.v[k] = m.extinction.v[k] > 1e-24f ? m.scattering.v[k] / m.extinction.v[k] : 0.f;
    m.anisotropy = context.anisotropy;
}

} // namespace tq::quelt::rireri::cpu
