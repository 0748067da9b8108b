#pragma once

// The shape of a camera's aperture: a disc or a regular polygon of straight
// blades in the lens plane, centred on the optical axis. Coordinates are
// metres with x along the camera's image-right axis and y along its image-up
// axis. Cameras sample lens points on it uniformly by area and take its area
// density for their lens densities. A diaphragm is immutable once built, so
// every operation may run on many render threads at once.

#include "core/containers/quelt_arrays.h"

#include <cstdint>

namespace tq::quelt {

class Diaphragm {
public:
    enum DiaphragmType : std::int32_t {
        Circular = 0,
        StraightPolygonal = 1,
    };

    Diaphragm(float radius, DiaphragmType type) noexcept : type(type), radius(radius) {}
    Diaphragm(Diaphragm const&) = delete;
    Diaphragm& operator=(Diaphragm const&) = delete;
    virtual ~Diaphragm() = default;

    virtual float onArea() const = 0;
    virtual float onInverseArea() const = 0;
    // A point distributed uniformly over the aperture for two uniform numbers,
    // and its density per square metre.
    virtual float onSample(double2& point, double2 u) const = 0;
    // The same point in single precision, without the density.
    virtual float2 onSampleFast(float2 u) const = 0;
    virtual bool onPointIsInside(float2 point) const = 0;

    DiaphragmType type;
    // Circumscribed radius, metres.
    float radius;
    // Square metres.
    double area = 0.0;
    double inverseArea = 0.0;
};

class CircularDiaphragm final : public Diaphragm {
public:
    explicit CircularDiaphragm(float radius) noexcept;

    float onArea() const override;
    float onInverseArea() const override;
    // The concentric mapping of the square onto the disc.
    float onSample(double2& point, double2 u) const override;
    float2 onSampleFast(float2 u) const override;
    // Strictly inside: a point at the radius is outside.
    bool onPointIsInside(float2 point) const override;
};

class StraightPolygonalDiaphragm final : public Diaphragm {
public:
    // At most this many blades are laid out; more are taken as this many.
    static constexpr unsigned int kMaxBlades = 16;

    // `rotation` in radians turns the first corner away from the +x axis.
    // Fewer than three blades give an area of 0.
    StraightPolygonalDiaphragm(float radius, unsigned int blades, float rotation);

    float onArea() const override;
    float onInverseArea() const override;
    float onSample(double2& point, double2 u) const override;
    float2 onSampleFast(float2 u) const override;
    // A point on an edge is inside.
    bool onPointIsInside(float2 point) const override;

    // The corners in counter-clockwise order.
    Vector<float2, true> vertices;

private:
    // The fan's normalised triangle areas and their total, formed once with
    // exactly the arithmetic Sampling::Polygon2d repeats on every call, so
    // that sampling through them gives the same points.
    float m_fanWeights[kMaxBlades - 2] = {};
    float m_fanTotal = 0.0f;
};

namespace Sampling {

// A point distributed uniformly in a convex polygon for two uniform numbers,
// and the reciprocal of the polygon's area. 0, with `point` untouched, for
// fewer than three or more than sixteen corners (a diaphragm has at most
// sixteen blades) or no area. Allocates nothing.
double Polygon2d(double2& point, Vector<float2, true> const& polygon, double2 u) noexcept;

} // namespace Sampling

} // namespace tq::quelt
