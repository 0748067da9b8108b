// Packages as layers: the root layer first, files inside read in place
// (stored, deflated, nested), damaged packages refused; the choice of reader
// by extension; one layer object per file while it is held.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd_test_files.h"
#include "usd/sdk/ar/ar_filesystem.h"
#include "usd/sdk/ar/ar_package_utils.h"
#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_layer_registry.h"

#include "core/io/tq_zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace tq::usd {
namespace {

namespace stdfs = std::filesystem;

TEST(UsdzPackage, RootLayerFilesInsideAndNestedPackages)
{
    test::DiagnosticsRecorder recorder;
    std::string const package = test::stacksDir() + "/pkg.usdz";
    SdfLayerRefPtr const root = SdfLayer::FindOrOpen(package);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetIdentifier(), package);
    EXPECT_EQ(root->GetDefaultPrim(), TfToken("World"));
    EXPECT_TRUE(root->HasSpec(SdfPath("/World.texture")));
    EXPECT_EQ(ArGetResolver().Resolve(root->ComputeAbsolutePath("tex/a.png")), package + "[tex/a.png]");

    // The deflated layer, and the root layer of the nested package.
    SdfLayerRefPtr const sub = SdfLayer::FindOrOpen(package + "[layers/sub.usda]");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(sub->HasSpec(SdfPath("/World.fromSub")));
    SdfLayerRefPtr const inner = SdfLayer::FindOrOpen(package + "[inner.usdz]");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->HasSpec(SdfPath("/World.nearby")));
    EXPECT_EQ(ArGetResolver().Resolve(inner->ComputeAbsolutePath("x.ies")), package + "[inner.usdz[x.ies]]");

    // The root sublayers both; the deflated one runs at 48 time codes per
    // second under a root at 24, with offset 5 and scale 2.
    PcpLayerStack const stack(root);
    ASSERT_EQ(stack.GetLayers().size(), 3u);
    EXPECT_EQ(stack.GetLayers()[0], root);
    EXPECT_EQ(stack.GetLayers()[1], sub);
    EXPECT_EQ(stack.GetLayers()[2], inner);
    SdfLayerOffset const* offset = stack.GetLayerOffsetForLayer(sub);
    ASSERT_TRUE(offset);
    EXPECT_DOUBLE_EQ(*offset * 10.0, 15.0);
    EXPECT_EQ(stack.GetLayerOffsetForLayer(inner), nullptr);
    EXPECT_TRUE(recorder.entries().empty()) << recorder.entries().front();
}

TEST(UsdzPackage, DamagedPackagesAndRefusedFormatsAreReportedByName)
{
    tq_test::TempDir const dir("usdz");
    ASSERT_TRUE(dir.ok());
    std::string const stacks = test::stacksDir();
    test::writeText(dir / "not_a_zip.usdz", "#usda 1.0\n");
    test::writeText(dir / "scene.abc", "Ogawa");
    test::writeText(dir / "scene.usdc", "PXR-USDC");
    test::writeText(dir / "crate.usd", std::string("PXR-USDC") + std::string(16, '\0'));
    test::writeText(dir / "notes.txt", "#usda 1.0\n");
    std::string deep = stacks + "/pkg.usdz";
    for (int i = 0; i < 64; ++i)
        deep = ArJoinPackageRelativePath(deep, "inner.usdz");
    struct Case {
        std::string path;
        std::string error; // a part of the one error
    };
    Case const cases[] = {
        {stacks + "/crc.usdz", stacks + "/crc.usdz[root.usda]: the entry is damaged: CRC mismatch"},
        {stacks + "/huge_entry.usdz",
         stacks + "/huge_entry.usdz[root.usda]: the entry states 3221225472 bytes, above the limit of 2147483648"},
        {stacks + "/texture_first.usdz", stacks + "/texture_first.usdz[tex/a.png]: the first file of a package must be a layer"},
        {stacks + "/pkg.usdz[tex/a.png]", stacks + "/pkg.usdz[tex/a.png]: no reader for layers with the extension \".png\""},
        {dir / "not_a_zip.usdz", dir / "not_a_zip.usdz: not a readable package"},
        {dir / "scene.abc", dir / "scene.abc: No reader for Alembic (.abc) layers"},
        {dir / "scene.usdc", dir / "scene.usdc: bootstrap at byte 0: the file holds 8 bytes, fewer than the 88"},
        {dir / "crate.usd", dir / "crate.usd: bootstrap at byte 0: the file holds 24 bytes, fewer than the 88"},
        {dir / "notes.txt", dir / "notes.txt: no reader for layers with the extension \".txt\""},
        {dir / "missing.usda", "Cannot open layer @" + dir / "missing.usda" + "@"},
        {ArJoinPackageRelativePath(deep, "x.ies"), "packages nested deeper than 64"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        test::DiagnosticsRecorder recorder;
        EXPECT_FALSE(SdfLayer::FindOrOpen(c.path));
        ASSERT_EQ(recorder.entries().size(), 1u);
        EXPECT_NE(recorder.entries()[0].find(c.error), std::string::npos) << recorder.entries()[0];
    }
    // ".usd" that is not crate is text, whatever the letter case.
    test::writeLayer(dir / "text.USD", "upAxis = \"Z\"");
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const text = SdfLayer::FindOrOpen(dir / "text.USD");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetFieldAs<TfToken>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->UpAxis), TfToken("Z"));
}

