// The image-file cache: results, sharing, reloads, releases, threads and
// hostile files.

#include "engine/images/image_file_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tq::String;
using tq::quelt::Image;
using tq::quelt::ImageFileSystem;
using tq::quelt::ImageSmart;
using tq_test::LogCapture;

class ImageCache : public ::testing::Test {
protected:

    // Writes a w x h image of `channels` channels in the file's format.
    std::string write(std::string const& name, int w, int h, int channels, OIIO::TypeDesc type,
                      char const* colorSpace = nullptr)
    {
        std::string const path = (dir / name).string();
        auto out = OIIO::ImageOutput::create(path);
        EXPECT_TRUE(out);
        OIIO::ImageSpec spec(w, h, channels, type);
        if (colorSpace)
            spec.attribute("oiio:ColorSpace", colorSpace);
        EXPECT_TRUE(out->open(path, spec));
        std::vector<float> pixels(std::size_t(w) * h * channels);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 7) / 6.0f;
        EXPECT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        out->close();
        return path;
    }

    std::string s(char const* name) const { return (dir / name).string(); }

    tq_test::TempDir tmp{"image-cache"};
    fs::path dir = tmp.path();
    ImageFileSystem cache;
};

TEST_F(ImageCache, Results)
{
    std::string const rgb = write("rgb.png", 4, 3, 3, OIIO::TypeDesc::UINT8);
    std::string const two = write("two.tif", 2, 2, 2, OIIO::TypeDesc::UINT8);
    std::string const grey = write("grey.exr", 3, 2, 1, OIIO::TypeDesc::FLOAT);
    std::string const lin = write("lin.exr", 2, 2, 3, OIIO::TypeDesc::FLOAT, "Linear");
    tq::imageio::FileSpec spec;
    ImageFileSystem::EnumResult result;
    LogCapture log;

    ImageSmart a, b;
    for (std::string const& missing : {s("missing.png"), dir.string()}) {
        EXPECT_FALSE(cache.read(a, spec, result, String(missing.c_str()), false));
        EXPECT_EQ(result, ImageFileSystem::NotFound);
        EXPECT_EQ(a.image, nullptr);
        EXPECT_EQ(spec.width, 0);
    }
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(cache.read(a, spec, result, String(rgb.c_str()), false));
    EXPECT_EQ(result, ImageFileSystem::Loaded);
    EXPECT_EQ(spec.format, tq::imageio::PixelType::UInt8);
    ASSERT_EQ(a.image->type, Image::Float3);
    for (std::uint64_t i = 0; i < 4 * 3 * 3; ++i) {
        float const v = reinterpret_cast<float const*>(a.image->data.data)[i];
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
    // Another spelling of the same file shares the entry.
    std::string const other = (dir / "." / "rgb.png").string();
    ASSERT_TRUE(cache.read(b, spec, result, String(other.c_str()), false));
    EXPECT_EQ(result, ImageFileSystem::Cached);
    EXPECT_EQ(b.image, a.image);
    EXPECT_EQ(a.image->refCount.load(), 2u);
    ASSERT_TRUE(cache.read(b, spec, result, String(rgb.c_str()), false));
    EXPECT_EQ(a.image->refCount.load(), 2u);
    EXPECT_EQ(cache.entryCount(), 1u);

    // A new modification time loads again into the same entry; the old
    // image stays whole for its other handle.
    struct utimbuf const times{1000000000, 1000000000};
    ASSERT_EQ(::utime(rgb.c_str(), &times), 0);
    Image* const old = a.image;
    ASSERT_TRUE(cache.read(b, spec, result, String(rgb.c_str()), false));
    EXPECT_EQ(result, ImageFileSystem::Loaded);
    EXPECT_NE(b.image, old);
    EXPECT_EQ(cache.entryCount(), 1u);
    EXPECT_EQ(old->refCount.load(), 1u);
    EXPECT_EQ(old->size.x, 4u);
    a.detach();
    EXPECT_EQ(cache.entryCount(), 1u);
    b.detach();
    EXPECT_EQ(cache.entryCount(), 0u);
    ASSERT_TRUE(cache.read(a, spec, result, String(rgb.c_str()), false));
    EXPECT_EQ(result, ImageFileSystem::Loaded);
    a.detach();

    // Grey and alpha come back as RGBA, the grey in all three colours.
    ASSERT_TRUE(cache.read(a, spec, result, String(two.c_str()), false)) << log.dump();
    EXPECT_EQ(result, ImageFileSystem::Loaded);
    ASSERT_EQ(a.image->type, Image::Float4);
    float const* const greyAlpha = reinterpret_cast<float const*>(a.image->data.data);
    EXPECT_EQ(greyAlpha[0], greyAlpha[1]);
    EXPECT_EQ(greyAlpha[0], greyAlpha[2]);
    // The second pixel was written as grey 2/6 and alpha 3/6, in 8 bits.
    EXPECT_NEAR(greyAlpha[4], 2.0f / 6.0f, 0.01f);
    EXPECT_EQ(greyAlpha[4], greyAlpha[6]);
    EXPECT_NEAR(greyAlpha[7], 0.5f, 0.01f);
    a.detach();
    EXPECT_FALSE(log.has(tq::LogType::Error, "OIIO error: Unsupported 2-channel image.")) << log.dump();
    log.clear();

    ASSERT_TRUE(cache.read(a, spec, result, String(grey.c_str()), true));
    EXPECT_EQ(a.image->type, Image::Float);
    ASSERT_TRUE(cache.read(b, spec, result, String(lin.c_str()), true));
    EXPECT_FLOAT_EQ(reinterpret_cast<float const*>(b.image->data.data)[1], 1.0f / 6.0f); // unconverted
    a.detach();
    b.detach();
    EXPECT_EQ(cache.entryCount(), 0u);
}

// A channel count the cache does not hold is refused without a word: the
// caller may still use the file another way. It gets the file's
// description, and the report is there for a caller that cannot.
TEST_F(ImageCache, ALayoutItDoesNotHoldIsTheCallersToReport)
{
    std::string const five = write("five.exr", 2, 1, 5, OIIO::TypeDesc::FLOAT);
    std::string const key = fs::canonical(five).string();
    tq::imageio::FileSpec spec;
    ImageFileSystem::EnumResult result = ImageFileSystem::Loaded;
    ImageSmart handle;
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(cache.read(handle, spec, result, String(five.c_str()), false));
        EXPECT_EQ(result, ImageFileSystem::Unsupported);
        EXPECT_EQ(handle.image, nullptr);
        EXPECT_EQ(spec.channels, 5);
        EXPECT_EQ(spec.width, 2);
    }
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_TRUE(log.empty()) << log.dump();

    // Reported once per file, as the cache's own read errors are; a path
    // spelled another way is the same file.
    tq::quelt::reportUnsupportedImage(String(five.c_str()), spec);
    tq::quelt::reportUnsupportedImage(String((dir / "." / "five.exr").c_str()), spec);
    EXPECT_EQ(log.count(), 1u) << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Error, "OIIO error: Unsupported 5-channel image. [" + key + "]")) << log.dump();

    // A later miss leaves the description default again.
    EXPECT_FALSE(cache.read(handle, spec, result, String(s("missing.exr").c_str()), false));
    EXPECT_EQ(spec.channels, 0);
}

