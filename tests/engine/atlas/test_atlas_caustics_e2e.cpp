// Caustics of a clear glass sphere on a Lambert floor, rendered whole by the
// Atlas with caustics "all": seen directly, the bidirectional and the light
// tracing modes agree on the spot and in the shadow around it; seen in a
// mirror, where only the photon map can show it, the caustic keeps the
// brightness it has seen directly while the gather radii shrink.

#include "tests/engine/atlas/atlas_kit_render.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace atlas_kit;
using namespace tq::quelt;

// The scene: a floor at z = 0, a glass sphere above it whose focus lies
// about on the floor, a small downward light over the sphere and, for the
// mirror view, a vertical mirror in the plane x = kMirrorX facing -x.
constexpr double kSphereZ = 0.75;
constexpr double kSphereRadius = 0.5;
constexpr double kMirrorX = 1.5;
constexpr double kMirrorHalfWidth = 1.5;
constexpr double kMirrorHeight = 1.6;

struct CausticScene {
    // Height and side of the small light; its radiance.
    double lightZ = 3.0;
    float lightSide = 0.25f;
    float radiance = 400.f;
    // A large dim light high above, so the shadow of the small one is lit.
    float skyRadiance = 0.f;
    bool mirror = false;
};

void build(Kit& kit, CausticScene const& c)
{
    scene_kit::lambertPlane(kit, 8.f, 0.5f);
    // The kit's standard materials render in their layered form here.
    Material const& glass = *kit.standard("dielectric", [](tq::quelt_sdk::Node& n) {
        EXPECT_TRUE(n.findInput("transmittance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
        EXPECT_TRUE(n.findInput("roughness").set(0.0));
        EXPECT_TRUE(n.findInput("ior").set(1.5));
    });
    kit.sphere(float(kSphereRadius), double3{0, 0, kSphereZ}, glass);
    Rgb const white{1.f, 1.f, 1.f};
    kit.rectangle(c.lightSide, c.lightSide, scene_kit::placeRectangle({0, 0, c.lightZ}, {0, 0, -1}, {1, 0, 0}),
                  *kit.areaEmitter(white, c.radiance));
    if (c.skyRadiance > 0.f)
        kit.rectangle(6.f, 6.f, scene_kit::placeRectangle({0, 0, 5}, {0, 0, -1}, {1, 0, 0}),
                      *kit.areaEmitter(white, c.skyRadiance));
    if (c.mirror) {
        Material const& mirror = *kit.standard("conductor", [](tq::quelt_sdk::Node& n) {
            EXPECT_TRUE(n.findInput("reflectance").set(tq::math::Rgbad{{1.0, 1.0, 1.0, 1.0}}));
            EXPECT_TRUE(n.findInput("roughness").set(0.0));
        });
        kit.rectangle(float(2.0 * kMirrorHalfWidth), float(kMirrorHeight),
                      scene_kit::placeRectangle({kMirrorX, 0, 0.5 * kMirrorHeight}, {-1, 0, 0}, {0, 1, 0}), mirror);
    }
}

// ---- Where a pixel sees the floor ------------------------------------------------

double dot3(float3 a, float3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// Whether the ray o + t d, 0 < t < tMax, meets the sphere.
bool meetsSphere(float3 o, float3 d, double tMax)
{
    double const ox = o.x, oy = o.y, oz = o.z - kSphereZ;
    double const a = dot3(d, d);
    double const b = ox * d.x + oy * d.y + oz * d.z;
    double const c = ox * ox + oy * oy + oz * oz - kSphereRadius * kSphereRadius;
    double const disc = b * b - a * c;
    if (disc < 0.0)
        return false;
    double const t0 = (-b - std::sqrt(disc)) / a;
    double const t1 = (-b + std::sqrt(disc)) / a;
    return (t0 > 0.0 && t0 < tMax) || (t1 > 0.0 && t1 < tMax);
}

// The floor point a ray reaches, directly or (throughMirror) after one
// reflection in the mirror; none when it misses or the sphere is in the way.
std::optional<double3> floorPoint(float3 o, float3 d, bool throughMirror)
{
    if (throughMirror) {
        if (!(d.x > 0.f))
            return std::nullopt;
        double const t = (kMirrorX - o.x) / d.x;
        double3 const m{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
        if (std::fabs(m.y) > kMirrorHalfWidth || m.z < 0.0 || m.z > kMirrorHeight || meetsSphere(o, d, t))
            return std::nullopt;
        o = float3{float(m.x), float(m.y), float(m.z)};
        d.x = -d.x;
    }
    if (!(d.z < 0.f))
        return std::nullopt;
    double const t = -double(o.z) / d.z;
    if (meetsSphere(o, d, t))
        return std::nullopt;
    return double3{o.x + t * d.x, o.y + t * d.y, 0.0};
}

// Per pixel: the floor point its centre sees and the floor area it covers
// (0 for a pixel that does not see the floor).
struct FloorView {
    std::uint32_t width = 0, height = 0;
    std::vector<double3> point;
    std::vector<double> area;
};

FloorView floorView(Kit& kit, uint2 resolution, bool throughMirror)
{
    FloorView f;
    f.width = resolution.x;
    f.height = resolution.y;
    f.point.assign(std::size_t(f.width) * f.height, double3{0, 0, 0});
    f.area.assign(f.point.size(), 0.0);
    auto const at = [&](float x, float y) {
        float3 o{}, d{};
        kit.pixelRay(o, d, x, y);
        return floorPoint(o, d, throughMirror);
    };
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
            auto const c = at(float(x) + 0.5f, float(y) + 0.5f);
            auto const p00 = at(float(x), float(y));
            auto const p11 = at(float(x) + 1.f, float(y) + 1.f);
            auto const p10 = at(float(x) + 1.f, float(y));
            auto const p01 = at(float(x), float(y) + 1.f);
            if (!c || !p00 || !p11 || !p10 || !p01)
                continue;
            std::size_t const i = std::size_t(y) * f.width + x;
            f.point[i] = *c;
            // Half the cross product of the diagonals of the floor quad.
            double const ax = p11->x - p00->x, ay = p11->y - p00->y;
            double const bx = p01->x - p10->x, by = p01->y - p10->y;
            f.area[i] = 0.5 * std::fabs(ax * by - ay * bx);
        }
    return f;
}

// A ring of the floor around the point under the sphere's centre.
struct Ring {
    double inner, outer;
    bool holds(double3 p) const
    {
        double const r = std::sqrt(p.x * p.x + p.y * p.y);
        return r >= inner && r < outer;
    }
};

// The floor's mean Y over a ring, weighted by the floor area each pixel
// covers, so that a view from anywhere gives the same mean of a Lambert
// floor.
struct RingStats {
    double mean = 0.0;
    std::uint32_t pixels = 0;
};

RingStats ringStats(scene_kit::Image const& image, FloorView const& f, Ring const& ring)
{
    RingStats out;
    double area = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < f.area.size(); ++i)
        if (f.area[i] > 0.0 && ring.holds(f.point[i])) {
            area += f.area[i];
            sum += f.area[i] * image.xyz[i].y;
            ++out.pixels;
        }
    out.mean = area > 0.0 ? sum / area : 0.0;
    return out;
}

// The standard error of the difference of two images' ring means over the
// same view: each pixel's difference holds noise alone, whatever the
// caustic's shape.
double differenceError(scene_kit::Image const& a, scene_kit::Image const& b, FloorView const& f, Ring const& ring)
{
    double w = 0.0, wd = 0.0, wdd = 0.0, ww = 0.0;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < f.area.size(); ++i) {
        if (!(f.area[i] > 0.0) || !ring.holds(f.point[i]))
            continue;
        double const d = double(a.xyz[i].y) - double(b.xyz[i].y);
        w += f.area[i];
        wd += f.area[i] * d;
        wdd += f.area[i] * d * d;
        ww += f.area[i] * f.area[i];
        ++n;
    }
    if (n < 2)
        return 0.0;
    double const mean = wd / w;
    double const spread = std::max(0.0, wdd / w - mean * mean) * n / (n - 1.0);
    return std::sqrt(spread * ww) / w;
}

// ---- Caustic seen directly -----------------------------------------------------

// From the side, low enough to see the floor under the sphere.
View const kDirect{{-2.6f, 0.f, 1.4f}, {0.f, 0.f, 0.1f}, {0.f, 0.f, 1.f}, 20.f, {48, 48}};
Ring const kSpot{0.0, 0.15};
Ring const kShadow{0.3, 0.65};

TEST(AtlasCaustics, ACausticSeenDirectlyAgreesBetweenLightTracingAndBidirectional)
{
    CausticScene c;
    c.lightZ = 2.2;
    c.skyRadiance = 8.f;
    struct Mode {
        char const* name;
        std::uint32_t mode;
        std::uint32_t samples;
        RingStats spot, shadow;
        scene_kit::Image image;
    } modes[] = {{"lt", kTikiLt, 1024, {}, {}, {}}, {"bpt", kTikiBpt, 512, {}, {}, {}}};
    FloorView f;
    for (Mode& m : modes) {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        build(kit, c);
        kDirect.apply(kit);
        AtlasSettings s;
        s.mode = m.mode;
        s.samples = m.samples;
        s.caustics = SolverParameters::kAll;
        s.hostId = m.mode;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples)) << m.name;
        f = floorView(kit, kDirect.resolution, false);
        m.image = out.image;
        m.spot = ringStats(out.image, f, kSpot);
        m.shadow = ringStats(out.image, f, kShadow);
        std::printf("%s %.1f s: spot %.3f (%u px), shadow %.3f (%u px)\n", m.name, out.seconds, m.spot.mean,
                    m.spot.pixels, m.shadow.mean, m.shadow.pixels);
    }
    // The spot is held to 3 %. In the shadow, light tracing spreads the fill
    // light's paths over the whole floor and comes out several times
    // noisier than on the spot: at these counts it is held to four of its
    // standard errors where they pass 3 % (3 % itself would take some 4,000
    // light-traced samples a pixel).
    auto const agree = [&](char const* what, Ring const& ring, RingStats const& a, RingStats const& b,
                           bool boundByItsNoise) {
        double const se = differenceError(modes[0].image, modes[1].image, f, ring) / b.mean;
        std::printf("%s: ratio %.4f, se %.4f\n", what, a.mean / b.mean, se);
        double bound = 0.03;
        if (boundByItsNoise)
            bound = std::max(bound, 4.0 * se);
        else
            EXPECT_LT(4.0 * se, bound) << what << ": too few samples for the bound";
        EXPECT_NEAR(a.mean / b.mean, 1.0, bound) << what;
    };
    agree("spot", kSpot, modes[0].spot, modes[1].spot, false);
    agree("shadow", kShadow, modes[0].shadow, modes[1].shadow, true);
}

