// The vertices of both path trees on a small scene: the camera root and its
// ray, surface and environment vertices with the camera side's visibility
// rules, medium vertices, the emitter root and the light side's surface
// vertices, and the light side's shading-normal correction.

#include "tests/engine/atlas/atlas_test_materials.h"
#include "tests/engine/atlas/scripted_random.h"
#include "tests/engine/scene_kit.h"

#include "engine/atlas/emitter_sample.h"
#include "engine/atlas/importance_tree.h"
#include "engine/atlas/radiance_tree.h"
#include "engine/base/emitter.h"
#include "engine/base/render_data.h"
#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include "core/containers/small_vector_math.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace tq::quelt;
using atlas_test::ScriptedRandom;
using scene_kit::Kit;

std::string const kDefinitions = QUELT_TEST_DATA_DIR "/qnd/geometry.qnd";

// A unit rectangle at z = 0 facing the camera at z = -3, a larger one
// behind it at z = 1, and a rectangle light at z = -2 facing away from the
// camera toward them.
class AtlasVertices : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit = std::make_unique<Kit>(kDefinitions);
        ASSERT_TRUE(kit->ok()) << kit->error();
        MaterialLambert* grey = kit->lambert(Rgb{0.5f, 0.5f, 0.5f});
        front = kit->rectangle(1.f, 1.f, scene_kit::placeRectangle({0, 0, 0}, {0, 0, -1}, {1, 0, 0}), *grey);
        back = kit->rectangle(1.5f, 1.5f, scene_kit::placeRectangle({0, 0, 1}, {0, 0, -1}, {1, 0, 0}), *grey);
        EmitterArea* light = kit->areaEmitter(Rgb{1.f, 1.f, 1.f}, 2.f);
        lamp = kit->rectangle(0.2f, 0.2f, scene_kit::placeRectangle({0, 0.4, -2}, {0, 0, 1}, {1, 0, 0}), *light);
        kit->camera(float3{0.f, 0.f, -3.f}, float3{0.f, 0.f, 0.f}, float3{0.f, 1.f, 0.f}, 40.f, {8, 8});
        ASSERT_TRUE(kit->finish()) << kit->error();
        solver = std::make_unique<Tiki>(kit->beauty);
        solver->scene = &kit->scene().view();
        solver->camera = kit->scene().camera;
        ASSERT_TRUE(tree.create(16));
        ASSERT_TRUE(lightTree.create(16));
    }

    Camera const& camera() const { return *kit->scene().camera; }

    // A fresh camera root through the film position; false when the camera
    // gives no ray.
    bool root(float2 film)
    {
        tree.resetForSample(1);
        return tree.nodes.data[0].generateOnCamera(branch, tree, wavelengths, camera(), film, double2{0.5, 0.5});
    }

    ImportanceNode* traceFromRoot(float2 film)
    {
        if (!root(film))
            return nullptr;
        return solver->traceImportance(tree, tree.nodes.data[0], random, wavelengths, branch);
    }

    // A surface vertex of the front rectangle's instance at depth 2, at p
    // facing +z, made the tree's second vertex; and a branch leaving it
    // along +z with smoothness s.
    ImportanceNode& surfaceParent(double3 p, float s, bool reflection)
    {
        tree.resetForSample(1);
        ImportanceNode& r = tree.nodes.data[0];
        ImportanceNode& v = tree.nodes.data[1];
        r.childCount = 1;
        r.children[0] = 1;
        tree.count = 2;
        v = ImportanceNode{};
        v.kind = nodeSurface;
        v.depth = 2;
        v.position = p;
        v.t = 1.0;
        v.facingNormal = float3{0.f, 0.f, 1.f};
        v.geometricNormal = v.facingNormal;
        v.instance = front;
        v.material = front->material;
        v.throughput = specFilled(1.f);
        v.pdfArea = PdfAreaProduct{1.0, 0};
        v.branch.nested = tree.vacuumBranch;
        branch = NodeBranch{};
        branch.origin = &v;
        branch.direction = double3{0, 0, 1};
        branch.smoothness = s;
        branch.pdf = 0.5;
        branch.weight = specFilled(1.f);
        branch.nested = tree.vacuumBranch;
        branch.flags = reflection ? std::uint16_t(branchNoMediumChange | std::uint16_t(rayReflection)) : std::uint16_t(rayRefraction);
        return v;
    }

    std::unique_ptr<Kit> kit;
    std::unique_ptr<Tiki> solver;
    Instance* front = nullptr;
    Instance* back = nullptr;
    Instance* lamp = nullptr;
    ImportanceTree tree;
    RadianceTree lightTree;
    NodeBranch branch;
    ScriptedRandom random;
    VectorizedData wavelengths{};
};

