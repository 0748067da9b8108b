// Package-relative paths, anchoring and resolution, and the refusal of
// everything that is not a regular file.

#include "core/io/tq_zip.h"
#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd_test_files.h"
#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/ar/ar_package_utils.h"
#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/formats/usdz/sdf_usdz_file_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::usd {
namespace {

namespace stdfs = std::filesystem;

// The outer split cuts at the first bracket and the inner one at the deepest:
// "/a/p.usdz[q.usdz[x.ies]]" gives "/a/p.usdz" with "q.usdz[x.ies]", and "/a/p.usdz[q.usdz]" with
// "x.ies". Joining either pair must give the path back, so callers can peel a path from whichever
// end they need.
TEST(ArPackageUtils, SplitJoinAndExtension)
{
    // For a path that is not package-relative, both splits return the whole path first and an
    // empty second half.
    struct Case {
        char const* path;
        bool packageRelative;
        char const* outer;
        char const* outerRest;
        char const* innerPackage;
        char const* innerFile;
    };
    // The last two rows have a bracket without its partner: they count as plain file names and
    // stay uncut.
    Case const cases[] = {
        {"/a/p.usdz[t.png]", true, "/a/p.usdz", "t.png", "/a/p.usdz", "t.png"},
        {"/a/p.usdz[tex/a.png]", true, "/a/p.usdz", "tex/a.png", "/a/p.usdz", "tex/a.png"},
        {"/a/p.usdz[q.usdz[x.ies]]", true, "/a/p.usdz", "q.usdz[x.ies]", "/a/p.usdz[q.usdz]", "x.ies"},
        {"/a/p.usdz", false, "/a/p.usdz", "", "/a/p.usdz", ""},
        {"/a/p.usdz[t.png", false, "/a/p.usdz[t.png", "", "/a/p.usdz[t.png", ""},
        {"/a/p.usdz]", false, "/a/p.usdz]", "", "/a/p.usdz]", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ArIsPackageRelativePath(c.path), c.packageRelative);
        auto const [outer, rest] = ArSplitPackageRelativePathOuter(c.path);
        EXPECT_EQ(outer, c.outer);
        EXPECT_EQ(rest, c.outerRest);
        auto const [package, file] = ArSplitPackageRelativePathInner(c.path);
        EXPECT_EQ(package, c.innerPackage);
        EXPECT_EQ(file, c.innerFile);
        if (c.packageRelative) {
            EXPECT_EQ(ArJoinPackageRelativePath(outer, rest), c.path);
            EXPECT_EQ(ArJoinPackageRelativePath(package, file), c.path);
        }
    }
    // The list form nests each part in the one before it. An empty half adds no brackets, so
    // joining the halves of a plain path leaves it plain.
    EXPECT_EQ(ArJoinPackageRelativePath({"/a/p.usdz", "q.usdz", "x.ies"}), "/a/p.usdz[q.usdz[x.ies]]");
    EXPECT_EQ(ArJoinPackageRelativePath("", "x.ies"), "x.ies");
    EXPECT_EQ(ArJoinPackageRelativePath("/a/p.usdz", ""), "/a/p.usdz");

    // Any depth a layer may author splits in one pass, and resolves to
    // nothing past the nesting limit without being joined again.
    std::size_t const depth = 100000;
    // Builds "p.usdz[" 100,000 times, "x.png" and as many closing brackets, some 800,000
    // characters in 100,001 parts. Peeling one level at a time and copying the rest would move
    // about 40 GB, and a call per level could exhaust the stack.
    std::string deep;
    for (std::size_t i = 0; i < depth; ++i)
        deep += "p.usdz[";
    deep += "x.png" + std::string(depth, ']');
    std::vector<std::string> const parts = ArSplitPackageRelativePath(deep);
    ASSERT_EQ(parts.size(), depth + 1);
    EXPECT_EQ(parts.front(), "p.usdz");
    EXPECT_EQ(parts.back(), "x.png");
    EXPECT_EQ(ArGetResolver().Resolve(ArGetResolver().CreateIdentifier(deep, "/a/l.usda")), "");

    // The extension is that of the innermost file, in lower case. A name that is only a dot and a
    // suffix has none, and a dot in a folder's name does not count.
    EXPECT_EQ(ArGetExtension("/a/P.USDZ"), "usdz");
    EXPECT_EQ(ArGetExtension("/a/p.usdz[tex/a.PNG]"), "png");
    EXPECT_EQ(ArGetExtension("/a/p.usdz[q.usdz]"), "usdz");
    EXPECT_EQ(ArGetExtension("/a/.usdz"), "");
    EXPECT_EQ(ArGetExtension("/a.d/file"), "");
    EXPECT_TRUE(ArIsPackagePath("/a/b.UsdZ"));
    // The innermost file decides here too: a layer inside a package is not itself a package.
    EXPECT_FALSE(ArIsPackagePath("/a/b.usdz[c.usda]"));
}

// A t.png stands in the scene folder, in the one above it and in abs, so a path anchored to the
// wrong folder still names a real file and only comparing the full path shows the mistake.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.ok());
        scene = dir.dir("scene");
        test::writeLayer(scene + "/layer.usda");
        test::writeText(scene + "/t.png", "png");
        test::writeText(dir / "t.png", "png");
        test::writeText(dir / "abs/t.png", "png");
        stdfs::copy_file(test::stacksDir() + "/pkg.usdz", scene + "/p.usdz");
        // The same package under an upper-case extension: it must be recognised as a package,
        // while its identifier keeps the spelling on disk.
        stdfs::copy_file(test::stacksDir() + "/pkg.usdz", scene + "/CAPS.USDZ");
    }
    tq_test::TempDir const dir{"resolve"};
    std::string scene;
};

