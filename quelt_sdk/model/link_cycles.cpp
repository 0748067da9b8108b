// The cycle check of a batch of links over a numbered copy of the graph.

#include "quelt_sdk/model/link_cycles.h"

#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace tq::quelt_sdk::impl {

namespace {

using interfaces::IInput;
using interfaces::INode;

constexpr std::uint32_t kNone = ~std::uint32_t(0);

// The dependency edges of the reached nodes, numbered: node i reads from
// target[e] for e in [first[i], first[i + 1]); link[e] is the batch link
// the edge is, or kNone for an edge the scene already had.
struct Graph {
    std::vector<INode*> nodes;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> target;
    std::vector<std::uint32_t> link;

    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes.size()); }
};

// Which live link an edge through an input is, by the input and the kind.
struct LinkIndex {
    std::unordered_map<IInput const*, std::uint32_t> connections;
    std::unordered_map<IInput const*, std::uint32_t> references;

    explicit LinkIndex(std::vector<PendingLink> const& links)
    {
        for (std::uint32_t i = 0; i < links.size(); ++i)
            (links[i].reference ? references : connections)[links[i].input] = i;
    }

    std::uint32_t find(IInput const* input, bool reference) const
    {
        auto const& map = reference ? references : connections;
        auto const it = map.find(input);
        return it == map.end() ? kNone : it->second;
    }
};

// Numbers the nodes reached upstream from the links' nodes, in the order
// they are reached, with their edges. The inputs of a node are followed as
// collectDependencies follows them: children of arrays and objects, the
// node an input refers to, the node of the output feeding it.
Graph copyGraph(std::vector<PendingLink> const& links, LinkIndex const& index)
{
    Graph graph;
    std::unordered_map<INode*, std::uint32_t> number;
    auto reach = [&](INode* node) {
        auto const [it, added] = number.emplace(node, graph.size());
        if (added)
            graph.nodes.push_back(node);
        return it->second;
    };
    for (PendingLink const& link : links)
        if (INode* node = link.input ? link.input->node() : nullptr)
            reach(node);

    std::vector<IInput*> inputs;
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        graph.first.push_back(static_cast<std::uint32_t>(graph.target.size()));
        INode* const node = graph.nodes[i];
        auto edge = [&](INode* to, IInput const* via, bool reference) {
            if (!to)
                return;
            std::uint32_t const t = reach(to);
            graph.target.push_back(t);
            graph.link.push_back(index.find(via, reference));
        };
        inputs.clear();
        for (unsigned long long k = 0, n = node->inputCount(); k < n; ++k)
            if (IInput* input = node->inputAt(k))
                inputs.push_back(input);
        while (!inputs.empty()) {
            IInput* const input = inputs.back();
            inputs.pop_back();
            AttrType const type = input->type();
            if (type == AttrType::Array || type == AttrType::Object) {
                for (unsigned long long k = 0, n = input->inputCount(); k < n; ++k)
                    if (IInput* child = input->inputAt(k))
                        inputs.push_back(child);
            } else if (type == AttrType::Node) {
                INode* referenced = nullptr;
                if (input->getNode(referenced, false, nullptr) && referenced != node)
                    edge(referenced, input, true);
            }
            if (interfaces::IOutput* output = input->output()) {
                INode* const from = output->node();
                if (from != node)
                    edge(from, input, false);
            }
        }
    }
    graph.first.push_back(static_cast<std::uint32_t>(graph.target.size()));
    return graph;
}

// Depth-first walks over the graph, without recursion: a chain of 100,000
// nodes is 100,000 levels deep.
class Walker {
public:
    explicit Walker(Graph const& graph) : m_graph(graph), m_colour(graph.size(), kWhite) {}

    // Whether the edges `keep` keeps among the `members` form a cycle; the
    // walk never leaves the members (`keep` must not lead elsewhere).
    template <class Keep>
    bool hasCycle(std::vector<std::uint32_t> const& members, Keep const& keep)
    {
        for (std::uint32_t v : members)
            m_colour[v] = kWhite;
        for (std::uint32_t root : members) {
            if (m_colour[root] != kWhite)
                continue;
            m_colour[root] = kGrey;
            m_stack.push_back({root, m_graph.first[root]});
            while (!m_stack.empty()) {
                std::uint32_t const v = m_stack.back().first;
                std::uint32_t const e = m_stack.back().second;
                ++m_steps;
                if (e == m_graph.first[v + 1]) {
                    m_colour[v] = kBlack;
                    m_stack.pop_back();
                    continue;
                }
                ++m_stack.back().second;
                if (!keep(e))
                    continue;
                std::uint32_t const w = m_graph.target[e];
                if (m_colour[w] == kGrey) {
                    m_stack.clear();
                    return true;
                }
                if (m_colour[w] == kWhite) {
                    m_colour[w] = kGrey;
                    m_stack.push_back({w, m_graph.first[w]});
                }
            }
        }
        return false;
    }

