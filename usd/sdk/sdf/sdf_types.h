#pragma once

// The small value types of layers: asset paths, specifiers, variability, the
// value block, time codes, layer offsets, references and payloads.

#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tq::usd {

// An asset path as authored, and the path a resolver found for it (empty
// until resolved).
class SdfAssetPath {
public:
    SdfAssetPath() = default;
    explicit SdfAssetPath(std::string path) : assetPath_(std::move(path)) {}
    SdfAssetPath(std::string path, std::string resolvedPath)
        : assetPath_(std::move(path)), resolvedPath_(std::move(resolvedPath))
    {
    }
    std::string const& GetAssetPath() const noexcept { return assetPath_; }
    std::string const& GetResolvedPath() const noexcept { return resolvedPath_; }

    friend bool operator==(SdfAssetPath const& a, SdfAssetPath const& b) noexcept
    {
        return a.assetPath_ == b.assetPath_ && a.resolvedPath_ == b.resolvedPath_;
    }
    friend bool operator<(SdfAssetPath const& a, SdfAssetPath const& b) noexcept
    {
        return std::tie(a.assetPath_, a.resolvedPath_) < std::tie(b.assetPath_, b.resolvedPath_);
    }

private:
    std::string assetPath_;
    std::string resolvedPath_;
};

enum SdfSpecifier { SdfSpecifierDef, SdfSpecifierOver, SdfSpecifierClass, SdfNumSpecifiers };

enum SdfVariability { SdfVariabilityVarying, SdfVariabilityUniform };

enum SdfPermission { SdfPermissionPublic, SdfPermissionPrivate };

// Authored in place of a value: "no value here, nor from weaker layers".
struct SdfValueBlock {
    friend constexpr bool operator==(SdfValueBlock, SdfValueBlock) noexcept { return true; }
};

// A time in time codes that layer offsets apply to when layers are combined.
class SdfTimeCode {
public:
    constexpr SdfTimeCode(double time = 0.0) noexcept : time_(time) {}
    constexpr double GetValue() const noexcept { return time_; }
    friend constexpr bool operator==(SdfTimeCode a, SdfTimeCode b) noexcept { return a.time_ == b.time_; }
    friend constexpr bool operator<(SdfTimeCode a, SdfTimeCode b) noexcept { return a.time_ < b.time_; }

private:
    double time_;
};

// Maps a time t of a referenced or sublayered layer to offset + scale * t in
// the layer that refers to it.
class SdfLayerOffset {
public:
    constexpr SdfLayerOffset(double offset = 0.0, double scale = 1.0) noexcept : offset_(offset), scale_(scale) {}
    constexpr double GetOffset() const noexcept { return offset_; }
    constexpr double GetScale() const noexcept { return scale_; }
    constexpr void SetOffset(double offset) noexcept { offset_ = offset; }
    constexpr void SetScale(double scale) noexcept { scale_ = scale; }
    constexpr bool IsIdentity() const noexcept { return offset_ == 0.0 && scale_ == 1.0; }
    bool IsValid() const noexcept { return std::isfinite(offset_) && std::isfinite(scale_); }
    // The offset that undoes this one (the identity for a scale of 0).
    constexpr SdfLayerOffset GetInverse() const noexcept
    {
        return scale_ == 0.0 ? SdfLayerOffset() : SdfLayerOffset(-offset_ / scale_, 1.0 / scale_);
    }
    constexpr double operator*(double time) const noexcept { return offset_ + scale_ * time; }
    // a * b applies b first, then a.
    friend constexpr SdfLayerOffset operator*(SdfLayerOffset const& a, SdfLayerOffset const& b) noexcept
    {
        return SdfLayerOffset(a.scale_ * b.offset_ + a.offset_, a.scale_ * b.scale_);
    }
    friend constexpr bool operator==(SdfLayerOffset const& a, SdfLayerOffset const& b) noexcept
    {
        return a.offset_ == b.offset_ && a.scale_ == b.scale_;
    }

private:
    double offset_;
    double scale_;
};

// An arc to a prim of another layer (or of the same one, with an empty asset
// path). An empty prim path names the target layer's default prim.
class SdfReference {
public:
    SdfReference() = default;
    SdfReference(std::string assetPath, SdfPath primPath = {}, SdfLayerOffset layerOffset = {},
                 VtDictionary customData = {})
        : assetPath_(std::move(assetPath)), primPath_(std::move(primPath)), layerOffset_(layerOffset),
          customData_(std::move(customData))
    {
    }
    std::string const& GetAssetPath() const noexcept { return assetPath_; }
    SdfPath const& GetPrimPath() const noexcept { return primPath_; }
    SdfLayerOffset const& GetLayerOffset() const noexcept { return layerOffset_; }
    VtDictionary const& GetCustomData() const noexcept { return customData_; }
    void SetAssetPath(std::string path) { assetPath_ = std::move(path); }
    void SetPrimPath(SdfPath path) { primPath_ = std::move(path); }
    void SetLayerOffset(SdfLayerOffset offset) { layerOffset_ = offset; }
    void SetCustomData(VtDictionary data) { customData_ = std::move(data); }
    bool IsInternal() const noexcept { return assetPath_.empty(); }

    friend bool operator==(SdfReference const& a, SdfReference const& b)
    {
        return a.assetPath_ == b.assetPath_ && a.primPath_ == b.primPath_ && a.layerOffset_ == b.layerOffset_
            && a.customData_ == b.customData_;
    }

private:
    std::string assetPath_;
    SdfPath primPath_;
    SdfLayerOffset layerOffset_;
    VtDictionary customData_;
};

// A reference whose target loads on demand.
class SdfPayload {
public:
    SdfPayload() = default;
    SdfPayload(std::string assetPath, SdfPath primPath = {}, SdfLayerOffset layerOffset = {})
        : assetPath_(std::move(assetPath)), primPath_(std::move(primPath)), layerOffset_(layerOffset)
    {
    }
    std::string const& GetAssetPath() const noexcept { return assetPath_; }
    SdfPath const& GetPrimPath() const noexcept { return primPath_; }
    SdfLayerOffset const& GetLayerOffset() const noexcept { return layerOffset_; }
    void SetAssetPath(std::string path) { assetPath_ = std::move(path); }
    void SetPrimPath(SdfPath path) { primPath_ = std::move(path); }
    void SetLayerOffset(SdfLayerOffset offset) { layerOffset_ = offset; }

    friend bool operator==(SdfPayload const& a, SdfPayload const& b)
    {
        return a.assetPath_ == b.assetPath_ && a.primPath_ == b.primPath_ && a.layerOffset_ == b.layerOffset_;
    }

private:
    std::string assetPath_;
    SdfPath primPath_;
    SdfLayerOffset layerOffset_;
};

// A path expression as authored (its text); binary layers store it from
// their version 0.10.0 on.
class SdfPathExpression {
public:
    SdfPathExpression() = default;
    explicit SdfPathExpression(std::string text) : text_(std::move(text)) {}
    std::string const& GetText() const noexcept { return text_; }
    friend bool operator==(SdfPathExpression const& a, SdfPathExpression const& b) { return a.text_ == b.text_; }

private:
    std::string text_;
};

// Layer relocates: (source, target) prim paths.
using SdfRelocates = std::vector<std::pair<SdfPath, SdfPath>>;

} // namespace tq::usd
