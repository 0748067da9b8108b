// Render-state files from the solver's side: when one is due, which of a
// pass's two files a render resumes from, and what becomes of the temporary
// file when the solver is discarded. The headers are real files in a
// scratch folder.

#include "tests/engine/solver_test_support.h"

#include "tests/support/log_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using namespace solver_test;
using tq::LogType;

constexpr unsigned long long kHash = 4242;

class SolverQsi : public SolverScene {
protected:
    std::string finalPath() const { return at("shot.qsi"); }
    std::string tempPath() const { return at("shot.qsi.tmp"); }

    // A whole render state of the scene's resolution with `iterations` at
    // `path`, every pixel counted once per iteration.
    static void writeState(std::string const& path, unsigned long long iterations,
                           unsigned long long hash = kHash)
    {
        tq::quelt::QsiOld film;
        ASSERT_TRUE(film.createProduction({500, 500}, 0.5f, nullptr));
        film.header.sceneHash = hash;
        film.header.iterations = iterations;
        auto& counts = film.buffers.production.sampleCounts;
        std::fill(counts.data, counts.data + std::size_t(counts.width) * counts.height,
                  static_cast<unsigned int>(iterations));
        String error;
        ASSERT_TRUE(film.save(Node(), String(path.c_str()), &error)) << error.buf();
    }

    static unsigned long long iterationsIn(std::string const& path)
    {
        tq::quelt_sdk::QsiHeader header;
        EXPECT_TRUE(header.read(String(path.c_str()), nullptr)) << path;
        return header.iterations;
    }

    // A resuming solver after loadQsi with the hash.
    std::unique_ptr<TestSolver> loaded(unsigned long long hash = kHash, bool resumes = true)
    {
        auto solver = std::make_unique<TestSolver>(beauty, resumes);
        solver->initialize(scene->view());
        solver->loadQsi(hash);
        return solver;
    }
};

TEST_F(SolverQsi, ResumeChoosesTheFileWithMoreIterations)
{
    struct Case {
        std::optional<unsigned long long> finalIterations;
        std::optional<unsigned long long> tempIterations;
        char const* resume;
        bool chosen; // a usable file was chosen and loading was tried
        std::string expected;
    };
    Case const cases[] = {
        {200, 300, "byHash", true, "shot.qsi.tmp"},
        {300, 200, "byHash", true, "shot.qsi"},
        {250, 250, "byHash", true, "shot.qsi.tmp"},
        {250, std::nullopt, "byHash", true, "shot.qsi"},
        {std::nullopt, 250, "byHash", true, "shot.qsi.tmp"},
        // Resuming disabled: no file is usable, so the render saves over the
        // one of the two that holds less.
        {200, 300, "Disabled", false, "shot.qsi"},
        {300, 200, "disabled", false, "shot.qsi.tmp"},
    };
    for (Case const& c : cases) {
        std::filesystem::remove(finalPath());
        std::filesystem::remove(tempPath());
        if (c.finalIterations)
            writeState(finalPath(), *c.finalIterations);
        if (c.tempIterations)
            writeState(tempPath(), *c.tempIterations);
        ASSERT_TRUE(beauty.findInput("resume").set(c.resume));

        tq_test::LogCapture log;
        auto solver = loaded();
        SCOPED_TRACE(std::to_string(c.finalIterations.value_or(0)) + "/" +
                     std::to_string(c.tempIterations.value_or(0)) + " " + c.resume);
        EXPECT_EQ(str(solver->stateFilePath), at(c.expected.c_str()));
        EXPECT_EQ(solver->sceneHash, kHash);
        EXPECT_EQ(solver->resumed, c.chosen);
        unsigned long long const held =
            c.expected == "shot.qsi" ? c.finalIterations.value_or(0) : c.tempIterations.value_or(0);
        EXPECT_EQ(solver->samples, c.chosen ? 500ull * 500ull * held : 0u);
        EXPECT_FALSE(log.hasPrefix(LogType::Error, "QSI: ")) << log.dump();
        EXPECT_FALSE(log.hasPrefix(LogType::Warning, "Render state ")) << log.dump();
        // The film was set up for the render.
        EXPECT_TRUE(solver->film.outputImage({}).isValid());
    }
}

