// The thickness map: a value (mostly a texture connected to `map`) placed
// between two thicknesses, for a thin film's `thickness`. Values typed in
// are micrometres and enter as thousandths; connected values come as they
// are. The map is not clamped, so values past 0 and 1 reach past the bounds.

#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "nodes/textures/map_textures.h"
#include "nodes/values/answer.h"
#include "quelt_sdk/model/texture3d.h"

namespace tq::nodes {

namespace {

using quelt_sdk::EvalCtx;
using quelt_sdk::interfaces::INode;

// Micrometres typed into an unconnected input, in the film's units.
constexpr double kTypedScale = 0.001;

struct ThicknessMap : quelt_sdk::Texture3D {
    InputInfo<double> map{String("map")};
    InputInfo<double> min{String("min")};
    InputInfo<double> max{String("max")};
    OutputInfo outThickness{String("outThickness")};
};

bool initThicknessMap(INode* node, void** data)
{
    ThicknessMap* const record = initRecord<ThicknessMap>(node, data);
    return record && texture3dInit(node, data) && bindInputs(node, record->map, record->min, record->max) &&
           bindOutputs(node, record->outThickness);
}

bool prepThicknessMap(INode* node, void* data)
{
    if (!checkPrep(node, data) || !texture3dPrep(node, data))
        return false;
    auto& record = *static_cast<ThicknessMap*>(data);
    return prepInputs(record.map, record.min, record.max);
}

// The input's value at the context, scaled when nothing drives it now.
double thickness(InputInfo<double> const& record, EvalCtx* ctx)
{
    double const value = readInput(record, ctx);
    bool const connected = record.input && record.input->connected();
    return connected ? value : value * kTypedScale;
}

bool evalThicknessMap(EvalCtx* ctx, void* out)
{
    ThicknessMap const* const record = evalRecord<ThicknessMap>(ctx);
    if (!record || !asks(ctx, record->outThickness))
        return false;
    double const t = thickness(record->map, ctx);
    double const a = thickness(record->min, ctx);
    double const b = thickness(record->max, ctx);
    double const lo = b < a ? b : a;
    double const hi = a > b ? a : b;
    return answer(out, (hi - lo) * t + lo);
}

} // namespace

} // namespace tq::nodes

extern "C" TQ_API bool thicknessMapInit(tq::quelt_sdk::interfaces::INode* node, void** data)
{
    return tq::nodes::initThicknessMap(node, data);
}

extern "C" TQ_API bool thicknessMapPrep(tq::quelt_sdk::interfaces::INode* node, void* data)
{
    return tq::nodes::prepThicknessMap(node, data);
}

extern "C" TQ_API bool thicknessMapEval(tq::quelt_sdk::EvalCtx* ctx, void* out)
{
    return tq::nodes::evalThicknessMap(ctx, out);
}

extern "C" TQ_API bool thicknessMapFree(tq::quelt_sdk::interfaces::INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ThicknessMap>(data);
}
