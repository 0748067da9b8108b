// The host's command line read without a render, the Atlas integrator's
// levels as the host counts them, the rule for the time left, the thread
// count of the processors the process may use and the standard descriptors
// a caller left closed.

#include "quelt-render/atlas_levels.h"
#include "quelt-render/options.h"
#include "quelt-render/processors.h"
#include "quelt-render/remaining_time.h"
#include "quelt-render/standard_descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quelt_render;

ParsedOptions parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "quelt-render");
    std::vector<char const*> argv;
    for (std::string const& a : args)
        argv.push_back(a.c_str());
    return parseOptions(int(argv.size()), argv.data());
}

TEST(QueltRenderCommandLine, ReadsEveryOptionInBothForms)
{
    ParsedOptions const p = parse({"--spp", "16", "--time=2.5", "--noise", "0", "--size", "640x480", "--camera", "cam",
                                   "--region=1,2,30,40", "-o", "out/x.exr", "--output-dir", "/tmp/d", "--pass",
                                   "zPass,normalPass", "--pass=albedoPass", "--denoise", "on", "--solver", "atlas",
                                   "--threads", "-2", "--fresh", "--set", "camera.ev=12", "--set=a.b=c=d", "--info",
                                   "--verbose", "scene.qsa"});
    ASSERT_TRUE(p.ok()) << p.error;
    Options const& o = p.options;
    EXPECT_EQ(o.scene, "scene.qsa");
    EXPECT_EQ(o.samplesPerPixel, 16u);
    EXPECT_EQ(o.timeSeconds, 2.5);
    EXPECT_EQ(o.noiseTarget, 0u);
    ASSERT_TRUE(o.size);
    EXPECT_EQ(o.size->width, 640u);
    EXPECT_EQ(o.size->height, 480u);
    EXPECT_EQ(o.camera, "cam");
    ASSERT_TRUE(o.region);
    EXPECT_EQ(o.region->x, 1u);
    EXPECT_EQ(o.region->y, 2u);
    EXPECT_EQ(o.region->width, 30u);
    EXPECT_EQ(o.region->height, 40u);
    EXPECT_EQ(o.output, "out/x.exr");
    EXPECT_EQ(o.outputDir, "/tmp/d");
    EXPECT_EQ(o.passes, (std::vector<std::string>{"zPass", "normalPass", "albedoPass"}));
    EXPECT_EQ(o.denoise, true);
    EXPECT_EQ(o.solver, "atlas");
    EXPECT_EQ(o.threads, -2);
    EXPECT_TRUE(o.fresh);
    // Only the first '=' ends the option's name; a value may hold more.
    EXPECT_EQ(o.sets, (std::vector<std::string>{"camera.ev=12", "a.b=c=d"}));
    EXPECT_TRUE(o.info);
    EXPECT_EQ(o.verbosity, Verbosity::Verbose);
}

// An absolute scene path is a scene, not an option; "--" ends the options.
TEST(QueltRenderCommandLine, ScenePathsAreNeverOptions)
{
    EXPECT_EQ(parse({"/abs/scene.qsa", "--quiet"}).options.scene, "/abs/scene.qsa");
    EXPECT_EQ(parse({"--", "-odd.qsa"}).options.scene, "-odd.qsa");
    EXPECT_EQ(parse({"-"}).options.scene, "-");
}

