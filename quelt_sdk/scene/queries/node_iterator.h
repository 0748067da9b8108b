#pragma once

// The node iterator: a counted snapshot of a node list, the internal result of
// every query that yields several nodes. The list is final when the
// constructor returns and holds one reference on every listed node, so scene
// changes made afterwards do not reach it and the nodes stay alive while it
// lives. It takes no lock; one iterator serves one thread at a time.
//
// The dependency order (topoSortNodes) puts every node after the nodes it
// depends on through Node-valued inputs, connections and the elements of
// array and object inputs.

#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_topomap.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/node.h"

#include <atomic>
#include <cstdint>

namespace tq::quelt_sdk::impl {

class Scene;

using NodeList = ds::Vector<interfaces::INode*>;
using NodeGraph = ds::TopoMap<interfaces::INode*>;

class NodeIterator final : public interfaces::INodeIterator {
public:
    // By scene: the scene's nodes in creation order, those of the given types
    // only when types is not empty, or their dependency order.
    NodeIterator(Scene const* scene, StringVector types, bool topoSort);

    // By category: the nodes of one category (categoryNames()), sorted by
    // name or in dependency order; an empty category takes every node, a
    // text outside the table the nodes of no category.
    NodeIterator(NodeList const& nodes, String category, bool topoSort);
    // A literal would otherwise pick the by-list constructor (pointer to bool).
    NodeIterator(NodeList const& nodes, char const* category, bool topoSort)
        : NodeIterator(nodes, String(category), topoSort)
    {
    }

    // By list: the nodes as given, or in dependency order; keepDependencies
    // keeps the nodes the ordering reached beyond the given ones.
    NodeIterator(NodeList const& nodes, bool topoSort, bool keepDependencies);

    NodeIterator(NodeIterator const&) = delete;
    NodeIterator& operator=(NodeIterator const&) = delete;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }

    unsigned long long count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* first() override;
    interfaces::INode* next() override;

    NodeList const& nodes() const noexcept { return m_nodes; }

    // The nine categories and, row by row, the node types each gathers
    // (a node belongs to the first row its type or a base type matches).
    static StringVector const& categoryNames();
    static ds::Vector<StringVector> const& categoryTypes();

private:
    ~NodeIterator() override;
    void takeReferences();

    std::atomic<uint32_t> m_refCount{1};
    NodeList m_nodes;
    int64_t m_position = -1;
};

// The nodes in dependency order, restricted to the given types when types is
// not empty (dependencies of other types still order the result). On a cycle
// an error is logged and the given order comes back, filtered by type.
NodeList topoSortNodes(NodeList nodes, StringVector types);

// Adds what one input depends on to the graph: referenced nodes, the node
// feeding a connection, and the same for every element of an array or object
// input. A node new to the graph has its own inputs examined at once.
void findDependencies(interfaces::IInput* input, NodeGraph& graph);

} // namespace tq::quelt_sdk::impl
