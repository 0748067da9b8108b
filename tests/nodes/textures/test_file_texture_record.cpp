// The file-texture record: its defaults, the snapshot's copy, reset and
// comparisons, and the path comparison that decides whether a file changed.

#include "tests/nodes/textures/image_texture_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace image_texture_test {
namespace {

namespace fs = std::filesystem;

TEST(FileTextureRecord, AFreshRecordHoldsTheDefaults)
{
    auto* texture = new FileTexture();
    EXPECT_EQ(texture->readResult, 0u);
    // A negative value cannot be confused with channel 0, which is a real channel index.
    EXPECT_EQ(texture->data.alphaChannel, -1);
    EXPECT_EQ(texture->data.exifOrientation, 1);
    EXPECT_EQ(texture->data.gamma, 2.2);
    EXPECT_FALSE(texture->data.loaded);
    EXPECT_TRUE(texture->data.colorSpaceIsAuto);
    EXPECT_EQ(std::string(texture->data.colorSpace.buf()), "auto");
    // The requested name and the used name are separate fields that both start at auto. matches()
    // compares the first and ignores the second, as the table of changes below shows.
    EXPECT_EQ(std::string(texture->data.usedColorSpace.buf()), "auto");
    EXPECT_EQ(std::string(texture->data.interpolation.buf()), "none");
    EXPECT_EQ(std::string(texture->data.orientation.buf()), "useExif");
    EXPECT_TRUE(texture->data.path.isEmpty());
    EXPECT_EQ(texture->spec.width, 0);
    EXPECT_EQ(texture->spec.channels, 0);
    EXPECT_EQ(texture->image.image, nullptr);
    EXPECT_FALSE(texture->toLinear);
    EXPECT_FALSE(texture->forceLoad);
    EXPECT_EQ(std::string(texture->outColorSpace.name.buf()), "outColorSpace");
    EXPECT_TRUE(texture->invert.constant);
    // Never loaded: destroyed with nothing to give back (the leak checker
    // of the sanitizer build watches this).
    delete texture;
}

TEST(FileTextureRecord, ACopiedSnapshotKeepsItsValues)
{
    FileTexture::Data source;
    source.colorSpace = String("ACEScg");
    source.colorSpaceIsAuto = false;
    // The copy is taken before the source changes twice, by assignment and by clear(). If the two
    // shared their text, the copy would read sRGB or auto instead of ACEScg.
    FileTexture::Data const copy(source);
    source.colorSpace = String("sRGB");
    // The two leading trues come out in borderConnected and hasVariation. The false lets the
    // colour space fall back to auto, and the last argument becomes settingsColorSpace.
    source.clear(true, true, false, String("Rec709"));
    EXPECT_EQ(std::string(copy.colorSpace.buf()), "ACEScg");
    EXPECT_FALSE(copy.colorSpaceIsAuto);
    EXPECT_EQ(std::string(source.colorSpace.buf()), "auto");
    EXPECT_TRUE(source.borderConnected);
    EXPECT_TRUE(source.hasVariation);
    EXPECT_EQ(std::string(source.settingsColorSpace.buf()), "Rec709");

    // Keeping the colour space keeps the requested name and its flag only.
    FileTexture::Data kept(copy);
    // A value other than the default 1 is needed here, or the check after clear() could not tell a
    // reset field from an untouched one.
    kept.exifOrientation = 6;
    kept.clear(false, false, true, String());
    EXPECT_EQ(std::string(kept.colorSpace.buf()), "ACEScg");
    EXPECT_FALSE(kept.colorSpaceIsAuto);
    EXPECT_EQ(kept.exifOrientation, 1);
}

TEST(FileTextureRecord, SnapshotsMatchOnlyWhenEverySettingDoes)
{
    tq_test::TempDir dir("file-texture-record");
    // The content is no real PNG. Only the path is compared here, so the file just has to exist
    // when the path is made.
    std::ofstream(dir.file("a.png")) << "x";
    FileTexture::Data base;
    base.path = tq::Path(String(dir.file("a.png").c_str()), true);
    using Change = void (*)(FileTexture::Data&);
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    struct Case {
        char const* what;
        Change change;
        bool matches;
    };
    // Each row that expects a mismatch changes one field, so a failure names the setting that was
    // left out of the comparison. Names are compared with their letter case: Auto against the
    // default auto, and None against none, are both mismatches.
    Case const cases[] = {
        {"nothing", [](FileTexture::Data&) {}, true},
        {"loadPixels", [](FileTexture::Data& d) { d.loadPixels = true; }, false},
        {"colour space", [](FileTexture::Data& d) { d.colorSpace = String("Auto"); }, false},
        {"settings colour space", [](FileTexture::Data& d) { d.settingsColorSpace = String("sRGB"); }, false},
        {"invert", [](FileTexture::Data& d) { d.invert = true; }, false},
        {"interpolation", [](FileTexture::Data& d) { d.interpolation = String("None"); }, false},
        {"orientation", [](FileTexture::Data& d) { d.orientation = String("normal"); }, false},
        {"variation", [](FileTexture::Data& d) { d.hasVariation = true; }, false},
        {"strict alpha", [](FileTexture::Data& d) { d.strictAlpha = true; }, false},
        {"path", [](FileTexture::Data& d) { d.path = tq::Path(); }, false},
        // What a read decides is not compared.
        {"loaded and alpha", [](FileTexture::Data& d) { d.loaded = d.hasAlpha = true; d.alphaChannel = 3; }, true},
        {"used colour space", [](FileTexture::Data& d) { d.usedColorSpace = String("sRGB"); }, true},
        {"border", [](FileTexture::Data& d) { d.borderConnected = true; }, true},
    };
    for (Case const& c : cases) {
        // Every row starts from a new copy of base, so changes do not pile up from one row to the
        // next.
        FileTexture::Data changed(base);
        c.change(changed);
        EXPECT_EQ(changed.matches(base), c.matches) << c.what;
    }
}

// The answers a path holds from when it was made decide; the file system
// is not asked again.
TEST(FileTextureRecord, PathsMatchByCanonicalTextFileAndTime)
{
    tq_test::TempDir dir("file-texture-paths");
    // The path is built when this is called, so where a call stands among the file operations
    // below decides which state of the file the path holds.
    auto pathOf = [&](char const* name) { return tq::Path(String(dir.file(name).c_str()), true); };
    // All other fields keep their defaults, which leaves the path as the one thing two snapshots
    // can differ in.
    auto snapshot = [](tq::Path const& path) {
        FileTexture::Data data;
        data.path = path;
        return data;
    };
    std::ofstream(dir.file("image.png")) << "x";
    std::ofstream(dir.file("Image.png")) << "x";
    fs::create_directory(dir.file("thing.png"));
    // Made while the name is still a directory. The directory is then replaced by a file of the
    // same name, so asDirectory and asFile share their text and differ in what they found on disk.
    tq::Path const asDirectory = pathOf("thing.png");
    fs::remove(dir.file("thing.png"));
    std::ofstream(dir.file("thing.png")) << "x";
    tq::Path const asFile = pathOf("thing.png");
    tq::Path const before = pathOf("image.png");
    // A second path built from scratch, so that the match rests on equal values and not on one
    // object compared with itself.
    tq::Path const beforeAgain = pathOf("image.png");
    // The entries are the access and the modification time. Setting the time a whole second ahead,
    // say from 1000 to 1001, makes the change visible at once, without a wait or a dependence on
    // the clock's resolution.
    struct timespec const later[2] = {{before.mtime() + 1, 0}, {before.mtime() + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("image.png").c_str(), later, 0), 0);
    // Built after the time was set, while before still holds the old time for the same text.
    tq::Path const touched = pathOf("image.png");

    struct Case {
        char const* what;
        tq::Path a, b;
        bool matches;
    };
    // The pathOf calls in the rows run while the table is filled, after the touch. That is why the
    // last row matches touched and would not match before.
    Case const cases[] = {
        {"the same file, untouched", before, beforeAgain, true},
        {"the same missing file", pathOf("missing.png"), pathOf("missing.png"), true},
        {"letter case", pathOf("Image.png"), before, false},
        {"a directory, then a file", asDirectory, asFile, false},
        {"touched by a second", before, touched, false},
        {"one file", touched, pathOf("image.png"), true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(snapshot(c.a).pathMatches(snapshot(c.b)), c.matches) << c.what;
    // The held answers stand for the file as it was.
    fs::remove(dir.file("image.png"));
    EXPECT_TRUE(snapshot(touched).pathMatches(snapshot(touched)));
}

} // namespace
} // namespace image_texture_test

namespace image_texture_test {
namespace {

// What a new node of each type starts from, as the core definitions give it.
TEST_F(ImageTextures, NewNodesStartFromTheDefinitionsDefaults)
{
    impl::Node* file = make("fileTexture", "file");
    // A read that fails is reported with the input's name, and the comparison at the call still
    // runs.
    auto text = [](impl::Node* node, char const* input) {
        String value;
        EXPECT_TRUE(node->findInput(String(input))->getString(value, false, nullptr)) << input;
        return std::string(value.buf());
    };
    // The definition spells it Auto, while a bare record starts with auto. The orientation differs
    // as well: normal here, useExif in the bare record.
    EXPECT_EQ(text(file, "colorSpace"), "Auto");
    EXPECT_EQ(text(file, "interpolation"), "none");
    EXPECT_EQ(text(file, "orientation"), "normal");
    EXPECT_EQ(text(file, "ext"), ".png");
    // Starts as the opposite of the expected value, so a read that succeeds without writing is
    // noticed.
    bool strict = false;
    ASSERT_TRUE(file->findInput(String("strictAlpha"))->getBool(strict, false, nullptr));
    EXPECT_TRUE(strict);
    Rgbad border{};
    ASSERT_TRUE(file->findInput(String("borderColor"))->getRgba(border, false, nullptr));
    // The exact comparison needs the value to stay in double precision; passed through a float it
    // would read about 0.200000003.
    EXPECT_EQ(border.r(), 0.2);
    EXPECT_EQ(border.a(), 0.0);
    for (char const* output : {"outVector", "outVectorInv", "outRes", "outAspect", "outColorSpace", "outPath", "outColor"})
        EXPECT_NE(file->outputNamed(String(output)), nullptr) << output;
    EXPECT_TRUE(file->isTypeOf(String("texture3d")));
    EXPECT_TRUE(file->isTypeOf(String("inputImagePath")));
    // Init bound every record.
    EXPECT_EQ(record(file).outColorSpace.output, file->outputNamed(String("outColorSpace")));
    EXPECT_EQ(record(file).ext.input, file->findInput(String("ext")));
    // An ordinary init leaves the flag off; the next test shows the case that turns it on.
    EXPECT_FALSE(record(file).forceLoad);

    impl::Node* bitmap = make("bitmapTexture", "bitmap");
    EXPECT_TRUE(bitmap->isTypeOf(String("texture")));
    EXPECT_FALSE(bitmap->isTypeOf(String("texture3d")));
    EXPECT_EQ(text(bitmap, "interpolation"), "none");
    for (char const* input : {"ldrRgb", "ldrRgba", "hdrRgb", "hdrRgba"})
        EXPECT_EQ(bitmap->findInput(String(input))->type(), tq::quelt_sdk::AttrType::Buffer) << input;
}

// A record handed over already made (a map texture's) is bound in place and
// reads its image whatever is connected.
TEST_F(ImageTextures, ARecordHandedOverIsBoundInPlaceAndForced)
{
    impl::Node* node = make("fileTexture", "given");
    // A local copy of the pointer. Init gets the address of this copy, so a newly made record
    // would show up as a slot that differs from node->data().
    void* slot = node->data();
    ASSERT_TRUE(fileTextureInit(node, &slot));
    EXPECT_EQ(slot, node->data());
    EXPECT_TRUE(record(node).forceLoad);
    EXPECT_EQ(record(node).invert.input, node->findInput(String("invert")));
}

} // namespace
} // namespace image_texture_test
