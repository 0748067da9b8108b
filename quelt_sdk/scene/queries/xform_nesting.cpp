#include "quelt_sdk/scene/queries/xform_nesting.h"

#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/queries/node_children.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// An xform under measure: the next child to look at and the most levels
// found below it so far.
struct Frame {
    INode* node;
    IInput* children;
    std::uint64_t next;
    std::uint64_t below;
};

// 0 for a node not reached yet; kOnStack while its children are measured;
// otherwise the levels of xforms below and including it.
constexpr std::uint64_t kOnStack = UINT64_MAX;

} // namespace

INode* xformNestedDeeperThan(interfaces::IScene* scene, std::uint64_t limit)
{
    if (!scene)
        return nullptr;
    INodeIterator* xforms = scene->nodesByType(String("xform"), false);
    if (!xforms)
        return nullptr;
    static String const xformType("xform");
    std::unordered_map<INode*, std::uint64_t> levels;
    std::vector<Frame> stack;
    INode* found = nullptr;
    for (INode* start = xforms->first(); start && !found; start = xforms->next()) {
        if (levels[start] != 0)
            continue;
        levels[start] = kOnStack;
        stack.push_back(Frame{start, xformChildren(start), 0, 0});
        while (!stack.empty() && !found) {
            Frame& frame = stack.back();
            if (!frame.children || frame.next >= frame.children->inputCount()) {
                std::uint64_t const own = frame.below + 1;
                levels[frame.node] = own;
                if (own > limit)
                    found = frame.node;
                stack.pop_back();
                if (!stack.empty())
                    stack.back().below = std::max(stack.back().below, own);
                continue;
            }
            IInput* element = frame.children->inputAt(frame.next++);
            INode* child = nullptr;
            if (!element || !element->getNode(child, false, nullptr) || !child || !child->isTypeOf(xformType))
                continue;
            std::uint64_t& known = levels[child];
            if (known == kOnStack)
                continue; // a cycle
            if (known != 0) {
                frame.below = std::max(frame.below, known);
                continue;
            }
            known = kOnStack;
            // `frame` may move when the stack grows: nothing reads it after this.
            stack.push_back(Frame{child, xformChildren(child), 0, 0});
        }
    }
    xforms->decRef();
    return found;
}

} // namespace tq::quelt_sdk::impl
