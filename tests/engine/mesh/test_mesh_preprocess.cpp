// Mesh preprocessing: the mesh check, the tangents of each step and UV
// channel (sizes, signs, forced and kept buffers, the fallback estimate and
// its record) and the pass over a list of targets on a worker pool.

#include "core/math/tq_random.h"
#include "engine/mesh/mesh_preprocess.h"
#include "engine/threads/thread_pool.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/mesh/mesh_utils.h"
#include "tests/engine/engine_test_util.h"
#include "tests/engine/meshprep_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tq_test;
using tq::LogType;
using tq::quelt_sdk::getMeshMaxRequiredIndex;
using tq::quelt_sdk::preprocessMesh;
using tq::quelt_sdk::preprocessMeshes;
using tq::quelt_sdk::TangentFallbacks;
using tq::quelt_sdk::TangentReport;

std::vector<Vec4u> const kTwoTriangles{{0, 1, 2, 2}, {0, 2, 3, 3}};
std::vector<Vec4u> const kOneQuad{{0, 1, 2, 3}};

void expectTangent(Vec4f const& t, float x, float y, float z, float w, std::string const& where)
{
    EXPECT_NEAR(t[0], x, 1e-5f) << where;
    EXPECT_NEAR(t[1], y, 1e-5f) << where;
    EXPECT_NEAR(t[2], z, 1e-5f) << where;
    EXPECT_EQ(t[3], w) << where;
}

TEST_F(MeshPrep, CheckReportsEachProblemOfTheMesh)
{
    std::vector<Vec2f> const seventeenChannels(4 * 17, Vec2f{0.5f, 0.5f});
    struct Case {
        char const* name;
        std::vector<Vec4u> polygons;
        StepData step;
        char const* message;
    } const cases[] = {
        {"valid", kTwoTriangles, {squarePoints(), {}, squareUvs(false), {}}, ""},
        {"noPolygons", {}, {squarePoints(), {}, {}, {}}, "Mesh 'noPolygons': polygons buffer is empty."},
        {"wraps", {{0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu}}, {squarePoints(), {}, {}, {}}, "Mesh 'wraps': has zero indices."},
        {"channels", kTwoTriangles, {squarePoints(), {}, seventeenChannels, {}},
         "Mesh 'channels' has too many (17) UV channels on step 0 (only 16 allowed)."},
        {"short", kTwoTriangles, {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}, {}, {}},
         "Mesh 'short': step 0 has too few points: 3 (need 4)."},
    };
    for (Case const& c : cases) {
        Node const m = mesh(c.name, c.polygons, {c.step});
        EXPECT_EQ(std::string(m.checkMesh().buf()), c.message) << c.name;
    }

    Node stepless = mesh("stepless", kTwoTriangles, {});
    ASSERT_TRUE(stepless.removeInput(String("steps")));
    EXPECT_EQ(std::string(stepless.checkMesh().buf()), "Mesh 'stepless' has no steps array.");

    // Sixteen channels are allowed.
    std::vector<Vec2f> const sixteen(4 * 16, Vec2f{0.5f, 0.5f});
    EXPECT_TRUE(mesh("sixteen", kTwoTriangles, {{squarePoints(), {}, sixteen, {}}}).checkMesh().isEmpty());
}

TEST_F(MeshPrep, RequiredIndexIsOneMoreThanTheLargestIndex)
{
    EXPECT_EQ(getMeshMaxRequiredIndex(mesh("tri", {{0, 1, 2, 2}}, {})), 3u);
    EXPECT_EQ(getMeshMaxRequiredIndex(mesh("empty", {}, {})), 1u);
    EXPECT_EQ(getMeshMaxRequiredIndex(mesh("wrap", {{0, 0xFFFFFFFFu, 1, 1}}, {})), 0u);
    EXPECT_EQ(getMeshMaxRequiredIndex(make("sphere", "ball")), 0u);
    EXPECT_EQ(getMeshMaxRequiredIndex(Node()), 0u);
}

