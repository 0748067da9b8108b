#pragma once

// The bases of schema classes: a schema object wraps a prim and answers
// true when the prim suits the schema (a typed schema: the prim IsA the
// schema's type; an API schema: any valid prim, and for a multiple-apply
// schema a non-empty instance name).
//
// A schema class of a later family derives from UsdTyped (or
// UsdAPISchemaBase, or one of their descendants), declares schemaKind and
// GetStaticSchemaName (see usd_schema_registry.h) and overrides
// GetSchemaTypeName to return its static name, so the truth test of a base
// class handle follows the most derived class:
//
//     class UsdGeomMesh : public UsdGeomPointBased {
//     public:
//         static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::ConcreteTyped;
//         static TfToken const& GetStaticSchemaName() { static TfToken const t("Mesh"); return t; }
//         explicit UsdGeomMesh(UsdPrim const& prim = UsdPrim()) : UsdGeomPointBased(prim) {}
//         static UsdGeomMesh Get(UsdStagePtr const& stage, SdfPath const& path);
//         TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }
//         UsdAttribute GetPointsAttr() const { return GetPrim().GetAttribute(TfToken("points")); }
//     };

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_attribute.h"
#include "usd/sdk/usd/usd_common.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_relationship.h"

namespace tq::usd {

class UsdSchemaBase {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::AbstractBase;
    static TfToken const& GetStaticSchemaName();

    explicit UsdSchemaBase(UsdPrim const& prim = UsdPrim()) : prim_(prim) {}
    UsdSchemaBase(UsdSchemaBase const& other) = default;
    UsdSchemaBase& operator=(UsdSchemaBase const& other) = default;
    virtual ~UsdSchemaBase();

    UsdPrim GetPrim() const { return prim_; }
    SdfPath GetPath() const { return prim_.GetPath(); }
    // The most derived class's schema name and kind.
    virtual TfToken const& GetSchemaTypeName() const { return GetStaticSchemaName(); }
    UsdSchemaKind GetSchemaKind() const;
    bool IsAPISchema() const;
    bool IsConcrete() const { return GetSchemaKind() == UsdSchemaKind::ConcreteTyped; }
    bool IsTyped() const;

    // A valid prim that suits the schema.
    explicit operator bool() const { return prim_.IsValid() && IsCompatible(); }

protected:
    virtual bool IsCompatible() const { return true; }
    // The attribute or relationship of that name on the prim (invalid on an
    // invalid prim).
    UsdAttribute GetAttr(TfToken const& name) const { return prim_.GetAttribute(name); }
    UsdRelationship GetRel(TfToken const& name) const { return prim_.GetRelationship(name); }

private:
    UsdPrim prim_;
};

class UsdTyped : public UsdSchemaBase {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::AbstractBase;
    static TfToken const& GetStaticSchemaName();

    explicit UsdTyped(UsdPrim const& prim = UsdPrim()) : UsdSchemaBase(prim) {}
    explicit UsdTyped(UsdSchemaBase const& schema) : UsdSchemaBase(schema.GetPrim()) {}
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }

    static UsdTyped Get(UsdStagePtr const& stage, SdfPath const& path);

protected:
    bool IsCompatible() const override { return GetPrim().IsA(GetSchemaTypeName()); }
};

class UsdAPISchemaBase : public UsdSchemaBase {
public:
    static constexpr UsdSchemaKind schemaKind = UsdSchemaKind::AbstractBase;
    static TfToken const& GetStaticSchemaName();

    explicit UsdAPISchemaBase(UsdPrim const& prim = UsdPrim(), TfToken instanceName = {})
        : UsdSchemaBase(prim), instanceName_(std::move(instanceName))
    {
    }
    explicit UsdAPISchemaBase(UsdSchemaBase const& schema, TfToken instanceName = {})
        : UsdSchemaBase(schema.GetPrim()), instanceName_(std::move(instanceName))
    {
    }
    TfToken const& GetSchemaTypeName() const override { return GetStaticSchemaName(); }
    // The instance of a multiple-apply schema; empty otherwise.
    TfToken const& GetName() const noexcept { return instanceName_; }

protected:
    bool IsCompatible() const override;

private:
    TfToken instanceName_;
};

} // namespace tq::usd
