// The beauty pass's settings are read in one place with one clamp each:
// the record, the solver base (which receives them as text parameters) and
// the path tracer agree on every value, at and past each clamp.

#include "engine/core/quelt.h"

#include "engine/rireri/cpu/rirericpu.h"
#include "engine/scene/scene.h"
#include "engine/solvers/pass_settings.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"

#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/interfaces/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace tq::quelt;
using tq::String;
using tq::quelt_sdk::Node;

class PassSettingsReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk = core.scene()->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        settings = Node(sdk->settings(true));
        beauty = Node(sdk->createNode(String("beautyPass"), String("beauty"), String()));
        ASSERT_TRUE(settings.findInput("beautyPass").set(beauty));
    }

    // What each reader made of the pass as it stands.
    struct Readings {
        PassSettings record;
        SolverParameters base;
        rireri::cpu::Solver::Parameters pathTracer;
        int pathTracerNoise = -1;
    };
    Readings readAll()
    {
        Readings r;
        r.record = PassSettings::read(beauty, settings, false);
        std::unique_ptr<SolverOld> made(core.createSolver(beauty, nullptr));
        auto* adapter = dynamic_cast<rireri::cpu::RireriCpuDummy*>(made.get());
        EXPECT_NE(adapter, nullptr);
        if (adapter == nullptr || adapter->solver == nullptr)
            return r;
        r.base = adapter->parameters;
        adapter->solver->setParameters();
        r.pathTracer = adapter->solver->parameters;
        r.pathTracerNoise = adapter->solver->targetNoise();
        return r;
    }

    Quelt core;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node settings;
    Node beauty;
};

TEST_F(PassSettingsReaders, ValuesAtAndPastEachClampReadTheSameEverywhere)
{
    using Read = std::function<double(Readings const&)>;
    struct Setting {
        char const* input;
        // Every reader's view of the setting; all must equal the expected value.
        std::vector<Read> readers;
        // Stored value -> the setting.
        std::vector<std::pair<double, double>> values;
        bool integer;
    };
    std::vector<std::pair<double, double>> const bounceValues = {
        {-1, 250}, {-5, 0}, {0, 0}, {7, 7}, {250, 250}, {251, 250}, {5000, 250}};
    Setting const table[] = {
        {"bouncesDiffuse",
         {[](Readings const& r) { return double(r.record.bouncesDiffuse); },
          [](Readings const& r) { return double(r.base.bouncesDiffuse); },
          [](Readings const& r) { return double(r.pathTracer.bouncesDiffuse); }},
         bounceValues, true},
        {"bouncesSpecular",
         {[](Readings const& r) { return double(r.record.bouncesSpecular); },
          [](Readings const& r) { return double(r.base.bouncesSpecular); }},
         bounceValues, true},
        {"bouncesGlossy",
         {[](Readings const& r) { return double(r.record.bouncesGlossy); },
          [](Readings const& r) { return double(r.pathTracer.bouncesGlossy); }},
         bounceValues, true},
        {"bouncesVolumetric",
         {[](Readings const& r) { return double(r.record.bouncesVolumetric); },
          [](Readings const& r) { return double(r.pathTracer.bouncesVolumetric); }},
         bounceValues, true},
        {"targetNoise",
         {[](Readings const& r) { return double(r.record.targetNoise); },
          [](Readings const& r) { return double(r.pathTracerNoise); }},
         {{0, 0}, {6, 6}, {10, 10}, {11, 10}, {400, 10}}, true},
        // In thousands of samples per pixel; at least one sample once set.
        {"samplesLimit",
         {[](Readings const& r) { return double(r.record.samplesLimit); },
          [](Readings const& r) { return double(r.pathTracer.samplesLimit); }},
         {{0.064, 64}, {0.0001, 1}, {99999, 99999000}, {1e9, 4294967295.0}}, false},
    };
    for (Setting const& s : table) {
        for (auto const& [stored, expected] : s.values) {
            SCOPED_TRACE(std::string(s.input) + " = " + std::to_string(stored));
            tq::quelt_sdk::Input input = beauty.findInput(s.input);
            ASSERT_TRUE(s.integer ? input.set(static_cast<long long>(stored)) : input.set(stored));
            Readings const r = readAll();
            for (std::size_t i = 0; i < s.readers.size(); ++i)
                EXPECT_EQ(s.readers[i](r), expected) << "reader " << i;
        }
    }
}

// A pass that sets no limit of its own samples until its noise target; the
// limit then follows the target, and the path tracer takes the same.
TEST_F(PassSettingsReaders, WithoutASampleLimitTheNoiseTargetSetsTheBudget)
{
    ASSERT_TRUE(beauty.findInput("samplesLimit").set(0.0));
    for (auto const& [noise, samples] : std::vector<std::pair<long long, double>>{
             {6, 500000}, {10, 100000}, {0, 4294967295.0}}) {
        ASSERT_TRUE(beauty.findInput("targetNoise").set(noise));
        Readings const r = readAll();
        EXPECT_EQ(double(r.record.samplesLimit), samples) << noise;
        EXPECT_EQ(double(r.pathTracer.samplesLimit), samples) << noise;
    }
}

} // namespace
