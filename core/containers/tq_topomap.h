#pragma once

// A dependency graph with a depth-first topological visit. One instantiation
// orders node-type names (each type after its bases), another orders scene
// nodes (each node after the nodes its inputs reach).
//
// The graph keeps its nodes in insertion order, and that order breaks every
// tie: each depth-first tree starts at the first node not yet visited, and the
// dependencies of a node are visited in node order, not in the order its edges
// were added. Two runs over graphs built the same way give the same order.
//
// Dependencies are stored as values, not addresses: the node vector grows by
// reallocation, so a Node* is valid only until the next node is added, and a
// node is found again through find(). Nodes are never removed.

#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_vector.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace tq::ds {

template <class T>
class TopoMap {
public:
    static constexpr uint32_t kUnvisited = 0;
    static constexpr uint32_t kVisiting = 1;
    static constexpr uint32_t kDone = 2;
    static constexpr uint64_t npos = ~uint64_t(0);

    struct Node {
        T value{};
        // Direct dependencies in the order they were added: never the node's
        // own value, never one value twice.
        Vector<T> dependencies;
        uint32_t mark = kUnvisited;

        bool dependsOn(Node const* other) const { return other && dependencies.contains(other->value); }

        // For a caller holding a node: scans the node's list for a repeat.
        // The graph's own edges go through addEdge, which keeps them in a
        // set instead.
        bool addDependency(Node const* other)
        {
            if (!other || other->value == value || dependsOn(other))
                return false;
            dependencies.push_back(other->value);
            return true;
        }
    };

    TopoMap() = default;

    uint64_t size() const noexcept { return m_nodes.size(); }
    bool empty() const noexcept { return m_nodes.empty(); }
    Vector<Node> const& nodes() const noexcept { return m_nodes; }
    Node& at(uint64_t index) noexcept { return m_nodes[index]; }
    Node const& at(uint64_t index) const noexcept { return m_nodes[index]; }

    // Index of the node holding value, npos when there is none.
    uint64_t indexOf(T const& value) const
    {
        auto const it = m_head.find(hashOf(value));
        if (it == m_head.end())
            return npos;
        for (uint64_t i = it->second; i != npos; i = m_chain[i]) {
            if (m_nodes[i].value == value)
                return i;
        }
        return npos;
    }

    Node* find(T const& value)
    {
        uint64_t const i = indexOf(value);
        return i == npos ? nullptr : &m_nodes[i];
    }

    Node const* find(T const& value) const { return const_cast<TopoMap*>(this)->find(value); }

    bool contains(T const& value) const { return indexOf(value) != npos; }

    // Appends a node without dependencies unless one holds the value already.
    void addNode(T const& value) { insert(value); }

    // Adds from's node, then to's node, where missing, and makes from depend
    // on to. False for an edge from a value to itself or a repeated edge.
    // A repeat is found in the graph's set of edges, not by scanning the
    // node's list: a transform with 100,000 children would otherwise compare
    // each new child with all before it.
    bool addEdge(T const& from, T const& to)
    {
        uint64_t const f = insert(from);
        uint64_t const t = insert(to);
        if (f == t || !m_edges.insert(Edge{f, t}).second)
            return false;
        m_nodes[f].dependencies.push_back(m_nodes[t].value);
        return true;
    }

    // The depth-first step: a node at mark 1 met again closes a cycle. A node
    // whose visit is cut short by a cycle keeps mark 1 and is not appended.
    void visit(Node* node, Vector<T>& order, bool& cycle)
    {
        if (!node || node->mark == kDone)
            return;
        if (node->mark == kVisiting) {
            cycle = true;
            return;
        }
        node->mark = kVisiting;
        // The nodes this one depends on, in node order. Sorting their indices
        // gives the same sequence as scanning the whole graph for them, without
        // a scan per node.
        Vector<uint64_t> next;
        next.reserve(node->dependencies.size());
        for (T const& dep : node->dependencies) {
            uint64_t const i = indexOf(dep);
            if (i != npos)
                next.push_back(i);
        }
        std::sort(next.begin(), next.end());
        for (uint64_t i : next) {
            visit(&m_nodes[i], order, cycle);
            if (cycle)
                return;
        }
        node->mark = kDone;
        order.push_back(node->value);
    }