TEST(QueltRenderCommandLine, RefusesWhatDoesNotFitWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        char const* says;
    };
    Case const cases[] = {
        {{"s.qsa", "--spp", "0"}, "--spp expects a whole number"},
        {{"s.qsa", "--spp", "-4"}, "--spp expects a whole number"},
        {{"s.qsa", "--spp", "12x"}, "not '12x'"},
        {{"s.qsa", "--spp"}, "--spp expects N"},
        {{"s.qsa", "--time", "0"}, "--time expects a number of seconds from 0.01 to 31536000"},
        // Shorter is no limit to the engine; longer overflows its seconds.
        {{"s.qsa", "--time", "0.001"}, "--time expects a number of seconds from 0.01"},
        {{"s.qsa", "--time", "1e308"}, "not '1e308'"},
        {{"s.qsa", "--noise", "11"}, "--noise expects a noise target from 0"},
        {{"s.qsa", "--size", "64"}, "--size expects WIDTHxHEIGHT"},
        {{"s.qsa", "--size", "16x64"}, "each side from 32"},
        {{"s.qsa", "--scale", "-1"}, "--scale expects a factor above 0"},
        {{"s.qsa", "--size", "64x64", "--scale", "2"}, "give --size or --scale, not both"},
        {{"s.qsa", "--region", "0,0,10"}, "--region expects X,Y,WIDTH,HEIGHT"},
        {{"s.qsa", "--region", "0,0,0,10"}, "the width and height above 0"},
        {{"s.qsa", "--pass", "zPass,"}, "--pass expects pass types separated by commas"},
        {{"s.qsa", "--denoise", "yes"}, "--denoise expects on or off"},
        {{"s.qsa", "--solver", "bdpt"}, "--solver expects pathtracer or atlas"},
        {{"s.qsa", "--threads", "2000"}, "--threads expects a thread count"},
        {{"s.qsa", "--set", "fStop=2"}, "--set expects NODE.INPUT=VALUE"},
        {{"s.qsa", "--set", "camera.ev"}, "--set expects NODE.INPUT=VALUE"},
        {{"s.qsa", "--list", "materials"}, "--list expects cameras, passes, nodes or lights"},
        // Given as nothing (an unset variable in a script): not the option
        // left out, which would render under the scene's own name or camera.
        {{"s.qsa", "-o", ""}, "-o expects a file name, not ''"},
        {{"s.qsa", "--output-dir="}, "--output-dir expects a folder, not ''"},
        {{"s.qsa", "--camera", ""}, "--camera expects the name of a camera, not ''"},
        {{"s.qsa", "--pass="}, "--pass expects pass types separated by commas"},
        {{"s.qsa", "--fresh=yes"}, "--fresh takes no value"},
        {{"s.qsa", "--samples", "4"}, "unknown option '--samples' (see --help)"},
        {{"s.qsa", "--sppp", "4"}, "unknown option '--sppp' (did you mean --spp?)"},
        {{"s.qsa", "--outptu-dir", "x"}, "unknown option '--outptu-dir' (did you mean --output-dir?)"},
        {{"a.qsa", "b.qsa"}, "more than one scene given"},
        {{"--spp", "4"}, "no scene given"},
    };
    for (Case const& c : cases) {
        std::string shown;
        for (std::string const& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        ParsedOptions const p = parse(c.args);
        EXPECT_FALSE(p.ok());
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }
}

