// The rules of upgrade steps 1 to 4 on small scenes written in the old forms:
// flattened layer, lens and surface objects, dome orientation in each axis
// system, transforms re-expressed below the world, image paths, priorities,
// flipped texture coordinates and renamed texture-transform inputs; earlier
// nodes of a merging read left alone; values a rule cannot compute and
// buffers it cannot read kept as they were.

#include "quelt_sdk/scenefile/scene_upgrade.h"

#include "core/containers/tq_datatype.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/scenefile/qsa_reader.h"
#include "tests/core/io/io_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using roles_test::RoleScene;
using roles_test::SceneRef;
using tq::DataType;
using tq::LogType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq_test::LogCapture;

// The types the rules read, with the inputs the present definitions give
// them; the old inputs arrive ad hoc from the text.
void defineTypes(RoleScene* s)
{
    s->defineCoreTypes();
    s->findDefType(String("material"))->createInput(String("layer"), AttrType::Node);
    s->findDefType(String("mesh"))->createArray(String("steps"), AttrType::Object);
    s->define("thinFilm", {}, {});
    s->define("layer", {},
              {{"surfaceOpacity", AttrType::Real},
               {"roughness", AttrType::Real},
               {"thinFilm", AttrType::Node},
               {"mediumOpacity", AttrType::Real}});
    s->define("sheet", {}, {{"opacity", AttrType::Real}, {"thinFilm", AttrType::Node}});
    s->define("surface", {}, {{"thinFilm", AttrType::Node}});
    ifc::IInput* aperture = s->findDefType(String("lens"))->createInput(String("aperture"), AttrType::Object);
    aperture->createInput(String("blades"), AttrType::UInt);
    aperture->createInput(String("fstop"), AttrType::Real);
    s->define("imageDome", {"environment"},
              {{"xform", AttrType::Mat3},
               {"scale", AttrType::Vec2},
               {"hemispherical", AttrType::Bool},
               {"dir", AttrType::String},
               {"file", AttrType::String},
               {"ext", AttrType::String}});
    s->define("colorDome", {"Environment"}, {{"hemispherical", AttrType::Bool}});
    s->define("sphere", {"geometry"}, {});
    s->define("solarContext", {}, {{"direction", AttrType::Node}});
    s->define("imagePath", {}, {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
    s->define("fileTexture", {"texture"},
              {{"dir", AttrType::String}, {"file", AttrType::String}, {"ext", AttrType::String}});
    s->define("texform", {}, {{"repeat", AttrType::Vec2}, {"rotate", AttrType::Real}, {"flipV", AttrType::Bool}});
    s->define("mayaTexform", {"texform"}, {});
}

// What one input ends with. A path starting with '!' must not exist; a text
// is compared with the input's string or the id of the node it refers to;
// numbers are the components of a real, vector, matrix (storage order) or
// float buffer.
struct Expect {
    char const* path; // "node.input.member"
    std::vector<double> numbers;
    char const* text = nullptr;
};

struct UpgradeCase {
    char const* name;
    unsigned step;
    std::string text; // after the header
    unsigned long long version;
    std::vector<Expect> expected;
};

double const r2 = std::sqrt(0.5);

// The lines that make "world" the scene's world node, with the transform that
// holds its axis system.
std::string withWorld(char const* axes)
{
    return std::string("global glob:\n  .states[0] = st;\nstate st:\n  .world = world;\nxform world:\n  "
                       ".steps[0].xform = mat4(") +
           axes + ");\n";
}

// clang-format off
std::vector<UpgradeCase> const s_cases = {
    {"material keeps the first of its layers", 1, R"(
layer L1; layer L2; layer L3;
material m:
  .layers[0] = L1;
  .layers[1] = L2;
  .layers[2] = L3;
material noFirst:
  .layer = L3;
  .layers[1] = L2;
material notAnArray:
  .layers = L2;
)", 20181004, {
        {"m.layer", {}, "L1"}, {"!m.layers", {}},
        {"noFirst.layer", {}, "L3"}, {"!noFirst.layers", {}},
        {"notAnArray.layers", {}, "L2"}}},

    {"layer and sheet objects are flattened", 1, R"(
thinFilm tf;
layer ly:
  .surface.opacity = 0.5;
  .surface.coating = tf;
  .surface.roughness = 0.25;
  .medium.opacity = 0.75;
  .medium.scattering = 3.0;
sheet sh:
  .surface.opacity = 0.5;
)", 20181004, {
        {"ly.surfaceOpacity", {0.5}}, {"!ly.opacity", {}}, {"ly.thinFilm", {}, "tf"}, {"ly.roughness", {0.25}},
        {"ly.mediumOpacity", {0.75}}, {"ly.scattering", {3}}, {"!ly.surface", {}}, {"!ly.medium", {}},
        {"sh.opacity", {0.5}}, {"!sh.surface", {}}, {"!sh.surfaceOpacity", {}}}},

    {"surface coating and lens diaphragm", 1, R"(
thinFilm tf;
surface s:
  .coating = tf;
surface notANode:
  .coating = 3.5;
lens l:
  .diaphragm.blades = 7u;
  .diaphragm.shape = "round";
  .diaphragm.fstop = 2;
)", 20181004, {
        {"s.thinFilm", {}, "tf"}, {"!s.coating", {}}, {"notANode.coating", {3.5}},
        {"l.aperture.blades", {7}}, {"l.aperture.fstop", {0}}, {"!l.aperture.shape", {}}, {"!l.diaphragm", {}}}},

    {"heading 90 in the plain axis system", 2, R"(
imageDome d:
  .heading = 90.0;
imageDome still:
  .heading = 0.0;
  .elevation = 0.0;
  .bank = 0.0;
  .xform = mat3(2 0 0 0 2 0 0 0 2);
imageDome intHeading:
  .heading = 90;
  .xform = mat3(1 0 0 0 1 0 0 0 1);
)", 20191122, {
        {"d.xform", {0, 0, 1, 0, 1, 0, -1, 0, 0}}, {"!d.heading", {}},
        {"still.xform", {2, 0, 0, 0, 2, 0, 0, 0, 2}}, {"!still.heading", {}}, {"!still.elevation", {}},
        {"!still.bank", {}},
        {"intHeading.heading", {90}}, {"intHeading.xform", {1, 0, 0, 0, 1, 0, 0, 0, 1}}}},

    {"axis system swapping y and z", 2, withWorld("2 0 0 0  0 0 2 0  0 2 0 0  0 0 0 1") + R"(
imageDome d:
  .heading = 45.0;
  .xform = mat3(1 0 0 0 1 0 0 0 1);
  .scale = vec2(100 100);
)", 20191122, {
        {"d.xform", {0, 1, 0, -1, 0, 0, 0, 0, -1}}, {"d.scale", {100, -100}}, {"!d.heading", {}}}},

    {"axis system negating z", 2, withWorld("1 0 0 0  0 1 0 0  0 0 -1 0  0 0 0 1") + R"(
imageDome mirrored:
  .xform = mat3(2 0 0 0 -2 0 0 0 2);
imageDome plain:
  .xform = mat3(1 0 0 0 1 0 0 0 1);
)", 20191122, {
        {"mirrored.xform", {-2, 0, 0, 0, 2, 0, 0, 0, 2}}, {"plain.xform", {-1, 0, 0, 0, 1, 0, 0, 0, -1}}}},

    {"ground becomes hemispherical", 2, R"(
colorDome c:
  .ground = true;
imageDome i:
  .ground = true;
environment notBool:
  .ground = 1.0;
)", 20191122, {
        {"c.hemispherical", {1}}, {"!c.ground", {}}, {"i.hemispherical", {1}}, {"!i.ground", {}},
        {"notBool.ground", {1}}}},

    {"world axes move into its children", 3, withWorld("1 0 0 0  0 0 1 0  0 1 0 0  0 0 0 1") + R"(
  .children[0] = g;
  .children[1] = g;
  .children[2] = cam;
  .children[3] = meshOnly;
xform g:
  .steps[0].xform = mat4(1 2 3 0  4 5 6 0  7 8 9 0  10 11 12 1);
  .children[0] = ball;
sphere ball;
xform cam:
  .steps[0].xform = mat4(1 0 0 0  0 1 0 0  0 0 1 0  5 6 7 1);
  .children[0] = c;
camera c;
xform meshOnly:
  .steps[0].xform = mat4(1 2 3 0  4 5 6 0  7 8 9 0  1 1 1 1);
  .children[0] = me;
mesh me;
)", 20200325, {
        {"world.steps[0].xform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // M times the swap, columns 1 and 2 exchanged again: M itself, then
        // the sphere's re-map: rows -2, -0, 1, 3.
        {"g.steps[0].xform", {-7, -8, -9, 0, -1, -2, -3, 0, 4, 5, 6, 0, 10, 11, 12, 1}},
        // The camera's frame negates row 1 of the world step's result.
        {"cam.steps[0].xform", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
        // Meshes were written in the present frame already.
        {"meshOnly.steps[0].xform", {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 1}}}},

    {"sun direction, dome rotation, preview, paths, priority", 3, withWorld("1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1") + R"(
xform dir:
  .steps[0].xform = mat4(1 0 0 0  0 1 0 0  0 0 1 0  1 2 3 1);
solarContext sunA:
  .direction = dir;
solarContext sunB:
  .direction = dir;
imagePath ip:
  .dir = "/maps";
  .file = "sky";
  .ext = ".hdr";
fileTexture t:
  .path = ip;
fileTexture notANode:
  .path = "/maps/sky.hdr";
imageDome dome:
  .path = ip;
material m:
  .preview.xform = mat4(2 0 0 0  0 2 0 0  0 0 2 0  0 0 0 1);
  .preview.focusDist = 3.0;
  .preview.keep = 1.0;
settings s:
  .priority = "IDLE";
settings normal:
  .priority = "normal";
)", 20200325, {
        {"dir.steps[0].xform", {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 1}},
        {"dome.xform", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"t.dir", {}, "/maps"}, {"t.file", {}, "sky"}, {"t.ext", {}, ".hdr"}, {"!t.path", {}},
        {"notANode.path", {}, "/maps/sky.hdr"}, {"dome.file", {}, "sky"}, {"!dome.path", {}},
        {"!m.preview.xform", {}}, {"!m.preview.focusDist", {}}, {"m.preview.keep", {1}},
        {"s.priority", {}, "low"}, {"normal.priority", {}, "normal"}}},

    {"dome rotation branches", 3, withWorld("1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1") + R"(
imageDome down:
  .xform = mat3(0 0 -1  0 1 0  1 0 0);
imageDome up:
  .xform = mat3(0 0 0.9995  0 1 0  -1 0 0);
imageDome turned:
  .xform = mat3(0.7071067811865476 0.7071067811865476 0  -0.7071067811865476 0.7071067811865476 0  0 0 1);
)", 20200325, {
        // Poles: y angle 0, z angle -/+ 90 degrees turned the other way.
        {"down.xform", {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        {"up.xform", {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {"turned.xform", {r2, 0, r2, 0, 1, 0, -r2, 0, r2}}}},

    {"texture coordinates flip", 4, R"(
mesh m:
  .steps[0].uvs = vec2f[2]{(0.25, 0.1) (0.5, 1.0)};
  .steps[1].uvs = float[5]{0.1 0.2 0.3 0.4 0.5};
  .steps[2].uvs = vec2f[0]{};
)", 20200427, {
        {"m.steps[0].uvs", {0.25, 1 - 0.1f, 0.5, 0}},
        {"m.steps[1].uvs", {0.1f, 1 - 0.2f, 0.3f, 1 - 0.4f}},
        {"m.steps[2].uvs", {}}}},

    {"texture transform inputs", 4, R"(
texform t:
  .repeatUV = vec2(2 3);
  .rotateUV = 45.0;
  .flipV = true;
texform plain:
  .flipV = false;
mayaTexform maya:
  .flipV = false;
)", 20200427, {
        {"t.repeat", {2, 3}}, {"!t.repeatUV", {}}, {"t.rotate", {45}}, {"!t.rotateUV", {}}, {"t.flipV", {1}},
        {"plain.flipV", {0}}, {"maya.flipV", {1}}}},
};
// clang-format on

