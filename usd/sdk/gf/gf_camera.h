#pragma once

// A camera as USD describes one: apertures and focal length in tenths of a
// scene unit, clipping range and focus distance in scene units, and the
// camera's transform to world space. The defaults are those of a camera prim
// with nothing authored (a 35 mm film back and a 50 mm lens).

#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_vec.h"

namespace tq::usd {

class GfCamera {
public:
    enum Projection { Perspective = 0, Orthographic };

    static constexpr float kDefaultHorizontalAperture = 20.955f;
    static constexpr float kDefaultVerticalAperture = 15.2908f;
    static constexpr float kDefaultFocalLength = 50.0f;
    static constexpr float kDefaultNearClip = 1.0f;
    static constexpr float kDefaultFarClip = 1000000.0f;

    GfMatrix4d const& GetTransform() const noexcept { return transform_; }
    Projection GetProjection() const noexcept { return projection_; }
    float GetHorizontalAperture() const noexcept { return horizontalAperture_; }
    float GetVerticalAperture() const noexcept { return verticalAperture_; }
    float GetHorizontalApertureOffset() const noexcept { return horizontalApertureOffset_; }
    float GetVerticalApertureOffset() const noexcept { return verticalApertureOffset_; }
    float GetFocalLength() const noexcept { return focalLength_; }
    GfVec2f GetClippingRange() const noexcept { return clippingRange_; }
    float GetFStop() const noexcept { return fStop_; }
    float GetFocusDistance() const noexcept { return focusDistance_; }

    void SetTransform(GfMatrix4d const& m) noexcept { transform_ = m; }
    void SetProjection(Projection p) noexcept { projection_ = p; }
    void SetHorizontalAperture(float v) noexcept { horizontalAperture_ = v; }
    void SetVerticalAperture(float v) noexcept { verticalAperture_ = v; }
    void SetHorizontalApertureOffset(float v) noexcept { horizontalApertureOffset_ = v; }
    void SetVerticalApertureOffset(float v) noexcept { verticalApertureOffset_ = v; }
    void SetFocalLength(float v) noexcept { focalLength_ = v; }
    void SetClippingRange(GfVec2f const& r) noexcept { clippingRange_ = r; }
    void SetFStop(float v) noexcept { fStop_ = v; }
    void SetFocusDistance(float v) noexcept { focusDistance_ = v; }

private:
    GfMatrix4d transform_{1.0};
    Projection projection_ = Perspective;
    float horizontalAperture_ = kDefaultHorizontalAperture;
    float verticalAperture_ = kDefaultVerticalAperture;
    float horizontalApertureOffset_ = 0.0f;
    float verticalApertureOffset_ = 0.0f;
    float focalLength_ = kDefaultFocalLength;
    GfVec2f clippingRange_{kDefaultNearClip, kDefaultFarClip};
    float fStop_ = 0.0f;
    float focusDistance_ = 0.0f;
};

} // namespace tq::usd