TEST_F(AtlasVertices, CameraRootOnTheLens)
{
    Camera& cam = *kit->scene().camera;
    for (float fraction : {1.f, 0.25f}) {
        SCOPED_TRACE(fraction);
        cam.sensor.regionFraction = fraction;
        ASSERT_TRUE(root(float2{4.f, 4.f}));
        ImportanceNode const& c = tree.nodes.data[0];
        EXPECT_EQ(c.kind, nodeCamera);
        EXPECT_EQ(c.depth, 1);
        EXPECT_EQ(c.pathSmoothness, -1.f);
        EXPECT_EQ(c.material, &tree.aperture);
        EXPECT_EQ(c.materialContext, &tree.cameraContext);
        EXPECT_EQ(c.pdfArea.mantissa, 1.0);
        EXPECT_EQ(c.pdfArea.exponent, 0);
        // Lens area over the part of the sensor the samples land on.
        double const lens = double(float(cam.onPdfInverseLensPoint()));
        EXPECT_GT(lens, 0.0) << "a pinhole's lens is its diaphragm's";
        auto const w = float(lens * 112800.0 / (double(fraction) * cam.onGetSensorArea()));
        for (float v : c.throughput.v)
            EXPECT_EQ(v, w);
        // The camera ray: class 0 in vacuum of index 1, the camera's density.
        EXPECT_EQ(branch.rayClass(), rayCamera);
        EXPECT_EQ(branch.origin, &c);
        EXPECT_EQ(branch.nested.ior, &tree.iorVacuum);
        EXPECT_EQ(branch.nested.ior->v[0], 1.f);
        EXPECT_EQ(branch.nested.attenuation, nullptr);
        EXPECT_EQ(branch.pdf, tree.cameraSample.pdf);
        EXPECT_NEAR(branch.direction.z, 1.0, 1e-3);
        double const cosine = std::fabs(dot(branch.direction, widen(c.facingNormal)));
        EXPECT_EQ(branch.cosine, cosine);
    }
}

TEST_F(AtlasVertices, CameraRaysFindSurfacesAndTheEnvironment)
{
    // The centre of the image sees the front rectangle at distance 3; the
    // arena still holds what earlier samples left there.
    std::memset(static_cast<void*>(tree.arena.data), 0xA5, tree.arenaBytes());
    ImportanceNode* v = traceFromRoot(float2{4.f, 4.f});
    ASSERT_NE(v, nullptr);
    ImportanceNode const& c = tree.nodes.data[0];
    EXPECT_EQ(v->kind, nodeSurface);
    EXPECT_EQ(v->depth, 2);
    EXPECT_EQ(v->instance, front);
    EXPECT_EQ(v->flags & nodeFrontFace, nodeFrontFace);
    EXPECT_NEAR(v->t, 3.0, 1e-3);
    EXPECT_NEAR(v->position.z, 0.0, 1e-6);
    ASSERT_NE(v->materialContext, nullptr);
    EXPECT_EQ(v->materialContext->evalContext, &v->evaluateContext);
    EXPECT_EQ(v->materialContext->pathFactor, 0.f);
    EXPECT_EQ(v->materialContext->attenuation, nullptr) << "a material without a medium inherits none";
    EXPECT_EQ(v->materialContext->scattering, nullptr);
    EXPECT_EQ(v->materialContext->mediumKind, mediumNone);
    EXPECT_EQ(c.childCount, 1u);
    double const cosine = std::fabs(dot(widen(v->geometricNormal), branch.direction));
    EXPECT_NEAR(v->pdfArea.mantissa / (branch.pdf * cosine / (v->t * v->t)), 1.0, 1e-9);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(v->throughput.v[k], c.throughput.v[k] * branch.weight.v[k]);

    // A corner pixel misses everything: an environment vertex of the ray
    // direction that no environment emitter answers.
    v = traceFromRoot(float2{0.05f, 0.05f});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeEmitter);
    EXPECT_EQ(v->flags, 0x0018);
    EXPECT_EQ(v->t, 1.0);
    EXPECT_EQ(v->position.x, branch.direction.x);
    EXPECT_EQ(v->position.z, branch.direction.z);
    EXPECT_EQ(v->environmentEmitterHit, 0);
    EXPECT_EQ(tree.count, 2u);

    // Hidden from the camera, the front rectangle lets the ray on to the
    // one behind; its slot is reused.
    front->flags &= ~Flags(instanceVisibleToCamera);
    v = traceFromRoot(float2{4.f, 4.f});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance, back);
    EXPECT_NEAR(v->t, 4.0, 1e-3);
    EXPECT_EQ(tree.count, 2u);
}