class UpgradeV1V4 : public ::testing::Test {
protected:
    void SetUp() override { defineTypes(scene); }

    // Parses the text under an old header: the reader records the version
    // but upgrades nothing.
    void parse(unsigned long long version, std::string const& body)
    {
        std::string const text = "# quelt scene\n# version: " + std::to_string(version) + "\n" + body;
        ASSERT_TRUE(impl::parseString(scene, String(text.c_str(), text.size()))) << log.dump();
        ASSERT_EQ(scene->fileVersion(), version);
        fileVersion = version;
    }

    // Runs the one step of the table, as the upgrade would for the parsed
    // file's version (each run stamps the scene current).
    void runStep(unsigned number, impl::EarlierNodes const& earlier = impl::EarlierNodes())
    {
        std::vector<impl::UpgradeStep> only;
        for (impl::UpgradeStep const& step : impl::upgradeSteps()) {
            if (step.number == number)
                only.push_back(step);
        }
        impl::runUpgradeSteps(only, tq::quelt_sdk::Scene(scene), fileVersion, earlier);
    }

    ifc::IInput* find(std::string const& path) const
    {
        ifc::INode* node = scene->findNode(String(path.substr(0, path.find('.')).c_str()));
        return node ? node->findInput(String(path.substr(path.find('.') + 1).c_str())) : nullptr;
    }

