// The importer's look into a texture file: it decodes the file once, for the
// file texture made of it as well, and its means tell normal maps from others.

#include "support/temp_dir.h"

#include "core/io/image_io.h"
#include "quelt_sdk/import/texture_probe.h"
#include "quelt_sdk/model/image_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::CachedImage;
using tq::quelt_sdk::TextureProbe;

std::string copyOfModel(tq_test::TempDir const& folder, char const* name)
{
    std::string const copy = folder.file(name);
    std::filesystem::copy_file(std::string(QUELT_TEST_DATA_DIR) + "/models/" + name, copy);
    return copy;
}

// How the shared cache answers a read of `path`.
std::uint32_t cacheAnswer(std::string const& path)
{
    CachedImage hold;
    tq::imageio::FileSpec spec;
    std::uint32_t result = 0;
    EXPECT_TRUE(impl_imageCacheRead(&hold, &spec, &result, String(path.c_str()), false));
    impl_imageCacheDetach(&hold);
    return result;
}

// The mean of the first three channels, decoded straight from the file.
std::vector<double> directMean(std::string const& path)
{
    std::string error;
    std::unique_ptr<tq::imageio::ImageReader> const reader = tq::imageio::imageIo()->open(path, error);
    if (!reader)
        return {};
    tq::imageio::FileSpec const& spec = reader->spec();
    std::size_t const pixels = std::size_t(spec.width) * std::size_t(spec.height);
    std::vector<float> values(pixels * 3);
    if (spec.channels < 3 || !reader->readFloat(3, values.data(), error))
        return {};
    std::vector<double> mean(3, 0.0);
    for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c)
            mean[std::size_t(c)] += values[p * 3 + std::size_t(c)];
    for (double& m : mean)
        m /= double(pixels);
    return mean;
}

TEST(TextureProbe, TheImageItDecodedIsSharedWithTheFileTexture)
{
    if (!tq::imageio::imageIo())
        GTEST_SKIP() << "no image library";
    tq_test::TempDir const folder("probe");
    for (bool const withMean : {false, true}) {
        SCOPED_TRACE(withMean ? "with the mean" : "without the mean");
        std::string const file = copyOfModel(folder, withMean ? "redtop.png" : "steel_metal.png");
        TextureProbe const probe = tq::quelt_sdk::probeTexture(String(file.c_str()), withMean);
        ASSERT_TRUE(probe.decodes) << probe.why.buf();
        EXPECT_EQ(cacheAnswer(file), std::uint32_t(tq::quelt_sdk::kCachedImageCached))
            << "the file texture's read decodes the file a second time";
    }
}

TEST(TextureProbe, MeansAsTheFileDecodesAndNormalMapsToldApart)
{
    if (!tq::imageio::imageIo())
        GTEST_SKIP() << "no image library";
    tq_test::TempDir const folder("probe-mean");
    struct Case {
        char const* file;
        bool normalMap;
    };
    for (Case const& c : {Case{"furrows_normal.png", true}, Case{"ridges_normal.png", true},
                          Case{"redtop.png", false}, Case{"halves_rough.png", false}}) {
        SCOPED_TRACE(c.file);
        std::string const file = copyOfModel(folder, c.file);
        std::vector<double> const expected = directMean(file);
        TextureProbe const probe = tq::quelt_sdk::probeTexture(String(file.c_str()), true);
        ASSERT_TRUE(probe.decodes) << probe.why.buf();
        if (!expected.empty()) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(probe.mean[k], expected[std::size_t(k)], 1e-9) << "channel " << k;
        }
        EXPECT_EQ(tq::quelt_sdk::looksLikeNormalMap(probe), c.normalMap);
    }
}

// A file the shared cache refuses before the image library sees it is not
// handed to the library by the probe either, with or without the mean: a
// colour-mapped TGA whose pixel names an entry past its map (the library
// would read whatever memory follows the map) and a damaged IFF file (its
// reader writes past its buffers), whatever the name. Each does not decode,
// for the reason the cache gives.
TEST(TextureProbe, FilesTheCacheRefusesAreNotReadAtAll)
{
    if (!tq::imageio::imageIo())
        GTEST_SKIP() << "no image library";
    tq_test::TempDir const folder("probe-refused");
    // 2 x 1 pixels of 8-bit indices into a map of two 24-bit entries, the
    // second index 200.
    std::string tga(18, '\0');
    tga[1] = 1;  // a colour map
    tga[2] = 1;  // colour-mapped pixels
    tga[5] = 2;  // entries
    tga[7] = 24; // bits an entry
    tga[12] = 2; // width
    tga[14] = 1; // height
    tga[16] = 8; // bits an index
    tga += std::string{10, 20, 30, 40, 50, 60} + std::string{0, char(200)};
    std::string const iff = std::string("FOR4") + std::string(48, '\x7F');
    struct Case {
        char const* name;
        std::string bytes;
        char const* reason;
    };
    for (Case const& c : {Case{"past_the_map.tga", tga, "colour-map entry 200"},
                          Case{"damaged.png", iff, "IFF images are not read"}}) {
        std::string const file = folder.file(c.name);
        std::ofstream(file, std::ios::binary) << c.bytes;
        for (bool const withMean : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withMean ? " with the mean" : " without the mean"));
            TextureProbe const probe = tq::quelt_sdk::probeTexture(String(file.c_str()), withMean);
            EXPECT_FALSE(probe.decodes);
            EXPECT_NE(std::string(probe.why.buf()).find(c.reason), std::string::npos) << probe.why.buf();
        }
    }
}

} // namespace
