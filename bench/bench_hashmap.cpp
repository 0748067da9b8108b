// Looking up node-keyed entries of the hash map, as the maps from scene nodes
// to what is made of them do: 100,000 nodes allocated one by one on the heap,
// as a scene makes them, keyed by their interface pointers and looked up in a
// shuffled order. The counters show how the keys spread over the 256 buckets.

#include "core/containers/tq_hashmap.h"
#include "quelt_sdk/model/node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace ifc = tq::quelt_sdk::interfaces;
namespace impl = tq::quelt_sdk::impl;
using tq::String;

constexpr int kNodes = 100000;
using NodeMap = tq::ds::HashMap<ifc::INode*, uint64_t>;

struct NodeScene {
    std::vector<impl::Node*> nodes;
    std::vector<ifc::INode*> lookups;
    NodeMap map;

    NodeScene()
    {
        nodes.reserve(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            auto* node = new impl::Node(nullptr, String("mesh"), String::format("mesh%d", i));
            nodes.push_back(node);
            map.set(node, static_cast<uint64_t>(i));
            lookups.push_back(node);
        }
        std::mt19937_64 random(26);
        std::shuffle(lookups.begin(), lookups.end(), random);
    }
    ~NodeScene()
    {
        for (impl::Node* node : nodes)
            node->decRef();
    }
    NodeScene(NodeScene const&) = delete;
    NodeScene& operator=(NodeScene const&) = delete;
};

NodeScene& nodeScene()
{
    static NodeScene scene;
    return scene;
}

void BM_HashMapNodeKeyLookup(benchmark::State& state)
{
    NodeScene& scene = nodeScene();
    std::size_t next = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        NodeMap::Node const* entry = scene.map.findNode(scene.lookups[next]);
        sum += entry->value;
        if (++next == scene.lookups.size())
            next = 0;
    }
    benchmark::DoNotOptimize(sum);

    uint64_t used = 0;
    uint64_t longest = 0;
    for (unsigned b = 0; b < NodeMap::bucketCount; ++b) {
        uint64_t const size = scene.map.bucket(b).size();
        used += size != 0;
        longest = std::max(longest, size);
    }
    state.counters["buckets_used"] = static_cast<double>(used);
    state.counters["longest_bucket"] = static_cast<double>(longest);
}
BENCHMARK(BM_HashMapNodeKeyLookup);

} // namespace