    void check(Expect const& e) const
    {
        SCOPED_TRACE(e.path);
        if (e.path[0] == '!') {
            EXPECT_EQ(find(e.path + 1), nullptr);
            return;
        }
        ifc::IInput* raw = find(e.path);
        ASSERT_NE(raw, nullptr);
        tq::quelt_sdk::Input const input(raw);
        if (e.text) {
            String const got = input.type() == AttrType::Node ? input.asNode().id() : input.asString();
            EXPECT_EQ(std::string(got.buf()), e.text);
            return;
        }
        std::vector<double> got;
        if (input.type() == AttrType::Buffer) {
            auto const uvs = input.asBufferT<tq::math::Vec2f>();
            EXPECT_EQ(input.bufferType(), DataType::Vec2f);
            for (std::uint64_t k = 0; k < uvs.size(); ++k) {
                got.push_back(uvs[k].x());
                got.push_back(uvs[k].y());
            }
        } else if (e.numbers.size() == 1) {
            got.push_back(input.type() == AttrType::Bool ? double(input.asBool()) : input.asReal());
        } else if (e.numbers.size() == 2) {
            got = {input.asVec2().x(), input.asVec2().y()};
        } else if (e.numbers.size() == 9) {
            tq::math::Mat3d const m = input.asMat3();
            got.assign(m.m, m.m + 9);
        } else {
            tq::math::Mat4d const m = input.asMat4();
            got.assign(m.m, m.m + 16);
        }
        ASSERT_EQ(got.size(), e.numbers.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], e.numbers[k], 1e-12) << "component " << k;
    }

    SceneRef ref{new RoleScene()};
    RoleScene* scene = ref.get();
    unsigned long long fileVersion = 0;
    LogCapture log;
};

