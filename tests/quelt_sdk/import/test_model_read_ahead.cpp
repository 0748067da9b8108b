// Imports that take a read made ahead of them build the scene their own read
// would, say the same when the file fails, and read a file again that has
// changed since.

#include "quelt_sdk/import/model_read_ahead.h"

#include "tests/quelt_sdk/import/import_test_support.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/import.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::ModelReadAhead;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;
using tq::quelt_sdk::takeModelRead;

struct Outcome {
    int result = -1;
    std::string scene;
    std::vector<std::string> errors;
};

class ModelReadAheadTest : public import_test::ImportTest {
protected:
    // A scene's text less its header's time of writing, which two imports a
    // second boundary apart would tell apart.
    static std::string withoutTime(std::string text)
    {
        std::size_t const at = text.find("# time:");
        if (at != std::string::npos)
            text.erase(at, text.find('\n', at) - at);
        return text;
    }

    std::string canonical(std::string const& path) const
    {
        return tq::Path(String(path.c_str()), true).canonical().buf();
    }

    // One import of the file into a scene of its own: its result, the
    // scene's text and the errors it logged.
    Outcome importAlone(std::string const& path) const
    {
        Scene target;
        EXPECT_TRUE(target.loadDefs(String("load-core-nodes-only")));
        tq_test::LogCapture log;
        Node slot;
        Outcome outcome;
        outcome.result = tq::quelt_sdk::import(String(path.c_str()), target, slot, nullptr, true);
        outcome.scene = withoutTime(target.serialize(false, nullptr).buf());
        for (auto const& [type, text] : log.entries())
            if (type == tq::LogType::Error)
                outcome.errors.push_back(text);
        return outcome;
    }
};

// A quad, a pentagon (the second pass that triangulates it) and a mesh with
// no normals (the smooth normals the passes make).
std::string const kModel = "o quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\n"
                           "o pentagon\nv 0 0 1\nv 2 0 1\nv 3 1 1\nv 1 2 1\nv -1 1 1\nf 5 6 7 8 9\n"
                           "o bent\nv 0 0 2\nv 1 0 2\nv 1 1 3\nv 0 1 2\nf 10 11 12\nf 10 12 13\n";

TEST_F(ModelReadAheadTest, ImportsTakingAReadBuildWhatTheirOwnReadBuilds)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool imports;
    };
    Case const cases[] = {
        {"model.obj", kModel, true},
        // Refused before Assimp sees it: the read-ahead leaves it alone.
        {"headless.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n", false},
        // Read, then refused by the corner check between the passes.
        {"corner.ply",
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n3 0 1 2\n",
         false},
        // Refused by Assimp itself.
        {"garbage.fbx", "Kaydara FBX Binary  \0\x1a\0garbage", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = write(c.name, c.bytes);
        Outcome const own = importAlone(path);
        EXPECT_EQ(own.result, c.imports ? 0 : 1);
        EXPECT_EQ(own.errors.empty(), c.imports);

        ModelReadAhead const ahead({String(canonical(path).c_str())}, 2);
        Outcome const taken = importAlone(path);
        EXPECT_EQ(taken.result, own.result);
        EXPECT_EQ(taken.errors, own.errors);
        EXPECT_EQ(taken.scene, own.scene);
        // Taken by the import, or left by the read-ahead for the import to
        // refuse: nothing is left to take.
        EXPECT_FALSE(takeModelRead(String(canonical(path).c_str())).has_value());
    }
}

TEST_F(ModelReadAheadTest, AFileWrittenAfterTheReadAheadBeganIsImportedAsItIsNow)
{
    // Rewritten once the read has ended, and whenever it happens to be.
    for (bool const readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "after the read" : "during the read");
        std::string const path = write("changing.obj", "o one\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        std::optional<ModelReadAhead> ahead;
        ahead.emplace(std::vector<String>{String(canonical(path).c_str())}, 1);
        if (readFirst)
            ahead->wait();
        write("changing.obj", kModel);
        Outcome const taken = importAlone(path);
        ahead.reset();
        Outcome const own = importAlone(path);
        ASSERT_EQ(own.result, 0);
        EXPECT_EQ(taken.result, 0);
        EXPECT_EQ(taken.scene, own.scene);
    }
}

