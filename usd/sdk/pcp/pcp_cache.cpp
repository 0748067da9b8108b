#include "usd/sdk/pcp/pcp_cache.h"

#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace tq::usd {

namespace {

// One reference or payload as the prim index sees it: anchored to the
// layer that authored it, with that layer's offset folded into its own.
struct Arc {
    PcpArcType type;
    std::string identifier; // empty for an arc to the node's own layer stack
    std::string authored;   // the asset path as written
    SdfPath primPath;       // empty: the target layer's default prim
    SdfLayerOffset offset;
    friend bool operator==(Arc const& a, Arc const& b)
    {
        return a.type == b.type && a.identifier == b.identifier && a.primPath == b.primPath && a.offset == b.offset;
    }
};

SdfLayerOffset siteOffset(PcpLayerStack const& stack, std::size_t layer)
{
    SdfLayerOffset const* const offset = stack.GetLayerOffsetForLayer(layer);
    return offset ? *offset : SdfLayerOffset();
}

// The items of a list op carried into arcs of the authoring layer.
template <class Item>
std::vector<Arc> toArcs(std::vector<Item> const& items, PcpArcType type, SdfLayer const& layer, SdfLayerOffset offset)
{
    std::vector<Arc> arcs;
    for (Item const& item : items) {
        Arc arc{type, {}, item.GetAssetPath(), item.GetPrimPath(), offset * item.GetLayerOffset()};
        if (!item.GetAssetPath().empty())
            arc.identifier = layer.ComputeAbsolutePath(item.GetAssetPath());
        arcs.push_back(std::move(arc));
    }
    return arcs;
}

// The arcs of one kind a node's layer stack authors at its path: each
// layer's list edits applied over the weaker layers' result.
template <class ListOp>
std::vector<Arc> composeArcs(PcpNode const& node, TfToken const& field, PcpArcType type, bool* authored)
{
    std::vector<Arc> arcs;
    SdfLayerRefPtrVector const& layers = node.layerStack->GetLayers();
    for (std::size_t i = layers.size(); i-- > 0;) {
        VtValue const* const v = layers[i]->GetData().GetFieldValue(node.path, field);
        if (!v || !v->IsHolding<ListOp>() || !v->UncheckedGet<ListOp>().HasKeys())
            continue;
        if (authored)
            *authored = true;
        ListOp const& op = v->UncheckedGet<ListOp>();
        SdfLayerOffset const offset = siteOffset(*node.layerStack, i);
        SdfListOp<Arc> edits;
        if (op.IsExplicit())
            edits.SetExplicitItems(toArcs(op.GetExplicitItems(), type, *layers[i], offset));
        for (SdfListOpType kind :
             {SdfListOpTypeAdded, SdfListOpTypeDeleted, SdfListOpTypePrepended, SdfListOpTypeAppended, SdfListOpTypeOrdered})
            if (!op.IsExplicit() && !op.GetItems(kind).empty())
                edits.SetItems(toArcs(op.GetItems(kind), type, *layers[i], offset), kind);
        edits.ApplyOperations(&arcs);
    }
    return arcs;
}

char const* arcName(PcpArcType type)
{
    return type == PcpArcTypePayload ? "payload" : "reference";
}

} // namespace

// Composes one prim's index: the parent's nodes carried down to the child's
// name, then the arcs every node authors at its path, depth first, each
// arc's node inserted among its siblings by strength.
struct PcpIndexBuilder {
    PcpCache& cache;
    PcpPrimIndex& index;
    bool includePayloads;

    // Children of each node in strength order, kept while building.
    std::vector<std::vector<int>> children;

    int addNode(PcpNode node)
    {
        index.nodes_.push_back(std::move(node));
        children.emplace_back();
        return static_cast<int>(index.nodes_.size() - 1);
    }

    int chainDepth(int n) const
    {
        int depth = 0;
        for (; n >= 0; n = index.nodes_[static_cast<std::size_t>(n)].parent)
            ++depth;
        return depth;
    }

