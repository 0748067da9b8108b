#include "quelt_sdk/import/collada_hierarchy_check.h"

#include "quelt_sdk/import/collada_xml_tags.h"
#include "quelt_sdk/import/saturating.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

using Index = std::uint32_t;

constexpr Index noNode = std::numeric_limits<Index>::max();
// Ids are compared whole: two that share a long start are still two.
constexpr std::size_t wholeValues = std::numeric_limits<std::size_t>::max();
// A node's id is shown in a message up to this length.
constexpr std::size_t shownIdLength = 64;
// Assimp names a visual scene without a name so, and finds it by that name.
constexpr char const* unnamedScene = "Scene";

// A node as Assimp's parser keeps it: its id and name, its parent, and the
// end of its subtree in the order the parser meets nodes, which puts every
// node's subtree right after it.
struct ParsedNode {
    std::string id;
    std::string name;
    Index parent = noNode;
    Index end = 0;
};

// An <instance_node>'s url, without its '#', and the node it is in.
struct Instance {
    Index owner = 0;
    std::string url;
};

struct ParsedFile {
    std::vector<ParsedNode> nodes;
    std::vector<Instance> instances;
    // The node library: visual scenes and the nodes of <library_nodes> by
    // id, a later one of an id in the place of the earlier.
    std::unordered_map<std::string, Index> library;
    Index root = noNode;       // the visual scene <scene> instantiates
    bool refused = false;      // Assimp's parser throws on the file
    std::uint64_t nesting = 0; // the most levels of <node> elements it reads
};

// Where an element is, as far as Assimp's parser looks at it.
enum class Place : unsigned char {
    other,
    collada,      // the document's first <COLLADA>
    visualScenes, // <library_visual_scenes> in it
    visualScene,  // <visual_scene> in that: a node of the library
    nodeLibrary,  // <library_nodes> in <COLLADA>
    node,         // <node> in a visual scene, the node library or a node
    scene,        // <scene> in <COLLADA>
};

struct Open {
    Place place = Place::other;
    Index node = noNode;
    std::uint64_t depth = 0; // levels of <node> elements down to this one
};

std::string attributeOr(XmlTags::Tag const& tag, char const* name, std::string fallback)
{
    std::string const* const value = tag.attribute(name);
    return value ? *value : fallback;
}

// Assimp's parser reads its structure from the elements of <COLLADA> in
// order, and the nodes from the elements right below a visual scene, the
// node library or a node: elements anywhere else hold none for it.
class Parser {
public:
    explicit Parser(ParsedFile& file) : file(file) {}

    // False once Assimp's parser would have thrown.
    bool take(XmlTags::Tag const& tag)
    {
        if (tag.closing) {
            if (!open.empty())
                close();
            return true;
        }
        Open const here = placeOf(tag);
        if (file.refused)
            return false;
        if (here.node != noNode)
            file.nesting = std::max(file.nesting, here.depth);
        open.push_back(here);
        if (tag.selfClosing)
            close();
        return true;
    }

    // The file may end before its elements do.
    void finish()
    {
        while (!open.empty())
            close();
    }

private:
    void close()
    {
        if (open.back().node != noNode)
            file.nodes[open.back().node].end = static_cast<Index>(file.nodes.size());
        open.pop_back();
    }

    Index add(std::string id, std::string name, Index parent)
    {
        auto const at = static_cast<Index>(file.nodes.size());
        file.nodes.push_back(ParsedNode{std::move(id), std::move(name), parent, at + 1});
        return at;
    }

    Open placeOf(XmlTags::Tag const& tag)
    {
        Open const parent = open.empty() ? Open{} : open.back();
        switch (parent.place) {
        case Place::other:
            if (open.empty() && tag.name == "COLLADA" && !colladaMet) {
                colladaMet = true;
                return {Place::collada};
            }
            return {};
        case Place::collada:
            if (tag.name == "library_visual_scenes")
                return {Place::visualScenes};
            if (tag.name == "library_nodes")
                return {Place::nodeLibrary};
            if (tag.name == "scene")
                return {Place::scene};
            return {};
        case Place::visualScenes:
            if (tag.name == "visual_scene") {
                Index const scene = add(attributeOr(tag, "id", ""), attributeOr(tag, "name", unnamedScene), noNode);
                file.library[file.nodes[scene].id] = scene;
                return {Place::visualScene, scene, 0};
            }
            return {};
        case Place::nodeLibrary:
            if (tag.name == "node") {
                Index const node = add(attributeOr(tag, "id", ""), attributeOr(tag, "name", ""), noNode);
                file.library[file.nodes[node].id] = node;
                return {Place::node, node, 1};
            }
            return {};
        case Place::visualScene:
        case Place::node:
            if (tag.name == "node")
                return {Place::node, add(attributeOr(tag, "id", ""), attributeOr(tag, "name", ""), parent.node),
                        parent.depth + 1};
            // A url that is no local reference is logged and passed over.
            if (tag.name == "instance_node") {
                std::string const url = attributeOr(tag, "url", "");
                if (!url.empty() && url[0] == '#')
                    file.instances.push_back(Instance{parent.node, url.substr(1)});
            }
            return {};
        case Place::scene:
            if (tag.name == "instance_visual_scene")
                instantiate(attributeOr(tag, "url", ""));
            return {};
        }
        return {};
    }

    // The parser looks the visual scene up at once, among the nodes read
    // so far, and throws on a second one, on a url that is no local
    // reference and on one it cannot find.
    void instantiate(std::string const& url)
    {
        auto const found = url.empty() || url[0] != '#' ? file.library.end() : file.library.find(url.substr(1));
        if (file.root != noNode || found == file.library.end()) {
            file.refused = true;
            return;
        }
        file.root = found->second;
    }

