#include "engine/mesh/mesh_preprocess.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_logprogress.h"
#include "engine/mesh/mesh_tangents.h"
#include "engine/threads/thread_pool.h"
#include "quelt_sdk/handles/engine.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/mesh/mesh_utils.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tq::quelt_sdk {

namespace {

template <class T>
BufRefT<T> view(Input const& input)
{
    return input.isNull() ? BufRefT<T>() : input.asBufferT<T>();
}

// Gives the step a tangent buffer of `count` zeroed entries, adopted by the
// input rather than copied into it, and returns the view of the input's own
// storage; an empty view when the memory is not there.
BufRefT<math::Vec4f> replaceTangents(Input& step, std::uint64_t count)
{
    Input tangents = impl::existingInput(step, "tangents");
    if (tangents.isNull())
        tangents = step.createInput(String("tangents"), AttrType::Buffer);
    if (tangents.isNull() || (tangents.type() != AttrType::Buffer && tangents.type() != AttrType::Null))
        return BufRefT<math::Vec4f>();
    BufRefT<math::Vec4f> block;
    block.ptr = std::calloc(count, sizeof(math::Vec4f));
    if (!block.ptr)
        return BufRefT<math::Vec4f>();
    block.count = count;
    block.stride = sizeof(math::Vec4f);
    block.takeOwnership = true;
    if (!tangents.setBuffer(block)) {
        std::free(block.ptr);
        return BufRefT<math::Vec4f>();
    }
    return view<math::Vec4f>(tangents);
}

// The tangents of one step; false when its tangent buffer cannot be made.
// Where MikkTSpace fails on a channel the fallback fills it, and the report
// names the channel: whether that shows depends on the materials, which the
// engine scene knows and this step does not.
bool stepTangents(Node const& mesh, Input step, BufRefT<math::Vec4u> const& polygons, std::uint64_t vertexCount,
                  bool force, TangentReport& report)
{
    impl::MikktMesh data;
    data.polygons = polygons;
    data.points = view<math::Pos3f>(impl::existingInput(step, "points"));
    data.normals = view<math::Vec3f>(impl::existingInput(step, "normals"));
    data.uvs = view<math::Vec2f>(impl::existingInput(step, "uvs"));
    Input tangents = impl::existingInput(step, "tangents");
    std::uint64_t const tangentCount = view<math::Vec4f>(tangents).size();
    std::uint32_t const uvCount = static_cast<std::uint32_t>(data.uvs.size());

    if (uvCount < vertexCount) {
        if (!tangents.isNull())
            tangents.setBuffer(BufRefT<math::Vec4f>());
        report.built = true;
        return true;
    }
    std::uint64_t const channels = uvCount / vertexCount;
    std::uint64_t const needed = channels * vertexCount;
    if (tangentCount == needed && !force)
        return true;

    report.built = true;
    data.tangents = replaceTangents(step, needed);
    if (data.tangents.size() != needed) {
        logError("Mesh '%s': cannot allocate %llu tangents.", mesh.name().buf(),
                 static_cast<unsigned long long>(needed));
        return false;
    }
    // Normals that do not cover every vertex would be read past their end;
    // the face normals stand in for them.
    if (data.normals.size() < vertexCount)
        data.normals = BufRefT<math::Vec3f>();

    data.channels = channels;
    report.channelCount = static_cast<std::uint32_t>(channels);
    std::uint32_t failed = 0;
    for (std::uint64_t ch = 0; ch < channels; ++ch) {
        data.channel = ch;
        if (!impl::computeChannelTangents(data))
            failed |= 1u << ch;
    }
    if (failed) {
        impl::fallbackTangents(data, vertexCount, failed);
        report.fallbackChannels |= failed;
    }
    return true;
}

// What the workers of one preprocessMeshes call share.
struct MeshJob {
    NodeVector targets;
    std::uint32_t count = 0;
    // The targets by falling polygon count, the order the workers take them
    // in: the largest start first and the small fill in beside them, so no
    // large mesh is left to one worker at the end.
    std::vector<std::uint32_t> order;
    std::atomic<std::uint32_t> next{0};
    std::atomic<std::uint32_t> ok{1};
    std::mutex progressMutex; // the reporter is driven by one thread at a time
    LogProgress* progress = nullptr;
    // One per target, each written by the one worker that takes it.
    std::vector<TangentReport> reports;

