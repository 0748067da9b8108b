// Reading a chain of connected nodes from qsa text: every node is connected
// to, and refers to, the one before. The links of a read are checked for
// cycles once, together, so the time grows with the chain's length, not
// with its square (before: 2,000 nodes 1.1 s, 8,000 nodes 58 s). The
// "ring" variants close the chain into a cycle with one more statement,
// which the check has to find and refuse among all the others.
//
// The "fan" variants give one node a list of references to every other
// node, as a transform holds its children: appending to the list and
// ordering the scene by its links grow with the list's length (before: an
// append compared its "[*]" with the name of every element, and each new
// link with every link of the node, 100,000 children several minutes).

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scene/queries/node_iterator.h"
#include "quelt_sdk/scenefile/qsa_reader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace impl = tq::quelt_sdk::impl;
using tq::String;

char const* const kDefs = R"({ "node": { "abstract": true },
                               "link": { "inputs": { "r": { "type": "real" }, "ref": { "type": "node" } },
                                         "outputs": { "out": { "type": "real" } } } })";

std::string chainText(int length, bool ring)
{
    std::string text = "link n0;\n";
    for (int i = 1; i < length; ++i) {
        std::string const before = "n" + std::to_string(i - 1);
        text += "link n" + std::to_string(i) + ": .r |= " + before + ".out; .ref = " + before + ";\n";
    }
    if (ring)
        text += "n0.r |= n" + std::to_string(length - 1) + ".out;\n";
    return text;
}

// Reads the chain into a fresh scene per iteration; making the scene and
// tearing it down stay outside the timing.
void readChain(benchmark::State& state, bool ring)
{
    int const length = static_cast<int>(state.range(0));
    String const text(chainText(length, ring).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        tq::RefersTo<impl::Scene> scene(new impl::Scene());
        scene.get()->parseDefs(String(kDefs));
        state.ResumeTiming();

        if (!impl::parseString(scene.get(), text) ||
            scene.get()->nodeCount() != static_cast<unsigned long long>(length)) {
            state.SkipWithError("the chain did not read");
            break;
        }

        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void BM_QsaChainRead(benchmark::State& state)
{
    readChain(state, false);
}

void BM_QsaRingRead(benchmark::State& state)
{
    readChain(state, true);
}

// The whole-scene copy the engine takes before a render, of a chain read
// once: the copy's links go through the inputs' own cycle checks.
void BM_ChainClone(benchmark::State& state)
{
    int const length = static_cast<int>(state.range(0));
    tq::RefersTo<impl::Scene> scene(new impl::Scene());
    scene.get()->parseDefs(String(kDefs));
    if (!impl::parseString(scene.get(), String(chainText(length, false).c_str()))) {
        state.SkipWithError("the chain did not read");
        return;
    }
    for (auto _ : state) {
        tq::quelt_sdk::interfaces::IScene* copy = scene.get()->clone();
        state.PauseTiming();
        copy->incRef();
        copy->decRef();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

char const* const kFanDefs = R"({ "node": { "abstract": true },
                                  "leaf": { "inputs": { "r": { "type": "real" } } },
                                  "hub": { "inputs": { "refs": { "type": "node[]" } } } })";

std::string fanText(int length)
{
    std::string text = "hub hub;\n";
    for (int i = 0; i < length; ++i)
        text += "leaf n" + std::to_string(i) + ";\n";
    text += "hub hub:\n";
    for (int i = 0; i < length; ++i)
        text += "  .refs[*] = n" + std::to_string(i) + ";\n";
    return text;
}

bool readFan(impl::Scene* scene, String const& text, int length)
{
    scene->parseDefs(String(kFanDefs));
    return impl::parseString(scene, text) && scene->nodeCount() == static_cast<unsigned long long>(length) + 1;
}

void BM_QsaFanRead(benchmark::State& state)
{
    int const length = static_cast<int>(state.range(0));
    String const text(fanText(length).c_str());
    for (auto _ : state) {
        state.PauseTiming();
        tq::RefersTo<impl::Scene> scene(new impl::Scene());
        state.ResumeTiming();
        if (!readFan(scene.get(), text, length)) {
            state.SkipWithError("the fan did not read");
            break;
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

// The order of a scene's nodes by their links, which a render start and the
// scene's hash ask for: every leaf before the hub.
void BM_FanOrder(benchmark::State& state)
{
    int const length = static_cast<int>(state.range(0));
    tq::RefersTo<impl::Scene> scene(new impl::Scene());
    if (!readFan(scene.get(), String(fanText(length).c_str()), length)) {
        state.SkipWithError("the fan did not read");
        return;
    }
    for (auto _ : state) {
        impl::NodeList const order = impl::topoSortNodes(scene.get()->nodeList(), tq::StringVector());
        if (order.size() != static_cast<std::uint64_t>(length) + 1) {
            state.SkipWithError("the fan did not order");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

BENCHMARK(BM_QsaChainRead)->Arg(2000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsaRingRead)->Arg(2000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainClone)->Arg(2000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsaFanRead)->Arg(2000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanOrder)->Arg(2000)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
