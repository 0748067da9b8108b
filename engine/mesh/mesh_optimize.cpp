// The mesh optimiser: every mesh of a list is checked, and a valid one not
// yet optimised is normalised and welded (mesh_weld.cpp) and marked through
// its "optimized" input.
//
// Workers only read: each claims the next mesh, reads its stored buffers and
// builds the new arrays. The calling thread does every write: it converts
// legacy triangle lists before the workers start and writes each finished
// mesh back as the workers hand it over. Changes raise undo records and
// observer events, and the scene records them from one thread at a time;
// a worker never reads a mesh that is being written, as each mesh is written
// only after its worker is done with it. All writes of one call form one
// undo step per scene.

#include "engine/mesh/mesh_optimize.h"

#include "engine/mesh/mesh_weld.h"
#include "engine/threads/thread_pool.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/mesh/mesh_utils.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

// A legacy triangle is three unsigned 32-bit indices.
constexpr std::uint64_t kTriangleBytes = 3 * sizeof(std::uint32_t);

// The stored buffer of an input; the empty reference for an input of
// another type, which is not read (that would log).
BufRef storedBuffer(Input const& input)
{
    return input.type() == AttrType::Buffer ? input.asBuffer(false) : BufRef();
}

bool holdsElements(quelt_sdk::Node const& mesh, char const* name)
{
    BufRef const buffer = storedBuffer(existingInput(mesh, name));
    return buffer.ptr != nullptr && buffer.count > 0;
}

// Hands the array to the input, which adopts it; an empty array empties the
// input. The array keeps its block when the input refuses it.
template <class T>
bool adopt(Input input, AdoptableArray<T>& array, DataType type)
{
    if (input.isNull())
        return false;
    BufRef buffer;
    buffer.type = type;
    buffer.stride = sizeof(T);
    if (array.size() == 0)
        return input.setBuffer(buffer);
    buffer.ptr = array.data();
    buffer.count = array.size();
    buffer.takeOwnership = true;
    if (!input.setBuffer(buffer))
        return false;
    array.release();
    return true;
}

// All writes of one call, one undo step per scene they touch; a scope opens
// at the first write, so a call that changes nothing records nothing. A
// scene that records no undo (a render's private copy, whose meshes the
// preprocessing workers optimise side by side) gets no group.
class UndoSteps {
public:
    void touch(quelt_sdk::Node const& mesh)
    {
        Scene scene = mesh.scene(false);
        if (scene.isNull() || !scene.undoEnabled())
            return;
        for (auto const& [open, scope] : m_scopes) {
            if (open == scene.get())
                return;
        }
        String const text("Optimize meshes");
        m_scopes.emplace_back(scene.get(), Scene::UndoScope(scene, text, text));
    }

private:
    std::vector<std::pair<interfaces::IScene const*, Scene::UndoScope>> m_scopes;
};

// A mesh that holds only a legacy triangle list gets the polygons (a, b, c,
// c) and loses the list; its "optimized" mark is cleared, as the polygons
// are new. A list that cannot be converted for want of memory stays, and
// the check then finds no polygons.
void convertTriangles(quelt_sdk::Node mesh, UndoSteps& undo)
{
    if (!mesh.isTypeOf(String("mesh")) || !holdsElements(mesh, "triangles") || holdsElements(mesh, "polygons"))
        return;
    BufRef const triangles = storedBuffer(existingInput(mesh, "triangles"));
    std::uint64_t const count = triangles.count * triangles.typeSize() / kTriangleBytes;
    AdoptableArray<uint4> polygons;
    if (!polygons.create(count, false))
        return;
    auto const* bytes = static_cast<unsigned char const*>(triangles.ptr) + triangles.offset;
    for (std::uint64_t t = 0; t < count; ++t) {
        std::uint32_t abc[3];
        std::memcpy(abc, bytes + t * kTriangleBytes, sizeof abc);
        polygons[t] = uint4{abc[0], abc[1], abc[2], abc[2]};
    }
    undo.touch(mesh);
    mesh.removeInput(String("triangles"));
    adopt(mesh.createInput(String("polygons"), AttrType::Buffer), polygons, DataType::Vec4u);
    mesh.createInput(String("optimized"), AttrType::Bool).set(false);
}

