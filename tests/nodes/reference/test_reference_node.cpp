// The reference node: a chain of scene files read once into the node's own
// scene, below the cloneref, with the files' own rendering set-up stripped;
// read again only when a file or the node changes; cycles, missing files
// and invisible references skipped.

#include "nodes/reference/reference_node.h"

#include "tests/nodes/reference/reference_fixture.h"

#include <unistd.h>
#include <vector>

namespace {

using namespace reference_test;

class ReferenceNode : public ReferenceFiles {
protected:
    // c.qsa holds the rendering set-up a referenced file must lose; b.qsa
    // references c.qsa and a.qsa references b.qsa.
    void writeChain()
    {
        // Written from the end of the chain, since each file stores the path of the next: c before
        // b, b before a. The camera is also linked from the settings, so both the node and the
        // link to it have to go.
        c = writeScene("c.qsa", "sc", [](Scene& scene, Node world) {
            Node camera = makeChild(scene, world, "camera", "cam");
            scene.settings(true).input(String("camera")).set(camera);
            makeChild(scene, Node(), "sensor", "sensor");
        });
        b = writeScene("b.qsa", "sb", [this](Scene& scene, Node world) { makeReference(scene, world, "refC", c); });
        a = writeScene("a.qsa", "sa", [this](Scene& scene, Node world) { makeReference(scene, world, "refB", b); });
    }

    // Keeps the node in ref, so that a test can change its inputs or the files and prepare the
    // same node again.
    Node prepared(std::string const& file)
    {
        ref = makeReference(host, host.world(true), "R", file);
        EXPECT_TRUE(ref.nodePrep());
        return ref;
    }

    // Counts over the whole log since the test began or last cleared it, so repeated Preps add up:
    // three files read twice give 6.
    std::size_t reads() const { return countText(log, "Read referenced scene:"); }

