// The complex-IOR node's procedures on a node of the core document: where
// its data come from, what its outputs give, and what it says when a file or
// a text cannot be read. The tests run the procedures themselves, on a
// node-data slot of their own; the engine tests bind them by name.

#include "nodes/spectral/complex_ior.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using tq::BufRef;
using tq::BufRefT;
using tq::LogType;
using tq::String;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

class ComplexIorNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.loadDefs(String("load-core-nodes-only")));
        node = scene.createNode(String("complexIor"), String("ior1"), String());
        ASSERT_FALSE(node.isNull());
        ASSERT_TRUE(complexIorInit(node.get(), &data));
        ASSERT_NE(data, nullptr);
    }
    void TearDown() override
    {
        EXPECT_TRUE(complexIorFree(node.get(), &data));
        EXPECT_EQ(data, nullptr);
    }

    // Prepares the node with the given type, as a render does, and keeps
    // what the log said meanwhile.
    void prep(char const* type)
    {
        ASSERT_TRUE(node.findInput(String("type")).set(String(type)));
        log.clear();
        ASSERT_TRUE(complexIorPrep(node.get(), data));
    }

    // What Eval writes for the output, as the output's evaluation asks.
    template <class T>
    T eval(char const* output) const
    {
        EvalCtx ctx;
        ctx.output = node.output(String(output)).get();
        ctx.nodeData = data;
        T out{};
        EXPECT_TRUE(complexIorEval(&ctx, &out)) << output;
        return out;
    }

    BufRefT<Vec2d> table(char const* output) const { return eval<BufRef>(output).as<Vec2d>(); }
    double value() const { return eval<double>("outValue"); }
    Rgbad colour() const { return eval<Rgbad>("outColor"); }
    bool tabulated() const { return eval<bool>("outHaveTabulatedData"); }
    ComplexIor const& record() const { return *static_cast<ComplexIor const*>(data); }

    void setBuffer(char const* input, std::vector<Vec2d> pairs)
    {
        BufRefT<Vec2d> view;
        view.ptr = pairs.data();
        view.count = pairs.size();
        ASSERT_TRUE(node.findInput(String(input)).set(BufRef(view))) << input;
    }

    std::string writeFile(char const* name, std::string const& text) const
    {
        std::string const path = tmp.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void usePath(std::string const& path)
    {
        ASSERT_TRUE(node.setPath(String(path.c_str())));
    }

    void expectNoData()
    {
        EXPECT_EQ(table("outIorN").count, 0u);
        EXPECT_EQ(table("outIorK").count, 0u);
        EXPECT_EQ(value(), 1.5);
        EXPECT_EQ(colour(), Rgbad::grey);
    }

    Scene scene;
    Node node;
    void* data = nullptr;
    tq_test::LogCapture log;
    tq_test::TempDir tmp{"complex-ior"};
};

TEST_F(ComplexIorNode, DefaultGoldFromTheBuiltInTables)
{
    log.clear();
    ASSERT_TRUE(complexIorPrep(node.get(), data));
    EXPECT_TRUE(log.empty()) << log.all();
    for (char const* output : {"outIorN", "outIorK"}) {
        BufRefT<Vec2d> const t = table(output);
        EXPECT_EQ(t.type, tq::DataType::Vec2d) << output;
        ASSERT_EQ(t.count, 200u) << output;
        EXPECT_EQ(t[0][0], 247.97) << output;
        EXPECT_EQ(t[199][0], 6199.2) << output;
    }
    EXPECT_EQ(table("outIorN")[0][1], 1.4943);
    EXPECT_EQ(table("outIorK")[199][1], 38.728);
    // The mean of the whole n table, not the index at one wavelength.
    EXPECT_NEAR(value(), 1.33053, 5e-6);
    EXPECT_EQ(colour(), (Rgbad{0.982, 0.624, 0.227, 1}));
    EXPECT_NEAR(eval<double>("outAverage"), (0.982 + 0.624 + 0.227) / 3, 1e-12);
    EXPECT_FALSE(tabulated());
    EXPECT_EQ(eval<unsigned long long>("outErcCols"), 0u);
    EXPECT_EQ(eval<BufRef>("outTC").count, 0u);
}