    // A node of the same layer stack at the target, one of its ancestors or
    // one of its descendants, up the chain: the arc would reach itself.
    bool closesCycle(int parent, PcpLayerStack const* stack, SdfPath const& target) const
    {
        for (int n = parent; n >= 0; n = index.nodes_[static_cast<std::size_t>(n)].parent) {
            PcpNode const& node = index.nodes_[static_cast<std::size_t>(n)];
            SdfPath const path = node.path.StripAllVariantSelections();
            if (node.layerStack.get() == stack && (path.HasPrefix(target) || target.HasPrefix(path)))
                return true;
        }
        return false;
    }

    // Stronger first: by arc type, then the deeper (more local) arc, then
    // the order the arcs were authored in.
    void insertChild(int parent, int child)
    {
        auto& list = children[static_cast<std::size_t>(parent)];
        PcpNode const& c = index.nodes_[static_cast<std::size_t>(child)];
        auto const weaker = std::find_if(list.begin(), list.end(), [&](int other) {
            PcpNode const& o = index.nodes_[static_cast<std::size_t>(other)];
            return o.arcType > c.arcType || (o.arcType == c.arcType && o.namespaceDepth < c.namespaceDepth);
        });
        list.insert(weaker, child);
    }

    // Nodes whose variant sets wait until every other arc is in, so that a
    // selection authored anywhere in the index (a referenced asset's own
    // default included) is seen.
    std::vector<int> pendingVariants;
    // The strength order of the nodes as they stood when last computed.
    std::vector<int> order;
    std::size_t orderedNodes = 0;

    void expandArcs(int n)
    {
        PcpNode const node = index.nodes_[static_cast<std::size_t>(n)];
        if (!node.layerStack)
            return;
        for (PcpArcType type : {PcpArcTypeInherit, PcpArcTypeSpecialize})
            for (SdfPath const& path : composeClassPaths(node, type))
                addClassArc(n, type, path);
        pendingVariants.push_back(n);
        std::vector<Arc> arcs = composeArcs<SdfReferenceListOp>(node, SdfFieldKeys->References, PcpArcTypeReference, nullptr);
        bool payloads = false;
        std::vector<Arc> const payloadArcs = composeArcs<SdfPayloadListOp>(node, SdfFieldKeys->Payload, PcpArcTypePayload, &payloads);
        if (payloads)
            index.hasPayloads_ = true;
        if (includePayloads)
            arcs.insert(arcs.end(), payloadArcs.begin(), payloadArcs.end());
        for (Arc const& arc : arcs)
            addArc(n, node, arc);
    }

    // The inherit or specialize paths a node's stack authors at its path,
    // absolute in the node's namespace.
    std::vector<SdfPath> composeClassPaths(PcpNode const& node, PcpArcType type) const
    {
        TfToken const& field = type == PcpArcTypeInherit ? SdfFieldKeys->InheritPaths : SdfFieldKeys->Specializes;
        std::vector<SdfPath> paths;
        SdfLayerRefPtrVector const& layers = node.layerStack->GetLayers();
        for (std::size_t i = layers.size(); i-- > 0;) {
            VtValue const* const v = layers[i]->GetData().GetFieldValue(node.path, field);
            if (v && v->IsHolding<SdfPathListOp>())
                v->UncheckedGet<SdfPathListOp>().ApplyOperations(&paths);
        }
        for (SdfPath& path : paths)
            if (!path.IsAbsolutePath())
                path = path.MakeAbsolutePath(node.path.StripAllVariantSelections());
        return paths;
    }

    bool refused(int parent, char const* what)
    {
        SdfPath const& prim = index.path_;
        // The stage's own report says where its bound was passed; the arcs
        // skipped after it say nothing more.
        if (cache.passesBound(index.nodes_.size() + 1, prim))
            return true;
        if (chainDepth(parent) > static_cast<int>(kPcpMaxArcDepth)) {
            TfPostError("Composition arcs at " + prim.GetString() + " nest deeper than "
                        + std::to_string(kPcpMaxArcDepth) + "; the " + what + " is skipped");
            return true;
        }
        if (index.nodes_.size() >= kPcpMaxPrimIndexNodes) {
            TfPostError("The prim index of " + prim.GetString() + " would pass " + std::to_string(kPcpMaxPrimIndexNodes)
                        + " sites; the " + what + " is skipped");
            return true;
        }
        return false;
    }

