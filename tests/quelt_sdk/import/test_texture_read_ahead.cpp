// Texture files decoded ahead of the file textures: a read of the cache
// while the read-ahead lives attaches to its image, with the pixels a read of
// its own decodes, and nothing waits on a file no read-ahead holds.

#include "support/temp_dir.h"

#include "core/io/image_io.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/import/texture_read_ahead.h"
#include "quelt_sdk/model/image_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tq::String;
using tq::quelt_sdk::CachedImage;
using tq::quelt_sdk::TextureReadAhead;

std::string copyOfModel(tq_test::TempDir const& folder, char const* name)
{
    std::string const copy = folder.file(name);
    std::filesystem::copy_file(std::string(QUELT_TEST_DATA_DIR) + "/models/" + name, copy);
    return tq::Path(String(copy.c_str()), true).canonical().buf();
}

struct Read {
    std::uint32_t result = 0;
    std::vector<float> texels; // every texel, four floats each
};

// A file texture's read of the cache: how it answered and what it holds.
Read readAsTexture(std::string const& path)
{
    tq::quelt_sdk::awaitTextureRead(String(path.c_str()));
    CachedImage hold;
    tq::imageio::FileSpec spec;
    Read read;
    EXPECT_TRUE(impl_imageCacheRead(&hold, &spec, &read.result, String(path.c_str()), false)) << path;
    auto const width = std::uint32_t(spec.width), height = std::uint32_t(spec.height);
    read.texels.resize(std::size_t(width) * height * 4);
    EXPECT_TRUE(impl_imageRgbaTexels(hold.image, width, height, read.texels.data())) << path;
    impl_imageCacheDetach(&hold);
    return read;
}

TEST(TextureReadAhead, TexturesReadingMeanwhileAttachToItsImagesWithTheirOwnPixels)
{
    if (!tq::imageio::imageIo())
        GTEST_SKIP() << "no image library";
    tq_test::TempDir const folder("texture-ahead");
    std::vector<std::string> const files = {copyOfModel(folder, "redtop.png"), copyOfModel(folder, "steel_metal.png"),
                                            copyOfModel(folder, "halves_rough.png")};
    // Decoded alone first: the reads the textures make without a read-ahead.
    std::vector<Read> alone;
    for (std::string const& file : files) {
        alone.push_back(readAsTexture(file));
        EXPECT_EQ(alone.back().result, std::uint32_t(tq::quelt_sdk::kCachedImageLoaded)) << file;
    }
    for (unsigned const threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        std::vector<String> paths;
        for (std::string const& file : files)
            paths.push_back(String(file.c_str()));
        paths.push_back(String(files[0].c_str()));                    // listed twice, read once
        paths.push_back(String(folder.file("missing.png").c_str())); // never read
        TextureReadAhead const ahead(paths, threads);
        for (std::size_t i = 0; i < files.size(); ++i) {
            Read const read = readAsTexture(files[i]);
            EXPECT_EQ(read.result, std::uint32_t(tq::quelt_sdk::kCachedImageCached))
                << files[i] << ": the texture decoded the file beside the read-ahead";
            ASSERT_EQ(read.texels.size(), alone[i].texels.size());
            EXPECT_EQ(std::memcmp(read.texels.data(), alone[i].texels.data(), read.texels.size() * sizeof(float)), 0)
                << files[i];
        }
    }
    // Gone with its read-ahead: the next read decodes again.
    EXPECT_EQ(readAsTexture(files[0]).result, std::uint32_t(tq::quelt_sdk::kCachedImageLoaded));
}

TEST(TextureReadAhead, NothingWaitsOnAFileNoReadAheadHolds)
{
    tq_test::TempDir const folder("texture-ahead-none");
    // Returns at once: no read-ahead lives, and then one that holds no file.
    tq::quelt_sdk::awaitTextureRead(String(folder.file("any.png").c_str()));
    TextureReadAhead const empty({String(folder.file("missing.png").c_str()), String()}, 2);
    empty.wait();
    tq::quelt_sdk::awaitTextureRead(String(folder.file("missing.png").c_str()));
    SUCCEED();
}

} // namespace