TEST_F(MeshPrep, PlanarSquareTangentsFollowU)
{
    std::vector<Vec3f> const up(4, Vec3f{0, 0, 1});
    for (bool mirrored : {false, true}) {
        for (auto const& polygons : {kTwoTriangles, kOneQuad}) {
            for (bool normals : {true, false}) {
                Node const m = mesh("square", polygons, {{squarePoints(), normals ? up : std::vector<Vec3f>{},
                                                          squareUvs(mirrored), {}}});
                ASSERT_TRUE(preprocessMesh(m, false));
                std::vector<Vec4f> const t = tangents(m);
                ASSERT_EQ(t.size(), 4u);
                std::string const where = std::string(mirrored ? "mirrored " : "") +
                                          (polygons.size() == 1 ? "quad" : "triangles") +
                                          (normals ? "" : " without normals");
                for (Vec4f const& tangent : t)
                    expectTangent(tangent, mirrored ? -1.0f : 1.0f, 0, 0, mirrored ? -1.0f : 1.0f, where);
                sdk->removeNode(m.get());
            }
        }
    }
}

TEST_F(MeshPrep, WithoutNormalsTheFaceNormalDecidesTheSign)
{
    // Wound clockwise seen from +z: the face normal is -z, so the bitangent
    // (+y, along v) lies on the negative side of normal x tangent.
    std::vector<Vec4u> const clockwise{{0, 3, 2, 2}, {0, 2, 1, 1}};
    Node const faceNormal = mesh("faceNormal", clockwise, {{squarePoints(), {}, squareUvs(false), {}}});
    ASSERT_TRUE(preprocessMesh(faceNormal, false));
    for (Vec4f const& t : tangents(faceNormal))
        expectTangent(t, 1, 0, 0, -1, "face normal -z");

    Node const given =
        mesh("given", clockwise, {{squarePoints(), std::vector<Vec3f>(4, Vec3f{0, 0, 1}), squareUvs(false), {}}});
    ASSERT_TRUE(preprocessMesh(given, false));
    for (Vec4f const& t : tangents(given))
        expectTangent(t, 1, 0, 0, 1, "given normal +z");
}

TEST_F(MeshPrep, TangentCountFollowsChannelsAndVertices)
{
    std::vector<Vec2f> two = squareUvs(false);
    std::vector<Vec2f> const mirrored = squareUvs(true);
    // Interleaved by channel: vertex v, channel ch at v * 2 + ch.
    std::vector<Vec2f> interleaved;
    for (int v = 0; v < 4; ++v) {
        interleaved.push_back(two[v]);
        interleaved.push_back(mirrored[v]);
    }
    std::vector<Vec2f> seven = two;
    seven.insert(seven.end(), {{5, 5}, {6, 6}, {7, 7}});
    std::vector<Vec4f> const stale(3, Vec4f{9, 9, 9, 9});

    // A tangent buffer shorter than the channels need fails the mesh's
    // check; an absent one is made.
    Node const both = mesh("both", kTwoTriangles, {{squarePoints(), {}, interleaved, {}}});
    Node const odd = mesh("odd", kTwoTriangles, {{squarePoints(), {}, seven, {}}});
    Node const none = mesh("none", kTwoTriangles, {{squarePoints(), {}, {}, stale}});
    for (Node const& m : {both, odd, none})
        ASSERT_TRUE(preprocessMesh(m, false)) << m.name().buf();

    std::vector<Vec4f> const t = tangents(both);
    ASSERT_EQ(t.size(), 8u);
    for (int v = 0; v < 4; ++v) {
        expectTangent(t[v * 2 + 0], 1, 0, 0, 1, "channel 0");
        expectTangent(t[v * 2 + 1], -1, 0, 0, -1, "channel 1");
    }
    std::vector<Vec4f> const o = tangents(odd); // 7 / 4: one channel, the first four UVs
    ASSERT_EQ(o.size(), 4u);
    expectTangent(o[0], 1, 0, 0, 1, "odd");
    EXPECT_TRUE(tangents(none).empty());
}

