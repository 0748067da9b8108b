// Layer stacks: the order of nested sublayers, their composed offsets, and
// the sublayers that are skipped (cycles, depth and count limits, files that
// cannot be opened) while the rest composes.

#include "tests/support/temp_dir.h"
#include "tests/usd/sdk/diagnostics_recorder.h"
#include "tests/usd/sdk/usd_test_files.h"
#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/sdf/sdf_layer.h"

#include <gtest/gtest.h>

#include <string>

namespace tq::usd {
namespace {

// Where time 10 of the layer falls in the root.
double rootTimeOf10(PcpLayerStack const& stack, std::size_t index)
{
    // A null offset stands for the identity, so time 10 stays 10. The lookup goes by index because
    // one layer can sit at several places with different offsets.
    SdfLayerOffset const* offset = stack.GetLayerOffsetForLayer(index);
    return offset ? *offset * 10.0 : 10.0;
}

// Keeps what follows "/stacks/" (8 characters), subfolder included, as in "sub/offsets_c.usda".
// The identifier must contain that folder, so this serves only layers opened from the stacks
// directory.
std::string fileName(SdfLayerRefPtr const& layer)
{
    std::string const& id = layer->GetIdentifier();
    return id.substr(id.find("/stacks/") + 8);
}

TEST(LayerStack, NestedOffsetsScalesAndRatesCompose)
{
    // Made before the layers are opened, so that the final check for no entries covers opening as
    // well as composing.
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const root = SdfLayer::FindOrOpen(test::stacksDir() + "/offsets_root.usda");
    ASSERT_TRUE(root);
    PcpLayerStack const stack(root);
    // The layers in strength order, nested ones right after the layer that brings them in, with
    // the root time of their time 10: 10 + 2 * 10 = 30 for a, 0.5 * 10 = 5 for c, 0.5 * (10 + 3) =
    // 6.5 for d.
    struct Expected {
        char const* layer;
        double timeOf10;
    };
    // a: 10 + 2t. c (48 per second under 24): offset -5 and scale 0.5 after
    // halving, within a: 10 + 2 (-5 + 0.25t) = 0.5t. d (48 under 48): 3 more
    // in c's time codes: 0.5 (t + 3).
    Expected const expected[] = {
        {"offsets_root.usda", 10.0}, {"offsets_a.usda", 30.0}, {"sub/offsets_c.usda", 5.0},
        {"offsets_d.usda", 6.5},     {"offsets_b.usda", 10.0},
    };
    // Stops the test on a different count, since the loop indexes the stack by the table's size.
    ASSERT_EQ(stack.GetLayers().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].layer);
        EXPECT_EQ(fileName(stack.GetLayers()[i]), expected[i].layer);
        EXPECT_DOUBLE_EQ(rootTimeOf10(stack, i), expected[i].timeOf10);
        SdfLayerOffset const* byLayer = stack.GetLayerOffsetForLayer(stack.GetLayers()[i]);
        // Compares pointers: looking up by layer and by index must reach the same offset, or both
        // give null.
        EXPECT_EQ(byLayer, stack.GetLayerOffsetForLayer(i));
    }
    // Null comes back both for the root, which has no offset, and for a layer outside the stack,
    // so it cannot be used to test membership.
    EXPECT_EQ(stack.GetLayerOffsetForLayer(root), nullptr);
    EXPECT_EQ(stack.GetLayerOffsetForLayer(SdfLayer::CreateAnonymous()), nullptr);
    EXPECT_DOUBLE_EQ(stack.GetTimeCodesPerSecond(), 24.0);
    EXPECT_TRUE(recorder.entries().empty());
}

TEST(LayerStack, ACycleIsReportedOnceAndLeftOut)
{
    test::DiagnosticsRecorder recorder;
    SdfLayerRefPtr const a = SdfLayer::FindOrOpen(test::stacksDir() + "/cycle_a.usda");
    ASSERT_TRUE(a);
    PcpLayerStack const stack(a);
    // The layer that closes the cycle is not added a second time, while offsets_b still gets its
    // place.
    ASSERT_EQ(stack.GetLayers().size(), 3u);
    EXPECT_EQ(fileName(stack.GetLayers()[0]), "cycle_a.usda");
    EXPECT_EQ(fileName(stack.GetLayers()[1]), "cycle_b.usda");
    EXPECT_EQ(fileName(stack.GetLayers()[2]), "offsets_b.usda");
    ASSERT_EQ(recorder.entries().size(), 1u);
    std::string const error = recorder.entries()[0];
    EXPECT_NE(error.find("Sublayer cycle"), std::string::npos) << error;
    // The message has to name both ends of the cycle, cycle_b and cycle_a.
    EXPECT_NE(error.find("@" + stack.GetLayers()[1]->GetIdentifier() + "@"), std::string::npos) << error;
    EXPECT_NE(error.find("@" + a->GetIdentifier() + "@"), std::string::npos) << error;
}

