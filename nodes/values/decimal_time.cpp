#include "nodes/values/decimal_time.h"

#include "nodes/core/records.h"
#include "nodes/values/answer.h"

#include <cmath>
#include <cstdint>

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

constexpr double kHoursPerDay = 24.0;
constexpr double kSixty = 60.0; // minutes per hour, seconds per minute

struct DecimalTimeNode {
    InputInfo<double> time{String("time")}; // hours
    OutputInfo outHour{String("outHour")};
    OutputInfo outMinute{String("outMinute")};
    OutputInfo outSecond{String("outSecond")};
    unsigned long long hour = 0;   // 0 to 24
    unsigned long long minute = 0; // 0 to 60
    unsigned long long second = 0; // 0 to 60
};

// The whole part of `value`, truncated toward zero and held within
// [0, top]. The bounds are applied to the double, before any conversion to
// an integer, so a huge or infinite value gives `top` instead of an
// undefined conversion; NaN fails both comparisons and gives 0.
unsigned long long wholePart(double value, double top)
{
    if (!(value > 0.0))
        return 0;
    if (value >= top)
        return static_cast<unsigned long long>(top);
    return static_cast<unsigned long long>(std::trunc(value));
}

// Truncation all the way, never rounding to nearest: 23.999999 h is
// 23:59:59. The fractions are those of the unclamped values, so 25.5 h is
// 24 h 30 min; the fraction of an infinite time is NaN, which gives 0.
void split(DecimalTimeNode& record, double hours)
{
    double const minutes = (hours - std::trunc(hours)) * kSixty;
    double const seconds = (minutes - std::trunc(minutes)) * kSixty;
    record.hour = wholePart(hours, kHoursPerDay);
    record.minute = wholePart(minutes, kSixty);
    record.second = wholePart(seconds, kSixty);
}

bool initDecimalTime(INode* node, void** data)
{
    DecimalTimeNode* const record = initRecord<DecimalTimeNode>(node, data);
    if (!record || !bindInputs(node, record->time) ||
        !bindOutputs(node, record->outHour, record->outMinute, record->outSecond))
        return false;
    record->hour = record->minute = record->second = 0;
    return true;
}

// A connected time is evaluated here once, without a context: every
// evaluation point gets the split of that Prep.
bool prepDecimalTime(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<DecimalTimeNode*>(data);
    if (!prepInput(record->time))
        return false;
    split(*record, readInput(record->time, nullptr));
    return true;
}

bool evalDecimalTime(EvalCtx* ctx, void* out)
{
    DecimalTimeNode const* const record = evalRecord<DecimalTimeNode>(ctx);
    if (!record)
        return false;
    if (asks(ctx, record->outHour))
        return answer(out, record->hour);
    if (asks(ctx, record->outMinute))
        return answer(out, record->minute);
    if (asks(ctx, record->outSecond))
        return answer(out, record->second);
    return false;
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool decimalTimeInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initDecimalTime(node, data);
}

extern "C" TQ_API bool decimalTimePrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepDecimalTime(node, data);
}

extern "C" TQ_API bool decimalTimeEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalDecimalTime(ctx, out);
}

extern "C" TQ_API bool decimalTimeFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::DecimalTimeNode>(data);
}
