// The beauty pass and the environment a scene made from a model gets: added
// only when missing, and bound to the settings.

#include "import_test_support.h"

#include "quelt_sdk/handles/quelt_scene_input.h"

namespace {

using import_test::ImportTest;
using tq::String;
using tq::quelt_sdk::Node;

class SceneDefaults : public ImportTest {
protected:
    // A new scene of the core definitions, and a run that makes it.
    void reset()
    {
        scene = tq::quelt_sdk::Scene();
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        phase = importer(folder / "model.obj", false);
    }
    Node make(char const* type, char const* name)
    {
        return scene.createNode(String(type), String(name), String(name));
    }
    // An xform below the world, holding the node.
    Node placed(Node child)
    {
        Node xform = scene.createNode(String("xform"), String(), String());
        xform.parentTo(scene.world(true));
        if (child)
            child.parentTo(xform);
        return xform;
    }

    std::unique_ptr<tq::quelt_sdk::Importer> phase;
};

TEST_F(SceneDefaults, ABeautyPassIsMadeAndBoundOnlyWhenTheSettingsHaveNone)
{
    enum class Start { noSettings, noPass, otherType, pass };
    for (Start const start : {Start::noSettings, Start::noPass, Start::otherType, Start::pass}) {
        SCOPED_TRACE(static_cast<int>(start));
        reset();
        Node existing;
        if (start != Start::noSettings)
            scene.settings(true);
        if (start == Start::otherType) {
            // As a file can hold it: the handle itself refuses a node the
            // input does not accept.
            scene.settings(true)[String("beautyPass")].get()->setNode(make("xform", "notAPass").get());
            ASSERT_EQ(scene.settings(false)[String("beautyPass")].asNode().type(), String("xform"));
        }
        if (start == Start::pass) {
            existing = make("beautyPass", "mine");
            scene.settings(true)[String("beautyPass")] = existing;
        }
        phase->ensureBeautyPass();
        Node const pass = scene.beautyPass();
        ASSERT_TRUE(pass);
        EXPECT_EQ(scene.nodes(String("beautyPass"), false).size(), 1u);
        if (start == Start::pass) {
            EXPECT_EQ(pass, existing);
        } else {
            EXPECT_EQ(pass.id(), String("beautyPass"));
            EXPECT_EQ(scene.settings(false)[String("beautyPass")].asNode(), pass);
        }
    }
}

// Only what the state reaches counts: an xform's own emitter material or a
// light of any type. Without one a sky dome takes the environment's place.
TEST_F(SceneDefaults, ASkyDomeIsMadeWhenNothingTheStateReachesGivesLight)
{
    enum class Light { none, emitterOnXform, lightNode, emitterElsewhere, imageDome, unplacedLight };
    struct Case {
        char const* what;
        Light light;
        bool sky;
    };
    Case const cases[] = {
        {"nothing", Light::none, true},
        {"an emitter on an xform", Light::emitterOnXform, false},
        {"a point light", Light::lightNode, false},
        {"an emitter the settings override with", Light::emitterElsewhere, true},
        {"an image dome and no light", Light::imageDome, true},
        {"a light no path reaches", Light::unplacedLight, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        placed(Node()); // the world holds something either way
        switch (c.light) {
        case Light::none:
            break;
        case Light::emitterOnXform:
            placed(Node())[String("material")] = make("emitter", "glow");
            break;
        case Light::lightNode:
            placed(make("pointLight", "bulb"));
            break;
        case Light::emitterElsewhere:
            scene.settings(true)[String("overrideMaterial")] = make("emitter", "glow");
            break;
        case Light::imageDome:
            scene.settings(true)[String("environment")] = make("imageDome", "dome");
            break;
        case Light::unplacedLight:
            make("pointLight", "bulb");
            break;
        }
        phase->ensureEnvironment();
        std::size_t const skies = scene.nodes(String("skyDome"), false).size();
        EXPECT_EQ(skies, c.sky ? 1u : 0u);
        if (c.sky) {
            Node const environment = scene.environment();
            EXPECT_EQ(environment.id(), String("skyDome"));
            EXPECT_EQ(environment.type(), String("skyDome"));
        }
        if (c.light == Light::emitterElsewhere) {
            EXPECT_EQ(scene.settings(false)[String("overrideMaterial")].asNode().type(), String("emitter"))
                << "the emitter was on the state's list";
        }
    }
}

} // namespace