    Scene host = coreScene();
    Node ref;
    std::string a, b, c;
    tq_test::LogCapture log;
};

TEST_F(ReferenceNode, OnePrepReadsTheChainBelowTheClonerefWithoutItsSetUp)
{
    writeChain();
    prepared(a);
    // One read each for a, b and c, from a single Prep of the outermost reference; each file
    // brings one sphere, hence three spheres in the host.
    EXPECT_EQ(reads(), 3u) << log.all();
    EXPECT_EQ(host.nodes(String("sphere"), false).size(), 3u);
    // The host adds none of these itself, so one found here would have come out of a file.
    for (char const* type : {"camera", "sensor", "lens", "tonemapping", "environment", "sun", "groundPlane"})
        EXPECT_TRUE(host.nodes(String(type), false).empty()) << type;
    Node settings = host.settings(true);
    for (char const* link : {"camera", "environment", "sun", "groundPlane", "beautyPass", "liveLights"})
        EXPECT_TRUE(settings.input(String(link)).asNode().isNull()) << link;

    // The contents hang below the scene state's "world", a cloneref that is itself of type
    // reference, and not below the host's own world.
    Node root = host.state(true).input(String("world")).asNode();
    ASSERT_FALSE(root.isNull());
    EXPECT_TRUE(root.isTypeOf(String("reference")));
    EXPECT_EQ(std::string(root.displayName().buf()), "cloneref for a.qsa");
    NodeVector const children = root.children(0);
    ASSERT_EQ(children.size(), 1u);
    // The file's world, with the file's own sphere below it.
    Node const world = children.front();
    EXPECT_TRUE(world.isTypeOf(String("xform")));
    EXPECT_FALSE(world.isTypeOf(String("reference")));
    EXPECT_EQ(root.input(String("steps"))[0ull].input(String("xform")).asMat4(), tq::math::Mat4d::identity);
    // The path is recorded on both the cloneref and the prepared node; the time on the node is the
    // 1000000 that writeScene set.
    EXPECT_EQ(root.input(String("_path")).asString(), String(a.c_str()));
    EXPECT_EQ(ref.input(String("_path")).asString(), String(a.c_str()));
    EXPECT_EQ(ref.input(String("_mtime")).asUInt(), 1000000u);
}

TEST_F(ReferenceNode, UnchangedFilesAreNotReadAgainAndATouchedOneReadsAll)
{
    writeChain();
    prepared(a);
    ASSERT_EQ(reads(), 3u);
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(reads(), 3u) << "nothing changed";
    // Only the innermost file is touched, yet a, b and c are all read again: 3 + 3 = 6. The sphere
    // count stays at 3 and not 6, because the old contents are removed.
    setTime(c, 2000000);
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(reads(), 6u) << "the nested file changed\n" << log.all();
    EXPECT_EQ(host.nodes(String("sphere"), false).size(), 3u) << "the old contents went first";

    // Another child on the node changes what it places: all is read again.
    Node extra = makeChild(host, Node(), "xform", "extra");
    ref.input(String("children")).appendElement().set(extra);
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(reads(), 9u) << "the children changed";
    // The changed children are now part of what the node remembers, so a further Prep stays at 9.
    ASSERT_TRUE(ref.nodePrep());
    EXPECT_EQ(reads(), 9u);
}

TEST_F(ReferenceNode, ANestedFilesBuffersArriveWithItsContents)
{
    std::vector<tq::math::Pos3f> const points = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    c = writeScene("c.qsa", "sc", [&](Scene& scene, Node world) {
        Node mesh = makeChild(scene, world, "mesh", "tri");
        tq::BufRef buffer;
        // The buffer only points at the vector's memory, which must stay alive until writeScene
        // has written the file; the vector outlives the call. The cast is needed because ptr is
        // not const.
        buffer.ptr = const_cast<tq::math::Pos3f*>(points.data());
        buffer.type = tq::DataType::Pos3f;
        buffer.count = points.size();
        mesh.input(String("steps"))[0ull].input(String("points")).set(buffer);
    });
    a = writeScene("a.qsa", "sa", [&](Scene& scene, Node world) { makeReference(scene, world, "refC", c); });
    prepared(a);
    NodeVector const meshes = host.nodes(String("mesh"), false);
    ASSERT_EQ(meshes.size(), 1u) << log.all();
    auto const read = meshes.front().input(String("steps"))[0ull].input(String("points")).asBufferT<tq::math::Pos3f>();
    ASSERT_EQ(read.size(), points.size());
    // The y of the third point, the last one written, so a short or shifted buffer would show
    // here.
    EXPECT_EQ(read[2][1], 1.f);
}

TEST_F(ReferenceNode, ACycleIsReadOnceAndNamed)
{
    // "A.qsa" is another name of a.qsa's file: only its letter case differs,
    // which does not make another file.
    std::string const upper = path("A.qsa");
    // b can name A.qsa before it exists, since the path is only stored. The hard link is made
    // after a.qsa is written, because it needs an existing file; both names then lead to one file.
    b = writeScene("b.qsa", "sb", [&](Scene& scene, Node world) { makeReference(scene, world, "refA", upper); });
    a = writeScene("a.qsa", "sa", [&](Scene& scene, Node world) { makeReference(scene, world, "refB", b); });
    ASSERT_EQ(::link(a.c_str(), upper.c_str()), 0);
    prepared(a);
    // a and b are read once each; the step from b back to the first file, under its other name, is
    // not.
    EXPECT_EQ(reads(), 2u) << log.all();
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Found reference cycle: a.qsa -> b.qsa")) << log.all();
}

TEST_F(ReferenceNode, AMissingNestedFileIsNamedAndTheOthersRead)
{
    b = writeScene("b.qsa", "sb");
    a = writeScene("a.qsa", "sa", [&](Scene& scene, Node world) {
        // The missing reference comes first, so reading b as well shows that the walk goes on
        // after it.
        makeReference(scene, world, "refGone", path("gone.qsa"));
        makeReference(scene, world, "refB", b);
    });
    prepared(a);
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Reference not found: a.qsa")) << log.all();
    EXPECT_EQ(reads(), 2u);
}

TEST_F(ReferenceNode, TwoTransformsReadOnceAndAnInvisiblePathIsNotFollowed)
{
    b = writeScene("b.qsa", "sb");
    c = writeScene("c.qsa", "sc");
    a = writeScene("a.qsa", "sa", [&](Scene& scene, Node world) {
        // One reference node with two parents, not two nodes: it is made without a parent and then
        // put below both x1 and x2. Its file is read once, so with a.qsa there are two reads.
        Node shared = makeReference(scene, Node(), "refB", b);
        for (char const* name : {"x1", "x2"})
            shared.parentTo(makeChild(scene, world, "xform", name));
        Node hidden = makeChild(scene, world, "xform", "hidden");
        // The parent is hidden, not the reference itself, so visibility has to be followed down
        // the path to refC.
        hidden.input(String("visibility")).set("hidden");
        makeReference(scene, hidden, "refC", c);
    });
    prepared(a);
    EXPECT_EQ(reads(), 2u) << log.all();
    EXPECT_EQ(countText(log, "Read referenced scene: c.qsa"), 0u);
}

TEST_F(ReferenceNode, NoFileOrAMissingFileDropsTheContents)
{
    b = writeScene("b.qsa", "sb");
    prepared(b);
    // Shows that the records exist after a good read, so that their absence below means they were
    // removed.
    ASSERT_TRUE(ref.hasInput(String("_hash"), AttrType::Null));
    struct Case {
        char const* name;
        std::string path;
        bool warns;
    };
    // An empty path is a normal state and stays silent; a path to a missing file gives exactly one
    // warning.
    Case const cases[] = {{"no file", "", false}, {"missing file", path("gone.qsa"), true}};
    for (Case const& each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        // The end of each round puts b's path back, so this Prep restores what the round before
        // dropped. It runs after the log is cleared, so it must not warn either.
        ASSERT_TRUE(ref.nodePrep()); // contents back
        ref.setPath(String(each.path.c_str()));
        ASSERT_TRUE(ref.nodePrep());
        for (char const* name : {"_path", "_mtime", "_hash"})
            EXPECT_FALSE(ref.hasInput(String(name), AttrType::Null)) << name;
        EXPECT_TRUE(ref.children(0).empty());
        EXPECT_EQ(log.count(tq::LogType::Warning), each.warns ? 1u : 0u) << log.all();
        ref.setPath(String(b.c_str()));
    }
}

TEST_F(ReferenceNode, NestingBeyondTheLimitIsNotFollowed)
{
    // A chain of files one longer than the limit, written from its end.
    std::size_t const files = tq::nodes::kMaxReferenceDepth + 1;
    std::string next;
    for (std::size_t i = files; i-- > 0;) {
        std::string const name = "f" + std::to_string(i) + ".qsa";
        // The callback sees next as the file written in the round before, since the assignment
        // happens only after writeScene returns. In the first round it is empty, so the last file
        // refers to nothing.
        next = writeScene(name.c_str(), "s", [&](Scene& scene, Node world) {
            if (!next.empty())
                makeReference(scene, world, "ref", next);
        });
    }
    // next now holds f0, the start of the chain. With a limit of 4, say, f0 to f4 are written and
    // f0 to f3 are read; the step to f4 gives the warning.
    prepared(next);
    EXPECT_EQ(reads(), std::size_t(tq::nodes::kMaxReferenceDepth));
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Reference nesting too deep: f0.qsa -> f1.qsa")) << log.all();
}

} // namespace