    // An inherit or specialize of the node to a class in its own stack, and
    // the same class as every stack up the chain sees it (implied classes):
    // a class the referencing layers author overrides the referenced content.
    void addClassArc(int n, PcpArcType type, SdfPath const& classPath)
    {
        char const* const what = type == PcpArcTypeInherit ? "inherit" : "specialize";
        if (!classPath.IsPrimPath() || classPath.IsAbsoluteRootPath())
            return;
        // A copy: adding nodes moves the vector.
        PcpNode const node = index.nodes_[static_cast<std::size_t>(n)];
        if (closesCycle(n, node.layerStack.get(), classPath)) {
            TfPostError("Cycle in composition at " + index.path_.GetString());
            return;
        }
        addClassNode(n, type, classPath);
        // Up the chain, wherever an arc moves the class to another site: a
        // change of layer stack, or a reference inside one layer stack that
        // maps the class into the referencing prim's namespace. A class
        // outside the namespace an arc maps keeps its path.
        SdfPath const inRoot = node.mapToRoot.AddRootIdentity().MapSourceToTarget(classPath);
        PcpLayerStack const* stack = node.layerStack.get();
        PcpLayerStack const* lastStack = stack;
        SdfPath lastPath = classPath;
        int top = n;
        for (int a = node.parent; a >= 0; a = index.nodes_[static_cast<std::size_t>(a)].parent) {
            top = a;
            PcpNode const ancestor = index.nodes_[static_cast<std::size_t>(a)];
            stack = ancestor.layerStack.get();
            if (inRoot.IsEmpty())
                return;
            SdfPath const implied = ancestor.mapToRoot.MapTargetToSource(inRoot);
            if (implied.IsEmpty() || (stack == lastStack && implied == lastPath))
                continue;
            lastStack = stack;
            lastPath = implied;
            if (closesCycle(a, stack, implied))
                continue;
            if (refused(a, what))
                return;
            addClassNode(a, type, implied);
        }
        // Below a prototype the chain ends without the root layer stack: the
        // prototype leaves the instance's own opinions out, not the classes
        // the root layers author, which every instance sees alike. A global
        // class is implied there as it is for a prim outside a prototype.
        PcpLayerStackPtr const& rootStack = cache.layerStack_;
        if (!rootStack || stack == rootStack.get() || inRoot.IsEmpty() || inRoot.GetPathElementCount() != 1
            || closesCycle(top, rootStack.get(), inRoot) || refused(top, what))
            return;
        addClassNode(top, type, inRoot, rootStack);
    }

    void addClassNode(int parent, PcpArcType type, SdfPath const& classPath, PcpLayerStackPtr onStack = nullptr)
    {
        if (refused(parent, type == PcpArcTypeInherit ? "inherit" : "specialize"))
            return;
        PcpNode const from = index.nodes_[static_cast<std::size_t>(parent)];
        // A class keeps the rest of its namespace: paths outside the class
        // mean the same prims for the inheritor.
        PcpMapFunction::PathPairVector pairs{{classPath, from.path.StripAllVariantSelections()},
                                             {SdfPath::AbsoluteRootPath(), SdfPath::AbsoluteRootPath()}};
        PcpNode node;
        node.layerStack = onStack ? onStack : from.layerStack;
        node.path = classPath;
        node.arcType = type;
        node.parent = parent;
        node.namespaceDepth = static_cast<int>(index.path_.GetPathElementCount());
        node.mapToRoot = from.mapToRoot.Compose(PcpMapFunction::Create(std::move(pairs)));
        int const child = addNode(std::move(node));
        if (onStack) {
            // The root layers' class is stronger than the class the node's
            // own layers author: first among the arcs of its kind.
            auto& list = children[static_cast<std::size_t>(parent)];
            auto const at = std::find_if(list.begin(), list.end(), [&](int other) {
                return index.nodes_[static_cast<std::size_t>(other)].arcType >= type;
            });
            list.insert(at, child);
        } else {
            insertChild(parent, child);
        }
        expandArcs(child);
    }

