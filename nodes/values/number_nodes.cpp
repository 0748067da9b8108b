#include "nodes/values/number_nodes.h"

#include "nodes/core/records.h"
#include "nodes/values/answer.h"

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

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

bool initNumber(INode* node, void** data)
{
    NumberNode* const record = initRecord<NumberNode>(node, data);
    return record && bindInputs(node, record->value, record->min, record->max) &&
           bindOutputs(node, record->outValue, record->outPercent, record->outString);
}

bool initPercent(INode* node, void** data)
{
    PercentNode* const record = initRecord<PercentNode>(node, data);
    return record && bindInputs(node, record->value, record->min, record->max) &&
           bindOutputs(node, record->outValue, record->outString);
}

template <class Data>
bool prepRange(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<Data*>(data);
    return prepInputs(record->value, record->min, record->max);
}

// The range is read only for an output this node serves.
bool evalNumber(EvalCtx* ctx, void* out)
{
    NumberNode const* const record = evalRecord<NumberNode>(ctx);
    if (!record)
        return false;
    double const v = readInput(record->value, ctx);
    bool const value = asks(ctx, record->outValue);
    bool const percent = asks(ctx, record->outPercent);
    bool const text = asks(ctx, record->outString);
    if (!value && !percent && !text)
        return false;
    double const min = readInput(record->min, ctx);
    double const max = readInput(record->max, ctx);
    if (percent)
        return answer(out, placeIn(v, min, max));
    double const kept = keepWithin(v, min, max);
    if (value)
        return answer(out, kept);
    return out && answer(out, String::format(kept));
}

// The text is that of the value itself, not of its place: 50 of 0..100
// reads "50".
bool evalPercent(EvalCtx* ctx, void* out)
{
    PercentNode const* const record = evalRecord<PercentNode>(ctx);
    if (!record)
        return false;
    double const v = readInput(record->value, ctx);
    if (asks(ctx, record->outValue)) {
        double const min = readInput(record->min, ctx);
        double const max = readInput(record->max, ctx);
        return answer(out, placeIn(v, min, max));
    }
    if (asks(ctx, record->outString))
        return out && answer(out, String::format(v));
    return false;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool numberInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initNumber(node, data);
}

extern "C" TQ_API bool numberPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepRange<tq::nodes::NumberNode>(node, data);
}

extern "C" TQ_API bool numberEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalNumber(ctx, out);
}

extern "C" TQ_API bool numberFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::NumberNode>(data);
}

extern "C" TQ_API bool percentInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initPercent(node, data);
}

extern "C" TQ_API bool percentPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepRange<tq::nodes::PercentNode>(node, data);
}

extern "C" TQ_API bool percentEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalPercent(ctx, out);
}

extern "C" TQ_API bool percentFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::PercentNode>(data);
}
