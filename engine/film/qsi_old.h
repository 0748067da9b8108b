#pragma once

// The legacy film every solver holds: accumulation buffers, the camera
// post-effects, image generation and the render-state file. It reports its
// production images and post-processing steps through the solver that made it.

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "engine/camera/qsi_camera.h"
#include "engine/film/old_filter_reducing.h"
#include "engine/film/qsi_buffers.h"
#include "engine/film/qsi_header.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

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

    // Takes the scene's camera effects, sensor sharpness and exposure.
    void setScene(quelt_sdk::Scene scene);

    // A production film at `res` with its reduction filter for `sharpnessIn`
    // (kept when loaded from a file: the render continues on the loaded
    // sums). False, with the buffers released, when they cannot be had.
    bool createProduction(uint2 res, float sharpnessIn, SolverOld* solverIn);
    // A film of XYZ sums only, with a one-pixel border (create1x1) or none
    // (create1x1_T). The same size again reallocates nothing.
    bool create1x1(uint2 res);
    bool create1x1_T(uint2 res);
    // Zeroes the accumulation (unless loaded) and the effect planes.
    void clear();

    // Adds one sample at `position` in pixels from the top-left corner, or at
    // `pixel` with a sub-pixel offset in [0, 1). Samples outside the film, at
    // NaN positions or with offsets outside [0, 1) are dropped. Safe from any
    // number of threads: light-tracing samples land on any pixel.
    void addProductionSampleToFilm(float3 xyz, float2 position);
    void addProductionSampleToFilm(float3 xyz, uint2 pixel, float2 subPixel);

    // The render-state file: the whole film to `path` (the old file stays
    // when the save fails), and its restoration. loadCompatible re-reads
    // `headerOut` from `path`. On failure `error`, when given, says why.
    bool save(quelt_sdk::Node pass, String path, String* error);
    bool loadCompatible(QsiHeader& headerOut, String path, unsigned long long sceneHash, bool force,
                        String* error);
    bool loadRemainingData(File& file, QsiHeader const& fileHeader, String* error);

    // Samples accumulated, over all hosts.
    unsigned long long computeNumSamples() const;
    // Render seconds over all hosts; `thisRun` receives this run's part.
    unsigned long long totalNumSeconds(unsigned long long& thisRun) const;
    // Steps of the image generation: 1 without production effects.
    std::uint32_t numStages(bool extra) const;
    bool isAborting() const;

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

    // Size of the last 1x1 set-up.
    uint2 resolution{0, 0};
    QsiCamera camera;
    // The sharpness filterReducing was last computed for.
    float sharpness = 0.0f;
    QsiBuffers buffers;
    // The template of every save, overwritten by a load; the solver keeps its
    // iterations and scene hash current.
    QsiHeader header;
    float exposure = 1.0f;
    QsiGenerate::FilterReducing filterReducing;
    SolverOld* solver = nullptr; // not owned; null for a 1x1 film
    // The accumulation holds a loaded state that set-ups must keep.
    bool loaded = false;
    // Set by the render core: display images then use the display transform.
    bool displayTransformEnabled = false;

private:
    bool create1x1Sized(uint2 res, uint2 sums);
    void freeAll();
};

} // namespace tq::quelt
