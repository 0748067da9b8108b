// The Prep of smart materials: 1,000 nodes of one smart type whose colour
// (the base colour of principled and uber) shares one texture chain (a
// number driving a checker), 500 quick nodes of mixed types sharing one
// file texture, and 200 pbr nodes over 50 texture sets. The first Prep of
// each node builds its hidden network; a repeated Prep finds every hidden
// node again by name and must create none.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/model/node.h"

#include "core/io/tq_zip.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Times nodePrep over scenes full of material nodes, on freshly built scenes and on scenes already
// prepared. The make functions return a Materials, which keeps the scene together with the handles
// to prepare, and prepAll walks those handles. First-Prep loops build and drop a scene in each
// iteration with the timer paused. Repeated-Prep loops prepare once before the timer starts and
// compare node counts taken on both sides of the loop. The pbr benchmarks take their paths from
// one collection of files, written at its first use and shared by the later ones.
extern "C" bool queltCoreNodesLinked();

namespace {

using tq::String;
using tq::quelt_sdk::Node;
using tq::quelt_sdk::Scene;

constexpr int kSmartNodes = 1000;

struct Materials {
    Scene scene;
    // Handles of the materials under test only. The shared texture, number and checker nodes are
    // left out, so prepAll does not call them directly and the item counts cover materials alone.
    std::vector<Node> smart;
};

// 500 quick nodes, the ten types in turn, whose colours share one file
// texture.
constexpr int kQuickNodes = 500;
// Indexed by i % 10, so 500 nodes give 50 of each type; node 13, for example, becomes "ceramic".
constexpr char const* kQuickTypes[] = {"diffuse", "metal",     "plastic", "ceramic", "glass",
                                       "gem",     "archGlass", "liquid",  "emitter", "leaf"};

// Reached through makeMaterials, which calls queltCoreNodesLinked first; this function does not
// call it itself.
Materials makeQuickMaterials()
{
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    Node texture = m.scene.createNode(String("fileTexture"), String("shared"), String());
    for (int i = 0; i < kQuickNodes; ++i) {
        Node node = m.scene.createNode(String("quickMaterial"), String(("q" + std::to_string(i)).c_str()), String());
        node.input(String("type")).setString(String(kQuickTypes[i % std::size(kQuickTypes)]));
        node.input(String("color")).connect(texture.output(String("outColor")));
        m.smart.push_back(node);
    }
    return m;
}

// A scene with the shared texture chain and the smart nodes, none prepared.
Materials makeMaterials(char const* type)
{
    queltCoreNodesLinked();
    // The std::string makes this a comparison of the text; two char pointers would compare
    // addresses.
    if (std::string(type) == "quickMaterial")
        return makeQuickMaterials();
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    Node amount = m.scene.createNode(String("number"), String("amount"), String());
    Node checker = m.scene.createNode(String("checker"), String("checker"), String());
    checker.input(String("blur")).connect(amount.output(String("outValue")));
    for (int i = 0; i < kSmartNodes; ++i) {
        Node node = m.scene.createNode(String(type), String(("m" + std::to_string(i)).c_str()), String());
        // The type is part of the test: a "base" input that is not an Object has no nested colour
        // to offer, so such a node falls through to its top-level "color".
        tq::quelt_sdk::Input colour = node.hasInput(String("base"), tq::quelt_sdk::AttrType::Object)
                                          ? node.input(String("base")).input(String("color"))
                                          : node.input(String("color"));
        colour.connect(checker.output(String("outColor")));
        m.smart.push_back(node);
    }
    return m;
}

// Returns true only if every node succeeded. nodePrep stands left of the &&, so the remaining
// nodes are still prepared after a failure; with the operands swapped, the first failure would
// short-circuit the rest.
bool prepAll(Materials& m)
{
    bool ok = true;
    for (Node& node : m.smart)
        ok = node.nodePrep() && ok;
    return ok;
}

void BM_FirstPrep(benchmark::State& state, char const* type)
{
    // Lives outside the loop because the count is needed after the last iteration's Materials is
    // gone.
    std::size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Materials m = makeMaterials(type);
        state.ResumeTiming();
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
        state.PauseTiming();
        // Must be read before m is replaced, which leaves m.smart empty.
        nodes = m.smart.size();
        // Without this, m would be destroyed at the closing brace, after ResumeTiming, and its
        // cost would be charged to the benchmark.
        m = Materials(); // the teardown is not measured
        state.ResumeTiming();
    }
    // One item is one prepared node: three iterations over 1,000 nodes report 3,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}
// The second argument is only the name shown in the report; the third is the type passed to the
// function. MeasureProcessCPUTime counts the CPU time of all threads in the process, so work
// handed to other threads is included.
BENCHMARK_CAPTURE(BM_FirstPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, glass, "glass")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, water, "water")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, plastic, "plastic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, ceramic, "ceramic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, urethane, "urethane")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, metal, "metal")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, polypropylene, "polypropylene")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_FirstPrep, quick, "quickMaterial")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RepeatedPrep(benchmark::State& state, char const* type)
{
    Materials m = makeMaterials(type);
    // Untimed first Prep, which leaves the timed loop with nothing but repeats.
    prepAll(m);
    // Both baselines are taken after the first Prep, so what that Prep made is not held against
    // the loop.
    std::size_t const nodes = m.scene.nodes(String(), false).size();
    // A static counter, not tied to this scene, so only its difference across the loop is used.
    std::int32_t const live = tq::quelt_sdk::impl::Node::s_instCount.load();
    for (auto _ : state) {
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
    }
    std::size_t const nodesAfter = m.scene.nodes(String(), false).size();
    std::int32_t const liveAfter = tq::quelt_sdk::impl::Node::s_instCount.load();
    state.counters["nodes_created"] = static_cast<double>(nodesAfter - nodes);
    state.counters["node_objects_made"] = static_cast<double>(liveAfter - live);
    // Turns any difference into a failed run, instead of leaving it to be noticed in the counters.
    if (nodesAfter != nodes || liveAfter != live)
        state.SkipWithError("a repeated Prep made a node");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.smart.size()));
}
BENCHMARK_CAPTURE(BM_RepeatedPrep, principled, "principled")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, uber, "uber")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, glass, "glass")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, water, "water")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, plastic, "plastic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, ceramic, "ceramic")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, urethane, "urethane")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, metal, "metal")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, polypropylene, "polypropylene")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_RepeatedPrep, quick, "quickMaterial")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---- pbr: 200 nodes over 50 texture sets, half folders, half archives --------

