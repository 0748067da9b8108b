/*
 * Samples and measures the lens opening, either a disc or a regular polygon, in lens-plane
 * coordinates around the centre. Samplers map a pair of numbers from the unit square to a
 * uniformly distributed point, and the double versions also return its density, the inverse area.
 * The polygon's constructor places the corners and computes its triangle weights once; the const
 * sampling methods then only read them. Sampling::Polygon2d does the same work for a polygon given
 * per call, sharing the two fan helpers. A density of 0 from the polygon samplers means that no
 * point was produced.
 */
#include "engine/camera/diaphragm.h"

#include <cmath>

namespace tq::quelt {

namespace {

constexpr std::uint64_t kMaxCorners = StraightPolygonalDiaphragm::kMaxBlades;

// The fan triangles (p0, p_i+1, p_i+2) of a polygon of 3 to 16 corners: their
// areas normalised by the total, and the total; all in single precision.
float fanWeights(float* weights, Vector<float2, true> const& polygon) noexcept
{
    // The size is unsigned, so fewer than three corners would wrap round to a huge count; callers
    // check for that first.
    std::uint64_t const m = polygon.size - 2;
    float2 const p0 = polygon[0];
    float total = 0.0f;
    for (std::uint64_t i = 0; i < m; ++i) {
        float2 const e1{polygon[i + 1].x - p0.x, polygon[i + 1].y - p0.y};
        float2 const e2{polygon[i + 2].x - p0.x, polygon[i + 2].y - p0.y};
        // Half the cross product's magnitude is the triangle's area. The absolute value makes
        // either winding work, but the fan fits only a polygon such as a convex one, where the
        // triangles from p0 do not overlap.
        weights[i] = std::fabs(e1.x * e2.y - e1.y * e2.x) * 0.5f;
        total += weights[i];
    }
    // A degenerate polygon leaves the weights unnormalised; the returned total is how callers
    // recognise it, and they must not sample then.
    if (std::fabs(total) < 1e-20f)
        return total;
    float const invTotal = 1.0f / total;
    for (std::uint64_t i = 0; i < m; ++i)
        weights[i] *= invTotal;
    return total;
}

// A point of the fan for u: the first triangle whose running sum reaches
// u.x (the last one when rounding left the total just below 1), u.x reused
// inside it.
void sampleFan(double2& point, Vector<float2, true> const& polygon, float const* weights, double2 u) noexcept
{
    std::uint64_t const m = polygon.size - 2;
    std::uint64_t chosen = m - 1;
    float running = 0.0f;
    for (std::uint64_t i = 0; i < m; ++i) {
        running += weights[i];
        if (static_cast<double>(running) >= u.x) {
            chosen = i;
            break;
        }
    }
    double const ai = weights[chosen];
    double const c = running < 1.0f ? running : 1.0f;
    // Stretches the part of u.x that falls into the chosen triangle back to 0 to 1. With weights
    // 0.5 and 0.5, u.x = 0.75 picks the second triangle and gives s = (0.75 - 1 + 0.5) / 0.5 =
    // 0.5.
    double const s = (u.x - c + ai) / ai;
    // The area within a fraction q of the way from p0 grows as q², so the square root keeps the
    // points uniform. For u.y = 0.25 and s = 0.5 the corner weights are 0.5, 0.25 and 0.25, which
    // sum to 1.
    double const q = std::sqrt(u.y);
    float const w0 = static_cast<float>(1.0 - q);
    float const w1 = static_cast<float>((1.0 - s) * q);
    float const w2 = static_cast<float>(s * q);
    float2 const p0 = polygon[0];
    float2 const p1 = polygon[chosen + 1];
    float2 const p2 = polygon[chosen + 2];
    point = {static_cast<double>(w0 * p0.x + w1 * p1.x + w2 * p2.x),
             static_cast<double>(w0 * p0.y + w1 * p1.y + w2 * p2.y)};
}

} // namespace

CircularDiaphragm::CircularDiaphragm(float r) noexcept : Diaphragm(r, Circular)
{
    area = static_cast<double>(r * r * 3.1415927f);
    double const rd = r;
    inverseArea = 0.3183098861837907 / (rd * rd);
}

float CircularDiaphragm::onArea() const
{
    return static_cast<float>(area);
}

float CircularDiaphragm::onInverseArea() const
{
    return static_cast<float>(inverseArea);
}

float CircularDiaphragm::onSample(double2& point, double2 u) const
{
    // The concentric mapping keeps strata of the square as strata of the disc.
    double const a = 2.0 * u.x - 1.0;
    double const b = 2.0 * u.y - 1.0;
    double phi, rho;
    // The square is cut along its diagonals into four wedges. In each, rho is the larger of |a|
    // and |b|, and the ratio of the smaller to the larger sets the angle, so it stays within -1 to
    // 1. For u = (0.75, 0.5), a is 0.5 and b is 0, giving the point (0.5 * radius, 0).
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = 0.7853981633974483 * (b / a);
        } else {
            rho = b;
            phi = 1.5707963267948966 - 0.7853981633974483 * (a / b);
        }
    } else if (a >= b) {
        rho = -b;
        // In this wedge b can be zero only when a is zero too, at the square's centre; the test
        // avoids 0 / 0 there.
        phi = b == 0.0 ? 0.0 : 4.71238898038469 - 0.7853981633974483 * (a / b);
    } else {
        rho = -a;
        phi = 3.141592653589793 + 0.7853981633974483 * (b / a);
    }
    double const r = radius;
    point = {r * rho * std::cos(phi), r * rho * std::sin(phi)};
    return static_cast<float>(inverseArea);
}