    ParsedFile& file;
    std::vector<Open> open;
    bool colladaMet = false;
};

std::optional<ParsedFile> parsedFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || !isColladaFile(path, in))
        return std::nullopt;
    ParsedFile file;
    Parser parser(file);
    XmlTags tags(*in.rdbuf(), wholeValues);
    XmlTags::Tag tag;
    while (tags.next(tag) && parser.take(tag)) {
        // Past this many nodes an index would not fit; no file holds them.
        if (file.nodes.size() >= noNode)
            return std::nullopt;
    }
    parser.finish();
    return file;
}

// Every node's successors as Assimp's builder visits them: its children,
// then the nodes its instances resolve to.
struct Graph {
    std::vector<std::size_t> first; // each node's successors start here
    std::vector<Index> next;
};

// Assimp resolves an instance's url in the node library first and, where it
// is not there, takes the first node of the visual scene's own tree (its
// instances not followed) whose name or id is the url; a url it still
// cannot resolve is logged and passed over.
Graph graphOf(ParsedFile const& file)
{
    std::unordered_map<std::string, Index> inScene;
    for (Index n = file.root; n < file.nodes[file.root].end; ++n) {
        inScene.emplace(file.nodes[n].name, n);
        inScene.emplace(file.nodes[n].id, n);
    }
    std::vector<std::pair<Index, Index>> edges;
    edges.reserve(file.nodes.size() + file.instances.size());
    for (Index n = 0; n < file.nodes.size(); ++n)
        if (file.nodes[n].parent != noNode)
            edges.emplace_back(file.nodes[n].parent, n);
    for (Instance const& instance : file.instances) {
        auto const inLibrary = file.library.find(instance.url);
        auto const byName = inScene.find(instance.url);
        if (inLibrary != file.library.end())
            edges.emplace_back(instance.owner, inLibrary->second);
        else if (byName != inScene.end())
            edges.emplace_back(instance.owner, byName->second);
    }
    Graph g;
    g.first.assign(file.nodes.size() + 1, 0);
    for (auto const& edge : edges)
        ++g.first[edge.first + 1];
    for (std::size_t i = 1; i < g.first.size(); ++i)
        g.first[i] += g.first[i - 1];
    g.next.resize(edges.size());
    std::vector<std::size_t> filled(g.first.begin(), g.first.end() - 1);
    for (auto const& edge : edges)
        g.next[filled[edge.first]++] = edge.second;
    return g;
}

enum class Mark : unsigned char { unseen, onPath, done };

std::string shownId(ParsedNode const& node)
{
    std::string const& id = !node.id.empty() ? node.id : node.name;
    if (id.empty())
        return "without an id";
    return "'" + id.substr(0, shownIdLength) + (id.size() > shownIdLength ? "...'" : "'");
}

} // namespace

ColladaHierarchy colladaHierarchy(std::string const& path)
{
    ColladaHierarchy result;
    std::optional<ParsedFile> const file = parsedFile(path);
    if (!file)
        return result;
    result.depth = file->nesting;
    if (file->refused || file->root == noNode)
        return result;
    result.scene = true;
    Graph const g = graphOf(*file);

    // Depth first from the visual scene on a stack of its own: a node met
    // while it is still on the path is a cycle. A node is done once all
    // below it are, and the copies Assimp makes of it are the same on every
    // path, so each is counted once, however many paths reach it.
    std::size_t const count = file->nodes.size();
    std::vector<Mark> marks(count, Mark::unseen);
    std::vector<std::uint64_t> made(count, 0);
    std::vector<std::uint64_t> height(count, 0);
    std::vector<std::pair<Index, std::size_t>> walk{{file->root, g.first[file->root]}};
    marks[file->root] = Mark::onPath;
    while (!walk.empty()) {
        auto& [node, at] = walk.back();
        if (at < g.first[node + 1]) {
            Index const next = g.next[at++];
            if (marks[next] == Mark::onPath) {
                result.cycle = true;
                result.cycleNode = shownId(file->nodes[next]);
                return result;
            }
            if (marks[next] == Mark::unseen) {
                marks[next] = Mark::onPath;
                walk.emplace_back(next, g.first[next]);
            }
            continue;
        }
        // Assimp makes one node for this one and a whole copy of each of
        // its successors below it.
        std::uint64_t nodes = 1;
        for (std::size_t e = g.first[node]; e < g.first[node + 1]; ++e) {
            nodes = saturatingAdd(nodes, made[g.next[e]]);
            height[node] = std::max(height[node], height[g.next[e]] + 1);
        }
        made[node] = nodes;
        marks[node] = Mark::done;
        ++result.nodes;
        walk.pop_back();
    }
    result.made = made[file->root];
    result.depth = std::max(result.depth, height[file->root]);
    return result;
}

std::string colladaHierarchyProblem(std::string const& path)
{
    ColladaHierarchy const found = colladaHierarchy(path);
    if (found.cycle)
        return "its Collada nodes are instanced in a cycle (node " + found.cycleNode +
               " is below itself), which would overflow the stack of Assimp's Collada reader";
    if (found.depth > maxColladaNodeNesting)
        return "its Collada nodes are nested " + std::to_string(found.depth) + " levels deep, deeper than " +
               std::to_string(maxColladaNodeNesting);
    if (found.made - found.nodes > maxColladaNodeCopies)
        return "its Collada nodes are instanced so often that Assimp's Collada reader would make more than " +
               std::to_string(maxColladaNodeCopies) + " copies of them";
    return {};
}

} // namespace tq::quelt_sdk
