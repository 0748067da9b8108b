// The render-state header: its byte layout by version, the reasons a read
// fails, the bounded preview, and the resume decision against a pass.

#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/quelt_sdk/qsi_test_support.h"
#include "tests/quelt_sdk/scene_roles_support.h"

#include "core/io/tq_file.h"
#include "quelt_sdk/scenefile/qsi_header.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace roles_test;
using tq::File;
using tq::LogType;
using tq::quelt_sdk::QsiHeader;
using qsi_test::HeaderBytes;

namespace {

// GoogleTest builds a new fixture for each test, so tests don't share a TempDir. Inside one test,
// loops keep rewriting the same state.qsi.
class QsiHeaderTest : public ::testing::Test {
protected:
    std::string path(char const* name = "state.qsi") const { return dir / name; }

    // Writes the bytes and reads them back; the failure text, "" on success.
    std::string readBack(HeaderBytes const& bytes, QsiHeader& header)
    {
        EXPECT_TRUE(bytes.write(path()));
        // Seeded with text so that a successful read has to clear it. If read() returned true and
        // left the string alone, ok would be true and isEmpty() false, and the check below would
        // fail.
        String error = "untouched";
        bool const ok = header.read(path().c_str(), &error);
        EXPECT_EQ(ok, error.isEmpty()) << str(error);
        return str(error);
    }

    nodelib_test::TempDir dir;
};

} // namespace

TEST_F(QsiHeaderTest, FieldsReadByVersion)
{
    HeaderBytes bytes;
    bytes.numHosts = 5;
    // Non-zero values, so that a field the version lacks, which must read as 0, can be told from
    // one that was really read.
    bytes.idSolver = 99;
    for (unsigned long long version : {4ull, 5ull, 6ull, 7ull, 12ull}) {
        SCOPED_TRACE(version);
        bytes.version = version;
        QsiHeader h;
        // ASSERT rather than EXPECT: after a failed read the field checks below would only add
        // noise.
        ASSERT_EQ(readBack(bytes, h), "");
        // Built with an explicit length of 3, so the comparison doesn't rely on a terminator after
        // the ID.
        EXPECT_EQ(std::string(h.fileId, 3), "QSI");
        EXPECT_EQ(h.version, version);
        EXPECT_EQ(h.sceneHash, 1234u);
        EXPECT_EQ(h.iterations, 64u);
        EXPECT_EQ(h.xRes, 1920u);
        EXPECT_EQ(h.yRes, 1080u);
        EXPECT_EQ(h.samplingFactor, 1.0f);
        EXPECT_EQ(h.sharpness, 0.5f);
        EXPECT_EQ(h.flags, 3u);
        // Host count arrives with version 5 and the solver id with version 6. Version 4 gives 0
        // and 0, version 5 gives 5 and 0, version 6 and later give 5 and 99.
        EXPECT_EQ(h.numHosts, version >= 5 ? 5u : 0u);
        EXPECT_EQ(h.idSolver, version >= 6 ? 99u : 0u);
        EXPECT_EQ(h.preview.size(), 0u);
    }
}

TEST_F(QsiHeaderTest, EachMissingFieldNamesItself)
{
    // Cutting the file after n fields fails at field n+1, naming it.
    std::vector<std::pair<int, std::string>> const table = {
        {0, "failed to read file ID."},      {2, "failed to read file ID."},
        {3, "failed to read version."},      {4, "failed to read scene hash."},
        {5, "failed to read number of iterations."}, {6, "failed to read preview xres."},
        {7, "failed to read preview yres."}, {8, "failed to read xRes."},
        {9, "failed to read yRes."},         {10, "failed to read samplingFactor."},
        {11, "failed to read sharpness."},   {12, "failed to read flags."},
        {13, "failed to read num hosts."},   {14, "failed to read idSolver."},
    };
    // The ID counts as three fields, one per letter, so cuts 0 and 2 both fail on it and cut 3 is
    // the first to reach the version. Cuts 13 and 14 depend on the default version of HeaderBytes
    // being at least 6, since older headers don't carry both of the last two fields.
    for (auto const& [cut, message] : table) {
        SCOPED_TRACE(cut);
        HeaderBytes bytes;
        bytes.cut = cut;
        QsiHeader h;
        EXPECT_EQ(readBack(bytes, h), message);
    }
}

