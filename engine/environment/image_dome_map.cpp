// The image dome's sampling map: the dome's mapping between directions and
// image coordinates, and a fixed 2048 x 1024 grid of importance cells over
// the image, each weighted by the brightest texel it covers. A light sample
// picks a cell from the cumulative table, jitters inside it and returns the
// density per unit area of a sphere of the scene's radius; the solid angle
// of the cell enters only there, so a polar cell with the same texels is as
// likely as one at the horizon but has a higher density.

#include "engine/environment/image_dome.h"

#include "engine/base/hit_point.h"
#include "engine/base/instance.h"
#include "engine/base/render_data.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/threads/thread_pool.h"
#include "engine/util/math_constants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tq::quelt {

namespace {

constexpr float largestBelowOne = 0.99999994f;
// Below this magnitude a scale component is taken as a small one rather
// than a collapse of the image to a line.
constexpr double zeroScale = 1e-9;
constexpr float smallScale = 0.0001f;
constexpr float identityTolerance = 1e-5f;
constexpr double rotationTolerance = 1e-12;
// Images of fewer texels are scanned on the calling thread.
constexpr std::uint64_t parallelTexels = 1024;
constexpr double tiny = 1e-24;
constexpr float acceptCosine = 1e-6f;

double frac(double t) noexcept
{
    return t - std::floor(t);
}

// Length of the overlap of [x, x + 1] with [low, high]; negative when they
// do not meet.
float overlap(std::uint32_t x, float low, float high) noexcept
{
    return std::min(float(x + 1), high) - std::max(float(x), low);
}

// One light sample of a map, for the slots that record it their own way.
struct Drawn {
    float3 dir;
    float2 uv;
    std::uint32_t cell = 0;
    float density = 0.f;
};

Drawn draw(IblSphericalMap const& map, float r1, float2 r2) noexcept
{
    Drawn d;
    d.density = map.sample(d.dir, d.uv, d.cell, r1, r2);
    return d;
}

struct ImageStatistics {
    double sum = 0.0;
    float max = 0.f;
};

void accumulate(ImageStatistics& s, IblEmitter const& emitter, std::uint32_t width, std::uint64_t first,
                std::uint64_t end) noexcept
{
    for (std::uint64_t i = first; i < end; ++i) {
        Rgb const c = emitter.getRgb(uint2{static_cast<std::uint32_t>(i % width), static_cast<std::uint32_t>(i / width)});
        float const v = c.r + c.g + c.b;
        s.sum += v;
        s.max = std::max(s.max, v);
    }
}

// One row of cells of the density table. A texel darker than the image's
// mean counts as black, so that the table spends its samples on the light
// sources of the image; the comparison is in double so that an image of one
// colour, whose texels all equal the mean, keeps them.
void tableRow(double* row, std::uint32_t r, IblEmitter const& emitter, uint2 size, ImageStatistics const& stats) noexcept
{
    float const w = float(size.x);
    float const h = float(size.y);
    double const texels = double(size.x) * double(size.y);
    float const y0 = float(r) / float(iblRows) * h;
    float const y1 = float(r + 1) / float(iblRows) * h;
    std::uint32_t const ty0 = static_cast<std::uint32_t>(y0);
    std::uint32_t const ty1 = std::min(static_cast<std::uint32_t>(y1), size.y - 1);
    for (std::uint32_t c = 0; c < iblColumns; ++c) {
        float const x0 = float(c) / float(iblColumns) * w;
        float const x1 = float(c + 1) / float(iblColumns) * w;
        std::uint32_t const tx0 = static_cast<std::uint32_t>(x0);
        std::uint32_t const tx1 = std::min(static_cast<std::uint32_t>(x1), size.x - 1);
        float best = 0.f;
        // A texel that only touches the cell (coverage 0) weighs 0 and
        // cannot raise the cell above 0: it is not read.
        for (std::uint32_t y = ty0; y <= ty1; ++y) {
            float const wy = overlap(y, y0, y1);
            if (!(wy > 0.f))
                continue;
            for (std::uint32_t x = tx0; x <= tx1; ++x) {
                float const wx = overlap(x, x0, x1);
                if (!(wx > 0.f))
                    continue;
                Rgb const t = emitter.getRgb(uint2{x, y});
                if (double(t.r + t.g + t.b) * texels < stats.sum)
                    continue;
                best = std::max(best, wx * wy * std::min(std::max({t.r, t.g, t.b}), stats.max));
            }
        }
        row[c] = double(best);
    }
}


// The cells of one grid axis that the cell `i` of directions covers once the
// uv transform t -> t · scale + offset (then wrapped) is applied: `count`
// cells from `first`, wrapping around the axis. A cell is counted when the
// transformed interval reaches into it at all, so that no image cell with
// weight is left out by rounding.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

Span coveredSpan(std::uint32_t i, std::uint32_t n, float scale, float offset) noexcept
{
    double const a = (double(i) / double(n) * double(scale) + double(offset)) * double(n);
    double const b = (double(i + 1) / double(n) * double(scale) + double(offset)) * double(n);
    double const low = std::floor(std::min(a, b));
    double const high = std::floor(std::max(a, b));
    if (!(high - low < double(n - 1)))
        return Span{0, n};
    double const wrapped = low - std::floor(low / double(n)) * double(n);
    return Span{std::min(static_cast<std::uint32_t>(wrapped), n - 1), static_cast<std::uint32_t>(high - low) + 1};
}

// Largest values over runs of one line of cells, from a table of the largest
// value over every power-of-two run: a run's maximum is that of its two
// overlapping power-of-two halves, so each query takes two reads whatever
// the run's length.
class RunMaxima {
public:
    explicit RunMaxima(std::uint32_t n) : m_n(n)
    {
        while ((2u << m_levels) <= n)
            ++m_levels;
        ++m_levels;
        m_table.assign(std::size_t(m_levels) * n, 0.0);
    }

