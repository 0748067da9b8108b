// The colour ramp: a value mapped to a colour through colour stops on a
// line. Prep reads the stops' positions once, sorts the stops by them (a
// stable sort, so stops at one position keep the array's order) and keeps
// the reciprocal of every span, so that Eval scans the positions, reads only
// the stops around the value and never divides. Below the first stop the
// ramp gives the first colour, above the last the last one.

#include "core/containers/tq_vector.h"
#include "nodes/colour/colour_operators.h"
#include "nodes/core/records.h"
#include "nodes/core/texture_nodes.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/texture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace tq::nodes {

namespace {

using math::Rgbad;
using quelt_sdk::EvalCtx;
using quelt_sdk::Texture;
using quelt_sdk::interfaces::IInput;
using quelt_sdk::interfaces::INode;

enum class RampMode : std::uint32_t { closest, linear, smoothStep };

// Spans shorter than the smallest normal float count as none: their
// reciprocal would overflow, and a value inside one takes the lower stop.
constexpr double kMinSpan = std::numeric_limits<float>::min();

struct ColorRampStop {
    InputInfo<Rgbad> const* color = nullptr; // a record of stopColors
    double position = 0.0;
    double invSpan = 0.0; // 1 / (position - the previous stop's); unused in the first
};

struct ColorRampData : Texture {
    InputInfo<double> value{String("value")};
    ds::Vector<InputInfo<Rgbad>> stopColors; // one per element of "stops", in array order
    ds::Vector<ColorRampStop> sortedStops;   // the same stops by ascending position
    RampMode mode = RampMode::closest;
};

// The stored mode alone counts, compared exactly: a connection is not
// followed, and any other text (another letter case included) is linear.
RampMode rampMode(INode* node)
{
    IInput* const input = node->inputNamed(String("mode"));
    String name;
    if (input)
        input->getString(name, false, nullptr);
    if (name == "closest")
        return RampMode::closest;
    if (name == "smoothStep")
        return RampMode::smoothStep;
    return RampMode::linear;
}

void buildStops(INode* node, ColorRampData& ramp)
{
    ramp.mode = rampMode(node);
    IInput* const stops = node->inputNamed(String("stops"));
    std::uint64_t const n = stops ? stops->inputCount() : 0;
    // Records are reused when the count stays; a new count gets exactly
    // that many, so no pointer into the old storage survives.
    ramp.stopColors.resize(n);
    std::vector<double> positions(n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        IInput* const element = stops->inputAt(i);
        IInput* const color = element ? element->inputNamed(String("color")) : nullptr;
        IInput* const position = element ? element->inputNamed(String("position")) : nullptr;
        if (position)
            position->getReal(positions[i], true, nullptr);
        InputInfo<Rgbad>& record = ramp.stopColors[i];
        record.name = color ? color->path() : String();
        bindMemberInput(node, record);
        prepMemberInput(record);
    }
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&positions](std::uint32_t a, std::uint32_t b) { return positions[a] < positions[b]; });
    ramp.sortedStops.resize(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        ColorRampStop& stop = ramp.sortedStops[k];
        stop.color = &ramp.stopColors[order[k]];
        stop.position = positions[order[k]];
        if (k > 0) {
            double const span = stop.position - ramp.sortedStops[k - 1].position;
            stop.invSpan = span < kMinSpan ? 0.0 : 1.0 / span;
        }
    }
}

bool initColorRamp(INode* node, void** data)
{
    ColorRampData* const ramp = initRecord<ColorRampData>(node, data);
    if (!ramp || !bindTexture(node, *ramp) || !bindInput(node, ramp->value))
        return false;
    // Both go together: the sorted table points into the colour records.
    ramp->stopColors.clear();
    ramp->sortedStops.clear();
    return true;
}