TEST_F(QsiHeaderTest, RefusedHeaders)
{
    struct Case {
        // Applied to a fresh default header, so each row differs from a readable file by its own
        // change alone.
        std::function<void(HeaderBytes&)> change;
        char const* message;
    };
    // An empty message means the read must succeed: a sampling factor of 0 is accepted, while 0.5,
    // -1 and NaN are refused. The preview takes 3 bytes a pixel, so 2 x 2 needs 12 and 11 is one
    // short. With both sizes at 0xFFFFFFFF, a 32-bit product would wrap to 3, which the 12 bytes
    // present would satisfy, so the size check has to survive overflow.
    std::vector<Case> const table = {
        {[](HeaderBytes& b) { b.id = "QSX"; }, "wrong file ID."},
        {[](HeaderBytes& b) { b.version = 3; }, "deprecated version invalid."},
        {[](HeaderBytes& b) { b.samplingFactor = 0.5f; }, "failed to read samplingFactor."},
        {[](HeaderBytes& b) { b.samplingFactor = -1.0f; }, "failed to read samplingFactor."},
        {[](HeaderBytes& b) { b.samplingFactor = std::nanf(""); }, "failed to read samplingFactor."},
        {[](HeaderBytes& b) { b.samplingFactor = 0.0f; }, ""},
        // A preview whose bytes disagree with its sizes, or whose sizes are
        // absurd, is refused rather than handed to a viewer.
        {[](HeaderBytes& b) { b.previewX = 2; b.previewY = 2; b.preview.assign(11, 7); }, "failed to read preview buffer."},
        {[](HeaderBytes& b) { b.previewX = 0xFFFFFFFFu; b.previewY = 0xFFFFFFFFu; b.preview.assign(12, 7); },
         "failed to read preview buffer."},
    };
    for (Case const& c : table) {
        SCOPED_TRACE(c.message);
        HeaderBytes bytes;
        c.change(bytes);
        QsiHeader h;
        EXPECT_EQ(readBack(bytes, h), c.message);
    }
    // Kept out of the table because readBack() writes the file before reading it.
    QsiHeader h;
    String error;
    EXPECT_FALSE(h.read((dir / "missing.qsi").c_str(), &error));
    EXPECT_EQ(str(error), "failed to open file.");
}

TEST_F(QsiHeaderTest, PreviewAndTheFileLeftAfterTheHeader)
{
    HeaderBytes bytes;
    bytes.previewX = 2;
    bytes.previewY = 2;
    // Twelve distinct values from 0 to 220, all within a byte, so the last one shows that the
    // whole buffer arrived in order.
    for (int i = 0; i < 12; ++i)
        bytes.preview.push_back(static_cast<unsigned char>(i * 20));
    ASSERT_TRUE(bytes.write(path()));
    // Measured before the marker is appended, so it is the length of the header with its preview.
    unsigned long long const headerLen = std::filesystem::file_size(path());
    // What follows the header is the film's; the caller's file reads on from there.
    {
        // Append mode keeps the header, and the enclosing block closes the stream so the marker is
        // on disk before the read.
        std::ofstream film(path(), std::ios::binary | std::ios::app);
        uint32_t const marker = 0xC0FFEEu;
        film.write(reinterpret_cast<char const*>(&marker), sizeof marker);
    }

    QsiHeader h;
    File file;
    // This overload hands back the open file, and the error pointer may be null.
    ASSERT_TRUE(h.read(path().c_str(), file, nullptr));
    ASSERT_EQ(h.preview.size(), 12u);
    EXPECT_EQ(h.preview[11], 220);
    // Stopping short or reading ahead would both shift the caller's first read.
    EXPECT_EQ(file.pos(), headerLen);
    uint32_t marker = 0;
    EXPECT_TRUE(file.read(marker));
    EXPECT_EQ(marker, 0xC0FFEEu);
}

namespace {

class QsiResume : public QsiHeaderTest {
protected:
    void SetUp() override
    {
        scene->defineCoreTypes();
        scene->findDefType("camera")->createInput("resolution", tq::quelt_sdk::AttrType::Vec2);
        ifc::INode* passType = scene->findDefType("beautyPass");
        passType->createInput("resume", tq::quelt_sdk::AttrType::String);
        passType->createInput("solver", tq::quelt_sdk::AttrType::String);
        // Unlike beautyPass, this type is given no resume input here.
        scene->define("lightPass", {"renderPass"}, {{"solver", tq::quelt_sdk::AttrType::String}});

        settings = scene->settings(true);
        pass = scene->createNode("beautyPass", "beauty", String());
        input(pass, "resume")->setString("byHash");
        input(pass, "solver")->setString("pathTracer");
        camera = scene->createNode("camera", "cam", String());
        input(camera, "resolution")->setVec2(tq::math::Vec2d{1920, 1080});
        // The pass has no link to the camera; the resolution to compare is reached through the
        // settings node.
        input(settings, "camera")->setNode(camera);

        header.version = 7;
        header.sceneHash = 42;
        header.xRes = 1920;
        header.yRes = 1080;
        // The header holds the hash of the solver's name, while the pass holds the name itself.
        header.idSolver = String("pathTracer").hash();
    }

