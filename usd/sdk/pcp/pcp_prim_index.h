#pragma once

// What contributes to one composed prim: the nodes (a layer stack and the
// prim's path in it, reached by an arc from its parent node) and, flattened
// from them, the sites (a layer of a node's stack that holds a spec at the
// node's path), strongest first. Values, metadata, children and properties
// are read from the sites in this order.

#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/pcp/pcp_map_function.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_path.h"

#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace tq::usd {

using PcpLayerStackPtr = std::shared_ptr<PcpLayerStack const>;

// The kinds of arc, strongest first (local, inherits, variants, references,
// payloads, specializes).
enum PcpArcType {
    PcpArcTypeRoot,
    PcpArcTypeInherit,
    PcpArcTypeVariant,
    PcpArcTypeReference,
    PcpArcTypePayload,
    PcpArcTypeSpecialize,
};

struct PcpNode {
    PcpLayerStackPtr layerStack;
    SdfPath path;                 // the prim's path in the node's layer stack
    PcpArcType arcType = PcpArcTypeRoot;
    int parent = -1;              // index of the node whose arc made this one
    int namespaceDepth = 0;       // path elements of the prim that authored the arc
    // The node's namespace and times in the stage's.
    PcpMapFunction mapToRoot = PcpMapFunction::Identity();
};

struct PcpPrimSite {
    SdfLayerRefPtr layer;
    SdfPath path;
    SdfLayerOffset offset;        // the layer's times to the stage's
    std::uint32_t node = 0;       // index into the nodes
};

class PcpPrimIndex {
public:
    SdfPath const& GetPath() const noexcept { return path_; }
    bool IsValid() const noexcept { return !nodes_.empty(); }
    std::vector<PcpNode> const& GetNodes() const noexcept { return nodes_; }
    PcpNode const& GetRootNode() const { return nodes_.front(); }
    // Strongest first.
    std::vector<PcpPrimSite> const& GetSites() const noexcept { return sites_; }
    bool HasSpecs() const noexcept { return !sites_.empty(); }
    // Whether a site authors a payload (loaded or not).
    bool HasAnyPayloads() const noexcept { return hasPayloads_; }
    // Whether the payloads were composed in.
    bool ArePayloadsIncluded() const noexcept { return payloadsIncluded_; }
    // Marked instanceable (the strongest opinion) and with arcs an instance
    // could share.
    bool IsInstanceable() const noexcept { return instanceable_; }
    // The selection composed for a variant set of the prim; empty when the
    // set has none (or the prim no such set).
    std::string GetSelectionAppliedForVariantSet(std::string const& variantSet) const
    {
        auto const it = selections_.find(variantSet);
        return it == selections_.end() ? std::string() : it->second;
    }

private:
    friend class PcpCache;
    friend struct PcpIndexBuilder;
    SdfPath path_;
    std::vector<PcpNode> nodes_;
    std::vector<PcpPrimSite> sites_;
    std::map<std::string, std::string> selections_;
    bool hasPayloads_ = false;
    bool instanceable_ = false;
    bool payloadsIncluded_ = false;
};

} // namespace tq::usd