TEST_F(MeshPrep, RightSizedTangentsAreKeptUnlessForced)
{
    std::vector<Vec4f> const own(4, Vec4f{0, 1, 0, 1});
    Node const m = mesh("own", kTwoTriangles, {{squarePoints(), {}, squareUvs(false), own}});
    ASSERT_TRUE(preprocessMesh(m, false));
    for (Vec4f const& t : tangents(m))
        expectTangent(t, 0, 1, 0, 1, "kept");
    ASSERT_TRUE(preprocessMesh(m, true));
    for (Vec4f const& t : tangents(m))
        expectTangent(t, 1, 0, 0, 1, "forced");
}

TEST_F(MeshPrep, EachStepFromItsOwnData)
{
    // The second step stands in the xz plane, with u running along +z.
    std::vector<Pos3f> const standing{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}};
    std::vector<Vec3f> const side(4, Vec3f{-1, 0, 0});
    Node const m = mesh("moving", kTwoTriangles,
                        {{squarePoints(), {}, squareUvs(false), {}}, {standing, side, squareUvs(false), {}}});
    ASSERT_TRUE(preprocessMesh(m, false));
    for (Vec4f const& t : tangents(m, 0))
        expectTangent(t, 1, 0, 0, 1, "step 0");
    for (Vec4f const& t : tangents(m, 1))
        expectTangent(t, 0, 0, 1, 1, "step 1");
}

// The fallback is reported, not said: whether it shows depends on the
// materials, which the engine scene knows.
TEST_F(MeshPrep, FallbackWhereTheUvsGiveNoDirection)
{
    LogCapture log;
    // Equal u at every corner: the texture triangles have no area.
    std::vector<Vec2f> const flat{{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0.5f, 1}};
    Node const m = mesh("flat", kTwoTriangles, {{squarePoints(), {}, flat, {}}});
    TangentReport report;
    ASSERT_TRUE(preprocessMesh(m, false, &report));
    EXPECT_TRUE(report.built);
    EXPECT_EQ(report.channelCount, 1u);
    EXPECT_EQ(report.fallbackChannels, 1u);
    EXPECT_EQ(log.count(LogType::Warning), 0u) << log.dump();
    for (Vec4f const& t : tangents(m))
        expectTangent(t, 1, 0, 0, 1, "fallback");

    // Points past the largest index have no tangent entry: nothing may be
    // written for them (the sanitizer build sees a write past the buffer).
    std::vector<Pos3f> extra = squarePoints();
    extra.push_back({5, 5, 5});
    extra.push_back({6, 6, 6});
    std::vector<Vec2f> extraUvs{{0, 0}, {0, 0}, {0, 1}, {0, 1}};
    Node const more = mesh("more", kTwoTriangles, {{extra, {}, extraUvs, {}}});
    ASSERT_TRUE(preprocessMesh(more, false));
    EXPECT_EQ(tangents(more).size(), 4u);
}