    // Whether `to` can be reached from `from` along the edges `keep` keeps.
    template <class Keep>
    bool reaches(std::uint32_t from, std::uint32_t to, Keep const& keep)
    {
        m_seen.assign(m_graph.size(), false);
        m_steps += m_graph.size();
        std::vector<std::uint32_t> next{from};
        m_seen[from] = true;
        while (!next.empty()) {
            std::uint32_t const v = next.back();
            next.pop_back();
            if (v == to)
                return true;
            for (std::uint32_t e = m_graph.first[v]; e < m_graph.first[v + 1]; ++e) {
                ++m_steps;
                std::uint32_t const w = m_graph.target[e];
                if (keep(e) && !m_seen[w]) {
                    m_seen[w] = true;
                    next.push_back(w);
                }
            }
        }
        return false;
    }

    std::uint64_t steps() const { return m_steps; }

private:
    static constexpr std::uint8_t kWhite = 0; // not reached
    static constexpr std::uint8_t kGrey = 1;  // on the walk's path
    static constexpr std::uint8_t kBlack = 2; // done: reaches no cycle

    Graph const& m_graph;
    std::vector<std::uint8_t> m_colour;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_stack; // node, next edge
    std::vector<bool> m_seen;
    std::uint64_t m_steps = 0;
};

// The strongly connected part of every node (Tarjan's, without recursion).
std::vector<std::uint32_t> partsOf(Graph const& graph)
{
    std::uint32_t const n = graph.size();
    std::vector<std::uint32_t> order(n, kNone);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<std::uint32_t> part(n, kNone);
    std::vector<std::uint32_t> open; // reached, part not yet known
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    std::uint32_t counter = 0;
    std::uint32_t parts = 0;
    auto enter = [&](std::uint32_t v) {
        order[v] = low[v] = counter++;
        open.push_back(v);
        calls.push_back({v, graph.first[v]});
    };
    for (std::uint32_t root = 0; root < n; ++root) {
        if (order[root] != kNone)
            continue;
        enter(root);
        while (!calls.empty()) {
            std::uint32_t const v = calls.back().first;
            std::uint32_t const e = calls.back().second;
            if (e < graph.first[v + 1]) {
                ++calls.back().second;
                std::uint32_t const w = graph.target[e];
                if (order[w] == kNone)
                    enter(w);
                else if (part[w] == kNone)
                    low[v] = std::min(low[v], order[w]);
                continue;
            }
            calls.pop_back();
            if (!calls.empty())
                low[calls.back().first] = std::min(low[calls.back().first], low[v]);
            if (low[v] != order[v])
                continue;
            std::uint32_t w = kNone;
            do {
                w = open.back();
                open.pop_back();
                part[w] = parts;
            } while (w != v);
            ++parts;
        }
    }
    return part;
}

// The links of one cyclic part, in their order, decided one after another.
class PartJudge {
public:
    PartJudge(Graph const& graph, Walker& walker, std::vector<std::uint32_t> const& members,
              std::vector<std::uint32_t> const& part)
        : m_graph(graph), m_walker(walker), m_members(members), m_part(part), m_self(part[members.front()])
    {
        for (std::uint32_t v : members)
            for (std::uint32_t e = graph.first[v]; e < graph.first[v + 1]; ++e)
                if (inside(e) && graph.link[e] != kNone)
                    m_edges.push_back({graph.link[e], e, v});
        std::sort(m_edges.begin(), m_edges.end(), [](Edge const& a, Edge const& b) { return a.link < b.link; });
        for (std::uint32_t r = 0; r < m_edges.size(); ++r)
            m_rank.emplace(m_edges[r].link, r);
        m_accepted.assign(m_edges.size(), false);
    }

