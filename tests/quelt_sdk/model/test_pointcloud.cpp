// The point cloud of a node: even sampling to a fraction under a cap, the
// transforms of scene paths, accepted point types and the node's cache.

#include "tests/quelt_sdk/node_test_support.h"
#include "tests/quelt_sdk/scene_test_fakes.h"

#include "quelt_sdk/model/pointcloud.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using node_test::Owned;
namespace impl = tq::quelt_sdk::impl;
namespace ifc = tq::quelt_sdk::interfaces;
using tq::BufRef;
using tq::BufRefT;
using tq::DataType;
using tq::String;
using tq::math::Mat4d;
using tq::math::Pos3f;
using tq::quelt_sdk::AttrType;

// Point i of a buffer made here sits at x = first + i, so the sample tells
// which point it came from.
std::vector<Pos3f> line(int count, float first = 0.0f)
{
    std::vector<Pos3f> points;
    for (int i = 0; i < count; ++i)
        points.push_back(Pos3f{{first + float(i), 1.0f, 2.0f}});
    return points;
}

// Only borrows the points: the vector must outlive the view and must not grow while it is in use.
// A non-const reference keeps temporaries from being passed.
BufRef viewOf(std::vector<Pos3f>& points)
{
    BufRef b;
    b.ptr = points.data();
    b.type = DataType::Pos3f;
    b.count = points.size();
    return b;
}

// Reduces a cloud to its x values as whole numbers, which for points made by `line` are exact and
// identify the source point.
std::vector<long long> xs(tq::ds::Vector<Pos3f> const& points)
{
    std::vector<long long> out;
    for (Pos3f const& p : points)
        out.push_back(static_cast<long long>(p.c[0]));
    return out;
}

// Reads the block as tightly packed `Pos3f`, the type `pointCloud` returns. An empty cloud with a
// null pointer is fine, since the loop never runs.
std::vector<long long> xs(BufRef const& cloud)
{
    std::vector<long long> out;
    auto const* p = static_cast<Pos3f const*>(cloud.ptr);
    for (uint64_t i = 0; i < cloud.count; ++i)
        out.push_back(static_cast<long long>(p[i].c[0]));
    return out;
}

// The offset sits in elements 12 to 14, so a point is multiplied as a row: x' = x*m[0] + y*m[4] +
// z*m[8] + m[12].
Mat4d translation(double x, double y, double z)
{
    Mat4d m = Mat4d::identity;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// A mesh node with a "steps" element 0 holding "points".
impl::Node* makeMesh(std::deque<Owned<impl::Node>>& owner, char const* name, std::vector<Pos3f> points)
{
    auto* mesh = new impl::Node(nullptr, String("mesh"), String(name));
    // The owner takes over the new node's reference; the plain pointer returned is valid as long
    // as the deque holds it.
    owner.emplace_back(mesh);
    ifc::IInput* step = mesh->createArray(String("steps"), AttrType::Object)->appendElement();
    ifc::IInput* buffer = step->createInput(String("points"), AttrType::Buffer);
    // The view points into the by-value parameter, which dies on return. The tests read the points
    // later, so this relies on `setBuffer` keeping its own copy.
    EXPECT_TRUE(buffer->setBuffer(viewOf(points)));
    return mesh;
}

} // namespace

// ---- Sampling ------------------------------------------------------------------------------

TEST(PointCloudSampling, StrideTable)
{
    std::vector<Pos3f> points = line(1000);
    impl::PointSources sources;
    ASSERT_TRUE(sources.add(viewOf(points), Mat4d::identity));
    ASSERT_EQ(sources.total(), 1000u);

    // A maximum of -1 means no cap, so a fraction of 1 returns each point once, in order.
    std::vector<long long> all = xs(impl::samplePointCloud(sources, 1.0, -1));
    ASSERT_EQ(all.size(), 1000u);
    for (long long i = 0; i < 1000; ++i)
        ASSERT_EQ(all[i], i);

    // Target 500 of 1000 points gives a stride of 2, hence the even indices.
    std::vector<long long> half = xs(impl::samplePointCloud(sources, 0.5, -1));
    ASSERT_EQ(half.size(), 500u);
    for (long long i = 0; i < 500; ++i)
        ASSERT_EQ(half[i], 2 * i);

    // The cap lowers the target to 300, so the stride is 1000 / 300 = 3.33. Its multiples 0, 3.33,
    // 6.67, 10, 13.33 are truncated to 0, 3, 6, 10, 13.
    std::vector<long long> capped = xs(impl::samplePointCloud(sources, 1.0, 300));
    ASSERT_EQ(capped.size(), 300u);
    EXPECT_EQ(std::vector<long long>(capped.begin(), capped.begin() + 8),
              (std::vector<long long>{0, 3, 6, 10, 13, 16, 20, 23}));

    // 0 is a real cap that allows no points; only the negative value used above lifts it.
    EXPECT_TRUE(impl::samplePointCloud(sources, 1.0, 0).empty());
    // A fraction above 1 keeps every point once.
    EXPECT_EQ(impl::samplePointCloud(sources, 1e300, -1).size(), 1000u);
}

