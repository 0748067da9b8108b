// The scene's colour configuration: the settings texts, loading a
// configuration for the process (and falling back to the built-in one, said
// in the status text), and the colour-space menus of the node types refilled
// from it.

#include "nodes/colorspace_enums.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/qnd/qndparser.h"
#include "quelt_sdk/scene/scene.h"
#include "tests/quelt_sdk/colour/builtin_catalogues.h"
#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using nodelib_test::EnvOverride;
using nodelib_test::TempDir;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::ColorConfig;
using tq_test::LogCapture;
using Strings = std::vector<std::string>;

Strings strings(StringVector const& v)
{
    Strings out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

// A small configuration: "Linear" repeats a built-in name, "rgb" is one of the
// names left out, the others are offered after the three built-in ones.
char const* const kConfig = R"(ocio_profile_version: 2
roles:
  default: raw
  scene_linear: ACEScg
file_rules:
  - !<Rule> {name: Default, colorspace: default}
colorspaces:
  - !<ColorSpace>
    name: raw
    isdata: true
  - !<ColorSpace>
    name: Linear
  - !<ColorSpace>
    name: ACEScg
  - !<ColorSpace>
    name: rgb
  - !<ColorSpace>
    name: Film Log
)";

Strings const& kBuiltIn = colour_test::kStudioCatalogue;
Strings const kFromConfig{"linear", "sRGB", "Rec709", "raw", "ACEScg", "Film Log"};

Strings withAuto(Strings list)
{
    list.insert(list.begin(), "Auto");
    return list;
}

// The types whose "colorSpace" inputs get a menu, as the node library
// declares them; a bitmap texture derives from texture, not from fileTexture.
char const* const kTypes = R"({
    "libInfo": { "name": "Colour test", "prefix": "", "version": "1.0", "sdkVersion": "26.4.0.0" },
    "node": { "inputs": { "name": { "type": "string" } } },
    "settings": { "inputs": {
        "ocioConfig": { "type": "string", "value": "OCIO" },
        "colorSpace": { "type": "string", "value": "sRGB" } } },
    "texture": { "abstract": true },
    "fileTexture": { "bases": [ "texture" ], "inputs": { "colorSpace": { "type": "string", "value": "Auto" } } },
    "bitmapTexture": { "bases": [ "texture" ], "inputs": { "colorSpace": { "type": "string" } } },
    "renderPass": { "abstract": true, "inputs": { "colorSpace": { "type": "string", "value": "Auto" } } },
    "beautyPass": { "bases": [ "renderPass" ] },
    "lensLook": { "inputs": { "look": { "type": "object", "inputs": { "colorSpace": { "type": "string" } } } } }
})";

// The menus are found in the running process by name; a test program links
// the library statically and exports nothing, so the look-up is pointed at
// the same functions directly.
impl::EnumValuesFunction menus(String name, void*)
{
    struct Entry {
        char const* name;
        impl::EnumValuesFunction function;
    };
    static Entry const table[] = {
        {"settings_colorSpace_enumValues", &settings_colorSpace_enumValues},
        {"fileTexture_colorSpace_enumValues", &fileTexture_colorSpace_enumValues},
        {"renderPass_colorSpace_enumValues", &renderPass_colorSpace_enumValues},
        {"ocioDisplay_colorSpace_enumValues", &ocioDisplay_colorSpace_enumValues},
    };
    for (Entry const& entry : table) {
        if (name == entry.name)
            return entry.function;
    }
    return nullptr;
}

impl::EnumValuesFunction noMenus(String, void*)
{
    return nullptr;
}

