#include "nodes/location/location_node.h"

#include "nodes/core/records.h"
#include "nodes/location/utc_offset.h"
#include "nodes/values/answer.h"

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

struct LocationNode {
    // Kept, though only the coordinates decide the offset: a city reaches
    // it through the coordinates its choice writes.
    InputInfo<String> city{String("city")};
    InputInfo<double> latitude{String("latitude")};
    InputInfo<double> longitude{String("longitude")};
    OutputInfo outUtcOffset{String("outUtcOffset")};
    // Hours, from the last Prep that succeeded; 0 before the first.
    double utcOffset = 0.0;
};

bool initLocation(INode* node, void** data)
{
    LocationNode* const record = initRecord<LocationNode>(node, data);
    return record && bindInputs(node, record->city, record->latitude, record->longitude) &&
           bindOutputs(node, record->outUtcOffset);
}

// A connected coordinate is evaluated here, once and without a context, so
// the offset stays fixed until the next Prep; a failed Prep keeps the last.
bool prepLocation(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const record = static_cast<LocationNode*>(data);
    if (!prepInputs(record->city, record->latitude, record->longitude))
        return false;
    record->utcOffset = utcoffset::lookup(readInput(record->latitude, nullptr), readInput(record->longitude, nullptr));
    return true;
}

bool evalLocation(EvalCtx* ctx, void* out)
{
    LocationNode const* const record = evalRecord<LocationNode>(ctx);
    if (!record || !asks(ctx, record->outUtcOffset))
        return false;
    return answer(out, record->utcOffset);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool locationInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initLocation(node, data);
}

extern "C" TQ_API bool locationPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepLocation(node, data);
}

extern "C" TQ_API bool locationEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalLocation(ctx, out);
}

extern "C" TQ_API bool locationFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::LocationNode>(data);
}
