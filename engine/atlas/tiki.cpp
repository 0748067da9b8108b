// The Atlas solver's set-up: its parameters, the worker pool with the
// workers' bands, the start of the render thread, the developer render
// information and the roulette probabilities of its path densities.

#include "engine/solvers/tiki.h"

#include "core/system/tq_logging.h"
#include "engine/atlas/statistics.h"
#include "engine/base/scene_view.h"
#include "engine/environment/emitter_directional.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace tq::quelt {

namespace {

// Leading decimal integer of the text, 0 without one.
long long leadingInteger(String const& value)
{
    return std::strtoll(value.buf(), nullptr, 10);
}

struct ModeKeyword {
    char const* keyword;
    std::uint32_t mode;
};

// In the order they are tried; "pt" is an older name of "ptmis".
constexpr ModeKeyword kModeKeywords[] = {
    {"ppt", kTikiPpt}, {"ptdl", kTikiPtdl}, {"pt", kTikiPtmis},
    {"ptmis", kTikiPtmis}, {"lt", kTikiLt}, {"bpt", kTikiBpt},
};

char const* modeSuffix(std::uint32_t mode)
{
    switch (mode) {
    case kTikiPpt:
        return "_ppt";
    case kTikiPtdl:
        return "_ptdl";
    case kTikiPtmis:
        return "_ptmis";
    case kTikiLt:
        return "_lt";
    default:
        return "_bpt";
    }
}

// What the light-side vertices' aperture contributions are multiplied by.
constexpr float kApertureScale = 1.f;

// Path depths below this are named in the developer information.
constexpr std::uint32_t kNamedDepthBelow = 9;

// Roulette: below this largest lane weight a vertex never survives; from
// kSmoothSurvival on a branch always does; up to kGlossyDepth a vertex's
// survival follows its smoothness, later only its weight.
constexpr float kMinRouletteWeight = 1e-9f;
constexpr float kSmoothSurvival = 0.93f;
constexpr unsigned int kGlossyDepth = 16;
constexpr float kMaxSurvival = 0.99f;

float roulette(unsigned int depth, float s, float t, unsigned int alwaysBelowDepth, float minSurvival)
{
    if (!(t >= kMinRouletteWeight))
        return 0.0f;
    if (depth < alwaysBelowDepth || s >= kSmoothSurvival)
        return 1.0f;
    float const v = depth < kGlossyDepth ? (t - 1.0f) * (1.0f - s) + 1.0f : t;
    return std::max(std::min(v, kMaxSurvival), minSurvival);
}

// Bytes of arena per tree vertex: room for the largest context a material
// that paths can reach declares, or the trees' default when that is larger.
// An unknown size stands for the largest room.
std::uint32_t treeContextSlot(SceneView const* scene)
{
    std::size_t most = ImportanceTree::kContextSlotBytes;
    if (scene == nullptr)
        return static_cast<std::uint32_t>(most);
    auto consider = [&most](Material const* m) {
        if (m != nullptr)
            most = std::max(most, MaterialContextRooms::roomFor(m->contextSize));
    };
    for (Material const* m : scene->materials)
        consider(m);
    consider(&scene->fallbackMaterial);
    consider(&scene->passThroughMaterial);
    for (SunDiskRecord const& disk : scene->environmentSystem.sunDisks)
        consider(disk.emitter);
    return static_cast<std::uint32_t>(most);
}

} // namespace

Tiki::Tiki(quelt_sdk::Node passNode) : SolverOld(std::move(passNode))
{
    pool.owner = this;
    pool.sleepInterval = kIdleManagerWakeUpMs;
}

Tiki::~Tiki()
{
    // The render thread uses the pool and the film, which go with this
    // part: a render still running is ended without writing anything.
    if (renderThread.joinable()) {
        abortRequested = true;
        renderThread.join();
    }
}

bool Tiki::onParameter(SolverParameter const& p)
{
    String const& name = p.name;
    String const& value = p.value;
    if (name == "tikiMode") {
        for (ModeKeyword const& k : kModeKeywords) {
            if (value == k.keyword) {
                tikiMode = k.mode;
                return true;
            }
        }
        return false;
    }
    if (name == "maxPathDepth") {
        // Read as a signed number and kept as unsigned: a negative depth is
        // a very deep one.
        auto const depth = static_cast<std::uint32_t>(leadingInteger(value));
        maxPathDepth = std::max(depth, kMinPathDepth);
        return true;
    }
    struct Switch {
        char const* key;
        bool* field;
    };
    Switch const switches[] = {
        {"useImportonsBSDF", &useImportonsBSDF}, {"useImportonsDL", &useImportonsDL},
        {"disableMis", &disableMis},             {"usePureRandoms", &usePureRandoms},
        {"uniqueUnion", &uniqueUnion},
    };
    for (Switch const& s : switches) {
        if (name == s.key) {
            *s.field = value == "true";
            return true;
        }
    }
    if (name == "depthImportanceContribution") {
        depthImportanceContribution = static_cast<std::int32_t>(leadingInteger(value));
        return true;
    }
    if (name == "depthRadianceContribution") {
        depthRadianceContribution = static_cast<std::int32_t>(leadingInteger(value));
        return true;
    }
    return false;
}