TEST(UsdzPackage, LayersAboveTheSizeLimitAreRefusedUnread)
{
    tq_test::TempDir const dir("usdz");
    ASSERT_TRUE(dir.ok());
    // Sparse: the size is stated, nothing is written or read.
    std::string const huge = dir / "huge.usda";
    test::writeLayer(huge);
    stdfs::resize_file(huge, kArMaxAssetSize + 1);
    test::DiagnosticsRecorder recorder;
    EXPECT_FALSE(SdfLayer::FindOrOpen(huge));
    ASSERT_EQ(recorder.entries().size(), 1u);
    EXPECT_EQ(recorder.entries()[0], "E:" + huge + ": the file is larger than 2 GiB");

    // A lowered limit holds for entries inside packages as well.
    std::uint64_t const before = ArSetAssetSizeLimit(64);
    recorder.clear();
    EXPECT_FALSE(SdfLayer::FindOrOpen(test::stacksDir() + "/pkg.usdz[layers/sub.usda]"));
    ASSERT_EQ(recorder.entries().size(), 1u);
    EXPECT_NE(recorder.entries()[0].find("above the limit of 64"), std::string::npos) << recorder.entries()[0];
    ArSetAssetSizeLimit(before);
}

TEST(LayerRegistry, OneLayerPerFileWhileItIsHeld)
{
    tq_test::TempDir const dir("registry");
    ASSERT_TRUE(dir.ok());
    test::writeLayer(dir / "a.usda");
    SdfLayerRefPtr first = SdfLayer::FindOrOpen(dir / "a.usda");
    ASSERT_TRUE(first);
    EXPECT_EQ(SdfLayer::FindOrOpen(dir / "x/../a.usda"), first);
    EXPECT_EQ(SdfLayer::Find(dir / "./a.usda"), first);
    stdfs::path const before = stdfs::current_path();
    stdfs::current_path(dir.path());
    EXPECT_EQ(SdfLayer::FindOrOpen("a.usda"), first);
    stdfs::current_path(before);

    // Let go, the file is read anew, and a changed file shows its change.
    first.reset();
    EXPECT_EQ(SdfLayer::Find(dir / "a.usda"), nullptr);
    test::writeLayer(dir / "a.usda", "upAxis = \"Z\"");
    SdfLayerRefPtr const again = SdfLayer::FindOrOpen(dir / "a.usda");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetFieldAs<TfToken>(SdfPath::AbsoluteRootPath(), SdfFieldKeys->UpAxis), TfToken("Z"));
    EXPECT_EQ(SdfLayerRegistry::Get().Size(), 1u);
}

// Threads opening one file at once all get the one layer that was kept.
TEST(LayerRegistry, ConcurrentOpensShareOneLayer)
{
    std::string const path = test::stacksDir() + "/pkg.usdz[layers/sub.usda]";
    constexpr int kThreads = 8;
    std::vector<SdfLayerRefPtr> opened(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&opened, &path, i] { opened[i] = SdfLayer::FindOrOpen(path); });
    }
    ASSERT_TRUE(opened[0]);
    for (SdfLayerRefPtr const& layer : opened)
        EXPECT_EQ(layer, opened[0]);
    EXPECT_EQ(SdfLayer::Find(path), opened[0]);
}

} // namespace

TEST(UsdzPackage, CrateLayersOpenByExtensionByTheirBytesAndInsidePackages)
{
    // The same crate as a ".usdc" file (mapped), as a ".usd" file (chosen by
    // its first bytes) and as the root layer of a package (read from the
    // entry's bytes): three layers with the same specs and values.
    tq_test::TempDir const dir("usdc");
    ASSERT_TRUE(dir.ok());
    std::string const crate = std::string(QUELT_TEST_DATA_DIR) + "/usd/crate/arrays.usdc";
    std::filesystem::copy_file(crate, dir / "plain.usd");
    tq::impl::ZipWriter zip;
    ASSERT_TRUE(zip.create(tq::String((dir / "pkg.usdz").c_str())));
    ASSERT_TRUE(zip.addFile(tq::String("arrays.usdc"), tq::String(crate.c_str())));
    ASSERT_TRUE(zip.finalize());

    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const mapped = SdfLayer::FindOrOpen(crate);
    ASSERT_TRUE(mapped);
    std::size_t const specs = mapped->GetData().GetSpecCount();
    EXPECT_GT(specs, 1u);
    for (std::string const& path : {dir / "plain.usd", dir / "pkg.usdz"}) {
        SCOPED_TRACE(path);
        SdfLayerRefPtr const layer = SdfLayer::FindOrOpen(path);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->GetData().GetSpecCount(), specs);
        mapped->Traverse(SdfPath::AbsoluteRootPath(), [&](SdfPath const& spec) {
            for (TfToken const& field : mapped->ListFields(spec))
                EXPECT_EQ(layer->GetField(spec, field), mapped->GetField(spec, field)) << spec.GetString();
        });
    }
    EXPECT_TRUE(recorder.entries().empty()) << recorder.entries().front();
}

} // namespace tq::usd
