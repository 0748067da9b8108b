#pragma once

// The per-worker storage of one path-vertex tree and the bookkeeping every
// vertex generator shares: handing out a child, its depth and path
// smoothness, its throughput and area density once the generator has placed
// it, and giving back a vertex that failed. Everything is allocated once per
// render; nothing is allocated while a sample is traced.
//
// An extension from parent P along branch B runs:
//   Node& v = tree.extend(P, B);          // scratch vertex (depth -1): full
//   ... the generator fills v, taking its context with takeContext ...
//   Failed or Hidden:  tree.rollback(P, v);
//   NestedIgnored:     tree.chainIgnored(P, v);
//   otherwise:         tree.completeExtension(P, v, laneProbabilities);

#include "engine/atlas/nested_dielectrics.h"
#include "engine/atlas/node_tree.h"
#include "engine/base/material_context_rooms.h"
#include "engine/materials/material_math.h"

#include "core/containers/quelt_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tq::quelt {

template <class Node>
class SolverTree {
public:
    // Vertices per tree as the workers create them.
    static constexpr std::uint32_t kCapacity = 512;
    // Bytes of material-context arena per vertex: enough for every plain
    // material; a scene with larger contexts gets larger slots.
    static constexpr std::uint32_t kContextSlotBytes = 7168;
    static constexpr std::size_t kSavedStates = 8;
    // Below this chance of crossing a scattering medium unscattered the
    // surface beyond counts as unreachable.
    static constexpr double kMinUnscattered = 1e-16;
    // Chromatic media: segments shorter than this between a surface and the
    // next vertex are weighed by an effective length of
    // kShortScale * t^kShortPower, which equals t at the limit and exceeds it
    // below, so very thin films of a coloured medium still tint.
    static constexpr double kShortSegment = 0.0015;
    static constexpr float kShortScale = 0.0146036f;
    static constexpr float kShortPower = 0.35f;

    // The transmittance of a short segment of `length`: what the medium
    // absorbs (extinction less `scattering`, all of it when that is null) is
    // taken over the effective length, what it scatters over the true one.
    // The segment was sampled against the whole extinction over the true
    // length, so a medium that only scatters gives back all the light that
    // crosses it, as thick ones do.
    static void shortSegmentTransmittance(SpecF& out, SpecF const& sigma, SpecF const* scattering,
                                          float length) noexcept
    {
        float const effective = kShortScale * std::pow(length, kShortPower);
        SpecF x;
        for (unsigned k = 0; k < 8; ++k) {
            float const scattered = scattering != nullptr ? std::clamp(scattering->v[k], 0.f, sigma.v[k]) : 0.f;
            x.v[k] = -(sigma.v[k] - scattered) * effective - scattered * length;
        }
        expClamped(out, x);
    }
    // The frame blend of the roots' own contexts: unblended.
    static constexpr float kUnblendedFrame = 1.f;

    // The arena in blocks that keep every context 32-byte aligned.
    struct alignas(MaterialContextRooms::kAlignment) ArenaBlock {
        unsigned char bytes[MaterialContextRooms::kAlignment];
    };

    SolverTree() { scratch.depth = -1; }
    SolverTree(SolverTree const&) = delete;
    SolverTree& operator=(SolverTree const&) = delete;
    ~SolverTree() { free(); }

    // Storage for `capacity` vertices, `slotBytes` of context arena each
    // (rounded up to whole blocks), and the nesting records; outside every
    // dielectric. False when some array could not be had (it stays empty).
    bool create(std::uint32_t capacity, std::uint32_t slotBytes = kContextSlotBytes)
    {
        contextSlot = roundUp(slotBytes);
        bool ok = nodes.create(capacity);
        for (Node& v : nodes)
            v = Node{};
        ok = arena.create(std::uint64_t(capacity) * (contextSlot / sizeof(ArenaBlock))) && ok;
        ok = nested.create(capacity) && ok;
        for (NestedDielectrics& saved : nestedSaved)
            ok = saved.create(capacity) && ok;
        scratch = Node{};
        scratch.depth = -1;
        count = 0;
        nestedSavedCount = 0;
        arenaUsed = 0;
        return ok;
    }