class SceneColour : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodelib_test::writeFile(config, kConfig);
        nodelib_test::writeFile(broken, "ocio_profile_version: 2\ncolorspaces: [ {{{\n");
        ASSERT_TRUE(scene->parseDefs(kTypes));
        impl::g_enumValuesLookup = &menus;
    }
    void TearDown() override { impl::g_enumValuesLookup = saved; }

    // The texts of the menu of a type's input.
    Strings menu(char const* type, char const* input = "colorSpace") const
    {
        ifc::IInput* in = scene->findDefType(String(type))->inputNamed(String(input));
        Strings out;
        ifc::IAttrInfo* info = in ? in->info() : nullptr;
        for (unsigned long long i = 0, n = info ? info->enumItemCount() : 0; i < n; ++i) {
            ifc::IEnumItem* item = info->enumItem(i);
            EXPECT_EQ(item->intValue(), static_cast<long long>(i));
            out.push_back(item->strValue().buf());
        }
        return out;
    }
    void useConfig(std::string const& name)
    {
        scene->settings(true)->inputNamed(String("ocioConfig"))->setString(String(name.c_str()));
    }

    TempDir dir;
    std::string const config = dir / "test.ocio";
    std::string const broken = dir / "broken.ocio";
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    EnvOverride ocio{"OCIO", std::nullopt};
    impl::EnumValuesLookup const saved = impl::g_enumValuesLookup;
    tq::RefersTo<impl::Scene> ref{new impl::Scene()};
    impl::Scene* scene = ref.get();
};

TEST_F(SceneColour, DefaultsWithoutSettings)
{
    EXPECT_EQ(scene->settings(false), nullptr);
    EXPECT_EQ(std::string(scene->ocioConfig().buf()), "OCIO");
    EXPECT_EQ(std::string(scene->colorSpace().buf()), "sRGB");

    scene->settings(true)->inputNamed(String("colorSpace"))->setString(String());
    EXPECT_EQ(std::string(scene->colorSpace().buf()), "");
}

TEST_F(SceneColour, MenusFromTheConfiguration)
{
    useConfig(config);
    String const status = scene->applyOcioConfig();
    EXPECT_EQ(std::string(status.buf()),
              "Using specified OCIO config: " + std::string(tq::Path(String(config.c_str()), true).canonical().buf()));
    EXPECT_EQ(strings(ColorConfig::colorSpaces()), kFromConfig);
    EXPECT_EQ(menu("settings"), kFromConfig);
    EXPECT_EQ(menu("fileTexture"), withAuto(kFromConfig));
    EXPECT_EQ(menu("beautyPass"), withAuto(kFromConfig));
    EXPECT_EQ(menu("bitmapTexture"), kFromConfig);
    EXPECT_TRUE(menu("lensLook", "look").empty());
    EXPECT_TRUE(scene->findDefType(String("lensLook"))
                    ->inputNamed(String("look"))
                    ->inputNamed(String("colorSpace"))
                    ->info()
                    ->enumItemCount() == 0);

    // A node made before sees the new menu at once, keeping its value.
    ifc::INode* texture = scene->createNode(String("fileTexture"), String("t"), String());
    texture->inputNamed(String("colorSpace"))->setString(String("ACEScg"));
    useConfig("");
    scene->applyOcioConfig();
    EXPECT_EQ(texture->inputNamed(String("colorSpace"))->info()->enumItemCount(), kBuiltIn.size() + 1);
    String value;
    texture->inputNamed(String("colorSpace"))->getString(value, false, nullptr);
    EXPECT_EQ(std::string(value.buf()), "ACEScg");

    // The copy handed out is the caller's own.
    StringVector copy = ColorConfig::colorSpaces();
    copy.push_back(String("mine"));
    EXPECT_EQ(strings(ColorConfig::colorSpaces()), kBuiltIn);
}