TEST_F(SolverQsi, ByNameResumesDespiteAnotherSceneHash)
{
    writeState(finalPath(), 100, kHash + 1);
    {
        tq_test::LogCapture log;
        auto solver = loaded();
        // Not usable: the render saves beside it.
        EXPECT_EQ(str(solver->stateFilePath), tempPath());
        EXPECT_FALSE(log.hasPrefix(LogType::Error, "QSI: "));
    }
    ASSERT_TRUE(beauty.findInput("resume").set("byname"));
    tq_test::LogCapture log;
    auto solver = loaded();
    EXPECT_EQ(str(solver->stateFilePath), finalPath());
    EXPECT_TRUE(solver->resumed);
    EXPECT_TRUE(log.has(LogType::Warning, "Forcing-loading QSI hash 4243 with scene hash 4242.")) << log.dump();
}

TEST_F(SolverQsi, ADamagedFileThatCannotBeMovedAsideIsNeverSavedOverNorRemoved)
{
    // Every name a damaged copy could take is taken already.
    std::string const garbage = "not a render state\n";
    std::ofstream(finalPath()) << garbage;
    std::ofstream(finalPath() + ".damaged");
    for (int copy = 2; copy <= 100; ++copy)
        std::ofstream(finalPath() + ".damaged-" + std::to_string(copy));
    writeState(tempPath(), 30);
    auto const contentOf = [](std::string const& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    tq_test::LogCapture log;
    auto solver = loaded();
    EXPECT_TRUE(log.has(LogType::Warning,
                        "Render state " + finalPath() +
                            " is unreadable (its header: wrong file ID) and cannot be moved aside (100 damaged "
                            "copies are beside it already): no render state is saved over it."))
        << log.dump();
    // The temporary file resumes, and is not renamed over the damaged one.
    EXPECT_TRUE(solver->resumed);
    EXPECT_EQ(str(solver->stateFilePath), tempPath());
    solver->deleteTempQsi();
    EXPECT_EQ(contentOf(finalPath()), garbage);
    EXPECT_EQ(iterationsIn(tempPath()), 30u);
    auto const entries = log.entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [&](auto const& e) {
                                return e.first == LogType::Warning && e.second.rfind("Render state ", 0) == 0;
                            }),
              1)
        << "said once";

    // Without the temporary file there is nowhere else to save.
    std::filesystem::remove(tempPath());
    std::filesystem::remove(finalPath() + ".damaged-100");
    std::ofstream(tempPath()) << garbage;
    std::ofstream(tempPath() + ".damaged");
    for (int copy = 2; copy <= 100; ++copy)
        std::ofstream(tempPath() + ".damaged-" + std::to_string(copy));
    std::ofstream(finalPath() + ".damaged-100");
    auto stuck = loaded();
    EXPECT_TRUE(stuck->stateFilePath.isEmpty());
    EXPECT_FALSE(stuck->resumed);
    stuck->deleteTempQsi();
    EXPECT_EQ(contentOf(finalPath()), garbage);
    EXPECT_EQ(contentOf(tempPath()), garbage);
}

