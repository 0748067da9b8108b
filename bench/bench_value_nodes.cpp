// The value nodes' Eval as a material reads them while rendering: through
// the output's evaluation with the caller's context, on nodes of the core
// definitions. The numeric answers and a text handed on must not allocate;
// the "allocs_per_eval" counter (each thread's own) shows it, and such a run
// that allocates fails. A text built at Eval (a joined path, a number's
// text) allocates its result: those runs only count.

#include "node_bench_support.h"

#include "core/text/tq_string.h"
#include "nodes/values/compare_node.h"
#include "nodes/values/invert_node.h"
#include "nodes/values/number_nodes.h"
#include "nodes/values/random_number.h"
#include "nodes/values/text_nodes.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;
using tq::math::Vec4d;
using tq::quelt_sdk::EvalCtx;
using bench::Procedures;

// One scene of prepared nodes, shared by every thread as the render threads
// share a scene's nodes. The procedures are set by hand: a program that
// does not export its symbols cannot have them found by name.
struct ValueScene {
    tq::RefersTo<impl::Scene> scene{new impl::Scene()};
    impl::Node* number = nullptr;
    impl::Node* compare = nullptr;
    impl::Node* linear = nullptr;
    impl::Node* srgb = nullptr;
    impl::Node* path = nullptr;
    impl::Node* sequence = nullptr; // random numbers from the shared counter
    impl::Node* perInstance = nullptr; // random numbers from the instance's hash

    impl::Node* make(char const* type, char const* name, Procedures const& procs)
    {
        return bench::makeNode(scene.get(), type, name, procs);
    }

    static void prep(impl::Node* node) { bench::prepNode(node); }

    ValueScene()
    {
        if (!scene.get()->loadDefs(String("load-core-nodes-only")))
            std::abort();
        Procedures const numberProcs{numberInit, numberPrep, numberEval, numberFree};
        Procedures const compareProcs{compareInit, comparePrep, compareEval, compareFree};
        Procedures const invertProcs{invertInit, invertPrep, invertEval, invertFree};
        number = make("number", "number", numberProcs);
        number->findInput(String("value"))->setReal(42.5);
        prep(number);
        // An operand read live from the number node at every Eval.
        compare = make("compare", "compare", compareProcs);
        compare->findInput(String("a"))->connect(number->outputNamed(String("outValue")));
        compare->findInput(String("b"))->setReal(40.0);
        compare->findInput(String("relation"))->setString(String("greater"));
        prep(compare);
        linear = make("invert", "linear", invertProcs);
        linear->findInput(String("vector"))->setVec4(Vec4d{0.25, 0.5, 0.75, 1.0});
        prep(linear);
        srgb = make("invert", "srgb", invertProcs);
        srgb->findInput(String("vector"))->setVec4(Vec4d{0.25, 0.5, 0.75, 1.0});
        srgb->findInput(String("colorSpace"))->setString(String("sRGB"));
        prep(srgb);
        Procedures const randomProcs{randomNumberInit, randomNumberPrep, randomNumberEval, randomNumberFree};
        sequence = make("randomNumber", "sequence", randomProcs);
        prep(sequence);
        perInstance = make("randomNumber", "perInstance", randomProcs);
        perInstance->findInput(String("seed"))->setInt(-1);
        prep(perInstance);
        path = make("inputImagePath", "path", Procedures{pathInit, pathPrep, pathEval, pathFree});
        path->findInput(String("dir"))->setString(String("textures"));
        path->findInput(String("file"))->setString(String("wood"));
        prep(path);
    }
};

ValueScene& values()
{
    static ValueScene shared;
    return shared;
}

// Evaluates the output over and over with one context per thread.
template <class T>
void evalLoop(benchmark::State& state, ifc::IOutput const* output, bool mustNotAllocate)
{
    EvalCtx ctx;
    ctx.hash = static_cast<std::uint64_t>(state.thread_index()) + 1; // one instance per thread
    T value{};
    long const before = bench::threadAllocations();
    for (auto _ : state) {
        bool ok = false;
        if constexpr (std::is_same_v<T, double>)
            ok = output->evalReal(value, &ctx);
        else if constexpr (std::is_same_v<T, Vec4d>)
            ok = output->evalVec4(value, &ctx);
        else
            ok = output->evalString(value, &ctx);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value);
    }
    bench::reportEvalAllocations(state, before, mustNotAllocate);
}

void BM_NumberValue(benchmark::State& state)
{
    evalLoop<double>(state, values().number->outputNamed(String("outValue")), true);
}

void BM_CompareConnected(benchmark::State& state)
{
    evalLoop<double>(state, values().compare->outputNamed(String("outValue")), true);
}

void BM_InvertLinear(benchmark::State& state)
{
    evalLoop<Vec4d>(state, values().linear->outputNamed(String("outVec4")), true);
}

void BM_InvertSrgb(benchmark::State& state)
{
    evalLoop<Vec4d>(state, values().srgb->outputNamed(String("outVec4")), true);
}

// Every evaluation of a non-negative seed takes its generator seed from one
// atomic counter that all threads share; a negative seed draws from the
// context's hash and touches no shared state, the floor of the two.
void BM_RandomSequence(benchmark::State& state)
{
    evalLoop<double>(state, values().sequence->outputNamed(String("outValue")), true);
}

void BM_RandomPerInstance(benchmark::State& state)
{
    evalLoop<double>(state, values().perInstance->outputNamed(String("outValue")), true);
}

// The directory is handed on as the snapshot's own text: shared, not copied.
void BM_PathDir(benchmark::State& state)
{
    evalLoop<String>(state, values().path->outputNamed(String("outDir")), true);
}

void BM_PathJoined(benchmark::State& state)
{
    evalLoop<String>(state, values().path->outputNamed(String("outPath")), false);
}

void BM_NumberText(benchmark::State& state)
{
    evalLoop<String>(state, values().number->outputNamed(String("outString")), false);
}

} // namespace

BENCHMARK(BM_NumberValue)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_CompareConnected)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_InvertLinear)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_InvertSrgb)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_RandomSequence)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_RandomPerInstance)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_PathDir)->Threads(1)->UseRealTime();
BENCHMARK(BM_PathJoined)->Threads(1)->UseRealTime();
BENCHMARK(BM_NumberText)->Threads(1)->UseRealTime();
