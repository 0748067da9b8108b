#pragma once

// The light of an "iesLight" node: a point light whose intensity follows a
// measured luminaire profile (an IES LM-63 or a EULUMDAT file) in the
// direction of emission. Like the point light it sits on a point surface, so
// no path hits it; the profile shapes its direct-lighting samples, while
// light paths leave it uniformly and unshaped.

#include "engine/lights/emitter_point.h"
#include "engine/lights/photometric_readers.h"

#include "core/containers/quelt_arrays.h"
#include "core/math/tq_math_mat.h"

#include <cstdint>
#include <string>

namespace tq::quelt {

// How the horizontal angle of a direction folds onto a profile's planes.
enum class ProfileSymmetry : std::uint32_t {
    // One plane: the light is the same all around the vertical axis.
    Rotational = 0,
    // Planes from 0 to 90 degrees, mirrored into the other three quadrants.
    Quadrant = 1,
    // Planes from 0 to 180 degrees, mirrored about the 0-180 plane.
    Bilateral = 2,
    // Planes over the whole circle, the last (360 degrees) a copy of the first.
    Full = 3,
    Unsupported = 4,
};

// One loaded profile: absolute candela on an even grid of photometric angles.
class IesLdt {
public:
    // What a reader's record makes of the table.
    enum class Verdict {
        usable,
        // A layout the lookup does not fold (IES angle ranges): refused silently.
        unsupported,
        // Too few samples or counts that do not match: refused with an error.
        malformed,
    };

    // Loads the file: paths ending in "ldt" (any case) go to the EULUMDAT
    // reader, every other path to the IES reader. Messages go out once per
    // path for the life of the process. True when a usable table was built;
    // otherwise the profile keeps what it held.
    bool initialize(String const& path);

    // The table of a record the readers delivered; `why` says what a
    // malformed one lacks. Only a usable record replaces the table.
    Verdict takeIes(IesLightRecord const& light, std::string& why);
    Verdict takeLdt(LdtLightRecord const& light, std::string& why);

    // The intensity in candela towards the photometric angles (radians):
    // `vertical` from the +z axis, `horizontal` about it from +x. Directions
    // outside the vertical range, at its last angle included, get 0.
    float getEnergy(float vertical, float horizontal) const noexcept;

    bool hasTable() const noexcept { return candela.size != 0; }

    // horizontalCount planes of verticalCount values; plane j, vertical
    // sample i at j · verticalCount + i.
    Vector<float, true> candela;
    std::uint32_t horizontalCount = 0;
    std::uint32_t verticalCount = 0;
    // The largest floats below horizontalCount − 1 and verticalCount − 1: a
    // normalised position of 1 still picks a lower sample with an upper
    // neighbour inside the table.
    float horizontalScale = 0.f;
    float verticalScale = 0.f;
    float verticalMin = 0.f;
    float verticalMax = 0.f;
    // Kept for what they say; lookups fold by `symmetry`.
    float horizontalMin = 0.f;
    float horizontalMax = 0.f;
    ProfileSymmetry symmetry = ProfileSymmetry::Unsupported;

private:
    Verdict take(std::vector<float> const& values, std::uint32_t planes, std::uint32_t samples, float vMin, float vMax,
                 float hMin, float hMax, ProfileSymmetry fold, std::string& why);
};

// The photometric angles of a direction in the photometric frame, radians:
// x the vertical angle from +z (0 to π; π/2 in the horizon plane), y the
// horizontal angle about z from +x (0 to 2π).
float2 photometricAngles(float3 p) noexcept;

// A point light, apart from its profile: no path hits it, light paths leave
// it uniformly (weight 4π, density 1/4π) and carry no profile factor.
class EmitterIES : public EmitterPoint {
public:
    explicit EmitterIES(quelt_sdk::Node node);

    // Reads the colour, multiplier and rotation, and loads the profile the
    // node's input path names. A profile that does not load leaves the light
    // in the scene, dark: intensityScale (multiplier · 0.006) is then 0.
    // Always true.
    bool initialize();

    // The colour scaled by the profile towards the shading point.
    void onRadianceByDL(SpecF& radiance, VectorizedData const& spectral, SampleEmitterDL const& sample) const override;
    // The colour alone.
    void onTraceRadiance(SpecF& radiance, VectorizedData const& spectral, EmitterSample const& sample,
                         float3 direction, float2 const* uvs) const override;

    // The profile factor towards a direction in the light's object frame.
    float profileFactor(float3 local) const noexcept;

    // From the light's object frame to its photometric frame.
    math::Mat3f photometricRotation = math::Mat3f::identity;
    IesLdt profile;
};

} // namespace tq::quelt
