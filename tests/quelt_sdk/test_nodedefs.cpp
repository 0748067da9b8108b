// The core node-definition document compiled into the library: how it is
// handed out, its header, the order of its types, and that it loads.

#include "quelt_sdk/qnd/nodedefs.h"

#include "core/text/tq_string.h"
#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/handles/svg.h"

#include "nodelib_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::queltNodeDefs;
using tq::quelt_sdk::impl::Scene;

namespace {

// Every core node type, in the order the document lists them.
std::vector<std::string> const kCoreTypeOrder = {
    "node", "string", "smart", "maths", "random", "number", "randomNumber", "percent", "vectorToScalar",
    "scalarToVector", "rampInOut", "scalarOp", "vectorOp", "compare", "invert", "filterCaustics", "timeSpan",
    "dateTime", "decimalTime", "location", "solarContext", "renderFlags", "xform", "instancer", "reference",
    "geometry", "subdivision", "clipPlane", "mesh", "procedural", "disk", "polygon", "cylinder", "sphere", "spheres",
    "plane", "groundPlane", "terrain", "box", "grassPlane", "grass", "ribbon", "blobSystem", "modifier",
    "smoothNormals", "hair", "generator", "scatter", "camera", "lensFilter", "gratingFilter", "ndFilter", "region",
    "lens", "thinLens", "thickLens", "sensor", "light", "pointLight", "directionalLight", "sun", "spotLight",
    "areaLight", "iesLight", "dir", "path", "inputPath", "outputPath", "inputImagePath", "outputImagePath", "texform",
    "mayaTexform", "texture", "texture3d", "normalTexture", "rgbXform", "color", "colorRamp", "noise", "voronoi",
    "scratches", "flakes", "temperature", "spd", "fileTexture", "colorBlend", "bitmapTexture", "triplanar", "checker",
    "grid", "randomColor", "bumpMap", "normalMap", "displacementMap", "thicknessMap", "spectrum", "thinFilm",
    "scattering", "bevel", "material", "substrate", "surface", "medium", "complexIor", "layer", "sheet", "conductor",
    "dielectric", "orenNayar", "subsurface", "complexLayer", "complexSheet", "complexMaterial", "principled", "uber",
    "pbr", "volumetricMaterial", "blendMaterial", "quickMaterial", "lambert", "emitter", "emitterProjector", "glass",
    "water", "plastic", "urethane", "ceramic", "metal", "polypropylene", "carPaint", "refNode", "refMaterial",
    "environment", "colorDome", "imageDome", "skyDome", "postEffect", "sensorNoise", "filmGrain", "tonemapping",
    "falseColor", "reinhard", "aces", "filmicHable", "visionTone", "cameraResponse", "renderPass", "beautyPass",
    "alphaPass", "uvPass", "albedoPass", "materialPass", "objectPass", "zPass", "normalPass", "shadowPass",
    "tangentPass", "falsePass", "liveLights", "lightPass", "global", "state", "settings", "defaultUVs", "namedUV",
    "impactInfo", "beautyPassDev2", "beautyPassRireriDev"};

// The bytes are copied by pointer and size, so a NUL inside the document would survive into the
// string and can be searched for.
std::string documentText()
{
    auto const& bytes = queltNodeDefs();
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// The document's members in document order.
nlohmann::ordered_json document()
{
    // The document opens with a "//" line, which nlohmann's parser rejects by default, so the
    // comments are stripped first. The text passes through a C string here and would end at the
    // first NUL, which UnpackedOnceAndShared rules out. A syntax error throws and so fails the
    // calling test.
    String const text(documentText().c_str());
    return nlohmann::ordered_json::parse(text.stripComments().buf());
}

// The keys come in document order only because document() returns ordered_json; plain json would
// sort them, and the order test would then compare the wrong sequence.
std::vector<std::string> documentTypes()
{
    std::vector<std::string> types;
    // Held in a named variable because items() refers to the object it is called on; before C++23,
    // looping over document().items() directly would leave that reference dangling.
    nlohmann::ordered_json const doc = document();
    for (auto const& [key, value] : doc.items()) {
        // The header sits beside the types as a plain member. Left in, it would fail the order
        // test and make the count one larger than the scene's defCount().
        if (key != "libInfo")
            types.push_back(key);
    }
    return types;
}

TEST(CoreNodeDefs, UnpackedOnceAndShared)
{
    auto const* first = &queltNodeDefs();
    // The vector has its full size before a thread starts, so the captured slot references stay
    // valid. Each thread writes only its own slot, so no lock is needed.
    std::vector<tq::ds::Vector<unsigned char> const*> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &queltNodeDefs(); });
    // The slots may be read only after the joins, and destroying a thread that is still joinable
    // would end the process.
    for (auto& thread : threads)
        thread.join();
    for (auto const* other : seen)
        EXPECT_EQ(other, first);
    EXPECT_EQ(&queltNodeDefs(), first);
    EXPECT_EQ(first->data(), queltNodeDefs().data()); // never unpacked again

