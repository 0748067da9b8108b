#pragma once

// One deterministic connection between the path trees: a camera-side vertex
// to an emitter point (direct lighting), a light-side vertex to the camera
// aperture (direct aperture), or a camera-side vertex to a light-side one
// (indirect). It holds the geometry, both cosines, the evaluations at both
// ends and the shadow ray. A connection is made by a connect operation, then
// the matching evaluate operation, then, when still wanted, checkVisibility;
// a false result at any step means no contribution.

#include "engine/atlas/node_tree.h"

#include <cstdint>

namespace tq::quelt {

class Camera;
class ImportanceTree;
class RadianceTree;
class SpacePartition;
class VisibilityPath;

class TreeConnection {
public:
    enum Kind : std::uint32_t { kDirectLight = 0, kDirectAperture = 1, kIndirect = 2 };

    // Shorter segments, before or after moving the ends off their
    // surfaces, give no connection (1e-24 in single precision).
    static constexpr double kMinLength = 1.0000000195414814e-24;
    // The smallest normal float: the shadow ray's first distance.
    static constexpr double kMinDistance = 1.1754943508222875e-38;
    // The shadow ray stops this many units in the last place short of the
    // moved far end, so it never hits the surface it ends on.
    static constexpr std::int32_t kEndUlps = 64;
    // How far a shadow ray toward an emitter at infinity reaches (1e24 in
    // single precision).
    static constexpr double kInfinity = 1.0000000138484279e24;
    // Cosines within this of zero count as grazing (1e-6 in single precision).
    static constexpr double kMinCosine = 9.999999974752427e-07;
    // Shadow rays whose media are this close in distance add no attenuation.
    static constexpr double kMinAttenuatedLength = 9.999999960041972e-13;
    // A vertex of at least this path smoothness is evaluated as on a
    // smooth path.
    static constexpr float kSmoothPath = 0.93f;

    // The geometry and shadow ray between a and b. nA and nB are the
    // surface normals of the ends; end A moves off its surface only when tA
    // is positive (not a root), end B always. With `oneSided` an end B
    // facing away from A fails.
    bool connect(double3 const& a, float3 nA, double tA, double3 const& b, float3 nB, bool oneSided);

    // Camera-side vertex v to emitter sample s.
    bool connectDL(ImportanceNode const& v, EmitterSample const& s);
    void evaluateDL();
    // Light-side vertex v to a point of the camera's aperture; fills the
    // film and device positions.
    bool connectDA(Camera const& camera, RadianceNode const& v, double3 const& aperturePoint);
    void evaluateDA();
    bool connectIndirect(ImportanceNode const& vi, RadianceNode const& vr);
    void evaluateIndirect();

    // Traces the shadow ray: true when nothing opaque lies between the moved
    // ends, with the path's transmittance then holding the attenuation on
    // the way. `tree` gives the camera side's nesting state (may be null).
    bool checkVisibility(VisibilityPath& path, VectorizedData const& wavelengths, SpacePartition const& partition,
                         Vector<Instance*, true> const& instances, ImportanceTree const* tree) const;

    Ray ray{};
    double tMin = 0.0;
    double tMax = 0.0;
    double3 direction{0.0, 0.0, 0.0};
    double distance = 0.0;
    double inverseDistanceSquared = 0.0;
    double cosineA = 0.0;
    ImportanceNode const* importanceNode = nullptr;
    MaterialEvaluateBPT evaluationA{};
    double cosineB = 0.0;
    RadianceNode const* radianceNode = nullptr;
    EmitterSample const* emitterSample = nullptr;
    MaterialEvaluateBPT evaluationB{};
    float2 devicePosition{0.f, 0.f};
    float2 filmPosition{0.f, 0.f};
    std::uint32_t kind = kDirectLight;
};

} // namespace tq::quelt