    template <typename At>
    void fill(At const& at)
    {
        for (std::uint32_t i = 0; i < m_n; ++i)
            m_table[i] = at(i);
        for (std::uint32_t k = 1; k < m_levels; ++k) {
            std::uint32_t const half = 1u << (k - 1);
            double const* below = &m_table[std::size_t(k - 1) * m_n];
            double* level = &m_table[std::size_t(k) * m_n];
            for (std::uint32_t i = 0; i + (1u << k) <= m_n; ++i)
                level[i] = std::max(below[i], below[i + half]);
        }
    }

    double over(Span s) const noexcept
    {
        if (s.first + s.count <= m_n)
            return run(s.first, s.count);
        std::uint32_t const head = m_n - s.first;
        return std::max(run(s.first, head), run(0, s.count - head));
    }

private:
    double run(std::uint32_t first, std::uint32_t count) const noexcept
    {
        std::uint32_t k = 0;
        while ((2u << k) <= count)
            ++k;
        double const* level = &m_table[std::size_t(k) * m_n];
        return std::max(level[first], level[first + count - (1u << k)]);
    }

    std::uint32_t m_n;
    std::uint32_t m_levels = 0;
    std::vector<double> m_table;
};

// Turns a table over image cells into one over the cells of directions: each
// direction cell weighs as much as the brightest image cell its transformed
// rectangle reaches. Taking the largest keeps every direction whose texel
// has weight sampleable; the density stays that of the direction cell, so
// the estimate does not depend on how loose the bound is.
bool remapToDirectionCells(PdfValuesDouble& table, float2 scale, float2 offset)
{
    std::vector<Span> columns(iblColumns);
    for (std::uint32_t c = 0; c < iblColumns; ++c)
        columns[c] = coveredSpan(c, iblColumns, scale.x, offset.x);
    std::vector<Span> rows(iblRows);
    for (std::uint32_t r = 0; r < iblRows; ++r)
        rows[r] = coveredSpan(r, iblRows, scale.y, offset.y);

    // First across each image row, then down each direction column.
    PdfValuesDouble across;
    if (!across.create(iblCells))
        return false;
    RunMaxima rowMaxima(iblColumns);
    for (std::uint32_t y = 0; y < iblRows; ++y) {
        double const* row = table.data + std::size_t(y) * iblColumns;
        rowMaxima.fill([row](std::uint32_t x) { return row[x]; });
        for (std::uint32_t c = 0; c < iblColumns; ++c)
            across.data[std::size_t(y) * iblColumns + c] = rowMaxima.over(columns[c]);
    }
    RunMaxima columnMaxima(iblRows);
    for (std::uint32_t c = 0; c < iblColumns; ++c) {
        columnMaxima.fill([&across, c](std::uint32_t y) { return across.data[std::size_t(y) * iblColumns + c]; });
        for (std::uint32_t r = 0; r < iblRows; ++r)
            table.data[std::size_t(r) * iblColumns + c] = columnMaxima.over(rows[r]);
    }
    across.free();
    return true;
}

} // namespace

IblSphericalMap::IblSphericalMap()
{
    std::fill(std::begin(rowAreaFractions), std::end(rowAreaFractions), 0.f);
}