    void free() noexcept
    {
        nodes.free();
        arena.free();
        nested.free();
        for (NestedDielectrics& saved : nestedSaved)
            saved.free();
        count = 0;
        nestedSavedCount = 0;
        arenaUsed = 0;
    }

    // Before a tree is regrown: `keep` vertices (1 keeps the root, without
    // children), an empty arena and nesting state.
    void resetForSample(std::uint32_t keep) noexcept
    {
        count = keep < nodes.size ? keep : static_cast<std::uint32_t>(nodes.size);
        arenaUsed = 0;
        nested.reset();
        nestedSavedCount = 0;
        if (count > 0)
            clearChildren(nodes.data[0]);
    }

    std::uint32_t capacity() const noexcept { return static_cast<std::uint32_t>(nodes.size); }
    std::size_t arenaBytes() const noexcept { return std::size_t(arena.size) * sizeof(ArenaBlock); }
    bool isScratch(Node const& v) const noexcept { return &v == &scratch; }

    // The next vertex as a child of `parent`, reached along `branch`, with
    // its depth and path smoothness; the scratch vertex (depth -1) when the
    // tree or the parent's children are full.
    Node& extend(Node& parent, NodeBranch const& branch) noexcept
    {
        if (count >= nodes.size || parent.childCount >= NodeTree::kMaxChildren) {
            scratch.depth = -1;
            return scratch;
        }
        Node& v = nodes.data[count];
        parent.children[parent.childCount++] = count;
        ++count;
        clearChildren(v);
        v.depth = branch.isPassThrough() ? parent.depth : parent.depth + 1;
        v.branch = branch;
        v.pathSmoothness = parent.depth == 1 ? -1.f : combineSmoothness(parent.pathSmoothness, branch.smoothness);
        v.kind = nodeFailed;
        v.flags = 0;
        v.materialContext = nullptr;
        v.firstIgnored = nullptr;
        v.region = nullptr;
        return v;
    }

    // A material context of `contextSize` bytes from the arena, its flags
    // word cleared; null when it does not fit a vertex's slot or the arena
    // (the vertex then fails).
    MaterialContext* takeContext(std::uint32_t contextSize) noexcept
    {
        std::size_t const room = MaterialContextRooms::roomFor(contextSize);
        if (room > contextSlot || arenaUsed + room > arenaBytes())
            return nullptr;
        auto* ctx = reinterpret_cast<MaterialContext*>(reinterpret_cast<unsigned char*>(arena.data) + arenaUsed);
        arenaUsed += static_cast<std::uint32_t>(room);
        ctx->hitFlags = 0;
        return ctx;
    }

    // Gives back the last vertex handed out (kinds Failed and Hidden): its
    // slot, its context and its place among the parent's children.
    void rollback(Node& parent, Node& v) noexcept
    {
        if (isScratch(v))
            return;
        giveBackContext(v);
        --count;
        dropLastChild(parent);
    }

    // Keeps a passed-through surface (kind NestedIgnored) allocated but not
    // as a child: it joins the pending chain that the next real vertex takes.
    void chainIgnored(Node& parent, Node& v) noexcept
    {
        if (isScratch(v))
            return;
        v.firstIgnored = nullptr;
        if (nested.ignoredTail != nullptr)
            nested.ignoredTail->firstIgnored = &v;
        else
            nested.ignoredHead = &v;
        nested.ignoredTail = &v;
        dropLastChild(parent);
    }

