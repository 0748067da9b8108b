#pragma once

// The base of the handles of a stage's prims and properties. A handle is
// small (a shared prim record and a property name) and stays safe to hold
// after its prim went away: it is then invalid, and every query on it gives
// the empty answer.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_common.h"
#include "usd/sdk/usd/usd_prim_data.h"
#include "usd/sdk/vt/vt_dictionary.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstddef>
#include <string>

namespace tq::usd {

class UsdObject {
public:
    UsdObject() = default;

    // A prim handle on live prim data; a property handle on a live prim that
    // has the property, of the handle's kind (authored in some layer or built
    // in): an attribute handle for a name the prim lacks, or one that names
    // a relationship, is invalid.
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }

    // The prim's path, or the property's (prim path and property name).
    SdfPath GetPath() const;
    SdfPath GetPrimPath() const;
    TfToken GetName() const;
    UsdPrim GetPrim() const;
    // Null for an invalid handle.
    UsdStageRefPtr GetStage() const;

    // Composed metadata: the strongest authored opinion of a field
    // (dictionaries merged key by key), else the schema's fallback. False,
    // with *value left as it was, when there is none.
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
    bool HasMetadata(TfToken const& key) const;
    bool HasAuthoredMetadata(TfToken const& key) const;

    // The composed customData dictionary, and one entry of it by a key path
    // ("a:b" reaches into nested dictionaries); the empty value when absent.
    VtDictionary GetCustomData() const;
    VtValue GetCustomDataByKey(TfToken const& keyPath) const;
    bool HasCustomDataKey(TfToken const& keyPath) const { return !GetCustomDataByKey(keyPath).IsEmpty(); }
    VtDictionary GetAssetInfo() const;
    std::string GetDocumentation() const;
    std::string GetDisplayName() const;
    bool IsHidden() const;

    std::string GetDescription() const;

    friend bool operator==(UsdObject const& a, UsdObject const& b) noexcept
    {
        return a.prim_ == b.prim_ && a.propName_ == b.propName_ && a.proxyPath_ == b.proxyPath_;
    }
    friend bool operator!=(UsdObject const& a, UsdObject const& b) noexcept { return !(a == b); }
    std::size_t GetHash() const noexcept;

    // Internal: the prim record (null for the default handle).
    UsdPrimDataPtr const& GetPrimData() const noexcept { return prim_; }

protected:
    // What a handle stands for: the prim, or a property of any kind or of one.
    enum class Kind : unsigned char { Prim, Property, Attribute, Relationship };

    UsdObject(UsdPrimDataPtr prim, TfToken propName, SdfPath proxyPath = {}, Kind kind = Kind::Prim)
        : prim_(std::move(prim)), propName_(std::move(propName)), proxyPath_(std::move(proxyPath)), kind_(kind)
    {
    }
    // The prim is live (whatever the property).
    bool IsPrimLive() const noexcept { return prim_ && prim_->stage != nullptr; }
    bool IsProperty() const noexcept { return !propName_.IsEmpty(); }
    TfToken const& PropertyName() const noexcept { return propName_; }
    SdfPath const& ProxyPath() const noexcept { return proxyPath_; }

    UsdPrimDataPtr prim_;
    TfToken propName_;   // empty for a prim
    SdfPath proxyPath_;  // the instance proxy's path; empty otherwise
    Kind kind_ = Kind::Prim;
};

} // namespace tq::usd