TEST_F(ModelReadAheadTest, AReadIsTakenOnceAndOnlyWhileItsReadAheadLives)
{
    std::string const first = canonical(write("first.obj", kModel));
    std::string const second = canonical(write("second.obj", kModel));
    std::string const unread = canonical(write("unread.obj", kModel));
    {
        // Listed twice, read once; the third file is never asked for.
        ModelReadAhead const ahead({String(first.c_str()), String(second.c_str()), String(first.c_str()),
                                    String(unread.c_str())},
                                   3);
        std::optional<tq::quelt_sdk::ModelRead> const read = takeModelRead(String(first.c_str()));
        ASSERT_TRUE(read.has_value());
        EXPECT_NE(read->scene, nullptr);
        EXPECT_TRUE(read->error.empty());
        EXPECT_FALSE(takeModelRead(String(first.c_str())).has_value());
        EXPECT_FALSE(takeModelRead(String((folder / "elsewhere.obj").c_str())).has_value());
    }
    // Gone with its read-ahead, the untaken reads with it.
    EXPECT_FALSE(takeModelRead(String(second.c_str())).has_value());
}

// Threads enough that the files beside the largest are read before it ends,
// never more than the limit or the files, and at least one.
TEST(ModelReadThreads, TheFewestThatKeepTheLargestReadTheLongest)
{
    struct Case {
        std::vector<std::uintmax_t> sizes; // largest first
        std::size_t limit;
        std::size_t threads;
    };
    std::vector<Case> const cases = {
        {{}, 8, 1},
        {{0, 0, 0}, 8, 1},
        {{100}, 8, 1},
        {{100, 10, 10, 10}, 8, 2},            // the small three beside the large one
        {{100, 60, 50, 30, 20}, 8, 3},        // 50 + 30 and 60 + 20 beside 100
        {{100, 100, 100}, 8, 3},              // alike: one thread each
        {{100, 100, 100}, 2, 2},              // the limit stands
        {{100, 100, 100}, 0, 1},              // at least one
        {{19400, 920, 920, 920, 40, 20, 10, 3}, 16, 2},
    };
    for (Case const& c : cases)
        EXPECT_EQ(tq::quelt_sdk::modelReadThreads(c.sizes, c.limit), c.threads)
            << c.sizes.size() << " files, limit " << c.limit;
}

// Files read on fewer threads than there are files are each read all the
// same, the small ones after the large one started.
TEST_F(ModelReadAheadTest, EveryFileIsReadWhenFewerThreadsReadThem)
{
    std::string large = "o large\n";
    for (int i = 0; i < 400; ++i)
        large += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) + " 0 1\n";
    for (int i = 0; i < 400; ++i)
        large += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) +
                 "\n";
    std::vector<std::string> const paths = {canonical(write("small1.obj", kModel)),
                                            canonical(write("large.obj", large)),
                                            canonical(write("small2.obj", kModel))};
    std::vector<Outcome> alone;
    for (std::string const& path : paths)
        alone.push_back(importAlone(path));
    ModelReadAhead const ahead({String(paths[0].c_str()), String(paths[1].c_str()), String(paths[2].c_str())}, 8);
    ahead.wait();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Outcome const taken = importAlone(paths[i]);
        EXPECT_EQ(taken.result, 0) << paths[i];
        EXPECT_EQ(taken.scene, alone[i].scene) << paths[i];
        // The import took the read: none is left for another.
        EXPECT_FALSE(takeModelRead(String(paths[i].c_str())).has_value()) << paths[i];
    }
}

} // namespace