void Tiki::onCreate()
{
    uint2 const resolution = camera ? camera->sensor.resolution : uint2{0, 0};
    static Vector<InstanceEmitterData, false> const kNoEmitters;
    Vector<InstanceEmitterData, false> const& emitters = scene ? scene->renderData.emitters : kNoEmitters;
    bool const tables = lds.create(resolution, static_cast<unsigned int>(hostId));
    // Beyond 64 emitters the regions' masks cannot name them all.
    bool const directLight = parameters.dlGuiding && emitters.size <= kMaxGuidedEmitters;
    bool const records = guiding.create(resolution, emitters, parameters.directionalGuiding, directLight,
                                        parameters.daGuiding, parameters.rrGuiding);
    setUpComplete = tables && records;
}

void Tiki::onCreateThreads(unsigned int n)
{
    pool.owner = this;
    pool.escCount = 0;
    // A pool that cannot be had is empty; the render thread reports it.
    (void)pool.create(n, kManagerWakeUpMs);
    n = static_cast<unsigned int>(pool.workers.size);
    if (!guiding.createThreads(n))
        setUpComplete = false;
    if (n == 0)
        return;

    auto const emitterCount = static_cast<unsigned int>(scene ? scene->renderData.emitters.size : 0);
    std::uint32_t const contextSlot = treeContextSlot(scene);
    for (unsigned int i = 0; i < n; ++i) {
        TikiThread& worker = pool.workers[i];
        if (!worker.create(guiding, kApertureScale, contextSlot))
            setUpComplete = false;
        worker.importanceTree.regularizeRoughness = tikiMode == kTikiPtmis ? 1 : 0;
        worker.sampler.initialize(lds, i, emitterCount);
    }

    uint2 const resolution = camera ? camera->sensor.resolution : uint2{0, 0};
    std::uint32_t const height = resolution.y;
    // Bands of ceil(H / n) rows, one row lower from the first point where
    // the rows left divide evenly that way, so that they end at row H.
    std::uint32_t rows = (n + height - 1) / n;
    std::uint32_t y = 0;
    for (unsigned int i = 0; i < n; ++i) {
        std::uint32_t const left = n - i;
        if (rows > 0 && (rows - 1) * left + y == height)
            --rows;
        TikiThread& worker = pool.workers[i];
        worker.bandOrigin = uint2{0, y};
        worker.bandSize = uint2{resolution.x, rows};
        bool const empty = resolution.x == 0 || rows == 0;
        worker.setJob(worker.bandOrigin, uint2{resolution.x, y + rows}, 0, empty ? 0 : 1);
        worker.passSamples = 0;
        y += rows;
    }
}

void Tiki::onStart()
{
    // Gather points build up over the whole render, one list per region
    // pixel; without the map every pixel gathers with its fixed radius.
    uint2 const region = camera ? camera->sensor.regionSize : uint2{0, 0};
    if (!causticGatherMap.create(region))
        logWarning("Cannot allocate the caustic gather points of a %u x %u region.", region.x, region.y);
    notifyStart();
    if (renderThread.joinable())
        renderThread.join();
    // What could not be set up has said why.
    bool const filmReady = setUpComplete && (resumed || createQsi(false));
    if (setUpComplete && !filmReady)
        logError("Insufficient memory: could not allocate QSI buffers.");
    try {
        if (filmReady) {
            renderThread = std::thread([this] { render(); });
        } else {
            failed = true;
            renderThread = std::thread([this] {
                (void)pool.join();
                pool.free();
                notifyEnd();
            });
        }
    } catch (std::system_error const& e) {
        notifyError(String("Cannot start the render thread: ") + String(e.what()));
        failed = true;
        pool.free();
        notifyEnd();
    }
}

String Tiki::onComputeDevRenderInfoString(bool denoised) const
{
    String info = String::format("_QueltId%u", parameters.renderId);
    std::uint32_t const frame = Statistics::_Stats.frame.load(std::memory_order_relaxed);
    if (frame != Statistics::kNoFrame)
        info += String::format("_FRAME%u", frame);
    info += String(modeSuffix(tikiMode));
    if (maxPathDepth < kNamedDepthBelow)
        info += String::format("_depth%u", maxPathDepth);
    if (uniqueUnion)
        info += String::format("_IR( %d-%d )", depthImportanceContribution, depthRadianceContribution);
    if (usePureRandoms)
        info += String("_purernd");
    info += String("_Level") + String::format(float(ComputeLevelFromSamples(iterations)), 2);
    info += String::format("_sec%u", static_cast<unsigned int>(renderTimer.elapsed()));
    if (denoised)
        info += String("_Denoised");
    return info;
}

float Tiki::computeImportanceRoulette(TikiThread const& /*thread*/, unsigned int depth, float s, float t) const
{
    constexpr unsigned int kAlwaysBelowDepth = 4;
    constexpr float kMinSurvival = 0.35f;
    return roulette(depth, s, t, kAlwaysBelowDepth, kMinSurvival);
}

float Tiki::computeRadianceRoulette(TikiThread const& /*thread*/, unsigned int depth, float s, float t) const
{
    constexpr unsigned int kAlwaysBelowDepth = 3;
    constexpr float kMinSurvival = 0.125f;
    return roulette(depth, s, t, kAlwaysBelowDepth, kMinSurvival);
}

} // namespace tq::quelt
