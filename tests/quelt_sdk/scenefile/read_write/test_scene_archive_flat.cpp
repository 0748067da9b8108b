// A scene archive holding a flat, uncompressed image: deflate packs it some
// two hundred to one, far past what a hand-written bomb check would allow,
// yet it is an ordinary asset. What the library saves it must open again.

#include "tests/quelt_sdk/scene_write_support.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace write_test;

namespace {

// 2048 x 2048 RGBA floats, one colour, no compression: 64 MiB of pixels.
constexpr int kSide = 2048;

void writeFlatExr(std::string const& path)
{
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    OIIO::ImageSpec spec(kSide, kSide, 4, OIIO::TypeDesc::FLOAT);
    spec.attribute("compression", "none");
    ASSERT_TRUE(out->open(path, spec)) << out->geterror();
    std::vector<float> const row(std::size_t(kSide) * 4, 0.25f);
    for (int y = 0; y < kSide; ++y)
        ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data())) << out->geterror();
    ASSERT_TRUE(out->close()) << out->geterror();
}

class FlatArchive : public WriteScene {};

} // namespace

TEST_F(FlatArchive, AFlatUncompressedDomeSavedInAnArchiveIsReadBack)
{
    std::string const images = tmp.dir("images");
    std::string const proj = tmp.dir("proj");
    std::string const dome = images + "/dome.exr";
    writeFlatExr(dome);
    ASSERT_GE(std::filesystem::file_size(dome), std::uintmax_t(64) << 20);
    fileNode("dome", images, "dome", ".exr");

    std::string const archive = proj + "/flat.qsz";
    {
        LogCapture log;
        ASSERT_TRUE(write(archive)) << log.all();
    }
    // Far more than a hundred to one: the bound that refused it.
    ASSERT_GT(std::filesystem::file_size(dome) / std::filesystem::file_size(archive), 100u);

    LogCapture log;
    SceneRef back = readBack(archive);
    EXPECT_FALSE(log.contains("Refusing archive")) << log.all();
    ifc::INode* const node = back.get()->findNode(String("dome"));
    ASSERT_NE(node, nullptr) << log.all();
    std::string const found = str(back.get()->resolveInputPath(node, false));
    EXPECT_EQ(found, canonical(proj) + "/res/dome.exr");
    EXPECT_EQ(std::filesystem::file_size(found), std::filesystem::file_size(dome));
}
