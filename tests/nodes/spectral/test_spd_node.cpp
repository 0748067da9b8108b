// The spd node: which source its spectrum comes from, the fallback to the
// built-in fixtures, what it says when a file or text holds nothing, and its
// declaration in the core document.

#include "nodes/spectral/spd_node.h"

#include "tests/nodes/spectral/spectral_nodes_fixture.h"
#include "tests/support/temp_dir.h"

#include "nodes/spectral/spd_data.h"

#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

#include <fstream>

namespace {

using namespace spectral_nodes_test;
using tq::LogType;

class SpdNodes : public SpectralNodes {
protected:
    void SetUp() override
    {
        SpectralNodes::SetUp();
        node = make("spd", "spd1");
        ASSERT_NE(node, nullptr);
    }

    SpdNode const& record() const { return *static_cast<SpdNode const*>(node->data()); }

    // Prepares the node with the type, as a render does, and keeps what the
    // log said meanwhile.
    void prep(char const* type)
    {
        ASSERT_TRUE(in(node, "type")->setString(String(type)));
        log.clear();
        tq::logNewLine(); // the log holds back a message repeated at once
        ASSERT_TRUE(node->nodePrep());
    }

    std::vector<Vec2d> spectrum() const { return copyOf(pairsOf(node, "outSpectrum")); }
    std::string unit() const { return str(record().unit); }

    void expectEmpty()
    {
        BufRefT<Vec2d> const view = pairsOf(node, "outSpectrum");
        EXPECT_EQ(view.ptr, nullptr);
        EXPECT_EQ(view.count, 0u);
        EXPECT_EQ(unit(), "radiance");
    }

    // A path node naming the file, connected to "path".
    void usePath(std::string const& file)
    {
        if (!pathNode) {
            pathNode = make("inputPath", "p");
            ASSERT_TRUE(in(node, "path")->setNode(pathNode));
        }
        ASSERT_TRUE(tq::quelt_sdk::Node(pathNode).setPath(String(file.c_str())));
    }

