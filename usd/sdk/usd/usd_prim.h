#pragma once

// A handle on a composed prim: its flags, type and schemas, its children in
// the composed order, and its properties.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_object.h"
#include "usd/sdk/usd/usd_prim_flags.h"
#include "usd/sdk/usd/usd_schema_registry.h"

#include <vector>

namespace tq::usd {

class PcpPrimIndex;

using UsdPrimSiblingRange = std::vector<UsdPrim>;

class UsdPrim : public UsdObject {
public:
    UsdPrim() = default;

    bool IsPseudoRoot() const noexcept { return flag(UsdPrimFlagPseudoRoot); }
    // The prim and all its ancestors have a defining specifier (def or class).
    bool IsDefined() const noexcept { return flag(UsdPrimFlagDefined); }
    bool HasDefiningSpecifier() const noexcept { return flag(UsdPrimFlagHasDefiningSpecifier); }
    // The prim or an ancestor is a class.
    bool IsAbstract() const noexcept { return flag(UsdPrimFlagAbstract); }
    // The prim and all its ancestors are active.
    bool IsActive() const noexcept { return flag(UsdPrimFlagActive); }
    // No payload on the prim or its ancestors is unloaded.
    bool IsLoaded() const noexcept { return flag(UsdPrimFlagLoaded); }
    bool IsModel() const noexcept { return flag(UsdPrimFlagModel); }
    bool IsGroup() const noexcept { return flag(UsdPrimFlagGroup); }
    bool HasPayload() const noexcept { return flag(UsdPrimFlagHasPayload); }
    bool HasAuthoredPayloads() const noexcept { return HasPayload(); }
    bool IsInstanceable() const;
    bool IsInstance() const noexcept { return flag(UsdPrimFlagInstance); }
    bool IsPrototype() const noexcept { return flag(UsdPrimFlagPrototype); }
    bool IsInPrototype() const noexcept { return flag(UsdPrimFlagInPrototype); }
    bool IsInstanceProxy() const noexcept { return !ProxyPath().IsEmpty(); }
    // The prototype of an instance; an invalid prim for any other prim.
    UsdPrim GetPrototype() const;

    SdfSpecifier GetSpecifier() const noexcept { return IsPrimLive() ? prim_->specifier : SdfSpecifierOver; }
    // The composed type name ("Mesh"); empty for an untyped prim.
    TfToken GetTypeName() const;
    TfToken GetKind() const;
    UsdPrimDefinition const& GetPrimDefinition() const;
    // The composed apiSchemas and the type's built-in API schemas, each once.
    TfTokenVector GetAppliedSchemas() const;

    // Is the prim's type schemaType or derived from it?
    bool IsA(TfToken const& schemaType) const;
    template <class T>
    bool IsA() const
    {
        return IsA(UsdSchemaRegistry::GetSchemaTypeName<T>());
    }
    // Is the API schema (with an instance name for multiple-apply ones)
    // applied or built in? With an empty instance name, a multiple-apply
    // schema counts when any instance of it is applied.
    bool HasAPI(TfToken const& schemaName, TfToken const& instanceName = {}) const;
    template <class T>
    bool HasAPI(TfToken const& instanceName = {}) const
    {
        return HasAPI(UsdSchemaRegistry::GetSchemaTypeName<T>(), instanceName);
    }

    UsdPrim GetParent() const;
    // The children the predicate admits, in the composed order.
    UsdPrimSiblingRange GetChildren() const { return GetFilteredChildren(UsdPrimDefaultPredicate); }
    UsdPrimSiblingRange GetAllChildren() const { return GetFilteredChildren(UsdPrimAllPrimsPredicate); }
    UsdPrimSiblingRange GetFilteredChildren(Usd_PrimFlagsPredicate const& predicate) const;
    TfTokenVector GetChildrenNames() const;
    TfTokenVector GetAllChildrenNames() const;
    // The child of that name whatever its flags; invalid when there is none.
    UsdPrim GetChild(TfToken const& name) const;

    // Authored and built-in properties, in dictionary order
    // (TfDictionaryLessThan) with an authored propertyOrder applied.
    TfTokenVector GetPropertyNames() const;
    TfTokenVector GetAuthoredPropertyNames() const;
    std::vector<UsdProperty> GetProperties() const;
    std::vector<UsdProperty> GetAuthoredProperties() const;
    std::vector<UsdAttribute> GetAttributes() const;
    std::vector<UsdAttribute> GetAuthoredAttributes() const;
    std::vector<UsdRelationship> GetRelationships() const;
    std::vector<UsdRelationship> GetAuthoredRelationships() const;
    // A handle of that name (valid on a valid prim even when nothing is
    // authored or built in; IsDefined tells).
    UsdProperty GetProperty(TfToken const& name) const;
    UsdAttribute GetAttribute(TfToken const& name) const;
    UsdRelationship GetRelationship(TfToken const& name) const;
    bool HasProperty(TfToken const& name) const;
    bool HasAttribute(TfToken const& name) const;
    bool HasRelationship(TfToken const& name) const;

    // Internal: what composes the prim.
    PcpPrimIndex const* GetPrimIndex() const;

    // Internal: a handle on a prim record.
    explicit UsdPrim(UsdPrimDataPtr prim, SdfPath proxyPath = {}) : UsdObject(std::move(prim), {}, std::move(proxyPath)) {}

private:
    bool flag(UsdPrimFlag f) const noexcept { return IsPrimLive() && prim_->Has(f); }
};

} // namespace tq::usd

template <>
struct std::hash<tq::usd::UsdPrim> {
    std::size_t operator()(tq::usd::UsdPrim const& p) const noexcept { return p.GetHash(); }
};