// ---- Caustic seen in a mirror ---------------------------------------------------

// The mirror view: the camera whose image in the mirror is the direct view's
// camera seen from the other side of the sphere, (-eye.x, eye.y, eye.z), so
// that both see the floor alike.
View mirrorView(View const& direct)
{
    View v = direct;
    float3 const image{-direct.eye.x, direct.eye.y, direct.eye.z};
    float3 const look{direct.target.x - image.x, direct.target.y - image.y, direct.target.z - image.z};
    v.eye = float3{float(2.0 * kMirrorX) - image.x, image.y, image.z};
    v.target = float3{v.eye.x - look.x, v.eye.y + look.y, v.eye.z + look.z};
    return v;
}

// Each pixel of an image in radiance units.
void toRadiance(scene_kit::Image& image, scene_kit::Image const& unit)
{
    for (std::size_t i = 0; i < image.xyz.size() && i < unit.xyz.size(); ++i) {
        float const k = unit.xyz[i].y > 0.f ? 1.f / unit.xyz[i].y : 0.f;
        image.xyz[i] = float3{image.xyz[i].x * k, image.xyz[i].y * k, image.xyz[i].z * k};
    }
}

// The spot's floor mean of a view, from two independent lt renders, with
// its standard error from their difference; and how far the gather points
// of the spot's pixels have shrunk below their starting radius.
struct SpotEstimate {
    double mean = 0.0;
    double standardError = 0.0;
    double shrink = 1.0;
};

