// The cell functions. One lattice walker serves the 2D and the 3D variants:
// it finds the point's cell and, for any neighbour offset, the offset vector
// to that cell's feature point with the cell's random sequence left where
// its colour begins. The functions differ only in which neighbours they
// visit and what they keep of each.

#include "core/math/tq_voronoi.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tq::quelt {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();
// Weights summing below the smallest normal float are taken as vanished.
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

// Voronoise: the falloff radius (the floats nearest √2 and √3, the half
// diagonal of two cells and of two cubes) and the exponent's span.
constexpr float kFalloffRadius2D = 1.4142135f;
constexpr float kFalloffRadius3D = 1.7320508f;
// In 3D only feature points nearer than √3 (squared: 3) take part.
constexpr float kFalloffReach3D = 3.0f;
constexpr float kExponentSpan = 63.0f;

// 2D edge: neighbours this close to the nearest feature point span no border.
constexpr float kMinBorderSpan = 1e-24f;

// Watercolour: a nearest squared distance below this blends every neighbour
// evenly; the spread of the weights per squared smoothness (the 2D factor is
// the float just below 2, bits 0x3FFFFFFF), and its floor.
constexpr float kMinNearest = 1e-16f;
constexpr float kSpread2D = 0x1.fffffep0f;
constexpr float kSpread3D = 3.0f;
constexpr float kSpreadFloor = 0.000001f;

template <int N>
struct Offset {
    int v[N];
};

template <int N>
struct Feature {
    float d[N]; // from the point to the feature point
    float d2;   // its squared length
    CellRandom rest{0u}; // the cell's sequence after its position numbers
};

template <int N>
class Lattice {
public:
    Lattice(float const* p, float jitter) noexcept : m_jitterScale(jitter * CellRandom::kUnitScale)
    {
        for (int k = 0; k < N; ++k) {
            float const floored = std::floor(p[k]);
            m_cell[k] = CellRandom::coordinate(floored);
            m_offset[k] = floored - p[k];
        }
    }

    Feature<N> at(Offset<N> const& delta) const noexcept
    {
        std::uint32_t c[N];
        for (int k = 0; k < N; ++k)
            c[k] = m_cell[k] + static_cast<std::uint32_t>(delta.v[k]);
        Feature<N> f{{}, 0.0f, CellRandom(seedOf(c))};
        for (int k = 0; k < N; ++k)
            f.d[k] = (static_cast<float>(delta.v[k]) + m_offset[k]) + static_cast<float>(f.rest.next()) * m_jitterScale;
        f.d2 = f.d[0] * f.d[0] + f.d[1] * f.d[1];
        if constexpr (N == 3)
            f.d2 += f.d[2] * f.d[2];
        return f;
    }

private:
    static std::uint32_t seedOf(std::uint32_t const (&c)[N]) noexcept
    {
        if constexpr (N == 2)
            return CellRandom::seed(c[0], c[1]);
        else
            return CellRandom::seed(c[0], c[1], c[2]);
    }

    std::uint32_t m_cell[N];
    float m_offset[N]; // floor(p) - p, in (-1, 0]
    float m_jitterScale;
};

// Visits the neighbours within `radius` of `centre` on every axis, the last
// axis outermost and x innermost, each offset rising.
template <int N, class Visit>
void scan(Offset<N> const& centre, int radius, Visit&& visit)
{
    if constexpr (N == 2) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                visit(Offset<2>{{centre.v[0] + dx, centre.v[1] + dy}});
    } else {
        for (int dz = -radius; dz <= radius; ++dz)
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    visit(Offset<3>{{centre.v[0] + dx, centre.v[1] + dy, centre.v[2] + dz}});
    }
}

template <int N, class Visit>
void scan(int radius, Visit&& visit)
{
    scan<N>(Offset<N>{}, radius, visit);
}

float3 colourOf(CellRandom rest) noexcept
{
    float const r = rest.nextUnit();
    float const g = rest.nextUnit();
    float const b = rest.nextUnit();
    return float3{r, g, b};
}

void accumulate(float3& sum, float3 c, float w) noexcept
{
    sum.x += c.x * w;
    sum.y += c.y * w;
    sum.z += c.z * w;
}

float3 divided(float3 sum, float w) noexcept
{
    return float3{sum.x / w, sum.y / w, sum.z / w};
}

// ---- Nearest ------------------------------------------------------------------------------------

template <int N>
float closest(float const* p, float jitter) noexcept
{
    Lattice<N> const lattice(p, jitter);
    float best = kLargest;
    scan<N>(1, [&](Offset<N> const& delta) {
        float const d2 = lattice.at(delta).d2;
        if (d2 < best)
            best = d2;
    });
    return std::sqrt(best);
}