// The same mapping in single precision. It returns no density; that comes from onInverseArea.
float2 CircularDiaphragm::onSampleFast(float2 u) const
{
    float const a = 2.0f * u.x - 1.0f;
    float const b = 2.0f * u.y - 1.0f;
    float phi, rho;
    if (a > -b) {
        if (a > b) {
            rho = a;
            phi = 0.7853982f * (b / a);
        } else {
            rho = b;
            phi = 1.5707964f - 0.7853982f * (a / b);
        }
    } else if (a >= b) {
        rho = -b;
        phi = b == 0.0f ? 0.0f : 4.712389f - 0.7853982f * (a / b);
    } else {
        rho = -a;
        phi = 3.1415927f + 0.7853982f * (b / a);
    }
    float const rr = radius * rho;
    return {rr * std::cos(phi), rr * std::sin(phi)};
}

bool CircularDiaphragm::onPointIsInside(float2 p) const
{
    // The comparison is strict, so the rim itself is outside, whereas the polygon's test counts
    // its edges as inside.
    return p.x * p.x + p.y * p.y < radius * radius;
}

StraightPolygonalDiaphragm::StraightPolygonalDiaphragm(float r, unsigned int blades, float rotation)
    : Diaphragm(r, StraightPolygonal)
{
    // The count is capped because the fan weights are kept in a member array rather than allocated
    // per polygon.
    unsigned int const n = blades > kMaxBlades ? kMaxBlades : blades;
    if (!vertices.create(n))
        return;
    for (unsigned int k = 0; k < n; ++k) {
        // The radius reaches to the corners, so the polygon lies within the circle of radius r.
        // Four blades with r = 1 and no rotation give corners at (1, 0), (0, 1), (-1, 0) and (0,
        // -1), an area of 2 and two fan weights of 0.5.
        float const a = static_cast<float>(k) * 6.2831855f / static_cast<float>(n) + rotation;
        vertices[k] = {r * std::cos(a), r * std::sin(a)};
    }
    if (n >= 3) {
        float sum = 0.0f;
        float2 const p0 = vertices[0];
        for (unsigned int k = 1; k + 1 < n; ++k) {
            float2 const e1{vertices[k].x - p0.x, vertices[k].y - p0.y};
            float2 const e2{vertices[k + 1].x - p0.x, vertices[k + 1].y - p0.y};
            sum += std::fabs(e1.x * e2.y - e1.y * e2.x) * 0.5f;
        }
        area = sum;
        m_fanTotal = fanWeights(m_fanWeights, vertices);
    }
    inverseArea = 1.0 / area;
}

float StraightPolygonalDiaphragm::onArea() const
{
    return static_cast<float>(area);
}

float StraightPolygonalDiaphragm::onInverseArea() const
{
    return static_cast<float>(inverseArea);
}

float StraightPolygonalDiaphragm::onSample(double2& point, double2 u) const
{
    // With no usable area the density is 0 and point is left as it was.
    if (vertices.size < 3 || std::fabs(m_fanTotal) < 1e-20f)
        return 0.0f;
    sampleFan(point, vertices, m_fanWeights, u);
    return static_cast<float>(1.0 / m_fanTotal);
}

float2 StraightPolygonalDiaphragm::onSampleFast(float2 u) const
{
    // Has no density to signal failure with, so a degenerate polygon yields the lens centre.
    double2 point{0.0, 0.0};
    if (vertices.size >= 3 && std::fabs(m_fanTotal) >= 1e-20f)
        sampleFan(point, vertices, m_fanWeights, double2{u.x, u.y});
    return {static_cast<float>(point.x), static_cast<float>(point.y)};
}

// A point is inside when it lies beyond none of the edges, which holds only for convex shapes. The
// corners' mean serves as an interior point to orient each edge normal, so the winding does not
// matter.
bool StraightPolygonalDiaphragm::onPointIsInside(float2 p) const
{
    std::uint64_t const n = vertices.size;
    if (n == 0)
        return false;
    float cx = 0.0f, cy = 0.0f;
    for (float2 const& v : vertices) {
        cx += v.x;
        cy += v.y;
    }
    cx /= static_cast<float>(n);
    cy /= static_cast<float>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        float2 const a = vertices[i];
        // The modulo joins the last corner to the first, closing the outline.
        float2 const b = vertices[(i + 1) % n];
        float ex = -(b.y - a.y);
        float ey = b.x - a.x;
        // The edge normal points away from the centre.
        if ((a.x - cx) * ex + (a.y - cy) * ey < 0.0f) {
            ex = -ex;
            ey = -ey;
        }
        if ((p.x - a.x) * ex + (p.y - a.y) * ey > 0.0f)
            return false;
    }
    return true;
}

double Sampling::Polygon2d(double2& point, Vector<float2, true> const& polygon, double2 u) noexcept
{
    std::uint64_t const n = polygon.size;
    // The upper limit protects the fixed-size weights array below, and the lower one the unsigned
    // subtraction in fanWeights. A rejected polygon returns 0 and leaves point unchanged.
    if (n < 3 || n > kMaxCorners)
        return 0.0;
    // The weights live on the stack: nothing is allocated per call.
    float weights[kMaxCorners - 2];
    float const total = fanWeights(weights, polygon);
    if (std::fabs(total) < 1e-20f)
        return 0.0;
    sampleFan(point, polygon, weights, u);
    return 1.0 / total;
}

} // namespace tq::quelt
