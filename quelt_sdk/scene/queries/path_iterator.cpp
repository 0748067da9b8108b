// The walk of "children" links below a root xform and the iterator over the
// paths it found.

#include "quelt_sdk/scene/queries/path_iterator.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/scene/queries/node_children.h"
#include "quelt_sdk/scene/queries/scenepath.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IPath;

std::atomic<int32_t> PathIterator::s_instCount{0};

namespace {

// Holds a reference on a node for the length of a scope.
class Hold {
public:
    explicit Hold(INode* node) : m_node(node)
    {
        if (m_node)
            m_node->incRef();
    }
    ~Hold()
    {
        if (m_node)
            m_node->decRef();
    }
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

private:
    INode* m_node;
};

} // namespace

PathIterator::PathIterator(INode* root, StringVector types, bool cull, bool firstOnly)
    : m_types(types), m_cull(cull), m_firstOnly(firstOnly)
{
    s_instCount.fetch_add(1);
    Hold const holdRoot(root);
    walk(root, nullptr);
    if (m_cull)
        cullInvisible();
}

PathIterator::PathIterator(INode* root, INode* target, bool cull, bool firstOnly)
    : m_cull(cull), m_firstOnly(firstOnly)
{
    s_instCount.fetch_add(1);
    Hold const holdRoot(root);
    Hold const holdTarget(target);
    if (target)
        m_types.push_back(target->type());
    if (target)
        walk(root, target);
    if (m_cull)
        cullInvisible();
}

PathIterator::~PathIterator()
{
    for (Path* path : m_paths)
        path->decRef();
    s_instCount.fetch_sub(1);
}

// A first-only walk that culls tests visibility before it records: it stops
// at its first result, so a hidden placement recorded there would end the
// walk with nothing and hide a visible placement further on. The walk then
// has only visible results, and the cull after it finds nothing to drop.
bool PathIterator::record(Path* path)
{
    if (m_cull && m_firstOnly && !path->visible())
        return false;
    m_paths.push_back(path);
    return true;
}

void PathIterator::cullInvisible()
{
    uint64_t kept = 0;
    for (Path* path : m_paths) {
        if (path->visible())
            m_paths[kept++] = path;
        else
            path->decRef();
    }
    m_paths.resize(kept);
}

void PathIterator::walk(INode* root, INode* target)
{
    if (!root || !root->isTypeOf(String("xform")))
        return;

    // One pending xform: its node, the path that reaches it, its "children"
    // and the next element to look at. The path is released when the frame
    // ends unless it became a result.
    struct Frame {
        INode* node = nullptr;
        Path* path = nullptr;
        IInput* children = nullptr;
        uint64_t next = 0;
        bool ownsPath = false;
    };
    ds::Vector<Frame> stack;
    String const xform("xform");
    bool warnedCycle = false;
    uint64_t steps = 0;

    auto* start = new Path();
    start->append(root);
    if (IInput* children = xformChildren(root))
        stack.push_back(Frame{root, start, children, 0, true});
    else
        start->decRef();

    while (!stack.empty() && !done()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.children->inputCount()) {
            if (frame.ownsPath)
                frame.path->decRef();
            stack.pop_back();
            continue;
        }
        IInput* element = frame.children->inputAt(frame.next++);
        INode* child = nullptr;
        if (!element || !element->getNode(child, false, nullptr) || !child)
            continue;
        if (frame.path->contains(child)) {
            if (!warnedCycle)
                logWarning("Cannot follow the children of '%s' node '%s' to '%s': it is already on the path %s.",
                           frame.node->type().buf(), frame.node->id().buf(), child->id().buf(),
                           frame.path->path().buf());
            warnedCycle = true;
            continue;
        }

        bool const isXform = child->isTypeOf(xform);
        bool const matches = target ? child == target : m_types.empty() || child->isTypeOfAny(m_types);
        if (!isXform && !matches)
            continue;

        if (++steps > kMostPathSteps) {
            logError("The scene graph below '%s' node '%s' holds more than %llu placements; the walk stops there and "
                     "leaves the rest out.",
                     root->type().buf(), root->id().buf(), static_cast<unsigned long long>(kMostPathSteps));
            m_cut = true;
            break;
        }
        Path* q = frame.path->dup();
        q->append(child);
        bool const recorded = matches && record(q);
        if (!isXform || done()) {
            if (!recorded)
                q->decRef();
            continue;
        }
        // `frame` may move when the stack grows: nothing reads it after this.
        if (IInput* children = xformChildren(child))
            stack.push_back(Frame{child, q, children, 0, !recorded});
        else if (!recorded)
            q->decRef();
    }

    for (Frame const& frame : stack) {
        if (frame.ownsPath)
            frame.path->decRef();
    }
}

bool PathIterator::containsPath(IPath* path) const
{
    if (!path)
        return false;
    for (Path* p : m_paths) {
        if (p == path)
            return true;
    }
    return false;
}

bool PathIterator::containsNode(INode* node) const
{
    if (!node)
        return false;
    for (Path* p : m_paths) {
        if (p->contains(node))
            return true;
    }
    return false;
}

IPath* PathIterator::first()
{
    if (m_paths.empty())
        return nullptr;
    m_cursor = 0;
    return m_paths[0];
}

IPath* PathIterator::next()
{
    if (static_cast<uint64_t>(m_cursor + 1) >= m_paths.size()) {
        m_cursor = -1;
        return nullptr;
    }
    ++m_cursor;
    return m_paths[static_cast<uint64_t>(m_cursor)];
}

} // namespace tq::quelt_sdk::impl

extern "C" long long impl_pathiteratorInstanceCount()
{
    return static_cast<long long>(tq::quelt_sdk::impl::PathIterator::instanceCount());
}
