#pragma once

// Composes prim indexes over a stage's root layer stack and keeps them.
// A prim's index is built from its parent's (arcs on ancestors apply to
// descendants) and the arcs its own sites author; payloads are composed in
// only for prims the payload predicate accepts.

#include "usd/sdk/pcp/pcp_prim_index.h"
#include "usd/sdk/tf/tf_token.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace tq::usd {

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
    // Forgets the indexes at and below path (after a change of the payloads
    // to include).
    void ClearPrimIndexes(SdfPath const& path);

    // The composed names of a prim's children and properties: each site's
    // names from the weakest to the strongest, new names appended, each
    // site's authored order applied on the way.
    void ComputePrimChildNames(PcpPrimIndex const& index, TfTokenVector* names) const;
    void ComputePrimPropertyNames(PcpPrimIndex const& index, TfTokenVector* names) const;

private:
    PcpLayerStackPtr stackFor(SdfLayerRefPtr const& root);

    PcpLayerStackPtr layerStack_;
    std::function<bool(SdfPath const&)> includePayload_;
    std::unordered_map<SdfPath, std::shared_ptr<PcpPrimIndex const>, SdfPath::Hash> indexes_;
    std::unordered_map<SdfLayer const*, PcpLayerStackPtr> stacks_;
};

} // namespace tq::usd
