// The photometric light: a constant colour scaled by the multiplier and by a
// measured candela table looked up in the direction of emission.

#include "engine/lights/emitter_ies.h"

#include "engine/base/instance.h"
#include "engine/sampling/sample_emitter_dl.h"
#include "engine/util/fast_length.h"
#include "engine/util/math_constants.h"

#include "core/containers/tq_hashmap.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace tq::quelt {

namespace {

// Radiance per unit of "multiplier", as for the point light's intensity.
constexpr double multiplierScale = 0.006;
constexpr double degreesToRadians = 0.017453292519943295;
constexpr float degreesToRadiansF = 0.017453292f;
// Below this the direction lies in the photometric horizon plane.
constexpr float horizonZ = 1e-24f;

// The first message of each profile path, kept for the life of the process
// so that a file's problem is reported once, however many lights use it.
std::mutex s_iesErrorsMutex;
ds::HashMap<String, String> s_iesErrors;

// The lock is held from the lookup through the insertion and the log call, so two threads loading
// the same path cannot both pass the test. Later texts for a path are dropped even when they
// differ from the first, so callers should send the most important one first.
void printIesMessage(String const& path, String const& text, bool isWarning)
{
    std::lock_guard<std::mutex> const lock(s_iesErrorsMutex);
    if (s_iesErrors.findNode(path) != nullptr)
        return;
    s_iesErrors.set(path, text);
    // The text is passed through "%s" because it may contain percent signs from a path, which must
    // not be read as format directives.
    if (isWarning)
        logWarning("%s", text.buf());
    else
        logError("%s", text.buf());
}

// n − 1 as a float with its bit pattern one lower: the largest float below it.
float scaleBelow(std::uint32_t n) noexcept
{
    // Both small counts need this exit: n = 0 would wrap n − 1 around to the largest integer, and
    // n = 1 would take one from the bit pattern of 0, which yields a NaN.
    if (n < 2)
        return 0.f;
    // Neighbouring positive floats have neighbouring bit patterns. For n = 19 the result is about
    // 17.999998, which truncates to sample 17 and leaves 18 as its upper neighbour.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(float(n - 1)) - 1u);
}

// Sorts a record by its angle range in degrees. The exact float comparisons work because 0, 90,
// 180 and 360 are exactly representable, so this must run before any conversion to radians.
ProfileSymmetry iesSymmetry(IesLightRecord const& light)
{
    auto const unsupported = ProfileSymmetry::Unsupported;
    if (light.verticalMin != 0.f || (light.verticalMax != 90.f && light.verticalMax != 180.f) ||
        light.horizontalMin != 0.f)
        return unsupported;
    float const last = light.horizontalMax;
    // A single plane is settled before the ranges below, since those would choose a fold that
    // interpolates between two planes.
    if (light.horizontalCount == 1)
        return last == 0.f || last == 90.f || last == 180.f || last == 360.f ? ProfileSymmetry::Rotational
                                                                              : unsupported;
    if (last == 90.f)
        return ProfileSymmetry::Quadrant;
    if (last == 180.f)
        return ProfileSymmetry::Bilateral;
    return last == 360.f ? ProfileSymmetry::Full : unsupported;
}

// A null node or a missing input reads as 0: no turn for a rotation, but a dark light for the
// multiplier.
double realInput(quelt_sdk::Node const& node, char const* name, bool evaluate)
{
    if (node.isNull() || !node.hasInput(String(name), quelt_sdk::AttrType::Null))
        return 0.0;
    return node.findInput(String(name)).asReal(evaluate, nullptr);
}

// The node's profile file, or the empty path when it names none of the two
// formats.
String profilePath(quelt_sdk::Node const& node)
{
    if (node.isNull())
        return String();
    quelt_sdk::Scene owner = node.scene(true);
    String const path = owner.isNull() ? String() : owner.resolveInputPath(node, false);
    if (path.endsWith(String(".ies"), true) || path.endsWith(String(".ldt"), true))
        return path;
    return String();
}

} // namespace

// ---- IesLdt ------------------------------------------------------------------------------------

bool IesLdt::initialize(String const& path)
{
    bool const ldt = path.endsWith(String("ldt"), true);
    std::string const prefix = ldt ? "LDT loader: " : "IES loader: ";
    auto const say = [&](std::string const& text, bool isWarning) {
        printIesMessage(path, String((prefix + text).c_str()), isWarning);
    };

    std::string error;
    std::string warning;
    // Only the record of the chosen reader is filled, so the same flag has to select the reader
    // here and the matching take function further down.
    IesLightRecord ies;
    LdtLightRecord eulumdat;
    bool const read = ldt ? loadLdt(path, error, warning, eulumdat) : loadIes(path, error, warning, ies);
    // A reader may deliver a record and still report an error, and either sign of failure refuses
    // the file. The error is said first because only the first message of a path is logged.
    if (!read || !error.empty()) {
        if (!error.empty())
            say(error, false);
        if (!read && !warning.empty())
            say(warning, true);
        return false;
    }
    if (!warning.empty())
        say(warning, true);

    std::string why;
    Verdict const verdict = ldt ? takeLdt(eulumdat, why) : takeIes(ies, why);
    if (verdict == Verdict::malformed)
        say(why, false);
    return verdict == Verdict::usable;
}

