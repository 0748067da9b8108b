/*
 * Checks the colour dome and its sun, then the environment system's test of rays against the discs
 * of the sun and of lights. placeSun sets up an emitter, a disc and an Instance in the fixture,
 * prepareSun records pointers to them and the sun's angles in a dome, and onPrepare fits the sky
 * states from those angles; the tests ask for the sun's radiance after that. The hit fixture adds
 * two light discs to an EnvironmentSystem and runs both forms of hitEmitters, one filling an
 * Impact and one an Embree ray hit.
 */
#include "tests/engine/env_fixture.h"

#include "engine/colour/spectrum_tools.h"
#include "engine/scene/environment_system.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace env_test;
using namespace tq::quelt;

constexpr double pi = 3.14159265358979323846;

// A wavelength set with plain emission weights: lane k weighs red, green and
// blue differently so that the colours can be told apart.
VectorizedData plainSet()
{
    // Red rises over the lanes while blue falls and green stays: lane 0 weighs (0, 0.5, 0.8) and
    // lane 7 weighs (0.7, 0.5, 0.1).
    VectorizedData v{};
    for (unsigned k = 0; k < 8; ++k) {
        v.wavelength[k] = 400.f + 40.f * k;
        v.index[k] = 32 * k;
        v.emissionRed[k] = 0.1f * k;
        v.emissionGreen[k] = 0.5f;
        v.emissionBlue[k] = 0.8f - 0.1f * k;
    }
    return v;
}

float weighted(float3 c, VectorizedData const& v, unsigned k)
{
    return std::max(0.f, c.x * v.emissionRed[k] + c.y * v.emissionGreen[k] + c.z * v.emissionBlue[k]);
}

class EnvironmentTest : public EnvironmentNodesTest {
protected:
    // A sun disc instance lit by an emitter of `sunNode`.
    void placeSun(Node const& sunNode, double nx, double ny, double nz)
    {
        // This destroys the emitter of an earlier call. A dome keeps bare pointers after
        // prepareSun, so one prepared with the old emitter must be prepared again before its sun
        // is used.
        sunEmitter = std::make_unique<EmitterDirectional>(sunNode);
        sunInstance.intersector = &sunDisk;
        sunInstance.material = sunEmitter.get();
        sunInstance.index = 7;
        sunDisk.radius = 1.f;
        // placeDisc first resets the double matrix to identity, so a translation has to be written
        // after this call. It leaves inverseMatrixF alone.
        placeDisc(sunInstance, nx, ny, nz);
    }

    DiskSurface sunDisk;
    Instance sunInstance;
    std::unique_ptr<EmitterDirectional> sunEmitter;
};

