// Mirroring host nodes and inputs into the render copy. Counterparts are
// matched by node name, input path and output path; what is written into the
// copy never refers to an object of the host's scene: values are copied,
// node references and connections are re-targeted to the copy's counterparts.

#include "engine/sdk_engine/sdk_engine.h"

#include "engine/util/logdev.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_output.h"

namespace tq::quelt_sdk::impl {

Node Engine::findNode(Scene& renderCopy, Node const& host, bool create)
{
    if (host.isNull() || renderCopy.isNull())
        return Node();
    String const name = host.id();
    Node found = renderCopy.findNode(name);
    if (!found.isNull())
        return found;
    found = renderCopy.restoreNode(name);
    if (!found.isNull() || !create)
        return found;
    Node created = renderCopy.createNode(host.type(), name, String());
    if (created.isNull())
        return created;
    // Created before its inputs are copied, so a reference cycle met while
    // copying finds this node and ends.
    if (created.id() == name)
        copyNode(renderCopy, host, created, true);
    else if (quelt::util::devMode())
        logWarning("Failed to find required '%s' node '%s' in core scene.", host.type().buf(), name.buf());
    return created;
}

Input Engine::findInput(Scene& renderCopy, Input const& host, bool create)
{
    if (host.isNull())
        return Input();
    Node counterpart = findNode(renderCopy, host.node(), create);
    if (counterpart.isNull())
        return Input();
    return counterpart.parseInputPath(host.path());
}

Output Engine::findOutput(Scene& renderCopy, Output const& host, bool create)
{
    if (host.isNull())
        return Output();
    Node const counterpart = findNode(renderCopy, host.node(), create);
    if (counterpart.isNull())
        return Output();
    return counterpart.findOutput(host.path());
}

void Engine::copyNode(Scene&, Node const& source, Node& target, bool create)
{
    // Both counts are read again at every position: copying can add inputs.
    for (unsigned long long i = 0; i < source.inputCount(); ++i) {
        Input const from = source.input(i);
        if (target.inputCount() > i) {
            copyInput(from, target.input(i), create);
        } else if (create) {
            target.createInput(from.name(), from.type());
            if (target.inputCount() > i)
                copyInput(from, target.input(i), create);
        }
    }
}

void Engine::copyInput(Input const& source, Input target, bool create)
{
    if (source.isNull() || target.isNull() || source.type() != target.type())
        return;
    Node targetNode = target.node();
    Scene scene = targetNode.scene(true);

    switch (source.type()) {
    case AttrType::Node: {
        Node const referenced = source.asNode(false);
        target.set(referenced.isNull() ? Node() : findNode(scene, referenced, create));
        break;
    }
    case AttrType::Buffer:
        // New polygons invalidate the tangents of every motion step.
        if (targetNode.isTypeOf(String("mesh")) && source.name() == String("polygons") &&
            targetNode.hasInput(String("steps"), AttrType::Null)) {
            Input steps = targetNode.input(String("steps"));
            for (unsigned long long k = 0; k < steps.inputCount(); ++k) {
                Input step = steps.input(k);
                if (step.hasInput(String("tangents"), AttrType::Null))
                    step.input(String("tangents")).set(BufRef());
            }
        }
        target.set(source);
        keepNumbersFinite(target);
        break;
    case AttrType::Array:
        for (unsigned long long i = 0; i < source.inputCount(); ++i) {
            // Grow only while the count grows: a refused append must not
            // spin forever under the engine's locks.
            while (target.inputCount() <= i) {
                unsigned long long const before = target.inputCount();
                target.appendElement();
                if (target.inputCount() <= before)
                    return;
            }
            copyInput(source.input(i), target.input(i), create);
        }
        break;
    case AttrType::Object:
        // Members pair by name: a member the copy made at the end, or one the
        // host removed, would shift positions and land values in the wrong
        // member.
        for (unsigned long long i = 0; i < source.inputCount(); ++i) {
            Input const member = source.input(i);
            String const name = member.name();
            if (target.hasInput(name, member.type())) {
                copyInput(member, target.input(name), create);
            } else if (create) {
                Input made = target.createInput(name, member.type());
                if (!made.isNull())
                    copyInput(member, made, create);
            }
        }
        break;
    default:
        target.set(source);
        keepNumbersFinite(target);
        break;
    }

    if (source.connected()) {
        Output const output = findOutput(scene, source.output(), create);
        if (!output.isNull()) {
            Input counterpart = findInput(scene, source, create);
            if (!counterpart.isNull())
                counterpart |= output;
        }
    }
}

} // namespace tq::quelt_sdk::impl
