#pragma once

// The paths below a root xform, found by following "children" links: either
// every path that ends at a node of some types, or every path that ends at one
// target node. Each distinct chain is one result, so a node placed under
// several xforms, or below a shared xform, gives one path per placement: this
// is how instances are enumerated.
//
// The walk runs completely in the constructor, depth first, each xform's own
// path before the paths below it, siblings in "children" order. With the
// first-only flag it stops at the first result; with the cull flag the
// invisible results are dropped. A first-only walk that culls skips hidden
// paths as it goes and stops at the first visible one, so a hidden first
// placement never hides a visible later one.
//
// The walk keeps its pending work on the heap, not the call stack, and never
// enters a node already on the current chain, so a cyclic "children" link
// can neither hang it nor overflow the stack. Xforms that share their
// children multiply the chains with every level (24 levels of two links to
// the next hold 16 million), so a walk stops, with an error, after
// kMostPathSteps chains.
//
// No lock is taken; the counts are atomic, the cursor is not: one iterator is
// stepped by one thread at a time.

#include "core/tq_export.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/node.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class Path;

// The chains one walk extends at most. A million placements, each of which
// the render keeps a few kilobytes for, is as far as this machine class's
// memory goes; a scene that needs more places its copies by instancer
// matrices, which a single chain carries.
constexpr uint64_t kMostPathSteps = uint64_t(1) << 20;

class PathIterator final : public interfaces::IPathIterator {
public:
    // The walk by types: every path whose leaf is of one of the types (any
    // type when the list is empty).
    PathIterator(interfaces::INode* root, StringVector types, bool cull, bool firstOnly);
    // The walk to a target: every path whose leaf is the target itself. The
    // target must not be null.
    PathIterator(interfaces::INode* root, interfaces::INode* target, bool cull, bool firstOnly);
    PathIterator(PathIterator const&) = delete;
    PathIterator& operator=(PathIterator const&) = delete;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }

    // Iterators alive in the process.
    static int32_t instanceCount() noexcept { return s_instCount.load(); }

    unsigned long long count() const override { return m_paths.size(); }
    // The same path object, not an equal chain.
    bool containsPath(interfaces::IPath* path) const override;
    bool containsNode(interfaces::INode* node) const override;
    // Results are lent; the iterator keeps them until it goes.
    interfaces::IPath* first() override;
    // After the last result: null, then the first again.
    interfaces::IPath* next() override;

    StringVector types() const { return m_types; }

private:
    ~PathIterator() override;
    void walk(interfaces::INode* root, interfaces::INode* target);
    // Takes over the path's reference when it becomes a result; a path it
    // declines stays the caller's.
    bool record(Path* path);
    void cullInvisible();
    bool done() const noexcept { return m_cut || (m_firstOnly && !m_paths.empty()); }

    std::atomic<uint32_t> m_refCount{1};
    StringVector m_types;
    ds::Vector<Path*> m_paths; // one reference each
    int64_t m_cursor = -1;
    bool m_cull = false;
    bool m_firstOnly = false;
    // Set when the walk met kMostPathSteps.
    bool m_cut = false;

    static std::atomic<int32_t> s_instCount;
};

} // namespace tq::quelt_sdk::impl

// The number of path iterators alive, for diagnostics.
extern "C" TQ_API long long impl_pathiteratorInstanceCount();