TEST_F(SolverQsi, ASavedFilmResumesAndKeepsItsRunsInOrder)
{
    auto first = loaded();
    ASSERT_FALSE(first->resumed);
    tq::quelt::QsiOld& film = first->film;
    ASSERT_NE(first->hostId, 0u);
    std::uint64_t const id = first->hostId;
    film.header.sceneHash = kHash;
    film.header.iterations = 40;
    auto& counts = film.buffers.production.sampleCounts;
    std::fill(counts.data, counts.data + std::size_t(counts.width) * counts.height, 40u);
    counts(3, 4) = 41;
    // Runs before and after this one.
    auto& p = film.buffers.production;
    ASSERT_TRUE(p.hostIds.create(2) && p.hostSeconds.create(2));
    p.hostIds[0] = id - 1;
    p.hostIds[1] = id + 1;
    p.hostSeconds[0] = 10;
    p.hostSeconds[1] = 20;
    String error;
    ASSERT_TRUE(film.save(beauty, String(finalPath().c_str()), &error)) << error.buf();
    ASSERT_EQ(p.hostIds.size, 3u);
    EXPECT_EQ(p.hostIds[1], id);
    EXPECT_EQ(p.hostSeconds[2], 20u);
    // A second save updates this run in place.
    ASSERT_TRUE(film.save(beauty, String(finalPath().c_str()), &error)) << error.buf();
    EXPECT_EQ(p.hostIds.size, 3u);

    auto resumed = loaded();
    EXPECT_TRUE(resumed->resumed);
    EXPECT_EQ(resumed->resumedIterations, 40u);
    EXPECT_EQ(resumed->samples, 500ull * 500ull * 40ull + 1ull);
    EXPECT_EQ(resumed->resumedSeconds, 30u + p.hostSeconds[1]);
    EXPECT_EQ(str(resumed->stateFilePath), finalPath());
}

TEST_F(SolverQsi, NoFileSavesToTheFinalPath)
{
    auto solver = loaded();
    EXPECT_EQ(str(solver->stateFilePath), finalPath());
}

// A named pipe where a state file belongs would hold the render until a
// writer came: it is never opened, but said and moved aside as a damaged
// state is, and the render saves a regular file in its place. A save into
// a pipe that nobody reads fails at once rather than waits.
TEST_F(SolverQsi, APipeWhereTheStateLivesIsNotOpened)
{
    ASSERT_EQ(::mkfifo(finalPath().c_str(), 0600), 0);
    {
        tq_test::LogCapture log;
        auto solver = loaded();
        EXPECT_TRUE(log.has(LogType::Warning, "Render state " + finalPath() +
                                                  " is unreadable (it is not a regular file): it is kept as " +
                                                  finalPath() + ".damaged and not resumed from."))
            << log.dump();
        EXPECT_FALSE(solver->resumed);
        EXPECT_EQ(str(solver->stateFilePath), finalPath());
        EXPECT_EQ(std::filesystem::status(finalPath() + ".damaged").type(), std::filesystem::file_type::fifo);

        String error;
        EXPECT_FALSE(solver->film.save(beauty, String((finalPath() + ".damaged").c_str()), &error));
        EXPECT_EQ(str(error), "cannot save the render state: " + finalPath() + ".damaged: it is not a regular file");

        solver->film.header.sceneHash = kHash;
        solver->film.header.iterations = 40;
        ASSERT_TRUE(solver->film.save(beauty, solver->stateFilePath, &error)) << error.buf();
    }
    EXPECT_EQ(iterationsIn(finalPath()), 40u);

    // A pipe as the temporary file: moved aside too, and the final file is
    // resumed from.
    ASSERT_EQ(::mkfifo(tempPath().c_str(), 0600), 0);
    tq_test::LogCapture log;
    auto solver = loaded();
    EXPECT_TRUE(log.has(LogType::Warning, "Render state " + tempPath() +
                                              " is unreadable (it is not a regular file): it is kept as " +
                                              tempPath() + ".damaged and not resumed from."))
        << log.dump();
    EXPECT_TRUE(solver->resumed);
    EXPECT_EQ(str(solver->stateFilePath), finalPath());
}

TEST_F(SolverQsi, EarlyStopsResumeNothing)
{
    writeState(finalPath(), 300);
    for (auto [hash, resumes] : {std::pair{0ull, true}, {kHash, false}}) {
        auto solver = loaded(hash, resumes);
        EXPECT_TRUE(solver->stateFilePath.isEmpty());
        EXPECT_EQ(solver->sceneHash, 0u);
        EXPECT_FALSE(solver->film.outputImage({}).isValid()); // left to the subclass
    }
    auto other = std::make_unique<TestSolver>(make("albedoPass", "albedo"), true);
    other->initialize(scene->view());
    other->loadQsi(kHash);
    EXPECT_TRUE(other->stateFilePath.isEmpty());
}