bool prepColorRamp(INode* node, void* data)
{
    if (!checkPrep(node, data))
        return false;
    auto* const ramp = static_cast<ColorRampData*>(data);
    if (!prepTexture(*ramp) || !prepInput(ramp->value))
        return false;
    buildStops(node, *ramp);
    return true;
}

Rgbad mix(Rgbad const& a, Rgbad const& b, double t)
{
    Rgbad r{};
    for (int i = 0; i < 4; ++i)
        r[i] = (1.0 - t) * a[i] + t * b[i];
    return r;
}

// The smooth step's weight, computed in single precision.
double smoothWeight(double t)
{
    float const tf = static_cast<float>(t);
    return static_cast<double>((3.0f - 2.0f * tf) * (tf * tf));
}

// Two stops are a ramp of their own form: at or above the second stop it is
// the second colour without interpolation, and the smooth step moves from
// the first colour by the weight.
Rgbad twoStops(ColorRampData const& ramp, double x, Rgbad const& c0, EvalCtx* ctx)
{
    ColorRampStop const& first = ramp.sortedStops[0];
    ColorRampStop const& second = ramp.sortedStops[1];
    Rgbad const c1 = readInput(*second.color, ctx);
    if (ramp.mode == RampMode::closest)
        return x - first.position <= second.position - x ? c0 : c1;
    if (x >= second.position)
        return c1;
    double const t = (x - first.position) * second.invSpan;
    if (ramp.mode == RampMode::linear)
        return mix(c0, c1, t);
    double const s = smoothWeight(t);
    Rgbad r{};
    for (int i = 0; i < 4; ++i)
        r[i] = c0[i] + s * (c1[i] - c0[i]);
    return r;
}

Rgbad rampColour(ColorRampData const& ramp, double x, EvalCtx* ctx)
{
    ds::Vector<ColorRampStop> const& stops = ramp.sortedStops;
    if (stops.empty())
        return Rgbad{0.0, 0.0, 0.0, 1.0};
    Rgbad const c0 = readInput(*stops[0].color, ctx);
    if (stops.size() == 1 || x <= stops[0].position)
        return c0;
    if (stops.size() == 2)
        return twoStops(ramp, x, c0, ctx);
    std::uint64_t k = 1;
    while (k < stops.size() && x > stops[k].position)
        ++k;
    if (k == stops.size())
        return readInput(*stops.back().color, ctx);
    ColorRampStop const& a = stops[k - 1];
    ColorRampStop const& b = stops[k];
    Rgbad const ca = readInput(*a.color, ctx);
    Rgbad const cb = readInput(*b.color, ctx);
    switch (ramp.mode) {
    case RampMode::closest:
        return x - a.position <= b.position - x ? ca : cb; // a tie takes the lower stop
    case RampMode::smoothStep:
        return mix(ca, cb, smoothWeight((x - a.position) * b.invSpan));
    case RampMode::linear:
        break;
    }
    return mix(ca, cb, (x - a.position) * b.invSpan);
}

bool evalColorRamp(EvalCtx* ctx, void* out)
{
    ColorRampData const* const ramp = evalRecord<ColorRampData>(ctx);
    if (!ramp)
        return false;
    return quelt_sdk::evalTexture(ctx, out, *ramp, rampColour(*ramp, readInput(ramp->value, ctx), ctx));
}

} // namespace

} // namespace tq::nodes

using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::interfaces::INode;

extern "C" TQ_API bool colorRampInit(INode* node, void** data)
{
    return tq::nodes::initColorRamp(node, data);
}

extern "C" TQ_API bool colorRampPrep(INode* node, void* data)
{
    return tq::nodes::prepColorRamp(node, data);
}

extern "C" TQ_API bool colorRampEval(EvalCtx* ctx, void* out)
{
    return tq::nodes::evalColorRamp(ctx, out);
}

extern "C" TQ_API bool colorRampFree(INode*, void** data)
{
    return tq::nodes::freeRecord<tq::nodes::ColorRampData>(data);
}