    // The selection for a variant set: the strongest opinion of the whole
    // index, in strength order.
    std::string selectionFor(std::string const& set)
    {
        // The order changes only when a node is added.
        if (orderedNodes != index.nodes_.size()) {
            order = strengthOrder();
            orderedNodes = index.nodes_.size();
        }
        for (int n : order) {
            PcpNode const& node = index.nodes_[static_cast<std::size_t>(n)];
            if (!node.layerStack)
                continue;
            for (SdfLayerRefPtr const& layer : node.layerStack->GetLayers()) {
                VtValue const* const v = layer->GetData().GetFieldValue(node.path, SdfFieldKeys->VariantSelection);
                if (!v || !v->IsHolding<SdfVariantSelectionMap>())
                    continue;
                auto const& map = v->UncheckedGet<SdfVariantSelectionMap>();
                auto const it = map.find(set);
                if (it != map.end())
                    return it->second;
            }
        }
        return {};
    }

    void expandVariants(int n)
    {
        PcpNode const node = index.nodes_[static_cast<std::size_t>(n)];
        std::vector<std::string> sets;
        SdfLayerRefPtrVector const& layers = node.layerStack->GetLayers();
        for (std::size_t i = layers.size(); i-- > 0;) {
            VtValue const* const v = layers[i]->GetData().GetFieldValue(node.path, SdfFieldKeys->VariantSetNames);
            if (v && v->IsHolding<SdfStringListOp>())
                v->UncheckedGet<SdfStringListOp>().ApplyOperations(&sets);
        }
        int variantDepth = 0;
        for (int a = n; a >= 0; a = index.nodes_[static_cast<std::size_t>(a)].parent)
            variantDepth += index.nodes_[static_cast<std::size_t>(a)].arcType == PcpArcTypeVariant;
        for (std::string const& set : sets) {
            std::string const selection = selectionFor(set);
            if (selection.empty() || !SdfPath::IsValidIdentifier(set))
                continue;
            if (variantDepth >= static_cast<int>(kPcpMaxVariantDepth)) {
                TfPostError("Variant sets at " + index.path_.GetString() + " nest deeper than "
                            + std::to_string(kPcpMaxVariantDepth) + "; the variant set " + set + " is skipped");
                continue;
            }
            if (refused(n, "variant"))
                return;
            SdfPath const path = node.path.AppendVariantSelection(set, selection);
            if (path.IsEmpty())
                continue;
            index.selections_[set] = selection;
            PcpNode child;
            child.layerStack = node.layerStack;
            child.path = path;
            child.arcType = PcpArcTypeVariant;
            child.parent = n;
            child.namespaceDepth = static_cast<int>(index.path_.GetPathElementCount());
            child.mapToRoot = node.mapToRoot;
            int const c = addNode(std::move(child));
            insertChild(n, c);
            expandArcs(c);
        }
    }

    // Variant sets of every node, each once, until no node adds more.
    void expandPendingVariants()
    {
        for (std::size_t i = 0; i < pendingVariants.size(); ++i)
            expandVariants(pendingVariants[i]);
    }

    // The nodes in strength order: each node before its children's
    // subtrees, specializes (and what lies below them) after everything else.
    std::vector<int> strengthOrder() const
    {
        std::vector<int> order;
        std::vector<int> deferred;
        std::vector<int> stack;
        for (std::size_t n = index.nodes_.size(); n-- > 0;)
            if (index.nodes_[n].parent < 0)
                stack.push_back(static_cast<int>(n));
        auto const walk = [&](std::vector<int>& todo) {
            while (!todo.empty()) {
                int const n = todo.back();
                todo.pop_back();
                order.push_back(n);
                auto const& kids = children[static_cast<std::size_t>(n)];
                for (int const kid : kids)
                    if (index.nodes_[static_cast<std::size_t>(kid)].arcType == PcpArcTypeSpecialize)
                        deferred.push_back(kid);
                for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                    if (index.nodes_[static_cast<std::size_t>(*it)].arcType != PcpArcTypeSpecialize)
                        todo.push_back(*it);
            }
        };
        walk(stack);
        while (!deferred.empty()) {
            // Deferred in the order their origins were met, each origin's in
            // authored order: the first is strongest, so a class the
            // referencing layers specialize (implied from a referenced
            // asset) wins over the asset's own.
            std::vector<int> next(deferred.rbegin(), deferred.rend());
            deferred.clear();
            walk(next);
        }
        return order;
    }