enum class Outcome : std::uint8_t {
    Skipped, // not a mesh, or optimised before
    Invalid, // failed its check
    Failed,  // memory ran out: left as it was
    Marked,  // marked optimised, arrays left as they are
    Rewrite, // marked, and the arrays of the result replace the mesh's
};

struct MeshResult {
    Outcome outcome = Outcome::Skipped;
    WeldOutput arrays;
};

// A step member (or the polygons) as the weld reads it: false when it holds
// elements stored as another type, which the weld leaves alone.
template <class T>
bool borrowStored(Input const& input, DataType type, quelt::Vector<T, true>& view)
{
    BufRef const buffer = storedBuffer(input);
    if (buffer.ptr == nullptr || buffer.count == 0) {
        view.free();
        return true;
    }
    if (buffer.type != type)
        return false;
    view.borrow(reinterpret_cast<T*>(static_cast<unsigned char*>(buffer.ptr) + buffer.offset), buffer.count);
    return true;
}

// What the mesh should become; reads only.
void planMesh(quelt_sdk::Node const& mesh, MeshResult& result)
{
    result.outcome = Outcome::Skipped;
    if (!mesh.isTypeOf(String("mesh")))
        return;
    if (!checkMesh(mesh).isEmpty()) {
        result.outcome = Outcome::Invalid;
        return;
    }
    if (existingInput(mesh, "optimized").asBool(false))
        return;
    // From here on the mesh counts as optimised, whatever the weld does.
    result.outcome = Outcome::Marked;
    Input const steps = existingInput(mesh, "steps");
    if (steps.inputCount() != 1)
        return;
    Input const step = steps.input(0ull);
    WeldInput in;
    if (!borrowStored(existingInput(mesh, "polygons"), DataType::Vec4u, in.polygons) ||
        !borrowStored(existingInput(step, "points"), DataType::Pos3f, in.points) ||
        !borrowStored(existingInput(step, "normals"), DataType::Vec3f, in.normals) ||
        !borrowStored(existingInput(step, "uvs"), DataType::Vec2f, in.uvs) ||
        !borrowStored(existingInput(step, "tangents"), DataType::Vec4f, in.tangents))
        return;
    in.maxIdx = getMeshMaxRequiredIndex(mesh);
    in.uvChannels = static_cast<std::uint32_t>(in.uvs.size) / in.maxIdx;
    if (!weldMesh(in, result.arrays)) {
        result.outcome = Outcome::Failed;
        return;
    }
    WeldOutput const& a = result.arrays;
    if (a.writePoints || a.writeNormals || a.writeUvs || a.writeTangents || a.writePolygons)
        result.outcome = Outcome::Rewrite;
}

// Writes the result into the mesh; false when the mesh failed its check or
// could not be worked on.
bool writeBack(quelt_sdk::Node mesh, MeshResult& result, UndoSteps& undo)
{
    switch (result.outcome) {
    case Outcome::Skipped: return true;
    case Outcome::Invalid:
    case Outcome::Failed: return false;
    case Outcome::Marked:
    case Outcome::Rewrite: break;
    }
    undo.touch(mesh);
    mesh.input(String("optimized")).set(true);
    if (result.outcome == Outcome::Rewrite) {
        WeldOutput& a = result.arrays;
        Input const step = existingInput(mesh, "steps").input(0ull);
        if (a.writePoints)
            adopt(existingInput(step, "points"), a.points, DataType::Pos3f);
        if (a.writeNormals)
            adopt(existingInput(step, "normals"), a.normals, DataType::Vec3f);
        if (a.writeUvs)
            adopt(existingInput(step, "uvs"), a.uvs, DataType::Vec2f);
        if (a.writeTangents)
            adopt(existingInput(step, "tangents"), a.tangents, DataType::Vec4f);
        // Through the setter, so that undo restores the indices with the
        // points they index.
        if (a.writePolygons)
            adopt(existingInput(mesh, "polygons"), a.polygons, DataType::Vec4u);
    }
    result = MeshResult();
    return true;
}

// Finished meshes on their way from the workers to the calling thread.
class Handover {
public:
    explicit Handover(std::uint32_t count) : m_done(new std::uint32_t[count]) {}

