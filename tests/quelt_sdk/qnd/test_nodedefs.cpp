// The core node-definition document compiled into the library: how it is
// handed out, its header, the order of its types, and that it loads.

#include "quelt_sdk/qnd/nodedefs.h"

#include "core/text/tq_string.h"
#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/handles/svg.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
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

// Copies the bytes with their explicit length, so a zero byte inside the document would survive
// here and be found by the check in UnpackedOnceAndShared.
std::string documentText()
{
    auto const& bytes = queltNodeDefs();
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// The document's members in document order.
nlohmann::ordered_json document()
{
    // Going through c_str() ends the text at the first zero byte, so parsing relies on the
    // document having none.
    String const text(documentText().c_str());
    // The document carries comments, which the JSON parser does not accept by default, so they are
    // stripped first. The ordered variant keeps members as written; the ordinary json type would
    // sort them by key and make the order tests meaningless.
    return nlohmann::ordered_json::parse(text.stripComments().buf());
}

// Lists the type names by reading the document itself, independently of the scene's loader, so
// that tests can compare the two. The libInfo member is the header and not a type.
std::vector<std::string> documentTypes()
{
    std::vector<std::string> types;
    nlohmann::ordered_json const doc = document();
    for (auto const& [key, value] : doc.items()) {
        if (key != "libInfo")
            types.push_back(key);
    }
    return types;
}

// A scene that loaded the core document alone, with a user folder of its own.
struct CoreScene {
    // Declaration order is the set-up order: the directory, the user override that points into it,
    // the scene, and last the load that uses all of them.
    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    tq::RefersTo<Scene> ref{new Scene()};
    Scene* scene = ref.get();
    // A member initializer cannot stop a test, so the result is stored. A test using CoreScene
    // asserts it first, because the lookups that follow dereference definitions without a null
    // check.
    bool loaded = scene->loadDefs("load-core-nodes-only");
};

TEST(CoreNodeDefs, UnpackedOnceAndShared)
{
    auto const* first = &queltNodeDefs();
    // Sized in advance because each thread holds a reference to its own element; growing the
    // vector while they run would leave those references dangling.
    std::vector<tq::ds::Vector<unsigned char> const*> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &queltNodeDefs(); });
    // All threads are joined before the results are read, so the plain pointers need no locking.
    for (auto& thread : threads)
        thread.join();
    for (auto const* other : seen)
        EXPECT_EQ(other, first);
    EXPECT_EQ(&queltNodeDefs(), first);
    EXPECT_EQ(first->data(), queltNodeDefs().data()); // never unpacked again

    std::string const text = documentText();
    // An ASSERT, since back() on an empty string is undefined.
    ASSERT_GT(text.size(), 2u);
    // rfind with position 0 can match nowhere but at the start, so this checks that the document
    // opens with a comment.
    EXPECT_EQ(text.rfind("//", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

TEST(CoreNodeDefs, Header)
{
    nlohmann::ordered_json const doc = document();
    ASSERT_TRUE(doc.is_object());
    // begin().key() below needs at least one member, so an empty object has to end the test here.
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.begin().key(), "libInfo");
    auto const& info = doc["libInfo"];
    std::string const sdk = tq::queltSdkVersion().toString(true).buf();
    // The version is pinned as a literal as well as compared with the header. Raising the SDK
    // version therefore means changing this line together with the document's version and
    // sdkVersion.
    EXPECT_EQ(sdk, "26.4.0.0");
    EXPECT_EQ(info["prefix"], "");
    EXPECT_EQ(info["version"], sdk);
    EXPECT_EQ(info["sdkVersion"], sdk);
    for (char const* key : {"name", "author", "description", "url", "svgIcon"})
        EXPECT_FALSE(info[key].get<std::string>().empty()) << key;

    tq::quelt_sdk::Svg icon;
    // Rendering the icon at 64 by 64 proves that the text is usable SVG and not just non-empty; on
    // failure the status tells why.
    EXPECT_TRUE(icon.render(64, 64, String(info["svgIcon"].get<std::string>().c_str()), 0, false))
        << str(icon.status());
}

// Checks that the document's types are a subsequence of kCoreTypeOrder: gaps are accepted here,
// but unknown, repeated or misplaced types are not. HoldsEveryCoreTypeInOrder closes the gaps by
// asking for equality.
TEST(CoreNodeDefs, TypesComeInTheListedOrder)
{
    std::vector<std::string> const types = documentTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "node");
    size_t last = 0;
    for (std::string const& type : types) {
        auto const it = std::find(kCoreTypeOrder.begin(), kCoreTypeOrder.end(), type);
        // Stops before the position is computed, since end() would yield an index past the list
        // that looks like a valid place.
        ASSERT_NE(it, kCoreTypeOrder.end()) << type << " is no core type";
        size_t const place = static_cast<size_t>(it - kCoreTypeOrder.begin());
        // Places must rise strictly, which also catches a type listed twice. The first type needs
        // the exemption: node has place 0, and 0 > 0 is false. From then on it works by itself:
        // string has place 1 and passes because 1 > 0.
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
    EnvOverride user("QUELT_USER_DIR", dir.dir("user"));
    tq::RefersTo<Scene> ref(new Scene());
    Scene* scene = ref.get();
    LogCapture log;
    ASSERT_TRUE(scene->loadDefs("load-core-nodes-only"));
    EXPECT_EQ(log.count(tq::LogType::Error) + log.count(tq::LogType::Warning), 0u) << log.dump();

    std::vector<std::string> const types = documentTypes();
    // As many definitions as the document has types, so none was dropped and the loader added none
    // of its own.
    EXPECT_EQ(scene->defCount(), types.size());
    for (std::string const& type : types) {
        auto* def = scene->findDefType(String(type.c_str()));
        ASSERT_NE(def, nullptr) << type;
        // Every type, whatever its bases, must offer these three string inputs.
        EXPECT_TRUE(def->hasInputNamed("name", AttrType::String)) << type;
        EXPECT_TRUE(def->hasInputNamed("_libID", AttrType::String)) << type;
        EXPECT_TRUE(def->hasInputNamed("_libPrefix", AttrType::String)) << type;
    }
    EXPECT_TRUE(scene->findDefType("global")->isInternal());
    EXPECT_TRUE(scene->findDefType("renderPass")->isAbstract());
    EXPECT_TRUE(scene->findDefType("path")->isAbstract());
    EXPECT_TRUE(scene->findDefType("beautyPass")->isTypeOf("renderPass"));
    // isTypeOf looks through the whole ancestry and not just at the direct base: complexIor, for
    // example, counts as both an inputPath and a path further down.
    EXPECT_TRUE(scene->findDefType("outputImagePath")->isTypeOf("path"));

    // What the scene's own roles read.
    auto* global = scene->findDefType("global");
    // The type of the input is part of the check: an input with the right name but another type
    // would not satisfy hasInputNamed.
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

// The lobe materials and their bases: the type graph the engine's type tests
// walk, and the inputs and defaults the lobes read from the nodes.
TEST(CoreNodeDefs, LobeMaterialsDeclareWhatTheLobesRead)
{
    // One scene serves the whole test. Definitions are only read, and each default is taken from a
    // node made for that purpose, so the checks do not influence each other.
    CoreScene core;
    ASSERT_TRUE(core.loaded);
    Scene* scene = core.scene;

    struct Kinship {
        char const* type;
        std::vector<char const*> is;
        std::vector<char const*> isNot;
    };
    // A type may have several bases, and the negative column keeps the families apart. A conductor
    // is a substrate and a surface but no medium, while a dielectric is all three. A layer is a
    // surface and a medium without being a material; sheet adds the material.
    Kinship const kinships[] = {
        {"substrate", {"material"}, {"surface", "medium", "layer"}},
        {"conductor", {"substrate", "surface", "material"}, {"medium", "layer", "complexIor"}},
        {"dielectric", {"substrate", "surface", "medium", "material"}, {"layer", "complexIor"}},
        {"orenNayar", {"substrate", "material"}, {"surface", "medium"}},
        {"subsurface", {"substrate", "material"}, {"surface", "medium"}},
        {"layer", {"surface", "medium"}, {"material", "substrate"}},
        {"sheet", {"layer", "surface", "medium", "material"}, {"substrate"}},
        {"complexIor", {"texture", "inputPath", "path"}, {"material"}},
        {"complexMaterial", {"substrate", "surface", "complexIor", "material", "inputPath"}, {"medium", "layer"}},
    };
    for (Kinship const& k : kinships) {
        auto* def = scene->findDefType(String(k.type));
        ASSERT_NE(def, nullptr) << k.type;
        for (char const* base : k.is)
            EXPECT_TRUE(def->isTypeOf(String(base))) << k.type << " is " << base;
        for (char const* other : k.isNot)
            EXPECT_FALSE(def->isTypeOf(String(other))) << k.type << " is no " << other;
    }
    // Abstract types stand for families in type tests; the ones listed after them are concrete,
    // and the code below creates nodes of most of those.
    for (char const* abstract : {"texture", "substrate", "surface", "medium"})
        EXPECT_TRUE(scene->findDefType(String(abstract))->isAbstract()) << abstract;
    for (char const* concrete : {"complexIor", "layer", "sheet", "conductor", "dielectric", "orenNayar", "subsurface",
                                 "complexMaterial"})
        EXPECT_FALSE(scene->findDefType(String(concrete))->isAbstract()) << concrete;

    // Defaults as a node of the type starts with them; a redeclared input
    // keeps its base's limits.
    struct Default {
        char const* type;
        char const* input;
        double value;
    };
    // The same input may start differently in each type, so rows are keyed by both names.
    // Roughness is 80 for conductor, 0 for dielectric and 15 for complexMaterial. A sheet is a
    // layer, yet its ior is 1.51 where the layer's is 1.35, so the derived declaration has to win
    // over the base.
    Default const reals[] = {
        {"conductor", "roughness", 80},       {"dielectric", "roughness", 0},   {"complexMaterial", "roughness", 15},
        {"dielectric", "anisotropy", 0},      {"dielectric", "rotation", 0},    {"dielectric", "ior", 1.51},
        {"layer", "ior", 1.35},               {"sheet", "ior", 1.51},           {"dielectric", "abbe", 59},
        {"dielectric", "depth", 3},           {"layer", "depth", 3},            {"layer", "surfaceOpacity", 100},
        {"orenNayar", "gd", 0},
        {"subsurface", "scale", 0.1},         {"subsurface", "anisotropy", 0},
    };
    int n = 0;
    // Creates a fresh node on every call, named n0, n1, n2 and so on from the shared counter so
    // that names never repeat. Nothing sets an input on it, so what is read back is the type's
    // default.
    auto make = [&](char const* type) {
        String const name(("n" + std::to_string(n++)).c_str());
        return tq::quelt_sdk::Node(scene->createNode(String(type), name, String()));
    };
    for (Default const& d : reals) {
        tq::quelt_sdk::Node const node = make(d.type);
        ASSERT_FALSE(node.isNull()) << d.type;
        tq::quelt_sdk::Input const in = node.findInput(String(d.input));
        EXPECT_FALSE(in.isNull()) << d.type << "." << d.input;
        // The comparison allows 4 units in the last place of a double. A default that had passed
        // through single precision, such as 1.51 or 0.1, would be off by far more and fail.
        EXPECT_DOUBLE_EQ(in.asReal(), d.value) << d.type << "." << d.input;
    }
    using Rgba = tq::math::Rgbad;
    struct Colour {
        char const* type;
        char const* input;
        Rgba value;
    };
    // Colours are stated with their alpha, which must come out as 1 even though these inputs are
    // about the three colour components.
    Colour const colours[] = {
        {"conductor", "reflectance", Rgba{0.5, 0.5, 0.5, 1}}, {"orenNayar", "reflectance", Rgba{0.5, 0.5, 0.5, 1}},
        {"dielectric", "transmittance", Rgba{0.9, 0.9, 0.9, 1}}, {"layer", "transmittance", Rgba{1, 1, 1, 1}},
        {"subsurface", "color", Rgba{1, 1, 1, 1}},            {"subsurface", "radius", Rgba{1, 1, 1, 1}},
    };
    for (Colour const& c : colours)
        EXPECT_EQ(make(c.type).findInput(String(c.input)).asRgba(), c.value) << c.type << "." << c.input;

    // Both are substrates, yet the priorities differ, so the value has to be checked per type and
    // not once for the family.
    EXPECT_EQ(make("dielectric").findInput(String("priority")).asInt(), 1);
    EXPECT_EQ(make("conductor").findInput(String("priority")).asInt(), 0);
    tq::quelt_sdk::Node const glass = make("dielectric");
    EXPECT_FALSE(glass.findInput(String("dispersion")).asBool());
    // complexMaterial is no medium and so no dielectric; its dispersion switch is checked
    // separately for that reason.
    EXPECT_FALSE(make("complexMaterial").findInput(String("dispersion")).asBool());
    EXPECT_TRUE(make("layer").findInput(String("multiScattering")).asBool());
    EXPECT_TRUE(make("sheet").findInput(String("multiScattering")).asBool());
    EXPECT_EQ(str(make("layer").findInput(String("mediumOpacity")).asString()), "inherit");
    tq::quelt_sdk::Node const measured = make("complexIor");
    EXPECT_FALSE(measured.findInput(String("ignoreK")).asBool());
    EXPECT_EQ(str(measured.findInput(String("type")).asString()), "gold");
    EXPECT_EQ(str(measured.findInput(String("ext")).asString()), ".txt");
    for (char const* output : {"outIorN", "outIorK", "outValue", "outColor", "outHaveTabulatedData"})
        EXPECT_FALSE(measured.output(String(output)).isNull()) << output;
    // These inputs refer to other nodes, so there is no number to compare; being declared with the
    // Node type is what matters.
    for (char const* input : {"thinFilm", "scattering", "layer"})
        EXPECT_TRUE(scene->findDefType("dielectric")->hasInputNamed(String(input), AttrType::Node)) << input;

    // Limits, a redeclared input keeping those of its base.
    struct Limits {
        char const* type;
        char const* input;
        double min, max;
    };
    // Pairs with the defaults above: every default listed for one of these inputs lies within its
    // limits, for example a dielectric's ior of 1.51 between 0.1 and 20. The anisotropy range of
    // subsurface is signed, from -1 to 1.
    Limits const limits[] = {
        {"conductor", "roughness", 0, 100},  {"complexMaterial", "roughness", 0, 100}, {"dielectric", "abbe", 5, 100},
        {"dielectric", "ior", 0.1, 20},      {"sheet", "ior", 0.1, 20},               {"dielectric", "depth", 0, 1e6},
        {"layer", "rotation", 0, 360},       {"orenNayar", "gd", 0, 100},             {"subsurface", "scale", 0, 1e9},
        {"subsurface", "anisotropy", -1, 1},
    };
    for (Limits const& l : limits) {
        tq::quelt_sdk::Input const in = make(l.type).findInput(String(l.input));
        // The next lines call through the raw pointer behind the handle, so a null one must end
        // the test here.
        ASSERT_NE(in.get(), nullptr) << l.type << "." << l.input;
        double low = 0, high = 0;
        // Both calls report through their result whether there is a limit and write it to the
        // argument. If the first fails, the second is not made and high stays 0, so the
        // comparisons below usually fail as well.
        EXPECT_TRUE(in.get()->hardMinReal(low) && in.get()->hardMaxReal(high)) << l.type << "." << l.input;
        EXPECT_DOUBLE_EQ(low, l.min) << l.type << "." << l.input;
        EXPECT_DOUBLE_EQ(high, l.max) << l.type << "." << l.input;
    }
}

} // namespace

namespace {

// The abstract 3D texture with its mapping inputs, and the colour inputs of
// the settings and render passes.
TEST(CoreNodeDefs, MappingAndColourSpaceInputs)
{
    CoreScene core;
    ASSERT_TRUE(core.loaded);
    Scene* scene = core.scene;

    // The definition is examined directly because texture3d is abstract; the nodes in the other
    // tests are made from concrete types.
    auto* mapped = scene->findDefType("texture3d");
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(mapped->isAbstract());
    EXPECT_TRUE(mapped->isTypeOf("texture"));
    EXPECT_TRUE(mapped->hasInputNamed("uvCoord", AttrType::Vec2));
    EXPECT_TRUE(mapped->hasInputNamed("xform", AttrType::Mat4));
    EXPECT_FALSE(mapped->outputNamed("outAInv") == nullptr);

    struct Menu {
        char const* type;
        char const* input;
        char const* value;
        std::vector<std::string> items; // empty: filled by a function
    };
    // Rows with items pin the complete menu, order included. Rows with an empty list have menus
    // filled at run time, so the default value alone is compared.
    Menu const menus[] = {
        {"texture3d", "projection", "surface",
         {"surface", "cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"}},
        {"texture3d", "space", "uniform", {"object", "uniform", "world"}},
        {"settings", "colorSpace", "sRGB", {}},
        {"settings", "ocioConfig", "OCIO", {}},
        {"renderPass", "colorSpace", "Auto", {}},
    };
    for (Menu const& m : menus) {
        SCOPED_TRACE(std::string(m.type) + "." + m.input);
        // Looked up on the type and not on a created node, because texture3d and renderPass are
        // abstract.
        auto* input = scene->findDefType(String(m.type))->findInput(String(m.input));
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(input->type(), AttrType::String);
        String value;
        EXPECT_TRUE(input->getString(value, false, nullptr));
        EXPECT_EQ(str(value), m.value);
        // An empty list here means "not checked". In the text table of DeclaredInputsAndDefaults
        // it means the opposite: the input must have no items at all.
        if (m.items.empty())
            continue;
        std::vector<std::string> items;
        for (unsigned long long i = 0; i < input->info()->enumItemCount(); ++i)
            items.push_back(str(input->info()->enumItem(i)->strValue()));
        EXPECT_EQ(items, m.items);
    }
    double low = 0, high = 0;
    auto* xform = mapped->findInput("xform");
    // The limits apply to a matrix input and are read through the same real-valued calls as those
    // of a single number.
    EXPECT_TRUE(xform->hardMinReal(low) && xform->hardMaxReal(high));
    // Exact comparison is fine here, as 1e11 is a whole number that a double holds exactly.
    EXPECT_EQ(low, -1e11);
    EXPECT_EQ(high, 1e11);

    // One "Mapping" group holds the texture coordinate and the mapping.
    tq::quelt_sdk::interfaces::ILayout const* layout = mapped->layout();
    ASSERT_NE(layout, nullptr);
    tq::quelt_sdk::interfaces::ILayout const* mapping = nullptr;
    // Searches the top level of the layout for a header by its English label. The pointer is
    // borrowed from the type's layout and stays null when nothing matches, which the ASSERT after
    // the loop catches.
    for (unsigned long long i = 0; i < layout->layoutCount(); ++i) {
        if (layout->layout(i)->isHeader() && str(layout->layout(i)->label("en")) == "Mapping")
            mapping = layout->layout(i);
    }
    ASSERT_NE(mapping, nullptr);
    std::vector<std::string> grouped;
    for (unsigned long long i = 0; i < mapping->layoutCount(); ++i)
        grouped.push_back(str(mapping->layout(i)->name()));
    // The order counts as well as the membership: the texture coordinate comes first, followed by
    // the three mapping inputs.
    EXPECT_EQ(grouped, (std::vector<std::string>{"uvCoord", "projection", "space", "xform"}));
}

} // namespace

namespace {

TEST(CoreNodeDefs, HoldsEveryCoreTypeInOrder)
{
    // Equality of the whole lists: same names, same number, same order. Whoever adds a core type
    // to the document has to insert it at the same place in kCoreTypeOrder.
    EXPECT_EQ(documentTypes(), kCoreTypeOrder);
}

// How the types added for passes, post effects, generators and developer
// passes hang together: the engine finds each by these type tests.
TEST(CoreNodeDefs, TypeFamilies)
{
    // Needs the full core document, since the families cut across it: scatter alone combines an
    // instancer, an xform and a generator.
    CoreScene core;
    ASSERT_TRUE(core.loaded);
    Scene* scene = core.scene;
    struct Kinship {
        char const* type;
        std::vector<char const*> is;
        bool abstract;
    };
    // An empty base list, as for generator and postEffect, means that just the abstract flag is
    // checked. Intermediate bases are spelled out: terrain must be a plane as well as procedural
    // and geometry, so attaching it straight to procedural would fail.
    Kinship const kinships[] = {
        {"rampInOut", {"maths"}, false},
        {"timeSpan", {"maths"}, false},
        {"procedural", {"geometry"}, true},
        {"clipPlane", {"procedural", "geometry"}, false},
        {"box", {"procedural", "geometry"}, false},
        {"cylinder", {"procedural", "geometry"}, false},
        {"terrain", {"plane", "procedural", "geometry"}, false},
        {"grassPlane", {"plane", "procedural", "geometry"}, false},
        {"ribbon", {"procedural", "geometry"}, false},
        {"blobSystem", {"procedural", "geometry"}, false},
        {"hair", {"procedural", "geometry"}, false},
        {"generator", {}, true},
        {"scatter", {"instancer", "xform", "generator"}, false},
        {"postEffect", {}, true},
        {"sensorNoise", {"postEffect"}, false},
        {"filmGrain", {"postEffect"}, false},
        {"beautyPassDev2", {"beautyPass", "renderPass"}, false},
        {"beautyPassRireriDev", {"beautyPass", "renderPass"}, false},
    };
    for (Kinship const& k : kinships) {
        auto* def = scene->findDefType(String(k.type));
        ASSERT_NE(def, nullptr) << k.type;
        EXPECT_EQ(def->isAbstract(), k.abstract) << k.type;
        // Each listed base is tested on its own, so a failure message names the exact link that
        // broke.
        for (char const* base : k.is)
            EXPECT_TRUE(def->isTypeOf(String(base))) << k.type << " is " << base;
    }
    // These passes share renderPass with beautyPass but must not count as beauty passes; a type
    // test for beautyPass would otherwise pick them up too.
    for (char const* pass : {"alphaPass", "uvPass", "albedoPass", "materialPass", "objectPass", "zPass", "normalPass",
                             "shadowPass", "tangentPass", "falsePass", "lightPass"}) {
        auto* def = scene->findDefType(String(pass));
        ASSERT_NE(def, nullptr) << pass;
        EXPECT_TRUE(def->isTypeOf("renderPass")) << pass;
        EXPECT_FALSE(def->isTypeOf("beautyPass")) << pass;
        EXPECT_FALSE(def->isAbstract()) << pass;
    }
}

// The declared inputs of the added types and of the inputs the engine used
// to read undeclared: type, default and limits as a node starts with them.
TEST(CoreNodeDefs, DeclaredInputsAndDefaults)
{
    CoreScene core;
    ASSERT_TRUE(core.loaded);
    Scene* scene = core.scene;
    int n = 0;
    std::map<std::string, tq::quelt_sdk::Node> nodes;
    // Returns one node per type, created on first use and kept in the map; a new map entry starts
    // as a null handle, which is the sign to create it. Rows of the same type, such as the many
    // for scatter, share a node. That is sound because the test never sets an input, so the
    // defaults remain untouched.
    auto node = [&](char const* type) {
        auto& slot = nodes[type];
        if (slot.isNull())
            slot = tq::quelt_sdk::Node(
                scene->createNode(String(type), String(("n" + std::to_string(n++)).c_str()), String()));
        return slot;
    };

    struct Real {
        char const* type;
        char const* input;
        AttrType attr;
        double value;
        double min, max; // both NaN: no limits checked
        bool minExclusive = false; // the value must lie above min
    };
    // NaN marks rows without limits because every ordinary number, 0 included, could be a real
    // limit. It has to be tested with isnan, as NaN is not equal even to itself.
    double const none = std::nan("");
    // The flag at the end of a row tells whether the lower bound itself is allowed. A box must
    // have a size above 0, while its radius may be exactly 0. Limits are read as doubles for
    // whole-number inputs too, which is why density can have an upper limit of 1e11, beyond any
    // 32-bit value.
    Real const reals[] = {
        {"rampInOut", "in.start", AttrType::Real, 0, 0, 1e11},
        {"rampInOut", "in.end", AttrType::Real, 0, 0, 1e11},
        {"rampInOut", "out.start", AttrType::Real, 1, 0, 1e11},
        {"rampInOut", "out.end", AttrType::Real, 1, 0, 1e11},
        {"cylinder", "radius", AttrType::Real, 0.5, 0, 1e11, true},
        {"cylinder", "height", AttrType::Real, 1, 0, 1e11, true},
        {"box", "sizeX", AttrType::Real, 1, 0, 1e11, true},
        {"box", "radius", AttrType::Real, 0, 0, 1e11},
        {"scatter", "density", AttrType::UInt, 25, 0, 1e11},
        {"scatter", "densityMultiplier", AttrType::Real, 1, 0, 1},
        {"scatter", "maxInstances", AttrType::UInt, 1000, 0, 1000000},
        {"sensorNoise", "weight", AttrType::Real, 0.25, none, none},
        {"sensorNoise", "chromaticity", AttrType::Real, 0, 0, 1},
        {"filmGrain", "averageRadius", AttrType::Real, 0.25, none, none},
        {"filmGrain", "deviation", AttrType::Real, 0.5, none, none},
        {"filmGrain", "chromaticity", AttrType::Real, 0, 0, 1},
        {"beautyPassDev2", "importanceDepth", AttrType::UInt, 0, 0, 40},
        {"beautyPassDev2", "radianceDepth", AttrType::UInt, 1, 0, 40},
        {"settings", "iprScale", AttrType::Real, 100, 10, 100},
        {"beautyPass", "denoiserTextureStrength", AttrType::Real, 100, 0, 100},
        {"beautyPass", "real1", AttrType::Real, 0, none, none},
        {"beautyPass", "real4", AttrType::Real, 0, none, none},
        {"mesh", "radius", AttrType::Real, 0, 0, 1e11},
        // A new disk is half a unit across each way, like the other unit
        // shapes; a spot starts as a point (the engine keeps a disk of 1e-6).
        {"disk", "radius", AttrType::Real, 0.5, 0, 1e11, true},
        {"spotLight", "radius", AttrType::Real, 0, 0, 1e6},
    };
    for (Real const& r : reals) {
        SCOPED_TRACE(std::string(r.type) + "." + r.input);
        tq::quelt_sdk::Input const in = node(r.type).findInput(String(r.input));
        ASSERT_FALSE(in.isNull());
        // The declared type is checked separately because asReal also reads whole-number inputs:
        // density is a UInt and still gives 25 here, so the value alone would not reveal a wrong
        // type.
        EXPECT_EQ(in.get()->type(), r.attr);
        EXPECT_DOUBLE_EQ(in.asReal(), r.value);
        if (std::isnan(r.min))
            continue;
        double low = 0, high = 0;
        EXPECT_TRUE(in.get()->hardMinReal(low) && in.get()->hardMaxReal(high));
        // Passes for exclusive bounds too. The next double above 0 is one unit in the last place
        // away from it, and this comparison tolerates four. The exact checks below tell the two
        // kinds apart.
        EXPECT_DOUBLE_EQ(low, r.min);
        EXPECT_DOUBLE_EQ(high, r.max);
        // An exclusive bound is kept as the next number above it.
        if (r.minExclusive)
            EXPECT_GT(low, r.min);
        else
            EXPECT_EQ(low, r.min);
    }

    struct Text {
        char const* type;
        char const* input;
        char const* value;
        std::vector<std::string> items; // empty: free text
    };
    // The list holds the permitted words in menu order and the value is the one a new node starts
    // with. Apart from the free-text rows, each value also appears in its own list.
    Text const texts[] = {
        {"rampInOut", "unit", "meter", {"nanometer", "micrometer", "millimeter", "centimeter", "meter"}},
        {"box", "topFace", "on", {"on", "off", "roundingOnly"}},
        {"box", "rounding", "relative", {"relative", "absolute"}},
        {"scatter", "orientation", "normal", {"normal", "verticalLocal", "verticalWorld"}},
        {"sensorNoise", "type", "poisson", {"gaussian", "poisson"}},
        {"beautyPassDev2", "engineMode", "vadiro", {"vadiro", "bpt", "ppt", "ptdl", "ptmis", "lt", "ppm", "qmc", "ipr"}},
        {"beautyPassDev2", "guiding.directionalLights", "on", {"on", "off"}},
        {"beautyPassDev2", "guiding.directLighting", "on", {"on", "off"}},
        {"beautyPassDev2", "guiding.russianRoulette", "on", {"on", "off"}},
        {"settings", "priority", "low", {"low", "normal", "high"}},
        {"settings", "iprNavigation", "", {}},
        {"settings", "displayImage", "render", {"render", "level", "samples", "guilty", "relaxing", "all"}},
        {"settings", "falseColor", "inferno", {"inferno", "magma", "turbo", "viridis"}},
        {"beautyPass", "string1", "", {}},
        {"beautyPass", "string4", "", {}},
        {"mesh", "terminator", "smooth", {"smooth", "geometric"}},
        {"mesh", "rounding", "relative", {"relative", "absolute"}},
        {"mesh", "renderAs", "mesh", {"mesh", "box", "sphere", "cylinder", "plane", "disk"}},
    };
    for (Text const& t : texts) {
        SCOPED_TRACE(std::string(t.type) + "." + t.input);
        tq::quelt_sdk::Input const in = node(t.type).findInput(String(t.input));
        ASSERT_FALSE(in.isNull());
        // Must hold before the value and the menu are read as text, so a wrong type ends the test
        // at this row.
        ASSERT_EQ(in.get()->type(), AttrType::String);
        EXPECT_EQ(str(in.asString()), t.value);
        std::vector<std::string> items;
        for (unsigned long long i = 0; i < in.get()->info()->enumItemCount(); ++i)
            items.push_back(str(in.get()->info()->enumItem(i)->strValue()));
        // Compared for free-text rows as well: their list is empty, so the input must offer no
        // items.
        EXPECT_EQ(items, t.items);
    }

    struct Flag {
        char const* type;
        char const* input;
        bool value;
    };
    // The filterCaustics switches start on, the others off. Both states occur in the table, so a
    // lookup that always gave false would not pass.
    Flag const flags[] = {
        {"filterCaustics", "direct", true}, {"filterCaustics", "indirect", true}, {"beautyPassDev2", "disableMis", false},
        {"beautyPassDev2", "uniqueUnion", false}, {"beautyPass", "filterOutliers", false}, {"mesh", "flipU", false},
        {"mesh", "flipV", false}, {"beautyPass", "devRaster", false},
    };
    for (Flag const& f : flags) {
        tq::quelt_sdk::Input const in = node(f.type).findInput(String(f.input));
        ASSERT_FALSE(in.isNull()) << f.type << "." << f.input;
        // Checked apart from the value so that an input of another type cannot pass by being
        // converted to the expected truth value.
        EXPECT_EQ(in.get()->type(), AttrType::Bool) << f.type << "." << f.input;
        EXPECT_EQ(in.asBool(), f.value) << f.type << "." << f.input;
    }

    using Vec3 = tq::math::Vec3d;
    struct Vector {
        char const* type;
        char const* input;
        Vec3 value;
    };
    // The components are not always equal: angleVariation is 0, 0, 0.5, so a default spread from
    // one number over all three axes would fail. All values here are exact in binary, so plain
    // equality is enough.
    Vector const vectors[] = {
        {"scatter", "angle", Vec3{0.5, 0.5, 0.5}},          {"scatter", "angleMultiplier", Vec3{1, 1, 1}},
        {"scatter", "angleVariation", Vec3{0, 0, 0.5}},     {"scatter", "scale", Vec3{1, 1, 1}},
        {"scatter", "scaleMultiplier", Vec3{1, 1, 1}},      {"scatter", "scaleVariation", Vec3{0.25, 0.25, 0.25}},
        {"mesh", "boxSize", Vec3{0.5, 0.5, 0.5}},
    };
    for (Vector const& v : vectors) {
        tq::quelt_sdk::Input const in = node(v.type).findInput(String(v.input));
        ASSERT_FALSE(in.isNull()) << v.type << "." << v.input;
        EXPECT_EQ(in.asVec3(), v.value) << v.type << "." << v.input;
    }

    // Node-valued and array inputs.
    auto* scatter = scene->findDefType("scatter");
    // scatter takes its inputs from several bases, so these lookups also show that the
    // declarations come together in one type.
    EXPECT_TRUE(scatter->hasInputNamed("surfaces", AttrType::Array));
    EXPECT_TRUE(scatter->hasInputNamed("children", AttrType::Array));
    // children is also an input of xform, one of scatter's bases; the label checked here is the
    // one that scatter shows for it.
    EXPECT_EQ(str(scatter->findInput("children")->info()->label("en")), "Geometry");
    EXPECT_TRUE(scene->findDefType("mesh")->hasInputNamed("boxFrame", AttrType::Mat4));
    EXPECT_TRUE(scene->findDefType("mesh")->hasInputNamed("localFrame", AttrType::Mat4));
    // Unset, the frame must be the identity, so that it changes nothing when applied; a zero
    // matrix would collapse whatever it transforms.
    EXPECT_EQ(node("mesh").findInput(String("localFrame")).asMat4(), tq::math::Mat4d::identity);
    EXPECT_FALSE(node("scatter").findInput(String("steps")).isNull()); // the instancer's, where the copies go
}

// A scene written while these inputs were undeclared set them ad hoc; once
// declared it must read the same values.
TEST(CoreNodeDefs, AdHocValuesOfNowDeclaredInputsReadTheSame)
{
    CoreScene core;
    ASSERT_TRUE(core.loaded);
    // Written into the scene's own temporary directory, so nothing is left beside the sources.
    std::string const path = core.dir.file("adhoc.qsa");
    {
        // The inner block closes the stream, and thereby writes out its buffer, before the scene
        // opens the file.
        std::ofstream out(path);
        // Each block names a type and a node, followed by its inputs. The values differ from the
        // defaults pinned in DeclaredInputsAndDefaults, for example iprScale 50 against 100 and a
        // disk radius of 1 against 0.5, so an assignment that was dropped on reading cannot go
        // unnoticed.
        out << "# quelt scene\n# version: 20260424\n\n"
               "settings settings:\n  .iprScale = 50;\n  .priority = \"high\";\n  .iprNavigation = \"maya\";\n"
               "  .displayImage = \"samples\";\n  .falseColor = \"viridis\";\n\n"
               "beautyPass beauty:\n  .denoiserTextureStrength = 40;\n  .filterOutliers = true;\n  .real2 = 2.5;\n"
               "  .string3 = \"note\";\n  .devRaster = true;\n\n"
               "mesh shape:\n  .terminator = \"geometric\";\n  .flipU = true;\n  .flipV = true;\n"
               "  .rounding = \"absolute\";\n  .radius = 0.2;\n  .boxSize = vec3(1 2 3);\n"
               "  .boxFrame = mat4(1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1);\n"
               "  .localFrame = mat4(2 0 0 0 0 2 0 0 0 0 2 0 7 8 9 1);\n\n"
               "disk plate:\n  .radius = 1;\n\n"
               "spotLight spot:\n  .radius = 0.1;\n";
    }
    LogCapture log;
    // A null result means that the scene was not read; the captured log is printed then, as it
    // holds the reason.
    ASSERT_NE(core.scene->read(String(path.c_str()), false, nullptr), nullptr) << log.dump();
    // Reading must also be quiet: a value that conflicts with the declared type or limits should
    // not show up merely as a warning.
    EXPECT_EQ(log.count(tq::LogType::Error) + log.count(tq::LogType::Warning), 0u) << log.dump();
    // Finds a node by the name given in the file, such as beauty or shape, and returns a handle to
    // one of its inputs.
    auto find = [&](char const* node, char const* input) {
        return tq::quelt_sdk::Node(core.scene->findNode(String(node))).findInput(String(input));
    };
    EXPECT_DOUBLE_EQ(find("settings", "iprScale").asReal(), 50);
    EXPECT_EQ(str(find("settings", "priority").asString()), "high");
    EXPECT_EQ(str(find("settings", "iprNavigation").asString()), "maya");
    EXPECT_EQ(str(find("settings", "displayImage").asString()), "samples");
    EXPECT_EQ(str(find("settings", "falseColor").asString()), "viridis");
    EXPECT_DOUBLE_EQ(find("beauty", "denoiserTextureStrength").asReal(), 40);
    EXPECT_TRUE(find("beauty", "filterOutliers").asBool());
    // The numbered inputs are sampled in the middle here, real2 and string3, where the defaults
    // test looks at the first and the fourth.
    EXPECT_DOUBLE_EQ(find("beauty", "real2").asReal(), 2.5);
    EXPECT_EQ(str(find("beauty", "string3").asString()), "note");
    EXPECT_EQ(str(find("shape", "terminator").asString()), "geometric");
    EXPECT_TRUE(find("shape", "flipU").asBool());
    EXPECT_TRUE(find("shape", "flipV").asBool());
    EXPECT_EQ(str(find("shape", "rounding").asString()), "absolute");
    EXPECT_DOUBLE_EQ(find("shape", "radius").asReal(), 0.2);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(find("shape", "boxSize").asVec3(), (tq::math::Vec3d{1, 2, 3}));
    // The matrix is kept flat in the order of the file, counting from 0. In boxFrame the last four
    // numbers are 4 5 6 1, so element 12 is 4. In localFrame element 0 is the scale 2, and element
    // 14 is 9, the third of 7 8 9.
    EXPECT_DOUBLE_EQ(find("shape", "boxFrame").asMat4()[12], 4);
    EXPECT_DOUBLE_EQ(find("shape", "localFrame").asMat4()[0], 2);
    EXPECT_DOUBLE_EQ(find("shape", "localFrame").asMat4()[14], 9);
    EXPECT_TRUE(find("beauty", "devRaster").asBool());
    // Scenes written with the old defaults stated keep them.
    EXPECT_DOUBLE_EQ(find("plate", "radius").asReal(), 1);
    // The stated 0.1 must win over the declared default of 0 for a spot's radius.
    EXPECT_DOUBLE_EQ(find("spot", "radius").asReal(), 0.1);
}

} // namespace