    std::string writeFile(char const* name, std::string const& text) const
    {
        std::string const path = tmp.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    impl::Node* node = nullptr;
    impl::Node* pathNode = nullptr;
    LogCapture log;
    tq_test::TempDir tmp{"spd-node"};
};

TEST_F(SpdNodes, TheDefaultFixtureInAnyCase)
{
    EXPECT_EQ(str(tq::quelt_sdk::Node(node).findInput(String("type")).asString()), "Arri_Compact125W_HMI_Spot");
    for (char const* type : {"Arri_Compact125W_HMI_Spot", "arri_compact125w_hmi_spot"}) {
        SCOPED_TRACE(type);
        prep(type);
        EXPECT_TRUE(log.empty()) << log.all();
        std::vector<Vec2d> const points = spectrum();
        ASSERT_EQ(points.size(), 101u);
        EXPECT_EQ(points.front(), (Vec2d{380, 0.0336644892}));
        EXPECT_EQ(points.back(), (Vec2d{780, 0.0176247025}));
        EXPECT_EQ(unit(), "radiance");
    }
    // A fixture the menu does not list is found the same way.
    prep("Arri_650Plus_TU_L4_Flood");
    EXPECT_EQ(spectrum().size(), 101u);
    // "Data" is no source keyword, and no fixture either.
    prep("Data");
    EXPECT_TRUE(log.empty()) << log.all();
    expectEmpty();
}

TEST_F(SpdNodes, DataText)
{
    struct Case {
        char const* what;
        char const* data;
        std::vector<Vec2d> points;
        char const* unit;
        bool warns;
    };
    Case const cases[] = {
        {"tabs and CR LF", "380\t1\n390\t2\r\n", {{380, 1}, {390, 2}}, "radiance", false},
        {"a unit header", "wl\twatts\n500\t3\n", {{500, 3}}, "watts", false},
        {"blank lines around", "\n\n  380 1  \n\n", {{380, 1}}, "radiance", false},
        {"words only", "no numbers", {}, "radiance", true},
        {"a header and no pairs", "wl\twatts\n", {}, "radiance", true},
        {"comma-separated", "380,1\n390,2\n", {}, "radiance", true},
        {"empty", "", {}, "radiance", false},
        {"blank", "  \t\r\n \n", {}, "radiance", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        in(node, "data")->setString(String(c.data));
        prep("data");
        EXPECT_EQ(spectrum(), c.points);
        EXPECT_EQ(unit(), c.unit);
        if (c.warns) {
            EXPECT_EQ(log.count(), 1u) << log.all();
            EXPECT_TRUE(log.has(LogType::Warning, "spd1: failed to load SPD data.")) << log.all();
        } else {
            EXPECT_TRUE(log.empty()) << log.all();
        }
    }
    // The text counts only while the type says so.
    in(node, "data")->setString(String("380\t1\n"));
    prep("Kobold_Dlf_575_HMI_Spot_EVG_Min");
    EXPECT_EQ(spectrum().size(), 101u);
}

TEST_F(SpdNodes, Files)
{
    // A file beats the text, which counts only with the type "data".
    in(node, "data")->setString(String("380\t1\n"));
    usePath(writeFile("lamp.txt", "wl radiance\n380 0.0101\n384 0.0104\n"));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    EXPECT_EQ(spectrum(), (std::vector<Vec2d>{{380, 0.0101}, {384, 0.0104}}));

    // Read again at every Prep.
    writeFile("lamp.txt", "wl\twatts\r\n500\t3\r\n");
    prep("path");
    EXPECT_EQ(spectrum(), (std::vector<Vec2d>{{500, 3}}));
    EXPECT_EQ(unit(), "watts");

    // A file with nothing to read says which, by name without extension.
    usePath(writeFile("notes.csv", "380,0.1\n390,0.2\n"));
    prep("path");
    EXPECT_EQ(log.count(), 1u) << log.all();
    EXPECT_TRUE(log.has(LogType::Warning, "spd1: failed to load SPD file: 'notes'.")) << log.all();
    expectEmpty();

    // A missing file says nothing, and neither does a path left unconnected.
    usePath(tmp.file("missing.txt"));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    expectEmpty();
    ASSERT_TRUE(in(node, "path")->setNode(nullptr));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    expectEmpty();

    // A node that is no path is no source.
    impl::Node* other = make("number", "x");
    ASSERT_TRUE(in(node, "path")->setNode(other));
    prep("path");
    EXPECT_TRUE(log.empty()) << log.all();
    expectEmpty();
}

TEST_F(SpdNodes, TheTextureOutputsAreYellow)
{
    for (char const* type : {"Arri_Compact125W_HMI_Spot", "data", "none"}) {
        prep(type);
        EXPECT_EQ(colorOf(node), Rgbad::yellow) << type;
        EXPECT_EQ(real(node, "outB"), 0.0) << type;
        EXPECT_EQ(real(node, "outAverage"), 2.0 / 3.0) << type;
    }
}

TEST_F(SpdNodes, EvalWritesOnlyWhereItMay)
{
    prep("Arri_Compact125W_HMI_Spot");
    EvalCtx ctx = asking(out(node, "outSpectrum"), node);
    EXPECT_FALSE(spdEval(&ctx, nullptr));
    EXPECT_FALSE(spdEval(nullptr, &ctx));
    BufRef view;
    EXPECT_TRUE(spdEval(&ctx, &view));
    EXPECT_EQ(view.ptr, record().spectrum.data()) << "a view of the node's own spectrum";
    EvalCtx noData = asking(out(node, "outSpectrum"), nullptr);
    EXPECT_FALSE(spdEval(&noData, &view));
    // A second Init binds again and keeps what Prep built.
    void* data = node->data();
    ASSERT_TRUE(spdInit(node, &data));
    EXPECT_EQ(data, node->data());
    EXPECT_EQ(record().spectrum.size(), 101u);
}

// What the core document declares for the three spectral value types.
TEST_F(SpectralNodes, TypesAsDeclared)
{
    tq::quelt_sdk::Node const spd(make("spd"));
    EXPECT_TRUE(spd.isTypeOf(String("maths")));
    EXPECT_TRUE(spd.isTypeOf(String("texture")));
    EXPECT_EQ(str(spd.label(String("en"))), "SPD");
    tq::quelt_sdk::Input const type = spd.findInput(String("type"));
    ASSERT_EQ(type.enumItemCount(), 34u);
    EXPECT_EQ(str(type.enumItem(0).strValue()), "path");
    EXPECT_EQ(str(type.enumItem(1).label(String("en"))), "Data");
    EXPECT_EQ(str(type.enumItem(7).label(String("en"))), "Arri M40 2500W 18\u00b0 @ min");
    EXPECT_EQ(str(type.enumItem(33).strValue()), "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate");
    EXPECT_EQ(str(type.enumItem(33).label(String("en"))), "Kino Flo KF55 4' w/ec");
    for (uint64_t i = 2; i < type.enumItemCount(); ++i)
        EXPECT_EQ(tq::spddata::getSpd(type.enumItem(i).strValue()).size(), 101u) << str(type.enumItem(i).strValue());
    tq::quelt_sdk::Input const path = spd.findInput(String("path"));
    EXPECT_EQ(path.type(), AttrType::Node);
    EXPECT_TRUE(path.accepts(String("inputPath")));
    EXPECT_FALSE(path.accepts(String("number")));
    EXPECT_FALSE(path.help().isEmpty());

    tq::quelt_sdk::Node const temperature(make("temperature"));
    EXPECT_TRUE(temperature.isTypeOf(String("maths")));
    EXPECT_TRUE(temperature.isTypeOf(String("texture")));
    tq::quelt_sdk::Input const value = temperature.findInput(String("value"));
    EXPECT_EQ(str(value.units()), "K");
    EXPECT_EQ(str(value.label(String("es"))), "Temperatura");
    EXPECT_FALSE(temperature.output(String("outSpectrum")).isNull());

    tq::quelt_sdk::Node const spectrum(make("spectrum"));
    EXPECT_TRUE(spectrum.isTypeOf(String("texture")));
    EXPECT_FALSE(spectrum.isTypeOf(String("maths")));
    EXPECT_EQ(spectrum.findInput(String("points")).type(), AttrType::Buffer);
    EXPECT_FALSE(spectrum.output(String("outPoints")).isNull());
}

} // namespace
