#pragma once

// The procedures of the preset smart materials (glass, plastic, metal and
// their kin), which bind a few input records and build a small network from
// the node's own inputs. A type's record lists its input records in the order
// Init binds and Prep snapshots them, which decides the failure reported
// first, and hands them over through `inputs`:
//
//     struct FooData {
//         InputInfo<double> a{String("a")};
//         SmartOutNode outNode;
//         template <class F> bool inputs(F each) { return each(a); }
//     };
//
//     bool fooInit(INode* node, void** data) { return presetInit<FooData>(node, data); }
//     bool fooPrep(INode* node, void* data) { return presetPrep<FooData>(node, data, buildFoo); }

#include "nodes/smart/copy_inputs.h"
#include "nodes/smart/smart_frame.h"

#include <algorithm>
#include <cmath>

namespace tq::nodes {

template <class Data>
bool presetInit(quelt_sdk::interfaces::INode* node, void** data)
{
    Data* const record = initRecord<Data>(node, data);
    return record && record->inputs([node](auto&... records) { return bindInputs(node, records...); }) &&
           bindOutNode(node, record->outNode);
}

// The common checks and snapshots, then `build(Node, SmartOutNode&)`, which
// makes the network and stores the root id; nothing past the snapshots fails.
template <class Data, class Build>
bool presetPrep(quelt_sdk::interfaces::INode* node, void* data, Build build)
{
    Data* const record = beginSmartPrep<Data>(
        node, data, [](Data& d) { return d.inputs([](auto&... records) { return prepInputs(records...); }); });
    if (!record)
        return false;
    build(quelt_sdk::Node(node), record->outNode);
    return true;
}

// A value limited to [0, max], a value that is not a number counting as 0:
// what a connected texture or a script delivers need not keep to the
// declared limits.
inline double clampedOrZero(double value, double max)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, max);
}

// The input's value as a consumer without a context sees it: a connected
// output evaluated, else the stored value; 0 when neither can be read.
inline double evaluatedReal(quelt_sdk::Input const& input)
{
    return input.asReal(true, nullptr);
}

// The hidden input takes the source's value and connection, then `share`
// of the value read without a context as its stored one: a connected
// source still drives it unscaled.
inline void assignScaled(quelt_sdk::Input hidden, quelt_sdk::Input const& source, double share)
{
    assignInput(hidden, source);
    hidden.setReal(share * evaluatedReal(source));
}

} // namespace tq::nodes