    void addArc(int parent, PcpNode const& from, Arc const& arc)
    {
        SdfPath const& prim = index.path_;
        PcpLayerStackPtr stack = from.layerStack;
        if (!arc.identifier.empty()) {
            if (ArGetResolver().Resolve(arc.identifier).empty()) {
                TfPostWarning("Could not open asset @" + arc.authored + "@ for " + arcName(arc.type) + " on prim "
                              + prim.GetString());
                return;
            }
            SdfLayerRefPtr const layer = SdfLayer::FindOrOpen(arc.identifier);
            if (!layer) {
                TfPostWarning("Could not open asset @" + arc.authored + "@ for " + arcName(arc.type) + " on prim "
                              + prim.GetString());
                return;
            }
            stack = cache.stackFor(layer);
        }
        SdfPath target = arc.primPath;
        if (target.IsEmpty()) {
            TfToken const name = stack->GetRootLayer()->GetDefaultPrim();
            if (!name.IsEmpty() && SdfPath::IsValidIdentifier(name.GetString()))
                target = SdfPath::AbsoluteRootPath().AppendChild(name);
            else if (!name.IsEmpty() && name.GetString()[0] == '/' && SdfPath::IsValidPathString(name.GetString()))
                target = SdfPath(name.GetString());
            if (target.IsEmpty() || !target.IsPrimPath()) {
                TfPostWarning("The " + std::string(arcName(arc.type)) + " @" + arc.authored + "@ on prim "
                              + prim.GetString() + " names no prim and its layer no default prim; it is skipped");
                return;
            }
        }
        if (!target.IsAbsolutePath() || !target.IsPrimPath()) {
            TfPostWarning("The " + std::string(arcName(arc.type)) + " to <" + target.GetString() + "> on prim "
                          + prim.GetString() + " does not name a prim; it is skipped");
            return;
        }
        if (closesCycle(parent, stack.get(), target)) {
            TfPostError("Cycle in composition at " + prim.GetString());
            return;
        }
        if (refused(parent, arcName(arc.type)))
            return;
        // Times of the target in those of the node that authored the arc,
        // scaled between the two stacks' rates.
        SdfLayerOffset offset = arc.offset;
        double const fromRate = from.layerStack->GetTimeCodesPerSecond();
        double const toRate = stack->GetTimeCodesPerSecond();
        if (fromRate != toRate)
            offset = offset * SdfLayerOffset(0.0, fromRate / toRate);
        // Only the target's namespace maps: paths outside it (targets to
        // other prims, internal arcs included) have no image and are dropped.
        // The image is the prim's own path: an arc authored inside a variant
        // maps the target's namespace onto the prim, not onto the variant's
        // spec path, or the referenced asset's targets would name prims
        // with variant selections in their path, which no stage holds.
        PcpMapFunction::PathPairVector pairs{{target, from.path.StripAllVariantSelections()}};
        PcpNode node;
        node.layerStack = stack;
        node.path = target;
        node.arcType = arc.type;
        node.parent = parent;
        node.namespaceDepth = static_cast<int>(prim.GetPathElementCount());
        node.mapToRoot = from.mapToRoot.Compose(PcpMapFunction::Create(std::move(pairs), offset));
        int const child = addNode(std::move(node));
        insertChild(parent, child);
        expandArcs(child);
    }

    // Reorders the nodes into strength order.
    void flatten()
    {
        std::vector<int> const order = strengthOrder();
        std::vector<int> remap(index.nodes_.size(), -1);
        std::vector<PcpNode> ordered;
        ordered.reserve(order.size());
        for (int n : order) {
            remap[static_cast<std::size_t>(n)] = static_cast<int>(ordered.size());
            ordered.push_back(index.nodes_[static_cast<std::size_t>(n)]);
        }
        for (PcpNode& node : ordered)
            if (node.parent >= 0)
                node.parent = remap[static_cast<std::size_t>(node.parent)];
        index.nodes_ = std::move(ordered);
    }
};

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

