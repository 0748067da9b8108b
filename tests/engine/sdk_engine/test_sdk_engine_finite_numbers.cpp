// What a render start does with numbers no render can use: each input of the
// render copy that holds an infinity or a NaN takes its default, named once,
// a mesh whose points hold one is left out, and what a connection gives or a
// number that is finite stays as it is. While a render runs, a mesh cannot
// leave its copy: its points read such numbers as 0.

#include "engine/sdk_engine/sdk_engine.h"

#include "tests/engine/sdk_engine/buffer_of.h"
#include "tests/support/log_capture.h"

#include "quelt_sdk/handles/quelt_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tq;
using namespace tq::quelt_sdk;
using tq_test::LogCapture;

// The double constants go into real and matrix inputs, the float one into point and normal
// buffers, whose components are floats.
double const kInf = std::numeric_limits<double>::infinity();
double const kNaN = std::numeric_limits<double>::quiet_NaN();
float const kNaNf = std::numeric_limits<float>::quiet_NaN();

using sdk_engine_test::bufferOf;

// Works on a bare scene without an engine: the tests call keepNumbersFinite directly, and it
// changes this scene in place, so each test inspects the same nodes it spoiled.
class FiniteNumbers : public ::testing::Test {
protected:
    // Node types come from these definitions, so they must load before make() is called. A fatal
    // failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only"))); }

    Node make(char const* type, char const* name)
    {
        Node node = scene.createNode(String(type), String(name), String());
        EXPECT_FALSE(node.isNull()) << type;
        return node;
    }

    // A quad whose first step holds the points and normals given.
    Node mesh(char const* name, std::vector<math::Pos3f> const& points, std::vector<math::Vec3f> const& normals)
    {
        Node m = make("mesh", name);
        EXPECT_TRUE(m.input(String("polygons")).set(bufferOf(quad, DataType::Vec4u)));
        Input steps = m.input(String("steps"));
        // Reuses a first step the mesh already has and appends one otherwise, so the data always
        // sits at steps[0], the path the expected warnings name.
        Input step = steps.inputCount() > 0 ? steps.input(0ull) : steps.appendElement();
        EXPECT_TRUE(step.input(String("points")).set(bufferOf(points, DataType::Pos3f)));
        EXPECT_TRUE(step.input(String("normals")).set(bufferOf(normals, DataType::Vec3f)));
        return m;
    }

    // Keeps the order in which the warnings were logged; messages of other types are dropped.
    std::vector<std::string> warnings(LogCapture const& log) const
    {
        std::vector<std::string> out;
        for (LogCapture::Entry const& e : log.entries())
            if (e.first == LogType::Warning)
                out.push_back(e.second);
        return out;
    }

    Scene scene;
    // One face over indices 0 to 3, so the points and normals below need four entries each.
    std::vector<math::Vec4u> const quad{math::Vec4u{{0, 1, 2, 3}}};
    std::vector<math::Pos3f> const points{math::Pos3f{{-1, -1, 0}}, math::Pos3f{{1, -1, 0}}, math::Pos3f{{1, 1, 0}},
                                          math::Pos3f{{-1, 1, 0}}};
    std::vector<math::Vec3f> const normals = std::vector<math::Vec3f>(4, math::Vec3f{{0, 0, 1}});
};

