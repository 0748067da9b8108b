// Removing many nodes at once: every node of a type, the nodes of a name
// list, the nodes the scene's state does not use, or every node. Each is one
// event group and, while undo records, one undo step whose descriptions
// count the nodes, so that a host sees a single entry in its undo list.
// Single removals run in dependency order, a node before the nodes it
// depends on, so that nothing is left pointing at a node already gone.
//
// Clearing the whole scene is not a removal: it empties the tables at once,
// announces no node and records nothing, and the well-known nodes go too.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logprogress.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/edit_groups.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IOutput;

using NodesLock = DataLock;

namespace {

// "Remove 1 node", "Remove 0 nodes", "Remove 2 nodes": only a count of
// exactly one drops the plural.
String counted(char const* format, unsigned long long count)
{
    return String::format(format, count, count == 1 ? "" : "s");
}

void disconnectAll(IOutput* output)
{
    if (!output)
        return;
    // Over a copy: each disconnection edits the output's list.
    ds::Vector<IInput*> fed;
    for (unsigned long long i = 0; i < output->inputCount(); ++i)
        fed.push_back(output->inputAt(i));
    for (IInput* input : fed)
        output->disconnect(input);
}

} // namespace

// Each edit's groups close after its lock, and so after the announcements.
StringVector Scene::removeNodes(String type)
{
    EditGroups groups(*this);
    NodesLock lock(m_nodesMutex);
    NodeList matching;
    for (INode* node : m_nodes) {
        if (node && node->isTypeOf(type))
            matching.push_back(node);
    }
    // The iterator's references keep every node, and so its name, alive to the end.
    INodeIterator* order = new NodeIterator(matching, true, false);

    groups.open();
    StringVector removed;
    for (INode* node = order->first(); node; node = order->next()) {
        if (removeNode(node))
            removed.push_back(node->id());
    }
    groups.describe(counted("Remove %llu node%s", removed.size()), counted("Restore %llu node%s", removed.size()));
    order->decRef();
    return removed;
}

StringVector Scene::removeNodesByID(StringVector names)
{
    if (names.empty())
        return StringVector();
    EditGroups groups(*this);
    NodesLock lock(m_nodesMutex);

    // The names as they stand: the import name map plays no part here.
    NodeList distinct;
    for (String const& name : names) {
        auto const* entry = m_nodesByName.findNode(name);
        if (entry && entry->value && !distinct.contains(entry->value))
            distinct.push_back(entry->value);
    }
    INodeIterator* order = new NodeIterator(distinct, true, false);
    unsigned long const count = static_cast<unsigned long>(order->count());

    groups.open();

    LogProgress disconnecting(String("Disconnect attrs"), count, 0, true);
    for (INode* node = order->first(); node; node = order->next()) {
        disconnecting.step(-1);
        for (unsigned long long i = 0; i < node->inputCount(); ++i) {
            if (IInput* input = node->inputAt(i))
                input->disconnect();
        }
        for (unsigned long long i = 0; i < node->outputCount(); ++i)
            disconnectAll(node->outputAt(i));
    }
    disconnecting.end();

    LogProgress removing(String("Remove nodes"), count, 0, true);
    ds::HashMap<String, bool> removedSet;
    for (INode* node = order->first(); node; node = order->next()) {
        removing.step(-1);
        if (removeNode(node))
            removedSet.set(node->id(), true);
    }
    removing.end();

    StringVector removed;
    for (String const& name : removedSet.keys())
        removed.push_back(name);
    groups.describe(counted("Remove %llu node%s", removed.size()), counted("Restore %llu node%s", removed.size()));
    order->decRef();
    return removed;
}

INodeIterator* Scene::unreferencedNodes(StringVector types) const
{
    NodesLock lock(m_nodesMutex);
    INodeIterator* used = stateDependencies(StringVector(), false);
    NodeList kept;
    for (INode* node : m_nodes) {
        if (!node || (used && used->contains(node)))
            continue;
        if (types.empty() || node->isTypeOfAny(types))
            kept.push_back(node);
    }
    if (used)
        used->decRef();
    return new NodeIterator(kept, false, false);
}

unsigned long long Scene::clearNodes(bool unreferencedOnly, StringVector keepTypes)
{
    EditGroups groups(*this);
    NodesLock lock(m_nodesMutex);

    if (!unreferencedOnly) {
        unsigned long long const count = m_nodes.size();
        groups.open();
        // Held nodes keep their local scene; they only stop pointing here.
        foreachRemoved([](INode* node) {
            if (auto* internal = dynamic_cast<Node*>(node))
                internal->setGlobalScene(nullptr);
        });
        foreachRemoved([](INode* node) { node->decRef(); });
        // A node a host still holds must not reach back into a scene that no
        // longer lists it, as after a removal with undo off.
        NodeList const going(m_nodes);
        m_nodes.clear();
        for (INode* node : going)
            detachNode(node);
        for (INode* node : going)
            node->decRef();
        m_nodesByName = ds::HashMap<String, INode*>();
        m_nameSeqs = NameSequences();
        m_removedNodes = ds::HashMap<String, NodeList>();
        markDirty();
        groups.describe(counted("Remove all (%llu) node%s", count), counted("Restore all (%llu) node%s", count));
        return count;
    }

    INodeIterator* unused = unreferencedNodes(StringVector());
    if (!unused || unused->count() == 0) {
        if (unused)
            unused->decRef();
        return 0;
    }

    // The nodes of the kept types stay, and so does everything they depend on.
    StringVector keep;
    auto keepOnce = [&keep](String const& name) {
        if (!keep.contains(name, false))
            keep.push_back(name);
    };
    if (!keepTypes.empty()) {
        INodeIterator* kept = nodesByTypes(keepTypes, false);
        for (INode* node = kept->first(); node; node = kept->next()) {
            keepOnce(node->id());
            if (INodeIterator* deps = node->dependencies(false, false)) {
                for (INode* dep = deps->first(); dep; dep = deps->next())
                    keepOnce(dep->id());
                deps->decRef();
            }
        }
        kept->decRef();
    }

    StringVector names;
    for (INode* node = unused->first(); node; node = unused->next()) {
        if (!keep.contains(node->id(), false))
            names.push_back(node->id());
    }
    unsigned long long const count = names.size();

    groups.open();
    removeNodesByID(names);
    groups.describe(counted("Remove %llu unreferenced node%s", count),
                    counted("Restore %llu unreferenced node%s", count));
    unused->decRef();
    return count;
}

} // namespace tq::quelt_sdk::impl