IesLdt::Verdict IesLdt::takeIes(IesLightRecord const& light, std::string& why)
{
    ProfileSymmetry const fold = iesSymmetry(light);
    if (fold == ProfileSymmetry::Unsupported)
        return Verdict::unsupported;
    return take(light.candela, light.horizontalCount, light.verticalCount, light.verticalMin * degreesToRadiansF,
                light.verticalMax * degreesToRadiansF, light.horizontalMin * degreesToRadiansF,
                light.horizontalMax * degreesToRadiansF, fold, why);
}

// The vertical range is the file's own first to last gamma angle, as for IES
// files: a table over 0 to 180 degrees lights below and above the horizon.
IesLdt::Verdict IesLdt::takeLdt(LdtLightRecord const& light, std::string& why)
{
    // With the full fold, lookups treat the planes as evenly spread from 0 to 2π inclusive: 25
    // planes lie 15 degrees apart and the last must repeat the first. A count of 0 also lands here
    // and is refused by take.
    ProfileSymmetry const fold = light.planeCount == 1 ? ProfileSymmetry::Rotational : ProfileSymmetry::Full;
    return take(light.intensity, light.planeCount, light.gammaCount, light.gammaMin * degreesToRadiansF,
                light.gammaMax * degreesToRadiansF, 0.f, twoPiF, fold, why);
}

// Every test and the allocation come before the first member is assigned, so a refusal leaves the
// earlier table and its counts consistent with each other. getEnergy relies on these checks and
// does not repeat them.
IesLdt::Verdict IesLdt::take(std::vector<float> const& values, std::uint32_t planes, std::uint32_t samples,
                             float vMin, float vMax, float hMin, float hMax, ProfileSymmetry fold, std::string& why)
{
    // Every lookup interpolates between two vertical samples, and between
    // two planes unless the profile is rotational.
    if (samples < 2) {
        why = "a profile needs at least two vertical angles";
        return Verdict::malformed;
    }
    if (planes < 1 || (planes < 2 && fold != ProfileSymmetry::Rotational)) {
        why = "a profile needs at least two horizontal angles";
        return Verdict::malformed;
    }
    // The product is formed in 64 bits. In 32 bits, 65536 planes of 65536 samples would wrap to 0
    // and match an empty list.
    if (values.size() != std::uint64_t(planes) * samples) {
        why = "the number of intensities does not match the angle counts";
        return Verdict::malformed;
    }
    // Negated so that a NaN bound is refused too; getEnergy divides by this range.
    if (!(vMax > vMin)) {
        why = "the vertical angles span no range";
        return Verdict::malformed;
    }
    Vector<float, true> table;
    if (!table.create(values.size())) {
        why = "no memory for the intensities";
        return Verdict::malformed;
    }
    std::memcpy(table.data, values.data(), values.size() * sizeof(float));
    candela = std::move(table);
    horizontalCount = planes;
    verticalCount = samples;
    horizontalScale = scaleBelow(planes);
    verticalScale = scaleBelow(samples);
    verticalMin = vMin;
    verticalMax = vMax;
    horizontalMin = hMin;
    horizontalMax = hMax;
    symmetry = fold;
    return Verdict::usable;
}

float IesLdt::getEnergy(float vertical, float horizontal) const noexcept
{
    // The position in the vertical range, 0 to 1. A profile that was never loaded has an empty
    // range, so the division gives NaN or infinity and the test below returns before the null
    // table is read.
    float const t = (vertical - verticalMin) / (verticalMax - verticalMin);
    // Written so that a NaN angle falls out as well.
    if (!(t >= 0.f && t < 1.f) || symmetry == ProfileSymmetry::Unsupported)
        return 0.f;
    float const* const c = candela.data;
    float const v = t * verticalScale;
    // For 19 samples over 0 to 180 degrees, an angle of 45 gives t = 0.25 and v just under 4.5, so
    // samples 4 and 5 are blended about equally. take guarantees at least two samples, so the
    // subtraction cannot wrap.
    std::uint32_t const i = std::min(static_cast<std::uint32_t>(v), verticalCount - 2);
    float const f = v - float(i);
    if (symmetry == ProfileSymmetry::Rotational)
        return c[i] + (c[i + 1] - c[i]) * f;

    float h;
    switch (symmetry) {
    case ProfileSymmetry::Quadrant: {
        // Each quadrant is mirrored onto the first: 200 degrees becomes 20 and 300 becomes 60. The
        // scaling below then maps 90 degrees to 1.
        float const folded = horizontal < halfPiF             ? horizontal
                             : horizontal < piF               ? piF - horizontal
                             : horizontal < piF + halfPiF     ? horizontal - piF
                                                              : twoPiF - horizontal;
        h = folded * (2.f * invPiF);
        break;
    }
    case ProfileSymmetry::Bilateral: h = (horizontal < piF ? horizontal : twoPiF - horizontal) * invPiF; break;
    default: h = horizontal * invTwoPiF; break;
    }
    // Rounding in the folds can leave h slightly outside 0 to 1. The comparison also turns a NaN
    // into 0, which matters because converting a NaN or a negative value to unsigned is undefined.
    h = h > 0.f ? std::min(h, 1.f) : 0.f;
    float const w = h * horizontalScale;
    // With 7 planes over a quadrant, 20 degrees gives w of about 1.33: plane 1 at 15 degrees,
    // blended one third of the way to plane 2 at 30. Rotational profiles have already returned, so
    // there are at least two planes.
    std::uint32_t const j = std::min(static_cast<std::uint32_t>(w), horizontalCount - 2);
    float const g = w - float(j);
    std::uint32_t const n = verticalCount;
    float const a = c[j * n + i] * (1.f - f) + c[j * n + i + 1] * f;
    float const b = c[(j + 1) * n + i] * (1.f - f) + c[(j + 1) * n + i + 1] * f;
    return a + (b - a) * g;
}