TEST_F(UpgradeV1V4, OldFilesEndWithThePresentInputs)
{
    for (UpgradeCase const& c : s_cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ref.reset(new RoleScene());
        scene = ref.get();
        defineTypes(scene);
        parse(c.version, c.text);
        runStep(c.step);
        // Inputs the rules reach that a node lacks are made ad hoc, which
        // the node model reports; nothing is kept back by the rules' guards.
        for (Expect const& e : c.expected)
            check(e);
        EXPECT_FALSE(log.contains("as it was")) << log.dump();
    }
}

// A merging read upgrades the file's nodes and none of the scene's own, even
// of the types the rules change.
TEST_F(UpgradeV1V4, MergingReadLeavesEarlierNodesAlone)
{
    tq_test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    parse(impl::QSX_FILE_VERSION_CURRENT, R"(
texform before:
  .repeatUV = vec2(2 3);
mesh held:
  .steps[0].uvs = vec2f[1]{(0.25, 0.1)};
)");
    std::string const path = dir.file("old.qsa");
    tq::test::putFile(path, "# quelt scene\n# version: 20200427\n"
                            "texform after:\n  .repeatUV = vec2(4 5);\n"
                            "mesh added:\n  .steps[0].uvs = vec2f[1]{(0.25, 0.1)};\n");
    // Without a world in the scene a merge hands none back.
    EXPECT_FALSE(tq::quelt_sdk::Scene(scene).read(String(path.c_str()), true, nullptr));
    ASSERT_NE(scene->findNode(String("after")), nullptr) << log.dump();

    check({"before.repeatUV", {2, 3}});
    check({"before.repeat", {0, 0}});
    check({"held.steps[0].uvs", {0.25, 0.1f}});
    check({"after.repeat", {4, 5}});
    check({"!after.repeatUV", {}});
    check({"added.steps[0].uvs", {0.25, 1 - 0.1f}});
    EXPECT_EQ(scene->fileVersion(), impl::QSX_FILE_VERSION_CURRENT);
}