TEST_F(ImageCache, ThreadsReadAndRelease)
{
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(write("f" + std::to_string(i) + ".png", 8, 8, 4, OIIO::TypeDesc::UINT8));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            ImageSmart handles[3];
            for (int round = 0; round < 200; ++round) {
                int const k = (round + t) % 3;
                tq::imageio::FileSpec spec;
                ImageFileSystem::EnumResult result;
                if (!cache.read(handles[k], spec, result, String(files[k].c_str()), false) ||
                    handles[k].image->size.x != 8)
                    ++bad;
                if ((round + t) % 2)
                    handles[(k + 1) % 3].detach();
            }
            for (ImageSmart& h : handles)
                h.detach();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(cache.entryCount(), 0u);
}

// Damaged and lying files: never a crash, and never more storage than the
// file can honestly decode to.
TEST_F(ImageCache, HostileFiles)
{
    std::vector<std::string> sources = {write("seed.png", 16, 16, 3, OIIO::TypeDesc::UINT8),
                                        write("seed.exr", 16, 16, 4, OIIO::TypeDesc::HALF)};
    std::mt19937 rng(1234);
    int variants = 0;
    for (std::string const& source : sources) {
        std::ifstream in(source, std::ios::binary);
        std::string const original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string const ext = fs::path(source).extension().string();
        for (int v = 0; v < 600; ++v, ++variants) {
            std::string bytes = original;
            if (v % 3 == 0)
                bytes.resize(rng() % bytes.size());
            int const flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips && !bytes.empty(); ++f)
                bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
            std::string const path = s(("v" + std::to_string(variants) + ext).c_str());
            std::ofstream(path, std::ios::binary) << bytes;
            ImageSmart handle;
            tq::imageio::FileSpec spec;
            ImageFileSystem::EnumResult result;
            if (cache.read(handle, spec, result, String(path.c_str()), false)) {
                std::uint64_t const stored = handle.image->data.size;
                EXPECT_LE(stored, 8192u * bytes.size() + 16);
            }
            handle.detach();
            fs::remove(path);
        }
    }

    // A header that claims 60000 x 60000 pixels in a few bytes.
    std::string png = [&] {
        std::ifstream in(sources[0], std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    // IHDR width and height start at byte 16, big-endian.
    for (int i : {16, 20}) {
        png[i] = 0;
        png[i + 1] = 0;
        png[i + 2] = char(0xEA);
        png[i + 3] = char(0x60);
    }
    std::string const huge = s("huge.png");
    std::ofstream(huge, std::ios::binary) << png;
    ImageSmart handle;
    tq::imageio::FileSpec spec;
    ImageFileSystem::EnumResult result;
    LogCapture log;
    EXPECT_FALSE(cache.read(handle, spec, result, String(huge.c_str()), false));
    EXPECT_EQ(result, ImageFileSystem::CannotRead);
    EXPECT_EQ(handle.image, nullptr);
    EXPECT_EQ(cache.entryCount(), 0u);
}

} // namespace
