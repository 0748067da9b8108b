#pragma once

// A composed stage: a root layer with its layer stack, the arcs of its
// prims, and the tree of composed prims built when it opens. One thread uses
// a stage at a time; separate stages may be opened and read on several
// threads at once.

#include "usd/sdk/pcp/pcp_cache.h"
#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/sdf/sdf_decode_budget.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_common.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_relationship.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tq::usd {

enum UsdLoadPolicy { UsdLoadWithDescendants, UsdLoadWithoutDescendants };

class UsdStage : public std::enable_shared_from_this<UsdStage> {
public:
    enum InitialLoadSet { LoadAll, LoadNone };

    // Opens the layer at filePath (a file, a package, a file inside one) and
    // composes it. Diagnostics posted meanwhile reach the manager's
    // delegates before it returns. Null when the root layer cannot be read,
    // or when its composition passes compositionBound prim index nodes and
    // sites (an error says so). decodeBudget caps the value bytes the
    // stage's binary layers decode (past it a read fails with an error).
    static UsdStageRefPtr Open(std::string const& filePath, InitialLoadSet load = LoadAll,
                               std::uint64_t decodeBudget = kSdfDefaultDecodeBudget,
                               std::size_t compositionBound = kPcpMaxStageNodesAndSites);
    static UsdStageRefPtr Open(SdfLayerHandle const& rootLayer, InitialLoadSet load = LoadAll,
                               std::size_t compositionBound = kPcpMaxStageNodesAndSites);

    ~UsdStage();
    UsdStage(UsdStage const&) = delete;
    UsdStage& operator=(UsdStage const&) = delete;

    SdfLayerHandle GetRootLayer() const { return layerStack_->GetRootLayer(); }
    // The root layer stack, strongest first.
    SdfLayerRefPtrVector const& GetLayerStack() const { return layerStack_->GetLayers(); }
    std::shared_ptr<SdfDecodeBudget> const& GetDecodeBudget() const noexcept { return budget_; }

    UsdPrim GetPseudoRoot() const;
    // Invalid when no prim is at the path (or it is not a prim path).
    UsdPrim GetPrimAtPath(SdfPath const& path) const;
    // The root layer's defaultPrim; invalid when none is named or found.
    UsdPrim GetDefaultPrim() const;
    UsdObject GetObjectAtPath(SdfPath const& path) const;
    UsdProperty GetPropertyAtPath(SdfPath const& path) const;
    UsdAttribute GetAttributeAtPath(SdfPath const& path) const;
    UsdRelationship GetRelationshipAtPath(SdfPath const& path) const;

    // Includes the payloads at and below path (and the ancestors' needed to
    // reach it), or excludes them; the affected prims are composed anew and
    // handles to the prims they replace turn invalid. A change that would
    // take the composition past the stage's bound is undone (an error says
    // so) and false returned; the prims are then composed as before it.
    bool Load(SdfPath const& path = SdfPath::AbsoluteRootPath(), UsdLoadPolicy policy = UsdLoadWithDescendants);
    bool Unload(SdfPath const& path = SdfPath::AbsoluteRootPath());

    // The prototypes that the stage's instances share: each after every
    // prototype whose instances lie inside it, named /__Prototype_N in that
    // order.
    std::vector<UsdPrim> GetPrototypes() const;
    // Internal: the prototype of an instance's key; null when none.
    std::shared_ptr<UsdPrimData> FindPrototype(std::string const& instanceKey) const;

    // Stage metadata, authored on the root layer ("upAxis", "metersPerUnit",
    // "timeCodesPerSecond" ...).
    bool GetMetadata(TfToken const& key, VtValue* value) const;
    template <class T>
    bool GetMetadata(TfToken const& key, T* value) const
    {
        VtValue v;
        if (!value || !GetMetadata(key, &v) || !v.IsHolding<T>())
            return false;
        *value = v.UncheckedGet<T>();
        return true;
    }
    bool HasAuthoredMetadata(TfToken const& key) const;
    double GetTimeCodesPerSecond() const { return layerStack_->GetTimeCodesPerSecond(); }
    double GetFramesPerSecond() const;
    double GetStartTimeCode() const;
    double GetEndTimeCode() const;

    // Internal: the cache of prim indexes.
    PcpCache& GetPcpCache() const { return *cache_; }

private:
    UsdStage(SdfLayerRefPtr root, InitialLoadSet load, std::shared_ptr<SdfDecodeBudget> budget);
    static UsdStageRefPtr openLayer(SdfLayerRefPtr root, InitialLoadSet load, std::shared_ptr<SdfDecodeBudget> budget,
                                    std::size_t compositionBound);

    void compose();
    void composeSubtree(UsdPrimData* prim);
    std::shared_ptr<UsdPrimData> makePrim(SdfPath const& path, UsdPrimData* parent);
    void releaseSubtree(UsdPrimData* prim);
    bool isPayloadIncluded(SdfPath const& path) const;
    void recompose(SdfPath const& path);
    std::string boundPassedMessage() const;
    void ensurePrototype(UsdPrimData const& instance);
    void composePrototype(std::string const& key, std::shared_ptr<PcpPrimIndex const> const& source);
    void releasePrototypes();
    void orderPrototypes();

    std::shared_ptr<PcpLayerStack const> layerStack_;
    std::unique_ptr<PcpCache> cache_;
    std::shared_ptr<SdfDecodeBudget> budget_;
    std::shared_ptr<UsdPrimData> pseudoRoot_;
    std::unordered_map<SdfPath, std::shared_ptr<UsdPrimData>, SdfPath::Hash> prims_;
    // Prototypes by instance key, in the order they were made, and the order
    // they were finished in (nested ones first).
    std::map<std::string, std::shared_ptr<UsdPrimData>> prototypesByKey_;
    std::map<std::string, std::shared_ptr<PcpPrimIndex const>> prototypeSources_; // an instance's index
    std::vector<std::string> prototypeOrder_;
    std::vector<std::string> finishedOrder_;
    // Load rules: the nearest rule at or above a payload prim decides.
    enum class LoadRule { All, Only, None };
    std::map<SdfPath, LoadRule> loadRules_;
    bool recomposeWithinBound(std::map<SdfPath, LoadRule> before, SdfPath const& top);
};

} // namespace tq::usd
