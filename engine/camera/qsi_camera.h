#pragma once

// The film-side view of the scene's camera: the final exposure after the
// camera's exposure mode, the neutral-density factor, the aperture polygon
// and the switches of the lens effects, read straight from the scene's
// camera, lens and sensor nodes. The legacy film and the path tracer each own
// one. Only the polygon, the ND factor and the switches are kept; every other
// getter reads the nodes anew.

#include "core/containers/quelt_arrays.h"
#include "engine/camera/psf.h"
#include "engine/images/image_float.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>

namespace tq::quelt {

class SolverOld;
class Tonemapping;

class QsiCamera {
public:
    enum ApertureShape : std::int32_t {
        CurvedBlades = 0,
        StraightBlades = 1,
        CircularAperture = 2,
    };

    QsiCamera() = default;
    QsiCamera(QsiCamera const&) = delete;
    QsiCamera& operator=(QsiCamera const&) = delete;
    ~QsiCamera();

    // Takes the scene, lays out the aperture polygon for bladed apertures and
    // runs update().
    void setScene(quelt_sdk::Scene scene);
    // Re-reads the effect switches and the ND factor.
    void update();
    // Releases the sensor-dirt map.
    void free();

    // The chain of links from the scene's camera; empty when it is broken.
    quelt_sdk::Node sensor() const;
    quelt_sdk::Node lens() const;
    quelt_sdk::Input aperture() const;
    quelt_sdk::Input diffraction() const;
    quelt_sdk::Input bloom() const;
    quelt_sdk::Input lensFilters() const;
    // The first lens filter of type "gratingFilter".
    quelt_sdk::Node gratingFilter() const;

    ApertureShape apertureShape() const;
    unsigned int apertureBladeCount() const;
    // Radians.
    float apertureRotation() const;
    // Metres.
    float focalLen() const;
    // At least 0.01.
    float fStopRaw() const;
    // The n of a 1/n seconds shutter.
    float shutterRaw() const;
    float isoRaw() const;
    // After the exposure mode: each derives its own value only when the mode
    // asks for it and returns the raw one otherwise.
    float fStopFinal() const;
    float shutterFinal() const;
    float isoFinal() const;
    float ndFilter() const { return ndFactor; }
    // The camera's resolution rounded to whole pixels, halves away from zero.
    uint2 resolution() const;
    // Metres.
    float2 sensorSize() const;
    // Bloom "uniform" in 0..10 and "vertical" in 0..1.
    float bloomDiffusion() const;
    float verticalSmear() const;

    bool doDiffraction() const { return diffractionOn; }
    bool doBloom() const { return bloomOn; }
    bool doSensorDirt() const { return sensorDirtOn; }
    bool needsFinalPostProcessing() const { return diffractionOn || bloomOn || sensorDirtOn; }

    // The lens effects on the X, Y and Z planes, in place. Progress goes to
    // the solver (when there is one) as fractions of stage `step` of `steps`.
    void computeDiffraction(ImageFloat& x, ImageFloat& y, ImageFloat& z, SolverOld* solver, unsigned int threads,
                            unsigned int step, unsigned int steps);
    void computeBloom(ImageFloat& x, ImageFloat& y, ImageFloat& z, SolverOld* solver, Tonemapping const& tonemapping,
                      unsigned int threads, unsigned int step, unsigned int steps);
    void computeSensorDirt(ImageFloat& x, ImageFloat& y, ImageFloat& z);
    // The share of a pixel that blooms, from its tone-mapped Y: a steep
    // logistic step, ½ at 1.3.
    static float SaturationMask(float y);
    // Prepare the point-spread functions once per object; whether they are
    // usable. A failed preparation is not tried again.
    bool initDiffraction(SolverOld* solver, unsigned int threads, unsigned int step, unsigned int steps);
    bool initBloom(uint2 size, unsigned int threads);
    // The diffraction kernels from the lens's aperture and grating.
    bool computeApertureDiffraction(SolverOld* solver, unsigned int threads, unsigned int step, unsigned int steps);

    // The lens's grating filter into the grating map and rotation; false
    // when its buffer holds no square 8-bit RGB image (the map is kept).
    bool loadGratingFilter();
    // The M × M map of the light-transmitting opening of radius D mm over a
    // square of side E mm around the axis, the grating multiplied in, with
    // `threads` bands of columns. False, with `out` untouched, unless D and E
    // are finite and positive and M is at least 1.
    bool computeApertureMap(ImageFloat& out, ImageFloat const& grating, float open, float radius, float side,
                            unsigned int mapSide, unsigned int threads) const;
    // One band's pixels from first to last (inclusive), `samples` × `samples`
    // low-discrepancy samples each; the grating covers lower to upper.
    static void ComputeApertureMapSubRegion(ImageFloat& out, ImageFloat const& grating, float open, float radius,
                                            float side, unsigned int samples, uint2 first, uint2 last, uint2 lower,
                                            uint2 upper, unsigned int mapSide, Vector<float2, true> const& polygon,
                                            ApertureShape const& shape);

    quelt_sdk::Scene scene;
    // Corner positions in metres in the aperture plane around the optical
    // axis; made by setScene for bladed apertures, kept for a circular one.
    Vector<float2, true> aperturePolygon;
    // Radians; 0 without a grating filter.
    float gratingRotation = 0.0f;
    // The legacy film's: the sensor sharpness its reconstruction filter was
    // last built for.
    float sharpness = 0.75f;
    float ndFactor = 1.0f;
    bool diffractionOn = false;
    bool bloomOn = false;
    // No setting of the scene turns it on.
    bool sensorDirtOn = false;
    PSF diffractionPsf;
    ImageFloat gratingMap;
    PSF bloomPsf;
    // Always empty: no setting loads one.
    ImageFloat sensorDirtMap;
    bool diffractionPrepared = false;
    bool diffractionReady = false;
    bool bloomPrepared = false;
    bool bloomReady = false;

private:
    quelt_sdk::Node cameraNode() const;
    // The first element of the lens's "steps".
    quelt_sdk::Input lensStep() const;
};

} // namespace tq::quelt
