// The medium tracker of a shadow ray: a copy of the path's stack at the
// vertex that follows the same priority rules, keeps only indices and
// absorption, and weights rays that pass smooth refracting surfaces by an
// approximate transmittance, since a straight shadow ray cannot follow the
// bent path light really takes.

#include "engine/rireri/cpu/rirericpu_nested.h"

#include "engine/rireri/cpu/rirericpu_nested_rules.h"
#include "engine/rireri/cpu/rirericpu_warps.h"

#include "engine/base/instance.h"
#include "engine/base/material.h"

#include "core/containers/small_vector_math.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt::rireri::cpu {

using impl::allocateRecord;
using impl::booleanBits;
using impl::chooseNext;
using impl::priorityOf;

namespace {

// Index ratios above 50/51 fade the factor toward 1.
constexpr float kNearlyMatched = 0.98039216f;
// A line that is 0 at the ratio 50/51 and 1 at the ratio 1: for r = 0.99, r * slope - offset gives
// 0.49.
constexpr float kFadeSlope = 51.000004f;
constexpr float kFadeOffset = 50.000004f;

// Leaves out hasIor, so a caller that stores indices must add that flag itself.
std::uint16_t recordBits(Instance const& instance) noexcept
{
    std::uint16_t bits = static_cast<std::uint16_t>(NestedMedium::used | booleanBits(instance));
    if (instance.flags & instanceMaterialFound)
        bits |= NestedMediumsDL::flagExitMaterial;
    return bits;
}

} // namespace

void NestedMediumsDL::initialize(EvaluateContext& context, EstimationWarp const& slot, MaterialContext const& mc) noexcept
{
    NestedMediums const& path = slot.mediums;
    // Both trackers hold eight records, so the path's current and next index the same media in
    // this copy.
    count = path.count;
    for (unsigned i = 0; i < count && i < recordCount; ++i) {
        NestedMedium const& from = path.records[i];
        Record& to = records[i];
        to.flags = from.flags;
        if (!(from.flags & NestedMedium::used))
            continue;
        to.instance = from.instance;
        to.material = from.material;
        to.ior = from.ior;
        // Extinction has a meaning only under the absorbing flag; without it the old contents of
        // the field stay unread.
        if (from.flags & NestedMedium::absorbing)
            to.extinction = from.extinction;
    }
    current = path.current;
    next = path.next;
    // The pointer is taken over as it is and does not refer to this tracker's own records until
    // hit sets it.
    farIor = path.farIor;
    instance = slot.instance;
    material = slot.material;

    if (material == nullptr)
        return;
    if (slot.dlSamples[slot.dlSampleIndex].flags & SampleEmitterDL::flagFrontSide)
        return;
    // The light lies behind the vertex: the shadow ray first crosses the
    // vertex's own surface.
    if (slot.wavelengths == nullptr ||
        !updateAfterBtdf(context, *slot.wavelengths, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, 0.f, 0, true))
        return;
    // After a successful initial step, current is a record whose indices are still to be told: a
    // new one, or one reached on exit that had no hasIor. A negative first extinction value means
    // no absorption.
    Record& c = records[current];
    if (material->onComputeAttenuationAndIorWoN(c.ior, c.extinction, mc) && !(c.extinction.v[0] < 0.f))
        c.flags |= NestedMedium::absorbing;
}

// Returns true when the surface is a real interface, whose stack change is left to
// updateAfterBtdf. For a false interface the stack is adjusted here, as no later call does it. The
// tests depend on their order: leaving the current medium comes before boolean instances, and
// those before priorities.
bool NestedMediumsDL::hit(Instance const& i, Material const& m, Material const& skip) noexcept
{
    instance = &i;
    material = &m;
    Record const& c = records[current];

    // Leaving the current medium: the material of the medium behind the surface takes over if
    // there is one. A boolean volume gives way to the skip material instead when it removes, or
    // when nothing lies beyond.
    if (&i == c.instance) {
        Record const& beyond = records[next];
        if (c.flags & (NestedMedium::remove | NestedMedium::subtract)) {
            if ((c.flags & NestedMedium::remove) || beyond.material == nullptr)
                material = &skip;
            else if (!(i.flags & instanceMaterialFound))
                material = beyond.material;
        } else if (beyond.material != nullptr) {
            material = beyond.material;
        }
        // Points into records[next], so it holds only while that record keeps its medium.
        farIor = (beyond.flags & NestedMedium::hasIor) ? &beyond.ior : nullptr;
        return true;
    }

    if (impl::isBooleanInstance(i)) {
        material = &skip;
        farIor = nullptr;
        return true;
    }
    std::int32_t const pc = priorityOf(c.material);
    std::int32_t const pm = priorityOf(&m);
    // The smaller value wins, so this surface is real. In the base medium, which has no material
    // and so the largest possible value, a material of priority 5 gets here.
    if (pc > pm) {
        farIor = nullptr;
        return true;
    }
    // The ray leaves a medium that had lost to the current one. Its record is given up, and next
    // is chosen again if it referred to that record.
    if (int const k = impl::findInstance(records, count, &i); k >= 0) {
        records[k].flags &= static_cast<std::uint16_t>(~NestedMedium::used);
        if (static_cast<unsigned>(k) == next)
            next = chooseNext(records, count, current);
        return false;
    }
    if (c.flags & NestedMedium::remove)
        return false;
    Record const& n = records[next];
    if ((c.flags & NestedMedium::subtract) && n.material != nullptr && !(n.flags & NestedMedium::hasIor))
        return false;
    // Equal priorities do not hide each other: the surface counts, and no record is made here.
    if (pc == pm) {
        farIor = nullptr;
        return true;
    }
    // Remembers a losing medium entered behind the current one. Its indices are not asked for, so
    // the record lacks hasIor. With no free record the surface is passed unremembered.
    int const k = allocateRecord(records, count);
    if (k < 0)
        return false;
    Record& r = records[k];
    r.instance = &i;
    r.material = &m;
    r.flags = recordBits(i);
    // A tie goes to the newer record, the same choice chooseNext makes.
    if (pm <= priorityOf(records[next].material))
        next = static_cast<std::uint8_t>(k);
    return false;
}