constexpr int kPbrNodes = 200;
// Node i takes set i % 50, so each set serves four nodes: set 0 goes to nodes 0, 50, 100 and 150.
constexpr int kPbrSets = 50;

// The order counts: the first entry is the file whose path names a folder set.
char const* const kPbrSetFiles[] = {"wood_color.png", "wood_roughness.png", "wood_metallic.png", "wood_normal.png",
                                    "wood_ao.png"};

// A one-pixel grey PNG, so that the textures' own Prep reads real images.
unsigned char const kGreyPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00,
    0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81,
    0x77, 0xcd, 0x72, 0xb6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// Binary mode keeps the bytes from newline translation. The stream is a temporary, closed at the
// end of the statement, so the file is complete when the caller goes on to read it.
void writeGreyPixel(std::string const& path)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(kGreyPixelPng), sizeof kGreyPixelPng);
}

// The sets on disk, in a folder of this run's own, removed at the end.
struct PbrSets {
    PbrSets()
    {
        namespace fs = std::filesystem;
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer and a
        // pattern ending in exactly those characters.
        std::string pattern = (fs::temp_directory_path() / "bench-pbr-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            root = made;
        if (root.empty())
            return;
        // One file on disk is the source of every archive entry; only the entry names differ.
        std::string const scratch = root + "/scratch.png";
        writeGreyPixel(scratch);
        for (int i = 0; i < kPbrSets; ++i) {
            std::string const set = root + "/set" + std::to_string(i);
            // Even sets become folders and odd ones archives, 25 of each: set 0 is named by
            // set0/wood_color.png, set 1 by set1.zip. BM_PbrPathChange relies on entries 0 and 1
            // being of different kinds.
            if (i % 2 == 0) {
                fs::create_directories(set);
                for (char const* file : kPbrSetFiles)
                    writeGreyPixel(set + "/" + file);
                paths.push_back(set + "/" + kPbrSetFiles[0]);
                continue;
            }
            tq::impl::ZipWriter zip;
            std::string const archive = set + ".zip";
            zip.create(archive.c_str());
            for (char const* file : kPbrSetFiles)
                zip.addFile(file, scratch.c_str());
            zip.finalize();
            paths.push_back(archive);
        }
    }
    // The error_code overload reports a failed removal without throwing a filesystem_error out of
    // the destructor. An empty root means that no folder was made, so nothing is removed.
    ~PbrSets()
    {
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }
    // A copy would remove the same folder when destroyed, while the other object still names it.
    PbrSets(PbrSets const&) = delete;
    PbrSets& operator=(PbrSets const&) = delete;

    std::string root;
    std::vector<std::string> paths; // the file or archive that names each set
};

// The first call writes the sets, and they stay until the static is destroyed at normal exit. Both
// timed users reach it outside the measured time.
PbrSets const& pbrSets()
{
    static PbrSets const sets;
    return sets;
}

Materials makePbrMaterials()
{
    queltCoreNodesLinked();
    Materials m;
    m.scene.loadDefs(String("load-core-nodes-only"));
    std::vector<std::string> const& paths = pbrSets().paths;
    for (int i = 0; i < kPbrNodes; ++i) {
        Node node = m.scene.createNode(String("pbr"), String(("m" + std::to_string(i)).c_str()), String());
        node.setPath(String(paths[i % kPbrSets].c_str()));
        m.smart.push_back(node);
    }
    return m;
}

void BM_PbrFirstPrep(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Materials m = makePbrMaterials();
        state.ResumeTiming();
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
        state.PauseTiming();
        // Destroys the scene while the timer is paused, as in BM_FirstPrep.
        m = Materials();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPbrNodes);
}
BENCHMARK(BM_PbrFirstPrep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PbrRepeatedPrep(benchmark::State& state)
{
    Materials m = makePbrMaterials();
    prepAll(m);
    // Taken after the untimed Prep; unlike BM_RepeatedPrep, this checks the scene's node count
    // alone.
    std::size_t const nodes = m.scene.nodes(String(), false).size();
    for (auto _ : state) {
        if (!prepAll(m))
            state.SkipWithError("a Prep failed");
    }
    std::size_t const nodesAfter = m.scene.nodes(String(), false).size();
    state.counters["nodes_created"] = static_cast<double>(nodesAfter - nodes);
    if (nodesAfter != nodes)
        state.SkipWithError("a repeated Prep made a node");
    state.SetItemsProcessed(state.iterations() * kPbrNodes);
}
BENCHMARK(BM_PbrRepeatedPrep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One node's path moved between a folder and an archive: its directory,
// file and extension each change, and each change resolves the set.
void BM_PbrPathChange(benchmark::State& state)
{
    Materials m = makePbrMaterials();
    std::vector<std::string> const& paths = pbrSets().paths;
    // Node 0 starts on path 0, and the first iteration flips to path 1, so each call sets a path
    // different from the current one. The nodes are never prepared here; only setPath is timed.
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        m.smart[0].setPath(String(paths[flip ? 1 : 0].c_str()));
    }
}
BENCHMARK(BM_PbrPathChange)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace
