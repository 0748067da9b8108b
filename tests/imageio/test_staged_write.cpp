// Image files replace the old file at their path only once they are whole:
// every format the film writes, over a full disk (a write call that takes
// what room is left and then fails, as a disk does, and the real /dev/full),
// a writer killed at its first byte, two writers of one path at overlapping
// moments, and the targets that cannot be replaced at all.

#include "core/io/image_io.h"
#include "core/io/tq_staged_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tq::imageio::FileSpec;
using tq::imageio::PixelType;
using tq::imageio::WriteStep;

constexpr int kSide = 24;

struct Format {
    char const* ext;
    PixelType stored;
    // Its writer's bytes pass the write call a test can replace; TIFF's
    // writer writes the staged file by its name.
    bool proxied = true;
};

// The nine formats of the film's writer, at a depth each stores.
Format const kFormats[] = {
    {".png", PixelType::UInt8},         {".jpg", PixelType::UInt8},  {".bmp", PixelType::UInt8},
    {".tga", PixelType::UInt8},         {".tif", PixelType::UInt16, false}, {".iff", PixelType::UInt8},
    {".dpx", PixelType::UInt16},        {".exr", PixelType::Half},   {".hdr", PixelType::Float},
};
Format const kPng = kFormats[0];
Format const kExr = kFormats[7];

std::string bytesOf(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a flat grey of `value` through the image module.
WriteStep writeFlat(fs::path const& path, PixelType stored, float value, std::string& error)
{
    std::vector<float> pixels(std::size_t(kSide) * kSide * 3, value);
    FileSpec spec;
    spec.width = spec.height = kSide;
    spec.channels = 3;
    spec.format = stored;
    tq::imageio::Pixels const source{pixels.data(), kSide, kSide, 3, PixelType::Float};
    return tq::imageio::imageIo()->write(path.string(), spec, {}, source, error);
}

// The mean of a whole decoded image, or a negative value when it does not
// decode; `flat` says whether every value is within `tolerance` of it.
double decodedMean(fs::path const& path, bool* flat = nullptr, double tolerance = 0.02)
{
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
        return -1.0;
    OIIO::ImageSpec const spec = in->spec();
    std::vector<float> values(std::size_t(spec.width) * spec.height * spec.nchannels);
    bool const read = in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data());
    in->close();
    if (!read || values.empty())
        return -1.0;
    double sum = 0.0;
    for (float v : values)
        sum += v;
    double const mean = sum / double(values.size());
    if (flat != nullptr) {
        *flat = true;
        for (float v : values)
            *flat = *flat && std::abs(v - mean) <= tolerance;
    }
    return mean;
}

// The names in the folder other than `keep`.
std::vector<std::string> othersIn(fs::path const& dir, std::string const& keep)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(dir))
        if (entry.path().filename() != keep)
            names.push_back(entry.path().filename().string());
    return names;
}

// A disk that holds kRoom more bytes: each write takes what room is left,
// and the one after fails, as a real disk's does.
constexpr long kRoom = 100;
std::atomic<long> g_room{kRoom};

long fullDiskWrite(int fd, void const* data, std::size_t bytes, std::int64_t offset)
{
    long const room = g_room.load();
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    long const n = static_cast<long>(std::min<std::size_t>(bytes, std::size_t(room)));
    long const written = static_cast<long>(::pwrite(fd, data, std::size_t(n), offset));
    if (written > 0)
        g_room -= written;
    return written;
}

long killedAfterFirstWrite(int fd, void const* data, std::size_t bytes, std::int64_t offset)
{
    long const written = static_cast<long>(::pwrite(fd, data, bytes, offset));
    ::raise(SIGKILL);
    return written;
}

TEST(StagedImageWrite, EveryFormatReplacesTheOldImageWholeAndLeavesNothingBeside)
{
    tq_test::TempDir dir;
    for (Format const& f : kFormats) {
        SCOPED_TRACE(f.ext);
        fs::path const path = fs::path(dir.path()) / (std::string("shot") + f.ext);
        std::string error;
        ASSERT_EQ(writeFlat(path, f.stored, 0.25f, error), WriteStep::Done) << error;
        ASSERT_EQ(writeFlat(path, f.stored, 0.75f, error), WriteStep::Done) << error;
        bool flat = false;
        EXPECT_NEAR(decodedMean(path, &flat), 0.75, 0.02);
        EXPECT_TRUE(flat);
        EXPECT_EQ(othersIn(dir.path(), path.filename().string()), std::vector<std::string>{});
        fs::remove(path);
    }
}

TEST(StagedImageWrite, AFullDiskFailsTheWriteAndKeepsTheOldImage)
{
    tq_test::TempDir dir;
    for (Format const& f : kFormats) {
        // A full disk under the TIFF writer is a real one's (the host's test).
        if (!f.proxied)
            continue;
        SCOPED_TRACE(f.ext);
        fs::path const path = fs::path(dir.path()) / (std::string("shot") + f.ext);
        std::string error;
        ASSERT_EQ(writeFlat(path, f.stored, 0.25f, error), WriteStep::Done) << error;
        std::string const before = bytesOf(path);

        g_room = kRoom;
        tq::setStagedWrite(&fullDiskWrite);
        error.clear();
        WriteStep const step = writeFlat(path, f.stored, 0.75f, error);
        tq::setStagedWrite(nullptr);
        EXPECT_NE(step, WriteStep::Done);
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_NEAR(decodedMean(path), 0.25, 0.02);
        EXPECT_EQ(othersIn(dir.path(), path.filename().string()), std::vector<std::string>{});
        fs::remove(path);
    }

    // The module's other writer, of callers' pixel arrays.
    fs::path const path = fs::path(dir.path()) / "pixels.png";
    std::vector<unsigned char> pixels(std::size_t(kSide) * kSide * 3, 200);
    tq::imageio::Pixels const source{pixels.data(), kSide, kSide, 3, PixelType::UInt8};
    ASSERT_TRUE(tq::imageio::imageIo()->writePixels(path.string(), source));
    std::string const before = bytesOf(path);
    g_room = kRoom;
    tq::setStagedWrite(&fullDiskWrite);
    EXPECT_FALSE(tq::imageio::imageIo()->writePixels(path.string(), source));
    tq::setStagedWrite(nullptr);
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(othersIn(dir.path(), "pixels.png"), std::vector<std::string>{});
}

TEST(StagedImageWrite, ADeviceIsWrittenInPlaceAndItsFullDiskIsReported)
{
    tq_test::TempDir dir;
    fs::path const full = fs::path(dir.path()) / "full.png";
    fs::path const null = fs::path(dir.path()) / "null.png";
    fs::create_symlink("/dev/full", full);
    fs::create_symlink("/dev/null", null);
    std::string error;
    EXPECT_NE(writeFlat(full, PixelType::UInt8, 0.5f, error), WriteStep::Done);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(writeFlat(null, PixelType::UInt8, 0.5f, error), WriteStep::Done) << error;
    // TIFF's writer opens the device itself, by the name of the descriptor
    // already open: its failure names the file the user gave instead.
    fs::path const fullTiff = fs::path(dir.path()) / "full.tif";
    fs::create_symlink("/dev/full", fullTiff);
    error.clear();
    EXPECT_NE(writeFlat(fullTiff, PixelType::UInt16, 0.5f, error), WriteStep::Done);
    EXPECT_EQ(error.find("/proc/self/fd"), std::string::npos) << error;
    EXPECT_NE(error.find(fullTiff.string()), std::string::npos) << error;
    // The links stay links; nothing was made beside them.
    EXPECT_TRUE(fs::is_symlink(full));
    EXPECT_TRUE(fs::is_symlink(null));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(StagedImageWrite, AWriterKilledAtItsFirstByteLeavesTheOldImage)
{
    for (Format const& f : {kPng, kExr}) {
        SCOPED_TRACE(f.ext);
        tq_test::TempDir dir;
        std::string const ext = f.ext;
        fs::path const path = fs::path(dir.path()) / ("shot" + ext);
        PixelType const stored = f.stored;
        std::string error;
        // The first write loads the format's writer before the child is made.
        ASSERT_EQ(writeFlat(path, stored, 0.25f, error), WriteStep::Done) << error;
        std::string const before = bytesOf(path);

        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            tq::setStagedWrite(&killedAfterFirstWrite);
            std::string ignored;
            writeFlat(path, stored, 0.75f, ignored);
            ::_exit(3); // not reached: the first write kills the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_NEAR(decodedMean(path), 0.25, 0.02);
        // What the child had begun is a hidden file of its own, which only a
        // process that lives to its end could remove.
        std::vector<std::string> const left = othersIn(dir.path(), path.filename().string());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(".shot", 0), 0u) << left[0];
        EXPECT_EQ(fs::path(left[0]).extension().string(), ext);
    }
}