TEST_F(AtlasVertices, EnvironmentEmittersAnswerMisses)
{
    // An image dome's emitter for camera rays; the lamp's geometry and
    // light stand in for the dome's.
    Scene& scene = kit->scene();
    SceneAtmosphereData& atmosphere = scene.environmentSystem.atmospheres[background];
    Environment* const before = scene.environmentSystem.system.environments[background];
    scene.environmentSystem.system.environments[background] = &atmosphere.ibl;
    atmosphere.iblInstance = lamp;
    auto& light = const_cast<Emitter&>(static_cast<Emitter const&>(*lamp->material));

    // A light that lights the scene: the hit is the lighting environment's
    // fixed instance, with a plain context of its own.
    ImportanceNode* v = traceFromRoot(float2{0.05f, 0.05f});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeEmitter);
    EXPECT_EQ(v->flags, nodeEnvironment | nodeFrontFace);
    EXPECT_EQ(v->instanceIndex, 4u);
    EXPECT_EQ(v->instance, scene.instances.size > 4 ? scene.instances[4] : nullptr);
    EXPECT_EQ(v->material, lamp->material);
    ASSERT_NE(v->materialContext, nullptr);
    EXPECT_EQ(v->materialContext->hitFlags, 0u);
    EXPECT_EQ(v->environmentEmitterHit, 0);

    // One seen in another role only: the dome's own instance, flagged.
    light.lightFlags |= otherEnvironment;
    v = traceFromRoot(float2{0.05f, 0.05f});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags, nodeEnvironment | nodeFrontFace | nodeMissNoEmitter);
    EXPECT_EQ(v->instance, lamp);
    EXPECT_EQ(v->materialContext, nullptr);
    light.lightFlags &= ~std::uint16_t(otherEnvironment);

    atmosphere.iblInstance = nullptr;
    scene.environmentSystem.system.environments[background] = before;
}

