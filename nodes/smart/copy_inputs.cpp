/*
 * Carries values and connections from one node's inputs to another's. copyInputs pairs top-level
 * inputs by name and type and hands each pair to assignInput, which sets the value first and the
 * connection second.
 */
#include "nodes/smart/copy_inputs.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/interfaces/value_kinds.h"

using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::Input;
using tq::quelt_sdk::Node;

namespace {

void assignValue(Input& to, Input const& from)
{
    switch (from.type()) {
#define TQ_ASSIGN_KIND(Kind, Type)                                                                     \
    case AttrType::Kind:                                                                               \
        to.set##Kind(from.as##Kind(true, nullptr));                                                    \
        break;
        // One case per kind in the SDK's list, so the getter and the setter both follow the
        // source's type, whatever type the target has.
        TQ_SDK_VALUE_KINDS(TQ_ASSIGN_KIND)
#undef TQ_ASSIGN_KIND
    default: // Null, Array and Object carry no single value
        break;
    }
}

} // namespace

TQ_API void copyInputs(Node from, Node to)
{
    if (from == to)
        return;
    for (Input const& source : from.inputs()) {
        tq::String const name = source.name();
        // The type has to match too, since the setter is picked by the source's type alone.
        if (!to.hasInput(name, source.type()))
            continue;
        Input target = to.input(name);
        if (target == source || target.isArray() || target.isObject())
            continue;
        assignInput(target, source);
    }
}

TQ_API void assignInput(Input to, Input from)
{
    if (to == from)
        return;
    assignValue(to, from);
    // Runs even for kinds assignValue skipped.
    to |= from.output();
}
