// The two connections that close a path at one end: a camera-side vertex to
// a point sampled on an emitter (direct lighting), and a light-side vertex to
// the camera's aperture point, whose light goes straight into the film at the
// pixel it projects to.

#include "engine/solvers/tiki.h"

#include "engine/atlas/tiki_contribution.h"
#include "engine/atlas/tiki_mis.h"
#include "engine/base/emitter.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"
#include "engine/base/scene_view.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt {

namespace {

using namespace tiki_contribution;

// Render flags a light-side vertex's instance needs for its light to reach
// the aperture: seen by paths and by the camera, not a shadow catcher.
constexpr Flags kApertureFlagsMask = 0x184;
// Of the mask's three bits, 0x100 and 0x004 must be set and 0x080 clear: flags 0x105 pass, while
// 0x100 and 0x184 do not.
constexpr Flags kApertureFlagsWanted = 0x104;

// True for a vertex whose branch starts at the camera root; the region records keep such vertices
// apart from later ones.
bool isPrimary(NodeTree const& v) noexcept
{
    return v.branch.origin != nullptr && v.branch.origin->kind == nodeCamera;
}

// The fade of a light-side vertex at distance d from its emitter root inside
// the emitter's distance window; 0 outside it.
float distanceWindow(Emitter const& e, double3 const& a, double3 const& b) noexcept
{
    double3 const d3 = a - b;
    double const d2 = dot(d3, d3);
    // Comparing squares spares the square root outside the window, and it ignores the signs of the
    // limits, which is why the ramps below take absolute values.
    if (d2 < e.rampInStart * e.rampInStart || d2 > e.rampOutEnd * e.rampOutEnd)
        return 0.f;
    double const d = std::sqrt(d2);
    // With a ramp from 1 to 3, a distance of 2 gives (2 - 1) / (3 - 1) = 0.5. Equal limits cannot
    // divide by zero, since no distance passes the test above and still falls inside an empty
    // ramp.
    if (d2 < e.rampInEnd * e.rampInEnd)
        return float((d - std::fabs(e.rampInStart)) / (std::fabs(e.rampInEnd) - std::fabs(e.rampInStart)));
    if (d2 > e.rampOutStart * e.rampOutStart)
        return float(1.0 - (d - std::fabs(e.rampOutStart)) / (std::fabs(e.rampOutEnd) - std::fabs(e.rampOutStart)));
    return 1.f;
}

} // namespace

// Picks the emitter point from u and uv, starting from the receiving vertex's position and normal
// and the mask of its region, then leaves the weighing to the overload below. L is cleared first,
// so a vertex inside a random-walk medium, or a failed pick, yields black.
void Tiki::computeDirectLighting(SpecF& L, VisibilityPath& path, TikiThread& thread, ImportanceNode const& v,
                                 double u, double2 uv) const
{
    L = SpecF{};
    if (v.kind == nodeMedium && v.branch.nested.mediumKind == mediumRandomWalk)
        return;
    EmitterSample s{};
    s.position = v.position;
    s.normal = v.facingNormal;
    s.element = noRecordNumber;
    s.emitter = nullptr;
    if (!generateEmitterSampleForDL(s, u, uv, v, mis::regionMask(v.region, isPrimary(v))))
        return;
    computeDirectLighting(L, path, thread, v, s);
}