    bool resume(unsigned long long hash = 42) { return header.canResume(tq::quelt_sdk::Node(pass), hash); }

    SceneRef ref{new RoleScene()};
    // Initialised from ref, so it must stay declared after it.
    RoleScene* scene = ref.get();
    ifc::INode* settings = nullptr;
    ifc::INode* pass = nullptr;
    ifc::INode* camera = nullptr;
    QsiHeader header;
};

} // namespace

TEST_F(QsiResume, ModesVersionsAndHashes)
{
    struct Case {
        char const* mode;
        unsigned long long version;
        unsigned long long hash;
        bool expected;
    };
    // Mode names ignore case, and an empty mode acts like byHash: 42 resumes, 43 doesn't. byName
    // skips the hash, but still refuses version 6. A disabled pass refuses even when the hash
    // matches.
    Case const table[] = {
        {"byHash", 7, 42, true},   {"byHash", 7, 43, false}, {"byName", 7, 43, true},
        {"BYNAME", 7, 43, true},   {"DisAbled", 7, 42, false}, {"", 7, 42, true},
        {"", 7, 43, false},        {"byHash", 6, 42, false},  {"byName", 6, 42, false},
        {"byHash", 9, 42, true},
    };
    for (Case const& c : table) {
        SCOPED_TRACE(std::string(c.mode) + " v" + std::to_string(c.version) + " h" + std::to_string(c.hash));
        input(pass, "resume")->setString(c.mode);
        header.version = c.version;
        EXPECT_EQ(resume(c.hash), c.expected);
    }
}

TEST_F(QsiResume, SolverAndResolutionMismatchesAreLogged)
{
    {
        tq_test::LogCapture log;
        input(pass, "solver")->setString("other");
        EXPECT_FALSE(resume());
        EXPECT_TRUE(log.hasPrefix(LogType::Info, "Cannot resume beauty due to solver mismatch (expected "));
    }
    // The pass still asks for "other", so this also keeps the solver check from refusing first in
    // the resolution cases below.
    header.idSolver = 0; // a header without a solver accepts any
    EXPECT_TRUE(resume());

    tq_test::LogCapture log;
    input(camera, "resolution")->setVec2(tq::math::Vec2d{1280, 720});
    EXPECT_FALSE(resume());
    // Expected is the camera's size, found is the header's.
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot resume beauty due to resolution mismatch (expected 1280 x 720 found 1920 x 1080)."));

    // Halves round away from zero, as the film sizes its image.
    input(camera, "resolution")->setVec2(tq::math::Vec2d{1919.5, 1080});
    // 1919.5 becomes 1920 and matches the header; truncating to 1919 would refuse.
    EXPECT_TRUE(resume());
    // No camera: nothing to compare.
    input(settings, "camera")->setNode(nullptr);
    // A size that would be refused if the camera were still consulted.
    input(camera, "resolution")->setVec2(tq::math::Vec2d{10, 10});
    EXPECT_TRUE(resume());
}

TEST_F(QsiResume, OtherPassesUseVersionSolverAndHashOnly)
{
    ifc::INode* light = scene->createNode("lightPass", "light", String());
    input(light, "solver")->setString("pathTracer");
    // Differs from the header's 1920 x 1080, yet the light pass resumes, so its resolution isn't
    // compared.
    input(camera, "resolution")->setVec2(tq::math::Vec2d{10, 10});
    tq::quelt_sdk::Node handle(light);
    EXPECT_TRUE(header.canResume(handle, 42));
    EXPECT_FALSE(header.canResume(handle, 41));
}

TEST_F(QsiResume, AskingWithAPath)
{
    HeaderBytes bytes;
    bytes.sceneHash = 42;
    bytes.idSolver = String("pathTracer").hash();
    // Version and resolution stay at the HeaderBytes defaults, which have to suit the pass: at
    // least version 7, and 1920 x 1080 like the camera.
    ASSERT_TRUE(bytes.write(path()));
    tq::quelt_sdk::Node handle(pass);
    EXPECT_TRUE(QsiHeader::canResumeQsi(path().c_str(), handle, 42));
    EXPECT_FALSE(QsiHeader::canResumeQsi(path().c_str(), handle, 43));

    tq_test::LogCapture log;
    EXPECT_FALSE(QsiHeader::canResumeQsi((dir / "missing.qsi").c_str(), handle, 42));
    // A missing file is an ordinary "no", reported by the return value without a log line.
    EXPECT_EQ(log.count(), 0u);
}