namespace {

std::size_t entriesOf(PcpPrimIndex const& index)
{
    return index.GetNodes().size() + index.GetSites().size();
}

} // namespace

void PcpCache::ClearPrimIndexes(SdfPath const& path)
{
    std::erase_if(indexes_, [&](auto const& entry) {
        if (!entry.first.HasPrefix(path))
            return false;
        composed_ -= entriesOf(*entry.second);
        return true;
    });
}

void PcpCache::keep(SdfPath const& path, std::shared_ptr<PcpPrimIndex const> index)
{
    std::shared_ptr<PcpPrimIndex const>& kept = indexes_[path];
    if (kept)
        composed_ -= entriesOf(*kept);
    composed_ += entriesOf(*index);
    kept = std::move(index);
}

bool PcpCache::passesBound(std::size_t entries, SdfPath const& path)
{
    if (!boundPassedAt_.IsEmpty())
        return true;
    if (composed_ + entries <= bound_)
        return false;
    boundPassedAt_ = path;
    return true;
}

// Each node's sites while the cache's bound holds: a stack of many layers
// with opinions on one prim multiplies its sites as arcs multiply its nodes.
void PcpCache::addSites(PcpPrimIndex& index)
{
    std::vector<PcpNode> const& nodes = index.nodes_;
    std::vector<PcpPrimSite>& sites = index.sites_;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        PcpNode const& node = nodes[n];
        if (!node.layerStack)
            continue;
        SdfLayerRefPtrVector const& layers = node.layerStack->GetLayers();
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (!layers[i]->HasSpec(node.path))
                continue;
            if (passesBound(nodes.size() + sites.size() + 1, index.path_))
                return;
            SdfLayerOffset const offset = node.mapToRoot.GetTimeOffset() * siteOffset(*node.layerStack, i);
            sites.push_back({layers[i], node.path, offset, static_cast<std::uint32_t>(n)});
        }
    }
}

