// The scene kit's Atlas render: the beauty pass's Atlas solver run on the
// kit's scene to its sample level and read back from its legacy film.

#include "tests/engine/scene_kit.h"

#include "engine/atlas/radiance_tree.h"
#include "engine/solvers/tiki.h"

#include <chrono>
#include <utility>
#include <vector>

namespace scene_kit {

using namespace tq::quelt;

namespace {

// The solver with the kit's host id, which seeds its sample source; the
// base takes it from the clock.
class KitTiki final : public Tiki {
public:
    KitTiki(tq::quelt_sdk::Node pass, AtlasSettings const& settings) : Tiki(std::move(pass)), m_settings(settings) {}

    void onCreate() override
    {
        hostId = m_settings.hostId;
        Tiki::onCreate();
        if (m_settings.beforeIterations)
            m_settings.beforeIterations(*this);
    }

private:
    AtlasSettings const& m_settings;
};

} // namespace

RenderOutcome Kit::renderAtlas(AtlasSettings const& a)
{
    RenderOutcome out;
    if (!m_built && !finish())
        return out;
    settings.findInput("threads").set(a.threads);
    beauty.findInput("saveImage").set(static_cast<long long>(-1));

    KitTiki tiki(beauty, a);
    tiki.tikiMode = a.mode;
    tiki.maxPathDepth = a.maxPathDepth;
    tiki.uniqueUnion = a.uniqueUnion;
    tiki.disableMis = a.disableMis;
    tiki.depthImportanceContribution = a.depthImportance;
    tiki.depthRadianceContribution = a.depthRadiance;
    SolverParameters& p = tiki.parameters;
    p.endingMode = SolverParameters::kLevel;
    p.renderLevelSamples = a.samples;
    p.caustics = a.caustics;
    p.directionalGuiding = a.directionalGuiding;
    p.dlGuiding = a.dlGuiding;
    p.daGuiding = a.daGuiding;
    p.rrGuiding = a.rrGuiding;
    unsigned const bounces = a.bounces < 0 ? RadianceTree::kNoBounceLimit : unsigned(a.bounces);
    p.bouncesDiffuse = bounces;
    p.bouncesSpecular = bounces;

    // The engine scene of an Atlas render holds the Atlas's forms of the
    // standard nodes: they take the path tracer's forms' place for this
    // render only.
    std::vector<std::pair<Instance*, Material const*>> swapped;
    for (std::uint64_t i = 0; i < m_scene->instances.size; ++i) {
        Instance* instance = m_scene->instances.data[i];
        if (instance == nullptr)
            continue;
        for (auto const& [pathTracerForm, atlasForm] : m_atlasForms)
            if (instance->material == pathTracerForm) {
                swapped.emplace_back(instance, pathTracerForm);
                instance->material = atlasForm;
                break;
            }
    }

    auto const start = std::chrono::steady_clock::now();
    // No scene hash: nothing is resumed from an earlier render of the kit.
    tiki.start(m_scene->view(), 0);
    if (tiki.renderThread.joinable())
        tiki.renderThread.join();
    for (auto const& [instance, material] : swapped)
        instance->material = material;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.ended = tiki.ended.load();
    out.failed = tiki.failed;
    if (a.afterRender)
        a.afterRender(tiki);

    auto const& sums = tiki.film.buffers.newProduction.xyzSums;
    auto const& counts = tiki.film.buffers.production.sampleCounts;
    Image& image = out.image;
    image.width = counts.width;
    image.height = counts.height;
    image.xyz.assign(std::size_t(counts.width) * counts.height, float3{0.f, 0.f, 0.f});
    image.samples.assign(image.xyz.size(), 0u);
    for (std::uint32_t y = 0; y < counts.height && y < sums.height; ++y)
        for (std::uint32_t x = 0; x < counts.width && x < sums.width; ++x) {
            std::size_t const i = std::size_t(y) * counts.width + x;
            std::uint32_t const n = counts(x, y);
            float3 const v = sums(x, y);
            float const k = n != 0 ? 1.f / float(n) : 0.f;
            image.xyz[i] = float3{v.x * k, v.y * k, v.z * k};
            image.samples[i] = n;
            out.paths += n;
        }
    return out;
}

} // namespace scene_kit