TEST_F(EnvironmentTest, PrepareSunRecordsTheSunsFrame)
{
    struct Case {
        char const* what;
        double nx, ny, nz;
        float cosTheta, sinTheta, sinPhi, cosPhi;
    };
    // The sun lies opposite the normal. Straight up, the azimuth is undefined and reads sine 1,
    // cosine 0. Below the horizon, at (0, -0.6, -0.8), cosTheta is held at 0 and sinTheta becomes
    // 1, but sinPhi stays -0.6, so the azimuth pair has no unit length there. At 45 degrees, x =
    // 0.7071 over a sine of 0.7071 gives cosPhi = 1.
    Case const cases[] = {
        {"zenith", 0, 0, -1, 1.f, 0.f, 1.f, 0.f},
        {"below the horizon", 0, 0.6, 0.8, 0.f, 1.f, -0.6f, 0.f},
        {"45 degrees toward +x", -0.70710678, 0, -0.70710678, 0.70710678f, 0.70710678f, 0.f, 1.f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        placeSun(make("sun"), c.nx, c.ny, c.nz);
        ColorDome dome;
        dome.prepareSun(&sunInstance);
        EXPECT_EQ(dome.sunIntersector, &sunDisk);
        EXPECT_EQ(dome.sunEmitter, sunEmitter.get());
        EXPECT_EQ(dome.sunInstance, &sunInstance);
        EXPECT_NEAR(dome.sunCosTheta, c.cosTheta, 1e-6f);
        EXPECT_NEAR(dome.sunSinTheta, c.sinTheta, 1e-6f);
        EXPECT_NEAR(dome.sunSinPhi, c.sinPhi, 1e-6f);
        EXPECT_NEAR(dome.sunCosPhi, c.cosPhi, 1e-6f);
        EXPECT_FLOAT_EQ(dome.sunSizeRatio, 1.f) << "the default sun size";
        dome.onPrepare(scene->view());
        ASSERT_EQ(dome.skyStates.size, skyStateCount);
        // The elevation is 90 degrees less the zenith angle: π/2 for the first case, π/4 at 45
        // degrees, and 0 for the sun below the horizon, whose cosine was held at 0.
        EXPECT_NEAR(dome.skyStates.data[0].elevation, std::max(0.0, pi / 2 - std::acos(c.cosTheta)), 1e-6);
        EXPECT_EQ(dome.skyStates.data[255].turbidity, 3.0);
        EXPECT_EQ(dome.skyStates.data[100].albedo, 0.2);
    }
}

// Bins of equal albedo share one fitted state; every bin must still hold
// exactly the state a fit of its own would give, whether its albedo repeats
// the one before it or not (a negative zero is another albedo).
TEST_F(EnvironmentTest, EverySkyStateIsTheFitOfItsOwnBin)
{
    placeSun(make("sun"), -0.6, 0, -0.8);
    ColorDome dome;
    dome.prepareSun(&sunInstance);
    // The layout has long runs, lone changes at bins 200 and 255, and 0.0, -0.0, 0.0 in bins 80 to
    // 82. The two zeros are equal under ==, so sharing decided by == would give bin 81 the state
    // of bin 80; the byte comparison below tells them apart.
    std::vector<double> albedo(skyStateCount, 0.2);
    for (unsigned i = 40; i < 80; ++i)
        albedo[i] = 0.35;
    albedo[80] = 0.0;
    albedo[81] = -0.0;
    albedo[82] = 0.0;
    albedo[200] = 0.9;
    albedo[255] = 0.05;

    auto const expectOwnFits = [&](char const* what, auto albedoOf) {
        SCOPED_TRACE(what);
        ASSERT_EQ(dome.skyStates.size, skyStateCount);
        // Worked out in float, because the states are compared byte for byte and an elevation from
        // double arithmetic could differ in its last bits.
        float const elevation = std::max(0.f, static_cast<float>(pi / 2) - std::acos(dome.sunCosTheta));
        for (unsigned i = 0; i < skyStateCount; ++i) {
            arhosek::SkyModelState own{};
            arhosek::skymodelstate_alloc_init(own, elevation, 3.0, albedoOf(i), dome.sunSizeRatio);
            ASSERT_EQ(std::memcmp(&own, &dome.skyStates.data[i], sizeof own), 0) << "bin " << i;
        }
    };
    ASSERT_TRUE(dome.prepareSkyStates(3.0, albedo.data()));
    expectOwnFits("one albedo per bin", [&](unsigned i) { return albedo[i]; });
    dome.onPrepare(scene->view());
    expectOwnFits("the colour dome's single albedo", [](unsigned) { return 0.2; });
}

TEST_F(EnvironmentTest, HorizonIsHeldWithinZeroToFortyFive)
{
    struct Case {
        double horizon;
        double used;
    };
    // The angle is held to 0 to 45 degrees before the cosine is taken: 90 counts as 45 and gives
    // about -0.293, -5 counts as 0 and gives 0, and 20 gives about -0.060.
    for (Case const c : {Case{90.0, 45.0}, Case{-5.0, 0.0}, Case{20.0, 20.0}}) {
        Node sun = make("sun");
        setReal(sun, "horizon", c.horizon);
        placeSun(sun, 0, 0, -1);
        ColorDome dome;
        dome.prepareSun(&sunInstance);
        EXPECT_FLOAT_EQ(dome.horizonExtension, static_cast<float>(std::cos(c.used * pi / 180.0) - 1.0)) << c.horizon;
    }
}

TEST_F(EnvironmentTest, NoSunNullsThePointersAndKeepsTheAngles)
{
    placeSun(make("sun"), -0.6, 0, -0.8);
    ColorDome dome;
    dome.prepareSun(&sunInstance);
    float const cosTheta = dome.sunCosTheta;
    float const ratio = dome.sunSizeRatio;
    // Only the three pointers are cleared. The angles of the last sun stay behind, so the
    // pointers, not the angles, tell whether the dome has a sun.
    dome.prepareSun(nullptr);
    EXPECT_EQ(dome.sunIntersector, nullptr);
    EXPECT_EQ(dome.sunEmitter, nullptr);
    EXPECT_EQ(dome.sunInstance, nullptr);
    EXPECT_EQ(dome.sunCosTheta, cosTheta);
    EXPECT_EQ(dome.sunSizeRatio, ratio);
}

TEST_F(EnvironmentTest, ColourDomeBlendsHorizonAndZenithByElevation)
{
    Node node = make("colorDome");
    // Pure red against pure blue makes the blend visible in each lane. Lane 2 weighs them 0.2 and
    // 0.6, so halfway it gets 0.5 * 0.2 + 0.5 * 0.6 = 0.4 times the dome's scale.
    setColour(node, "horizon", 1, 0, 0);
    setColour(node, "zenith", 0, 0, 1);
    ColorDome dome;
    dome.initialize(node);
    VectorizedData const v = plainSet();
    float const s45 = static_cast<float>(std::sqrt(0.5));
    struct Case {
        float3 dir;
        float zenithWeight;
    };
    Case const cases[] = {
        {{1.f, 0.f, 0.f}, 0.f},          // at the horizon
        {{0.f, 0.f, 1.f}, 1.f},          // at the zenith
        {{s45, 0.f, s45}, 0.5f},         // at the blend altitude
        {{0.f, -s45, -s45}, 0.5f},       // the lower half mirrors the upper
        {{0.f, 0.f, -1.f}, 1.f},
    };
    for (Case const& c : cases) {
        SpecF out;
        EXPECT_EQ(dome.onRadianceByHit(out, v, c.dir, {0.f, 0.f}, illumination), Environment::noTexel);
        for (unsigned k = 0; k < 8; ++k) {
            float const expected = c.zenithWeight * weighted(dome.zenithRadiance, v, k) +
                                   (1.f - c.zenithWeight) * weighted(dome.horizonRadiance, v, k);
            EXPECT_NEAR(out[k], expected, 1e-4f * (1.f + expected)) << c.dir.z << " lane " << k;
        }
    }
}

TEST_F(EnvironmentTest, HemisphericalDomeIsBlackBelowTheHorizon)
{
    Node node = make("colorDome");
    ASSERT_TRUE(node.findInput("hemispherical").set(true));
    ColorDome dome;
    dome.initialize(node);
    VectorizedData const v = plainSet();
    SpecF below;
    dome.onRadianceByHit(below, v, {0.f, 0.6f, -0.8f}, {0.f, 0.f}, background);
    SpecF above;
    dome.onRadianceByHit(above, v, {0.f, 0.6f, 0.8f}, {0.f, 0.f}, background);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(below[k], 0.f);
        EXPECT_GT(above[k], 0.f);
    }
}

