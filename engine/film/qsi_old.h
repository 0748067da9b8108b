#pragma once

// The legacy film every solver holds: accumulation buffers, the camera
// post-effects, image generation and the render-state file. It reports its
// production images and post-processing steps through the solver that made it.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "engine/camera/qsi_camera.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/scenefile/qsi_header.h"

#include <cstdint>

namespace tq::quelt {

class SolverOld;
class ThreadImageRegionOld;
class Tonemapping;

class QsiOld {
public:
    QsiOld() = default;
    QsiOld(QsiOld const&) = delete;
    QsiOld& operator=(QsiOld const&) = delete;
    ~QsiOld();

    void setScene(quelt_sdk::Scene scene);
    quelt_sdk::Scene const& scene() const { return m_scene; }

    // Film set-ups for a render at `resolution`: a production film with its
    // sampling factor reporting to `solver`, or a film of one sample per
    // pixel (transposed: stored column after column). False when the buffers
    // cannot be had.
    bool createProduction(uint2 resolution, float samplingFactor, SolverOld* solver);
    bool create1x1(uint2 resolution);
    bool create1x1_T(uint2 resolution);

    // Restores the state of the file at `path` whose header is `header`, for a
    // scene of hash `sceneHash` (force: even when the hashes differ). On
    // failure `error`, when given, receives the reason.
    bool loadCompatible(quelt_sdk::QsiHeader const& header, String path, unsigned long long sceneHash, bool force,
                        String* error);
    // Samples accumulated, over all hosts.
    unsigned long long computeNumSamples() const;
    // Render seconds over all hosts; `hostSeconds` receives this host's part.
    unsigned long long totalNumSeconds(unsigned long long& hostSeconds) const;

    // Makes the output image from the accumulated samples.
    bool generateImage(bool useGpu, String colorSpace, Tonemapping const& tonemapping, float textureStrength,
                       bool reportProgress, bool denoise);
    // A view of the output image; an empty region stands for the whole image.
    // Invalid until the film has been created.
    quelt_sdk::Image outputImage(math::RegionT<int> region) const;
    // Writes the output image (or `image` when given) to a file.
    bool writeImage(String path, unsigned long long bitDepth, String colorSpace,
                    Vector2d<float3, true> const* image);

    // Image helpers of the film's generation, free of film state.

    // The factor for the energy of a window pixel of luminance `centre`
    // whose eight neighbours have luminances `around`: below 1 when they are
    // all much darker, 1 once two are at least as bright.
    static float AdjustEnergy(Array<float, 8> const& around, float centre);
    // Antialiasing recovery over the rows of `band`, inside the rectangle at
    // (0, 0) that all bands of the pass cover; serves share requests before
    // each row.
    static void AntialiasingRecoverySpatialDomain(ThreadImageRegionOld& band, Vector2d<float3, true>& out,
                                                  Vector2d<float3, true> const& guide,
                                                  Vector2d<float3, true> const& target);
    static void EM(float3& axis, Array<float3, 9> const& colours, unsigned int iterations);
    static bool ExtremeColors(unsigned int& minIndex, unsigned int& maxIndex, Array<float3, 9> const& colours,
                              float3 axis, float lineThreshold, float minSpread);
    // Edge energy of a 3 x 3 neighbourhood.
    static float Sobel(Array<float3, 9> const& colours);

    QsiCamera camera;
    // Completed iterations; the solver sets it before each display image.
    std::uint32_t iterations = 0;
    // Set by the render core: display images then use the display transform.
    bool displayTransform = false;

private:
    bool createOutputs(uint2 resolution);

    quelt_sdk::Scene m_scene;
    SolverOld* m_solver = nullptr;
    uint2 m_resolution{0, 0};
    Vector2d<math::RgbaT<unsigned char>, true> m_rgba8;
    Vector2d<math::RgbT<float>, true> m_rgbf;
};

} // namespace tq::quelt