TEST_F(Resolution, AnchoredIdentifiersAndResolvedPaths)
{
    std::string const layer = scene + "/layer.usda";
    std::string const package = scene + "/p.usdz";
    // An identifier is expected even where resolves is false: naming a file and finding it are
    // separate steps, and only the second one fails for a missing file.
    struct Case {
        std::string assetPath;
        std::string anchor;
        std::string identifier;
        bool resolves;
    };
    // Dots are folded in the text, before the disk is asked: "abs/./x/../t.png" becomes
    // "abs/t.png" although no folder x exists. Inside a package the same folding starts from the
    // authoring layer's folder: "../tex/a.png" from "[layers/sub.usda]" leaves layers and gives
    // "[tex/a.png]".
    Case const cases[] = {
        {"./t.png", layer, scene + "/t.png", true},
        {"../t.png", layer, dir / "t.png", true},
        {"t.png", layer, scene + "/t.png", true},
        {dir / "abs/t.png", layer, dir / "abs/t.png", true},
        {dir / "abs/./x/../t.png", layer, dir / "abs/t.png", true},
        {"missing.png", layer, scene + "/missing.png", false},
        {"p.usdz[tex/a.png]", layer, package + "[tex/a.png]", true},
        {"CAPS.USDZ[tex/a.png]", layer, scene + "/CAPS.USDZ[tex/a.png]", true},
        {"p.usdz[inner.usdz[x.ies]]", layer, package + "[inner.usdz[x.ies]]", true},
        {"p.usdz[tex/missing.png]", layer, package + "[tex/missing.png]", false},
        {"p.usdz[inner.usdz[missing.ies]]", layer, package + "[inner.usdz[missing.ies]]", false},
        {"p.usdz[layers]", layer, package + "[layers]", false}, // a folder entry is no file
        // Authored by a layer inside the package: anchored within it.
        {"../tex/a.png", package + "[layers/sub.usda]", package + "[tex/a.png]", true},
        {"./a.png", package + "[layers/sub.usda]", package + "[layers/a.png]", false},
        {dir / "t.png", package + "[layers/sub.usda]", dir / "t.png", true},
        // Authored by a package's root layer: anchored to the package's top.
        {"tex/a.png", package, package + "[tex/a.png]", true},
        {"tex/a.png", scene + "/CAPS.USDZ", scene + "/CAPS.USDZ[tex/a.png]", true},
        {"x.ies", package + "[inner.usdz]", package + "[inner.usdz[x.ies]]", true},
        {"", layer, "", false},
    };
    ArDefaultResolver const& resolver = ArGetResolver();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.assetPath + " from " + c.anchor);
        std::string const identifier = resolver.CreateIdentifier(c.assetPath, c.anchor);
        EXPECT_EQ(identifier, c.identifier);
        // Resolving an identifier gives the identical string or an empty one, never another
        // spelling.
        EXPECT_EQ(resolver.Resolve(identifier), c.resolves ? c.identifier : std::string());
    }
    // Without an anchor a relative path is the working directory's.
    stdfs::path const before = stdfs::current_path();
    // The working directory belongs to the whole process, so it is put back below. The checks in
    // between are EXPECTs: an ASSERT that failed would return early and leave later tests in this
    // folder.
    stdfs::current_path(scene);
    EXPECT_EQ(resolver.Resolve("t.png"), scene + "/t.png");
    EXPECT_EQ(resolver.Resolve("p.usdz[tex/a.png]"), package + "[tex/a.png]");
    stdfs::current_path(before);
}