TEST_F(AtlasVertices, VisibilityClassesOfLaterVertices)
{
    struct Case {
        float smoothness;
        bool reflection;
        std::uint16_t flags;
        Flags needed;
    };
    Case const cases[] = {
        {0.39999998f, true, nodeDiffuseBounce, instanceVisibleToIndirect},
        {-0.3f, true, nodeDiffuseBounce, instanceVisibleToIndirect},
        {0.5f, true, 0, 0},
        {0.73f, false, 0, 0},
        {0.8f, true, nodeSmoothReflection, instanceVisibleInReflection},
        {0.8f, false, nodeSmoothRefraction, instanceVisibleInRefraction},
        {-1.f, true, 0, 0},
    };
    for (Case const& k : cases) {
        SCOPED_TRACE(k.smoothness);
        back->flags |= instanceVisibleToIndirect | instanceVisibleInReflection | instanceVisibleInRefraction;
        ImportanceNode& p = surfaceParent(double3{0, 0, 0.5}, k.smoothness, k.reflection);
        ImportanceNode* v = solver->traceImportance(tree, p, random, wavelengths, branch);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->instance, back);
        EXPECT_EQ(v->flags & 0x00E0, k.flags);
        EXPECT_EQ(v->depth, k.smoothness == -1.f ? 2 : 3);
        if (k.needed == 0)
            continue;
        // Without the class's visibility the surface is skipped; the ray
        // leaves the scene.
        back->flags &= ~k.needed;
        p = surfaceParent(double3{0, 0, 0.5}, k.smoothness, k.reflection);
        v = solver->traceImportance(tree, p, random, wavelengths, branch);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->flags & nodeEnvironment, nodeEnvironment);
    }

    // After a bounce on an instance that casts no shadows, ordinary surfaces
    // are passed.
    back->flags |= instanceVisibleToIndirect;
    front->flags &= ~Flags(instanceCastShadows);
    ImportanceNode& p = surfaceParent(double3{0, 0, 0.5}, 0.2f, true);
    ImportanceNode* v = solver->traceImportance(tree, p, random, wavelengths, branch);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->flags & nodeEnvironment, nodeEnvironment);
    // Emitters are still reached: toward the lamp from behind the camera's
    // side of it.
    p = surfaceParent(double3{0, 0.4, -2.5}, 0.2f, true);
    v = solver->traceImportance(tree, p, random, wavelengths, branch);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeEmitter);
    EXPECT_EQ(v->instance, lamp);
}

TEST_F(AtlasVertices, MediumVerticesOnBothSides)
{
    SpecF sigma = specFilled(0.5f);
    SpecF scattering = specFilled(0.25f);
    ImportanceNode& p = surfaceParent(double3{0, 0, 0.5}, 0.3f, true);
    branch.nested.attenuation = &sigma;
    branch.nested.scattering = &scattering;
    Ray ray;
    p.generateRayUsingBranch(ray, branch);
    double const s = 0.2;
    SpecF const even = specFilled(0.125f);
    ImportanceNode* v = tree.generateNodeOnMedium(p, ray, Impact{}, branch, s, even);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeMedium);
    EXPECT_EQ(v->t, s);
    EXPECT_EQ(v->depth, 3);
    EXPECT_EQ(v->material, p.material);
    EXPECT_EQ(v->nestedDeferredIndex, noIndex);
    EXPECT_NEAR(v->position.z, ray.origin.z + s, 1e-12);
    ASSERT_NE(v->materialContext, nullptr);
    // T / (T sigma): the transmittance cancels against the stopping density.
    for (float w : v->throughput.v)
        EXPECT_NEAR(w, 2.f, 1e-5f);
    double const m = std::exp(-0.5 * s) * 0.5;
    EXPECT_NEAR(v->pdfArea.mantissa, m * branch.pdf / (s * s), 1e-6);

    // The light side takes no context.
    RadianceNode& lp = lightTree.nodes.data[0];
    lightTree.resetForSample(1);
    lp = RadianceNode{};
    lp.kind = nodeEmitter;
    lp.depth = 1;
    lp.throughput = specFilled(1.f);
    lp.pdfArea = PdfAreaProduct{1.0, 0};
    branch.origin = &lp;
    RadianceNode* lv = lightTree.generateNodeOnMedium(lp, ray, Impact{}, branch, s, even);
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->materialContext, nullptr);
    EXPECT_EQ(lv->depth, 2);
}