void IblSphericalMap::setTransform(double2 scale, double2 offset, math::Mat3d const& xform)
{
    if (std::fabs(scale.x) < zeroScale)
        scale.x = smallScale;
    if (std::fabs(scale.y) < zeroScale)
        scale.y = smallScale;
    uvScale = float2{static_cast<float>(scale.x), static_cast<float>(scale.y)};
    uvOffset = float2{static_cast<float>(offset.x), static_cast<float>(offset.y)};
    hasUvTransform = !(std::fabs(1.f - uvScale.x) < identityTolerance && std::fabs(1.f - uvScale.y) < identityTolerance &&
                       std::fabs(uvOffset.x) < identityTolerance && std::fabs(uvOffset.y) < identityTolerance);
    // Only a horizontal offset (a turn about the vertical axis) can be undone
    // exactly when a sampled point becomes a direction: any other transform
    // maps one image point to several directions or to none, or moves the
    // point into another row than the one whose area the density uses.
    m_offsetOnly = std::fabs(1.f - uvScale.x) < identityTolerance && std::fabs(1.f - uvScale.y) < identityTolerance &&
                   std::fabs(uvOffset.y) < identityTolerance;
    m_directionCells = hasUvTransform && !m_offsetOnly;

    bool differs = false;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rotation.m[r][c] = static_cast<float>(xform.at(std::size_t(r), std::size_t(c)));
            double const identity = r == c ? 1.0 : 0.0;
            differs = differs || !(std::fabs(xform.at(std::size_t(r), std::size_t(c)) - identity) < rotationTolerance);
        }
    }
    hasRotation = differs && rotation.inverse(rotationInverse);
    if (!hasRotation) {
        rotation = Matrix3x3<float>::identity();
        rotationInverse = Matrix3x3<float>::identity();
    }
}

void IblSphericalMap::create(IblEmitter const& emitter, EnumTypeIllumination role)
{
    embreeExcluded = true;
    atInfinity = true;
    domeRadius = 0.f;
    m_tableWeighted = false;
    if (role != illumination)
        return;

    for (std::uint32_t r = 0; r < iblRows / 2; ++r) {
        double const a = std::cos(pi * double(r) / double(iblRows));
        double const b = std::cos(pi * double(r + 1) / double(iblRows));
        rowAreaFractions[r] = static_cast<float>((a - b) * 0.5);
        rowAreaFractions[iblRows - 1 - r] = rowAreaFractions[r];
    }

    Image const* image = emitter.image.image;
    uint2 const size = image != nullptr ? image->size : uint2{0, 0};
    std::uint64_t const texels = std::uint64_t(size.x) * size.y;

    PdfValuesDouble table;
    if (!table.create(iblCells)) {
        cdf.cdf.free();
        cdf.index.free();
        return;
    }
    std::fill(table.data, table.data + iblCells, 0.0);

    if (texels != 0 && texels < parallelTexels) {
        ImageStatistics stats;
        accumulate(stats, emitter, size.x, 0, texels);
        for (std::uint32_t r = 0; r < iblRows; ++r)
            tableRow(table.data + std::uint64_t(r) * iblColumns, r, emitter, size, stats);
    } else if (texels != 0) {
        // Each worker keeps its own sum and maximum; they are combined after
        // the join, so the workers share nothing while they scan.
        ThreadPool<ThreadRegion> pool(0, false);
        unsigned const workers = std::max(pool.threadCount, 1u);
        Vector<ImageStatistics, true> partial;
        if (!partial.create(workers))
            return;
        for (ImageStatistics& s : partial)
            s = ImageStatistics{};
        bool const fits = texels <= 0xFFFFFFFFull;
        pool.run([&](ThreadRegion& t) {
            if (!fits || !t.setRegion(uint2{0, 0}, size, workers, false))
                return;
            accumulate(partial[t.index], emitter, size.x, t.current, t.end);
        });
        if (!fits)
            accumulate(partial[0], emitter, size.x, 0, texels);
        ImageStatistics stats;
        for (ImageStatistics const& s : partial) {
            stats.sum += s.sum;
            stats.max = std::max(stats.max, s.max);
        }
        // The cells are independent: the rows are shared out the same way.
        pool.run([&](ThreadRegion& t) {
            for (std::uint32_t r = t.index; r < iblRows; r += workers)
                tableRow(table.data + std::uint64_t(r) * iblColumns, r, emitter, size, stats);
        });
    }

    m_builtDirectionCells = m_directionCells;
    m_builtScale = uvScale;
    m_builtOffset = uvOffset;
    if (m_directionCells && texels != 0 && !remapToDirectionCells(table, uvScale, uvOffset)) {
        table.free();
        cdf.cdf.free();
        cdf.index.free();
        return;
    }
    bool const built = cdf.createFromPdf(table);
    table.free();
    m_tableWeighted = built && cdf.total > 0.f && std::isfinite(cdf.total);
}