void Tiki::computeDirectLighting(SpecF& L, VisibilityPath& path, TikiThread& thread, ImportanceNode const& v,
                                 EmitterSample const& s) const
{
    L = SpecF{};
    if (scene == nullptr || spectralTable.size == 0 || s.emitter == nullptr || s.emitter->emitter == nullptr)
        return;
    // In strategy isolation the light side of this connection counts as depth 1, the emitter point
    // itself. With the pair 3 and 1, only camera-side vertices of depth 3 contribute here.
    if (uniqueUnion && (v.depth != depthImportanceContribution || depthRadianceContribution != 1))
        return;
    // The thread's connection object is reused for every pair. connectDL sets it up, and the
    // evaluation, the weights and the shadow test all read it, so no other pair may be connected
    // before this function ends.
    TreeConnection& c = thread.connection;
    if (!c.connectDL(v, s))
        return;
    c.evaluateDL();
    MaterialEvaluateBPT const& entries = c.evaluationA;
    if (!anyEntryDense(entries))
        return;

    bool const medium = v.kind == nodeMedium;
    // A medium vertex always tests its shadow; a surface does so only when its own instance has
    // the flag. Without the test, the path's transmittance is not applied either.
    bool const testShadow = medium || (v.instance != nullptr && (v.instance->flags & instanceCastShadows) != 0);
    bool const atInfinity = v.instance != nullptr && v.instance->intersector != nullptr &&
                            v.instance->intersector->atInfinity;
    bool const exclude = !medium && (!testShadow || atInfinity);

    Emitter const& E = *s.emitter->emitter;
    Instance const* light = s.emitter->instance;
    float2 uvSets[16]{};
    if (E.onRadianceRequireChannelsUV() && light != nullptr && light->intersector != nullptr)
        light->intersector->onComputeUVs(uvSets, s.normal, s.uv, s.element);
    // The wavelength set rotates with the iteration number. An empty table has already returned
    // above, so the modulo never divides by zero.
    SpectralConversion::VectorizedData const& spectra = spectralTable[iterations % spectralTable.size];
    SpecF R;
    float3 const toward{float(-c.direction.x), float(-c.direction.y), float(-c.direction.z)};
    E.onTraceRadiance(R, spectra, s, toward, uvSets);

    float const area = float(emittingArea(light));
    bool contributed = false;
    for (std::uint32_t k = 0; k < entries.count; ++k) {
        MaterialContributionBPT const& e = entries.contributions[k];
        // The negated comparison also drops a NaN density, which a plain less-than test would let
        // through; the weight tests below are written the same way.
        if (!(e.pdf >= kMinEntryDensity))
            continue;
        float w = bounceWeight(v.branch.bounces, e.smoothness, parameters.bouncesDiffuse, parameters.bouncesSpecular);
        if (!(w > 0.f))
            continue;
        if ((E.lightFlags & weightedContribution) != 0)
            w *= emitterFactor(E, e.smoothness);
        float const caustic = computeWeightCausticPathDL(v, c, e.smoothness, area);
        // A medium vertex takes its full contribution, with no weighing against other strategies;
        // a surface entry gets its own weight, which also depends on the emitter's radiance R.
        float const m = medium ? 1.f : computeMisDirectLighting(thread, c, k, exclude, R);
        if (!(m >= kMinWeight))
            continue;
        float const f = medium ? 1.f : contextFactor(e.context);
        float const scale = float(e.pdf) * caustic * w * m * f;
        for (unsigned l = 0; l < 8; ++l)
            L.v[l] += e.value.v[l] * scale;
        contributed = true;
    }
    // Leaving here saves the shadow ray and keeps the region's records untouched when every entry
    // was dropped.
    if (!contributed)
        return;

    if ((E.lightFlags & sourceUnitPlainColor) != 0)
        for (unsigned l = 0; l < 8; ++l)
            L.v[l] *= thread.importanceTree.inverseCameraWeight.v[l];
    // Converts the emitter sample's density per area to one per solid angle seen from v. A cosine
    // of 0.5, an inverse squared distance of 0.25 and a density of 0.1 give 0.5 * 0.25 / 0.1 =
    // 1.25.
    float const geometry = float(std::fabs(c.cosineB) * c.inverseDistanceSquared / s.pdfArea);
    for (unsigned l = 0; l < 8; ++l)
        L.v[l] *= v.throughput.v[l] * R.v[l] * geometry;

    std::uint32_t const emitterIndex = s.emitter->listIndex;
    // Counted before the shadow test and marked as seen only after it, so the region can tell
    // emitters that were tried from those that reached it. Moving this below the test would lose
    // the blocked tries.
    if (v.region != nullptr)
        v.region->count(isPrimary(v), emitterIndex);
    if (testShadow) {
        if (!c.checkVisibility(path, spectra, scene->spacePartition, scene->instances, &thread.importanceTree)) {
            L = SpecF{};
            return;
        }
        for (unsigned l = 0; l < 8; ++l)
            L.v[l] *= path.transmittance.v[l];
    }
    if (v.region != nullptr && emitterIndex != noRecordNumber)
        v.region->see(isPrimary(v), emitterIndex);
    // Only contributions that were not blocked get this far, so the thread keeps the smallest
    // depth at which direct light arrived.
    if ((guiding.flags & guiding::Manager::kRoulette) != 0)
        thread.rouletteDepthMin = std::min(thread.rouletteDepthMin, std::uint32_t(v.depth));
}