// The record of a target list follows each mesh's last build: a mesh whose
// every UV set fails is kept with all its sets, a mended one is dropped,
// and one whose tangents were kept as they were keeps its entry.
TEST_F(MeshPrep, FailedChannelsAreRecordedPerMesh)
{
    std::vector<Vec2f> flatTwice;
    for (int corner = 0; corner < 4; ++corner)
        for (int channel = 0; channel < 2; ++channel)
            flatTwice.push_back({0.5f, corner < 2 ? 0.0f : 1.0f});
    Node const m = mesh("twice", kTwoTriangles, {{squarePoints(), {}, flatTwice, {}}});
    Node const fine = mesh("fine", kTwoTriangles, {{squarePoints(), {}, squareUvs(false), {}}});
    tq::quelt::UpdateFlags flags{};
    TangentFallbacks fallbacks;
    ASSERT_TRUE(preprocessMeshes(NodeVector{m, fine}, flags, &fallbacks));
    auto const* entry = fallbacks.findNode(m);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value.channels, 3u);
    EXPECT_EQ(entry->value.channelCount, 2u);
    EXPECT_FALSE(entry->value.said);
    EXPECT_EQ(fallbacks.findNode(fine), nullptr);

    // Unforced, right-sized tangents are not built again: the entry stays.
    fallbacks.find(m).said = true;
    ASSERT_TRUE(preprocessMeshes(NodeVector{m}, flags, &fallbacks));
    ASSERT_NE(fallbacks.findNode(m), nullptr);
    EXPECT_TRUE(fallbacks.findNode(m)->value.said);

    // UVs with a direction, built again: MikkTSpace makes them, the entry goes.
    std::vector<Vec2f> good;
    for (Vec2f const& uv : squareUvs(false))
        good.insert(good.end(), {uv, uv});
    Input step = m.input(String("steps")).input(0ull);
    ASSERT_TRUE(store(step.input(String("uvs")), good));
    TangentReport report;
    ASSERT_TRUE(preprocessMesh(m, true, &report));
    EXPECT_TRUE(report.built);
    EXPECT_EQ(report.fallbackChannels, 0u);
    tq::quelt_sdk::noteTangentReport(fallbacks, m, report);
    EXPECT_EQ(fallbacks.findNode(m), nullptr);
}

TEST_F(MeshPrep, FallbackSumsTheUWeightedEdges)
{
    // One channel works, the other has equal u everywhere; the fallback
    // touches only the failed channel. With u = x on a triangle (0, 1, 2),
    // point 0's sum is (u2 - u0)(P1 - P0) + (u1 - u0)(P2 - P0).
    std::vector<Pos3f> const points{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
    std::vector<Vec2f> const uvs{{0, 0}, {7, 7}, {2, 0}, {7, 7}, {0, 1}, {7, 9}};
    Node const m = mesh("sums", {{0, 1, 2, 2}}, {{points, {}, uvs, {}}});
    TangentReport report;
    ASSERT_TRUE(preprocessMesh(m, false, &report));
    EXPECT_EQ(report.fallbackChannels, 2u);
    std::vector<Vec4f> const t = tangents(m);
    ASSERT_EQ(t.size(), 6u);
    expectTangent(t[0], 1, 0, 0, 1, "working channel");
    // Channel 1: (0)(P1 - P0) + (0)(P2 - P0) = 0 -> (1, 0, 0).
    expectTangent(t[1], 1, 0, 0, 1, "failed channel");
}

TEST_F(MeshPrep, RandomMeshesGetUnitTangentsOrthogonalToTheirNormals)
{
    tq::PcgRng rng(7u);
    auto random = [&] { return static_cast<float>(rng.uniformDouble()); };
    for (int trial = 0; trial < 20; ++trial) {
        int const n = 6; // a jittered n x n grid of quads, some split in triangles
        std::vector<Pos3f> points;
        std::vector<Vec3f> normals;
        std::vector<Vec2f> uvs;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                points.push_back({x + 0.3f * random(), y + 0.3f * random(), random()});
                Vec3f normal{random() - 0.5f, random() - 0.5f, 1.0f};
                float const l = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                normals.push_back({normal[0] / l, normal[1] / l, normal[2] / l});
                uvs.push_back({x + 0.2f * random(), y * (trial % 2 ? -1.0f : 1.0f) + 0.2f * random()});
            }
        }
        std::vector<Vec4u> polygons;
        for (unsigned y = 0; y + 1 < n; ++y) {
            for (unsigned x = 0; x + 1 < n; ++x) {
                unsigned const a = y * n + x, b = a + 1, c = a + n + 1, d = a + n;
                if ((x + y) % 2)
                    polygons.push_back({a, b, c, d});
                else {
                    polygons.push_back({a, b, c, c});
                    polygons.push_back({a, c, d, d});
                }
            }
        }
        Node const m = mesh("random", polygons, {{points, normals, uvs, {}}});
        ASSERT_TRUE(preprocessMesh(m, false));
        std::vector<Vec4f> const t = tangents(m);
        ASSERT_EQ(t.size(), points.size());
        for (std::size_t v = 0; v < t.size(); ++v) {
            float const length = std::sqrt(t[v][0] * t[v][0] + t[v][1] * t[v][1] + t[v][2] * t[v][2]);
            float const along = t[v][0] * normals[v][0] + t[v][1] * normals[v][1] + t[v][2] * normals[v][2];
            EXPECT_NEAR(length, 1.0f, 1e-5f) << "trial " << trial << " vertex " << v;
            EXPECT_NEAR(along, 0.0f, 1e-5f) << "trial " << trial << " vertex " << v;
            EXPECT_TRUE(t[v][3] == 1.0f || t[v][3] == -1.0f);
            // v runs down in odd trials: a mirrored mapping.
            EXPECT_EQ(t[v][3], trial % 2 ? -1.0f : 1.0f) << "trial " << trial << " vertex " << v;
        }
        sdk->removeNode(m.get());
    }
}

