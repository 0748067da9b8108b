/*
 * Composes the prims of a stage into a tree of records and finds them by path. Opening runs
 * openLayer, the constructor and compose; composeSubtree and makePrim then call each other down
 * the namespace, and a parent's flags must be set before its children are made. An instance gets
 * no children of its own: its key leads to a prototype, composed once per key, and GetPrimAtPath
 * maps paths below the instance into it. Load and Unload edit the load rules, which the cache asks
 * through a predicate, and compose the affected subtree again, or put the old rules back when the
 * composition bound is passed.
 */
#include "usd/sdk/usd/usd_stage.h"

#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/usd/usd_resolve.h"
#include "usd/sdk/usd/usd_schema_registry.h"

#include <algorithm>

namespace tq::usd {

namespace {

struct StageFallback {
    char const* key;
    VtValue value;
};

// Stage metadata a root layer need not author.
std::vector<StageFallback> const& stageFallbacks()
{
    // Allocated once and never deleted, so the table is still there for a lookup made while static
    // objects are being destroyed.
    static std::vector<StageFallback> const* const fallbacks = new std::vector<StageFallback>{
        {"upAxis", VtValue(TfToken("Y"))},
        {"metersPerUnit", VtValue(0.01)},
        {"kilogramsPerUnit", VtValue(1.0)},
        {"timeCodesPerSecond", VtValue(kPcpDefaultTimeCodesPerSecond)},
        {"framesPerSecond", VtValue(kPcpDefaultTimeCodesPerSecond)},
        {"startTimeCode", VtValue(0.0)},
        {"endTimeCode", VtValue(0.0)},
    };
    return *fallbacks;
}

// Group kinds are model kinds too; "component" is the one model kind here that is not a group,
// which is why no model can sit below a component (see the flags in composeSubtree).
bool isModelKind(TfToken const& kind)
{
    return kind == "component" || kind == "group" || kind == "assembly";
}

bool isGroupKind(TfToken const& kind)
{
    return kind == "group" || kind == "assembly";
}

// Whether the node was reached through an inherit or a specialize, at any
// step of its chain.
bool throughClass(PcpPrimIndex const& index, std::uint32_t node)
{
    // The walk includes the node itself and climbs by parent index until that is negative. The
    // index is signed for that reason.
    std::vector<PcpNode> const& nodes = index.GetNodes();
    for (int n = static_cast<int>(node); n >= 0 && static_cast<std::size_t>(n) < nodes.size();
         n = nodes[static_cast<std::size_t>(n)].parent) {
        PcpArcType const arc = nodes[static_cast<std::size_t>(n)].arcType;
        if (arc == PcpArcTypeInherit || arc == PcpArcTypeSpecialize)
            return true;
    }
    return false;
}

// Over the sites strongest first: the first defining specifier wins; a prim
// only overridden everywhere is an over. The classes a prim inherits or
// specializes speak last, as OpenUSD has them: a prim defined by a reference
// stays defined when a class the referencing layers author (implied from
// the referenced asset's inherit) is stronger than the reference.
SdfSpecifier composeSpecifier(PcpPrimIndex const& index)
{
    // The first pass takes the sites outside any class, the second those reached through one. With
    // an inherited site saying "class" ahead of a referenced site saying "def", the first pass
    // returns def; the class's specifier counts only if no other site defines the prim.
    for (bool const classes : {false, true}) {
        for (PcpPrimSite const& site : index.GetSites()) {
            if (throughClass(index, site.node) != classes)
                continue;
            VtValue const* const v = usd_detail::authoredField(*site.layer, site.path, SdfFieldKeys->Specifier);
            // An over does not end the search: it is passed by like a site with no specifier, so a
            // weaker def still defines the prim.
            if (v && v->IsHolding<SdfSpecifier>() && v->UncheckedGet<SdfSpecifier>() != SdfSpecifierOver)
                return v->UncheckedGet<SdfSpecifier>();
        }
    }
    return SdfSpecifierOver;
}

// The value of the strongest site that holds a T. A stronger opinion of another type is skipped,
// not treated as an error, so a weaker one of the right type can win.
template <class T>
T strongest(PcpPrimIndex const& index, TfToken const& field, T fallback)
{
    for (PcpPrimSite const& site : index.GetSites()) {
        VtValue const* const v = usd_detail::authoredField(*site.layer, site.path, field);
        if (v && v->IsHolding<T>())
            return v->UncheckedGet<T>();
    }
    return fallback;
}

// List edits build on weaker results, so the sites are applied from weakest to strongest. If the
// weaker site prepends A and the stronger prepends B, the list goes from [A] to [B, A]; an
// explicit list replaces what the weaker sites gave.
TfTokenVector composeApiSchemas(PcpPrimIndex const& index)
{
    TfTokenVector schemas;
    auto const& sites = index.GetSites();
    for (auto it = sites.rbegin(); it != sites.rend(); ++it) {
        VtValue const* const v = usd_detail::authoredField(*it->layer, it->path, SdfFieldKeys->ApiSchemas);
        if (v && v->IsHolding<SdfTokenListOp>())
            v->UncheckedGet<SdfTokenListOp>().ApplyOperations(&schemas);
    }
    return schemas;
}

} // namespace

UsdStageRefPtr UsdStage::Open(std::string const& filePath, InitialLoadSet load, std::uint64_t decodeBudget,
                              std::size_t compositionBound)
{
    // Made before the layer is opened, so that what the root layer decodes counts against the same
    // budget the stage goes on using.
    auto budget = std::make_shared<SdfDecodeBudget>(decodeBudget);
    SdfLayerRefPtr root;
    {
        SdfDecodeBudgetScope const scope(budget);
        root = SdfLayer::FindOrOpen(filePath);
    }
    if (!root)
        return nullptr;
    return openLayer(std::move(root), load, std::move(budget), compositionBound);
}

UsdStageRefPtr UsdStage::Open(SdfLayerHandle const& rootLayer, InitialLoadSet load, std::size_t compositionBound)
{
    if (!rootLayer) {
        TfPostError("A stage needs a root layer; none was given");
        return nullptr;
    }
    return openLayer(rootLayer, load, std::make_shared<SdfDecodeBudget>(), compositionBound);
}

UsdStageRefPtr UsdStage::openLayer(SdfLayerRefPtr root, InitialLoadSet load, std::shared_ptr<SdfDecodeBudget> budget,
                                   std::size_t compositionBound)
{
    // Plain new, because the constructor is private and out of reach of std::make_shared.
    UsdStageRefPtr stage(new UsdStage(std::move(root), load, std::move(budget)));
    // The constructor composes no prims, so the bound set here is in force from the first prim
    // index that compose asks for.
    stage->cache_->SetNodeAndSiteBound(compositionBound);
    stage->compose();
    // What composed before the bound was passed is only part of the stage.
    if (!stage->cache_->GetBoundPassedAt().IsEmpty()) {
        TfPostError(stage->boundPassedMessage() + "; it is not opened");
        return nullptr;
    }
    return stage;
}

// Reads the cache's record of where the bound was passed, so it must be called before
// ForgetBoundPassed.
std::string UsdStage::boundPassedMessage() const
{
    return "The stage composes more than " + std::to_string(cache_->GetNodeAndSiteBound())
        + " prim index nodes and sites through its arcs (the bound is passed at "
        + cache_->GetBoundPassedAt().GetString() + ")";
}

UsdStage::UsdStage(SdfLayerRefPtr root, InitialLoadSet load, std::shared_ptr<SdfDecodeBudget> budget)
    : budget_(std::move(budget))
{
    // Needs budget_, which the initializer list has already set; the scope covers the building of
    // the layer stack.
    SdfDecodeBudgetScope const scope(budget_);
    layerStack_ = std::make_shared<PcpLayerStack const>(std::move(root));
    cache_ = std::make_unique<PcpCache>(layerStack_);
    // The predicate reads loadRules_ at each call, so Load and Unload need only edit the map.
    // Capturing this is sound because the stage owns the cache and cannot be copied.
    cache_->SetPayloadPredicate([this](SdfPath const& path) { return isPayloadIncluded(path); });
    // A rule at the root gives the upward search in isPayloadIncluded a place to end. Load and
    // Unload may replace this rule but do not erase it.
    loadRules_[SdfPath::AbsoluteRootPath()] = load == LoadAll ? LoadRule::All : LoadRule::None;
}

// Shared pointers held elsewhere can keep a prim record alive after the stage; the null stage
// pointer marks such a record as detached.
UsdStage::~UsdStage()
{
    for (auto& [path, prim] : prims_)
        prim->stage = nullptr;
}

// Prototypes are put in order last, since which of them nest is known only once the whole tree has
// been walked.
void UsdStage::compose()
{
    SdfDecodeBudgetScope const scope(budget_);
    pseudoRoot_ = std::make_shared<UsdPrimData>();
    pseudoRoot_->path = SdfPath::AbsoluteRootPath();
    prims_[pseudoRoot_->path] = pseudoRoot_;
    composeSubtree(pseudoRoot_.get());
    orderPrototypes();
}

// Returns null for a path without specs, before anything is registered, so no record is left in
// prims_. Otherwise the whole subtree is composed before the call returns.
std::shared_ptr<UsdPrimData> UsdStage::makePrim(SdfPath const& path, UsdPrimData* parent)
{
    auto prim = std::make_shared<UsdPrimData>();
    prim->path = path;
    prim->parent = parent;
    prim->index = cache_->ComputeSharedPrimIndex(path);
    if (!prim->index->HasSpecs())
        return nullptr;
    prims_[path] = prim;
    composeSubtree(prim.get());
    return prim;
}

// Fills the record in place from its index and then makes its children. It also serves a record
// composed before (recompose), so flags are computed from nothing except for the prototype bit.
void UsdStage::composeSubtree(UsdPrimData* prim)
{
    prim->stage = this;
    // Null for the pseudo-root and for a prim recompose has reset; makePrim and composePrototype
    // supply the index themselves.
    if (!prim->index)
        prim->index = cache_->ComputeSharedPrimIndex(prim->path);
    PcpPrimIndex const& index = *prim->index;
    UsdPrimData const* const parent = prim->parent;
    bool active = true;
    if (prim->path.IsAbsoluteRootPath()) {
        prim->specifier = SdfSpecifierDef;
        // These flags are the starting point for what root prims inherit: without Group here, no
        // root prim could be a model, and without Defined none could be defined.
        prim->flags = UsdPrimFlagPseudoRoot | UsdPrimFlagActive | UsdPrimFlagLoaded | UsdPrimFlagDefined
            | UsdPrimFlagHasDefiningSpecifier | UsdPrimFlagModel | UsdPrimFlagGroup;
    } else {
        prim->specifier = composeSpecifier(index);
        prim->typeName = strongest(index, SdfFieldKeys->TypeName, TfToken());
        prim->apiSchemas = composeApiSchemas(index);
        active = strongest(index, SdfFieldKeys->Active, true);
        TfToken const kind = strongest(index, SdfFieldKeys->Kind, TfToken());
        std::uint32_t flags = 0;
        bool const defining = prim->specifier != SdfSpecifierOver;
        // For flags that hold only if they hold all the way up. A def below an over gets
        // HasDefiningSpecifier but not Defined.
        auto const inherited = [&](UsdPrimFlag f) { return !parent || parent->Has(f); };
        if (active && inherited(UsdPrimFlagActive))
            flags |= UsdPrimFlagActive;
        if (defining)
            flags |= UsdPrimFlagHasDefiningSpecifier;
        if (defining && inherited(UsdPrimFlagDefined))
            flags |= UsdPrimFlagDefined;
        if (prim->specifier == SdfSpecifierClass || (parent && parent->Has(UsdPrimFlagAbstract)))
            flags |= UsdPrimFlagAbstract;
        if (index.HasAnyPayloads())
            flags |= UsdPrimFlagHasPayload;
        // A prim without payloads counts as loaded when its parent is, so Loaded is missing at a
        // left-out payload and on what lies below it.
        bool const payloadLoaded = !index.HasAnyPayloads() || index.ArePayloadsIncluded();
        if (payloadLoaded && inherited(UsdPrimFlagLoaded))
            flags |= UsdPrimFlagLoaded;
        // Models must be reached through groups alone. Under an assembly, a component is a model
        // but not a group; a second component inside that one gets neither flag.
        if (isModelKind(kind) && inherited(UsdPrimFlagGroup))
            flags |= UsdPrimFlagModel;
        if (isGroupKind(kind) && inherited(UsdPrimFlagGroup))
            flags |= UsdPrimFlagGroup;
        if (parent && (parent->Has(UsdPrimFlagPrototype) || parent->Has(UsdPrimFlagInPrototype)))
            flags |= UsdPrimFlagInPrototype;
        // The prototype bit comes from composePrototype, not from any layer, so it is the one old
        // bit carried over.
        prim->flags = flags | (prim->flags & UsdPrimFlagPrototype);
        // A prototype leaves out its instances' own opinions, so what it
        // composes may be only a class it inherits (abstract), an over, or
        // a source prim deactivated where its instances are active again.
        // Its instances are what decides whether it shows: the prototype
        // itself is always an active, loaded, concrete definition.
        if (prim->Has(UsdPrimFlagPrototype)) {
            active = true;
            prim->flags = (prim->flags & ~static_cast<std::uint32_t>(UsdPrimFlagAbstract)) | UsdPrimFlagActive
                | UsdPrimFlagLoaded | UsdPrimFlagDefined | UsdPrimFlagHasDefiningSpecifier;
        }
    }
    // Needs typeName and apiSchemas from above. A raw pointer is enough, as the registry keeps its
    // definitions for the life of the process.
    prim->definition = UsdSchemaRegistry::GetInstance().BuildComposedPrimDefinition(prim->typeName, prim->apiSchemas);
    prim->children.clear();
    // An inactive prim hides what is below it.
    if (!active)
        return;
    // An instance's descendants are its prototype's, composed once.
    if (index.IsInstanceable() && !prim->Has(UsdPrimFlagPrototype)) {
        // The key must be stored before ensurePrototype, which looks the prototype up by it. A
        // prototype is kept out of this branch, as its index may be instanceable as well and it
        // would then get no children.
        prim->instanceKey = cache_->ComputeInstanceKey(index);
        prim->flags |= UsdPrimFlagInstance;
        ensurePrototype(*prim);
        return;
    }
    TfTokenVector names;
    cache_->ComputePrimChildNames(index, &names);
    for (TfToken const& name : names) {
        if (!SdfPath::IsValidIdentifier(name.GetString()))
            continue;
        // A null child is a name whose index has no specs; it is left out of the list.
        if (auto child = makePrim(prim->path.AppendChild(name), prim))
            prim->children.push_back(std::move(child));
    }
}

// The first instance met with a key lends its index to the prototype; later ones with the same key
// find it already made.
void UsdStage::ensurePrototype(UsdPrimData const& instance)
{
    if (!prototypesByKey_.count(instance.instanceKey))
        composePrototype(instance.instanceKey, instance.index);
}

// The prototype is registered before its subtree is composed, so an instance of the same key met
// inside finds it instead of starting another. The key enters prototypeOrder_ before the subtree
// and finishedOrder_ after it: with B nested in A these read [A, B] and [B, A]. The prototype has
// the pseudo-root as parent but is not among its children.
void UsdStage::composePrototype(std::string const& key, std::shared_ptr<PcpPrimIndex const> const& source)
{
    auto prototype = std::make_shared<UsdPrimData>();
    prototype->path = SdfPath::AbsoluteRootPath().AppendChild(
        TfToken("__Prototype_" + std::to_string(prototypeOrder_.size() + 1)));
    prototype->parent = pseudoRoot_.get();
    // Set before composeSubtree, which reads this bit to treat the record as a prototype.
    prototype->flags = UsdPrimFlagPrototype;
    prototype->index = cache_->ComputePrototypeIndex(*source, prototype->path);
    prims_[prototype->path] = prototype;
    prototypesByKey_[key] = prototype;
    prototypeSources_[key] = source;
    prototypeOrder_.push_back(key);
    composeSubtree(prototype.get());
    finishedOrder_.push_back(key);
}

// releaseSubtree leaves the prim it is given, so the prototype itself is detached and erased here.
// Its cached indexes go too, because the next prototype to take the name /__Prototype_1 may belong
// to another key.
void UsdStage::releasePrototypes()
{
    for (auto& [key, prototype] : prototypesByKey_) {
        releaseSubtree(prototype.get());
        prototype->stage = nullptr;
        prims_.erase(prototype->path);
        cache_->ClearPrimIndexes(prototype->path);
    }
    prototypesByKey_.clear();
    prototypeSources_.clear();
    prototypeOrder_.clear();
    finishedOrder_.clear();
}

// Prototypes are made as instances are met, so one met inside another is
// made after it but finished before it. When that happens they are made
// again in the order they were finished, each nested one first.
void UsdStage::orderPrototypes()
{
    // Equal orders mean no prototype was made inside another, and the names can stay. Otherwise,
    // with B nested in A, A was first named 1 and B 2; made again in finished order, B becomes 1
    // and A 2.
    if (finishedOrder_ == prototypeOrder_)
        return;
    // The instances' indexes the prototypes were made from make them again.
    std::map<std::string, std::shared_ptr<PcpPrimIndex const>> const sources = prototypeSources_;
    // Copied, like the sources, because releasePrototypes clears the members.
    std::vector<std::string> const order = finishedOrder_;
    releasePrototypes();
    for (std::string const& key : order)
        if (!prototypesByKey_.count(key))
            composePrototype(key, sources.at(key));
}

// Instances hold the key and not a pointer, so they stay right when prototypes are released and
// made again under other names.
std::shared_ptr<UsdPrimData> UsdStage::FindPrototype(std::string const& instanceKey) const
{
    auto const it = prototypesByKey_.find(instanceKey);
    return it == prototypesByKey_.end() ? nullptr : it->second;
}

std::vector<UsdPrim> UsdStage::GetPrototypes() const
{
    std::vector<UsdPrim> prototypes;
    for (std::string const& key : prototypeOrder_)
        prototypes.push_back(UsdPrim(prototypesByKey_.at(key)));
    return prototypes;
}

// Detaches everything below prim but keeps prim itself. The children vector still owns each child
// when it is erased from prims_, so child->path stays readable until the clear.
void UsdStage::releaseSubtree(UsdPrimData* prim)
{
    for (auto const& child : prim->children) {
        releaseSubtree(child.get());
        child->stage = nullptr;
        prims_.erase(child->path);
    }
    prim->children.clear();
}

UsdPrim UsdStage::GetPseudoRoot() const
{
    return UsdPrim(pseudoRoot_);
}

// With /A an instance of /__Prototype_1, a request for /A/B/C finds no record, climbs to /A, looks
// up /__Prototype_1/B/C and returns that record under the path /A/B/C.
UsdPrim UsdStage::GetPrimAtPath(SdfPath const& path) const
{
    auto const it = prims_.find(path);
    if (it != prims_.end())
        return UsdPrim(it->second);
    // A prim below an instance: its prototype's, seen as an instance proxy.
    if (!path.IsAbsolutePath() || !path.IsPrimPath())
        return {};
    for (SdfPath at = path.GetParentPath(); !at.IsEmpty() && !at.IsAbsoluteRootPath(); at = at.GetParentPath()) {
        auto const found = prims_.find(at);
        if (found == prims_.end())
            continue;
        // The nearest existing ancestor decides. If it is not an instance, its children are all in
        // prims_ already, so the path names nothing.
        if (!found->second->Has(UsdPrimFlagInstance))
            return {};
        std::shared_ptr<UsdPrimData> const prototype = FindPrototype(found->second->instanceKey);
        if (!prototype)
            return {};
        // The prototype may hold instances of its own on the way down.
        UsdPrim const inside = GetPrimAtPath(path.ReplacePrefix(at, prototype->path));
        // The record comes from the innermost prototype, but the path is the one asked for, even
        // after several nested instances.
        return inside ? UsdPrim(inside.GetPrimData(), path) : UsdPrim();
    }
    return {};
}

UsdPrim UsdStage::GetDefaultPrim() const
{
    TfToken const name = GetRootLayer()->GetDefaultPrim();
    if (name.IsEmpty())
        return {};
    std::string const& text = name.GetString();
    // A default prim can be a root prim's name ("World") or an absolute path ("/World/Set").
    // Either form is checked before a path is made from it; malformed text gives an invalid prim.
    if (text[0] == '/')
        return SdfPath::IsValidPathString(text) ? GetPrimAtPath(SdfPath(text)) : UsdPrim();
    return SdfPath::IsValidIdentifier(text) ? GetPrimAtPath(SdfPath::AbsoluteRootPath().AppendChild(name)) : UsdPrim();
}

UsdObject UsdStage::GetObjectAtPath(SdfPath const& path) const
{
    if (path.IsPropertyPath())
        return GetPropertyAtPath(path);
    return GetPrimAtPath(path);
}

// The prim part goes through GetPrimAtPath, so properties below an instance are found in its
// prototype. The two lookups that follow work the same way.
UsdProperty UsdStage::GetPropertyAtPath(SdfPath const& path) const
{
    return path.IsPropertyPath() ? GetPrimAtPath(path.GetPrimPath()).GetProperty(path.GetNameToken()) : UsdProperty();
}

UsdAttribute UsdStage::GetAttributeAtPath(SdfPath const& path) const
{
    return path.IsPropertyPath() ? GetPrimAtPath(path.GetPrimPath()).GetAttribute(path.GetNameToken()) : UsdAttribute();
}

UsdRelationship UsdStage::GetRelationshipAtPath(SdfPath const& path) const
{
    return path.IsPropertyPath() ? GetPrimAtPath(path.GetPrimPath()).GetRelationship(path.GetNameToken())
                                 : UsdRelationship();
}

// Climbs from path to the nearest rule. With None at / and Only at /A, the payload of /A is
// included, while /A/B stops at the Only rule and is not.
bool UsdStage::isPayloadIncluded(SdfPath const& path) const
{
    for (SdfPath p = path; !p.IsEmpty(); p = p.GetParentPath()) {
        auto const it = loadRules_.find(p);
        if (it == loadRules_.end())
            continue;
        if (it->second == LoadRule::All)
            return true;
        if (it->second == LoadRule::None)
            return false;
        return p == path; // Only: that prim's payload, not those below it
    }
    return true;
}

// A path that is neither a prim nor the root changes nothing and counts as success.
bool UsdStage::Load(SdfPath const& path, UsdLoadPolicy policy)
{
    if (!path.IsAbsoluteRootOrPrimPath())
        return true;
    std::map<SdfPath, LoadRule> before = loadRules_;
    // The nearest rule wins, so an older None at /A/B would withstand a Load of /A; rules below
    // path are dropped first.
    std::erase_if(loadRules_, [&](auto const& rule) { return rule.first != path && rule.first.HasPrefix(path); });
    loadRules_[path] = policy == UsdLoadWithDescendants ? LoadRule::All : LoadRule::Only;
    SdfPath top = path;
    for (SdfPath a = path.GetParentPath(); !a.IsEmpty(); a = a.GetParentPath())
        if (!isPayloadIncluded(a)) {
            // An ancestor left out gets Only, which opens the way to path without loading its
            // other descendants. From None at /, loading /A/B gives All at /A/B and Only at /A and
            // /, and top ends as /.
            loadRules_[a] = LoadRule::Only;
            top = a;
        }
    return recomposeWithinBound(std::move(before), top);
}

bool UsdStage::Unload(SdfPath const& path)
{
    if (!path.IsAbsoluteRootOrPrimPath())
        return true;
    std::map<SdfPath, LoadRule> before = loadRules_;
    std::erase_if(loadRules_, [&](auto const& rule) { return rule.first != path && rule.first.HasPrefix(path); });
    // No ancestor's rule changes, so composing again from path is enough.
    loadRules_[path] = LoadRule::None;
    return recomposeWithinBound(std::move(before), path);
}

// The prims below top as the new load rules compose them or, when that
// passes the bound, as the rules before composed them (within it).
bool UsdStage::recomposeWithinBound(std::map<SdfPath, LoadRule> before, SdfPath const& top)
{
    // Composes first and checks afterwards. On failure the order matters: the message reads the
    // cache's record before it is forgotten, and the old rules are back before the second
    // recompose asks the predicate.
    recompose(top);
    if (cache_->GetBoundPassedAt().IsEmpty())
        return true;
    TfPostError(boundPassedMessage() + "; the change of the payloads loaded at " + top.GetString() + " is undone");
    loadRules_ = std::move(before);
    cache_->ForgetBoundPassed();
    recompose(top);
    return false;
}

void UsdStage::recompose(SdfPath const& path)
{
    SdfDecodeBudgetScope const scope(budget_);
    // The nearest prim that exists: the changed payloads lie at or below it.
    SdfPath at = path;
    // Prims below an instance have no records, so for a path there the climb ends at the instance
    // or higher.
    while (!at.IsEmpty() && !prims_.count(at))
        at = at.GetParentPath();
    if (at.IsEmpty())
        return;
    // Prototypes are made again from the instances that remain.
    releasePrototypes();
    UsdPrimData* const prim = prims_[at].get();
    releaseSubtree(prim);
    // The cached indexes reflect the old load rules. Both the cache's copies and the record's own
    // must go, or composeSubtree would reuse them.
    cache_->ClearPrimIndexes(at);
    prim->index = nullptr;
    composeSubtree(prim);
    std::vector<UsdPrimData const*> instances;
    // Instances outside the recomposed subtree still hold keys whose prototypes were released.
    // Those inside prototypes are left out, as composing the outer prototype sees to them. They
    // are gathered first because ensurePrototype adds to prims_.
    for (auto const& [path, record] : prims_)
        if (record->Has(UsdPrimFlagInstance) && !record->Has(UsdPrimFlagInPrototype))
            instances.push_back(record.get());
    // The hash map has no useful order, and the order of making decides the /__Prototype_N names;
    // sorting by path makes it repeatable.
    std::sort(instances.begin(), instances.end(),
              [](UsdPrimData const* a, UsdPrimData const* b) { return a->path < b->path; });
    for (UsdPrimData const* instance : instances)
        ensurePrototype(*instance);
    orderPrototypes();
}

// True for an authored value or a fallback, so an unauthored "upAxis" answers true with Y.
// HasAuthoredMetadata tells the two apart. A null value just asks whether there is one.
bool UsdStage::GetMetadata(TfToken const& key, VtValue* value) const
{
    VtValue authored;
    if (GetRootLayer()->HasField(SdfPath::AbsoluteRootPath(), key, &authored)) {
        if (value)
            *value = std::move(authored);
        return true;
    }
    for (StageFallback const& fallback : stageFallbacks())
        if (key == fallback.key) {
            if (value)
                *value = fallback.value;
            return true;
        }
    return false;
}

bool UsdStage::HasAuthoredMetadata(TfToken const& key) const
{
    return GetRootLayer()->HasField(SdfPath::AbsoluteRootPath(), key);
}

// The result can be ignored: the typed GetMetadata leaves fps alone when the authored value is not
// a double, so the default set here is returned. The start and end time codes rely on the same
// rule with 0.0.
double UsdStage::GetFramesPerSecond() const
{
    double fps = kPcpDefaultTimeCodesPerSecond;
    GetMetadata(SdfFieldKeys->FramesPerSecond, &fps);
    return fps;
}

double UsdStage::GetStartTimeCode() const
{
    double t = 0.0;
    GetMetadata(SdfFieldKeys->StartTimeCode, &t);
    return t;
}

double UsdStage::GetEndTimeCode() const
{
    double t = 0.0;
    GetMetadata(SdfFieldKeys->EndTimeCode, &t);
    return t;
}

} // namespace tq::usd