TEST_F(EnvironmentTest, ColourDomeClampsChannelsAboveOneOnly)
{
    Node node = make("colorDome");
    setColour(node, "horizon", 3, -0.5, 0.25);
    ColorDome dome;
    dome.initialize(node);
    // The 3 is cut to 1 and gives s itself, while -0.5 and 0.25 are only scaled: a colour has no
    // lower clamp.
    float const s = dome.domeLuminance / dome.whiteLuminance;
    EXPECT_FLOAT_EQ(dome.horizonRadiance.x, s);
    EXPECT_FLOAT_EQ(dome.horizonRadiance.y, -0.5f * s);
    EXPECT_FLOAT_EQ(dome.horizonRadiance.z, 0.25f * s);
    // A lane whose weighted colour is negative gives 0, not less.
    VectorizedData v = plainSet();
    // Lane 0 now weighs green alone, the channel at -0.5, so its sum is -0.5 * s. Looking along
    // the horizon keeps the zenith's colour out of it.
    v.emissionRed[0] = 0.f;
    v.emissionGreen[0] = 1.f;
    v.emissionBlue[0] = 0.f;
    SpecF out;
    dome.onRadianceByHit(out, v, {1.f, 0.f, 0.f}, {0.f, 0.f}, background);
    EXPECT_EQ(out[0], 0.f);
    for (unsigned k = 1; k < 8; ++k)
        EXPECT_GE(out[k], 0.f);
}

