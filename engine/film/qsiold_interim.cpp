// Stand-in for the legacy film. It keeps its scene, size and iteration count
// and allocates the output buffers, but accumulates no samples: the image it
// generates is black, it reports no post-processing steps, it neither denoises
// nor applies camera effects, a render-state file is never restored, and
// writing an image file fails with an error in the log.

#include "engine/film/qsi_old.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/quelt_scene.h"

#include <cstring>

namespace tq::quelt {

QsiOld::~QsiOld() = default;

void QsiOld::setScene(quelt_sdk::Scene scene)
{
    m_scene = std::move(scene);
    camera.setScene(m_scene);
}

bool QsiOld::createOutputs(uint2 resolution)
{
    m_resolution = {0, 0};
    if (!m_rgba8.create(resolution) || !m_rgbf.create(resolution)) {
        m_rgba8.free();
        m_rgbf.free();
        return false;
    }
    m_resolution = resolution;
    std::memset(static_cast<void*>(m_rgba8.data), 0, std::size_t(m_rgba8.count) * sizeof(*m_rgba8.data));
    std::memset(static_cast<void*>(m_rgbf.data), 0, std::size_t(m_rgbf.count) * sizeof(*m_rgbf.data));
    return true;
}

bool QsiOld::createProduction(uint2 resolution, float /*samplingFactor*/, SolverOld* solver)
{
    m_solver = solver;
    return createOutputs(resolution);
}

bool QsiOld::create1x1(uint2 resolution)
{
    return createOutputs(resolution);
}

bool QsiOld::create1x1_T(uint2 resolution)
{
    return createOutputs(resolution);
}

bool QsiOld::loadCompatible(quelt_sdk::QsiHeader const&, String, unsigned long long, bool, String* error)
{
    if (error)
        *error = "restoring a render state is not available yet.";
    return false;
}

unsigned long long QsiOld::computeNumSamples() const
{
    return 0;
}

unsigned long long QsiOld::totalNumSeconds(unsigned long long& hostSeconds) const
{
    hostSeconds = 0;
    return 0;
}

bool QsiOld::generateImage(bool, String, Tonemapping const&, float, bool, bool)
{
    if (m_rgba8.data == nullptr)
        return false;
    std::memset(static_cast<void*>(m_rgba8.data), 0, std::size_t(m_rgba8.count) * sizeof(*m_rgba8.data));
    std::memset(static_cast<void*>(m_rgbf.data), 0, std::size_t(m_rgbf.count) * sizeof(*m_rgbf.data));
    return true;
}

quelt_sdk::Image QsiOld::outputImage(math::RegionT<int> region) const
{
    if (m_rgba8.data == nullptr)
        return quelt_sdk::Image();
    return quelt_sdk::Image(m_resolution.x, m_resolution.y, region, m_rgba8.data, m_rgbf.data);
}

bool QsiOld::writeImage(String path, unsigned long long, String, Vector2d<float3, true> const*)
{
    logError("Cannot write image '%s': image files are not written yet.", path.buf());
    return false;
}

} // namespace tq::quelt
