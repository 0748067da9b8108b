/*
 * Collects scene nodes into a fixed list, filtered by type or category and optionally put in
 * dependency order, and hands them out through a cursor. The ordering fills a graph by mutual
 * recursion: findDependencies looks at one input, link adds the node behind it and examines that
 * node's inputs in turn. Whichever constructor runs, it settles the list first and then takes the
 * references that the destructor gives back.
 */
#include "quelt_sdk/scene/queries/node_iterator.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/scene/scene.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

namespace {

// An empty type list means no filter, so every node passes.
bool passesTypes(INode* node, StringVector const& types)
{
    return types.empty() || node->isTypeOfAny(types);
}

// Adds node's entry when it is new (examining its inputs at once), then the
// edge from the owner to it.
void link(INode* owner, INode* node, NodeGraph& graph)
{
    // The node enters the graph before its inputs are examined. A cycle that leads back to it
    // finds it present and adds only an edge, which ends the recursion.
    if (!graph.contains(node)) {
        graph.addNode(node);
        for (uint64_t i = 0, n = node->inputCount(); i < n; ++i)
            findDependencies(node->inputAt(i), graph);
    }
    // Needed for a known node too: when two materials share one texture, the second adds no node
    // but still needs its own edge to be ordered after it.
    graph.addEdge(owner, node);
}

// Null entries must go because takeReferences and the destructor call through every pointer
// unchecked.
NodeList withoutNulls(NodeList const& nodes)
{
    NodeList out;
    out.reserve(nodes.size());
    for (INode* node : nodes) {
        if (node)
            out.push_back(node);
    }
    return out;
}

} // namespace

// ---- Dependency order -------------------------------------------------------------

void findDependencies(IInput* input, NodeGraph& graph)
{
    if (!input)
        return;
    INode* owner = input->node();
    if (!owner)
        return;
    AttrType const type = input->type();
    if (type == AttrType::Array || type == AttrType::Object) {
        for (uint64_t i = 0, n = input->inputCount(); i < n; ++i)
            findDependencies(input->inputAt(i), graph);
    } else if (type == AttrType::Node) {
        INode* referenced = nullptr;
        // Reads the stored reference without evaluating a connection; the node feeding a
        // connection is picked up separately below.
        if (input->getNode(referenced, false, nullptr) && referenced)
            link(owner, referenced, graph);
    }
    // Tested whatever the input's type, so a plain number fed by another node's output also
    // creates a dependency, and an array can add both its elements and its own feeder.
    if (input->connected()) {
        if (interfaces::IOutput* output = input->output()) {
            if (INode* feeder = output->node())
                link(owner, feeder, graph);
        }
    }
}

NodeList topoSortNodes(NodeList nodes, StringVector types)
{
    NodeGraph graph;
    for (INode* node : nodes) {
        // A node already reached as a dependency of an earlier one had its inputs examined by
        // link, so it is skipped. The type filter limits only the starting nodes here; link
        // follows dependencies of any type.
        if (!node || !passesTypes(node, types) || graph.contains(node))
            continue;
        graph.addNode(node);
        for (uint64_t i = 0, n = node->inputCount(); i < n; ++i)
            findDependencies(node->inputAt(i), graph);
    }

    NodeList order;
    bool cycle = false;
    graph.topoOrder(order, cycle);

    // The fallback list is the caller's own, so unlike the graph's order it can still hold nulls
    // and duplicates.
    NodeList const& source = cycle ? nodes : order;
    if (cycle)
        logError("Dependency cycle detected, failure to link nodes may occur.");
    NodeList result;
    result.reserve(source.size());
    for (INode* node : source) {
        // Filters again because link may have brought in nodes of other types.
        if (node && passesTypes(node, types))
            result.push_back(node);
    }
    return result;
}

// ---- Categories --------------------------------------------------------------------

StringVector const& NodeIterator::categoryNames()
{
    static StringVector const names = {"environment", "camera", "light",    "geometry", "material",
                                       "texture",     "maths",  "path",     "pass"};
    return names;
}