SpotEstimate spot(CausticScene const& c, View const& view, bool throughMirror, std::uint32_t samples, Ring const& ring)
{
    SpotEstimate e;
    scene_kit::Image const unit = atlasUnitRender(view).image;
    scene_kit::Image images[2];
    FloorView f;
    double radii = 0.0, starts = 0.0;
    for (int run = 0; run < 2; ++run) {
        Kit kit(kDefinitions);
        EXPECT_TRUE(kit.ok()) << kit.error();
        build(kit, c);
        view.apply(kit);
        f = floorView(kit, view.resolution, throughMirror);
        AtlasSettings s;
        s.mode = kTikiLt;
        s.samples = samples;
        s.caustics = SolverParameters::kAll;
        s.hostId = 10 + run;
        s.afterRender = [&](Tiki& t) {
            // Each pixel's first gather point, against the radius it started with.
            for (std::size_t i = 0; i < f.area.size(); ++i) {
                unsigned const x = unsigned(i % f.width), y = unsigned(i / f.width);
                CausticGatherPointList const* list = t.causticGatherMap.list(x, y);
                if (!(f.area[i] > 0.0) || !ring.holds(f.point[i]) || list == nullptr || list->size == 0)
                    continue;
                radii += list->data[0].radius;
                starts += std::max(t.causticRadii.image(x, y), Tiki::kMinCausticRadius);
            }
        };
        RenderOutcome const out = renderAtlas(kit, s);
        EXPECT_TRUE(sound(out, samples));
        images[run] = out.image;
        toRadiance(images[run], unit);
        std::printf("  %s run %d: %.1f s\n", throughMirror ? "mirror" : "direct", run, out.seconds);
    }
    double const m0 = ringStats(images[0], f, ring).mean, m1 = ringStats(images[1], f, ring).mean;
    e.mean = 0.5 * (m0 + m1);
    // The mean of two runs has half the variance of one, their difference twice.
    e.standardError = 0.5 * differenceError(images[0], images[1], f, ring);
    e.shrink = starts > 0.0 ? radii / starts : 1.0;
    return e;
}