template <int N>
float3 closestColour(float const* p, float jitter) noexcept
{
    Lattice<N> const lattice(p, jitter);
    float best = kLargest;
    bool found = false;
    CellRandom rest(0u);
    scan<N>(1, [&](Offset<N> const& delta) {
        Feature<N> const f = lattice.at(delta);
        if (f.d2 <= best) {
            best = f.d2;
            rest = f.rest;
            found = true;
        }
    });
    return found ? colourOf(rest) : float3{0.0f, 0.0f, 0.0f};
}

// ---- Borders -----------------------------------------------------------------------------------

float edge3(float const* p, float jitter) noexcept
{
    Lattice<3> const lattice(p, jitter);
    float f1 = kLargest, f2 = kLargest;
    scan<3>(1, [&](Offset<3> const& delta) {
        float const d2 = lattice.at(delta).d2;
        if (d2 <= f1) {
            f2 = f1;
            f1 = d2;
        } else if (d2 < f2) {
            f2 = d2;
        }
    });
    return std::sqrt(f2) - std::sqrt(f1);
}

// The nearest feature point, then the nearest of the bisectors between it
// and the feature points of the 5 × 5 cells around its own.
float edge2(float const* p, float jitter) noexcept
{
    Lattice<2> const lattice(p, jitter);
    float best = kLargest;
    float m[2] = {0.0f, 0.0f};
    Offset<2> nearest{};
    scan<2>(1, [&](Offset<2> const& delta) {
        Feature<2> const f = lattice.at(delta);
        if (f.d2 < best) {
            best = f.d2;
            m[0] = f.d[0];
            m[1] = f.d[1];
            nearest = delta;
        }
    });
    float border = kLargest;
    scan<2>(nearest, 2, [&](Offset<2> const& delta) {
        Feature<2> const f = lattice.at(delta);
        float const vx = f.d[0] - m[0];
        float const vy = f.d[1] - m[1];
        float const v2 = vx * vx + vy * vy;
        if (!(v2 > kMinBorderSpan))
            return;
        // The bisector passes through the midpoint (d + m) / 2 across v.
        float const along = 0.5f * (vx * (f.d[0] + m[0]) + vy * (f.d[1] + m[1]));
        float const dist2 = along * along / v2;
        if (dist2 < border)
            border = dist2;
    });
    return std::sqrt(border);
}

// ---- Voronoise ---------------------------------------------------------------------------------

float voronoiseExponent(float smoothness) noexcept
{
    float const u = 1.0f - smoothness;
    float const u2 = u * u;
    return 1.0f + kExponentSpan * (u2 * u2);
}

// Visits the 5 × 5 (× 5) neighbours with their smooth falloff weight;
// `linear` takes the falloff itself as the weight.
template <int N, class Add>
void voronoiseScan(float const* p, float jitter, float exponent, bool linear, Add&& add)
{
    constexpr float radius = N == 2 ? kFalloffRadius2D : kFalloffRadius3D;
    Lattice<N> const lattice(p, jitter);
    scan<N>(2, [&](Offset<N> const& delta) {
        Feature<N> const f = lattice.at(delta);
        if (N == 3 && !(f.d2 < kFalloffReach3D))
            return;
        float const length = std::sqrt(f.d2);
        float t = length / radius;
        if (t > 1.0f)
            t = 1.0f;
        float const base = 1.0f - t * t * (3.0f - 2.0f * t);
        // powf(0, e) is 0 for every exponent of at least 1: no call needed.
        float const w = linear ? base : (base > 0.0f ? std::pow(base, exponent) : 0.0f);
        add(f, length, w);
    });
}

template <int N>
float voronoise(float const* p, float jitter, float smoothness) noexcept
{
    float const exponent = voronoiseExponent(smoothness);
    bool const linear = exponent == 1.0f || (N == 3 && smoothness >= 1.0f);
    float a = 0.0f, w = 0.0f;
    voronoiseScan<N>(p, jitter, exponent, linear, [&](Feature<N> const&, float length, float weight) {
        a += length * weight;
        w += weight;
    });
    if (w >= kSmallestNormal)
        return a / w;
    return a < w ? 0.0f : 1.0f;
}

template <int N>
float3 voronoiseColour(float const* p, float jitter, float smoothness) noexcept
{
    float const exponent = voronoiseExponent(smoothness);
    bool const linear = exponent == 1.0f || smoothness >= 1.0f;
    float3 c{0.0f, 0.0f, 0.0f};
    float w = 0.0f;
    voronoiseScan<N>(p, jitter, exponent, linear, [&](Feature<N> const& f, float, float weight) {
        accumulate(c, colourOf(f.rest), weight);
        w += weight;
    });
    if (w >= kSmallestNormal)
        return divided(c, w);
    float const vanished = N == 2 ? 1.0f : 0.0f;
    return float3{vanished, vanished, vanished};
}