// ---- EmitterIES --------------------------------------------------------------------------------

EmitterIES::EmitterIES(quelt_sdk::Node node_) : EmitterPoint(std::move(node_), Uninitialized{})
{
    (void)initialize();
}

bool EmitterIES::initialize()
{
    initializeLight();
    // Set before the profile is loaded, because a failed load has to overwrite it with 0.
    intensityScale = static_cast<float>(realInput(node, "multiplier", true) * multiplierScale);
    // The zero scale is what darkens the light: without a table, onRadianceByDL returns the plain
    // colour unshaped, and a failed reload may leave an older table in place.
    if (!profile.initialize(profilePath(node)))
        intensityScale = 0.f;

    math::Mat3d const rotation = math::Mat3d::makeRotation(realInput(node, "rotationX", false) * degreesToRadians,
                                                           realInput(node, "rotationY", false) * degreesToRadians,
                                                           realInput(node, "rotationZ", false) * degreesToRadians,
                                                           "xyz");
    for (std::size_t k = 0; k < math::Mat3d::componentCount; ++k)
        photometricRotation.m[k] = static_cast<float>(rotation.m[k]);
    return true;
}

float2 photometricAngles(float3 p) noexcept
{
    float vertical = halfPiF;
    if (std::abs(p.z) >= horizonZ) {
        // Only the ratio counts, so p need not be normalised. The arctangent is negative below the
        // horizon, and adding π moves it to the range π/2 to π: (1, 0, −1) gives −45 degrees, then
        // 135.
        vertical = std::atan(fastLength(p.x * p.x + p.y * p.y) / p.z);
        if (p.z < 0.f)
            vertical += piF;
    }
    // atan2 returns −π to π, while the folds in getEnergy expect 0 to 2π.
    float horizontal = std::atan2(p.y, p.x);
    if (horizontal < 0.f)
        horizontal += twoPiF;
    return float2{vertical, horizontal};
}

// Rotates the direction into the photometric frame, turns it into two angles and looks these up in
// the table.
float EmitterIES::profileFactor(float3 local) const noexcept
{
    math::Mat3f const& r = photometricRotation;
    float3 const p{r.at(0, 0) * local.x + r.at(0, 1) * local.y + r.at(0, 2) * local.z,
                   r.at(1, 0) * local.x + r.at(1, 1) * local.y + r.at(1, 2) * local.z,
                   r.at(2, 0) * local.x + r.at(2, 1) * local.y + r.at(2, 2) * local.z};
    float2 const angles = photometricAngles(p);
    return profile.getEnergy(angles.x, angles.y);
}

void EmitterIES::onRadianceByDL(SpecF& out, VectorizedData const& spectral, SampleEmitterDL const& sample) const
{
    radiance(out, spectral);
    if (!profile.hasTable())
        return;
    // From the light towards the shading point, in the light's object frame
    // (the transpose of the instance's linear part).
    float3 const w{-sample.direction.x, -sample.direction.y, -sample.direction.z};
    // Without an instance, the world direction serves as the object direction.
    float3 local = w;
    if (sample.instance != nullptr) {
        auto const& m = sample.instance->matrixF.m;
        // Each component is the dot product of w with one matrix column. A uniform scale lengthens
        // all three alike and cancels out in the angles.
        local = float3{w.x * m[0][0] + w.y * m[1][0] + w.z * m[2][0], w.x * m[0][1] + w.y * m[1][1] + w.z * m[2][1],
                       w.x * m[0][2] + w.y * m[1][2] + w.z * m[2][2]};
    }
    float const factor = profileFactor(local);
    for (float& v : out.v)
        v *= factor;
}

void EmitterIES::onTraceRadiance(SpecF& out, VectorizedData const& spectral, EmitterSample const&, float3,
                                 float2 const*) const
{
    radiance(out, spectral);
}

} // namespace tq::quelt