    void finished(std::uint32_t index)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done[m_count++] = index;
        }
        m_ready.notify_one();
    }

    // Blocks until more than `seen` meshes are finished; their count.
    std::uint32_t waitBeyond(std::uint32_t seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_count > seen; });
        return m_count;
    }

    // The index finished in place `i`, below a count waitBeyond gave.
    std::uint32_t at(std::uint32_t i) const noexcept { return m_done[i]; }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::unique_ptr<std::uint32_t[]> m_done;
    std::uint32_t m_count = 0;
};

// The meshes of the list, each once and in order: a node listed twice would
// be read by a worker while the calling thread writes it.
std::vector<quelt_sdk::Node> distinctMeshes(NodeVector const& list)
{
    std::vector<std::pair<interfaces::INode const*, std::uint64_t>> keyed;
    for (std::uint64_t i = 0; i < list.size(); ++i) {
        if (!list[i].isNull())
            keyed.emplace_back(list[i].get(), i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<bool> keep(list.size(), false);
    for (std::size_t j = 0; j < keyed.size(); ++j)
        keep[keyed[j].second] = j == 0 || keyed[j].first != keyed[j - 1].first;
    std::vector<quelt_sdk::Node> meshes;
    for (std::uint64_t i = 0; i < list.size(); ++i) {
        if (keep[i])
            meshes.push_back(list[i]);
    }
    return meshes;
}

bool optimizeOnCallingThread(std::vector<quelt_sdk::Node> const& meshes, UndoSteps& undo)
{
    bool ok = true;
    for (quelt_sdk::Node const& mesh : meshes) {
        MeshResult result;
        planMesh(mesh, result);
        ok = writeBack(mesh, result, undo) && ok;
    }
    return ok;
}

} // namespace

bool optimizeMeshes(NodeVector list, unsigned int threads)
{
    std::vector<quelt_sdk::Node> const meshes = distinctMeshes(list);
    auto const count = static_cast<std::uint32_t>(meshes.size());
    if (count == 0)
        return true;
    UndoSteps undo;
    for (quelt_sdk::Node const& mesh : meshes)
        convertTriangles(mesh, undo);

    if (threads == 0)
        threads = static_cast<unsigned int>(std::max(os::numLogicalProcessors(0), 1));
    threads = std::min(threads, count);
    quelt::ThreadPool<quelt::Thread> pool;
    if (threads <= 1 || !pool.create(threads, true))
        return optimizeOnCallingThread(meshes, undo);

    std::vector<MeshResult> results(count);
    Handover handover(count);
    std::atomic<std::uint32_t> next{0};
    bool const launched = pool.launch([&](quelt::Thread&) {
        for (;;) {
            std::uint32_t const i = next.fetch_add(1);
            if (i >= count)
                return;
            planMesh(meshes[i], results[i]);
            handover.finished(i);
        }
    });
    if (!launched)
        return optimizeOnCallingThread(meshes, undo);

    bool ok = true;
    for (std::uint32_t written = 0; written < count;) {
        std::uint32_t const ready = handover.waitBeyond(written);
        for (; written < ready; ++written) {
            std::uint32_t const i = handover.at(written);
            ok = writeBack(meshes[i], results[i], undo) && ok;
        }
    }
    pool.stop();
    return ok;
}

bool optimizeMeshes(NodeVector meshes)
{
    return optimizeMeshes(std::move(meshes), 0);
}

} // namespace tq::quelt_sdk::impl

extern "C" TQ_API bool EngineOptimizeMesh(tq::quelt_sdk::interfaces::INode* node)
{
    return tq::quelt_sdk::Engine::optimizeMesh(tq::quelt_sdk::Node(node));
}

extern "C" TQ_API bool EngineOptimizeMeshes(tq::quelt_sdk::interfaces::INode** nodes, int count)
{
    tq::quelt_sdk::NodeVector meshes;
    for (int i = 0; nodes != nullptr && i < count; ++i)
        meshes.push_back(tq::quelt_sdk::Node(nodes[i]));
    return tq::quelt_sdk::Engine::optimizeMeshes(meshes);
}