    // Throughput and area density of a vertex the generator placed (its t,
    // inverseDistanceSquared and geometricNormal set), and the chain of the
    // surfaces passed on the way. `laneProbabilities` are the per-lane
    // chances of a chromatic medium's distance sampling, or null. False when
    // the vertex cannot have been reached unscattered: the tracing stops.
    bool completeExtension(Node& parent, Node& v, SpecF const* laneProbabilities) noexcept
    {
        NodeBranch const& branch = v.branch;
        NodeBranch const& producing = v.producingBranch();
        NestedBranch const& medium = branch.nested;

        SpecF transmittance;
        bool const attenuated = medium.attenuation != nullptr;
        bool const scattered = attenuated && medium.scattering != nullptr;
        double unscattered = 1.0;
        if (attenuated) {
            segmentTransmittance(transmittance, *medium.attenuation, float(v.t));
            if (scattered) {
                unscattered = 0.0;
                for (unsigned k = 0; k < 8; ++k)
                    unscattered += laneProbabilities != nullptr
                                       ? double(transmittance.v[k]) * laneProbabilities->v[k]
                                       : double(transmittance.v[k]) * 0.125;
                if (unscattered < kMinUnscattered)
                    return false;
            }
            if (laneProbabilities != nullptr && medium.mediumKind == mediumRandomWalk && v.t < kShortSegment &&
                parent.kind != nodeMedium)
                shortSegmentTransmittance(transmittance, *medium.attenuation, medium.scattering, float(v.t));
        }

        float const inverseUnscattered = scattered ? float(1.0 / unscattered) : 1.f;
        for (unsigned k = 0; k < 8; ++k) {
            float f = parent.throughput.v[k] * branch.weight.v[k];
            if (attenuated)
                f *= transmittance.v[k] * inverseUnscattered;
            v.throughput.v[k] = f;
        }

        double const cosine = double(v.geometricNormal.x) * branch.direction.x +
                              double(v.geometricNormal.y) * branch.direction.y +
                              double(v.geometricNormal.z) * branch.direction.z;
        double const density = producing.pdf * unscattered * std::fabs(cosine) * v.inverseDistanceSquared;
        NodeTree const* from = producing.origin != nullptr ? producing.origin : &parent;
        v.pdfArea = from->pdfArea;
        v.pdfArea.multiply(density);

        v.firstIgnored = nested.ignoredHead;
        nested.ignoredHead = nullptr;
        nested.ignoredTail = nullptr;
        return true;
    }

    // Never part of the tree: handed out when the tree is full.
    Node scratch;
    Vector<Node, false> nodes;
    std::uint32_t count = 0;
    NestedDielectrics nested;
    Array<NestedDielectrics, kSavedStates> nestedSaved;
    std::uint64_t nestedSavedCount = 0;
    Vector<ArenaBlock, true> arena;
    std::uint32_t arenaUsed = 0;
    // Bytes of arena per vertex of capacity.
    std::uint32_t contextSlot = kContextSlotBytes;

private:
    static std::uint32_t roundUp(std::uint32_t bytes) noexcept
    {
        constexpr std::uint32_t a = MaterialContextRooms::kAlignment;
        return (bytes + a - 1) / a * a;
    }

    // exp(-length * sigma) per lane.
    static void segmentTransmittance(SpecF& out, SpecF const& sigma, float length) noexcept
    {
        SpecF x;
        for (unsigned k = 0; k < 8; ++k)
            x.v[k] = -length * sigma.v[k];
        expClamped(out, x);
    }

    static void clearChildren(NodeTree& v) noexcept
    {
        v.childCount = 0;
        for (std::uint32_t& c : v.children)
            c = noIndex;
    }

    static void dropLastChild(NodeTree& parent) noexcept
    {
        if (parent.childCount == 0)
            return;
        --parent.childCount;
        parent.children[parent.childCount] = noIndex;
    }

    void giveBackContext(Node const& v) noexcept
    {
        // The camera and emitter roots hold contexts of their own.
        auto const base = reinterpret_cast<std::uintptr_t>(arena.data);
        auto const ctx = reinterpret_cast<std::uintptr_t>(v.materialContext);
        if (v.materialContext != nullptr && ctx >= base && ctx < base + arenaUsed)
            arenaUsed = static_cast<std::uint32_t>(ctx - base);
    }
};

} // namespace tq::quelt
