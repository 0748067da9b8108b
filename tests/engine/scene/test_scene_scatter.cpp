// The scatter pass: reproducible placement lists whatever the number of
// workers, the spread of rotation and scale the defaults give, the survival
// rate of the density multiplier, the empty and Null results, and the
// rotation orders.

#include "tests/engine/geometry_fixture.h"

#include "engine/base/tangent_frame.h"

#include "core/math/tq_matrix_ops.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace geometry_test;
using namespace tq::quelt;
using tq::math::Mat3f;
using tq::math::Mat4f;

constexpr float kPi = 3.14159265358979f;

class SceneScatter : public GeometryScene {
protected:
    // A scatter node over `mesh`, with one disk to copy, under the world.
    Node makeScatter(char const* name, Node mesh, unsigned long long density)
    {
        Node scatter = makeInstancer("scatter", name, {});
        if (mesh.isTypeOf(String("mesh")))
            scatter.input(String("surfaces")).appendElement().set(mesh);
        else
            appendAsRead(scatter, "surfaces", mesh);
        scatter.input(String("density")).set(density);
        scatter.input(String("maxInstances")).set(1000000ull);
        Node disk = make("disk", (std::string(name) + "Disk").c_str());
        // The copies follow a geometry child as they follow an xform, and a
        // file may hold one there.
        appendAsRead(scatter, "children", disk);
        addChild(world, scatter);
        return disk;
    }

    Node placedMesh(char const* name)
    {
        Node mesh = makeMesh(name);
        Node xf = make("xform", (std::string(name) + "Xf").c_str());
        addChild(xf, mesh);
        addChild(world, xf);
        return mesh;
    }

    static tq::BufRef result(Node scatter)
    {
        return scatter.findInput(String("steps")).input(0ull).input(String("instances")).asBuffer();
    }

    static std::vector<Mat4f> matrices(Node scatter)
    {
        tq::BufRef const b = result(scatter);
        std::vector<Mat4f> out(b.count);
        if (b.count != 0)
            std::memcpy(out.data(), static_cast<char const*>(b.ptr) + b.offset, b.count * sizeof(Mat4f));
        return out;
    }
};

double chiSquare(std::vector<double> const& values, double lo, double hi, int bins)
{
    std::vector<double> counts(static_cast<std::size_t>(bins), 0.0);
    for (double v : values) {
        int b = static_cast<int>((v - lo) / (hi - lo) * bins);
        b = b < 0 ? 0 : (b >= bins ? bins - 1 : b);
        counts[static_cast<std::size_t>(b)] += 1.0;
    }
    double const expected = static_cast<double>(values.size()) / bins;
    double chi = 0.0;
    for (double c : counts)
        chi += (c - expected) * (c - expected) / expected;
    return chi;
}

TEST_F(SceneScatter, DefaultsSpreadRotationAndScaleUniformly)
{
    Node mesh = placedMesh("ground");
    Node disk = makeScatter("scatter", mesh, 10000);
    ASSERT_TRUE(pass(pathsTo(disk)));
    Node scatter = pathsTo(disk)[0].parent(0);
    std::vector<Mat4f> const list = matrices(scatter);
    ASSERT_EQ(list.size(), 10000u); // every point survives a multiplier of 1
    EXPECT_EQ(result(scatter).type, tq::DataType::Mat4f);

    // Rows 0-2 are (R·F) scaled per row; F is the frame of the up normal.
    TangentFrame const frame(float3{0.f, 0.f, 1.f});
    float const f[3][3] = {{frame.tangent.x, frame.tangent.y, frame.tangent.z},
                           {frame.bitangent.x, frame.bitangent.y, frame.bitangent.z},
                           {frame.normal.x, frame.normal.y, frame.normal.z}};
    std::vector<double> angles, scales;
    for (Mat4f const& m : list) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k)
            s += static_cast<double>(m.m[k]) * m.m[k];
        s = std::sqrt(s);
        // R = (row / s)·F^T; Rz has rows (c, s, 0), (-s, c, 0).
        double r00 = 0.0, r01 = 0.0;
        for (int k = 0; k < 3; ++k) {
            r00 += m.m[k] / s * f[0][k];
            r01 += m.m[k] / s * f[1][k];
        }
        angles.push_back(std::atan2(r01, r00));
        scales.push_back(s);
        EXPECT_GE(m.m[12], -1e-5f);
        EXPECT_LE(m.m[12], 1.f + 1e-5f);
        EXPECT_NEAR(m.m[14], 0.f, 1e-5f);
    }
    for (double a : angles) {
        ASSERT_GE(a, -kPi / 4 - 1e-3);
        ASSERT_LE(a, kPi / 4 + 1e-3);
    }
    for (double s : scales) {
        ASSERT_GE(s, 0.875 - 1e-4);
        ASSERT_LE(s, 1.125 + 1e-4);
    }
    // 10 bins, 9 degrees of freedom: 27.9 is the 0.1 % point.
    EXPECT_LT(chiSquare(angles, -kPi / 4, kPi / 4, 10), 27.9);
    EXPECT_LT(chiSquare(scales, 0.875, 1.125, 10), 27.9);
}