// A few iterations in, the gather points of the spot have shrunk to about
// half their starting radius, after many to about an eighth. Without
// dividing by the disc each search covered (rather than the one its point
// shrinks to) the low level comes out some 15 % too bright.
TEST(AtlasCaustics, ACausticSeenInAMirrorMatchesItSeenDirectlyAsTheRadiiShrink)
{
    CausticScene c;
    c.lightZ = 2.2;
    c.mirror = true;
    View const mirror = mirrorView(kDirect);
    std::uint32_t const levels[] = {16, 256};
    SpotEstimate const direct = spot(c, kDirect, false, levels[1], kSpot);
    double shrink = 1.0;
    for (std::uint32_t samples : levels) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        SpotEstimate const seen = spot(c, mirror, true, samples, kSpot);
        // The first iteration searches an empty map: only the later ones
        // can show the caustic in the mirror.
        double const ratio = seen.mean / direct.mean * samples / (samples - 1.0);
        double const se = std::hypot(seen.standardError, direct.standardError) / direct.mean;
        std::printf("%u samples: mirror %.3f, direct %.3f, ratio %.4f (se %.4f), radii at %.3f of their start\n",
                    samples, seen.mean, direct.mean, ratio, se, seen.shrink);
        EXPECT_LT(4.0 * se, 0.1) << "too few samples for the bound";
        EXPECT_NEAR(ratio, 1.0, 0.1);
        EXPECT_LT(seen.shrink, 0.75 * shrink) << "the radii did not shrink";
        shrink = seen.shrink;
    }
}

} // namespace