TEST_F(EnvironmentTest, AnotherNodeTypeGivesABlackDome)
{
    ColorDome dome;
    dome.initialize(make("otherDome"));
    EXPECT_EQ(dome.domeLuminance, 0.f);
    EXPECT_FALSE(dome.hemispherical);
    EXPECT_GT(dome.blendExponent, 0.f);
    SpecF out;
    dome.onRadianceByHit(out, plainSet(), {0.f, 0.f, 1.f}, {0.f, 0.f}, background);
    for (float v : out.v)
        EXPECT_EQ(v, 0.f);
}

TEST_F(EnvironmentTest, ExtremeAltitudesKeepAFiniteBlend)
{
    // The blend is 0 at the horizon, a half at the altitude and 1 at the zenith. At 0 or 90
    // degrees two of these meet and no finite exponent fits both, so the exponent has to be
    // limited there.
    for (double altitude : {0.0, 90.0}) {
        Node node = make("colorDome");
        setReal(node, "altitude", altitude);
        ColorDome dome;
        dome.initialize(node);
        EXPECT_TRUE(std::isfinite(dome.blendExponent)) << altitude;
        EXPECT_GT(dome.blendExponent, 0.f) << altitude;
    }
}

// Seen through wavelength sets that cover every bin, a white dome has the
// node's luminance against the reference white every light is measured by.
// That white is the emission basis clamped to 1 per bin; the lanes' weights
// are not clamped, so the bins where the basis sums above 1 are held to the
// reference's ceiling here.
TEST_F(EnvironmentTest, WhiteDomeHasTheNodesLuminance)
{
    ColorDome dome;
    dome.initialize(make("colorDome"));
    float const scale = dome.domeLuminance / dome.whiteLuminance;
    ColorConversion conversion;
    Vector<VectorizedData, true> sets;
    ASSERT_TRUE(SpectralConversion::ComputeVectorizedData_1964(sets, conversion.spectrumToXyz, 0));
    UniformSpectrum spectrum;
    ASSERT_TRUE(spectrum.create(256, 380.0, 725.0));
    // 32 sets of 8 lanes fill the 256 bins once each: lane 2 of set 5 goes to bin 32 * 2 + 5 = 69.
    for (unsigned j = 0; j < 32; ++j) {
        VectorizedData const v = setForBins(sets, j);
        SpecF out;
        dome.onRadianceByHit(out, v, {0.f, 0.3f, 0.7f}, {0.f, 0.f}, background);
        for (unsigned k = 0; k < 8; ++k) {
            ASSERT_EQ(v.index[k], 32 * k + j);
            EXPECT_NEAR(out[k], scale * v.emissionWhite[k], 1e-3f * out[k]);
            spectrum.values.data[v.index[k]] = std::min(out[k], scale);
        }
    }
    EXPECT_NEAR(SpectrumTools::RadiometricToPhotometric(spectrum), 13830.0, 138.3);
}

