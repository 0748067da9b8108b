// The gem network of the quick material and its preset table: the smooth,
// dispersive, auto-boolean dielectric, the seven presets with the measured
// index of diamond and sapphire, custom gems, and a table built once per
// process however many threads ask.

#include "nodes/smart/quick_material_gems.h"
#include "tests/nodes/smart/quick_fixture.h"

#include <thread>
#include <vector>

namespace {

using namespace quick_test;
using network_snapshot::expectRows;
using network_snapshot::lookUp;
using tq::nodes::quickMaterialPrep::gemTypes;

class QuickGem : public QuickScene {
protected:
    // The preset name is set before the Prep because the Prep is what reads it; setting it alone
    // changes nothing in the network.
    Snapshot gem(char const* gemType)
    {
        q1["gemType"].setString(String(gemType));
        return prep("gem");
    }
};

TEST_F(QuickGem, DefaultsAreADiamondOnMeasuredData)
{
    // A gem is smooth whatever the quick roughness says, so the 50 set here must come out as 0.
    q1["roughness"].setReal(50);
    expectRows(prep("gem"), {
                                {"_gem", "dielectric"},
                                {"_gem ior", "2.42 <- q1_gem_ior.outAverage"},
                                {"_gem transmittance", "(1, 1, 1, 1)"},
                                {"_gem roughness", "0"},
                                {"_gem depth", "0.2"},
                                {"_gem dispersion", "true"},
                                {"_gem abbe", "40"},
                                {"_gem autoBoolean", "true"},
                                {"_gem priority", "1"},
                                {"_gem_ior", "complexIor"},
                                {"_gem_ior type", "diamond"},
                                {"_gem_ior ignoreK", "false"},
                            });
    EXPECT_EQ(outNode(), "q1_gem");
}

TEST_F(QuickGem, EachPresetGivesItsIndexAndColour)
{
    struct Case {
        char const* gemType;
        char const* ior;
        char const* transmittance;
    };
    // The spellings of emerald give one and the same result, so the network ignores letter case.
    // Diamond and sapphire are the two that follow a spectral node; the other presets write a
    // plain index.
    Case const cases[] = {
        {"amber", "1.546", "(1, 0.2086, 0, 1)"},
        {"amethyst", "1.544", "(0.305, 0.1878, 0.4678, 1)"},
        {"aquamarine", "1.577", "(0.1329, 0.6105, 0.402, 1)"},
        {"emerald", "1.576", "(0.0802, 0.5776, 0.1878, 1)"},
        {"ruby", "1.76", "(0.7454, 0.0056, 0.1144, 1)"},
        {"Emerald", "1.576", "(0.0802, 0.5776, 0.1878, 1)"},
        {"EMERALD", "1.576", "(0.0802, 0.5776, 0.1878, 1)"},
        {"diamond", "2.42 <- q1_gem_ior.outAverage", "(1, 1, 1, 1)"},
        {"sapphire", "1.76 <- q1_gem_ior.outAverage", "(0.0048, 0.0844, 0.491, 1)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.gemType);
        expectRows(gem(c.gemType), {{"_gem ior", c.ior}, {"_gem transmittance", c.transmittance}});
    }
    // Nine rows less the two extra spellings of emerald leave seven presets, and none of the
    // lookups has added a key.
    EXPECT_EQ(gemTypes().keys().size(), 7u);
}

TEST_F(QuickGem, SapphireIgnoresKAndRubyMakesNoSpectralNode)
{
    // Ruby has to come first. A spectral node stays in the scene once built, so after sapphire it
    // could no longer be absent.
    expectRows(gem("ruby"), {{"_gem ior", "1.76"}, {"_gem_ior", "<absent>"}});
    expectRows(gem("sapphire"), {{"_gem_ior type", "sapphire"}, {"_gem_ior ignoreK", "true"}});
}

TEST_F(QuickGem, LeavingDiamondDisconnectsAndReturningFindsTheSameNode)
{
    gem("diamond");
    Node const spectral = scene.findNode(String("q1_gem_ior"));
    ASSERT_FALSE(spectral.isNull());
    // Amber only disconnects the index. The spectral node is kept with its diamond setting, ready
    // for the return below.
    expectRows(gem("amber"), {{"_gem ior", "1.546"}, {"_gem_ior type", "diamond"}});
    std::size_t const nodes = nodeCount();
    expectRows(gem("diamond"), {{"_gem ior", "2.42 <- q1_gem_ior.outAverage"}});
    EXPECT_EQ(nodeCount(), nodes);
    EXPECT_EQ(scene.findNode(String("q1_gem_ior")), spectral);
}

TEST_F(QuickGem, AnyOtherNameIsACustomGemAndQuiet)
{
    q1["gemIor"].setReal(1.9);
    q1["color"].setRgba(tq::math::Rgbad{0.2, 0.3, 0.4, 1});
    // "emerald " with its trailing space is not trimmed, so it counts as custom, as do an unlisted
    // gem and an empty name. An unknown name is a normal choice here and must log no error.
    for (char const* name : {"custom", "emerald ", "topaz", ""}) {
        SCOPED_TRACE(name);
        tq_test::LogCapture log;
        Snapshot const net = gem(name);
        expectRows(net, {{"_gem ior", "1.9"}, {"_gem transmittance", "(0.2, 0.3, 0.4, 1)"}});
        EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.dump();
    }

    Node ior = make("complexIor", "spinel");
    connect(q1["gemIor"], ior, "outValue");
    Node checker = make("checker", "tex");
    connect(q1["color"], checker, "outColor");
    // The quick index and colour are followed through their connections, with the stored 1.9 and
    // colour written beside them.
    expectRows(gem("custom"), {
                                  {"_gem ior", "1.9 <- spinel.outValue"},
                                  {"_gem transmittance", "(0.2, 0.3, 0.4, 1) <- tex.outColor"},
                              });
    // With a preset the quick index and colour have no say.
    expectRows(gem("ruby"), {{"_gem ior", "1.76"}, {"_gem transmittance", "(0.7454, 0.0056, 0.1144, 1)"}});
}

TEST_F(QuickGem, TheLookupAnswersTheDefaultPresetForAnUnknownName)
{
    auto const& table = gemTypes();
    // The table itself compares exact keys, so "Ruby" misses here although the network accepts any
    // letter case. Ignoring case is therefore done before the lookup.
    for (char const* name : {"topaz", "", "Ruby"}) {
        SCOPED_TRACE(name);
        auto const& preset = table.at(String(name));
        EXPECT_EQ(preset.ior, 2.42);
        EXPECT_EQ(preset.color, tq::math::Rgbad::white);
    }
    EXPECT_EQ(table.at(String("ruby")).ior, 1.76);
    // An unknown name is answered without being stored, unlike operator[] on a standard map, so
    // the table still holds seven keys.
    EXPECT_EQ(table.keys().size(), 7u);
    tq::nodes::quickMaterialPrep::GemPreset const fresh;
    EXPECT_EQ(fresh.ior, 2.42);
    EXPECT_EQ(fresh.color, tq::math::Rgbad::white);
}

// Scenes prepared on many threads at once share one table, built once.
TEST(QuickGemTable, ManyThreadsBuildTheTableOnce)
{
    // Called once on this thread, before any other thread starts.
    queltCoreNodesLinked();
    constexpr int kThreads = 16;
    // Sized before the threads start, so the vector does not move its elements while they run.
    // Each thread writes only the string at its own index and needs no lock.
    std::vector<std::string> roots(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is copied because the loop changes it while the threads run. The vector is
        // held by reference and outlives them, since they are joined below.
        threads.emplace_back([i, &roots] {
            Scene scene;
            scene.loadDefs(String("load-core-nodes-only"));
            Node quick = scene.createNode(String("quickMaterial"), String("g"), String());
            quick["type"].setString(String("gem"));
            // Even indices ask for sapphire and odd ones for ruby, eight threads each, so both the
            // spectral and the plain way are taken at the same time.
            quick["gemType"].setString(String(i % 2 ? "ruby" : "sapphire"));
            quick.nodePrep();
            roots[i] = quick.output(String("outNode")).asString().buf();
        });
    }
    // All threads are joined before the names are read, which makes their writes visible here and
    // keeps any from running past the test.
    for (std::thread& thread : threads)
        thread.join();
    for (std::string const& root : roots)
        EXPECT_EQ(root, "g_gem");
    // The count covers the whole process, so it is 1 even when earlier tests have already used the
    // table.
    EXPECT_EQ(tq::nodes::quickMaterialPrep::gemTableBuilds(), 1u);
}

} // namespace
