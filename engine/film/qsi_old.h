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
#include "engine/threads/thread_pool_old.h"
#include "engine/threads/types_old.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

namespace tq::quelt {

class SolverOld;
class Tonemapping;

class QsiOld {
public:
    // Where the tone mapping of a production tile stores a sub-pixel.
    enum EnumTonemappingMode : std::int32_t {
        kTonemapUnclamped = 0, // tile2x2, negative components raised to 0
        kTonemapClamped = 1,   // tile2x2, also limited to at most 1
        kTonemapBoth = 2,      // tileHdr2x2 unclamped and tileLdr2x2 clamped, for the recovery
    };

    // The image pool of the 1x1 film: each job tone-maps a rectangle of the
    // film's XYZ sums into its output image.
    class ThreadPoolGenerateImage1x1 : public ThreadPoolImageOld<ThreadImageOld> {
    public:
        // The workers go before this part does: none can still call it.
        ~ThreadPoolGenerateImage1x1() { free(); }
        void onStartThread(ThreadImageOld& thread) override;

        QsiOld* film = nullptr;
        Tonemapping const* tonemapping = nullptr;
        float exposure = 1.0f;
    };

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
    // The reason a load gives when the body cannot be read: the file is
    // damaged, where other reasons say it belongs to another film.
    static constexpr char const* kUnreadableData = "Failed to read QSI data.";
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

    // Makes the output image and the 8-bit image from the accumulated
    // samples: a production film (one with counts and sums) through
    // generateProduction, a 1x1 film on the image pool. `unused` is not read (the exposure is the film's).
    // False when a 1x1 image was not completed: a pool thread failed, or the
    // render was aborting after the tone mapping; the 8-bit image is then
    // the previous one.
    bool generateImage(bool useGpu, String colorSpace, Tonemapping const& tonemapping, float unused,
                       bool fullProcessing, bool denoise);
    // Tone-maps the job of `thread` from xyz1x1 into image1x1, serving split
    // requests before every pixel.
    void generateImageRegion1x1(ThreadImageOld& thread, Tonemapping const& tonemapping, float exposureIn);

    // The production image in tiles of at most 960 x 540 pixels with 32
    // pixel margins: camera effects over the whole film, then per tile tone
    // mapping, antialiasing recovery (full processing), denoising and the
    // reduction to image1x1; then the 8-bit image. False (logged) only when
    // the film's buffers do not match its size.
    bool generateProduction(bool useGpu, String colorSpace, Tonemapping const& tonemapping, bool fullProcessing,
                            bool denoise);
    // The band's film pixels into the tile work images at `origin`, the
    // tile's extended origin in film pixels.
    void generateProductionRegionTM(ThreadImageRegionOld const& band, Tonemapping const& tonemapping,
                                    float exposureIn, uint2 origin, EnumTonemappingMode mode);
    // The band's pixels of the camera-effect planes, before the effects.
    void generateBuffersForCameraEffects(ThreadImageRegionOld const& band, float exposureIn);
    void applyCameraEffects(ImageFloat& x, ImageFloat& y, ImageFloat& z, Tonemapping const& tonemapping,
                            unsigned int threadCount, unsigned int stages);
    // Output rows first.y .. end.y - 1 (columns first.x .. end.x - 1) of
    // image1x1 from tile2x2 at `origin`.
    void reduceAfterTM(QsiGenerate::FilterReducing const& weights, uint2 origin, uint2 first, uint2 end);

    // imageRgba8 from `source` (image1x1 when null) through the colour
    // space, dithered; with `respectDisplayTransform` a display transform
    // switched off makes it "linear". False, with imageRgba8 untouched, when
    // the source is not of the film's size.
    bool generateOutputImageRgba8(String colorSpace, Vector2d<float3, true> const* source,
                                  bool respectDisplayTransform);
    bool generateImageOutputs(String colorSpace, Vector2d<float3, true> const* source, bool respectDisplayTransform);
    // The band's rows of imageOutput into imageRgba8.
    void generateOutputImageRegionRgba8(ThreadImageRegionOld const& band);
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
    ThreadPoolGenerateImage1x1 threads;
    // Logical processors for the band passes; 0 reads the machine's.
    unsigned int processors = 0;
    // Test hook: every band pass treats the thread of this band as one that
    // cannot be started.
    std::uint32_t failBandThreadStartAt = ThreadImageRegionSystemT<ThreadImageRegionOld>::kNone;

private:
    // The denoiser over a tile's `sub` sub-pixels at `origin`, with guides
    // made from the sums; a failure keeps the tile as it is.
    void denoiseTile(bool useGpu, uint2 origin, uint2 sub);
    bool create1x1Sized(uint2 res, uint2 sums);
    void freeAll();
};

} // namespace tq::quelt