namespace {

// Each site's names from the weakest to the strongest, new names appended
// and that site's order applied.
void composeNames(PcpPrimIndex const& index, TfToken const& namesField, TfToken const& orderField,
                  TfTokenVector* names)
{
    names->clear();
    std::unordered_set<TfToken, TfToken::HashFunctor> seen;
    auto const& sites = index.GetSites();
    for (auto it = sites.rbegin(); it != sites.rend(); ++it) {
        VtValue const* const children = it->layer->GetData().GetFieldValue(it->path, namesField);
        if (children && children->IsHolding<TfTokenVector>())
            for (TfToken const& name : children->UncheckedGet<TfTokenVector>())
                if (seen.insert(name).second)
                    names->push_back(name);
        VtValue const* const order = it->layer->GetData().GetFieldValue(it->path, orderField);
        if (order && order->IsHolding<TfTokenVector>() && !order->UncheckedGet<TfTokenVector>().empty()) {
            SdfTokenListOp reorder;
            reorder.SetOrderedItems(order->UncheckedGet<TfTokenVector>());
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
    bool const composable = path.IsAbsolutePath() && path.IsAbsoluteRootOrPrimPath() && layerStack_;
    std::shared_ptr<PcpPrimIndex const> const parent =
        composable && !path.IsAbsoluteRootPath() ? ComputeSharedPrimIndex(path.GetParentPath()) : nullptr;
    // Past the bound an index stays empty: its prim has no specs, so the
    // stage composes nothing more below what it has.
    if (!boundPassedAt_.IsEmpty() || (parent && passesBound(parent->GetNodes().size(), path))) {
        keep(path, index);
        return index;
    }
    if (composable && path.IsAbsoluteRootPath()) {
        PcpNode root;
        root.layerStack = layerStack_;
        root.path = path;
        index->nodes_.push_back(std::move(root));
        addSites(*index);
    } else if (composable) {
        TfToken const name = path.GetNameToken();
        PcpIndexBuilder builder{*this, *index, !includePayload_ || includePayload_(path), {}, {}, {}, 0};
        // The parent's nodes, carried down: arcs on ancestors apply here.
        for (PcpNode const& node : parent->GetNodes()) {
            PcpNode child = node;
            child.path = node.path.AppendChild(name);
            builder.addNode(std::move(child));
        }
        for (std::size_t n = 0; n < index->nodes_.size(); ++n)
            if (index->nodes_[n].parent >= 0)
                builder.children[static_cast<std::size_t>(index->nodes_[n].parent)].push_back(static_cast<int>(n));
        std::size_t const ancestral = index->nodes_.size();
        for (std::size_t n = 0; n < ancestral; ++n)
            builder.expandArcs(static_cast<int>(n));
        builder.expandPendingVariants();
        builder.flatten();
        index->payloadsIncluded_ = index->hasPayloads_ && builder.includePayloads;
        addSites(*index);
        for (PcpPrimSite const& site : index->sites_) {
            VtValue const* const v = site.layer->GetData().GetFieldValue(site.path, SdfFieldKeys->Instanceable);
            if (v && v->IsHolding<bool>()) {
                index->instanceable_ = v->UncheckedGet<bool>() && !ComputeInstanceKey(*index).empty();
                break;
            }
        }
    }
    keep(path, index);
    return index;
}

namespace {

// What an instance keeps to itself and does not share: the opinions of the
// root layer stack on it, and everything that arcs on its ancestors bring
// (those opinions on an instance's descendants are ignored, as they are
// wherever instances share a prototype). Only the arcs authored on the
// instance itself, with all they bring, are shared.
bool isLocal(PcpNode const& node, PcpLayerStack const* root, SdfPath const& prim)
{
    return node.parent < 0 || node.namespaceDepth < static_cast<int>(prim.GetPathElementCount())
        || (node.layerStack.get() == root && node.path.StripAllVariantSelections().HasPrefix(prim));
}

} // namespace

std::string PcpCache::ComputeInstanceKey(PcpPrimIndex const& index) const
{
    std::string key;
    auto const& nodes = index.GetNodes();
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        PcpNode const& node = nodes[n];
        if (isLocal(node, layerStack_.get(), index.GetPath()))
            continue;
        SdfLayerOffset const& offset = node.mapToRoot.GetTimeOffset();
        key += std::to_string(node.arcType) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(node.layerStack.get()))
            + ":" + node.path.GetString() + ":" + std::to_string(offset.GetOffset()) + ":"
            + std::to_string(offset.GetScale()) + ";";
    }
    if (key.empty())
        return key;
    for (auto const& [set, selection] : index.selections_)
        key += "{" + set + "=" + selection + "}";
    return key;
}

std::shared_ptr<PcpPrimIndex const> PcpCache::ComputePrototypeIndex(PcpPrimIndex const& instance,
                                                                    SdfPath const& prototypePath)
{
    auto index = std::make_shared<PcpPrimIndex>();
    index->path_ = prototypePath;
    if (passesBound(instance.GetNodes().size(), prototypePath)) {
        keep(prototypePath, index);
        return index;
    }
    PcpMapFunction const toPrototype = PcpMapFunction::Create({{instance.GetPath(), prototypePath}});
    auto const& nodes = instance.GetNodes();
    std::vector<int> remap(nodes.size(), -1);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (isLocal(nodes[n], layerStack_.get(), instance.GetPath()))
            continue;
        PcpNode node = nodes[n];
        node.parent = node.parent >= 0 ? remap[static_cast<std::size_t>(node.parent)] : -1;
        node.mapToRoot = toPrototype.Compose(node.mapToRoot);
        // Arcs on the instance are arcs on the prototype, one level deep.
        node.namespaceDepth = static_cast<int>(prototypePath.GetPathElementCount());
        remap[n] = static_cast<int>(index->nodes_.size());
        index->nodes_.push_back(std::move(node));
    }
    index->selections_ = instance.selections_;
    index->hasPayloads_ = instance.hasPayloads_;
    index->payloadsIncluded_ = instance.payloadsIncluded_;
    addSites(*index);
    keep(prototypePath, index);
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
