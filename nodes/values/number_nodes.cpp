#include "nodes/values/number_nodes.h"

#include "nodes/core/records.h"
#include "nodes/values/answer.h"

using tq::String;
using tq::nodes::InputInfo;
using tq::nodes::OutputInfo;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;
namespace nodes = tq::nodes;

namespace {

struct NumberNode {
    InputInfo<double> value{String("value")};
    InputInfo<double> min{String("min")};
    InputInfo<double> max{String("max")};
    OutputInfo outValue{String("outValue")};
    OutputInfo outPercent{String("outPercent")};
    OutputInfo outString{String("outString")};
};

struct PercentNode {
    InputInfo<double> value{String("value")};
    InputInfo<double> min{String("min")};
    InputInfo<double> max{String("max")};
    OutputInfo outValue{String("outValue")};
    OutputInfo outString{String("outString")};
};

// The upper bound is tested first, so with min above max a value above max
// gives max and any other gives at least min. A NaN passes both tests and
// stays NaN.
double keepWithin(double v, double min, double max)
{
    if (v > max)
        return max;
    if (v < min)
        return min;
    return v;
}

double placeIn(double v, double min, double max)
{
    return (v - min) / (max - min);
}

template <class Data>
bool prepRange(INode* node, void* data)
{
    if (!nodes::checkPrep(node, data))
        return false;
    auto* const record = static_cast<Data*>(data);
    return nodes::prepInputs(record->value, record->min, record->max);
}

} // namespace

extern "C" TQ_API bool numberInit(INode* node, void** data)
{
    NumberNode* const record = nodes::initRecord<NumberNode>(node, data);
    return record && nodes::bindInputs(node, record->value, record->min, record->max) &&
           nodes::bindOutputs(node, record->outValue, record->outPercent, record->outString);
}

extern "C" TQ_API bool numberPrep(INode* node, void* data)
{
    return prepRange<NumberNode>(node, data);
}

extern "C" TQ_API bool numberEval(EvalCtx* ctx, void* out)
{
    NumberNode const* const record = nodes::evalRecord<NumberNode>(ctx);
    if (!record)
        return false;
    double const v = nodes::readInput(record->value, ctx);
    bool const value = nodes::asks(ctx, record->outValue);
    bool const percent = nodes::asks(ctx, record->outPercent);
    bool const text = nodes::asks(ctx, record->outString);
    if (!value && !percent && !text)
        return false;
    double const min = nodes::readInput(record->min, ctx);
    double const max = nodes::readInput(record->max, ctx);
    if (percent)
        return nodes::answer(out, placeIn(v, min, max));
    double const kept = keepWithin(v, min, max);
    if (value)
        return nodes::answer(out, kept);
    return out && nodes::answer(out, String::format(kept));
}

extern "C" TQ_API bool numberFree(INode*, void** data)
{
    return nodes::freeRecord<NumberNode>(data);
}

extern "C" TQ_API bool percentInit(INode* node, void** data)
{
    PercentNode* const record = nodes::initRecord<PercentNode>(node, data);
    return record && nodes::bindInputs(node, record->value, record->min, record->max) &&
           nodes::bindOutputs(node, record->outValue, record->outString);
}

extern "C" TQ_API bool percentPrep(INode* node, void* data)
{
    return prepRange<PercentNode>(node, data);
}

// The text is that of the value itself, not of its place: 50 of 0..100
// reads "50".
extern "C" TQ_API bool percentEval(EvalCtx* ctx, void* out)
{
    PercentNode const* const record = nodes::evalRecord<PercentNode>(ctx);
    if (!record)
        return false;
    double const v = nodes::readInput(record->value, ctx);
    if (nodes::asks(ctx, record->outValue)) {
        double const min = nodes::readInput(record->min, ctx);
        double const max = nodes::readInput(record->max, ctx);
        return nodes::answer(out, placeIn(v, min, max));
    }
    if (nodes::asks(ctx, record->outString))
        return out && nodes::answer(out, String::format(v));
    return false;
}

extern "C" TQ_API bool percentFree(INode*, void** data)
{
    return nodes::freeRecord<PercentNode>(data);
}
