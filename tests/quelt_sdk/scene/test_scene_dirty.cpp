// The scene's dirty state, its hash of what the render depends on, and the
// list of nodes the state depends on.

#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace roles_test;

namespace {

// A renderable scene: global, state, world holding a mesh, settings with a
// camera and a material as default; and a texture nobody uses.
class DirtyScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene->defineCoreTypes();
        world = scene->world(true);
        settings = scene->settings(true);
        mesh = create("mesh", "cube");
        camera = create("camera");
        material = create("glass", "mat");
        unused = create("texture", "unused");
        ifc::IInput* children = input(world, "children");
        children->appendElement()->setNode(mesh);
        input(settings, "camera")->setNode(camera);
        input(settings, "defaultMaterial")->setNode(material);
        input(mesh, "size")->setReal(1.0);
        scene->clearNodeFlags();
    }

    ifc::INode* create(char const* type, char const* requested = "")
    {
        return scene->createNode(String(type), String(requested), String());
    }

    std::vector<std::string> ids(ifc::INodeIterator* it)
    {
        std::vector<std::string> out;
        for (ifc::INode* node = it->first(); node; node = it->next())
            out.push_back(str(node->id()));
        it->decRef();
        return out;
    }

    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    ifc::INode* world = nullptr;
    ifc::INode* settings = nullptr;
    ifc::INode* mesh = nullptr;
    ifc::INode* camera = nullptr;
    ifc::INode* material = nullptr;
    ifc::INode* unused = nullptr;
};

StringVector list(std::initializer_list<char const*> items)
{
    StringVector v;
    for (char const* item : items)
        v.push_back(String(item));
    return v;
}

} // namespace

TEST(SceneDirty, NewSceneIsDirtyAndHashesToZeroWithoutAState)
{
    SceneRef ref(new RoleScene());
    EXPECT_FALSE(ref.get()->isDirtyStateCached());
    EXPECT_FALSE(ref.get()->isDirty()); // nothing to depend on
    EXPECT_TRUE(ref.get()->isDirtyStateCached());
    EXPECT_EQ(ref.get()->hash(StringVector()), 0u);
}

TEST_F(DirtyScene, StateDependenciesEndWithGlobalAndState)
{
    std::vector<std::string> const all = ids(scene->stateDependencies(StringVector(), false));
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "global");
    EXPECT_EQ(all.back(), "state");
    for (char const* id : {"world", "settings", "cube", "camera", "mat"})
        EXPECT_NE(std::find(all.begin(), all.end(), id), all.end()) << id;
    EXPECT_EQ(std::find(all.begin(), all.end(), "unused"), all.end());

    EXPECT_EQ(ids(scene->stateDependencies(list({"material"}), true)), std::vector<std::string>({"mat"}));
    EXPECT_EQ(ids(scene->stateDependencies(list({"mesh", "state"}), false)),
              std::vector<std::string>({"cube", "state"}));

    // In dependency order the mesh comes before the world that holds it.
    std::vector<std::string> const ordered = ids(scene->stateDependencies(StringVector(), true));
    auto const at = [&ordered](char const* id) { return std::find(ordered.begin(), ordered.end(), id); };
    EXPECT_LT(at("cube"), at("world"));
}

TEST_F(DirtyScene, DirtyAnswerIsCachedUntilTheNextChange)
{
    EXPECT_FALSE(scene->isDirty());
    EXPECT_TRUE(scene->isDirtyStateCached());

    // A flag set behind the scene's back is not seen while the answer stands.
    static_cast<impl::Node*>(mesh)->m_dirty = true;
    EXPECT_FALSE(scene->isDirty());

    // Any change drops the cache, also on a node the state does not use; the
    // next question walks the dependencies again.
    input(unused, "scale")->setReal(3.0);
    EXPECT_FALSE(scene->isDirtyStateCached());
    EXPECT_TRUE(scene->isDirty());

    scene->clearNodeFlags();
    scene->setDirty();
    EXPECT_FALSE(scene->isDirty());

    static_cast<impl::Node*>(unused)->m_dirty = true;
    scene->setDirty();
    EXPECT_FALSE(scene->isDirty()); // the texture is not a dependency
}

TEST_F(DirtyScene, HashIsCachedPerExclusionList)
{
    unsigned long long const h = scene->hash(StringVector());
    EXPECT_NE(h, 0u);
    EXPECT_EQ(scene->rawHash(), h);
    EXPECT_EQ(scene->hash(StringVector()), h);

    // Another list computes again; the caller's list is left as it was.
    StringVector mine = list({"Bloom", "size"});
    unsigned long long const without = scene->hash(mine);
    EXPECT_NE(without, h); // the mesh's size is left out
    EXPECT_EQ(mine.size(), 2u);
    EXPECT_EQ(scene->hash(mine), without);
    EXPECT_EQ(scene->hash(StringVector()), h);

    // Values that change the development of the picture stay out.
    input(mesh, "bloom")->setReal(5.0);
    EXPECT_EQ(scene->rawHash(), ~0ull); // the change dropped the cache
    EXPECT_EQ(scene->hash(StringVector()), h);

    input(mesh, "size")->setReal(2.0);
    EXPECT_NE(scene->hash(StringVector()), h);

    // Unused nodes do not count.
    unsigned long long const now = scene->hash(StringVector());
    input(unused, "scale")->setReal(7.0);
    EXPECT_EQ(scene->hash(StringVector()), now);
}

// The hash folds the upstream nodes of the state in dependency order, then
// the settings' four links, one by one.
TEST_F(DirtyScene, HashCombinesDependenciesThenTheSettingsLinks)
{
    StringVector exclusions;
    for (char const* name : {"settings", "renderPass", "tonemapping", "lensFilter", "colorSpace", "iprDenoise",
                             "denoise", "denoiseImage", "denoiserTextureStrength", "bloom", "diffraction", "iso", "ev",
                             "exposureMode", "sharpness", "filters"})
        exclusions.push_back(String(name));
    auto combine = [](unsigned long long h, unsigned long long n) {
        return h ^ (n + 0x9e3779b9ull + (h << 6) + (h >> 2));
    };

    unsigned long long expected = 0;
    ifc::INodeIterator* deps = scene->state(false)->dependencies(true, false);
    for (ifc::INode* node = deps->first(); node; node = deps->next()) {
        if (node->isAbstract() || node->isInternal())
            continue;
        if (unsigned long long const n = node->hash(exclusions))
            expected = combine(expected, n);
    }
    deps->decRef();
    for (char const* name : {"camera", "environment", "defaultMaterial", "overrideMaterial"})
        expected = combine(expected, input(settings, name)->hash(exclusions));

    EXPECT_EQ(scene->hash(StringVector()), expected);
}
