#include "usd/sdk/pcp/pcp_cache.h"

#include "usd/sdk/sdf/sdf_list_op.h"

#include <unordered_set>

namespace tq::usd {

PcpCache::PcpCache(PcpLayerStackPtr rootLayerStack) : layerStack_(std::move(rootLayerStack))
{
    if (layerStack_ && layerStack_->GetRootLayer())
        stacks_[layerStack_->GetRootLayer().get()] = layerStack_;
}

void PcpCache::SetPayloadPredicate(std::function<bool(SdfPath const&)> includePayload)
{
    includePayload_ = std::move(includePayload);
}

PcpLayerStackPtr PcpCache::stackFor(SdfLayerRefPtr const& root)
{
    auto& stack = stacks_[root.get()];
    if (!stack)
        stack = std::make_shared<PcpLayerStack const>(root);
    return stack;
}

void PcpCache::ClearPrimIndexes(SdfPath const& path)
{
    std::erase_if(indexes_, [&](auto const& entry) { return entry.first.HasPrefix(path); });
}

namespace {

void addSites(PcpPrimIndex const& index, std::vector<PcpNode> const& nodes, std::vector<PcpPrimSite>& sites)
{
    (void)index;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        PcpNode const& node = nodes[n];
        if (!node.layerStack)
            continue;
        SdfLayerRefPtrVector const& layers = node.layerStack->GetLayers();
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i]->HasSpec(node.path))
                continue;
            SdfLayerOffset const* const local = node.layerStack->GetLayerOffsetForLayer(i);
            SdfLayerOffset const offset = local ? node.mapToRoot.GetTimeOffset() * *local : node.mapToRoot.GetTimeOffset();
            sites.push_back({layers[i], node.path, offset, static_cast<std::uint32_t>(n)});
        }
    }
}

// Each site's names from the weakest to the strongest, new names appended
// and that site's order applied.
void composeNames(PcpPrimIndex const& index, TfToken const& namesField, TfToken const& orderField,
                  TfTokenVector* names)
{
    names->clear();
    std::unordered_set<TfToken, TfToken::HashFunctor> seen;
    auto const& sites = index.GetSites();
    for (auto it = sites.rbegin(); it != sites.rend(); ++it) {
        VtValue const children = it->layer->GetField(it->path, namesField);
        if (children.IsHolding<TfTokenVector>())
            for (TfToken const& name : children.UncheckedGet<TfTokenVector>())
                if (seen.insert(name).second)
                    names->push_back(name);
        VtValue const order = it->layer->GetField(it->path, orderField);
        if (order.IsHolding<TfTokenVector>() && !order.UncheckedGet<TfTokenVector>().empty()) {
            SdfTokenListOp reorder;
            reorder.SetOrderedItems(order.UncheckedGet<TfTokenVector>());
            reorder.ApplyOperations(names);
        }
    }
}

} // namespace

std::shared_ptr<PcpPrimIndex const> PcpCache::ComputeSharedPrimIndex(SdfPath const& path)
{
    if (auto const it = indexes_.find(path); it != indexes_.end())
        return it->second;
    auto index = std::make_shared<PcpPrimIndex>();
    index->path_ = path;
    if (path.IsAbsoluteRootPath() || path.IsEmpty() || !path.IsAbsolutePath()) {
        if (path.IsAbsoluteRootPath() && layerStack_) {
            PcpNode root;
            root.layerStack = layerStack_;
            root.path = path;
            index->nodes_.push_back(std::move(root));
        }
    } else {
        PcpPrimIndex const& parent = ComputePrimIndex(path.GetParentPath());
        TfToken const name = path.GetNameToken();
        for (PcpNode const& node : parent.GetNodes()) {
            PcpNode child = node;
            child.path = node.path.AppendChild(name);
            index->nodes_.push_back(std::move(child));
        }
    }
    addSites(*index, index->nodes_, index->sites_);
    for (PcpPrimSite const& site : index->sites_) {
        VtValue const* const payloads = site.layer->GetData().GetFieldValue(site.path, SdfFieldKeys->Payload);
        if (payloads && payloads->IsHolding<SdfPayloadListOp>() && payloads->UncheckedGet<SdfPayloadListOp>().HasKeys())
            index->hasPayloads_ = true;
    }
    index->payloadsIncluded_ = index->hasPayloads_ && (!includePayload_ || includePayload_(path));
    indexes_[path] = index;
    return index;
}

void PcpCache::ComputePrimChildNames(PcpPrimIndex const& index, TfTokenVector* names) const
{
    composeNames(index, SdfFieldKeys->PrimChildren, SdfFieldKeys->PrimOrder, names);
}

void PcpCache::ComputePrimPropertyNames(PcpPrimIndex const& index, TfTokenVector* names) const
{
    composeNames(index, SdfFieldKeys->PropertyChildren, SdfFieldKeys->PropertyOrder, names);
}

} // namespace tq::usd