    // The ordering pass: appends every value after all values it depends on,
    // or stops at the first cycle with the flag set and order holding what was
    // completed by then. Every mark is 0 again afterwards, so the graph can be
    // ordered again.
    void topoOrder(Vector<T>& order, bool& cycle)
    {
        cycle = false;
        for (uint64_t i = 0; i < m_nodes.size() && !cycle; ++i) {
            if (m_nodes[i].mark == kUnvisited)
                visit(&m_nodes[i], order, cycle);
        }
        resetMarks();
    }

    void resetMarks() noexcept
    {
        for (Node& node : m_nodes)
            node.mark = kUnvisited;
    }

    // Appends every direct and indirect dependency of node that out does not
    // hold yet: each direct dependency, then its own dependencies (pre-order,
    // in list order). A node already walked in this call has nothing left to
    // add and is not walked again; a node met again on the current path (a
    // cycle) is not entered, so a cyclic graph cannot recurse without end.
    void getDependencies(Node const* node, Vector<T>& out) const
    {
        if (!node)
            return;
        Vector<uint8_t> state(m_nodes.size(), true, uint8_t(0));
        uint64_t const i = static_cast<uint64_t>(node - m_nodes.begin());
        if (i < m_nodes.size())
            state[i] = 1;
        // What out holds, to test in constant time: a node of many
        // dependencies would otherwise scan out once for each.
        std::unordered_set<T, ValueHash> listed(out.begin(), out.end());
        collect(*node, out, listed, state);
    }

    void clear() noexcept
    {
        m_nodes.clear();
        m_chain.clear();
        m_head.clear();
        m_edges.clear();
    }

private:
    // Pointers hash to their own value: distinct pointers never share an
    // index slot. Anything else takes the key hash of the hash map.
    static uint64_t hashOf(T const& value) noexcept
    {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
        else
            return keyHash(value);
    }

    struct ValueHash {
        size_t operator()(T const& value) const noexcept { return static_cast<size_t>(hashOf(value)); }
    };

    // An edge by the indices of its nodes: from depends on to.
    struct Edge {
        uint64_t from;
        uint64_t to;
        bool operator==(Edge const& other) const noexcept { return from == other.from && to == other.to; }
    };
    struct EdgeHash {
        size_t operator()(Edge const& e) const noexcept
        {
            return static_cast<size_t>(e.from * 0x9E3779B97F4A7C15ull ^ e.to);
        }
    };

    uint64_t insert(T const& value)
    {
        uint64_t const h = hashOf(value);
        auto const it = m_head.find(h);
        if (it != m_head.end()) {
            for (uint64_t i = it->second; i != npos; i = m_chain[i]) {
                if (m_nodes[i].value == value)
                    return i;
            }
        }
        Node node;
        node.value = value;
        uint64_t const index = m_nodes.size();
        m_nodes.push_back(node);
        // New nodes join the front of their chain; values are unique, so the
        // chain order never decides which node a value finds.
        m_chain.push_back(it != m_head.end() ? it->second : npos);
        m_head[h] = index;
        return index;
    }

    void collect(Node const& node, Vector<T>& out, std::unordered_set<T, ValueHash>& listed,
                 Vector<uint8_t>& state) const
    {
        for (T const& dep : node.dependencies) {
            if (listed.insert(dep).second)
                out.push_back(dep);
            uint64_t const i = indexOf(dep);
            if (i == npos || state[i] != 0)
                continue;
            state[i] = 1;
            collect(m_nodes[i], out, listed, state);
            state[i] = 2;
        }
    }

    Vector<Node> m_nodes;
    // The lookup index: the newest node of each hash, and for every node the
    // next older node with the same hash. A graph can hold every node of a
    // large scene, where a linear scan per lookup would make ordering
    // quadratic; the fixed-bucket HashMap would degrade the same way.
    Vector<uint64_t> m_chain;
    std::unordered_map<uint64_t, uint64_t> m_head;
    // Every edge added, for addEdge's test of a repeat.
    std::unordered_set<Edge, EdgeHash> m_edges;
};

} // namespace tq::ds