// A scene holding the shared core definitions takes the menus into its own
// metadata of them: applying copies no definition, and the scene's nodes made
// before and after, its copies and its prototypes once handed out all show
// the items; other scenes keep the menus they had.
TEST_F(SceneColour, SharedDefinitionsTakeTheMenusInTheSceneAlone)
{
    using SceneRef = tq::RefersTo<impl::Scene>;
    auto const coreScene = [] {
        SceneRef scene(new impl::Scene());
        EXPECT_TRUE(scene.get()->loadDefs(String("load-core-nodes-only")));
        return scene;
    };
    auto const menuOf = [](ifc::INode* node) {
        Strings out;
        ifc::IAttrInfo* info = node ? node->inputNamed(String("colorSpace"))->info() : nullptr;
        for (unsigned long long i = 0, n = info ? info->enumItemCount() : 0; i < n; ++i)
            out.push_back(info->enumItem(i)->strValue().buf());
        return out;
    };
    auto const pass = [](impl::Scene* in, char const* name) {
        return in->createNode(String("beautyPass"), String(name), String());
    };
    EnvOverride named{"OCIO", config}; // the core types have no settings of their own for it
    auto const apply = [](impl::Scene* in) {
        long long const nodes = impl_nodeInstanceCount();
        in->applyOcioConfig();
        EXPECT_EQ(impl_nodeInstanceCount(), nodes); // no prototype was copied
    };
    Strings const applied = withAuto(kFromConfig);

    SceneRef const early = coreScene(); // a node of the type exists when applying
    ifc::INode* before = pass(early.get(), "before");
    apply(early.get());
    EXPECT_EQ(menuOf(before), applied);
    EXPECT_EQ(menuOf(pass(early.get(), "after")), applied);

    SceneRef const late = coreScene(); // none does, not even in a copy made next
    apply(late.get());
    SceneRef const copy(static_cast<impl::Scene*>(late.get()->clone()));
    EXPECT_EQ(menuOf(pass(copy.get(), "copied")), applied);
    EXPECT_EQ(menuOf(pass(late.get(), "made")), applied);
    EXPECT_EQ(menuOf(late.get()->findDefType(String("beautyPass"))), applied);
    EXPECT_EQ(menuOf(pass(late.get(), "owned")), applied);

    SceneRef const untouched = coreScene();
    EXPECT_NE(menuOf(pass(untouched.get(), "other")), applied);
    EXPECT_NE(menuOf(untouched.get()->findDefType(String("beautyPass"))), applied);
}

// Whatever is missing or broken, the built-in configuration is used and the
// status text says why; only a configuration that cannot be read is logged.
TEST_F(SceneColour, FallbackIsSaid)
{
    std::string const missing = dir / "missing.ocio";
    struct Case {
        std::string name;
        std::string message;
        std::size_t errors;
    };
    std::vector<Case> const cases = {
        {"OCIO", "'OCIO' env var not set, will use built-in color spaces.", 0},
        {"", "No OCIO config found, will use built-in color spaces.", 0},
        {missing, "'" + missing + "' env var not set, will use built-in color spaces.", 0},
        {"ocio://studio-config-latest", "Using specified OCIO config: ocio://studio-config-latest", 0},
        {broken,
         "Failed to load OCIO config " + std::string(tq::Path(String(broken.c_str()), true).canonical().buf()) +
             ", will use built-in color spaces.",
         1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ColorConfig::loadOcioConfig(String(config.c_str()));
        useConfig(c.name);
        LogCapture log;
        EXPECT_EQ(std::string(scene->applyOcioConfig().buf()), c.message);
        EXPECT_EQ(log.count(LogType::Warning), 0u);
        EXPECT_EQ(log.count(LogType::Error), c.errors);
        EXPECT_EQ(strings(ColorConfig::colorSpaces()), kBuiltIn);
        EXPECT_EQ(menu("fileTexture"), withAuto(kBuiltIn));
    }
}

// The OCIO variable names the configuration the default settings ask for.
TEST_F(SceneColour, DefaultNameReadsTheVariable)
{
    EnvOverride set{"OCIO", config};
    std::string const canonical = tq::Path(String(config.c_str()), true).canonical().buf();
    LogCapture log;
    EXPECT_EQ(std::string(scene->applyOcioConfig().buf()),
              "Using " + canonical + " according to the 'OCIO' env var.");
    EXPECT_EQ(menu("settings"), kFromConfig);
    EXPECT_EQ(log.count(), 0u);
}

TEST_F(SceneColour, MissingMenuFunctionsKeepTheItems)
{
    impl::g_enumValuesLookup = &noMenus;
    useConfig(config);
    LogCapture log;
    scene->applyOcioConfig();
    // settings, fileTexture, bitmapTexture, renderPass and beautyPass.
    EXPECT_EQ(log.count(LogType::Warning), 5u);
    EXPECT_TRUE(log.has(LogType::Warning, "Failed to find color space enum values function for fileTexture.colorSpace."));
    EXPECT_TRUE(menu("fileTexture").empty());
}

// Loading on one thread while another lists: every list a reader gets is
// whole, from one configuration or the other.
TEST_F(SceneColour, LoadingWhileListing)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            Strings const list = strings(ColorConfig::colorSpaces());
            if (list != kBuiltIn && list != kFromConfig)
                ++bad;
        }
    });
    for (int i = 0; i < 40; ++i) {
        useConfig(i % 2 ? config : std::string());
        scene->applyOcioConfig();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