TEST_F(AtlasVertices, AMediumStopsItsBranchOnceAcrossHiddenSurfaces)
{
    // A grey scattering medium of extinction 1 between a vertex at z = -1
    // and the rectangles at z = 0 (hidden from the branch) and z = 1.
    SpecF sigma = specFilled(1.f);
    SpecF scattering = specFilled(0.5f);
    front->flags &= ~Flags(instanceVisibleToIndirect);
    ImportanceNode& p = surfaceParent(double3{0, 0, -1}, 0.3f, true);
    branch.nested.attenuation = &sigma;
    branch.nested.scattering = &scattering;
    // The free path drawn once: 1.5, past the hidden surface at 1 and short
    // of the one at 2.
    random.values = {1.0 - std::exp(-1.5)};
    random.drawn = 0;
    ImportanceNode* v = solver->traceImportance(tree, p, random, wavelengths, branch);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeMedium);
    EXPECT_NEAR(v->t, 1.5, 1e-9);
    EXPECT_EQ(random.drawn, 1u) << "passing the hidden surface draws no second free path";

    // A free path longer than the way to the surface: the surface vertex,
    // its throughput and density divided by the chance of getting there.
    random.values = {1.0 - std::exp(-2.5)};
    random.drawn = 0;
    p = surfaceParent(double3{0, 0, -1}, 0.3f, true);
    branch.nested.attenuation = &sigma;
    branch.nested.scattering = &scattering;
    v = solver->traceImportance(tree, p, random, wavelengths, branch);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeSurface);
    EXPECT_EQ(v->instance, back);
    EXPECT_NEAR(v->t, 2.0, 1e-6);
}

TEST_F(AtlasVertices, LightPathsStartOnEmittersAndEndAtThem)
{
    SceneRenderData const& data = kit->scene().renderData;
    EmitterSample s{};
    double rest = 0.0;
    InstanceEmitterData const* chosen = EmitterSampling::generateForTrace(data, s, rest, 0.3, double2{0.5, 0.5});
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(chosen->instance, lamp);
    lightTree.resetForSample(1);
    RadianceNode& e = lightTree.nodes.data[0];
    double3 tracePoint{0, 0, 0};
    NodeBranch b;
    ASSERT_TRUE(e.generateOnEmitter(b, tracePoint, lightTree.emitterSample, wavelengths, s, double2{0.5, 0.5}, 1.0));
    EXPECT_EQ(e.kind, nodeEmitter);
    EXPECT_EQ(e.depth, 1);
    EXPECT_EQ(e.instance, lamp);
    EXPECT_EQ(e.instanceIndex, lamp->index);
    EXPECT_EQ(e.pdfArea.mantissa, s.pdfArea);
    EXPECT_EQ(e.position.z, s.position.z);
    EXPECT_EQ(b.origin, &e);
    EXPECT_EQ(b.pdf, lightTree.emitterSample.pdf);
    EXPECT_GT(b.direction.z, 0.0);
    EXPECT_EQ(b.cosine, dot(b.direction, widen(e.geometricNormal)));
    EXPECT_EQ(b.nested.ior, &lightTree.iorVacuum);

    // The emission reaches the front rectangle: a light-side surface vertex.
    RadianceNode* v = solver->traceRadiance(lightTree, e, random, wavelengths, b, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, nodeSurface);
    EXPECT_EQ(v->instance, front);
    EXPECT_EQ(v->depth, 2);
    EXPECT_EQ(v->materialContext->pathFactor, 0.f);
    double const cosine = std::fabs(dot(widen(v->geometricNormal), b.direction));
    EXPECT_NEAR(v->pdfArea.mantissa / (s.pdfArea * b.pdf * cosine / (v->t * v->t)), 1.0, 1e-9);

    // Back toward the lamp the path ends: emitters are not light-side
    // vertices; nor is anything once the ray leaves the scene.
    NodeBranch up = b;
    up.origin = v;
    up.direction = double3{0, 0, -1};
    up.smoothness = 0.2f;
    EXPECT_EQ(solver->traceRadiance(lightTree, *v, random, wavelengths, up, nullptr), nullptr);
    up.direction = double3{1, 0, 0};
    EXPECT_EQ(solver->traceRadiance(lightTree, *v, random, wavelengths, up, nullptr), nullptr);
    EXPECT_EQ(lightTree.count, 2u);
    EXPECT_EQ(v->childCount, 0u);
}