// Moves the stack across a surface that hit accepted, then updates the approximate transmittance.
// With initial set, it only moves the stack and returns true if the caller still has to fill in
// the indices.
bool NestedMediumsDL::updateAfterBtdf(EvaluateContext& context, VectorizedData const& wavelengths, float3 n, float3,
                                      float a, std::uint8_t lane, bool initial) noexcept
{
    Record const& previous = records[current];
    SpecF const previousIor = previous.ior;
    SpecF entering;
    // An exit into a medium whose indices are known keeps them.
    bool fill = true;

    if (instance != previous.instance) {
        // Asked before a record is taken, so a material that gives no indices leaves the stack
        // unchanged.
        if (!initial && !material->onComputeEnteringTransparencyIorWoN(entering, previousIor, context, wavelengths, lane))
            return true;
        int const k = allocateRecord(records, count);
        if (k < 0)
            return false;
        // Must precede the change of current, since the medium being left is the one to return to.
        next = current;
        current = static_cast<std::uint8_t>(k);
        Record& r = records[k];
        r.instance = instance;
        r.material = material;
        r.flags = static_cast<std::uint16_t>(recordBits(*instance) | NestedMedium::hasIor);
        if (initial) {
            // Until the material tells its interior, index-matched.
            r.ior = previousIor;
            return true;
        }
    } else {
        records[current].flags &= static_cast<std::uint16_t>(~NestedMedium::used);
        // When this lands on the base medium, next is already 0 and needs no new choice.
        current = next;
        if (current != 0)
            next = chooseNext(records, count, current);
        Record& r = records[current];
        if (r.flags & NestedMedium::hasIor) {
            if (initial)
                return false;
            fill = false;
        } else {
            // A medium entered at a false interface was recorded without indices, so they are
            // obtained now, when it first becomes current.
            r.flags |= NestedMedium::hasIor;
            if (initial) {
                r.flags &= static_cast<std::uint16_t>(~NestedMedium::absorbing);
                return true;
            }
            if (!material->onComputeEnteringTransparencyIorWoN(entering, previousIor, context, wavelengths, lane))
                return false;
            r.flags &= static_cast<std::uint16_t>(~NestedMedium::absorbing);
        }
    }

    if (fill) {
        Record& r = records[current];
        r.ior = entering;
        if (!material->onComputeAttenuation(r.extinction, context, wavelengths))
            return false;
        if (!(r.extinction.v[0] < 0.f)) {
            r.flags |= NestedMedium::absorbing;
            for (float& v : r.extinction.v)
                v *= a;
        }
    }

    if (!(material->flags & trickyTransparency) || !(material->onTrickyTransparencyFactor(context) > 0.f))
        return true;
    // Index on the entered side, against y on the side just left.
    float const x = records[current].ior.v[lane & 7];
    float const y = previousIor.v[lane & 7];
    if (x <= y) {
        // From the second crossing on, normals nearly at right angles lower the factor: |dot| =
        // 0.0005 gives 0.5. With r = 0.99 that fades to 0.5 + 0.5 * 0.49 = 0.745.
        float const r = x / y;
        if (trickyCount == 0) {
            trickyFactor = -r;
        } else {
            float c = std::min(1000.f * std::fabs(dot(trickyNormal, n)), 1.f);
            if (r > kNearlyMatched)
                c += (1.f - c) * (r * kFadeSlope - kFadeOffset);
            trickyFactor = trickyFactor < 0.f ? c : trickyFactor * c;
        }
    } else if (trickyCount == 0) {
        // The ratio is again smaller over larger, so going from 1 to 1.5 stores about -0.667.
        trickyFactor = -(y / x);
    } else if (trickyFactor < 0.f) {
        trickyFactor = 1.f;
    }
    trickyNormal = n;
    ++trickyCount;
    return true;
}

// Returns true only for an ordinary surface met outside every boolean instance. One index is
// remembered: meeting the same instance again means leaving it, while meeting another replaces it.
bool NestedMediumsDL::hitBoolean(Instance const& i) noexcept
{
    bool const boolean = impl::isBooleanInstance(i);
    if (booleanInstance == 0xFFFFFFFFu) {
        if (boolean) {
            booleanInstance = i.index;
            return false;
        }
        return true;
    }
    if (boolean)
        booleanInstance = i.index == booleanInstance ? 0xFFFFFFFFu : i.index;
    return false;
}

float NestedMediumsDL::getTrickyTransmittanceFactorDL(float3 d) const noexcept
{
    float const v = trickyFactor;
    // A factor of zero or more is already final, including the 1 of a ray without such a crossing.
    // A negative one still needs the ray direction.
    if (!(v < 0.f))
        return v;
    float const c = std::fabs(dot(trickyNormal, d));
    if (v >= -kNearlyMatched)
        return c;
    // Multiplying by the negated slope turns the stored -r back into r, so at r = 1 the result is
    // 1 at every angle.
    return c + (1.f - c) * (v * -kFadeSlope - kFadeOffset);
}

} // namespace tq::quelt::rireri::cpu