// Help and version need no scene.
TEST(QueltRenderCommandLine, HelpAndVersionNeedNoScene)
{
    EXPECT_TRUE(parse({"--help"}).ok());
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
    std::string const help = helpText();
    for (char const* part : {"--spp N", "--set NODE.INPUT=VALUE", "-o, --output FILE", "\n  --\n", "examples:", "130"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// The host's count of a level is the integrator's: level 1 is one sample,
// each level holds more than the last, and the level chosen for a count is
// the first that reaches it.
TEST(QueltRenderCommandLine, AtlasLevelsCountAsTheIntegratorDoes)
{
    EXPECT_EQ(atlas::samplesOfLevel(1), 1u);
    EXPECT_EQ(atlas::samplesOfLevel(atlas::kEndlessLevel), 0u);
    for (int level = 2; level < atlas::kEndlessLevel; ++level)
        ASSERT_GT(atlas::samplesOfLevel(level), atlas::samplesOfLevel(level - 1)) << level;
    for (unsigned long long n : {1ull, 2ull, 3ull, 4ull, 16ull, 64ull, 1000ull, 500000ull}) {
        int const level = atlas::levelFor(n);
        ASSERT_LT(level, atlas::kEndlessLevel) << n;
        EXPECT_GE(atlas::samplesOfLevel(level), n);
        if (level > 1) {
            EXPECT_LT(atlas::samplesOfLevel(level - 1), n);
        }
    }
    EXPECT_EQ(atlas::levelFor(atlas::samplesOfLevel(99) + 1), atlas::kEndlessLevel);
}

// "left ?" until the fraction has risen over a whole window of one phase;
// a new phase measures afresh, the last phase's estimate counting down
// meanwhile; a phase that foretells nothing never gives an estimate of its
// own, though a time limit always bounds it.
TEST(QueltRenderCommandLine, TimeLeftOnlyOnceItMeansSomething)
{
    constexpr int kUniform = 1;
    constexpr int kAdaptive = 2;
    constexpr double w = RemainingTime::kWindowSeconds;
    RemainingTime t;
    EXPECT_LT(t.secondsLeft(), 0.0);
    t.add(0.2, 0.00, RemainingTime::kNoEstimate); // navigation
    t.add(0.9, 0.05, RemainingTime::kNoEstimate);
    EXPECT_LT(t.secondsLeft(), 0.0);
    // Uniform sampling from 1 s on, 0.1 of the render per second.
    auto uniform = [](double at) { return 0.1 + 0.1 * (at - 1.0); };
    t.add(1.0, uniform(1.0), kUniform);
    t.add(1.0 + w / 2, uniform(1.0 + w / 2), kUniform);
    EXPECT_LT(t.secondsLeft(), 0.0) << "half a window";
    double const measured = 1.0 + w;
    t.add(measured, uniform(measured), kUniform);
    double const foretold = (1.0 - uniform(measured)) / 0.1;
    EXPECT_NEAR(t.secondsLeft(), foretold, 1e-9);
    // The adaptive phase rises at its own pace, 0.4 per second here: the
    // uniform rate is dropped, and until the new phase has its window the
    // uniform estimate counts down rather than the line falling back to
    // "left ?".
    double const a0 = measured + 0.25;
    auto adaptive = [a0](double at) { return 0.6 + 0.4 * (at - a0); };
    t.add(a0, adaptive(a0), kAdaptive);
    EXPECT_NEAR(t.secondsLeft(), foretold - 0.25, 1e-9);
    t.add(a0 + w / 2, adaptive(a0 + w / 2), kAdaptive);
    EXPECT_NEAR(t.secondsLeft(), foretold - 0.25 - w / 2, 1e-9);
    t.add(a0 + w, adaptive(a0 + w), kAdaptive);
    EXPECT_NEAR(t.secondsLeft(), (1.0 - adaptive(a0 + w)) / 0.4, 1e-9);
    t.add(a0 + w + 0.1, 1.0, kAdaptive);
    EXPECT_NEAR(t.secondsLeft(), 0.0, 1e-9);

    // A carried estimate never counts below zero.
    RemainingTime carried;
    carried.add(1.0, 0.5, kUniform);
    carried.add(1.0 + w, 0.9, kUniform); // w / 4 left
    carried.add(1.0 + 2 * w, 0.9, kAdaptive);
    EXPECT_NEAR(carried.secondsLeft(), 0.0, 1e-9);

    // A fraction that does not rise gives no estimate, not an infinite one.
    RemainingTime still;
    still.add(1.0, 0.3, kUniform);
    still.add(5.0, 0.3, kUniform);
    EXPECT_LT(still.secondsLeft(), 0.0);

    // The time limit: the render ends by then whatever the fraction says.
    RemainingTime limited(10.0);
    limited.add(1.0, 0.001, RemainingTime::kNoEstimate);
    EXPECT_NEAR(limited.secondsLeft(), 9.0, 1e-9);
    limited.add(2.0, 0.001, kUniform);
    limited.add(4.0, 0.002, kUniform);
    EXPECT_NEAR(limited.secondsLeft(), 6.0, 1e-9);
}

// A thread count of every processor, or of all but some, counts those the
// process may use; a count of its own stands; at least one thread remains.
TEST(QueltRenderCommandLine, ThreadCountsFromTheUsableProcessors)
{
    struct Case {
        long long requested;
        unsigned usable;
        long long threads;
    };
    Case const cases[] = {{0, 2, 2}, {-1, 2, 1}, {-4, 2, 1}, {3, 2, 3}, {0, 0, 1}, {0, 64, 64}};
    for (Case const& c : cases)
        EXPECT_EQ(threadsFor(c.requested, c.usable), c.threads) << c.requested << " of " << c.usable;

    // The count follows the calling thread's mask, as a process's does under
    // taskset.
    unsigned inOne = 0;
    std::thread([&inOne] {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
        int first = 0;
        while (!CPU_ISSET(first, &mine))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        inOne = usableProcessors();
    }).join();
    EXPECT_EQ(inOne, 1u);
    EXPECT_GE(usableProcessors(), 1u);
}

// A descriptor the caller closed ("2>&-") takes no file the host opens
// afterwards, and a write to it still fails. Each case runs in a child
// process, whose descriptors it may close.
TEST(QueltRenderCommandLine, ClosedStandardDescriptorsTakeNoFile)
{
    struct Case {
        char const* what;
        std::vector<int> closed;
    };
    Case const cases[] = {{"standard error", {2}}, {"standard output", {1}}, {"all three", {0, 1, 2}}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> const closed = c.closed;
        EXPECT_EXIT(
            {
                for (int fd : closed)
                    ::close(fd);
                holdClosedStandardDescriptors();
                char name[] = "/tmp/quelt-descriptors-XXXXXX";
                int const file = ::mkstemp(name);
                ::unlink(name);
                int status = file > 2 ? 0 : 1;
                for (int fd : closed) {
                    errno = 0;
                    if (::write(fd, "x", 1) != -1 || errno != EBADF)
                        status = 2;
                }
                std::_Exit(status);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