// A ray that starts on a surface can find it again at no distance. Such a
// vertex would lie on its parent: on either side of the tree the path ends
// there, and no division by the distance is made. Before, the camera side
// divided by zero, and the render stopped on the floating-point error (the
// hall as imported, with the Atlas integrator, within 16 samples a pixel at
// 96 × 96).
TEST_F(AtlasVertices, AHitAtNoDistanceEndsThePathWithoutADivision)
{
    Impact impact;
    impact.element = 0;
    impact.instance = front->index;
    impact.normal = float3{0.f, 0.f, -1.f};
    Ray const ray{double3{0, 0, 0}, double3{0, 0, 1}};
    for (double const distance : {0.0, 1e-30}) {
        impact.distance = distance;
        ASSERT_TRUE(root(float2{4.f, 4.f}));
        std::feclearexcept(FE_ALL_EXCEPT);
        ImportanceNode& seen = tree.nodes.data[1];
        EXPECT_FALSE(seen.generateOnImpact(tree, random, wavelengths, kit->scene().view(), ray, impact)) << distance;
        EXPECT_EQ(seen.kind, nodeFailed) << distance;
        lightTree.resetForSample(1);
        RadianceNode& lit = lightTree.nodes.data[1];
        EXPECT_FALSE(lit.generateOnImpact(lightTree, random, wavelengths, kit->scene().view(), ray, impact))
            << distance;
        EXPECT_EQ(lit.kind, nodeFailed) << distance;
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW)) << distance;
    }
    // At a distance the hit stands, its distance taken from its parent.
    impact.distance = 0.5;
    ASSERT_TRUE(root(float2{4.f, 4.f}));
    tree.nodes.data[1].branch = branch;
    EXPECT_TRUE(tree.nodes.data[1].generateOnImpact(tree, random, wavelengths, kit->scene().view(), ray, impact));
    EXPECT_EQ(tree.nodes.data[1].kind, nodeSurface);
    EXPECT_GT(tree.nodes.data[1].inverseDistanceSquared, 0.0);
}

TEST(AtlasRadianceSample, ShadingNormalCorrectionIsBounded)
{
    atlas_test::SampleMaterial material;
    SpecF ior = specFilled(1.f);
    MaterialContext ctx{};
    ctx.opacity = 1.f;
    ctx.outerIor = &ior;
    RadianceNode v;
    v.kind = nodeSurface;
    v.material = &material;
    v.materialContext = &ctx;
    v.geometricNormal = float3{0.f, 0.f, 1.f};
    v.facingNormal = v.geometricNormal;
    material.next.pdf = 0.5;
    material.next.pdfReverse = 0.5;
    material.next.weight = specFilled(0.5f);
    material.next.weightReverse = specFilled(0.5f);
    material.next.smoothness = 0.3f;
    material.next.wavelengthIndex = NodeBranch::kAllLanes;

    struct Case {
        double3 arriving;
        float3 shading;
        double3 leaving;
        float factor;
    };
    double const r = 1.0 / std::sqrt(2.0);
    Case const cases[] = {
        // With the shading normal on the geometric one nothing changes.
        {double3{0, -r, -r}, float3{0.f, 0.f, 1.f}, double3{0, r, r}, 1.f},
        // Grazing the shading plane on the way out: the largest factor.
        {double3{0, 0, -1}, float3{0.f, 0.6f, 0.8f}, double3{0, -0.8, 0.6}, 64.f},
        // Grazing it on the way in: the smallest.
        {double3{0, 0.8, -0.6}, float3{0.f, 0.6f, 0.8f}, double3{0, 0, 1}, 0.015625f},
    };
    ScriptedRandom random;
    for (Case const& k : cases) {
        ctx.frame = TangentFrame(k.shading);
        v.branch.direction = normalize(k.arriving);
        double3 const w = normalize(k.leaving);
        TangentFrame const& f = ctx.frame;
        material.next.wi = double3{dot(widen(f.tangent), w), dot(widen(f.bitangent), w), dot(widen(f.normal), w)};
        MaterialSamplesBPT samples{};
        samples.randomManager = &random;
        v.sample(samples);
        ASSERT_EQ(samples.count, 1u);
        MaterialSampleBPT const& c = samples.samples[0];
        if (dot(w, widen(v.facingNormal)) < 1e-6) {
            EXPECT_EQ(c.pdf, 0.0) << "below the facing surface: no mirroring on the light side";
            continue;
        }
        EXPECT_NEAR(c.weight.v[0], 0.5f * k.factor, 1e-4f * k.factor);
        EXPECT_EQ(c.weightReverse.v[0], 0.5f);
    }
}

} // namespace