TEST_F(Resolution, ALayerComputesPathsFromWhereItWasRead)
{
    SdfLayerRefPtr const layer = SdfLayer::FindOrOpen(scene + "/layer.usda");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetResolvedPath(), scene + "/layer.usda");
    EXPECT_EQ(layer->ComputeAbsolutePath("../t.png"), dir / "t.png");
    SdfLayerRefPtr const root = SdfLayer::FindOrOpen(scene + "/p.usdz");
    ASSERT_TRUE(root);
    // Opened by its own path, the package anchors names within itself: "tex/a.png" goes in
    // brackets after p.usdz, not into the scene folder beside it.
    EXPECT_EQ(root->ComputeAbsolutePath("tex/a.png"), scene + "/p.usdz[tex/a.png]");
    // What the importer turns into a file path relies on this form.
    EXPECT_EQ(ArGetResolver().Resolve(root->ComputeAbsolutePath("tex/a.png")), scene + "/p.usdz[tex/a.png]");
}

// A FIFO without a writer, a device, a directory and a loop of links, named
// as layers and as packages: each is refused at once, by every way in.
TEST_F(Resolution, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    std::string const fifo = dir / "fifo.usda";
    std::string const fifoPackage = dir / "fifo.usdz";
    // A plain open of a FIFO for reading waits until a writer comes, so its kind has to be known
    // before such an open. Mode 0600 lets the owner read it, which keeps permissions from being
    // the reason for the refusal.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoPackage.c_str(), 0600), 0);
    std::string const folder = dir.dir("folder.usda");
    std::string const loop = dir / "loop.usda";
    // A link may be made before its target exists, which lets the two point at each other.
    stdfs::create_symlink(dir / "loop2.usda", loop);
    stdfs::create_symlink(loop, dir / "loop2.usda");
    std::string const zero = dir / "zero.usda";
    // Reading /dev/zero never reaches an end. Through the link, the kind reported must be that of
    // the target, not of the link.
    stdfs::create_symlink("/dev/zero", zero);

    struct Case {
        std::string path;
        char const* kind;
    };
    Case const cases[] = {
        {fifo, "a FIFO"},          {fifoPackage, "a FIFO"}, {"/dev/zero", "a device"},
        {zero, "a device"},        {folder, "a directory"}, {loop, "a loop of symbolic links"},
        {fifoPackage + "[x.usda]", "a FIFO"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        // One recorder per path, so the count of one below belongs to this path's open alone.
        test::DiagnosticsRecorder recorder;
        {
            // The inner scope ends this guard before the entries are checked and before the second
            // guard is made.
            test::BlockingGuard const guard;
            EXPECT_FALSE(SdfLayer::FindOrOpen(c.path));
        }
        ASSERT_EQ(recorder.entries().size(), 1u);
        // The single message has to name both what was found and the path as it was asked for,
        // brackets included.
        EXPECT_NE(recorder.entries()[0].find(c.kind), std::string::npos) << recorder.entries()[0];
        EXPECT_NE(recorder.entries()[0].find(c.path), std::string::npos) << recorder.entries()[0];
        EXPECT_EQ(ArGetResolver().Resolve(c.path), "");

        // The readers below the resolver refuse them as well.
        SdfLayerRefPtr const layer = SdfLayer::CreateAnonymous();
        // Both format readers get every path whatever its extension, so the refusal cannot depend
        // on the format chosen from the name.
        test::BlockingGuard const guard;
        EXPECT_FALSE(layer->Import(c.path));
        EXPECT_FALSE(SdfUsdaFileFormat::Read(layer.get(), c.path));
        EXPECT_FALSE(SdfUsdzFileFormat::Read(layer.get(), c.path));
        // Only the refusal is checked here; what is left in bytes and why is not looked at.
        std::string bytes, why;
        EXPECT_FALSE(ArReadRegularFile(c.path, bytes, why));
        tq::impl::ZipReader zip;
        EXPECT_FALSE(zip.open(c.path.c_str()));
    }
}

} // namespace
} // namespace tq::usd
