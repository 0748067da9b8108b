/*
 * Answers queries on a handle made of a shared prim record, a property name and an optional proxy
 * path. The typed metadata getters go through GetMetadata, which checks IsValid, then asks the
 * schema for the fields it fixes, the composed layers, and the schema again for a fallback. Each
 * getter starts from an empty or false value and keeps it when nothing of the right type is found.
 * Paths and names need only the record, so they can still be read after the stage has let it go.
 */
#include "usd/sdk/usd/usd_object.h"

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/usd/usd_prim.h"
#include "usd/sdk/usd/usd_resolve.h"
#include "usd/sdk/usd/usd_schema_registry.h"
#include "usd/sdk/usd/usd_stage.h"

namespace tq::usd {

bool UsdObject::IsValid() const
{
    if (!IsPrimLive())
        return false;
    // propertyKind gives a negative number when the prim lacks the name, 0 for an attribute and 1
    // for a relationship. The liveness test above must come first, since it also rules out a null
    // prim_.
    switch (kind_) {
    case Kind::Prim: return true;
    case Kind::Property: return usd_detail::propertyKind(*prim_, propName_) >= 0;
    case Kind::Attribute: return usd_detail::propertyKind(*prim_, propName_) == 0;
    case Kind::Relationship: return usd_detail::propertyKind(*prim_, propName_) == 1;
    }
    return false;
}

SdfPath UsdObject::GetPrimPath() const
{
    if (!prim_)
        return {};
    // A proxy shares the record of a prim in the prototype, so prim_->path would name the
    // prototype's prim and not the place below the instance.
    return proxyPath_.IsEmpty() ? prim_->path : proxyPath_;
}

SdfPath UsdObject::GetPath() const
{
    SdfPath const primPath = GetPrimPath();
    return IsProperty() && !primPath.IsEmpty() ? primPath.AppendProperty(propName_) : primPath;
}

TfToken UsdObject::GetName() const
{
    return IsProperty() ? propName_ : GetPrimPath().GetNameToken();
}

UsdPrim UsdObject::GetPrim() const
{
    // The proxy path goes along, so the prim of a proxy's property is a proxy too.
    return UsdPrim(prim_, proxyPath_);
}

UsdStageRefPtr UsdObject::GetStage() const
{
    return IsPrimLive() ? prim_->stage->shared_from_this() : nullptr;
}

bool UsdObject::GetMetadata(TfToken const& key, VtValue* value) const
{
    if (!IsValid())
        return false;
    // A built-in property's type and variability are its schema's, whatever
    // a layer says.
    if (IsProperty() && prim_->definition) {
        auto const& keys = *SdfFieldKeys.operator->();
        UsdSchemaProperty const* const def = prim_->definition->GetPropertyDefinition(propName_);
        if (def && !def->isRelationship && (key == keys.TypeName || key == keys.Variability)) {
            if (value)
                *value = key == keys.TypeName ? VtValue(def->typeName.GetAsToken()) : VtValue(def->variability);
            return true;
        }
    }
    // Composed into a local, so that *value stays as it was when no layer has an opinion.
    VtValue composed;
    if (usd_detail::composeField(*prim_, propName_, key, &composed)) {
        if (value)
            *value = std::move(composed);
        return true;
    }
    // The schema's word for a built-in property, or a prim's own.
    if (IsProperty()) {
        UsdSchemaProperty const* const def =
            prim_->definition ? prim_->definition->GetPropertyDefinition(propName_) : nullptr;
        if (!def)
            return false;
        auto const& keys = *SdfFieldKeys.operator->();
        VtValue fallback;
        // The fields the definition stores as members come first, its other metadata last. A
        // relationship's TypeName fails the first test and ends at FindMetadata; a Default without
        // a fallback value does the same.
        if (key == keys.TypeName && !def->isRelationship)
            fallback = VtValue(def->typeName.GetAsToken());
        else if (key == keys.Variability)
            fallback = VtValue(def->variability);
        else if (key == keys.Custom)
            fallback = VtValue(false);
        else if (key == keys.Default && !def->fallback.IsEmpty())
            fallback = def->fallback;
        else if (VtValue const* const m = def->FindMetadata(key))
            fallback = *m;
        if (fallback.IsEmpty())
            return false;
        if (value)
            *value = std::move(fallback);
        return true;
    }
    return false;
}

bool UsdObject::HasMetadata(TfToken const& key) const
{
    // A null value asks only whether there is an answer, so schema fallbacks count here, unlike in
    // HasAuthoredMetadata.
    return GetMetadata(key, nullptr);
}

bool UsdObject::HasAuthoredMetadata(TfToken const& key) const
{
    return IsValid() && usd_detail::hasAuthoredField(*prim_, propName_, key);
}

VtDictionary UsdObject::GetCustomData() const
{
    VtDictionary data;
    GetMetadata(SdfFieldKeys->CustomData, &data);
    return data;
}

VtValue UsdObject::GetCustomDataByKey(TfToken const& keyPath) const
{
    VtDictionary const data = GetCustomData();
    // The pointer leads into the local dictionary, so the value is copied out before the return.
    VtValue const* value = data.GetValueAtPath(keyPath.GetString());
    // A key that holds the delimiter itself, as some writers author it.
    if (!value) {
        auto const it = data.find(keyPath.GetString());
        value = it == data.end() ? nullptr : &it->second;
    }
    return value ? *value : VtValue();
}

VtDictionary UsdObject::GetAssetInfo() const
{
    VtDictionary info;
    GetMetadata(SdfFieldKeys->AssetInfo, &info);
    return info;
}

std::string UsdObject::GetDocumentation() const
{
    std::string text;
    GetMetadata(SdfFieldKeys->Documentation, &text);
    return text;
}

std::string UsdObject::GetDisplayName() const
{
    std::string text;
    GetMetadata(SdfFieldKeys->DisplayName, &text);
    return text;
}

bool UsdObject::IsHidden() const
{
    bool hidden = false;
    GetMetadata(SdfFieldKeys->Hidden, &hidden);
    return hidden;
}

std::string UsdObject::GetDescription() const
{
    if (!prim_)
        return "invalid object";
    return std::string(IsProperty() ? "property " : "prim ") + "<" + GetPath().GetString() + ">"
        + (IsValid() ? "" : " (expired)");
}

// Mixes the same three members that operator== compares, so equal handles hash alike. kind_ is in
// neither: a property handle and an attribute handle of one name on one prim are equal. A member
// added to one must be added to the other.
std::size_t UsdObject::GetHash() const noexcept
{
    std::size_t h = std::hash<void const*>{}(prim_.get());
    h ^= propName_.Hash() + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= proxyPath_.GetHash() + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

} // namespace tq::usd