// Both writers are inside their files at once: the first write into each
// file waits for the first into the other. A format's writer may write from
// a thread of its own, so the files are told apart, not the threads.
std::barrier<>* g_overlap = nullptr;
std::mutex g_waitedMutex;
std::set<int> g_waited;

long overlappingWrite(int fd, void const* data, std::size_t bytes, std::int64_t offset)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> const lock(g_waitedMutex);
        first = g_waited.insert(fd).second;
    }
    if (first)
        g_overlap->arrive_and_wait();
    return static_cast<long>(::pwrite(fd, data, bytes, offset));
}

TEST(StagedImageWrite, TwoOverlappingWritersLeaveOneWholeImage)
{
    for (Format const& f : {kPng, kExr}) {
        SCOPED_TRACE(f.ext);
        tq_test::TempDir dir;
        fs::path const path = fs::path(dir.path()) / (std::string("shot") + f.ext);
        std::barrier<> overlap(2);
        g_overlap = &overlap;
        g_waited.clear();
        tq::setStagedWrite(&overlappingWrite);
        WriteStep steps[2] = {WriteStep::Create, WriteStep::Create};
        std::string errors[2];
        std::thread a([&] { steps[0] = writeFlat(path, f.stored, 0.25f, errors[0]); });
        std::thread b([&] { steps[1] = writeFlat(path, f.stored, 0.75f, errors[1]); });
        a.join();
        b.join();
        tq::setStagedWrite(nullptr);
        EXPECT_EQ(steps[0], WriteStep::Done) << errors[0];
        EXPECT_EQ(steps[1], WriteStep::Done) << errors[1];
        bool flat = false;
        double const mean = decodedMean(path, &flat);
        EXPECT_TRUE(std::abs(mean - 0.25) < 0.02 || std::abs(mean - 0.75) < 0.02) << mean;
        EXPECT_TRUE(flat);
        EXPECT_EQ(othersIn(dir.path(), path.filename().string()), std::vector<std::string>{});
    }
}

TEST(StagedImageWrite, AReplacedImageKeepsItsPermissionsAndLinks)
{
    tq_test::TempDir dir;
    fs::path const real = fs::path(dir.path()) / "real.png";
    fs::path const link = fs::path(dir.path()) / "link.png";
    std::string error;
    ASSERT_EQ(writeFlat(real, PixelType::UInt8, 0.25f, error), WriteStep::Done) << error;
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real.png", link);
    ASSERT_EQ(writeFlat(link, PixelType::UInt8, 0.75f, error), WriteStep::Done) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NEAR(decodedMean(real), 0.75, 0.02);
    struct stat status = {};
    ASSERT_EQ(::stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(StagedImageWrite, TargetsThatCannotBeReplacedAreRefusedBeforeAnyWrite)
{
    tq_test::TempDir dir;
    fs::path const folder = fs::path(dir.path()) / "folder.png";
    fs::path const pipe = fs::path(dir.path()) / "pipe.png";
    fs::path const nowhere = fs::path(dir.path()) / "missing" / "shot.png";
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    struct Case {
        fs::path path;
        char const* reason;
    };
    Case const cases[] = {
        {folder, "it is a folder"},
        {pipe, "it is not a regular file"},
        {nowhere, "cannot create a file beside"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        EXPECT_EQ(writeFlat(c.path, PixelType::UInt8, 0.5f, error), WriteStep::Open);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