TEST_F(FiniteNumbers, AStartGivesEachInputItsDefaultAndLeavesOutAMeshWithoutFinitePoints)
{
    Node lamp = make("pointLight", "lamp");
    lamp.input(String("intensity")).set(kInf);
    Node camera = make("camera", "cam");
    camera.input(String("ev")).set(kNaN);
    Node holder = make("xform", "holder");
    math::Mat4d moved = math::Mat4d::identity;
    // Element 13 is the second number of the last group of four, which is where -inf appears in
    // the expected warning.
    moved.m[13] = -kInf;
    Input holderSteps = holder.input(String("steps"));
    (holderSteps.inputCount() > 0 ? holderSteps.input(0ull) : holderSteps.appendElement())
        .input(String("xform"))
        .set(moved);

    std::vector<math::Pos3f> brokenPoints = points;
    // Components are counted across the whole buffer: point 2, coordinate 1 is 2 * 3 + 1 = 7.
    brokenPoints[2][1] = kNaNf;
    mesh("broken", brokenPoints, normals);
    std::vector<math::Vec3f> brokenNormals = normals;
    // Two bad numbers in one buffer, at components 0 * 3 + 2 = 2 and 3 * 3 + 0 = 9. They must give
    // a single warning that counts both and names the lower one.
    brokenNormals[0][2] = -std::numeric_limits<float>::infinity();
    brokenNormals[3][0] = kNaNf;
    Node shaded = mesh("shaded", points, brokenNormals);

    // A connected input's stored value is not what the render reads; a
    // finite one is what the scene meant.
    Node fed = make("pointLight", "fed");
    Node number = make("number", "n");
    ASSERT_TRUE(fed.input(String("intensity")).connect(number.output(String("outValue"))));
    // Written through get() once the connection exists, so the input has both a source and an
    // infinite stored value.
    fed.input(String("intensity")).get()->setReal(kInf);
    Node plain = make("pointLight", "plain");
    // Differs from the default of 1, so a needless reset would show in the check below.
    plain.input(String("intensity")).set(7.5);

    // Capturing starts after the scene is built, so messages from building it are not counted.
    LogCapture log;
    quelt_sdk::impl::keepNumbersFinite(scene);

    std::vector<std::string> const expected = {
        "Input 'lamp.intensity' is not finite (inf): the render takes 1f instead.",
        "Input 'cam.ev' is not finite (nanf): the render takes 14f instead.",
        "Input 'holder.steps[0].xform' is not finite (mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 -inf 0 1)): the render takes "
        "mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1) instead.",
        "Input 'broken.steps[0].points' holds a number that is not finite (component 7): the render leaves mesh "
        "'broken' out.",
        "Input 'shaded.steps[0].normals' holds 2 numbers that are not finite (the first is component 2): the render "
        "takes no data in its place.",
    };
    // Both lists are sorted because the order in which inputs are visited is not part of the
    // contract. A repeated or additional warning, such as one for 'fed' or 'plain', still breaks
    // the equality.
    std::vector<std::string> got = warnings(log);
    std::sort(got.begin(), got.end());
    std::vector<std::string> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(got, sortedExpected) << log.dump();

    EXPECT_EQ(lamp.input(String("intensity")).asReal(), 1.0);
    EXPECT_EQ(camera.input(String("ev")).asReal(), 14.0);
    math::Mat4d const xform = holder.input(String("steps")).input(0ull).input(String("xform")).asMat4();
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(std::isfinite(xform.m[k])) << k;

    // The broken mesh is taken out of the copy; the other keeps its faces
    // and points and goes without normals, which the engine makes.
    EXPECT_TRUE(scene.findNode(String("broken")).isNull());
    // Counts are in elements, not in single numbers: one Vec4u face and four points.
    EXPECT_EQ(shaded.input(String("polygons")).asBuffer().count, 1u);
    EXPECT_EQ(shaded.input(String("steps")).input(0ull).input(String("points")).asBuffer().count, 4u);
    EXPECT_EQ(shaded.input(String("steps")).input(0ull).input(String("normals")).asBuffer().count, 0u);
    // The emptied buffer keeps its element type.
    EXPECT_EQ(shaded.input(String("steps")).input(0ull).input(String("normals")).bufferType(), DataType::Vec3f);

    // Starts finite, so a read that wrote nothing would fail the isinf check.
    double stored = 0;
    ASSERT_TRUE(fed.input(String("intensity")).get()->getReal(stored, false, nullptr));
    EXPECT_TRUE(std::isinf(stored));
    EXPECT_EQ(plain.input(String("intensity")).asReal(), 7.5);

    // A second look finds nothing left to say.
    LogCapture again;
    // Defaults are finite, the broken mesh is gone and the emptied normals have no components
    // left. The connected input still stores its infinity and must stay unmentioned on this pass
    // too.
    quelt_sdk::impl::keepNumbersFinite(scene);
    EXPECT_TRUE(warnings(again).empty()) << again.dump();
}

TEST_F(FiniteNumbers, AnEditDuringARenderReadsAMeshsBadPointsAsZero)
{
    std::vector<math::Pos3f> brokenPoints = points;
    // Point 1, coordinate 0 is component 1 * 3 + 0 = 3.
    brokenPoints[1][0] = std::numeric_limits<float>::infinity();
    Node m = mesh("edited", brokenPoints, normals);
    Input pointsInput = m.input(String("steps")).input(0ull).input(String("points"));
    Input lamp = make("pointLight", "lamp").input(String("intensity"));
    lamp.set(-kInf);

    LogCapture log;
    // This form takes a single input instead of the scene. The same kind of fault that removed a
    // mesh above must here leave the node and its buffer in place.
    quelt_sdk::impl::keepNumbersFinite(pointsInput);
    quelt_sdk::impl::keepNumbersFinite(lamp);
    // Compared unsorted, as the two calls run one after the other and give one warning each.
    EXPECT_EQ(warnings(log), (std::vector<std::string>{
                                 "Input 'edited.steps[0].points' holds a number that is not finite (component 3): the "
                                 "render reads them as 0.",
                                 "Input 'lamp.intensity' is not finite (-inf): the render takes 1f instead.",
                             }));
    BufRef const read = pointsInput.asBuffer();
    // Fatal on purpose: the comparison below reads 4 * 3 = 12 floats through the raw pointer and
    // would run past a shorter buffer.
    ASSERT_EQ(read.count, 4u);
    auto const* xyz = static_cast<float const*>(read.ptr);
    std::vector<float> expected;
    for (math::Pos3f const& p : points)
        expected.insert(expected.end(), {p[0], p[1], p[2]});
    // The x of point 1, which is 1 in the clean points, is the only number replaced; the other
    // eleven must come through unchanged.
    expected[3] = 0;
    EXPECT_EQ(std::vector<float>(xyz, xyz + 12), expected);
    // Only mesh points are read as 0; a plain number takes its default here as well.
    EXPECT_EQ(lamp.asReal(), 1.0);
}

} // namespace