double3 IblSphericalMap::directionOf(double u, double v) noexcept
{
    double const z = std::sin(halfPi - pi * v);
    double const phi = u + 0.25 < 1.0 ? u + 0.25 : u - 0.75;
    double const x = std::cos(twoPi * phi) * std::sqrt(std::max(0.0, 1.0 - z * z));
    double const r = 1.0 - x * x - z * z;
    double y = r > 0.0 ? std::sqrt(r) : 0.0;
    if (phi < 0.5)
        y = -y;
    return double3{x, y, z};
}

float2 IblSphericalMap::untransformedUV(double3 d) const noexcept
{
    if (hasRotation)
        d = rotation.apply(d);
    // A float direction is unit only to about 1e-7, and acos is steep near
    // the plane y = 0: unnormalised, that error would move u by a tenth of a
    // cell there.
    double const length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0.0)
        d = double3{d.x / length, d.y / length, d.z / length};
    double u = 0.0;
    double v = 0.0;
    if (std::fabs(d.z) >= 1.0) {
        v = d.z >= 0.0 ? 0.0 : 1.0;
    } else {
        v = 0.5 - std::asin(d.z) / pi;
        double const s = std::sqrt(1.0 - d.z * d.z);
        double a = 0.0;
        if (std::fabs(d.x) < s)
            a = std::acos(d.x / s) / twoPi;
        else
            a = d.x >= 0.0 ? 0.0 : 0.5;
        u = d.y > 0.0 ? 1.0 - a : a;
        u = u - 0.25 >= 0.0 ? u - 0.25 : u + 0.75;
    }
    return float2{static_cast<float>(u) * largestBelowOne, static_cast<float>(v) * largestBelowOne};
}

float2 IblSphericalMap::transformUV(float2 uv) const noexcept
{
    if (hasUvTransform) {
        uv.x = static_cast<float>(frac(double(uv.x) * uvScale.x + uvOffset.x)) * largestBelowOne;
        uv.y = static_cast<float>(frac(double(uv.y) * uvScale.y + uvOffset.y)) * largestBelowOne;
    }
    return uv;
}

float2 IblSphericalMap::computeUV(double3 d) const noexcept
{
    return transformUV(untransformedUV(d));
}

IblSphericalMap::DirectionLookup IblSphericalMap::lookUp(double3 dir) const noexcept
{
    float2 const base = untransformedUV(dir);
    float2 const image = transformUV(base);
    std::uint32_t const texelCell = iblCellOf(image);
    return DirectionLookup{m_directionCells ? iblCellOf(base) : texelCell, TexelLookup{image, texelCell}};
}

bool IblSphericalMap::tableStale() const noexcept
{
    if (m_directionCells != m_builtDirectionCells)
        return true;
    return m_directionCells && !(uvScale.x == m_builtScale.x && uvScale.y == m_builtScale.y &&
                                 uvOffset.x == m_builtOffset.x && uvOffset.y == m_builtOffset.y);
}