TEST(LayerStack, SkippedSublayersLeaveTheRest)
{
    tq_test::TempDir const dir("stack");
    ASSERT_TRUE(dir.ok());
    test::writeLayer(dir / "ok.usda");
    test::writeLayer(dir / "root.usda",
                     "subLayers = [@missing.usda@, @ok.usda@ (offset = 1; scale = 0), @@, @ok.usda@ (offset = 2)]");
    test::DiagnosticsRecorder recorder;
    PcpLayerStack const stack(SdfLayer::FindOrOpen(dir / "root.usda"));
    // The root and both uses of ok.usda: repeating a sublayer is no cycle, and each use keeps its
    // own place and offset.
    ASSERT_EQ(stack.GetLayers().size(), 3u);
    // A scale of 0 could not be undone: the identity stands in.
    EXPECT_DOUBLE_EQ(rootTimeOf10(stack, 1), 10.0);
    // Offset 2 with scale 1 takes 10 to 12, untouched by the rejected offset of the earlier use.
    EXPECT_DOUBLE_EQ(rootTimeOf10(stack, 2), 12.0);
    ASSERT_EQ(recorder.entries().size(), 3u);
    // Errors arrive in the order the sublayers are listed: the missing file, the zero scale, the
    // empty path.
    EXPECT_NE(recorder.entries()[0].find("Cannot open layer @" + dir / "missing.usda" + "@"), std::string::npos);
    EXPECT_NE(recorder.entries()[1].find("cannot be inverted"), std::string::npos);
    EXPECT_NE(recorder.entries()[2].find("empty path"), std::string::npos);
}

TEST(LayerStack, DepthAndCountLimits)
{
    tq_test::TempDir const dir("stack");
    ASSERT_TRUE(dir.ok());
    // A chain one deeper than the limit: its last layer is left out.
    std::size_t const chain = kPcpMaxSublayerDepth + 2;
    // Every file sublayers the next one, except the last, which has nothing to name.
    for (std::size_t i = 0; i < chain; ++i)
        test::writeLayer(dir / ("chain" + std::to_string(i) + ".usda"),
                         i + 1 < chain ? "subLayers = [@chain" + std::to_string(i + 1) + ".usda@]" : "");
    {
        test::DiagnosticsRecorder recorder;
        PcpLayerStack const stack(SdfLayer::FindOrOpen(dir / "chain0.usda"));
        // The root is at depth 0, so a limit of 64 admits chain0 to chain64, 65 layers, and drops
        // chain65.
        EXPECT_EQ(stack.GetLayers().size(), kPcpMaxSublayerDepth + 1);
        ASSERT_EQ(recorder.entries().size(), 1u);
        std::string const last = "@chain" + std::to_string(chain - 1) + ".usda@";
        EXPECT_NE(recorder.entries()[0].find(last), std::string::npos) << recorder.entries()[0];
        // The limit is spelled out in this text, and again as 10000 below, so changing either
        // constant means changing its string too.
        EXPECT_NE(recorder.entries()[0].find("deeper than 64"), std::string::npos) << recorder.entries()[0];
    }
    // Fifteen layers, each sublayering the next twice: 2^15 - 1 places,
    // cut at the limit.
    std::size_t const levels = 15;
    // Fifteen levels stay well under the depth limit, so only the count limit can cut this stack.
    // There would be 32767 places in full.
    for (std::size_t i = 0; i < levels; ++i) {
        std::string const next = "@fan" + std::to_string(i + 1) + ".usda@";
        test::writeLayer(dir / ("fan" + std::to_string(i) + ".usda"),
                         i + 1 < levels ? "subLayers = [" + next + ", " + next + "]" : "");
    }
    test::DiagnosticsRecorder recorder;
    PcpLayerStack const stack(SdfLayer::FindOrOpen(dir / "fan0.usda"));
    // The stack is filled exactly to the limit, the root included.
    EXPECT_EQ(stack.GetLayers().size(), kPcpMaxLayers);
    ASSERT_FALSE(recorder.entries().empty());
    // Over twenty thousand places are dropped, yet the errors must stay below the number of
    // levels: the walk has to stop at the limit instead of reporting each dropped place.
    EXPECT_LT(recorder.entries().size(), levels);
    for (std::string const& error : recorder.entries())
        EXPECT_NE(error.find("past 10000 layers"), std::string::npos) << error;
}

} // namespace
} // namespace tq::usd
