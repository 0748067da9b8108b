// Solver creation from render passes: the solver class each pass and mode
// gets, the parameter list in order, and the wiring of a re-configured
// solver.

#include "engine/core/quelt.h"

#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/scene/scene.h"
#include "engine/solvers/tiki.h"

#include "tests/engine/render_core_support.h"
#include "tests/support/log_capture.h"

namespace {

using namespace render_core_test;
using namespace tq::quelt;
using tq::quelt_sdk::AttrType;
using Lines = std::vector<std::string>;

// Checks which solver object the core's createSolver yields for a pass, and the exact strings it
// hands that solver. The expected list comes in two parts: head() gives the nine leading lines,
// kCommonTail the nine after them, so index 9 of a captured list is where the mode stands. The
// fixture puts one beauty pass into a scene owned by the core. Tests change its inputs or make
// other passes, then compare what a FakeSolver recorded, where order counts as much as text.
Lines const kCommonTail = {"tikiMode=bpt",
                           "maxPathDepth=128",
                           "treeModeMaxDepth=2",
                           "disableMis=false",
                           "uniqueUnion=false",
                           "depthImportanceContribution=2",
                           "depthRadianceContribution=1",
                           "includeRenderInfo=false",
                           "keepOutputFiles=false"};

// Takes the seconds as text because the lists are compared as strings, so the printed form of the
// number is checked too.
Lines head(char const* endingMode, char const* seconds)
{
    return {std::string("endingMode=") + endingMode,
            "renderLevel=100",
            std::string("renderSeconds=") + seconds,
            "writeImgFromLevel=1",
            "writeQsiFromLevel=0",
            "caustics=complexityBased",
            "causticsComplexity=50",
            // The definitions' -1 ("the most") arrives as the most.
            "bouncesDiffuse=250",
            "bouncesSpecular=250"};
}

// The first list is taken by value, so appending to it leaves a shared constant such as
// kCommonTail unchanged.
Lines join(Lines a, Lines const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SolverCreation : public ::testing::Test {
protected:
    // The order matters: beautyPassDev names beautyPass as its base, so the core definitions load
    // first, and nodes are made only once their types are known. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        sdk = core.scene()->sdkScene.get();
        ASSERT_TRUE(sdk->loadDefs(String("load-core-nodes-only")));
        ASSERT_TRUE(sdk->parseDefs(String(R"({ "beautyPassDev": { "bases": [ "beautyPass" ] } })")));
        settings = Node(sdk->settings(true));
        beauty = make("beautyPass", "beauty");
        ASSERT_TRUE(settings.findInput("beautyPass").set(beauty));
    }
    Node make(char const* type, char const* name)
    {
        return Node(sdk->createNode(String(type), String(name), String()));
    }
    // The parameters a pass hands to a solver that already belongs to it.
    Lines parametersOf(Node pass)
    {
        // The fake is built for the same pass that is given to createSolver. With a different pass
        // the call is refused and the recorded list stays empty.
        FakeSolver solver(pass, log);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(core.createSolver(pass, &solver), &solver);
        return solver.parametersSeen;
    }

    // Declared first and so destroyed last: sdk is a borrowed pointer into this core's scene, and
    // the nodes below come from that scene.
    Quelt core;
    StartLog log;
    tq::quelt_sdk::interfaces::IScene* sdk = nullptr;
    Node settings;
    Node beauty;
};

TEST_F(SolverCreation, ParameterListsOfABeautyPass)
{
    EXPECT_EQ(parametersOf(beauty), join(head("targetNoiseOrLevel", "0"), kCommonTail));

    struct Case {
        double minutes;
        char const* endingMode;
        char const* seconds;
    };
    // The input is in minutes and the parameter in seconds: 0.001 * 60 gives 0.06 and 1.5 * 60
    // gives 90. The small value shows that fractions of a second survive. Setting a limit also
    // switches the ending mode.
    for (Case const& c : {Case{0.001, "timeLimit", "0.06"}, Case{1.5, "timeLimit", "90"}}) {
        ASSERT_TRUE(beauty.findInput("timeLimit").set(c.minutes));
        EXPECT_EQ(parametersOf(beauty), join(head(c.endingMode, c.seconds), kCommonTail)) << c.minutes;
    }
}

TEST_F(SolverCreation, VevuAddsASecondEngineMode)
{
    ASSERT_TRUE(beauty.findInput("solver").set("vevu"));
    Lines const got = parametersOf(beauty);
    // Guards the two index reads below; eleven lines are the least that make index 10 valid.
    ASSERT_GE(got.size(), 11u);
    EXPECT_EQ(got[9], "tikiMode=bpt");
    // The same key appears twice in a row, so a consumer has to treat the parameters as an ordered
    // list and not as a map.
    EXPECT_EQ(got[10], "tikiMode=ptmis");
}

TEST_F(SolverCreation, DevPassesHandTheirOwnInputs)
{
    Node dev = make("beautyPassDev", "dev");
    dev.createInput(String("engineMode"), AttrType::String).set("ppt");
    dev.createInput(String("roulette"), AttrType::Real);
    // Both values lie outside the accepted range and arrive at its ends, 250 as 1 and -5 as 0.
    for (auto const& [roulette, bias] : std::vector<std::pair<double, char const*>>{{250.0, "1"}, {-5.0, "0"}}) {
        ASSERT_TRUE(dev.findInput("roulette").set(roulette));
        Lines const got = parametersOf(dev);
        // A plain beauty pass gives 18 lines, so this one has four more. The roulette line stands
        // at index 11, close behind the mode and not at the end.
        ASSERT_EQ(got.size(), 22u);
        EXPECT_EQ(got[9], "tikiMode=ppt");
        EXPECT_EQ(got[11], std::string("roulette.bias=") + bias) << roulette;
    }

    Node dev2 = make("beautyPassDev2", "dev2");
    Lines const got = parametersOf(dev2);
    Lines const tail = {"tikiMode=vadiro", "disableMis=false", "uniqueUnion=false", "depthImportanceContribution=0",
                        "depthRadianceContribution=1"};
    // Here the extra lines follow the complete common list and repeat some of its keys with other
    // values: depthImportanceContribution is first 2, then 0.
    EXPECT_EQ(got, join(join(head("targetNoiseOrLevel", "0"), kCommonTail), tail));
}

TEST_F(SolverCreation, TheSolverClassFollowsThePassAndTheMode)
{
    struct Case {
        char const* type;
        char const* solver;
        bool interactive;
        char const* made; // "rireri", "tiki" or "none"
    };
    // The two atlas rows differ only in the interactive flag, which shows that interactive mode
    // overrides the solver input.
    std::vector<Case> const cases = {
        {"beautyPass", "rireri", false, "rireri"}, {"beautyPass", "atlas", false, "tiki"},
        {"beautyPass", "dododave", false, "none"}, {"beautyPassDev2", "rireri", false, "none"},
        {"beautyPass", "atlas", true, "rireri"},   {"alphaPass", "rireri", false, "none"},
    };
    int n = 0;
    for (Case const& c : cases) {
        // The mode belongs to the core and outlasts a loop step, so each case sets it either way.
        // Otherwise the alphaPass row would inherit interactive mode from the row before it.
        if (c.interactive)
            core.enableInteractiveMode();
        else
            core.disableInteractiveMode();
        Node pass = make(c.type, ("p" + std::to_string(n++)).c_str());
        if (pass.hasInput(String("solver"), AttrType::Null))
            pass.findInput("solver").set(c.solver);
        // Passing null asks for a new solver. The caller owns the result, and null is a valid
        // answer.
        std::unique_ptr<SolverOld> made(core.createSolver(pass, nullptr));
        // Null is tested first because a dynamic_cast of null gives null again, which would end up
        // as "other".
        std::string const kind = made == nullptr                                            ? "none"
                                 : dynamic_cast<rireri::cpu::RireriCpuDummy*>(made.get()) ? "rireri"
                                 : dynamic_cast<Tiki*>(made.get())                         ? "tiki"
                                                                                           : "other";
        EXPECT_EQ(kind, c.made) << c.type << " " << c.solver;
        if (made != nullptr) {
            EXPECT_EQ(made->interactive.load(), c.interactive);
        }
    }
}

TEST_F(SolverCreation, ReconfiguringChecksIdentityAndWiresOnce)
{
    RecordingObserver observer;
    core.subscribe(&observer);
    FakeSolver solver(beauty, log);
    {
        tq_test::LogCapture capture;
        Node other = make("beautyPass", "other");
        // On a mismatch the solver passed in is still returned, but untouched: no parameters and a
        // count of 0. The return value alone does not reveal the refusal.
        EXPECT_EQ(core.createSolver(other, &solver), &solver);
        EXPECT_TRUE(capture.has(tq::LogType::Error,
                                "Attempt to re-initialize solver for pass 'beauty' with pass 'other'."));
        EXPECT_TRUE(solver.parametersSeen.empty());
        EXPECT_EQ(solver.count(), 0u);
    }
    core.enableDisplayTransform();
    Node alpha = make("alphaPass", "alpha");
    FakeSolver alphaSolver(alpha, log);
    EXPECT_EQ(core.createSolver(alpha, &alphaSolver), &alphaSolver);
    // The repeated call is deliberate: the count below must be 1, not 2, after configuring the
    // same solver twice.
    EXPECT_EQ(core.createSolver(alpha, &alphaSolver), &alphaSolver);
    EXPECT_TRUE(alphaSolver.parametersSeen.empty());
    EXPECT_EQ(alphaSolver.count(), 1u);
    EXPECT_TRUE(alphaSolver.film.displayTransformEnabled);
    // The observer is a local and dies before the fixture's core, so it is taken off while both
    // still exist.
    core.unsubscribe(&observer);
}

} // namespace