// ---- Watercolour -------------------------------------------------------------------------------

// Visits the 3 × 3 (× 3) neighbours with their weight: 1 for the nearest,
// falling smoothly to 0 as a point's squared distance grows to (1 + S) times
// the nearest one's.
template <int N, class Add>
void aquarelaScan(float const* p, float jitter, float smoothness, float spreadFactor, Add&& add)
{
    constexpr int kCount = N == 2 ? 9 : 27;
    Lattice<N> const lattice(p, jitter);
    Feature<N> features[kCount];
    int count = 0;
    float nearest = kLargest;
    scan<N>(1, [&](Offset<N> const& delta) {
        features[count] = lattice.at(delta);
        if (features[count].d2 < nearest)
            nearest = features[count].d2;
        ++count;
    });
    float const inverse = nearest >= kMinNearest ? 1.0f / nearest : 0.0f;
    float const spread = smoothness * smoothness * spreadFactor + kSpreadFloor;
    float const inverseSpread = 1.0f / spread;
    for (Feature<N> const& f : features) {
        float const q = f.d2 * inverse - 1.0f;
        float falloff;
        if (q <= 0.0f) {
            falloff = 0.0f;
        } else if (q > spread) {
            falloff = 1.0f;
        } else {
            float const t = q * inverseSpread;
            falloff = (3.0f - 2.0f * t) * t * t;
        }
        add(f, 1.0f - falloff);
    }
}

template <int N>
float aquarela(float const* p, float jitter, float smoothness) noexcept
{
    float a = 0.0f, w = 0.0f;
    aquarelaScan<N>(p, jitter, smoothness, N == 2 ? kSpread2D : kSpread3D, [&](Feature<N> const& f, float weight) {
        a += f.d2 * weight;
        w += weight;
    });
    return std::sqrt(a / w);
}

// A point's coordinates as the lattice walker takes them.
struct Coords {
    float c[3];

    explicit Coords(float2 p) noexcept : c{p.x, p.y, 0.0f} {}
    explicit Coords(float3 p) noexcept : c{p.x, p.y, p.z} {}
};

} // namespace

float Voronoi::DistanceToClosest(float2 p, float jitter) noexcept
{
    return closest<2>(Coords(p).c, jitter);
}

float Voronoi::DistanceToClosest(float3 p, float jitter) noexcept
{
    return closest<3>(Coords(p).c, jitter);
}

float Voronoi::DistanceToEdge(float2 p, float jitter) noexcept
{
    return edge2(Coords(p).c, jitter);
}

float Voronoi::DistanceToEdge(float3 p, float jitter) noexcept
{
    return edge3(Coords(p).c, jitter);
}

float Voronoi::Voronoise(float2 p, float jitter, float smoothness) noexcept
{
    return voronoise<2>(Coords(p).c, jitter, smoothness);
}

float Voronoi::Voronoise(float3 p, float jitter, float smoothness) noexcept
{
    return voronoise<3>(Coords(p).c, jitter, smoothness);
}

float Voronoi::Aquarela(float2 p, float jitter, float smoothness) noexcept
{
    return aquarela<2>(Coords(p).c, jitter, smoothness);
}

float Voronoi::Aquarela(float3 p, float jitter, float smoothness) noexcept
{
    return aquarela<3>(Coords(p).c, jitter, smoothness);
}

float3 Voronoi::ColorToClosest(float2 p, float jitter) noexcept
{
    return closestColour<2>(Coords(p).c, jitter);
}

float3 Voronoi::ColorToClosest(float3 p, float jitter) noexcept
{
    return closestColour<3>(Coords(p).c, jitter);
}

float3 Voronoi::VoronoiseColor(float2 p, float jitter, float smoothness) noexcept
{
    return voronoiseColour<2>(Coords(p).c, jitter, smoothness);
}

float3 Voronoi::VoronoiseColor(float3 p, float jitter, float smoothness) noexcept
{
    return voronoiseColour<3>(Coords(p).c, jitter, smoothness);
}

float3 Voronoi::AquarelaColor(float3 p, float jitter, float smoothness) noexcept
{
    float3 sum{0.0f, 0.0f, 0.0f};
    float w = 0.0f;
    aquarelaScan<3>(Coords(p).c, jitter, smoothness, kSpread2D, [&](Feature<3> const& f, float weight) {
        accumulate(sum, colourOf(f.rest), weight);
        w += weight;
    });
    return divided(sum, w);
}

} // namespace tq::quelt