ds::Vector<StringVector> const& NodeIterator::categoryTypes()
{
    // Row i belongs to name i of categoryNames(), so both tables must change together. Row order
    // matters as well, since the first matching row claims a node.
    static ds::Vector<StringVector> const types = {
        StringVector{"environment", "location", "dateTime", "groundPlane"},
        StringVector{"camera", "lens", "region", "sensor", "lensFilter", "tonemapping"},
        StringVector{"light"},
        StringVector{"xform", "geometry", "renderFlags", "modifier"},
        StringVector{"material", "layer", "thinFilm", "scattering", "filterCaustics", "emitterProjector", "spectrum",
                     "bevel"},
        StringVector{"texture"},
        StringVector{"maths", "texform"},
        StringVector{"path", "dir"},
        StringVector{"renderPass"},
    };
    return types;
}

// ---- Construction ------------------------------------------------------------------

NodeIterator::NodeIterator(Scene const* scene, StringVector types, bool topoSort)
{
    if (scene) {
        NodeList const& all = scene->nodeList();
        if (topoSort) {
            m_nodes = topoSortNodes(all, types);
        } else {
            for (INode* node : all) {
                if (node && passesTypes(node, types))
                    m_nodes.push_back(node);
            }
        }
    }
    takeReferences();
}

NodeIterator::NodeIterator(NodeList const& nodes, String category, bool topoSort)
{
    if (category.isEmpty()) {
        m_nodes = topoSort ? topoSortNodes(nodes, StringVector()) : withoutNulls(nodes);
        takeReferences();
        return;
    }

    StringVector const& names = categoryNames();
    ds::Vector<StringVector> const& rows = categoryTypes();
    uint64_t const wanted = names.find(category);

    // Only the wanted group is kept: a node goes to the first row it matches,
    // and to the "other" group when it matches none. A category of the table
    // that no node falls into yields nothing.
    NodeList group;
    for (INode* node : nodes) {
        if (!node)
            continue;
        uint64_t row = names.size();
        for (uint64_t r = 0; r < rows.size(); ++r) {
            if (node->isTypeOfAny(rows[r])) {
                row = r;
                break;
            }
        }
        // With nine names, "camera" wants row 1, while an unknown category wants 9, the value row
        // keeps when nothing matched.
        if (row == (wanted == StringVector::npos ? names.size() : wanted))
            group.push_back(node);
    }

    if (topoSort) {
        m_nodes = topoSortNodes(group, StringVector());
    } else {
        // Names are unique within a scene, so the order is total.
        ds::Vector<std::pair<String, INode*>> named;
        named.reserve(group.size());
        for (INode* node : group)
            named.push_back({node->id(), node});
        std::sort(named.begin(), named.end(),
                  [](auto const& a, auto const& b) { return a.first < b.first; });
        m_nodes.reserve(named.size());
        for (auto const& entry : named)
            m_nodes.push_back(entry.second);
    }
    takeReferences();
}

NodeIterator::NodeIterator(NodeList const& nodes, bool topoSort, bool keepDependencies)
{
    if (!topoSort) {
        m_nodes = withoutNulls(nodes);
    } else if (keepDependencies) {
        m_nodes = topoSortNodes(nodes, StringVector());
    } else {
        // On a cycle the sort returns the given nodes themselves, so this filter then drops
        // nothing.
        std::unordered_set<INode*> const given(nodes.begin(), nodes.end());
        for (INode* node : topoSortNodes(nodes, StringVector())) {
            if (given.count(node))
                m_nodes.push_back(node);
        }
    }
    takeReferences();
}

// Must run once, after m_nodes is final: the destructor releases one reference per entry, so a
// node listed twice is counted twice both ways.
void NodeIterator::takeReferences()
{
    for (INode* node : m_nodes)
        node->incRef();
}

NodeIterator::~NodeIterator()
{
    for (INode* node : m_nodes)
        node->decRef();
}

// ---- Walking -----------------------------------------------------------------------

bool NodeIterator::contains(INode* node) const
{
    return m_nodes.contains(node);
}

INode* NodeIterator::first()
{
    if (m_nodes.empty())
        return nullptr;
    m_position = 0;
    return m_nodes[0];
}

INode* NodeIterator::next()
{
    // The cursor starts at -1, so next() works without first(). With two nodes it yields node 0,
    // node 1, then null, and resets, so a further call starts again at node 0.
    int64_t const following = m_position + 1;
    if (following >= static_cast<int64_t>(m_nodes.size())) {
        m_position = -1;
        return nullptr;
    }
    m_position = following;
    return m_nodes[static_cast<uint64_t>(following)];
}

} // namespace tq::quelt_sdk::impl