TEST_F(ComplexIorNode, BuiltInMediaAndNamesThatAreNone)
{
    struct Case {
        char const* type;
        uint64_t nRows;
        uint64_t kRows;
        double mean;
        Rgbad colour;
    };
    Case const cases[] = {
        {"pmma", 101, 0, 1.48730, Rgbad::grey},
        {"bk7", 101, 25, 1.50436, Rgbad::grey},
        {"soda_lime_bronze", 101, 105, 0.0, Rgbad{0.73, 0.44, 0.1, 1}},
        {"diesel", 304, 304, 0.0, Rgbad{0.3, 0.3, 0.3, 1}},
        {"Gold", 0, 0, 1.5, Rgbad::grey},
        {"", 0, 0, 1.5, Rgbad::grey},
        {"path", 0, 0, 1.5, Rgbad::grey},
        {"data", 0, 0, 1.5, Rgbad::grey},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        prep(c.type);
        EXPECT_TRUE(log.empty()) << log.all();
        EXPECT_EQ(table("outIorN").count, c.nRows);
        EXPECT_EQ(table("outIorK").count, c.kRows);
        if (c.mean != 0.0) {
            EXPECT_NEAR(value(), c.mean, 5e-6);
        }
        EXPECT_EQ(colour(), c.colour);
    }
}

TEST_F(ComplexIorNode, FilesOfEitherFormAndFilesThatCannotBeRead)
{
    prep("gold");
    usePath(writeFile("glass.txt", "wl\tn\n0.5\t1.5\n0.7\t1.3\nwl\tk\n0.5\t0.1\n"));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    ASSERT_EQ(table("outIorN").count, 2u);
    EXPECT_EQ(table("outIorN")[1][0], 700.0);
    EXPECT_EQ(table("outIorK").count, 1u);
    EXPECT_DOUBLE_EQ(value(), 1.4);
    EXPECT_EQ(colour(), Rgbad::grey);

    // The content, not the extension, tells the form.
    usePath(writeFile("medium.txt", "<scenedata><medium><basic><ior>1.25</ior><absorption_coefficient_spectrum>"
                                    "<regular_tabulated><start_wavelength>4e-7</start_wavelength>"
                                    "<end_wavelength>8e-7</end_wavelength><values>1 2 3 4 5</values>"
                                    "</regular_tabulated></absorption_coefficient_spectrum></basic></medium>"
                                    "</scenedata>"));
    prep("path");
    EXPECT_EQ(table("outIorN").count, 5u);
    EXPECT_EQ(value(), 1.25);

    // A missing file says nothing; one that holds no data says which.
    usePath(tmp.file("missing.txt"));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    expectNoData();

    usePath(writeFile("notes.ior", "nothing to read here\n"));
    prep("path");
    EXPECT_EQ(log.count(), 1u) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "ior1: failed to load IOR file: 'notes'.")) << log.all();
    expectNoData();
}