// ---- The path tracer on the same caustic --------------------------------------

// The light a stack of rings of the floor receives, each ring's mean (over
// the pixels that see it) times its own area: the sphere hides part of the
// shadow from the camera, and a mean over the visible pixels alone would
// weigh the rings by what the camera sees of them.
struct Flux {
    double total = 0.0;
    std::vector<double> rings;
};

Flux floorFlux(scene_kit::Image const& image, FloorView const& f, std::vector<Ring> const& rings, double unit)
{
    Flux out;
    for (Ring const& r : rings) {
        double const flux = ringStats(image, f, r).mean / unit * (r.outer * r.outer - r.inner * r.inner);
        out.rings.push_back(flux);
        out.total += flux;
    }
    return out;
}

// The path tracer's light under the sphere against the Atlas's, each in its
// own radiance units, at both ends of the caustic sharpness. Inside the
// sphere's shadow light reaches the floor only through the sphere. The path
// tracer lets a smooth glass pass the light straight on where the Atlas
// refracts it into a caustic, so the two spread it differently; the shadow
// must still receive the same light in all (a path that refracted into the
// sphere after the floor's own direct light had passed through it once made
// that twice as much at full sharpness), and no ring of it may hold more
// than the whole shadow receives.
TEST(AtlasCaustics, ThePathTracerPutsTheLightThroughTheSphereIntoItsShadow)
{
    CausticScene c;
    c.lightZ = 2.2;
    // The light's cone past the sphere meets the floor 0.8 from the centre.
    std::vector<Ring> rings;
    for (int k = 0; k < 8; ++k)
        rings.push_back(Ring{0.1 * k, 0.1 * (k + 1)});
    double const ptUnit = pathTracerUnit(kDirect);
    double const atlasScale = atlasUnit(kDirect);
    ASSERT_GT(ptUnit, 0.0);
    ASSERT_GT(atlasScale, 0.0);

    FloorView f;
    Flux reference;
    {
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        build(kit, c);
        kDirect.apply(kit);
        f = floorView(kit, kDirect.resolution, false);
        AtlasSettings s;
        s.mode = kTikiBpt;
        s.samples = 256;
        s.caustics = SolverParameters::kAll;
        RenderOutcome const out = renderAtlas(kit, s);
        ASSERT_TRUE(sound(out, s.samples));
        reference = floorFlux(out.image, f, rings, atlasScale);
        std::printf("atlas %.1f s: shadow %.4f;", out.seconds, reference.total);
        for (double v : reference.rings)
            std::printf(" %.4f", v);
        std::printf("\n");
    }
    ASSERT_GT(reference.total, 0.0);

    for (double const sharpness : {0.0, 100.0}) {
        SCOPED_TRACE(testing::Message() << "caustic sharpness " << sharpness);
        Kit kit(kDefinitions);
        ASSERT_TRUE(kit.ok()) << kit.error();
        build(kit, c);
        kDirect.apply(kit);
        scene_kit::RenderSettings s;
        s.samples = 1024;
        s.threads = 4;
        s.targetNoise = 0;
        s.bounces = tq::quelt::PassSettings::kMaxBounces;
        s.causticSharpness = sharpness;
        RenderOutcome out;
        tq_test::runWithWatchdog("path tracer render", [&] { out = kit.render(s); }, std::chrono::seconds(600));
        ASSERT_TRUE(out.ended && !out.failed);
        Flux const pt = floorFlux(out.image, f, rings, ptUnit);
        std::printf("path tracer at %.0f %%, %.1f s: shadow %.4f;", sharpness, out.seconds, pt.total);
        for (double v : pt.rings)
            std::printf(" %.4f", v);
        std::printf("\n");
        EXPECT_NEAR(pt.total / reference.total, 1.0, 0.05);
        for (std::size_t k = 0; k < rings.size(); ++k)
            EXPECT_LE(pt.rings[k], 1.05 * reference.total)
                << "[" << rings[k].inner << ", " << rings[k].outer << ") holds more than the whole shadow receives";
    }
}