TEST(PointCloudSampling, OneStrideOverSeveralBuffers)
{
    struct Case {
        std::vector<int> sizes;
        double fraction;
        long long maximum;
        // Expected number of samples from each buffer, in the order the buffers are added.
        std::vector<size_t> perBuffer;
    };
    // The stride comes from the total, but each buffer starts again at its first point, so the sum
    // can pass the target. With stride 1.5, ten points are read at 0, 1.5, 3, 4.5, 6, 7.5 and 9: 7
    // per buffer, 21 in all for a target of 20.
    Case const cases[] = {
        // 200 points, cap 150: stride 4/3; the first buffer yields 76, the
        // second stops at the cap.
        {{100, 100}, 1.0, 150, {76, 74}},
        // 30 points, target 20: stride 1.5, 7 from each buffer.
        {{10, 10, 10}, 2.0 / 3.0, -1, {7, 7, 7}},
        // The target truncates to 0: an infinite stride, the first point of
        // each non-empty buffer, up to the cap.
        {{10, 10, 10}, 0.01, -1, {1, 1, 1}},
        {{10, 10, 10}, 0.01, 2, {1, 1, 0}},
    };
    for (Case const& c : cases) {
        std::vector<std::vector<Pos3f>> buffers;
        impl::PointSources sources;
        // Buffer k starts at x = 1000 * k, which leaves room for sizes below 1000 and lets the
        // sample tell its buffer.
        for (size_t k = 0; k < c.sizes.size(); ++k)
            buffers.push_back(line(c.sizes[k], float(1000 * k)));
        for (auto& b : buffers)
            ASSERT_TRUE(sources.add(viewOf(b), Mat4d::identity));
        // Undoes that numbering: a sample at x = 2003 divides to 2 and counts for the third
        // buffer.
        std::vector<size_t> per(c.sizes.size(), 0);
        for (long long x : xs(impl::samplePointCloud(sources, c.fraction, c.maximum)))
            ++per[static_cast<size_t>(x / 1000)];
        EXPECT_EQ(per, c.perBuffer) << c.fraction << " " << c.maximum;
    }
}

TEST(PointCloudSampling, PointsArePlacedByTheirTransformInFloat)
{
    std::vector<Pos3f> points{Pos3f{{1.0f, 2.0f, 3.0f}}};
    Mat4d m = translation(10.0, 20.0, 30.0);
    m.m[0] = 2.0;  // x doubles
    m.m[4] = 1.0;  // y adds to x
    m.m[10] = 0.5; // z halves
    impl::PointSources sources;
    ASSERT_TRUE(sources.add(viewOf(points), m));
    auto const cloud = impl::samplePointCloud(sources, 1.0, -1);
    ASSERT_EQ(cloud.size(), 1u);
    // For the point (1, 2, 3) this gives x = 2 + 2 + 10 = 14, y = 22 and z = 1.5 + 30 = 31.5. The
    // y share in x would be lost if the matrix were read transposed.
    EXPECT_FLOAT_EQ(cloud[0].c[0], 1 * 2 + 2 * 1 + 10.0f);
    EXPECT_FLOAT_EQ(cloud[0].c[1], 2 + 20.0f);
    EXPECT_FLOAT_EQ(cloud[0].c[2], 3 * 0.5f + 30.0f);
}

