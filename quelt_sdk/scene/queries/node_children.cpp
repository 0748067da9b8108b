// A node's view of the scene graph: the children of a transform node, where a
// node sits in a parent's "children", attaching and detaching it, and the
// scene paths that start at the node.

#include "quelt_sdk/scene/queries/node_children.h"

#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/queries/node_iterator.h"
#include "quelt_sdk/scene/queries/path_iterator.h"
#include "quelt_sdk/interfaces/path.h"
#include "quelt_sdk/interfaces/scene.h"

#include <limits>
#include <unordered_map>
#include <vector>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IPath;
using interfaces::IPathIterator;

namespace {

String const& childrenName()
{
    static String const name("children");
    return name;
}

bool isTransform(INode* node)
{
    return node->isTypeOf(String("xform"));
}

// The "children" input of a node, or null; never creates it.
IInput* childrenOf(INode* node)
{
    return node->hasInputNamed(childrenName(), AttrType::Null) ? node->inputNamed(childrenName()) : nullptr;
}

} // namespace

IInput* xformChildren(INode* node)
{
    static String const xform("xform");
    if (!node->isTypeOf(xform) || !node->hasInputNamed(childrenName(), AttrType::Array))
        return nullptr;
    IInput* input = node->inputNamed(childrenName());
    return input && input->arrayType() == AttrType::Node ? input : nullptr;
}

void getChildren(IInput const* input, long long level, long long depth, ds::Vector<INode*>& out)
{
    // The walk keeps its pending inputs on the heap: a deep hierarchy must
    // not exhaust the call stack.
    struct Frame {
        IInput const* input;
        unsigned long long next;
        long long level; // of the input's elements
    };
    std::vector<Frame> stack;
    auto enter = [&](IInput const* children, long long from) {
        if (!children || (depth >= 0 && from > depth))
            return;
        if (children->name().compareNoCase(childrenName()) != 0 || children->inputCount() == 0)
            return;
        stack.push_back({children, 0, from + 1});
    };

    // Where each listed node sits in out, and the shallowest element level it
    // has been expanded from (none yet for nodes the caller listed before).
    constexpr long long never = std::numeric_limits<long long>::max();
    std::unordered_map<INode*, std::uint64_t> place;
    std::vector<long long> expandedFrom;
    for (std::uint64_t i = 0; i < out.size(); ++i) {
        place.emplace(out[i], i);
        expandedFrom.push_back(never);
    }

    enter(input, level);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.input->inputCount()) {
            stack.pop_back();
            continue;
        }
        IInput* const element = frame.input->inputAt(frame.next++);
        long long const at = frame.level; // frame may move when the stack grows

        INode* node = nullptr;
        if (!element || !element->getNode(node, false, nullptr) || !node)
            continue;
        auto [it, added] = place.emplace(node, out.size());
        if (added) {
            out.push_back(node);
            expandedFrom.push_back(never);
        }
        // Reached again from the same depth or deeper, the node has nothing
        // new to add within the limit (and on a cycle this ends the walk).
        std::uint64_t const index = it->second;
        if (at >= expandedFrom[index] || !isTransform(node))
            continue;
        if (IInput* children = childrenOf(node)) {
            expandedFrom[index] = at;
            enter(children, at);
        }
    }
}

interfaces::INodeIterator* Node::children(long long depth) const
{
    NodeList list;
    auto* self = const_cast<Node*>(this);
    if (isTransform(self)) {
        if (IInput* input = childrenOf(self))
            getChildren(input, 0, depth, list);
    }
    return new NodeIterator(list, false, false);
}

long long Node::indexIn(INode* parent) const
{
    if (!parent)
        return -5;
    if (parent == static_cast<INode const*>(this))
        return -6;
    IInput* const children = childrenOf(parent);
    if (!children)
        return -4;
    if (!children->isArray(AttrType::Null))
        return -3;
    if (children->arrayType() != AttrType::Node)
        return -2;
    for (unsigned long long i = 0, n = children->inputCount(); i < n; ++i) {
        INode* node = nullptr;
        IInput* const element = children->inputAt(i);
        if (element && element->getNode(node, false, nullptr) && node == static_cast<INode const*>(this))
            return static_cast<long long>(i);
    }
    return -1;
}

bool Node::parentTo(INode* parent)
{
    if (indexIn(parent) != -1)
        return false;
    IInput* const element = childrenOf(parent)->appendElement();
    return element && element->setNode(this);
}

bool Node::unparentFrom(INode* parent)
{
    long long const index = indexIn(parent);
    if (index < 0)
        return false;
    // The element stays, empty: later elements keep their indices.
    IInput* const element = childrenOf(parent)->inputAt(static_cast<unsigned long long>(index));
    return element && element->setNode(nullptr);
}

IPathIterator* Node::pathsForType(String type, bool visibleOnly) const
{
    StringVector types;
    if (!type.isEmpty())
        types.push_back(type);
    return pathsForTypes(types, visibleOnly);
}

IPathIterator* Node::pathsForTypes(StringVector types, bool visibleOnly) const
{
    return new PathIterator(const_cast<Node*>(this), types, visibleOnly, false);
}

IPathIterator* Node::pathsToNode(INode* target, bool visibleOnly) const
{
    if (!target)
        return nullptr;
    return new PathIterator(const_cast<Node*>(this), target, visibleOnly, false);
}

IPathIterator* Node::pathsToID(String id, bool visibleOnly) const
{
    interfaces::IScene* const owner = scene(false);
    return owner ? pathsToNode(owner->findNode(id), visibleOnly) : nullptr;
}

IPath* Node::firstPathToNode(INode* target, bool visibleOnly) const
{
    if (!target)
        return nullptr;
    auto* paths = new PathIterator(const_cast<Node*>(this), target, visibleOnly, true);
    IPath* const path = paths->count() > 0 ? paths->first() : nullptr;
    if (path)
        path->incRef(); // the caller's; the iterator's own goes with it
    paths->decRef();
    return path;
}

IPath* Node::firstPathToID(String id, bool visibleOnly) const
{
    interfaces::IScene* const owner = scene(false);
    return owner ? firstPathToNode(owner->findNode(id), visibleOnly) : nullptr;
}

} // namespace tq::quelt_sdk::impl
