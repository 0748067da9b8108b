// The start's look at node references that do not fit their inputs. A host's
// set refuses them, but a file, a copy or an older scene can still hold one
// (a sphere as a camera's lens), and the render then quietly makes nothing of
// it: each such input is named once per start.

#include "engine/sdk_engine/sdk_engine.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

namespace tq::quelt_sdk::impl {

namespace {

void warnIfUnaccepted(Input const& input)
{
    AttrType const type = input.type();
    if (type == AttrType::Object || type == AttrType::Array) {
        for (unsigned long long i = 0; i < input.inputCount(); ++i)
            warnIfUnaccepted(input.input(i));
        return;
    }
    if (type != AttrType::Node)
        return;
    Node const held = input.asNode();
    if (held.isNull() || input.accepts(held))
        return;
    StringVector const accepted = input.accepted();
    if (accepted.empty())
        return; // takes any node
    logWarning("Input '%s' holds '%s', a '%s' node it does not accept (it takes %s): the render may ignore it.",
               input.path().buf(), held.name().buf(), held.type().buf(), accepted.join(String(", ")).buf());
}

} // namespace

void warnUnacceptedNodes(Scene const& scene)
{
    NodeVector const nodes = scene.nodes(String(), false);
    for (unsigned long long n = 0; n < nodes.size(); ++n) {
        Node const node = nodes[n];
        for (unsigned long long i = 0; i < node.inputCount(); ++i)
            warnIfUnaccepted(node.input(i));
    }
}

} // namespace tq::quelt_sdk::impl