TEST(PointCloudSampling, AcceptedElementTypes)
{
    // Both arrays hold six values, and each count below stays within them: two triples, three
    // pairs, six singles or one group of four.
    float floats[6] = {1, 2, 3, 4, 5, 6};
    double doubles[6] = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
    struct Case {
        DataType type;
        void* data;
        uint64_t count;
        bool accepted;
    };
    // Only three-component float and double points are taken, as positions or vectors. A null
    // pointer or a count of 0 is refused even with a good type.
    Case const cases[] = {
        {DataType::Pos3f, floats, 2, true},  {DataType::Vec3f, floats, 2, true},
        {DataType::Pos3d, doubles, 2, true}, {DataType::Vec3d, doubles, 2, true},
        {DataType::Vec2f, floats, 3, false}, {DataType::Float, floats, 6, false},
        {DataType::Vec4f, floats, 1, false}, {DataType::Vec3i, floats, 2, false},
        {DataType::Pos3f, nullptr, 2, false}, {DataType::Pos3f, floats, 0, false},
    };
    for (Case const& c : cases) {
        BufRef b;
        b.ptr = c.data;
        b.type = c.type;
        b.count = c.count;
        impl::PointSources sources;
        EXPECT_EQ(sources.add(b, Mat4d::identity), c.accepted) << tq::dataTypeName(c.type);
        // A refused buffer must not add to the total, because the stride of later sampling is
        // worked out from it.
        EXPECT_EQ(sources.total(), c.accepted ? c.count : 0u);
        if (c.accepted && c.data == doubles) {
            auto const cloud = impl::samplePointCloud(sources, 1.0, -1);
            ASSERT_EQ(cloud.size(), 2u);
            // The second point starts at the fourth double, so 4.5 shows that the source was
            // stepped through as doubles and then narrowed to float.
            EXPECT_FLOAT_EQ(cloud[1].c[0], 4.5f);
            EXPECT_FLOAT_EQ(cloud[1].c[2], 6.5f);
        }
    }

    // A strided float buffer is read element by element.
    float interleaved[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    BufRef strided;
    strided.ptr = interleaved;
    strided.type = DataType::Vec3f;
    strided.count = 2;
    // The stride is in bytes: three floats of data and one of padding make 16. Point 1 thus starts
    // at element 4 with x = 4; read as packed, it would start at the padding 0.
    strided.stride = 16;
    impl::PointSources sources;
    ASSERT_TRUE(sources.add(strided, Mat4d::identity));
    auto const cloud = impl::samplePointCloud(sources, 1.0, -1);
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_FLOAT_EQ(cloud[1].c[0], 4.0f);
}

// ---- The node ------------------------------------------------------------------------------

TEST(NodePointCloud, MeshNodeAndItsCache)
{
    std::deque<Owned<impl::Node>> nodes;
    impl::Node* mesh = makeMesh(nodes, "m", line(1000));
    // The count reports on the cached cloud and does not build one, so it is 0 before the first
    // request.
    EXPECT_EQ(mesh->pointCloudCount(), 0u);

    BufRef const all = mesh->pointCloud(1.0, -1);
    EXPECT_EQ(all.type, DataType::Pos3f);
    ASSERT_EQ(all.count, 1000u);
    EXPECT_EQ(mesh->pointCloudCount(), 1000u);
    EXPECT_EQ(xs(all)[999], 999);
    // Same request, unchanged node: the very same block.
    EXPECT_EQ(mesh->pointCloud(1.0, -1).ptr, all.ptr);

    // Another fraction replaces the cached cloud. The returned buffers are views into the node's
    // cache, so `all` is not read from here on.
    BufRef const half = mesh->pointCloud(0.5, -1);
    ASSERT_EQ(half.count, 500u);
    EXPECT_EQ(xs(half)[1], 2);
    EXPECT_EQ(mesh->pointCloudCount(), 500u);

    // Too small a fraction: an empty result, the cache untouched.
    for (double tiny : {0.0, 1e-7, -1.0}) {
        BufRef const none = mesh->pointCloud(tiny, -1);
        EXPECT_EQ(none.ptr, nullptr);
        EXPECT_EQ(none.count, 0u);
        EXPECT_EQ(none.type, DataType::Null);
        EXPECT_EQ(mesh->pointCloudCount(), 500u);
    }
    // The tiny requests in between did not disturb the cache, so the earlier block comes back at
    // the same address.
    EXPECT_EQ(mesh->pointCloud(0.5, -1).ptr, half.ptr);

    // A cap of 0 makes an empty cloud, which is cached.
    BufRef const capped = mesh->pointCloud(1.0, 0);
    EXPECT_EQ(capped.ptr, nullptr);
    EXPECT_EQ(capped.count, 0u);
    EXPECT_EQ(mesh->pointCloudCount(), 0u);

    // New points change the node's hash: the cloud is made again.
    std::vector<Pos3f> fewer = line(10, 5.0f);
    ifc::IInput* points = mesh->findInput(String("steps[0].points"));
    ASSERT_NE(points, nullptr);
    ASSERT_TRUE(points->setBuffer(viewOf(fewer)));
    BufRef const again = mesh->pointCloud(1.0, 0);
    EXPECT_EQ(again.count, 0u);
    // Ten points from x = 5 replace the thousand, and all of them appear: the cloud comes from the
    // new buffer and not from a cached one.
    EXPECT_EQ(xs(mesh->pointCloud(1.0, -1)), (std::vector<long long>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(NodePointCloud, OtherNodesGiveAnEmptyCloud)
{
    // A type without points of its own is no error: the cloud is simply empty, with a null
    // pointer.
    Owned<impl::Node> light(new impl::Node(nullptr, String("light"), String("l")));
    BufRef const none = light->pointCloud(1.0, -1);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.ptr, nullptr);

    // A mesh without points, or with points of an unusable type.
    std::deque<Owned<impl::Node>> nodes;
    // This mesh has no "steps" input at all, so the search for points must cope with a missing
    // path.
    auto* bare = new impl::Node(nullptr, String("mesh"), String("bare"));
    nodes.emplace_back(bare);
    EXPECT_EQ(bare->pointCloud(1.0, -1).count, 0u);
    impl::Node* flat = makeMesh(nodes, "flat", {});
    BufRef ints;
    int values[6] = {1, 2, 3, 4, 5, 6};
    ints.ptr = values;
    ints.type = DataType::Int32;
    ints.count = 6;
    // Replaces the empty buffer with six integers. The input accepts them, but they are no point
    // type, so the cloud stays empty.
    ASSERT_TRUE(flat->findInput(String("steps[0].points"))->setBuffer(ints));
    EXPECT_EQ(flat->pointCloud(1.0, -1).count, 0u);
}

TEST(NodePointCloud, TransformNodeGathersVisibleMeshesInTheirPathsSpace)
{
    // root: left, right, off; each lists the mesh; off is hidden. All in one
    // scene, as scene-graph nodes are.
    tq::RefersTo<scene_test::TestScene> scene(new scene_test::TestScene());
    std::deque<Owned<impl::Node>> nodes;
    impl::Node* mesh = makeMesh(nodes, "m", line(4));
    mesh->setGlobalScene(scene.get());
    // Builds a transform node that moves its children by `dx` along x. The array "children" is
    // made up front for `parentTo` to fill.
    auto xform = [&](char const* name, double dx) {
        auto* x = new impl::Node(nullptr, String("xform"), String(name));
        nodes.emplace_back(x);
        x->setGlobalScene(scene.get());
        x->createArray(String("children"), AttrType::Node);
        ifc::IInput* step = x->createArray(String("steps"), AttrType::Object)->appendElement();
        step->createInput(String("time"), AttrType::Real);
        EXPECT_TRUE(step->createInput(String("xform"), AttrType::Mat4)->setMat4(translation(dx, 0, 0)));
        return x;
    };
    impl::Node* root = xform("root", 0.0);
    impl::Node* left = xform("left", 100.0);
    impl::Node* right = xform("right", 200.0);
    impl::Node* off = xform("off", 300.0);
    // Only this node gets a "visibility" input; the others have none and count as visible.
    off->createInput(String("visibility"), AttrType::String)->setString(String("hidden"));
    for (impl::Node* x : {left, right, off}) {
        ASSERT_TRUE(x->parentTo(root));
        // One mesh under three parents gives three paths from the root, and its points are
        // gathered once for each visible path.
        ASSERT_TRUE(mesh->parentTo(x));
    }

    BufRef const cloud = root->pointCloud(1.0, -1);
    // The mesh has x from 0 to 3. Left adds 100 and right 200, while 300 to 303 are missing
    // because the path through the hidden node is left out.
    EXPECT_EQ(xs(cloud), (std::vector<long long>{100, 101, 102, 103, 200, 201, 202, 203}));
    EXPECT_EQ(root->pointCloudCount(), 8u);

    // A change below the transform node is not seen: its own hash is unchanged.
    ASSERT_TRUE(off->inputNamed(String("visibility"))->setString(String("visible")));
    EXPECT_EQ(root->pointCloud(1.0, -1).ptr, cloud.ptr);
    // A different cap does not match the cached request, so a new cloud is made, limited to 5
    // points.
    EXPECT_EQ(root->pointCloud(1.0, 5).count, 5u);

    // The nodes refer to one another through "children" and to the scene, so both ties are cut
    // while all of them are still alive.
    for (auto& n : nodes) {
        // Null as the type accepts an input of any type. The check is needed because the mesh is
        // in the list too and has no "children".
        if (n->hasInputNamed(String("children"), AttrType::Null))
            n->inputNamed(String("children"))->clearInputs();
        n->setGlobalScene(nullptr);
    }
}
