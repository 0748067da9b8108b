#include "nodes/values/random_number.h"

#include "core/math/tq_random.h"
#include "nodes/core/records.h"
#include "nodes/values/answer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

struct RandomNumberNode {
    InputInfo<long long> seed{String("seed")};
    InputInfo<double> mean{String("mean")};
    InputInfo<double> deviation{String("deviation")};
    OutputInfo outValue{String("outValue")};
    // The next generator seed of a sequence; the only field an Eval
    // changes, so concurrent evaluations each take a seed of their own.
    std::atomic<std::uint64_t> draws{0};
};

// Init again keeps the counter where it is: only a Prep restarts it.
bool initRandomNumber(INode* node, void** data)
{
    RandomNumberNode* const record = initRecord<RandomNumberNode>(node, data);
    return record && bindInputs(node, record->seed, record->mean, record->deviation) &&
           bindOutputs(node, record->outValue);
}

// A connected seed is evaluated here without a context to restart the
// sequence; Eval reads it again, with its own context, to choose the
// behaviour.
bool prepRandomNumber(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<RandomNumberNode*>(data);
    if (!prepInputs(record->seed, record->mean, record->deviation))
        return false;
    long long const seed = readInput(record->seed, nullptr);
    record->draws.exchange(static_cast<std::uint64_t>(std::max(seed, 0LL)));
    return true;
}

// A negative seed draws from the instance's hash and leaves the counter
// alone; otherwise one fetch-and-add takes the next seed, before the
// requested output is known to be served. Which evaluation gets which seed
// follows the order in which the threads reach the counter. Relaxed order
// is enough: each seed only has to be taken once.
bool evalRandomNumber(EvalCtx* ctx, void* out)
{
    // Not through evalRecord, which hands out a read-only record: the counter is written.
    auto* const record = ctx ? static_cast<RandomNumberNode*>(ctx->nodeData) : nullptr;
    if (!record)
        return false;
    long long const seed = readInput(record->seed, ctx);
    double const mean = readInput(record->mean, ctx);
    double const deviation = readInput(record->deviation, ctx);
    std::uint64_t const generatorSeed =
        seed < 0 ? ctx->hash : record->draws.fetch_add(1, std::memory_order_relaxed);
    PcgRng rng(generatorSeed);
    double const u = rng.uniformDouble();
    if (!asks(ctx, record->outValue))
        return false;
    // Uniform from mean - deviation up to just below mean + deviation
    // (mirrored for a negative deviation): deviation is a half-width.
    return answer(out, (mean - deviation) + (u + u) * deviation);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool randomNumberInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initRandomNumber(node, data);
}

extern "C" TQ_API bool randomNumberPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepRandomNumber(node, data);
}

extern "C" TQ_API bool randomNumberEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalRandomNumber(ctx, out);
}

extern "C" TQ_API bool randomNumberFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::RandomNumberNode>(data);
}
