// The "gratingFilter" node on the real core definitions: the image Prep
// builds from the inputs, the view Eval hands to a context made for the
// output alone (as the lens-effect stage will ask for it), and the Preps
// that refuse a type, a size or a spacing.

#include "nodes/camera/grating_filter_node.h"

#include "core/containers/quelt_small_types.h"
#include "core/containers/tq_bufref.h"
#include "engine/base/evaluate_context.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "tests/nodes/values/core_nodes_fixture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" bool queltCoreNodesLinked();

namespace {

using namespace core_nodes_test;
using tq::BufRef;
using tq::quelt::EvaluateContext;
using tq::quelt::Rgb8;

class GratingFilterNode : public CoreNodes {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queltCoreNodesLinked());
        CoreNodes::SetUp();
        node = make("gratingFilter");
        ASSERT_EQ(node->fnNodeInit(), &gratingFilterInit); // bound by name
    }

    static EvaluateContext askFor(ifc::IOutput* output) { return EvaluateContext::make(tq::quelt_sdk::Output(output)); }

    // The view of "outBuffer", checked for what every answer shares.
    BufRef image()
    {
        EvaluateContext ctx = askFor(out(node, "outBuffer"));
        BufRef view;
        view.count = 12345; // overwritten by an answer
        EXPECT_TRUE(gratingFilterEval(&ctx, &view));
        EXPECT_EQ(view.type, tq::DataType::Rgb8);
        EXPECT_EQ(view.typeSize(), 3u);
        EXPECT_EQ(view.stride, 3u);
        EXPECT_EQ(view.offset, 0u);
        EXPECT_FALSE(view.takeOwnership);
        return view;
    }

    static Rgb8 pixel(BufRef const& view, std::uint64_t side, std::uint64_t x, std::uint64_t y)
    {
        return static_cast<Rgb8 const*>(view.ptr)[y * side + x];
    }

    static std::vector<std::uint8_t> copy(BufRef const& view)
    {
        auto const* first = static_cast<std::uint8_t const*>(view.ptr);
        return std::vector<std::uint8_t>(first, first + view.count * 3);
    }

    void set(char const* input, unsigned long long value) { in(node, input)->setUInt(value); }

    impl::Node* node = nullptr;
};

TEST_F(GratingFilterNode, TheDefaultsGiveASixPointStarOf4096)
{
    BufRef const none = image();
    EXPECT_EQ(none.ptr, nullptr); // before any Prep
    EXPECT_EQ(none.count, 0u);

    ASSERT_TRUE(node->nodePrep());
    BufRef const view = image();
    ASSERT_NE(view.ptr, nullptr);
    EXPECT_EQ(view.count, 16777216u);
    // Black lines every 128 pixels: rows, columns and the falling diagonals;
    // the rising ones and the last column stay clear.
    EXPECT_EQ(pixel(view, 4096, 0, 0).r, 0);
    EXPECT_EQ(pixel(view, 4096, 77, 128).g, 0);
    EXPECT_EQ(pixel(view, 4096, 256, 77).b, 0);
    EXPECT_EQ(pixel(view, 4096, 1000, 1000 - 384).r, 0);
    EXPECT_EQ(pixel(view, 4096, 77, 1).r, 255);
    EXPECT_EQ(pixel(view, 4096, 4095 - 200, 200).r, 255);
    EXPECT_EQ(pixel(view, 4096, 4095, 128).r, 255);
}

TEST_F(GratingFilterNode, TheSizeAndTheGreyFollowTheInputs)
{
    struct Case {
        char const* type;
        unsigned long long resolution;
        double opacity;
        std::uint64_t count;
        std::uint8_t grey;
    };
    double const nan = std::nan("");
    Case const cases[] = {
        {"4star", 1000, 100, 1048576, 0}, // rounded up to 1024, a multiple of the spacing
        {"parallel", 1000, 100, 1000000, 0},
        {"8star", 1024, 50, 1048576, 127},
        {"6star", 1024, 0, 1048576, 255},
        // Out-of-range opacities are clamped first; NaN counts as opaque.
        {"parallel", 1024, 150, 1048576, 0},
        {"parallel", 1024, -20, 1048576, 255},
        {"parallel", 1024, nan, 1048576, 0},
        {"parallel", 0, 100, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.resolution) + " " + std::to_string(c.opacity));
        in(node, "type")->setString(String(c.type));
        set("resolution", c.resolution);
        in(node, "opacity")->setReal(c.opacity);
        ASSERT_TRUE(node->nodePrep());
        BufRef const view = image();
        EXPECT_EQ(view.count, c.count);
        if (c.count != 0)
            EXPECT_EQ(pixel(view, 1024, 3, 0).r, c.grey);
        else
            EXPECT_EQ(view.ptr, nullptr);
    }
}