    void run()
    {
        for (;;) {
            if (ok.load() == 0)
                return;
            std::uint32_t const taken = next.fetch_add(1);
            if (taken >= count)
                return;
            {
                std::lock_guard<std::mutex> lock(progressMutex);
                progress->step(taken);
            }
            std::uint32_t const index = order[taken];
            Node target = targets[index];
            if (target.isNull() || !target.isTypeOf(String("mesh")))
                continue;
            if (!preprocessMesh(target, false, &reports[index])) {
                ok.store(0);
                return;
            }
        }
    }
};

} // namespace

void noteTangentReport(TangentFallbacks& fallbacks, Node const& mesh, TangentReport const& report)
{
    if (!report.built)
        return;
    if (report.fallbackChannels == 0) {
        fallbacks.erase(mesh);
        return;
    }
    TangentFallback entry;
    entry.channelCount = report.channelCount;
    entry.channels = report.fallbackChannels;
    fallbacks.set(mesh, entry);
}

bool preprocessMeshes(NodeVector targets, quelt::UpdateFlags& /*flags*/, TangentFallbacks* fallbacks)
{
    MeshJob job;
    job.targets = targets;
    job.count = static_cast<std::uint32_t>(targets.size());
    job.reports.assign(job.count, TangentReport());
    std::vector<std::uint64_t> polygonCounts(job.count, 0);
    for (std::uint32_t i = 0; i < job.count; ++i) {
        Node const& target = targets[i];
        if (!target.isNull() && target.isTypeOf(String("mesh")) && target.hasInput(String("polygons"), AttrType::Null))
            polygonCounts[i] = view<math::Vec4u>(target.input(String("polygons"))).count;
        job.order.push_back(i);
    }
    std::stable_sort(job.order.begin(), job.order.end(),
                     [&polygonCounts](std::uint32_t a, std::uint32_t b) { return polygonCounts[a] > polygonCounts[b]; });

    quelt::ThreadPool<quelt::Thread> pool;
    if (!pool.create(job.count == 1 ? 1u : 0u, true))
        return false;
    LogProgress progress(String("Preprocess meshes"), job.count, 0, true);
    job.progress = &progress;
    bool const ran = pool.run([&job](quelt::Thread&) { job.run(); });
    progress.end();
    pool.stop();
    for (std::uint32_t i = 0; fallbacks && i < job.count; ++i)
        noteTangentReport(*fallbacks, targets[i], job.reports[i]);
    return ran && job.ok.load() == 1;
}

bool preprocessMesh(Node mesh, bool force, TangentReport* report)
{
    if (mesh.isNull() || !mesh.isTypeOf(String("mesh"))) {
        logError("Node '%s': cannot preprocess %s as mesh.", mesh.name().buf(), mesh.type().buf());
        return false;
    }
    if (!Engine::optimizeMesh(mesh)) {
        logError("%s", mesh.checkMesh().buf());
        return false;
    }
    Input const polygonsInput = mesh.input(String("polygons"));
    BufRefT<math::Vec4u> const polygons = view<math::Vec4u>(polygonsInput);
    std::uint64_t const vertexCount = getMeshMaxRequiredIndex(mesh);

    TangentReport made;
    Input steps = mesh.input(String("steps"));
    for (unsigned long long i = 0; i < steps.inputCount(); ++i) {
        if (!stepTangents(mesh, steps.input(i), polygons, vertexCount, force, made))
            return false;
    }
    if (report)
        *report = made;
    return true;
}

} // namespace tq::quelt_sdk