    std::string const text = documentText();
    // Fatal, because back() below needs a string that is not empty.
    ASSERT_GT(text.size(), 2u);
    // With position 0, rfind can match only at the very start, so 0 means the text begins with
    // "//".
    EXPECT_EQ(text.rfind("//", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST(CoreNodeDefs, Header)
{
    nlohmann::ordered_json const doc = document();
    // Both checks are fatal because begin().key() below needs an object with at least one member.
    ASSERT_TRUE(doc.is_object());
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.begin().key(), "libInfo");
    auto const& info = doc["libInfo"];
    // The version is pinned as a literal and must also appear twice in the document, so a version
    // change has to update the library, the document and this test together.
    std::string const sdk = tq::queltSdkVersion().toString(true).buf();
    EXPECT_EQ(sdk, "26.4.0.0");
    EXPECT_EQ(info["prefix"], "");
    EXPECT_EQ(info["version"], sdk);
    EXPECT_EQ(info["sdkVersion"], sdk);
    for (char const* key : {"name", "author", "description", "url", "svgIcon"})
        EXPECT_FALSE(info[key].get<std::string>().empty()) << key;

    // Text that is merely not empty could still be no usable drawing, so the icon is rendered once
    // at 64 by 64; the status text explains a failure.
    tq::quelt_sdk::Svg icon;
    EXPECT_TRUE(icon.render(64, 64, String(info["svgIcon"].get<std::string>().c_str()), 0, false))
        << str(icon.status());
}

// The document may leave out listed types but may not add or reorder any. "node", "string",
// "maths" gives places 0, 1, 3 and passes without "smart"; "maths" before "string" gives 3 then 1
// and fails. Since gaps pass, the types the scene needs are looked up separately at the end.
TEST(CoreNodeDefs, TypesComeInTheListedOrder)
{
    std::vector<std::string> const types = documentTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "node");
    size_t last = 0;
    for (std::string const& type : types) {
        auto const it = std::find(kCoreTypeOrder.begin(), kCoreTypeOrder.end(), type);
        ASSERT_NE(it, kCoreTypeOrder.end()) << type << " is no core type";
        size_t const place = static_cast<size_t>(it - kCoreTypeOrder.begin());
        // "node" is exempt because its place is 0 and last also starts at 0. The strict comparison
        // also rejects a type that directly repeats.
        EXPECT_TRUE(type == "node" || place > last) << type << " is out of order";
        last = place;
    }
    // The types the scene itself relies on are there.
    for (char const* needed : {"node", "xform", "camera", "renderPass", "beautyPass", "global", "state", "settings"})
        EXPECT_NE(std::find(types.begin(), types.end(), needed), types.end()) << needed;
}

TEST(CoreNodeDefs, LoadsIntoAScene)
{
    TempDir dir;
    // Points the user folder into the scratch directory, so the definition count below does not
    // depend on the machine's own. It is declared after dir and therefore undone before the folder
    // goes away.
    EnvOverride user("QUELT_USER_DIR", dir.dir("user"));
    tq::RefersTo<Scene> ref(new Scene());
    Scene* scene = ref.get();
    // Started after the scene is built, so only messages from loading are counted.
    LogCapture log;
    ASSERT_TRUE(scene->loadDefs("load-core-nodes-only"));
    EXPECT_EQ(log.count(tq::LogType::Error) + log.count(tq::LogType::Warning), 0u) << log.dump();

    std::vector<std::string> const types = documentTypes();
    // Equal counts together with the lookups below mean that each type was loaded and nothing else
    // was defined.
    EXPECT_EQ(scene->defCount(), types.size());
    for (std::string const& type : types) {
        auto* def = scene->findDefType(String(type.c_str()));
        ASSERT_NE(def, nullptr) << type;
        // These three inputs are required on every definition, abstract and internal ones
        // included.
        EXPECT_TRUE(def->hasInputNamed("name", AttrType::String)) << type;
        EXPECT_TRUE(def->hasInputNamed("_libID", AttrType::String)) << type;
        EXPECT_TRUE(def->hasInputNamed("_libPrefix", AttrType::String)) << type;
    }
    EXPECT_TRUE(scene->findDefType("global")->isInternal());
    EXPECT_TRUE(scene->findDefType("renderPass")->isAbstract());
    EXPECT_TRUE(scene->findDefType("path")->isAbstract());
    EXPECT_TRUE(scene->findDefType("beautyPass")->isTypeOf("renderPass"));
    EXPECT_TRUE(scene->findDefType("outputImagePath")->isTypeOf("path"));

    // What the scene's own roles read.
    auto* global = scene->findDefType("global");
    // The active state is the element of "states" at index "currentState", so both the names and
    // the types must match.
    EXPECT_TRUE(global->hasInputNamed("states", AttrType::Array));
    EXPECT_TRUE(global->hasInputNamed("currentState", AttrType::UInt));
    auto* state = scene->findDefType("state");
    EXPECT_TRUE(state->hasInputNamed("world", AttrType::Node));
    EXPECT_TRUE(state->hasInputNamed("settings", AttrType::Node));
    auto* settings = scene->findDefType("settings");
    for (char const* input : {"camera", "environment", "beautyPass", "defaultMaterial", "sun", "groundPlane",
                              "overrideMaterial"})
        EXPECT_TRUE(settings->hasInputNamed(input, AttrType::Node)) << input;
    EXPECT_TRUE(settings->hasInputNamed("extraPasses", AttrType::Array));
    auto* xform = scene->findDefType("xform");
    EXPECT_TRUE(xform->hasInputNamed("children", AttrType::Array));
    EXPECT_TRUE(xform->hasInputNamed("steps", AttrType::Array));
    EXPECT_TRUE(scene->findDefType("camera")->hasInputNamed("resolution", AttrType::Vec2));
}

} // namespace