TEST_F(ComplexIorNode, DataFromTheBuffersOrTheText)
{
    // Whole grids from the buffers, when all three have columns and pairs.
    std::vector<Vec2d> const grid{{400, 0.1}, {400, 0.2}, {400, 0.3}, {400, 0.4},
                                  {700, 0.5}, {700, 0.6}, {700, 0.7}, {700, 0.8}};
    for (char const* cols : {"ercCols", "ircCols", "tcCols"})
        ASSERT_TRUE(node.findInput(String(cols)).set(4ull));
    for (char const* data : {"ercData", "ircData", "tcData"})
        setBuffer(data, grid);
    prep("data");
    EXPECT_TRUE(log.empty()) << log.all();
    EXPECT_TRUE(tabulated());
    EXPECT_EQ(eval<unsigned long long>("outErcCols"), 4u);
    BufRefT<Vec2d> const erc = table("outErc");
    ASSERT_EQ(erc.count, grid.size());
    EXPECT_EQ(erc[5][1], 0.6);
    expectNoData();

    // Without the columns the grids go; n and k come from their buffers.
    ASSERT_TRUE(node.findInput(String("tcCols")).set(0ull));
    setBuffer("iorN", {{500, 1.5}, {600, 1.4}});
    setBuffer("iorK", {{500, 0.5}});
    prep("data");
    EXPECT_FALSE(tabulated());
    EXPECT_EQ(table("outIorN").count, 2u);
    EXPECT_EQ(table("outIorK").count, 1u);
    EXPECT_DOUBLE_EQ(value(), 1.45);

    // n alone, and no text: the text loaders start afresh, so nothing stays.
    setBuffer("iorK", {});
    prep("data");
    EXPECT_TRUE(log.empty()) << log.all();
    expectNoData();

    // A text whose lines stand among spaces reads as if they did not.
    ASSERT_TRUE(node.findInput(String("data")).set(String("  \n   wl n  \n  0.5 1.5  \n  0.6 1.7 \n")));
    prep("data");
    EXPECT_EQ(table("outIorN").count, 2u);
    EXPECT_DOUBLE_EQ(value(), 1.6);

    ASSERT_TRUE(node.findInput(String("data")).set(String("not data")));
    prep("data");
    EXPECT_TRUE(log.has(LogType::Warning, "ior1: failed to load IOR data.")) << log.all();
    expectNoData();
}

// A buffer of plain doubles is read as pairs of them; an odd one is dropped.
TEST_F(ComplexIorNode, DoubleBuffersReadAsPairs)
{
    double values[] = {500, 1.5, 600, 1.4, 700};
    BufRefT<double> doubles;
    doubles.ptr = values;
    doubles.count = 5;
    ASSERT_TRUE(node.findInput(String("iorN")).set(BufRef(doubles)));
    BufRefT<Vec2d> const view = node.findInput(String("iorN")).asBufferT<Vec2d>(false, nullptr);
    EXPECT_EQ(view.type, tq::DataType::Vec2d);
    ASSERT_EQ(view.count, 2u);
    EXPECT_EQ(view[1][0], 600.0);
    EXPECT_EQ(view[1][1], 1.4);
    setBuffer("iorK", {{500, 0.1}});
    prep("data");
    EXPECT_EQ(table("outIorN").count, 2u);
}

TEST_F(ComplexIorNode, TablesAreViewsOfTheRecordUntilTheNextPrep)
{
    prep("gold");
    BufRef const n = eval<BufRef>("outIorN");
    EXPECT_EQ(n.ptr, record().optics.iorN.data());
    EXPECT_EQ(n.type, tq::DataType::Vec2d);
    EXPECT_EQ(n.stride, 16u);
    EXPECT_FALSE(n.takeOwnership);
    EXPECT_EQ(eval<BufRef>("outIorN").ptr, n.ptr) << "Eval copies nothing";
    prep("pmma");
    BufRef const again = eval<BufRef>("outIorN");
    EXPECT_EQ(again.ptr, record().optics.iorN.data());
    EXPECT_EQ(again.count, 101u);
}

TEST_F(ComplexIorNode, EvalWritesOnlyWhereItMay)
{
    prep("gold");
    EvalCtx ctx;
    ctx.nodeData = data;
    ctx.output = record().outValue.output;
    EXPECT_FALSE(complexIorEval(&ctx, nullptr));
    double out = -1.0;
    EXPECT_TRUE(complexIorEval(&ctx, &out));
    EXPECT_NEAR(out, 1.33053, 5e-6);
    ctx.output = record().outIorN.output;
    EXPECT_FALSE(complexIorEval(&ctx, nullptr));
    EXPECT_FALSE(complexIorEval(nullptr, &out));
    ctx.nodeData = nullptr;
    EXPECT_FALSE(complexIorEval(&ctx, &out));
    // The path outputs are not answered.
    ctx.nodeData = data;
    ctx.output = node.output(String("outPath")).get();
    String path;
    EXPECT_FALSE(complexIorEval(&ctx, &path));
}

} // namespace