// Returns nothing: the light goes into the film, and the largest weight into the thread. The cheap
// rejections come first, then the connection, the evaluation, the shadow ray and the weights.
void Tiki::addDirectContributionToAperture(TikiThread& thread, RadianceTree const& tree, RadianceNode const& v,
                                           SpectralConversion::VectorizedData const& wavelengths,
                                           double3 const& aperturePoint)
{
    if (scene == nullptr || camera == nullptr || v.kind == nodeMedium || v.instance == nullptr)
        return;
    if ((v.instance->flags & kApertureFlagsMask) != kApertureFlagsWanted)
        return;
    if (uniqueUnion && (depthImportanceContribution != 1 || depthRadianceContribution != v.depth))
        return;
    if (tree.count == 0)
        return;
    RadianceNode const& root = tree.nodes.data[0];
    Material const* rootMaterial = root.material;
    // The flag must be tested before the cast, because a root's material need not be an emitter.
    // Without one, the light flags are 0 and neither the distance window nor the emitter's
    // multipliers apply.
    Emitter const* E = rootMaterial != nullptr && (rootMaterial->flags & isEmitter) != 0
                           ? static_cast<Emitter const*>(rootMaterial)
                           : nullptr;
    std::uint16_t const lightFlags = E != nullptr ? E->lightFlags : 0;
    float const window = (lightFlags & hasRadiusRamp) != 0 ? distanceWindow(*E, v.position, root.position) : 1.f;
    if (!(window > 0.f))
        return;

    TreeConnection& c = thread.connection;
    if (!c.connectDA(*camera, v, aperturePoint))
        return;
    c.evaluateDA();
    // The light-side vertex is end B here, so its entries are in evaluationB and cosineB is the
    // cosine at its surface; in direct lighting the shaded vertex is end A.
    MaterialEvaluateBPT const& entries = c.evaluationB;
    if (!anyEntryDense(entries))
        return;
    // The shadow ray before the weights, which it does not read: most light
    // vertices of a closed scene cannot see the lens.
    if (!c.checkVisibility(thread.visibilityPath, wavelengths, scene->spacePartition, scene->instances,
                           &thread.importanceTree))
        return;

    float const cosIn = float(dot(widen(v.geometricNormal), v.branch.direction));
    float const cosOut = float(c.cosineB);
    bool const factors = (lightFlags & weightedContribution) != 0 && v.depth == kFirstLightBounce;
    SpecF A{};
    float mMax = 0.f;
    bool contributed = false;
    for (std::uint32_t k = 0; k < entries.count; ++k) {
        MaterialContributionBPT const& e = entries.contributions[k];
        if (!(e.pdf >= kMinEntryDensity))
            continue;
        float w = tree.computeControlBouncesWeight(v, ControlBounces{}, e.smoothness, parameters.bouncesDiffuse,
                                                   parameters.bouncesSpecular) *
                  computeWeightCausticPathDA(tree, v, e.smoothness);
        if (factors)
            w *= emitterFactor(*E, e.smoothness);
        float const m = computeMisDirectAperture(thread, tree, c, aperturePoint, k);
        if (!(m >= kMinWeight))
            continue;
        w *= m;
        // The correction needs the shading normal held in the entry's material context, so an
        // entry without a context goes uncorrected.
        if (e.context != nullptr)
            w *= shadingNormalRatio(e.context->frame.normal, c.direction, v.branch.direction, cosIn, cosOut);
        w *= contextFactor(e.context);
        float const scale = float(e.pdf) * w;
        for (unsigned l = 0; l < 8; ++l)
            A.v[l] += e.value.v[l] * scale;
        mMax = std::max(mMax, m);
        contributed = true;
    }
    if (!contributed)
        return;

    SpecF T;
    camera->onComputeTransmittance(T, -c.direction, tree.wavelengthSetIndex);
    SpecF const& sensor = thread.importanceTree.nodes.data[0].throughput;
    // The product is formed in double and narrowed once at the end. cosineA is the cosine at the
    // camera's end of the connection.
    float const scale = float(double(tree.apertureScale) * window * c.inverseDistanceSquared * std::fabs(c.cosineA));
    SpecF V;
    for (unsigned l = 0; l < 8; ++l)
        V.v[l] = A.v[l] * sensor.v[l] * T.v[l] * thread.visibilityPath.transmittance.v[l] * v.throughput.v[l] * scale;
    if ((lightFlags & sourceUnitPlainColor) != 0)
        for (unsigned l = 0; l < 8; ++l)
            V.v[l] *= thread.importanceTree.inverseCameraWeight.v[l];

    float3 const xyz = toXyz(V, wavelengths);
    // A device position of 12.75 gives pixel 12 and offset 0.75. NaN or a truncated value below
    // zero returns before the conversion to unsigned, which is undefined for such values.
    float const px = std::trunc(c.devicePosition.x);
    float const py = std::trunc(c.devicePosition.y);
    if (!(px >= 0.f) || !(py >= 0.f))
        return;
    film.addProductionSampleToFilm(xyz, uint2{unsigned(px), unsigned(py)},
                                   float2{c.devicePosition.x - px, c.devicePosition.y - py});
    // Reached only when light has gone into the film, so blocked or dropped connections never
    // raise the maximum.
    if (thread.directionalEmitterIndex != noRecordNumber)
        thread.directionalWeightMax = std::max(thread.directionalWeightMax, mMax);
}

} // namespace tq::quelt