TEST_F(SceneScatter, SameBytesAcrossRunsAndWorkerCounts)
{
    Node mesh = placedMesh("ground");
    Node disk = makeScatter("a", mesh, 2000);
    Node scatter = pathsTo(disk)[0].parent(0);
    ASSERT_TRUE(pass(pathsTo(disk))); // one node: one worker
    std::vector<Mat4f> const alone = matrices(scatter);
    ASSERT_FALSE(alone.empty());

    ASSERT_TRUE(pass(pathsTo(disk)));
    std::vector<Mat4f> const again = matrices(scatter);
    ASSERT_EQ(again.size(), alone.size());
    EXPECT_EQ(std::memcmp(again.data(), alone.data(), alone.size() * sizeof(Mat4f)), 0);

    // Several nodes: one worker per processor; the same list for the first.
    std::vector<Node> disks{disk};
    for (int i = 0; i < 7; ++i)
        disks.push_back(makeScatter(("b" + std::to_string(i)).c_str(), mesh, 2000));
    PathVector all;
    for (Node const& d : disks)
        for (Path const& p : pathsTo(d))
            all.push_back(p);
    ASSERT_TRUE(pass(all));
    std::vector<Mat4f> const shared = matrices(scatter);
    ASSERT_EQ(shared.size(), alone.size());
    EXPECT_EQ(std::memcmp(shared.data(), alone.data(), alone.size() * sizeof(Mat4f)), 0);
    // Same mesh, same inputs: the same points for every node.
    std::vector<Mat4f> const other = matrices(pathsTo(disks.back())[0].parent(0));
    ASSERT_EQ(other.size(), alone.size());
    EXPECT_EQ(std::memcmp(other.data(), alone.data(), alone.size() * sizeof(Mat4f)), 0);
}

TEST_F(SceneScatter, SurvivorsFollowTheDensityMultiplier)
{
    Node mesh = placedMesh("ground");
    Node disk = makeScatter("s", mesh, 10000);
    Node scatter = pathsTo(disk)[0].parent(0);
    scatter.input(String("densityMultiplier")).set(0.3);
    ASSERT_TRUE(pass(pathsTo(disk)));
    double const n = static_cast<double>(matrices(scatter).size());
    double const sigma = std::sqrt(10000 * 0.3 * 0.7);
    EXPECT_NEAR(n, 3000.0, 5 * sigma);
}