TEST_F(EnvironmentTest, SunThroughAColourDome)
{
    placeSun(make("sun"), -0.5, 0, -std::sqrt(0.75)); // 60 degrees up toward +x
    ColorDome dome;
    dome.initialize(make("colorDome"));
    dome.prepareSun(&sunInstance);
    dome.onPrepare(scene->view());
    VectorizedData v = plainSet();
    float3 const toSun = dome.sunDirection;

    SpecF centre;
    dome.onComputeSunRadiance(centre, v, toSun, 1.f);
    for (float c : centre.v)
        EXPECT_GT(c, 0.f);

    SpecF down;
    dome.onComputeSunRadiance(down, v, {0.f, 0.f, -1.f}, 1.f);
    for (float d : down.v)
        EXPECT_EQ(d, 0.f);

    // Near the rim the limb is darker than the centre.
    float const g = 0.0046f * 0.9f;
    // The step g * (z, 0, -x) is at right angles to the sun's direction, so it tilts the ray by
    // about 0.0041 radians and lengthens the vector by less than 0.00001.
    float3 const rim{toSun.x + g * toSun.z, toSun.y, toSun.z - g * toSun.x};
    SpecF limb;
    dome.onComputeSunRadiance(limb, v, rim, 1.f);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_LE(limb[k], centre[k]);

    // A lane above 720 nm reads 720 nm; the scale multiplies every lane.
    v.wavelength[6] = 720.f;
    v.wavelength[7] = 724.f;
    // The two lanes get the same bin as well, since each bin has a sky state of its own and 724 nm
    // has to give exactly what 720 nm gives.
    v.index[7] = v.index[6];
    SpecF scaled;
    dome.onComputeSunRadiance(scaled, v, toSun, 2.f);
    EXPECT_EQ(scaled[6], scaled[7]);
    EXPECT_FLOAT_EQ(scaled[0], 2.f * centre[0]);
}

TEST_F(EnvironmentTest, LowerSunIsDimmerAndRedder)
{
    VectorizedData v = plainSet();
    v.wavelength[0] = 450.f;
    v.wavelength[1] = 650.f;
    // Each call builds a dome of its own, since placeSun replaces the emitter the previous dome
    // pointed at.
    auto sunAt = [&](double elevationDegrees, SpecF& out) {
        double const e = elevationDegrees * pi / 180.0;
        placeSun(make("sun"), -std::cos(e), 0, -std::sin(e));
        ColorDome dome;
        dome.initialize(make("colorDome"));
        dome.prepareSun(&sunInstance);
        dome.onPrepare(scene->view());
        dome.onComputeSunRadiance(out, v, dome.sunDirection, 1.f);
    };
    SpecF high;
    SpecF low;
    sunAt(60.0, high);
    sunAt(5.0, low);
    EXPECT_LT(low[0], high[0]);
    EXPECT_LT(low[1], high[1]);
    EXPECT_GT(low[1] / low[0], high[1] / high[0]) << "more red than blue is left of a low sun";
}

// The emitter tests of a ray that left the scene, in both forms.
class HitEmittersTest : public EnvironmentTest {
protected:
    void SetUp() override
    {
        EnvironmentTest::SetUp();
        // The sun's disc faces down at z = 100; two lights' discs at z = 10
        // and z = 5, all of radius 1 around the z axis.
        placeSun(make("sun"), 0, 0, -1);
        // Row 2 of the inverse matrix gives the local z, here 100 - z, which is 0 on the disc's
        // plane at z = 100. The float matrix is filled by hand because placeDisc writes only the
        // double one, and both have to describe the same disc.
        sunInstance.inverseMatrix.m[2][3] = 100.0;
        sunInstance.inverseMatrixF.m[2][3] = 100.f;
        sunInstance.inverseMatrixF.m[2][2] = -1.f;
        for (unsigned i = 0; i < 2; ++i) {
            discs[i].radius = 1.f;
            instances[i].index = 3 + i;
            instances[i].intersector = &discs[i];
            float const z = i == 0 ? 10.f : 5.f;
            instances[i].inverseMatrix.m[2][3] = -z;
            instances[i].inverseMatrixF.m[2][3] = -z;
        }
        lights[0] = std::make_unique<EmitterDirectional>(make("directionalLight"));
        lights[1] = std::make_unique<EmitterDirectional>(make("directionalLight"));
        // The farther disc, at z = 10, is listed first, so list order and distance disagree and a
        // test can tell which of them decides.
        ASSERT_TRUE(system.sunDisks.create(2));
        for (unsigned i = 0; i < 2; ++i)
            system.sunDisks.data[i] = SunDiskRecord{&discs[i], &instances[i], lights[i].get()};
    }

    static RTCRayHit rayHit(float3 o, float3 d, float far)
    {
        RTCRayHit r{};
        r.ray.org_x = o.x;
        r.ray.org_y = o.y;
        r.ray.org_z = o.z;
        r.ray.dir_x = d.x;
        r.ray.dir_y = d.y;
        r.ray.dir_z = d.z;
        r.ray.tfar = far;
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        return r;
    }

