#include "quelt_sdk/import/fbx_hierarchy_check.h"

#include "quelt_sdk/import/saturating.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace tq::quelt_sdk {

namespace {

using Index = std::uint32_t;

// The models by dense index, the root after them; each parent's children in
// one array, as the converter asks for them.
struct Graph {
    std::vector<std::uint64_t> ids; // sorted model ids; index ids.size() is the root
    std::vector<std::size_t> firstChild;
    std::vector<Index> children;

    Index root() const { return static_cast<Index>(ids.size()); }

    // The index of a model id; the root for id 0, which stands for it in
    // every file; none for an id of no model.
    bool index(std::uint64_t id, Index& out) const
    {
        if (id == 0) {
            out = root();
            return true;
        }
        auto const at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at == ids.end() || *at != id)
            return false;
        out = static_cast<Index>(at - ids.begin());
        return true;
    }
};

Graph graphOf(FbxLinks const& links)
{
    Graph g;
    g.ids = links.models;
    std::sort(g.ids.begin(), g.ids.end());
    g.ids.erase(std::unique(g.ids.begin(), g.ids.end()), g.ids.end());
    // A model with id 0 is the root itself.
    if (!g.ids.empty() && g.ids.front() == 0)
        g.ids.erase(g.ids.begin());
    // The converter recurses only into models, and only from the root and
    // models: a link with any other end is never followed.
    std::vector<std::pair<Index, Index>> edges; // parent, child
    edges.reserve(links.links.size());
    bool const zeroIsModel = std::find(links.models.begin(), links.models.end(), 0) != links.models.end();
    for (FbxLink const& link : links.links) {
        Index parent = 0;
        Index child = 0;
        if ((link.child != 0 || zeroIsModel) && g.index(link.child, child) && g.index(link.parent, parent))
            edges.emplace_back(parent, child);
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    g.firstChild.assign(g.ids.size() + 2, 0);
    for (auto const& edge : edges)
        ++g.firstChild[edge.first + 1];
    for (std::size_t i = 1; i < g.firstChild.size(); ++i)
        g.firstChild[i] += g.firstChild[i - 1];
    g.children.reserve(edges.size());
    for (auto const& edge : edges)
        g.children.push_back(edge.second);
    return g;
}

enum class Mark : unsigned char { unseen, onPath, done };

} // namespace

FbxHierarchy fbxHierarchy(FbxLinks const& links)
{
    FbxHierarchy result;
    // Past this many models an index would not fit; no file holds them.
    if (links.models.size() >= std::numeric_limits<Index>::max())
        return result;
    Graph const g = graphOf(links);
    Index const root = g.root();

    // Depth first from the root on a stack of its own: a child met while
    // it is still on the path is a cycle. The order in which models are
    // done, reversed, puts every parent before its children.
    std::vector<Mark> marks(g.ids.size() + 1, Mark::unseen);
    std::vector<Index> doneOrder;
    std::vector<std::pair<Index, std::size_t>> path{{root, g.firstChild[root]}};
    marks[root] = Mark::onPath;
    while (!path.empty()) {
        auto& [node, next] = path.back();
        if (next == g.firstChild[node + 1]) {
            marks[node] = Mark::done;
            doneOrder.push_back(node);
            path.pop_back();
            continue;
        }
        Index const child = g.children[next++];
        if (marks[child] == Mark::onPath) {
            result.cycle = true;
            result.cycleModel = child == root ? 0 : g.ids[child];
            return result;
        }
        if (marks[child] == Mark::unseen) {
            marks[child] = Mark::onPath;
            path.emplace_back(child, g.firstChild[child]);
        }
    }

    // The converter makes a node for every path from the root to a model,
    // each link on the way its own call deeper.
    std::vector<std::uint64_t> paths(g.ids.size() + 1, 0);
    std::vector<std::uint64_t> depth(g.ids.size() + 1, 0);
    paths[root] = 1;
    for (auto at = doneOrder.rbegin(); at != doneOrder.rend(); ++at) {
        Index const node = *at;
        for (std::size_t e = g.firstChild[node]; e < g.firstChild[node + 1]; ++e) {
            Index const child = g.children[e];
            paths[child] = saturatingAdd(paths[child], paths[node]);
            depth[child] = std::max(depth[child], depth[node] + 1);
        }
        if (node != root) {
            ++result.models;
            result.nodes = saturatingAdd(result.nodes, paths[node]);
            result.depth = std::max(result.depth, depth[node]);
        }
    }
    return result;
}

std::string fbxHierarchyProblem(std::string const& path)
{
    FbxLinks const links = readFbxLinks(path);
    if (links.overlong) {
        FbxOverlongRecord const& record = *links.overlong;
        std::string const what = record.name.empty() ? "a record without a name" : "record \"" + record.name + "\"";
        return "its binary FBX " + what + " at byte " + std::to_string(record.at) + " states " +
               std::to_string(record.propertyBytes) +
               " bytes of properties, more than the file holds for it, which Assimp's FBX reader cannot survive";
    }
    if (links.nesting > maxFbxScopeNesting)
        return "its FBX scopes are nested more than " + std::to_string(maxFbxScopeNesting) +
               " levels deep, which would overflow the stack of Assimp's FBX reader";
    // Every value of a text array takes a byte at least: a larger count is no
    // array of this file, and Assimp's reader would reserve room for it.
    std::error_code error;
    std::uintmax_t const bytes = std::filesystem::file_size(path, error);
    if (!error && links.largestTextArray > bytes)
        return "its FBX text declares an array of " + std::to_string(links.largestTextArray) +
               " values, more than its " + std::to_string(bytes) + " bytes can hold";
    if (!links.read)
        return {};
    FbxHierarchy const found = fbxHierarchy(links);
    if (found.cycle)
        return "its FBX models are connected in a cycle (model " + std::to_string(found.cycleModel) +
               " is below itself), which would overflow the stack of Assimp's FBX reader";
    if (found.depth > maxFbxModelNesting)
        return "its FBX models are nested " + std::to_string(found.depth) + " levels deep, deeper than " +
               std::to_string(maxFbxModelNesting);
    if (found.nodes - found.models > maxFbxModelCopies)
        return "its FBX models have so many parents that Assimp's FBX reader would make more than " +
               std::to_string(maxFbxModelCopies) + " copies of them";
    return {};
}

} // namespace tq::quelt_sdk