TEST_F(SceneScatter, EmptyAndNullResults)
{
    Node mesh = placedMesh("ground");
    Node zero = makeScatter("zero", mesh, 0);
    Node notMesh = make("disk", "notAMesh");
    Node none = makeScatter("none", notMesh, 25);
    Node unused = placedMesh("unused");
    Node noPath = makeScatter("noPath", make("mesh", "orphan"), 25);
    (void)unused;
    PathVector all;
    for (Node const& d : {zero, none, noPath})
        for (Path const& p : pathsTo(d))
            all.push_back(p);
    ASSERT_TRUE(pass(all));

    // Density 0: the mesh counts as processed, so an empty list of matrices.
    tq::BufRef const empty = result(pathsTo(zero)[0].parent(0));
    EXPECT_EQ(empty.type, tq::DataType::Mat4f);
    EXPECT_EQ(empty.count, 0u);
    // No mesh at all, or a mesh on no path: an empty buffer of no type.
    EXPECT_EQ(result(pathsTo(none)[0].parent(0)).type, tq::DataType::Null);
    EXPECT_EQ(result(pathsTo(noPath)[0].parent(0)).type, tq::DataType::Null);
}

TEST(MakeRotation, FollowsTheOrderTable)
{
    float const x = 0.3f, y = -0.7f, z = 1.1f;
    auto rx = [](float a) {
        float const c = std::cos(a), s = std::sin(a);
        return std::vector<float>{1, 0, 0, 0, c, s, 0, -s, c};
    };
    auto ry = [](float a) {
        float const c = std::cos(a), s = std::sin(a);
        return std::vector<float>{c, 0, -s, 0, 1, 0, s, 0, c};
    };
    auto rz = [](float a) {
        float const c = std::cos(a), s = std::sin(a);
        return std::vector<float>{c, s, 0, -s, c, 0, 0, 0, 1};
    };
    auto mul = [](std::vector<float> const& a, std::vector<float> const& b) {
        std::vector<float> r(9, 0.f);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        return r;
    };
    std::vector<float> const X = rx(x), Y = ry(y), Z = rz(z);
    struct Row {
        char const* order;
        std::vector<float> expected;
    };
    Row const rows[] = {
        {"xyz", mul(mul(X, Y), Z)}, {"xzy", mul(mul(X, Z), Y)}, {"yxz", mul(mul(Y, X), Z)},
        {"yzx", mul(mul(Y, Z), X)}, {"zxy", mul(mul(Z, X), Y)}, {"zyx", mul(mul(Z, Y), X)},
        {"other", mul(mul(X, Y), Z)}, {nullptr, mul(mul(X, Y), Z)},
    };
    for (Row const& row : rows) {
        Mat3f const m = Mat3f::makeRotation(x, y, z, row.order);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(m.m[i], row.expected[static_cast<std::size_t>(i)], 1e-5f)
                << (row.order ? row.order : "null") << " element " << i;
    }
}

// The scatter node of the scene file: its density over the 16 m² wall asks
// for as many copies, each standing on the wall; a denser setting asks for
// more, up to the cap.
TEST_F(SceneScatter, TheSceneFileGetsTheCopiesItsDensityAsks)
{
    ASSERT_FALSE(sdk.read(String(QUELT_SCENES_DIR "/scatter-grass.qsa"), false, nullptr).isNull());
    world = sdk.world(false);
    Node const scatter = sdk.findNode(String("scatter"));
    Node const pebble = sdk.findNode(String("pebble"));
    ASSERT_FALSE(scatter.isNull());
    ASSERT_FALSE(pebble.isNull());
    struct Case {
        unsigned long long density, cap;
        std::size_t copies;
    };
    for (Case const& c : {Case{4, 1000, 64}, Case{10, 1000, 160}, Case{10, 100, 100}}) {
        ASSERT_TRUE(scatter.findInput(String("density")).set(c.density));
        ASSERT_TRUE(scatter.findInput(String("maxInstances")).set(c.cap));
        pass(pathsTo(pebble));
        std::vector<Mat4f> const list = matrices(scatter);
        EXPECT_EQ(list.size(), c.copies) << "density " << c.density << ", cap " << c.cap;
        for (Mat4f const& m : list) {
            ASSERT_NEAR(m.m[14], 1.f, 1e-4f) << "a copy off the wall";
            ASSERT_LE(std::fabs(m.m[12]), 2.f + 1e-4f);
            ASSERT_LE(std::fabs(m.m[13]), 2.f + 1e-4f);
        }
    }
}

} // namespace