    DiskSurface discs[2];
    Instance instances[2];
    std::unique_ptr<EmitterDirectional> lights[2];
    EnvironmentSystem system;
    ColorDome dome;
};

TEST_F(HitEmittersTest, TheSunWinsThenTheFirstListedDisc)
{
    // Without a sun the first entry wins although the second is nearer.
    Impact impact;
    system.hitEmitters(impact, Ray{{0.5, 0, 0}, {0, 0, 1}}, dome);
    EXPECT_EQ(impact.instance, 3u);
    EXPECT_DOUBLE_EQ(impact.distance, 10.0);
    RTCRayHit r = rayHit({0.5f, 0.f, 0.f}, {0, 0, 1}, 1e24f);
    ASSERT_TRUE(system.hitEmitters(r, dome));
    EXPECT_EQ(r.hit.instID[0], 3u);
    EXPECT_FLOAT_EQ(r.ray.tfar, 10.f);
    // The ray meets the unit disc at (0.5, 0), and each coordinate is mapped from [-1, 1] to [0,
    // 1]: (0.5 + 1) / 2 = 0.75 and (0 + 1) / 2 = 0.5.
    EXPECT_FLOAT_EQ(r.hit.u, 0.75f);
    EXPECT_FLOAT_EQ(r.hit.v, 0.5f);

    // With a sun it comes first, however far.
    dome.prepareSun(&sunInstance);
    Impact sunImpact;
    system.hitEmitters(sunImpact, Ray{{0.5, 0, 0}, {0, 0, 1}}, dome);
    EXPECT_EQ(sunImpact.instance, 7u);
    EXPECT_DOUBLE_EQ(sunImpact.distance, 100.0);
    RTCRayHit s = rayHit({0.5f, 0.f, 0.f}, {0, 0, 1}, 1e24f);
    ASSERT_TRUE(system.hitEmitters(s, dome));
    EXPECT_EQ(s.hit.instID[0], 7u);
}

TEST_F(HitEmittersTest, LinkedLightIsSkippedDownwardOnlyInTheImpactForm)
{
    lights[0]->environment = &dome;
    // Discs above and below: put the first one below the origin.
    instances[0].inverseMatrix.m[2][3] = 10.0;
    instances[0].inverseMatrixF.m[2][3] = 10.f;
    Impact impact;
    system.hitEmitters(impact, Ray{{0, 0, 0}, {0, 0, -1}}, dome);
    // The second disc is at z = 5, behind the downward ray, so nothing is left once the linked
    // light is skipped. The Embree form below still reports that light.
    EXPECT_EQ(impact.element, noIndex);
    RTCRayHit r = rayHit({0.f, 0.f, 0.f}, {0, 0, -1}, 1e24f);
    ASSERT_TRUE(system.hitEmitters(r, dome));
    EXPECT_EQ(r.hit.instID[0], 3u);
}

TEST_F(HitEmittersTest, MissLeavesTheRecord)
{
    RTCRayHit wide = rayHit({1.5f, 0.f, 0.f}, {0, 0, 1}, 1e24f);
    EXPECT_FALSE(system.hitEmitters(wide, dome));
    // A far limit of 4 ends the ray before the nearest disc at z = 5.
    RTCRayHit blocked = rayHit({0.f, 0.f, 0.f}, {0, 0, 1}, 4.f);
    EXPECT_FALSE(system.hitEmitters(blocked, dome));
    EXPECT_EQ(blocked.ray.tfar, 4.f);
    EXPECT_EQ(blocked.hit.instID[0], RTC_INVALID_GEOMETRY_ID);
    Impact impact;
    system.hitEmitters(impact, Ray{{1.5, 0, 0}, {0, 0, 1}}, dome);
    EXPECT_EQ(impact.element, noIndex);
    EXPECT_EQ(impact.instance, noIndex);
    // An untouched Impact holds the float 1e24 widened to double, which is not the same number as
    // the double 1e24, so this exact comparison needs the cast.
    EXPECT_EQ(impact.distance, static_cast<double>(1e24f));
}

} // namespace
