#pragma once

// The data of one layer: specs by path (the pseudo-root "/", prims,
// attributes, relationships, variant sets "/A{set=}" and variants
// "/A{set=x}"), each with its fields by name. A layer is filled by a reader
// (SdfUsdaFileFormat, SdfUsdcFileFormat) as a whole: a read that fails leaves
// it as it was.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/vt/vt_value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::usd {

enum SdfSpecType {
    SdfSpecTypeUnknown = 0,
    SdfSpecTypeAttribute,
    SdfSpecTypePrim,
    SdfSpecTypePseudoRoot,
    SdfSpecTypeRelationship,
    SdfSpecTypeVariant,
    SdfSpecTypeVariantSet,
};

// Field values of the types below are what readers store.
using SdfTimeSampleMap = std::map<double, VtValue>;
using SdfVariantSelectionMap = std::map<std::string, std::string>;
using SdfSubLayerOffsetVector = std::vector<SdfLayerOffset>;

// The names of the fields readers fill, with the type each holds.
struct SdfFieldKeysType {
    // Layer (pseudo-root) fields.
    TfToken DefaultPrim{"defaultPrim"};                   // TfToken
    TfToken UpAxis{"upAxis"};                             // TfToken
    TfToken MetersPerUnit{"metersPerUnit"};               // double
    TfToken KilogramsPerUnit{"kilogramsPerUnit"};         // double
    TfToken SubLayers{"subLayers"};                       // std::vector<std::string>
    TfToken SubLayerOffsets{"subLayerOffsets"};           // SdfSubLayerOffsetVector
    TfToken TimeCodesPerSecond{"timeCodesPerSecond"};     // double
    TfToken FramesPerSecond{"framesPerSecond"};           // double
    TfToken StartTimeCode{"startTimeCode"};               // double
    TfToken EndTimeCode{"endTimeCode"};                   // double
    TfToken RenderSettingsPrimPath{"renderSettingsPrimPath"}; // std::string
    TfToken CustomLayerData{"customLayerData"};           // VtDictionary
    // Fields of any spec.
    TfToken Documentation{"documentation"};               // std::string
    TfToken Comment{"comment"};                           // std::string
    TfToken CustomData{"customData"};                     // VtDictionary
    TfToken Hidden{"hidden"};                             // bool
    TfToken DisplayName{"displayName"};                   // std::string
    // Prim fields.
    TfToken Specifier{"specifier"};                       // SdfSpecifier
    TfToken TypeName{"typeName"};                         // TfToken (also of properties)
    TfToken Active{"active"};                             // bool
    TfToken Kind{"kind"};                                 // TfToken
    TfToken Instanceable{"instanceable"};                 // bool
    TfToken ApiSchemas{"apiSchemas"};                     // SdfTokenListOp
    TfToken References{"references"};                     // SdfReferenceListOp
    TfToken Payload{"payload"};                           // SdfPayloadListOp
    TfToken InheritPaths{"inheritPaths"};                 // SdfPathListOp
    TfToken Specializes{"specializes"};                   // SdfPathListOp
    TfToken VariantSetNames{"variantSetNames"};           // SdfStringListOp
    TfToken VariantSelection{"variantSelection"};         // SdfVariantSelectionMap
    TfToken AssetInfo{"assetInfo"};                       // VtDictionary
    TfToken PrimChildren{"primChildren"};                 // TfTokenVector
    TfToken PrimOrder{"primOrder"};                       // TfTokenVector
    TfToken PropertyChildren{"properties"};               // TfTokenVector
    TfToken PropertyOrder{"propertyOrder"};               // TfTokenVector
    TfToken VariantSetChildren{"variantSetChildren"};     // TfTokenVector
    TfToken VariantChildren{"variantChildren"};           // TfTokenVector (of a variant set)
    // Property fields.
    TfToken Custom{"custom"};                             // bool
    TfToken Variability{"variability"};                   // SdfVariability
    TfToken Default{"default"};                           // the value (SdfValueBlock for None)
    TfToken TimeSamples{"timeSamples"};                   // SdfTimeSampleMap
    TfToken ConnectionPaths{"connectionPaths"};           // SdfPathListOp
    TfToken TargetPaths{"targetPaths"};                   // SdfPathListOp
    TfToken Interpolation{"interpolation"};               // TfToken
    TfToken ElementSize{"elementSize"};                   // int
    TfToken DisplayGroup{"displayGroup"};                 // std::string
    TfToken ColorSpace{"colorSpace"};                     // TfToken
    TfToken Connectability{"connectability"};             // TfToken
    TfToken RenderType{"renderType"};                     // TfToken
    TfToken BindMaterialAs{"bindMaterialAs"};             // TfToken
    TfToken AllowedTokens{"allowedTokens"};               // VtArray<TfToken>
};

// SdfFieldKeys->Default and the like.
struct SdfFieldKeysAccess {
    SdfFieldKeysType const* operator->() const;
};
inline constexpr SdfFieldKeysAccess SdfFieldKeys{};

// Stands in a field for a value a reader decodes on first use (binary
// layers); SdfData asks its deferred-field source for the value.
struct SdfDeferredField {
    std::uint32_t index = 0;
    friend bool operator==(SdfDeferredField a, SdfDeferredField b) noexcept { return a.index == b.index; }
};

