// Node type conversion: the refusals, what a new node takes over (inputs,
// output connections, references anywhere in the scene, the main colour),
// principled back to pbr, and the undo step with its descriptions.

#include "convert_test_support.h"

#include "tests/quelt_sdk/scene_test_fakes.h"
#include "tests/support/log_capture.h"

#include <algorithm>

namespace {

using namespace convert_test;
using scene_test::RecordingObserver;
using tq::math::Rgbad;

class SceneConvert : public ConvertScene {
public:
    void SetUp() override
    {
        ConvertScene::SetUp();
        scene->subscribe(&observer);
    }
    void TearDown() override { scene->unsubscribe(&observer); }

    std::ptrdiff_t position(std::string const& event) const
    {
        auto const at = std::find(observer.events.begin(), observer.events.end(), event);
        return at == observer.events.end() ? -1 : at - observer.events.begin();
    }

    RecordingObserver observer;
};

TEST_F(SceneConvert, RefusalsChangeNothing)
{
    Node const on = make("testOrenNayar", "on");
    tq::RefersTo<impl::Scene> otherRef(new impl::Scene());
    ASSERT_TRUE(otherRef.get()->loadDefs(String("load-core-nodes-only")));
    ASSERT_TRUE(otherRef.get()->parseDefs(String(kConvertTypes)));
    Node const stranger(otherRef.get()->createNode("testOrenNayar", "stranger", String()));
    Node const loose = make("testOrenNayar", "loose");
    scene->disableUndo();
    scene->removeNode(loose.get()); // released, the handle keeps it
    scene->enableUndo();
    scene->clearUndo();
    observer.events.clear();

    struct Case {
        ifc::INode* node;
        char const* type;
        std::string message; // empty: none
    };
    std::string const ids = std::to_string(otherRef.get()->id()) + " in scene " + std::to_string(scene->id());
    std::vector<Case> const cases = {
        {nullptr, "testDielectric", "Cannot convert null node to type 'testDielectric'."},
        {stranger.get(), "testDielectric", "Cannot convert stranger from scene " + ids + "."},
        {loose.get(), "testDielectric", "Cannot convert loose, as it has no parent scene."},
        {on.get(), "nothing", "Cannot convert on to unknown node type 'nothing'."},
        {stranger.get(), "testOrenNayar", ""}, // already of the type, whatever its scene
    };
    for (Case const& c : cases) {
        tq_test::LogCapture log;
        ifc::INode* result = scene->convertNode(c.node, c.type);
        if (c.message.empty()) {
            EXPECT_EQ(result, c.node);
            EXPECT_EQ(log.count(tq::LogType::Error), 0u);
        } else {
            EXPECT_EQ(result, nullptr) << c.message;
            EXPECT_TRUE(log.has(tq::LogType::Error, c.message)) << c.message;
        }
    }
    EXPECT_EQ(scene->convertNode(on.get(), "testOrenNayar"), on.get());
    EXPECT_TRUE(observer.events.empty());
    EXPECT_TRUE(scene->undoList().empty());
    EXPECT_EQ(scene->nodeCount(), 1u);
}

// A Oren-Nayar material fed by a constant, with an ad hoc input, read by two
// users through its outputs and referred to alone, in an array and in an
// object.
TEST_F(SceneConvert, TheNewNodeTakesOverWhatTheTypesShare)
{
    Node on = make("testOrenNayar", "on");
    Node k = make("constant", "k");
    Node u1 = make("user", "u1");
    Node u2 = make("user", "u2");
    on.setDisplayName("Old display");
    on["reflectance"] = Rgbad{0.2, 0.3, 0.4, 1.0};
    on["reflectance"] |= k.output(String("outColor"));
    on["roughness"] = 0.7;
    on["onlyOld"] = 3.0;
    on["mode"] = String("fast");
    on["preview"]["xres"] = 512ll;
    on.createInput(String("extra"), AttrType::Real) = 5.0;
    on["extra"] |= k.output(String("out"));
    u1["c"] |= on.output(String("outColor"));
    u2["c"] |= on.output(String("outColor"));
    u1["r"] |= on.output(String("outOnly"));
    u1["mat"] = on;
    for (Node const& n : {on, k, on})
        u1["mats"].appendElement().set(n);
    u1["o"]["n"] = on;
    scene->clearUndo();
    observer.events.clear();

    Node const n(scene->convertNode(on.get(), "testDielectric"));
    ASSERT_FALSE(n.isNull());
    EXPECT_EQ(str(n.id()), "testDielectric");
    EXPECT_TRUE(node("on").isNull());
    EXPECT_EQ(str(n.displayName()), "Old display");

    // Inputs: shared and ad hoc ones come over, the old type's own do not,
    // nor the thumbnail; the main colour moves to the new colour input.
    EXPECT_EQ(in("testDielectric.transmittance").asRgba(), (Rgbad{0.2, 0.3, 0.4, 1.0}));
    EXPECT_TRUE(fedBy("testDielectric.transmittance", "k", "outColor"));
    EXPECT_DOUBLE_EQ(in("testDielectric.roughness").asReal(), 0.7);
    EXPECT_FALSE(n.hasInput(String("onlyOld"), AttrType::Null));
    EXPECT_DOUBLE_EQ(in("testDielectric.extra").asReal(), 5.0);
    EXPECT_TRUE(fedBy("testDielectric.extra", "k", "out"));
    EXPECT_EQ(in("testDielectric.mode").type(), AttrType::Int); // a string does not convert
    EXPECT_EQ(in("testDielectric.preview.xres").asInt(), 64);

    // Output connections move in order; one the new type lacks is cut.
    Output const outColor = n.output(String("outColor"));
    ASSERT_EQ(outColor.get()->inputCount(), 2u);
    EXPECT_EQ(outColor.get()->inputAt(0), in("u1.c").get());
    EXPECT_EQ(outColor.get()->inputAt(1), in("u2.c").get());
    EXPECT_FALSE(in("u1.r").connected());

    // References anywhere in the scene.
    for (char const* path : {"u1.mat", "u1.mats[0]", "u1.mats[2]", "u1.o.n"})
        EXPECT_EQ(in(path).asNode(), n) << path;
    EXPECT_EQ(in("u1.mats[1]").asNode(), k);

    // One event group: the conversion is told before the old node goes.
    EXPECT_EQ(observer.events.front(), "beginEvent");
    EXPECT_EQ(observer.events.back(), "endEvent");
    EXPECT_LT(position("added:testDielectric"), position("converted:on>testDielectric"));
    EXPECT_LT(position("converted:on>testDielectric"), position("removed:on"));

    ASSERT_EQ(scene->undoList().size(), 1u);
    EXPECT_EQ(str(scene->undoList()[0]), "Convert Old display to Oren Nayar");
    ASSERT_TRUE(scene->undo(1));
    EXPECT_EQ(str(scene->redoList()[0]), "Convert Old display to Dielectric");
    EXPECT_EQ(node("on"), on);
    EXPECT_TRUE(node("testDielectric").isNull());
    EXPECT_EQ(in("u1.mat").asNode(), on);
    EXPECT_TRUE(fedBy("u1.c", "on", "outColor"));
    EXPECT_TRUE(fedBy("u1.r", "on", "outOnly"));
}

// The main colour input: "color", "reflectance" or "transmittance" of type
// Rgba, in that order, else the colour of the "base" object; none for a pbr
// or a blend material.
TEST_F(SceneConvert, TheMainColourGoesWhereEachTypeKeepsIt)
{
    struct Case {
        char const* from;
        char const* fromColour; // "" for none
        char const* to;
        char const* toColour; // "" for none
    };
    Case const cases[] = {
        {"testOrenNayar", "reflectance", "testDielectric", "transmittance"},
        {"principled", "base.color", "testOrenNayar", "reflectance"},
        {"testDielectric", "transmittance", "uber", "base.color"},
        {"emitter", "color", "testDielectric", "transmittance"},
        {"odd", "reflectance", "emitter", "color"}, // a colour of another type is passed over
        {"testDielectric", "transmittance", "odd", "reflectance"},
        {"blendMaterial", "", "testDielectric", "transmittance"},
        {"pbr", "", "testDielectric", "transmittance"},
    };
    Rgbad const colour{0.5, 0.25, 0.125, 1.0};
    for (Case const& c : cases) {
        std::string const what = std::string(c.from) + " to " + c.to;
        Node old = make(c.from, "old");
        Node k = make("constant", "k");
        Node const fresh = make(c.to, "fresh");
        if (*c.fromColour) {
            Input in = old.findInput(String(c.fromColour));
            in = colour;
            in |= k.output(String("outColor"));
        }
        Node const n(scene->convertNode(old.get(), c.to));
        ASSERT_FALSE(n.isNull()) << what;
        Input const out = n.findInput(String(c.toColour));
        if (*c.fromColour) {
            EXPECT_EQ(out.asRgba(), colour) << what;
            EXPECT_TRUE(out.output() == k.output(String("outColor"))) << what;
        } else {
            EXPECT_EQ(out.asRgba(), fresh.findInput(String(c.toColour)).asRgba()) << what;
            EXPECT_FALSE(out.connected()) << what;
        }
        scene->clearNodes(false, StringVector());
    }
}

TEST_F(SceneConvert, PrincipledBackToPbrTakesTheNormalMapColourFileAndIor)
{
    Node p = make("principled", "p");
    Node nm = make("normalMap", "nm");
    Node ft = make("fileTexture", "ft");
    Node tf = make("texform", "tf");
    nm["flipGreen"] = true;
    nm["strength"] = 0.3;
    p["normal"] |= nm.output(String("outNormal"));
    ft.setPath(String("/textures/wood_color.png"));
    ft["uvCoord"] |= tf.output(String("outUV"));
    p["base"]["color"] |= ft.output(String("outColor"));
    p["specular"]["ior"] = 1.5;

    Node const n(scene->convertNode(p.get(), "pbr"));
    ASSERT_FALSE(n.isNull());
    EXPECT_TRUE(in("pbr.normalFlipGreen").asBool());
    EXPECT_DOUBLE_EQ(in("pbr.normalStrength").asReal(), 0.3);
    EXPECT_EQ(str(n.asPath()), str(ft.asPath()));
    EXPECT_TRUE(fedBy("pbr.uvCoord", "tf", "outUV"));
    EXPECT_DOUBLE_EQ(in("pbr.specularity").asReal(), 0.5);
    // Shared by both types, but a pbr material makes its own normals.
    EXPECT_FALSE(in("pbr.normal").connected());
}

} // namespace