TEST_F(GratingFilterNode, RandomLinesAreTheSameAtEveryPrep)
{
    in(node, "type")->setString(String("random"));
    set("resolution", 1024);
    set("lineSpacing", 0); // unused by the random lines
    ASSERT_TRUE(node->nodePrep());
    std::vector<std::uint8_t> const first = copy(image());
    ASSERT_EQ(first.size(), 1024u * 1024u * 3u);
    ASSERT_TRUE(node->nodePrep());
    EXPECT_EQ(copy(image()), first);
}

TEST_F(GratingFilterNode, OnlyItsOwnOutputWithSomewhereToWriteIsAnswered)
{
    ASSERT_TRUE(node->nodePrep());
    impl::Node* other = make("number", "other");
    EvaluateContext foreign = askFor(out(other, "outValue"));
    foreign.nodeData = node->data();
    BufRef untouched;
    untouched.count = 7;
    EXPECT_FALSE(gratingFilterEval(&foreign, &untouched));
    EXPECT_EQ(untouched.count, 7u);
    EXPECT_EQ(untouched.ptr, nullptr);

    EvaluateContext own = askFor(out(node, "outBuffer"));
    EXPECT_FALSE(gratingFilterEval(&own, nullptr));
    EXPECT_FALSE(gratingFilterEval(nullptr, &untouched));
    EvaluateContext noData = own;
    noData.nodeData = nullptr;
    EXPECT_FALSE(gratingFilterEval(&noData, &untouched));
    EXPECT_EQ(untouched.count, 7u);
}

TEST_F(GratingFilterNode, RefusedPrepsReportWhatTheyRefuse)
{
    struct Case {
        char const* type;
        unsigned long long resolution;
        unsigned long long spacing;
        char const* message;
        bool keepsImage;
    };
    Case const cases[] = {
        // Matched exactly: the image of the last Prep stays.
        {"Random", 1024, 128, "Invalid gratingFilter type: Random", true},
        {"", 1024, 128, "Invalid gratingFilter type: ", true},
        // Refused before anything is allocated, and the old image goes.
        {"6star", 0, 0, "Invalid gratingFilter lineSpacing: 0", false},
        {"parallel", 1024, 0, "Invalid gratingFilter lineSpacing: 0", false},
        {"4star", 1024, 1ull << 32, "Invalid gratingFilter lineSpacing: 0", false}, // its low 32 bits
        {"6star", 60000, 128, "Invalid gratingFilter resolution: 60000", false},
        {"random", 16385, 128, "Invalid gratingFilter resolution: 16385", false},
        {"8star", (1ull << 32) + 1024, 128, "Invalid gratingFilter resolution: 4294968320", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        in(node, "type")->setString(String("parallel"));
        set("resolution", 64);
        set("lineSpacing", 8);
        ASSERT_TRUE(node->nodePrep());
        BufRef const before = image();
        ASSERT_EQ(before.count, 64u * 64u);

        in(node, "type")->setString(String(c.type));
        set("resolution", c.resolution);
        set("lineSpacing", c.spacing);
        LogCapture log;
        EXPECT_TRUE(node->nodePrep());
        EXPECT_TRUE(log.has(tq::LogType::Error, c.message)) << log.all();
        BufRef const after = image();
        EXPECT_EQ(after.ptr, c.keepsImage ? before.ptr : nullptr);
        EXPECT_EQ(after.count, c.keepsImage ? before.count : 0u);
    }

    // The largest side allowed passes the size check (the spacing refusal
    // that follows shows it got there, without 768 MiB to build).
    in(node, "type")->setString(String("parallel"));
    set("resolution", 16384);
    set("lineSpacing", 0);
    LogCapture log;
    EXPECT_TRUE(node->nodePrep());
    EXPECT_TRUE(log.has(tq::LogType::Error, "Invalid gratingFilter lineSpacing: 0")) << log.all();
    EXPECT_FALSE(log.contains("resolution"));
}

TEST_F(GratingFilterNode, AMissingInputEndsPrep)
{
    ASSERT_TRUE(node->removeInputNamed(String("randomLines")));
    void* data = node->data();
    LogCapture log;
    EXPECT_FALSE(gratingFilterInit(node, &data));
    EXPECT_FALSE(gratingFilterPrep(node, data));
    EXPECT_TRUE(log.contains(tq::LogType::Error, "Cannot prep 'randomLines' due to null input."));
    EXPECT_TRUE(log.contains(tq::LogType::Warning, "nodePrep() failed for randomLines"));
}

} // namespace