TEST_F(SolverQsi, DeleteTempQsiKeepsTheBetterFile)
{
    // The temporary file holds more: it becomes the final file.
    writeState(finalPath(), 200);
    writeState(tempPath(), 300);
    loaded()->deleteTempQsi();
    EXPECT_FALSE(std::filesystem::exists(tempPath()));
    EXPECT_EQ(iterationsIn(finalPath()), 300u);

    // It holds less: it is deleted.
    writeState(tempPath(), 100);
    loaded()->deleteTempQsi();
    EXPECT_FALSE(std::filesystem::exists(tempPath()));
    EXPECT_EQ(iterationsIn(finalPath()), 300u);

    // Only the temporary file is usable: it is kept under the final name.
    writeState(finalPath(), 500, kHash + 1);
    writeState(tempPath(), 100);
    loaded()->deleteTempQsi();
    EXPECT_FALSE(std::filesystem::exists(tempPath()));
    EXPECT_EQ(iterationsIn(finalPath()), 100u);
}

TEST_F(SolverQsi, DeleteTempQsiLeavesOtherRendersFilesAlone)
{
    // A solver that never resumes, or one that stopped early, touches
    // nothing, not even a temporary file of another scene.
    for (unsigned long long hash : {kHash, kHash + 7}) {
        writeState(tempPath(), 300, hash);
        loaded(kHash, false)->deleteTempQsi();
        loaded(0, true)->deleteTempQsi();
        EXPECT_TRUE(std::filesystem::exists(tempPath()));
    }

    // A resuming render clears a temporary file it cannot resume from.
    writeState(tempPath(), 300, kHash + 7);
    loaded()->deleteTempQsi();
    EXPECT_FALSE(std::filesystem::exists(tempPath()));
}

TEST_F(SolverQsi, ShouldSaveQsiTable)
{
    FakeClock clock;
    struct Case {
        long long saveQsi;
        bool atEnd;
        std::uint32_t iterations;
        double qsiSeconds;
        bool expected;
    };
    Case const cases[] = {
        {-1, true, 5000, 0, false},    // never
        {-1, false, 0, 4000, false},   // not even after 1800 s
        {0, true, 0, 0, true},         // at the end
        {0, false, 5000, 0, false},
        {0, false, 0, 1800, false},
        {0, false, 0, 1801, true},     // a long render saves anyway
        {10, false, 30, 0, false},
        {10, false, 31, 0, true},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(beauty.findInput("saveQsi").set(c.saveQsi));
        auto solver = loaded();
        solver->nextQsiIteration = 0;
        solver->iterations = c.iterations;
        solver->qsiTimer.start();
        clock.advance(c.qsiSeconds);
        EXPECT_EQ(solver->shouldSaveQsi(c.atEnd), c.expected)
            << c.saveQsi << " atEnd " << c.atEnd << " iterations " << c.iterations << " after " << c.qsiSeconds;
    }

    // Interactive, aborted, stopping and non-resuming renders keep no state while running.
    ASSERT_TRUE(beauty.findInput("saveQsi").set(10LL));
    auto solver = loaded();
    solver->nextQsiIteration = 0;
    solver->iterations = 100;
    EXPECT_TRUE(solver->shouldSaveQsi(false));
    solver->stopRequested = true;
    EXPECT_FALSE(solver->shouldSaveQsi(false));
    EXPECT_TRUE(solver->shouldSaveQsi(true));
    solver->interactive = true;
    EXPECT_FALSE(solver->shouldSaveQsi(true));
    solver->interactive = false;
    solver->abortRequested = true;
    EXPECT_FALSE(solver->shouldSaveQsi(true));
    EXPECT_FALSE(loaded(kHash, false)->shouldSaveQsi(true));
}

} // namespace
