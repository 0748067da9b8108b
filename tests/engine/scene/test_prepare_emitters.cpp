// The walks of the render preparation over the instances: checks and their
// messages, object-ID colours, clip planes, emitter records and scene bounds,
// live-lights groups, and the placement of suns and directional lights.

#include "tests/engine/prepare_fixture.h"

#include "tests/support/log_capture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace prepare_test;
using tq::LogType;
using tq_test::LogCapture;

std::string display(Node const& node)
{
    // The characters are copied into a std::string, so the result does not depend on how long the
    // SDK string lives.
    return node.displayName().buf();
}

// ---- Checks ---------------------------------------------------------------------------

TEST_F(PrepareScene, CheckMessages)
{
    // The scene is built by a function and not stored ready-made, because each case runs on a
    // freshly set up fixture and its nodes must belong to that fixture's scene.
    struct Case {
        char const* name;
        // Builds the scene; returns the message expected (empty: none).
        std::function<std::string()> build;
    };
    std::vector<Case> const cases = {
        {"null element materials",
         [this]() {
             Node const parent = xform("nullParent");
             FakeSurface* s = fake(3);
             Instance* i = place(*s, &scene->fallbackMaterial, leafUnder(parent, "light", "nullLeaf"));
             // Two nulls side by side give one error, as the loop below expects. In
             // EachNullElementIsReported an emitter stands between two nulls and both are
             // reported. The message names the xform above the leaf.
             EXPECT_TRUE(i->materialsPerElement.create(2));
             i->materialsPerElement[0] = nullptr;
             i->materialsPerElement[1] = nullptr;
             return "Instance '" + display(parent) + "' contains a null material.";
         }},
        {"emitter element",
         [this]() {
             Node const parent = xform("multiParent");
             Node const light = make("emitter", "elementLight");
             FakeSurface* s = fake(2);
             Instance* i = place(*s, &scene->fallbackMaterial, leafUnder(parent, "light", "multiLeaf"));
             // The emitter is a per-element material, while the instance's single material is the
             // harmless fallback. The check must therefore look into the list.
             EXPECT_TRUE(i->materialsPerElement.create(1));
             i->materialsPerElement[0] = emitter(light);
             return "Emitter '" + display(light) + "' not supported on multi-material xform '" + display(parent) +
                    "'.";
         }},
        {"emitter past the element list",
         [this]() {
             Node const parent = xform("tailParent");
             Node const light = make("emitter", "tailLight");
             FakeSurface* s = fake(4);
             // Four elements but a list of one: elements 1 to 3 take the instance's single
             // material, which is the emitter here. A check that read the list alone would miss
             // it.
             Instance* i = place(*s, emitter(light), leafUnder(parent, "light", "tailLeaf"));
             EXPECT_TRUE(i->materialsPerElement.create(1));
             i->materialsPerElement[0] = &scene->fallbackMaterial;
             return "Emitter '" + display(light) + "' not supported on multi-material xform '" + display(parent) +
                    "'.";
         }},
        {"emitter on a proxy",
         [this]() {
             Node const light = make("emitter", "proxyLight");
             Node const geometry = make("lambert", "proxyGeometry");
             FakeSurface* s = fake();
             s->node = geometry;
             // Here the geometry rejects emission, so the message names the geometry's own node
             // instead of an xform.
             s->emissionUnsupported = true;
             place(*s, emitter(light));
             return "Emitter '" + display(light) + "' not supported on '" + display(geometry) + "'.";
         }},
        {"directional light on a zero scale",
         [this]() {
             Node const parent = xform("scaleParent");
             Node const light = make("directionalLight", "flatLight");
             FakeSurface* s = fake();
             Matrix4d zero = Matrix4d::identity();
             zero.m[0][0] = zero.m[1][1] = zero.m[2][2] = 0.0;
             Instance* i = place(*s, directional(light), leafUnder(parent, "light", "scaleLeaf"), zero);
             // A zero mean scale is what makes the light unacceptable. The next two cases set the
             // same value and pass, one because the light is a sun, the other because its geometry
             // accepts emission at any scale.
             i->meanScale = 0.f;
             return "Emitter '" + display(light) + "' not supported on non-uniformly scaled xform '" +
                    display(parent) + "'.";
         }},
        {"sun on a zero scale",
         [this]() {
             FakeSurface* s = fake();
             Instance* i = place(*s, directional(make("sun", "zeroSun")));
             i->meanScale = 0.f;
             return std::string();
         }},
        {"mesh-like geometry on a zero scale",
         [this]() {
             FakeSurface* s = fake();
             s->emissionAnyScale = true;
             Instance* i = place(*s, emitter(make("emitter", "meshLight")));
             i->meanScale = 0.f;
             return std::string();
         }},
        {"null single material",
         [this]() {
             // A null as the single material is allowed, unlike a null in the element list.
             place(*fake(), nullptr);
             return std::string();
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs these two once around the whole test, so the loop calls them itself to
        // give each case an empty scene. Ending on SetUp leaves a live fixture for the framework's
        // own TearDown.
        TearDown();
        SetUp();
        // The scene is built before the capture starts, so the counts cover messages from the
        // preparation alone.
        std::string const expected = c.build();
        LogCapture log;
        bool const ok = prepare();
        // The result and the log must agree: preparation fails exactly in the cases that expect a
        // message.
        EXPECT_EQ(ok, expected.empty());
        EXPECT_EQ(log.count(LogType::Error), expected.empty() ? 0u : 1u);
        if (!expected.empty()) {
            EXPECT_TRUE(log.has(LogType::Error, expected)) << expected;
        }
    }
}

TEST_F(PrepareScene, EachNullElementIsReported)
{
    Node const parent = xform("p");
    Node const light = make("emitter", "between");
    FakeSurface* s = fake(3);
    Instance* i = place(*s, &scene->fallbackMaterial, leafUnder(parent, "light", "leaf"));
    ASSERT_TRUE(i->materialsPerElement.create(3));
    i->materialsPerElement[0] = nullptr;
    // Separates the two nulls, so they cannot be taken for one run of the same material. Being an
    // emitter on a multi-material instance it draws an error of its own, so the count below is
    // limited to the null message.
    Emitter* between = emitter(light);
    i->materialsPerElement[1] = between;
    i->materialsPerElement[2] = nullptr;
    LogCapture log;
    EXPECT_FALSE(prepare());
    EXPECT_EQ(log.count(LogType::Error, "Instance '" + display(parent) + "' contains a null material."), 2u);
    // A failed check still leaves a fully prepared scene behind.
    EXPECT_GT(scene->renderData.sphereRadius, 0.0);
    // The emitter was still prepared although the checks had already failed, so the later steps do
    // not stop at the first error.
    EXPECT_EQ(between->needsPrepare, 0);
}

TEST_F(PrepareScene, ObjectIdColours)
{
    Node const a = xform("a");
    Node const b = xform("b");
    Node const tagged1 = xform("tagged1");
    Node const tagged2 = xform("tagged2");
    // The tag sits on the xform above the instance, not on the leaf. Both xforms carry the same
    // text, so their instances must share one colour although their paths differ.
    for (Node n : {tagged1, tagged2})
        n.createInput(String("_objectID"), tq::quelt_sdk::AttrType::String).set(String("same"));
    FakeSurface* s = fake();
    Path const pa = leafUnder(a, "light", "la");
    Instance* byPath = place(*s, nullptr, pa);
    Instance* byTag1 = place(*s, nullptr, leafUnder(tagged1, "light", "l1"));
    Instance* byTag2 = place(*s, nullptr, leafUnder(tagged2, "light", "l2"));
    // This instance and the next two must keep the colour they came with: one is fully
    // transparent, one has already been coloured and one has no visibility flags.
    Instance* clear = place(*s, nullptr, leafUnder(b, "light", "lb"));
    clear->color = float4{0, 0, 0, 0};
    Instance* coloured = place(*s, nullptr, leafUnder(b, "light", "lc"));
    coloured->color = float4{0.5f, 0, 0, 1};
    Instance* hidden = place(*s, nullptr, leafUnder(b, "light", "ld"), Matrix4d::identity(), 0);

    EXPECT_TRUE(prepare());
    // An untagged instance gets its colour from the hash of its full path, so the colour stays the
    // same as long as the path does.
    float4 const want = referenceColour(pa.hash());
    EXPECT_FLOAT_EQ(byPath->color.x, want.x);
    EXPECT_FLOAT_EQ(byPath->color.y, want.y);
    EXPECT_FLOAT_EQ(byPath->color.z, want.z);
    EXPECT_EQ(byPath->color.w, 1.f);
    // With a tag, the hash of the tag's text replaces that of the path.
    float4 const tagged = referenceColour(String("same").hash());
    for (Instance* i : {byTag1, byTag2}) {
        EXPECT_FLOAT_EQ(i->color.x, tagged.x);
        EXPECT_FLOAT_EQ(i->color.z, tagged.z);
    }
    EXPECT_EQ(clear->color.x, 0.f);
    EXPECT_EQ(coloured->color.x, 0.5f);
    EXPECT_EQ(coloured->color.y, 0.f);
    EXPECT_EQ(hidden->color.x, 0.f);
    // Instances are numbered by position.
    EXPECT_EQ(byTag2->index, 12u);
}

TEST_F(PrepareScene, ClipPlanesAreCountedHiddenAndRecordedInOrder)
{
    ClipPlane* first = scene->addClipPlane();
    ClipPlane* second = scene->addClipPlane();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->opaque = true;
    second->opaque = false;
    Matrix4d tilted = translation(1, 2, 3);
    tilted.m[0][2] = 2.0; // the z axis is recorded as it is, not normalised
    // Placed with no visibility flags and still expected in the table, as a clip plane is recorded
    // whether or not its instance is visible.
    place(*first, nullptr, Path(), tilted, 0);
    Instance* visible = place(*second, nullptr, Path(), translation(0, 0, -4));

    EXPECT_TRUE(prepare());
    // The second plane was placed visible, and the preparation takes that bit away so paths do not
    // hit the plane itself.
    EXPECT_EQ(visible->flags & instancePathVisible, 0u);
    ASSERT_EQ(scene->clipPlaneData.size, 2u);
    ClipPlaneFinal const& a = scene->clipPlaneData[0];
    ClipPlaneFinal const& b = scene->clipPlaneData[1];
    EXPECT_EQ(a.flags, 1);
    EXPECT_EQ(b.flags, 0);
    // The point is the matrix's translation, (1, 2, 3) for the first plane. The normal is its
    // third column, (2, 0, 1) after the change above.
    EXPECT_EQ(a.point.y, 2.f);
    EXPECT_EQ(a.normal.x, 2.f);
    EXPECT_EQ(a.normal.z, 1.f);
    EXPECT_EQ(b.point.z, -4.f);
    // Clip planes take no part in the bounds.
    EXPECT_EQ(scene->renderData.sphereBounds.max.x, 1.f);

    // Without clip planes the table is released.
    tq::ds::Vector<Intersector*> victims;
    victims.push_back(first);
    victims.push_back(second);
    // The same scene is prepared again, so the table must shrink from two entries to none, with
    // its storage released and not just its size reset.
    scene->removeIntersectors(victims);
    EXPECT_TRUE(prepare());
    EXPECT_EQ(scene->clipPlaneData.size, 0u);
    EXPECT_EQ(scene->clipPlaneData.data, nullptr);
}

// ---- Records and boxes ----------------------------------------------------------------

TEST_F(PrepareScene, EmptyOrLightOnlyScenesGetTheUnitBox)
{
    for (bool withLight : {false, true}) {
        SCOPED_TRACE(withLight);
        // The second round adds a light to the scene of the first instead of starting afresh. A
        // light does not count towards the sphere's box, so the same unit box is expected.
        if (withLight)
            place(*fake(), emitter());
        EXPECT_TRUE(prepare());
        SceneRenderData const& data = scene->renderData;
        EXPECT_EQ(data.sphereBounds.min.x, -1.f);
        EXPECT_EQ(data.sphereBounds.max.z, 1.f);
        EXPECT_EQ(data.sphereCentre.x, 0.0);
        // The box from -1 to 1 has a half-diagonal of sqrt(3), about 1.732. The radius is that
        // enlarged by a thousandth, about 1.734, so the corners lie inside the sphere.
        EXPECT_NEAR(data.sphereRadius, 1.001 * std::sqrt(3.0), 1e-6);
        EXPECT_NEAR(data.inverseSphereRadius * data.sphereRadius, 1.0, 1e-6);
        EXPECT_EQ(data.groupCount, 0u);
        EXPECT_EQ(data.sdkScene, scene->sdkScene);
    }
    // The emitter widens the other box.
    EXPECT_EQ(scene->renderData.bounds.min.x, -1.f);
}

TEST_F(PrepareScene, AFlatInstanceFarOutStillHasExtent)
{
    FakeSurface* plane = fake(1, Bbox{{0, -1, -1}, {0, 1, 1}});
    // Near 1e6 neighbouring floats are 0.0625 apart, so a tiny fixed margin added to x would be
    // rounded away and the box would stay flat. The widening has to grow with the coordinate.
    place(*plane, nullptr, Path(), translation(1e6, 0, 0));
    EXPECT_TRUE(prepare());
    Bbox const& b = scene->renderData.sphereBounds;
    EXPECT_LT(b.min.x, b.max.x);
    EXPECT_GE(b.max.x - b.min.x, 1e-16f);
    EXPECT_LE(b.max.x - b.min.x, 1.f);
    EXPECT_GT(scene->renderData.sphereRadius, 0.0);
    EXPECT_NEAR(scene->renderData.sphereCentre.x, 1e6, 1.0);
}

TEST_F(PrepareScene, BoxesAtInfinityAreLeftOut)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Taken into the union, this box would make the maximum infinite and the radius with it. The
    // ordinary surface placed next must decide the bounds alone.
    place(*fake(1, Bbox{{inf, inf, inf}, {inf, inf, inf}}), nullptr);
    place(*fake(), nullptr);
    EXPECT_TRUE(prepare());
    EXPECT_EQ(scene->renderData.sphereBounds.max.x, 1.f);
}

TEST_F(PrepareScene, EmitterRecordsAndWhatTheyWiden)
{
    Node const sunNode = make("sun", "sunA");
    Node const directionalNode = make("directionalLight", "dirB");
    CountingDisk* sunDisk = disk(Node());
    CountingDisk* dirDisk = disk(directionalNode);
    FakeSurface* area = fake(1, Bbox{{9, 9, 9}, {10, 10, 10}});
    FakeSurface* excluded = fake(1, Bbox{{-20, -20, -20}, {-19, -19, -19}});
    FakeSurface* ground = fake(1, Bbox{{0, 0, 0}, {1, 1, 1}});
    // An emitter that does not illuminate still gets a record, but in the excluded table and
    // without a list index.
    Emitter* off = emitter();
    off->lightFlags |= noIllumination;
    Emitter* source = emitter();
    source->lightFlags |= sourceUnitPlainColor;

    // The order of placement matters: the records must follow the order of the instances, with the
    // lamp between the two directional lights.
    place(*ground, nullptr);
    Instance* sun = place(*sunDisk, directional(sunNode));
    Instance* lamp = place(*area, source);
    Instance* dir = place(*dirDisk, directional(directionalNode));
    Instance* other = place(*excluded, off);
    // A light with no visibility flags gets no record in either table.
    Instance* formerLight = place(*fake(), emitter(), Path(), Matrix4d::identity(), 0);

    EXPECT_TRUE(prepare());
    SceneRenderData const& data = scene->renderData;
    ASSERT_EQ(data.emitters.size, 3u);
    ASSERT_EQ(data.excludedEmitters.size, 1u);
    struct Want {
        Instance* instance;
        std::uint32_t directional;
        std::uint32_t directionalIndex;
    };
    // The list index counts sampled emitters of both kinds, the directional index just the
    // directional ones. The second directional light is therefore number 2 in the list but number
    // 1 among its kind, and the lamp has no directional number.
    std::vector<Want> const wants = {{sun, 1, 0}, {lamp, 0, noRecordNumber}, {dir, 1, 1}};
    for (std::uint32_t k = 0; k < wants.size(); ++k) {
        SCOPED_TRACE(k);
        InstanceEmitterData const& r = data.emitters[k];
        EXPECT_EQ(r.instance, wants[k].instance);
        // The instance points straight into the table, so the link holds only as long as the
        // table's storage stays where it is.
        EXPECT_EQ(wants[k].instance->emitterData, &r);
        EXPECT_EQ(r.listIndex, k);
        EXPECT_EQ(r.directional, wants[k].directional);
        EXPECT_EQ(r.directionalIndex, wants[k].directionalIndex);
    }
    InstanceEmitterData const& x = data.excludedEmitters[0];
    EXPECT_EQ(x.instance, other);
    EXPECT_EQ(x.listIndex, noRecordNumber);
    EXPECT_EQ(other->emitterData, &x);
    EXPECT_EQ(formerLight->emitterData, nullptr);
    EXPECT_TRUE(data.hasSourceUnitEmitter);
    // Directional-light geometry leaves the partition and the boxes.
    EXPECT_TRUE(dirDisk->embreeExcluded);
    EXPECT_FALSE(sunDisk->embreeExcluded);
    // The sampled lamp widens only the box with emitters; the excluded one
    // widens neither.
    EXPECT_EQ(data.sphereBounds.max.x, 1.f);
    // The ground spans 0 to 1 and the lamp 9 to 10, so the box with emitters runs from 0 to 10 and
    // the sphere's box stops at 1. Had the excluded surface counted, the minimum would be -20.
    EXPECT_EQ(data.bounds.max.x, 10.f);
    EXPECT_EQ(data.bounds.min.x, 0.f);
    EXPECT_EQ(data.sphereBounds.min.x, 0.f);
    // Optimised once while recorded and once more while finished.
    EXPECT_EQ(area->optimized, 2);
    EXPECT_EQ(area->areas, 1);
    EXPECT_EQ(excluded->optimized, 1);
    EXPECT_EQ(excluded->areas, 1);
    EXPECT_FLOAT_EQ(data.emitters[1].sceneRadius, static_cast<float>(data.sphereRadius));

    // Hidden since the last preparation: no record any more.
    lamp->flags = 0;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(lamp->emitterData, nullptr);
    EXPECT_EQ(data.emitters.size, 2u);
    EXPECT_FALSE(data.hasSourceUnitEmitter);
}

// ---- Live lights ----------------------------------------------------------------------

class LiveLights : public PrepareScene {
protected:
    void SetUp() override
    {
        // The base class comes first, because making nodes and writing settings need the scene it
        // builds.
        PrepareScene::SetUp();
        dome = make("colorDome", "dome");
        setSetting("environment", dome);
        live = make("liveLights", "live");
        setSetting("liveLights", live);
    }
    // Each call appends one group, so the first call in a test makes group 0 and the second group
    // 1. Elements may be xforms, materials or the environment node.
    void group(std::vector<Node> const& elements)
    {
        tq::quelt_sdk::Input g = live.findInput("groups").appendElement();
        for (Node const& e : elements)
            g.input(String("elements")).appendElement().set(e);
    }
    // A null material node is fine when a test names the light by its xform alone.
    Instance* light(Node parent, Node material, char const* name)
    {
        Emitter* e = emitter(material);
        return place(*fake(), e, leafUnder(parent, "light", name));
    }
    // Valid after a preparation that recorded the instance; before that there is no record to
    // read.
    std::uint32_t groupOf(Instance const* i) const { return i->emitterData->liveGroup; }
    std::uint32_t environmentGroup(unsigned k) const
    {
        return scene->environmentSystem.system.environments[k]->liveGroup;
    }

    Node dome;
    Node live;
};

TEST_F(LiveLights, WithoutGroupsNothingIsMarked)
{
    Node const x = xform("x");
    Instance* a = light(x, Node(), "a");
    EXPECT_TRUE(prepare());
    EXPECT_EQ(scene->renderData.groupCount, 0u);
    EXPECT_EQ(groupOf(a), noRecordNumber);
    // An empty group must not switch grouping on. If it did, the unnamed light and domes would be
    // put into a rest group and the count would not stay at zero.
    group({}); // a group without elements is no group
    EXPECT_TRUE(prepare());
    EXPECT_EQ(scene->renderData.groupCount, 0u);
    EXPECT_EQ(environmentGroup(1), noRecordNumber);
}

TEST_F(LiveLights, OneXformAndTheRestGroup)
{
    Node const x = xform("x");
    Node const y = xform("y");
    Node const inner = xform("inner", x);
    Instance* underX = light(x, Node(), "a");
    Instance* deeper = light(inner, Node(), "b");
    Instance* elsewhere = light(y, Node(), "c");
    group({x});
    LogCapture log;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(groupOf(underX), 0u);
    // Only the transform right above an instance names it.
    EXPECT_EQ(groupOf(deeper), 1u);
    EXPECT_EQ(groupOf(elsewhere), 1u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(environmentGroup(k), 1u) << k;
    // Group 0 is the named one, and whatever no group claims goes into one extra group numbered
    // after it, here 1.
    EXPECT_EQ(scene->renderData.groupCount, 2u);
    EXPECT_EQ(log.count(LogType::Warning), 0u);
}

TEST_F(LiveLights, EverythingNamedNeedsNoRestGroup)
{
    Node const x = xform("x");
    Instance* a = light(x, Node(), "a");
    group({x, dome});
    EXPECT_TRUE(prepare());
    EXPECT_EQ(groupOf(a), 0u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(environmentGroup(k), 0u) << k;
    // The light and the dome are both claimed, so no extra group is added and the count equals the
    // number of groups given.
    EXPECT_EQ(scene->renderData.groupCount, 1u);
}

TEST_F(LiveLights, TheFirstClaimHolds)
{
    Node const x = xform("x");
    Node const material = make("emitter", "bulb");
    Instance* a = light(x, material, "a");
    group({x, x});
    // The light already belongs to group 0 through its xform when its material is named here,
    // which gives the warning. Repeating x, within the group or in a later one, gives none, so one
    // warning is expected in all.
    group({material, x});
    LogCapture log;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(groupOf(a), 0u);
    EXPECT_EQ(log.count(LogType::Warning), 1u);
    EXPECT_TRUE(log.has(LogType::Warning, "assigned to multiple Live Lights groups: " + display(material) + " (emitter)"));
    // Two named groups and the rest group, which exists because no group names the dome.
    EXPECT_EQ(scene->renderData.groupCount, 3u);
}

TEST_F(LiveLights, TheSameXformTwiceIsNoConflict)
{
    Node const x = xform("x");
    Instance* a = light(x, Node(), "a");
    group({x});
    group({x});
    LogCapture log;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(groupOf(a), 0u);
    EXPECT_EQ(log.count(LogType::Warning), 0u);
}

TEST_F(LiveLights, ASunMarksOnlyTheIlluminationSun)
{
    auto& atmospheres = scene->environmentSystem.atmospheres;
    Node const sun = make("sun", "sun");
    EmitterDirectional* sunLight = directional(sun);
    InstanceEmitterData records[2];
    CountingDisk* d = disk(Node());
    // Both instances carry the same light and so the same sun node. Only the atmosphere they are
    // attached to can tell them apart.
    Instance* suns[2] = {place(*d, sunLight), place(*d, sunLight)};
    // No preparation runs in this test, so the records the walk writes to are supplied by hand.
    suns[0]->emitterData = &records[0];
    suns[1]->emitterData = &records[1];
    group({sun});
    // The walk alone: the preparation would rebuild the fixed instances.
    scene->environmentSystem.set(*scene, Node(), Node(), flags);
    atmospheres[0].sunInstance = suns[0];
    atmospheres[1].sunInstance = suns[1];
    // The walk runs on the render data's scene handle, which the preparation would otherwise have
    // filled in.
    scene->renderData.sdkScene = scene->sdkScene;
    scene->assignLiveLightsGroups();
    // Atmosphere 1 holds the illumination sun, which takes group 0. The sun of atmosphere 0 stays
    // unmarked.
    EXPECT_EQ(records[1].liveGroup, 0u);
    EXPECT_EQ(records[0].liveGroup, noRecordNumber);
    atmospheres[0].sunInstance = atmospheres[1].sunInstance = nullptr;
}

// ---- Suns and directional lights ------------------------------------------------------

class Placement : public PrepareScene {
protected:
    // A scene whose bounds have half-diagonal h, seen from 2 units away.
    void sceneOf(float h)
    {
        // The box extends along x alone, so its half-diagonal is exactly h.
        place(*fake(1, Bbox{{-h, 0, 0}, {h, 0, 0}}), nullptr);
        cameraAt(2.f);
    }
    Instance* directionalLight(double sizeDegrees, CountingDisk*& geometry)
    {
        Node node = make("directionalLight", "dir");
        node.createInput(String("size"), tq::quelt_sdk::AttrType::Real).set(sizeDegrees);
        geometry = disk(node);
        // The offset of (5, 5, 5) is there to be replaced: a directional light's position comes
        // from the scene's size, not from its own transform.
        return place(*geometry, directional(node), Path(), translation(5, 5, 5));
    }
};

TEST_F(Placement, DistanceFollowsTheBoundsOrTheCamera)
{
    struct Case {
        float halfDiagonal;
        double distance;
    };
    // The distance is 1e5 times the larger of the half-diagonal and the camera's distance of 2.
    // With 10 against 2 the bounds win and give 1e6; with 1 against 2 the camera wins and gives
    // 2e5.
    for (Case c : {Case{10.f, 1e6}, Case{1.f, 2e5}}) {
        SCOPED_TRACE(c.halfDiagonal);
        TearDown();
        SetUp();
        sceneOf(c.halfDiagonal);
        CountingDisk* geometry = nullptr;
        Instance* light = directionalLight(1.0, geometry);
        EXPECT_TRUE(prepare());
        // The light moves along its negative z axis and its own offset is dropped, so x becomes 0.
        EXPECT_NEAR(light->matrix.m[2][3], -c.distance, c.distance * 1e-6);
        EXPECT_EQ(light->matrix.m[0][3], 0.0);
        // The reference stays, so every preparation places from it again.
        EXPECT_EQ(light->referenceMatrix.m[0][3], 5.0);
        // The disk must fill the angular size seen from the scene: the tangent of half the angle,
        // in radians, times the distance. One degree at 1e6 gives a radius of about 8727.
        double const radius = std::tan(0.5 * 0.017453292519943295) * c.distance;
        EXPECT_NEAR(geometry->radius, radius, radius * 1e-5);
        // The box has to be brought up to date with the new radius; the disk lies flat in its own
        // xy plane.
        EXPECT_EQ(geometry->bounds.max.y, geometry->radius);
        EXPECT_EQ(geometry->bounds.min.z, 0.f);
    }
}

TEST_F(Placement, AngularSizeIsClamped)
{
    struct Case {
        double size;
        double used;
    };
    // The size is held between 0.0001 and 120 degrees. Zero still yields a disk of radius about
    // 0.87 at this distance, and 200 is treated as 120, where the tangent of 60 degrees gives
    // about 1.73e6. Values in between pass unchanged.
    for (Case c : {Case{0.0, 0.0001}, Case{200.0, 120.0}, Case{30.0, 30.0}}) {
        SCOPED_TRACE(c.size);
        TearDown();
        SetUp();
        sceneOf(10.f);
        CountingDisk* geometry = nullptr;
        directionalLight(c.size, geometry);
        EXPECT_TRUE(prepare());
        double const radius = std::tan(0.5 * c.used * 0.017453292519943295) * 1e6;
        EXPECT_NEAR(geometry->radius, radius, radius * 1e-5);
    }
}

TEST_F(Placement, TheDefaultSunSizeAndAnUnchangedDisk)
{
    sceneOf(10.f);
    CountingDisk* geometry = disk(Node());
    // The atmosphere's sun, as initialised from a sun of the default size.
    EmitterDirectional* light = directional(Node());
    // Set by hand, because an emitter made from a null node does not count as a sun.
    light->isSun = true;
    Instance* sun = place(*geometry, light);
    EXPECT_TRUE(prepare());
    // With no size given the default angle of about 0.533 degrees applies, which makes a radius of
    // about 4649 at a distance of 1e6.
    double const radius = std::tan(0.5 * 0.5327457906377089 * 0.017453292519943295) * 1e6;
    EXPECT_NEAR(geometry->radius, radius, radius * 1e-5);
    EXPECT_TRUE(geometry->embreeDirty);
    // Cleared to see whether the second preparation sets it again. The radius comes out the same,
    // so the geometry must not be marked for a rebuild.
    geometry->embreeDirty = false;
    EXPECT_TRUE(prepare());
    EXPECT_FALSE(geometry->embreeDirty);
    // Two preparations with two optimisations each make four, and one area computation each makes
    // two.
    EXPECT_EQ(geometry->optimized, 4);
    EXPECT_EQ(geometry->areas, 2);
    (void)sun;
}

TEST_F(Placement, AnotherEnvironmentsSunIsPlacedButNotFinished)
{
    sceneOf(10.f);
    CountingDisk* geometry = disk(Node());
    EmitterDirectional* light = directional(Node());
    light->isSun = true;
    // The flag sends the light to the excluded table. It is still moved out to 1e6, but its
    // geometry is neither optimised nor measured, unlike the light without illumination in
    // EmitterRecordsAndWhatTheyWiden.
    light->lightFlags |= otherEnvironment;
    Instance* sun = place(*geometry, light, Path(), translation(1, 1, 1));
    EXPECT_TRUE(prepare());
    EXPECT_NEAR(sun->matrix.m[2][3], -1e6, 1.0);
    EXPECT_EQ(geometry->optimized, 0);
    EXPECT_EQ(geometry->areas, 0);
    EXPECT_EQ(scene->renderData.excludedEmitters.size, 1u);
}

TEST_F(Placement, WithoutACameraTheBoundsDecide)
{
    sceneOf(1.f);
    // sceneOf set a camera 2 units away, which would give 2e5. Without it the half-diagonal of 1
    // is left to decide and the distance falls to 1e5.
    scene->camera = nullptr;
    CountingDisk* geometry = nullptr;
    Instance* light = directionalLight(1.0, geometry);
    EXPECT_TRUE(prepare());
    EXPECT_NEAR(light->matrix.m[2][3], -1e5, 1.0);
}

} // namespace
