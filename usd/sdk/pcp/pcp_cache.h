#pragma once

// Composes prim indexes over a stage's root layer stack and keeps them.
// A prim's index is built from its parent's (arcs on ancestors apply to
// descendants) and the references and payloads each of its nodes authors
// (internal ones to a prim of the node's own layer stack, external ones to
// a prim, or the default prim, of another layer and its sublayers), each
// arc's list edits composed over the node's layers and its layer offset
// mapping the target's times. Payloads are composed in only for prims the
// payload predicate accepts. A layer behind an arc that cannot be opened is
// reported (a warning) and its arc skipped; so is an arc that reaches its
// own prim (an error: "Cycle in composition at <prim>").

#include "usd/sdk/pcp/pcp_prim_index.h"
#include "usd/sdk/tf/tf_token.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace tq::usd {

// Limits that keep hostile files from composing without end: an arc nested
// deeper, or one that would take a prim index past this many nodes, is
// reported (an error) and skipped, and the rest composes.
inline constexpr std::size_t kPcpMaxArcDepth = 64;
inline constexpr std::size_t kPcpMaxPrimIndexNodes = 100000;
inline constexpr std::size_t kPcpMaxVariantDepth = 64;

// What one stage may compose: the nodes and sites of all the prim indexes
// its cache keeps. Arcs multiply what a layer's text holds (a prim that
// references the one before it twice doubles the prims at every level), so
// the text's size bounds nothing; this count does, and memory and time
// follow it. Composed, a node or site costs 100 to 270 bytes (the most when
// every prim is a reference of its own, its record counted in) and 1 to
// 2.5 microseconds (the most for instances, whose keys spell out their
// nodes), so a stage stopped here has taken at most about 1.7 GB and 12
// seconds. Real stages stay far below: the largest of the public sample
// and test stages composes 24,034, and a set of a thousand referenced
// models with variants, payloads and looks some 41,000. A prototype counts
// once, however many instances share it.
inline constexpr std::size_t kPcpMaxStageNodesAndSites = 6000000;

class PcpCache {
public:
    explicit PcpCache(PcpLayerStackPtr rootLayerStack);

    PcpLayerStackPtr const& GetLayerStack() const noexcept { return layerStack_; }
    // Whether the payloads of the prim at a path are composed in (all, when
    // no predicate is set).
    void SetPayloadPredicate(std::function<bool(SdfPath const&)> includePayload);

    // The index of a prim path, composed on first use (its ancestors' too).
    PcpPrimIndex const& ComputePrimIndex(SdfPath const& path) { return *ComputeSharedPrimIndex(path); }
    // The same, shared: it outlives a later ClearPrimIndexes.
    std::shared_ptr<PcpPrimIndex const> ComputeSharedPrimIndex(SdfPath const& path);
    // The index of a prototype shared by instances like instance: its arcs
    // (every node but those of the root layer stack at or below the
    // instance, whose opinions stay on the instance) carried to
    // prototypePath. It is kept, so its descendants compose from it.
    std::shared_ptr<PcpPrimIndex const> ComputePrototypeIndex(PcpPrimIndex const& instance, SdfPath const& prototypePath);
    // What instances that may share a prototype have in common: their arcs
    // and variant selections; empty when the prim has no arc to share.
    std::string ComputeInstanceKey(PcpPrimIndex const& index) const;

    // Forgets the indexes at and below path (after a change of the payloads
    // to include).
    void ClearPrimIndexes(SdfPath const& path);

    // The nodes and sites the kept indexes may hold together. Past it the
    // index being composed loses its further arcs and sites, every later one
    // is empty, and the cache says where that began; the owner reports it.
    void SetNodeAndSiteBound(std::size_t bound) noexcept { bound_ = bound; }
    std::size_t GetNodeAndSiteBound() const noexcept { return bound_; }
    std::size_t GetComposedNodesAndSites() const noexcept { return composed_; }
    // The prim whose index first passed the bound; empty while none has.
    SdfPath const& GetBoundPassedAt() const noexcept { return boundPassedAt_; }
    // Composes again after the owner dropped what passed the bound.
    void ForgetBoundPassed() { boundPassedAt_ = SdfPath(); }

    // The composed names of a prim's children and properties: each site's
    // names from the weakest to the strongest, new names appended, each
    // site's authored order applied on the way.
    void ComputePrimChildNames(PcpPrimIndex const& index, TfTokenVector* names) const;
    void ComputePrimPropertyNames(PcpPrimIndex const& index, TfTokenVector* names) const;

private:
    friend struct PcpIndexBuilder;
    PcpLayerStackPtr stackFor(SdfLayerRefPtr const& root);
    void keep(SdfPath const& path, std::shared_ptr<PcpPrimIndex const> index);
    void addSites(PcpPrimIndex& index);
    // Whether entries more than those kept would pass the bound; the first
    // time, at path.
    bool passesBound(std::size_t entries, SdfPath const& path);

    PcpLayerStackPtr layerStack_;
    std::function<bool(SdfPath const&)> includePayload_;
    std::unordered_map<SdfPath, std::shared_ptr<PcpPrimIndex const>, SdfPath::Hash> indexes_;
    std::unordered_map<SdfLayer const*, PcpLayerStackPtr> stacks_;
    std::size_t bound_ = kPcpMaxStageNodesAndSites;
    std::size_t composed_ = 0; // nodes and sites of the indexes kept
    SdfPath boundPassedAt_;
};

} // namespace tq::usd