float IblSphericalMap::sample(float3& dir, float2& uv, std::uint32_t& cell, float r1, float2 r2) const noexcept
{
    if (!sampleable()) {
        dir = float3{0.f, 0.f, 1.f};
        uv = float2{0.f, 0.f};
        cell = 0;
        return 0.f;
    }
    float const p = cdf.choose(cell, r2.x);
    std::uint32_t const c = cell & (iblColumns - 1);
    std::uint32_t const r = cell >> 11;
    // The cell position held below the cell's far edge and divided by a
    // power of two (exact), so that the point lies in the cell itself at
    // both edges: a scale just below 1/2048 would move points with a jitter
    // near 0 into the cell before.
    float const cu = std::min(float(c) + r1, std::nextafter(float(c + 1), 0.f));
    float const cv = std::min(float(r) + r2.y, std::nextafter(float(r + 1), 0.f));
    uv = float2{cu / float(iblColumns), cv / float(iblRows)};
    double u = (double(c) + double(r1)) / double(iblColumns);
    double const v = (double(r) + double(r2.y)) / double(iblRows);
    // The image point a direction maps to is shifted by the offset: the
    // direction of the chosen point is that of the point before the shift.
    // Cells over directions need no such step.
    if (hasUvTransform && !m_directionCells)
        u = frac(u - double(uvOffset.x));
    double3 d = directionOf(u, v);
    if (hasRotation)
        d = rotationInverse.apply(d);
    dir = float3{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
    double const area = double(cellAreaFactor) * double(iblCells) * double(rowAreaFractions[r]);
    if (!(area >= tiny))
        return 0.f;
    return static_cast<float>(double(p) / area);
}

double IblSphericalMap::cellDensity(std::uint32_t cell) const noexcept
{
    if (!sampleable() || cell >= iblCells || cdf.cdf.size != iblCells)
        return 0.0;
    float const* const c = cdf.cdf.data;
    double const p = double(cell != 0 ? c[cell] - c[cell - 1] : c[0]) * double(cdf.pdfScale);
    double const area = double(cellAreaFactor) * double(iblCells) * double(rowAreaFractions[cell >> 11]);
    if (!(p > 0.0) || !(area >= tiny))
        return 0.0;
    return p / area;
}

std::uint64_t IblSphericalMap::onGetNumElements() const
{
    return iblCells;
}

void IblSphericalMap::onComputeNormals(float3&, float3&, Ray const&, Impact const&, Matrix4d const&) const {}

bool IblSphericalMap::onSimpleHit(float3&, float2*, RTCRayHit const&, Instance const&, bool) const
{
    return false;
}

bool IblSphericalMap::onHit(float3&, HitPoint&, TangentFrame&, float2*, RTCRayHit const&, Instance const&,
                            Material const&) const
{
    return false;
}

double IblSphericalMap::onComputePdfAreaSample(Index element, Instance const&) const
{
    return cellDensity(element);
}

bool IblSphericalMap::onGenerateAreaSample(SurfaceSample& s, Instance const&, float r1, float2 r2) const
{
    Drawn const d = draw(*this, r1, r2);
    if (!(d.density > 0.f))
        return false;
    s.position = double3{d.dir.x, d.dir.y, d.dir.z};
    s.pdf = d.density;
    s.uv = d.uv;
    s.normal = float3{-d.dir.x, -d.dir.y, -d.dir.z};
    s.element = d.cell;
    return true;
}

void IblSphericalMap::onPrecomputeAreas(Instance& instance)
{
    if (instance.emitterData == nullptr)
        return;
    instance.emitterData->areas.free();
    instance.emitterData->totalArea = 0.0;
    instance.emitterData->inverseArea = 0.0;
}

bool IblSphericalMap::onGenerateAreaSampleDL(SurfaceSample& s, Instance const&, EmitterApertureDL const*, float r1,
                                             float2 r2, double, bool reflects, bool transmits) const
{
    Drawn const d = draw(*this, r1, r2);
    if (!(d.density > 0.f))
        return false;
    // The side of the receiving surface the dome point lies on must be one
    // its material takes light from.
    float const side = s.normal.x * d.dir.x + s.normal.y * d.dir.y + s.normal.z * d.dir.z;
    bool accepted = true;
    if (!reflects)
        accepted = side <= -acceptCosine;
    else if (!transmits)
        accepted = side >= acceptCosine;
    if (!accepted)
        return false;
    double const radius = domeRadius;
    s.position =
        double3{s.position.x + radius * d.dir.x, s.position.y + radius * d.dir.y, s.position.z + radius * d.dir.z};
    s.normal = float3{-d.dir.x, -d.dir.y, -d.dir.z};
    s.pdf = d.density;
    s.element = d.cell;
    s.uv = d.uv;
    return true;
}

double IblSphericalMap::onComputePdfAreaSampleDL(Instance const&, double3 const&, float2, std::uint32_t cell,
                                                 EmitterApertureDL const*, double3 const&, float3, bool, bool) const
{
    double const density = cellDensity(cell);
    return density > 0.0 ? density : -1.0;
}

bool IblSphericalMap::onSampleEmitterDL(SampleEmitterDL& s, HitPoint const& hit, float r1, float2 r2) const
{
    Drawn const d = draw(*this, r1, r2);
    if (!(d.density > 0.f) || !(double(domeRadius) >= tiny))
        return false;
    s.flags |= SampleEmitterDL::flagDistant;
    return s.setAreaBasedGlobal(hit, d.dir, float3{-d.dir.x, -d.dir.y, -d.dir.z}, d.uv, domeRadius, d.density, d.cell);
}

void IblSphericalMap::onGenerateImpactWithAtmosphereBPT(Impact& impact, double3 dir, Index instance) const
{
    impact.distance = domeRadius;
    impact.instance = instance;
    // The coordinate and cell as a light sample names them: the emitter
    // finds the texel from the pair.
    impact.uv = m_directionCells ? untransformedUV(dir) : computeUV(dir);
    impact.element = iblCellOf(impact.uv);
}

} // namespace tq::quelt