TEST_F(MeshPrep, OnlyMeshesArePreprocessed)
{
    LogCapture log;
    Node const ball = make("sphere", "ball");
    EXPECT_FALSE(preprocessMesh(ball, false));
    EXPECT_TRUE(log.has(LogType::Error, "Node 'ball': cannot preprocess sphere as mesh.")) << log.dump();
    // The engine's optimisation passes a non-mesh over as a success.
    EXPECT_TRUE(tq::quelt_sdk::Engine::optimizeMesh(ball));

    Node const m = mesh("valid", kTwoTriangles, {{squarePoints(), {}, squareUvs(false), {}}});
    EXPECT_TRUE(preprocessMesh(m, false));
    // The optimisation before the tangents marks the mesh.
    EXPECT_TRUE(m.input(String("optimized")).asBool());
}

TEST_F(MeshPrep, TargetListsOnThePool)
{
    tq::quelt::UpdateFlags flags{};
    Node const ball = make("sphere", "ball");
    Node const m = mesh("square", kTwoTriangles, {{squarePoints(), {}, squareUvs(false), {}}});
    {
        LogCapture log;
        EXPECT_TRUE(preprocessMeshes(NodeVector{ball, m}, flags));
        EXPECT_EQ(tangents(m).size(), 4u);
        EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
        EXPECT_EQ(log.count(LogType::Progress, "0|Preprocess meshes"), 1u) << log.dump();
        EXPECT_EQ(log.count(LogType::Progress, "1|"), 1u) << log.dump();
    }
    {
        LogCapture log;
        Node const broken = mesh("broken", {}, {{squarePoints(), {}, {}, {}}});
        EXPECT_FALSE(preprocessMeshes(NodeVector{m, broken, ball}, flags));
        EXPECT_TRUE(log.has(LogType::Error, "Mesh 'broken': polygons buffer is empty.")) << log.dump();
    }
    {
        LogCapture log;
        EXPECT_TRUE(preprocessMeshes(NodeVector{}, flags));
        // Begun and ended: an empty task sends neither message, so none is left open.
        EXPECT_EQ(log.count(LogType::Progress, "0|Preprocess meshes"), log.count(LogType::Progress, "1|"));
    }
    // Many meshes spread over the workers.
    NodeVector many;
    for (int i = 0; i < 64; ++i)
        many.push_back(mesh(("m" + std::to_string(i)).c_str(), kTwoTriangles,
                            {{squarePoints(), {}, squareUvs(i % 2 == 1), {}}}));
    EXPECT_TRUE(preprocessMeshes(many, flags));
    for (int i = 0; i < 64; ++i)
        expectTangent(tangents(many[i])[2], i % 2 ? -1.0f : 1.0f, 0, 0, i % 2 ? -1.0f : 1.0f, "many");
    tq::quelt::UpdateFlags const untouched{};
    EXPECT_EQ(std::memcmp(&flags, &untouched, sizeof(flags)), 0);
}

