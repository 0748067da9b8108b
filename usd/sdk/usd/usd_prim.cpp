/*
 * Answers questions about a composed prim from its record, its schema definition and the stage's
 * composition cache. Children come from the record, or for an instance from its prototype, whose
 * prims are then wrapped as proxies with paths below the instance. Property names are gathered
 * first, from the layers and the definition, and the property lists are built from those names by
 * one template that filters on kind. Queries on a handle that is no longer valid give empty
 * results, so the validity test comes before the record or its stage is used.
 */
#include "usd/sdk/usd/usd_prim.h"

#include "usd/sdk/pcp/pcp_cache.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_relationship.h"
#include "usd/sdk/usd/usd_resolve.h"
#include "usd/sdk/usd/usd_stage.h"

#include <algorithm>
#include <unordered_set>

namespace tq::usd {

namespace {

// Built on the first call from no type and no API schemas, then kept in a static, so
// GetPrimDefinition can return a reference even for an invalid prim or one without a definition.
UsdPrimDefinition const& emptyDefinition()
{
    static UsdPrimDefinition const* const empty = UsdSchemaRegistry::GetInstance().BuildComposedPrimDefinition({}, {});
    return *empty;
}

} // namespace

bool UsdPrim::IsInstanceable() const
{
    bool instanceable = false;
    GetMetadata(SdfFieldKeys->Instanceable, &instanceable);
    return instanceable;
}

TfToken UsdPrim::GetTypeName() const
{
    return IsValid() ? prim_->typeName : TfToken();
}

TfToken UsdPrim::GetKind() const
{
    TfToken kind;
    GetMetadata(SdfFieldKeys->Kind, &kind);
    return kind;
}

UsdPrimDefinition const& UsdPrim::GetPrimDefinition() const
{
    return IsValid() && prim_->definition ? *prim_->definition : emptyDefinition();
}

TfTokenVector UsdPrim::GetAppliedSchemas() const
{
    // Taken from the definition and not from prim_->apiSchemas, which holds the authored ones
    // alone.
    return GetPrimDefinition().GetAppliedAPISchemas();
}

bool UsdPrim::IsA(TfToken const& schemaType) const
{
    return IsValid() && UsdSchemaRegistry::GetInstance().IsA(prim_->typeName, schemaType);
}

bool UsdPrim::HasAPI(TfToken const& schemaName, TfToken const& instanceName) const
{
    if (!IsValid() || schemaName.IsEmpty())
        return false;
    UsdSchemaRegistry const& registry = UsdSchemaRegistry::GetInstance();
    // The kind decides how applied names are compared. A single-apply schema must match the whole
    // name, and instanceName is then ignored.
    bool const multiple = registry.GetSchemaKind(schemaName) == UsdSchemaKind::MultipleApplyAPI;
    for (TfToken const& applied : GetAppliedSchemas()) {
        if (!multiple) {
            if (applied == schemaName)
                return true;
            continue;
        }
        // A multiple-apply name is split first: "CollectionAPI:lights" gives the type
        // CollectionAPI and the instance lights. It matches an empty instanceName or "lights", but
        // not "shadows". An applied name without an instance part never counts.
        auto const [type, instance] = UsdSchemaRegistry::GetTypeNameAndInstance(applied);
        if (type == schemaName && !instance.IsEmpty() && (instanceName.IsEmpty() || instance == instanceName))
            return true;
    }
    return false;
}

UsdPrim UsdPrim::GetParent() const
{
    if (!IsValid() || !prim_->parent)
        return {};
    // The record's parent is only tested for null. The lookup goes by path, because a proxy's
    // parent record belongs to the prototype while its path leads to the parent below the
    // instance.
    return GetStage()->GetPrimAtPath(GetPrimPath().GetParentPath());
}

UsdPrimSiblingRange UsdPrim::GetFilteredChildren(Usd_PrimFlagsPredicate const& predicate) const
{
    UsdPrimSiblingRange children;
    if (!IsValid())
        return children;
    // Below an instance lie its prototype's prims, as instance proxies: only
    // a predicate that asks for them, or a parent that is a proxy itself,
    // sees them.
    UsdPrimData const* source = prim_.get();
    // Once a parent is a proxy its children are proxies too, even if the predicate does not ask
    // for them; otherwise handles would slip from the instance's namespace into the prototype's.
    bool proxies = IsInstanceProxy();
    if (IsInstance()) {
        if (!predicate.TraversesInstanceProxies() && !proxies)
            return children;
        // A proxy can itself be an instance; its children then come from the prototype of its own
        // key, not from the shared record.
        std::shared_ptr<UsdPrimData> const prototype = prim_->stage->FindPrototype(prim_->instanceKey);
        if (!prototype)
            return children;
        source = prototype.get();
        proxies = true;
    }
    // The predicate sees the flags of the child's own record, also for a proxy. With an instance
    // at /A and a prototype child at /P/C, the handle gets the record of /P/C and the proxy path
    // /A/C.
    for (auto const& child : source->children)
        if (predicate(*child))
            children.push_back(proxies ? UsdPrim(child, GetPrimPath().AppendChild(child->path.GetNameToken()))
                                       : UsdPrim(child));
    return children;
}

UsdPrim UsdPrim::GetPrototype() const
{
    // IsInstance is false for a handle whose stage is gone, so the stage can be used below without
    // another test.
    if (!IsInstance())
        return {};
    std::shared_ptr<UsdPrimData> const prototype = prim_->stage->FindPrototype(prim_->instanceKey);
    return prototype ? UsdPrim(prototype) : UsdPrim();
}

TfTokenVector UsdPrim::GetChildrenNames() const
{
    TfTokenVector names;
    for (UsdPrim const& child : GetChildren())
        names.push_back(child.GetName());
    return names;
}

TfTokenVector UsdPrim::GetAllChildrenNames() const
{
    TfTokenVector names;
    for (UsdPrim const& child : GetAllChildren())
        names.push_back(child.GetName());
    return names;
}

UsdPrim UsdPrim::GetChild(TfToken const& name) const
{
    if (!IsValid())
        return {};
    for (auto const& child : prim_->children)
        if (child->path.GetNameToken() == name)
            return UsdPrim(child);
    return {};
}

TfTokenVector UsdPrim::GetAuthoredPropertyNames() const
{
    TfTokenVector names;
    if (!IsValid() || !prim_->index)
        return names;
    prim_->stage->GetPcpCache().ComputePrimPropertyNames(*prim_->index, &names);
    std::sort(names.begin(), names.end(), TfDictionaryLessThan());
    return names;
}

TfTokenVector UsdPrim::GetPropertyNames() const
{
    TfTokenVector names;
    if (!IsValid())
        return names;
    if (prim_->index)
        prim_->stage->GetPcpCache().ComputePrimPropertyNames(*prim_->index, &names);
    // Seeded with the authored names, so a built-in property that is also authored is listed once:
    // authored b, a and built-in a, c give a, b, c after the sort.
    std::unordered_set<TfToken, TfToken::HashFunctor> seen(names.begin(), names.end());
    for (TfToken const& name : GetPrimDefinition().GetPropertyNames())
        if (seen.insert(name).second)
            names.push_back(name);
    std::sort(names.begin(), names.end(), TfDictionaryLessThan());
    // An authored propertyOrder moves the names it lists.
    VtValue order;
    // Must follow the sort, which would otherwise undo the authored order. A value of another type
    // is ignored.
    if (GetMetadata(SdfFieldKeys->PropertyOrder, &order) && order.IsHolding<TfTokenVector>()) {
        SdfTokenListOp reorder;
        reorder.SetOrderedItems(order.UncheckedGet<TfTokenVector>());
        reorder.ApplyOperations(&names);
    }
    return names;
}

namespace {

int relationshipState(UsdPrimData const& prim, TfToken const& name)
{
    return usd_detail::propertyKind(prim, name);
}

// Handles of the named properties of one kind: -1 any, 0 attributes, 1
// relationships.
template <class Handle>
std::vector<Handle> handles(UsdPrimDataPtr const& prim, TfTokenVector const& names, SdfPath const& proxy, int kind)
{
    std::vector<Handle> out;
    // The prim is dereferenced only inside the loop. The name getters return no names for an
    // invalid prim, so a null prim never gets that far.
    for (TfToken const& name : names)
        if (kind < 0 || relationshipState(*prim, name) == kind)
            out.emplace_back(prim, name, proxy);
    return out;
}

} // namespace

std::vector<UsdProperty> UsdPrim::GetProperties() const
{
    return handles<UsdProperty>(prim_, GetPropertyNames(), ProxyPath(), -1);
}

std::vector<UsdProperty> UsdPrim::GetAuthoredProperties() const
{
    return handles<UsdProperty>(prim_, GetAuthoredPropertyNames(), ProxyPath(), -1);
}

std::vector<UsdAttribute> UsdPrim::GetAttributes() const
{
    return handles<UsdAttribute>(prim_, GetPropertyNames(), ProxyPath(), 0);
}

std::vector<UsdAttribute> UsdPrim::GetAuthoredAttributes() const
{
    return handles<UsdAttribute>(prim_, GetAuthoredPropertyNames(), ProxyPath(), 0);
}

std::vector<UsdRelationship> UsdPrim::GetRelationships() const
{
    return handles<UsdRelationship>(prim_, GetPropertyNames(), ProxyPath(), 1);
}

std::vector<UsdRelationship> UsdPrim::GetAuthoredRelationships() const
{
    return handles<UsdRelationship>(prim_, GetAuthoredPropertyNames(), ProxyPath(), 1);
}

// The name is not looked up here; HasProperty tells whether the prim has it. An empty name is
// refused because UsdObject takes a handle without a property name for a prim. GetAttribute and
// GetRelationship follow the same rule.
UsdProperty UsdPrim::GetProperty(TfToken const& name) const
{
    return IsValid() && !name.IsEmpty() ? UsdProperty(prim_, name, ProxyPath()) : UsdProperty();
}

UsdAttribute UsdPrim::GetAttribute(TfToken const& name) const
{
    return IsValid() && !name.IsEmpty() ? UsdAttribute(prim_, name, ProxyPath()) : UsdAttribute();
}

UsdRelationship UsdPrim::GetRelationship(TfToken const& name) const
{
    return IsValid() && !name.IsEmpty() ? UsdRelationship(prim_, name, ProxyPath()) : UsdRelationship();
}

bool UsdPrim::HasProperty(TfToken const& name) const
{
    return IsValid() && relationshipState(*prim_, name) >= 0;
}

bool UsdPrim::HasAttribute(TfToken const& name) const
{
    return IsValid() && relationshipState(*prim_, name) == 0;
}

bool UsdPrim::HasRelationship(TfToken const& name) const
{
    return IsValid() && relationshipState(*prim_, name) == 1;
}

PcpPrimIndex const* UsdPrim::GetPrimIndex() const
{
    // The pointer is borrowed from the record and keeps nothing alive.
    return IsValid() ? prim_->index.get() : nullptr;
}

} // namespace tq::usd