    // Decides the links; those left when the walks pass `budget` steps go
    // to `unchecked`.
    void judge(std::uint64_t budget, std::vector<std::uint32_t>& refused, std::vector<std::uint32_t>& unchecked)
    {
        // The scene's own edges hold a cycle already (a damaged scene): a
        // link is refused when its target reaches its source, one by one.
        bool const oneByOne = cyclicUpTo(0);
        std::uint32_t const count = static_cast<std::uint32_t>(m_edges.size());
        while (m_decided < count) {
            if (m_walker.steps() > budget) {
                for (std::uint32_t r = m_decided; r < count; ++r)
                    unchecked.push_back(m_edges[r].link);
                return;
            }
            if (oneByOne) {
                Edge const& edge = m_edges[m_decided];
                bool const closes = m_walker.reaches(m_graph.target[edge.edge], edge.source,
                                                     [&](std::uint32_t e) { return kept(e, m_decided); });
                if (closes)
                    refused.push_back(edge.link);
                m_accepted[m_decided++] = !closes;
                continue;
            }
            if (!cyclicUpTo(count)) {
                std::fill(m_accepted.begin() + m_decided, m_accepted.end(), true);
                return;
            }
            // Up to `low` no cycle, up to `high` one: gallop, then halve.
            std::uint32_t low = m_decided;
            std::uint32_t high = count;
            for (std::uint32_t step = 1; m_decided + step < high; step *= 2) {
                if (cyclicUpTo(m_decided + step)) {
                    high = m_decided + step;
                    break;
                }
                low = m_decided + step;
            }
            while (high - low > 1) {
                std::uint32_t const middle = low + (high - low) / 2;
                (cyclicUpTo(middle) ? high : low) = middle;
            }
            // The link of rank high - 1 closes the first cycle.
            std::fill(m_accepted.begin() + m_decided, m_accepted.begin() + (high - 1), true);
            refused.push_back(m_edges[high - 1].link);
            m_decided = high;
        }
    }

private:
    struct Edge {
        std::uint32_t link;
        std::uint32_t edge;
        std::uint32_t source;
    };

    bool inside(std::uint32_t e) const { return m_part[m_graph.target[e]] == m_self; }

    // Whether the edge counts: the scene's own, an accepted link, or an
    // undecided one of a rank below `upTo`.
    bool kept(std::uint32_t e, std::uint32_t upTo) const
    {
        if (!inside(e))
            return false;
        std::uint32_t const link = m_graph.link[e];
        if (link == kNone)
            return true;
        std::uint32_t const rank = m_rank.at(link);
        return rank < m_decided ? bool(m_accepted[rank]) : rank < upTo;
    }

    bool cyclicUpTo(std::uint32_t upTo)
    {
        return m_walker.hasCycle(m_members, [&](std::uint32_t e) { return kept(e, upTo); });
    }

    Graph const& m_graph;
    Walker& m_walker;
    std::vector<std::uint32_t> const& m_members;
    std::vector<std::uint32_t> const& m_part;
    std::uint32_t m_self;
    std::vector<Edge> m_edges; // the part's links, in their order
    std::unordered_map<std::uint32_t, std::uint32_t> m_rank; // link -> place in m_edges
    std::vector<bool> m_accepted;
    std::uint32_t m_decided = 0;
};

} // namespace

CycleVerdict judgeLinks(std::vector<PendingLink> const& links, std::uint64_t budget)
{
    CycleVerdict verdict;
    if (links.empty())
        return verdict;
    LinkIndex const index(links);
    Graph const graph = copyGraph(links, index);
    Walker walker(graph);

    std::vector<std::uint32_t> everyone(graph.size());
    for (std::uint32_t v = 0; v < graph.size(); ++v)
        everyone[v] = v;
    if (!walker.hasCycle(everyone, [](std::uint32_t) { return true; })) {
        verdict.steps = walker.steps();
        return verdict;
    }

    // A part of one node has no cycle: edges to itself are never made.
    std::vector<std::uint32_t> const part = partsOf(graph);
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> members;
    for (std::uint32_t v = 0; v < graph.size(); ++v)
        members[part[v]].push_back(v);
    std::vector<std::vector<std::uint32_t> const*> cyclic;
    for (auto const& [id, nodes] : members)
        if (nodes.size() > 1)
            cyclic.push_back(&nodes);
    // In the order of their first node, so that a read goes the same way
    // every time.
    std::sort(cyclic.begin(), cyclic.end(), [](auto const* a, auto const* b) { return a->front() < b->front(); });

    std::uint64_t const allowed = walker.steps() + budget;
    for (std::vector<std::uint32_t> const* nodes : cyclic) {
        std::size_t const before = verdict.unchecked.size();
        PartJudge judge(graph, walker, *nodes, part);
        judge.judge(allowed, verdict.refused, verdict.unchecked);
        if (verdict.unchecked.size() != before)
            verdict.uncheckedNodes += nodes->size();
    }
    std::sort(verdict.refused.begin(), verdict.refused.end());
    std::sort(verdict.unchecked.begin(), verdict.unchecked.end());
    verdict.steps = walker.steps();
    return verdict;
}

} // namespace tq::quelt_sdk::impl