TEST(MeshPrepPool, EachWorkerRunsTheJobOnceAndTheCallerWaitsForTheLast)
{
    runWithWatchdog("custom pool run", [] {
        tq::quelt::ThreadPool<tq::quelt::Thread> pool;
        ASSERT_TRUE(pool.create(4, true));
        std::vector<std::atomic<int>> runs(4);
        std::atomic<int> finished{0};
        tq_test::EventCount othersDone;
        ASSERT_TRUE(pool.run([&](tq::quelt::Thread& worker) {
            // The last worker finishes only after all the others have: the
            // caller must wait for it, not for the first to be done.
            if (worker.index == 3) {
                EXPECT_TRUE(othersDone.waitFor(3));
            }
            ++runs[worker.index];
            ++finished;
            if (worker.index != 3)
                othersDone.raise();
        }));
        EXPECT_EQ(finished.load(), 4);
        for (auto const& r : runs)
            EXPECT_EQ(r.load(), 1);
    });
}

} // namespace

namespace {

using namespace tq_test;

TEST_F(MeshPrep, CornersOfADegenerateTriangleTakeTheirVertexTangent)
{
    // A strip of three quads, u = x and v = y, and a sliver triangle (0, 1, 2)
    // along its lower edge: it has no area and no texture area, but each of
    // its corners is a vertex the quads use too, so the layer succeeds
    // without the fallback.
    std::vector<Pos3f> points;
    std::vector<Vec2f> uvs;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            points.push_back({float(x), float(y), 0});
            uvs.push_back({float(x), float(y)});
        }
    Node const m = mesh("sliver", {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {0, 1, 2, 2}},
                        {{points, std::vector<Vec3f>(8, Vec3f{0, 0, 1}), uvs, {}}});
    tq_test::LogCapture log;
    ASSERT_TRUE(tq::quelt_sdk::preprocessMesh(m, false));
    EXPECT_EQ(log.count(tq::LogType::Warning), 0u) << log.dump();
    std::vector<Vec4f> const t = tangents(m);
    ASSERT_EQ(t.size(), 8u);
    for (int v = 0; v < 8; ++v)
        expectTangent(t[v], 1, 0, 0, 1, "vertex " + std::to_string(v));
}

// The pole of a UV sphere: a row of vertices at one point, each with its
// own u, so every edge between two of them has no length and none of their
// corners gives a direction. They take their faces' other corners' tangent,
// and the mesh needs no fallback (a sphere warned on every import).
TEST_F(MeshPrep, PoleVerticesTakeTheirFacesTangent)
{
    // Two quads of a band whose top row meets at the pole (1, 2, 0).
    std::vector<Pos3f> const points{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 2, 0}, {1, 2, 0}};
    std::vector<Vec2f> const uvs{{0, 0}, {0.5f, 0}, {1, 0}, {0, 1}, {0.5f, 1}, {1, 1}};
    Node const m = mesh("pole", {{0, 1, 4, 3}, {1, 2, 5, 4}},
                        {{points, std::vector<Vec3f>(6, Vec3f{0, 0, 1}), uvs, {}}});
    tq_test::LogCapture log;
    ASSERT_TRUE(tq::quelt_sdk::preprocessMesh(m, false));
    EXPECT_EQ(log.count(tq::LogType::Warning), 0u) << log.dump();
    std::vector<Vec4f> const t = tangents(m);
    ASSERT_EQ(t.size(), 6u);
    for (int v = 0; v < 6; ++v)
        expectTangent(t[v], 1, 0, 0, 1, "vertex " + std::to_string(v));
}

} // namespace
