/*
 * Answers what kind of schema a handle stands for by looking up its virtual type name in the
 * registry, so a base class handle reports the most derived class. The truth test in the header
 * combines a valid prim with the IsCompatible override.
 */
#include "usd/sdk/usd/usd_schema_base.h"

#include "usd/sdk/usd/usd_schema_registry.h"
#include "usd/sdk/usd/usd_stage.h"

namespace tq::usd {

UsdSchemaBase::~UsdSchemaBase() = default;

TfToken const& UsdSchemaBase::GetStaticSchemaName()
{
    static TfToken const name("SchemaBase");
    return name;
}

UsdSchemaKind UsdSchemaBase::GetSchemaKind() const
{
    UsdSchemaKind const kind = UsdSchemaRegistry::GetInstance().GetSchemaKind(GetSchemaTypeName());
    // An unregistered name is reported as an abstract base, which makes both IsAPISchema and
    // IsTyped false.
    return kind == UsdSchemaKind::Invalid ? UsdSchemaKind::AbstractBase : kind;
}

bool UsdSchemaBase::IsAPISchema() const
{
    UsdSchemaKind const kind = GetSchemaKind();
    return kind == UsdSchemaKind::NonAppliedAPI || kind == UsdSchemaKind::SingleApplyAPI
        || kind == UsdSchemaKind::MultipleApplyAPI;
}

bool UsdSchemaBase::IsTyped() const
{
    UsdSchemaKind const kind = GetSchemaKind();
    return kind == UsdSchemaKind::ConcreteTyped || kind == UsdSchemaKind::AbstractTyped;
}

TfToken const& UsdTyped::GetStaticSchemaName()
{
    static TfToken const name("Typed");
    return name;
}

UsdTyped UsdTyped::Get(UsdStagePtr const& stage, SdfPath const& path)
{
    // A null stage gives a handle on a default prim instead of being dereferenced.
    return stage ? UsdTyped(stage->GetPrimAtPath(path)) : UsdTyped();
}

TfToken const& UsdAPISchemaBase::GetStaticSchemaName()
{
    static TfToken const name("APISchemaBase");
    return name;
}

bool UsdAPISchemaBase::IsCompatible() const
{
    // A multiple-apply schema is about one instance and needs its name.
    return UsdSchemaRegistry::GetInstance().GetSchemaKind(GetSchemaTypeName()) != UsdSchemaKind::MultipleApplyAPI
        || !instanceName_.IsEmpty();
}

} // namespace tq::usd