class SdfDeferredFieldSource {
public:
    virtual ~SdfDeferredFieldSource() = default;
    // The decoded value, kept for the life of the source; null, after an
    // error naming the layer, path and field is posted, when it cannot be
    // decoded. Safe to call from several threads.
    virtual VtValue const* Resolve(std::uint32_t index, SdfPath const& path, TfToken const& field) const = 0;
};

// Specs and fields by path, without any rule about what they mean.
class SdfData {
public:
    bool HasSpec(SdfPath const& path) const { return specs_.count(path) != 0; }
    SdfSpecType GetSpecType(SdfPath const& path) const;
    void CreateSpec(SdfPath const& path, SdfSpecType type);
    // Null when the spec or the field does not exist (or, for a deferred
    // field, cannot be decoded).
    VtValue const* GetFieldValue(SdfPath const& path, TfToken const& field) const;
    // Sets a field of an existing spec; false when there is no spec.
    bool SetField(SdfPath const& path, TfToken const& field, VtValue value);
    void EraseField(SdfPath const& path, TfToken const& field);
    TfTokenVector ListFields(SdfPath const& path) const;
    std::size_t GetSpecCount() const noexcept { return specs_.size(); }
    // Every spec, in no particular order.
    void VisitSpecs(std::function<void(SdfPath const&, SdfSpecType)> const& visit) const;
    // Where the values of SdfDeferredField fields come from.
    void SetDeferredFieldSource(std::shared_ptr<SdfDeferredFieldSource const> source) { deferred_ = std::move(source); }

private:
    struct Spec {
        SdfSpecType type = SdfSpecTypeUnknown;
        // Few per spec: a vector is smaller and faster than a map.
        std::vector<std::pair<TfToken, VtValue>> fields;
    };
    std::unordered_map<SdfPath, Spec, SdfPath::Hash> specs_;
    std::shared_ptr<SdfDeferredFieldSource const> deferred_;
};

class SdfLayer;
using SdfLayerRefPtr = std::shared_ptr<SdfLayer>;
using SdfLayerHandle = std::shared_ptr<SdfLayer>;

class SdfLayer {
public:
    // A layer that no file backs, holding only its pseudo-root.
    static SdfLayerRefPtr CreateAnonymous(std::string const& tag = {});

    // The layer of the file an identifier names (a relative one anchored to
    // the working directory), read by the format its extension chooses. One
    // layer object per resolved path: while anything holds it, FindOrOpen of
    // the same file gives that same layer. Null, with an error naming the
    // layer, when it cannot be resolved or read.
    static SdfLayerRefPtr FindOrOpen(std::string const& identifier);
    // The layer already held for the identifier's file; null when none is.
    static SdfLayerRefPtr Find(std::string const& identifier);

    std::string const& GetIdentifier() const noexcept { return identifier_; }
    bool IsAnonymous() const noexcept { return anonymous_; }
    // The path the layer was read from ("" for an anonymous layer): a file,
    // or a file inside a package.
    std::string const& GetResolvedPath() const noexcept { return resolvedPath_; }
    std::string const& GetRealPath() const noexcept { return resolvedPath_; }
    // An asset path this layer authored, anchored to it (ArDefaultResolver).
    std::string ComputeAbsolutePath(std::string const& assetPath) const;

    // Replace the layer's content by a file's (usda, usdc or usdz, by its
    // extension as FindOrOpen reads it, or by its first bytes) or a text's
    // (usda); on failure an error is posted and the layer keeps what it had.
    bool Import(std::string const& filePath);
    bool ImportFromString(std::string const& text);

    bool HasSpec(SdfPath const& path) const { return data_->HasSpec(path); }
    SdfSpecType GetSpecType(SdfPath const& path) const { return data_->GetSpecType(path); }
    // The empty value when there is no such spec or field.
    VtValue GetField(SdfPath const& path, TfToken const& field) const;
    bool HasField(SdfPath const& path, TfToken const& field, VtValue* value = nullptr) const;
    template <class T>
    T GetFieldAs(SdfPath const& path, TfToken const& field, T const& fallback = T()) const
    {
        VtValue const* v = data_->GetFieldValue(path, field);
        return v && v->IsHolding<T>() ? v->UncheckedGet<T>() : fallback;
    }
    TfTokenVector ListFields(SdfPath const& path) const { return data_->ListFields(path); }
    // Every spec at or below path, parents before their children.
    void Traverse(SdfPath const& path, std::function<void(SdfPath const&)> const& visit) const;

    TfToken GetDefaultPrim() const;
    std::vector<std::string> GetSubLayerPaths() const;
    // One offset per sublayer path (the identity where none was authored).
    SdfSubLayerOffsetVector GetSubLayerOffsets() const;

    std::set<double> ListTimeSamplesForPath(SdfPath const& path) const;
    // The sample authored at exactly that time.
    bool QueryTimeSample(SdfPath const& path, double time, VtValue* value = nullptr) const;

    SdfData const& GetData() const noexcept { return *data_; }
    // Takes a reader's data whole.
    void SetData(std::unique_ptr<SdfData> data);

    SdfLayer(std::string identifier, bool anonymous);

private:
    friend class SdfLayerRegistry;
    std::string identifier_;
    std::string resolvedPath_;
    bool anonymous_ = false;
    std::unique_ptr<SdfData> data_;
};

} // namespace tq::usd