// The same rules, given the old scene's nodes as earlier nodes, pass them by.
TEST_F(UpgradeV1V4, EarlierNodesKeepTheirOldInputs)
{
    parse(20181004, withWorld("1 0 0 0  0 0 1 0  0 1 0 0  0 0 0 1") + R"(
  .children[0] = x;
xform x:
  .steps[0].xform = mat4(1 2 3 0  4 5 6 0  7 8 9 0  0 0 0 1);
material m:
  .layers[0] = ly;
layer ly:
  .surface.opacity = 0.5;
imageDome d:
  .heading = 90.0;
  .xform = mat3(1 0 0 0 1 0 0 0 1);
settings s:
  .priority = "idle";
)");
    impl::EarlierNodes earlier;
    for (char const* id : {"x", "m", "ly", "d", "s"})
        earlier.find(scene->findNode(String(id))) = String(id);
    for (unsigned step : {1u, 2u, 3u})
        runStep(step, earlier);

    check({"m.layers[0]", {}, "ly"});
    check({"ly.surface.opacity", {0.5}});
    check({"d.heading", {90}});
    check({"d.xform", {1, 0, 0, 0, 1, 0, 0, 0, 1}});
    check({"s.priority", {}, "idle"});
    check({"x.steps[0].xform", {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}});
    // The world is reset whether it was there before or not.
    check({"world.steps[0].xform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
}

// A dome's scale whose second component is 0 would become infinite in the
// swapped axis system: the scale stays, the matrix still turns, and the log
// names both the node and the input.
TEST_F(UpgradeV1V4, ZeroDivisorKeepsTheValueAndWarns)
{
    parse(20191122, withWorld("1 0 0 0  0 0 1 0  0 1 0 0  0 0 0 1") + R"(
imageDome d:
  .xform = mat3(1 0 0 0 1 0 0 0 1);
  .scale = vec2(100 0);
)");
    runStep(2);
    check({"d.scale", {100, 0}});
    check({"d.xform", {0, 1, 0, -1, 0, 0, 0, 0, -1}});
    EXPECT_TRUE(log.has(LogType::Warning,
                        "Upgrade left d.scale as it was: the result would be infinite or not a number."))
        << log.dump();
}

// Coordinates that are not (u, v) float pairs are not reinterpreted as such.
TEST_F(UpgradeV1V4, UVsOfAnotherDataTypeStayAsTheyWere)
{
    parse(20200427, R"(
mesh m:
  .steps[0].uvs = vec3f[1]{(0.1, 0.2, 0.3)};
  .steps[1].uvs = uint16[2]{1 2};
  .steps[2].uvs = vec2f[1]{(0.5, 0.25)};
)");
    runStep(4);
    tq::quelt_sdk::Node const mesh(scene->findNode(String("m")));
    tq::quelt_sdk::Input const first = mesh.findInput(String("steps[0].uvs"));
    EXPECT_EQ(first.bufferType(), DataType::Vec3f);
    auto const v3 = first.asBufferT<tq::math::Vec3f>();
    ASSERT_EQ(v3.size(), 1u);
    EXPECT_FLOAT_EQ(v3[0].y(), 0.2f);
    tq::quelt_sdk::Input const second = mesh.findInput(String("steps[1].uvs"));
    EXPECT_EQ(second.bufferType(), DataType::UInt16);
    auto const u16 = second.asBufferT<std::uint16_t>();
    ASSERT_EQ(u16.size(), 2u);
    EXPECT_EQ(u16[1], 2u);
    check({"m.steps[2].uvs", {0.5, 0.75}});
    EXPECT_TRUE(log.has(LogType::Warning, "Upgrade of 'm' leaves the texture coordinates of step 0 as they were: "
                                          "Vec3f elements are not pairs of floats."))
        << log.dump();
    EXPECT_TRUE(log.has(LogType::Warning, "Upgrade of 'm' leaves the texture coordinates of step 1 as they were: "
                                          "UInt16 elements are not pairs of floats."))
        << log.dump();
}

} // namespace
