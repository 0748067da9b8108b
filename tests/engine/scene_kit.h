#pragma once

// Test scenes for the path tracer, built through the engine scene's own
// operations: surfaces from its registry, instances through
// addOrUpdateInstance, materials and lights in its material list, emitter
// records, bounds and environments from prepareToRender, the Embree
// structure from the space partition, and the pinhole camera of the scene.
// A kit also holds the settings and beauty pass a render reads and runs a
// render to its sample limit. Shared by the tests and the benchmarks, so it
// uses no test framework.

#include "engine/lights/emitter_area.h"
#include "engine/lights/emitter_point.h"
#include "engine/materials/material_composition.h"
#include "engine/materials/material_lambert.h"
#include "engine/materials/material_std.h"
#include "engine/materials/material_volumetric.h"
#include "engine/scene/scene.h"

#include "quelt_sdk/handles/quelt_scene_node.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tq::quelt {
class QueltObserver;
class Tiki;
namespace rireri::cpu {
class Solver;
}
} // namespace tq::quelt

namespace scene_kit {

using tq::quelt::double3;
using tq::quelt::float3;
using tq::quelt::Instance;
using tq::quelt::Matrix4d;
using tq::quelt::Rgb;
using tq::quelt::uint2;

// The pixels of a finished render: the mean XYZ of the samples each pixel
// took, row by row from the top.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float3> xyz;
    std::vector<std::uint32_t> samples;

    float3 at(std::uint32_t x, std::uint32_t y) const { return xyz[std::size_t(y) * width + x]; }
    // Mean Y over the rectangle [x0, x1) × [y0, y1).
    double meanY(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const;
};

struct RenderSettings {
    // Samples per pixel.
    double samples = 16;
    // Path threads; 0 takes every logical processor.
    long long threads = 0;
    // The bounce limit of every kind of scattering.
    long long bounces = 8;
    // The pass's noise target (0 to 10; below 0 keeps the pass's default):
    // pixels whose noise falls below it stop taking samples.
    long long targetNoise = -1;
    // The camera's exposure value (−10 to 30; NaN keeps the camera's): the
    // noise that decides when a pixel has enough samples is measured on the
    // exposed image, so an image exposed to black or white stops early.
    double ev = std::numeric_limits<double>::quiet_NaN();
    // The pass's caustic sharpness in percent (0 to 100; NaN keeps the
    // pass's default).
    double causticSharpness = std::numeric_limits<double>::quiet_NaN();
    // Subscribed for the render beside the kit's own observer.
    tq::quelt::QueltObserver* observer = nullptr;
    // Called once the render ended, before the solver goes: a test reads
    // or asks the solver for what the outcome does not carry.
    std::function<void(tq::quelt::rireri::cpu::Solver&)> afterRender;
};

struct RenderOutcome {
    bool ended = false;
    bool failed = false;
    Image image;
    // Samples taken over the whole render and its wall time.
    double seconds = 0.0;
    std::uint64_t paths = 0;
    // Seconds from the start to the first image the observers received.
    double firstImageSeconds = -1.0;
};

// An Atlas render: the beauty pass's solver, rendered to its sample level.
struct AtlasSettings {
    // One of the Atlas modes (kTikiPpt … kTikiBpt).
    std::uint32_t mode = 4;
    // Samples per pixel of the level the render ends at.
    std::uint32_t samples = 16;
    // Worker threads.
    long long threads = 4;
    // One of SolverParameters::Caustics.
    std::uint32_t caustics = 4;
    bool directionalGuiding = true;
    bool dlGuiding = true;
    bool daGuiding = true;
    bool rrGuiding = true;
    // Seeds the sample source: renders with other host ids are independent.
    std::uint64_t hostId = 1;
    // The diffuse and specular bounce limits; below 0: none.
    long long bounces = -1;
    std::uint32_t maxPathDepth = 64;
    // Strategy isolation: only the strategies with these subpath depths
    // (0: any), each with its full weight when MIS is off.
    bool uniqueUnion = false;
    bool disableMis = false;
    std::int32_t depthImportance = 0;
    std::int32_t depthRadiance = 0;
    // Called once the render's records exist, before its first iteration.
    std::function<void(tq::quelt::Tiki&)> beforeIterations;
    // Called once the render ended, before the solver goes.
    std::function<void(tq::quelt::Tiki&)> afterRender;
};

class Kit {
public:
    // `nodeDefinitions` names a node-definition file with the geometry types
    // (at least "mesh"), read on top of the core nodes.
    explicit Kit(std::string const& nodeDefinitions);
    ~Kit();
    Kit(Kit const&) = delete;
    Kit& operator=(Kit const&) = delete;

    tq::quelt::Scene& scene() { return *m_scene; }
    bool ok() const { return m_ok; }
    // What went wrong first, for the test's message.
    std::string const& error() const { return m_error; }

    // ---- Materials and lights, owned by the scene's material list ----------
    tq::quelt::MaterialLambert* lambert(Rgb albedo);
    // A volumetric material of a "volumetricMaterial" node of the kit's SDK
    // scene: scattering colour and coefficient (per unit of distance),
    // absorption coefficient, anisotropy.
    tq::quelt::MaterialVolumetric* volume(Rgb scatteringColour, float scattering, float absorption = 0.f,
                                          float anisotropy = 0.f);
    // A standard material of a node of the given core type, its inputs set
    // by `setUp` before the material is built: the path tracer's form, which
    // Atlas renders replace with the layered material of the same node.
    tq::quelt::MaterialStd* standard(char const* type, std::function<void(tq::quelt_sdk::Node&)> const& setUp);
    // A blend of a "blendMaterial" node of the kit's SDK scene over standard
    // materials of this kit, each with its opacity in percent.
    tq::quelt::MaterialComposition* blend(bool ordered,
                                          std::vector<std::pair<tq::quelt::MaterialStd*, double>> const& leaves);
    // Radiance `radiance` × the emission spectrum of `colour`, per unit of
    // nothing: the light carries no unit conversion.
    tq::quelt::EmitterArea* areaEmitter(Rgb colour, float radiance);
    // Radiant intensity `intensity` × the emission spectrum of `colour`, on
    // the same scale as areaEmitter's radiance.
    tq::quelt::EmitterPoint* pointEmitter(Rgb colour, float intensity);

    // ---- Geometry, each placed once ------------------------------------
    // A width × height rectangle in the placement's local xy plane, facing
    // its local +z.
    Instance* rectangle(float width, float height, Matrix4d const& placement, tq::quelt::Material const& material);
    Instance* sphere(float radius, double3 centre, tq::quelt::Material const& material);
    // The sphere of that radius around the placement's local origin, under
    // the whole placement (turned, scaled, moved).
    Instance* sphere(float radius, Matrix4d const& placement, tq::quelt::Material const& material);
    Instance* pointLight(double3 at, tq::quelt::EmitterPoint const& emitter);
    // The sun of a "sun" node (scene_kit_sun.cpp): a distant disc of the
    // sun's angular size toward `towardSun` (unit) whose light falls on a
    // surface facing it with irradiance `irradiance` × the emission spectrum
    // of `colour`, on areaEmitter's scale.
    Instance* sun(double3 towardSun, Rgb colour, float irradiance);
    // A polygon mesh (quads; a triangle repeats its last index) from a
    // "mesh" node of the kit's SDK scene, placed by `placement`.
    Instance* mesh(char const* name, std::vector<float3> const& points, std::vector<std::uint32_t> const& quads,
                   tq::quelt::Material const& material, Matrix4d const& placement = Matrix4d::identity());

    // The pinhole camera: vertical field of view in degrees, square pixels.
    void camera(float3 eye, float3 target, float3 up, float fovDegrees, uint2 resolution);

    // Emitter records, bounds, environments, materials and the Embree
    // structure; false with error() set when the scene cannot render.
    bool finish();

    // Renders the beauty pass to its sample limit.
    RenderOutcome render(RenderSettings const& settings);
    // Renders with the Atlas solver to its sample level; the image is the
    // mean XYZ per pixel of the solver's film (scene_kit_atlas.cpp).
    RenderOutcome renderAtlas(AtlasSettings const& settings);

    // The primary ray of a pixel's centre as the scene's camera makes it.
    void pixelRay(float3& origin, float3& direction, float x, float y) const;

    // The instance a ray from origin along direction meets first, and the
    // distance; false on a miss.
    bool trace(float3 origin, float3 direction, std::uint32_t& instance, float& distance) const;

    tq::quelt_sdk::Node settings;
    tq::quelt_sdk::Node beauty;
    tq::quelt_sdk::Node cameraNode;

private:
    void fail(std::string const& what);
    Instance* place(tq::quelt::Intersector& surface, Matrix4d const& placement, tq::quelt::Material const& material,
                    tq::quelt_sdk::Path path = tq::quelt_sdk::Path());

    std::unique_ptr<tq::quelt::Scene> m_scene;
    tq_test::TempDir m_outputDir{"kit"};
    std::string m_error;
    bool m_ok = true;
    bool m_built = false;
    std::uint64_t m_nextHash = 1;
    std::vector<std::vector<char>> m_buffers;
    // Each standard material with its Atlas form (scene_kit_atlas.cpp).
    std::vector<std::pair<tq::quelt::Material const*, tq::quelt::Material const*>> m_atlasForms;
};

// ---- Fixtures ------------------------------------------------------------------

// A closed cube of side 2 around the origin whose six faces are inward-facing
// rectangle lights of equal radiance, each face split into split × split
// lights (1, 2 or 4: 6, 24 or 96 emitters).
struct FurnaceBox {
    std::vector<Instance*> lights;
};
FurnaceBox furnaceBox(Kit& kit, int split, float radiance);

// The Cornell box of Embree's tutorial data: its OBJ file read into one mesh
// per object (floor, ceiling, back, green and red walls, short and tall
// blocks) with white, red and green Lambert materials, the camera at
// (278, 273, −800) looking at (278, 273, 0), up +y, 37° wide, and the point
// light at (213, 300, 227).
struct CornellBox {
    // The instance of each object by its name in the file.
    std::vector<std::pair<std::string, Instance*>> objects;
    Instance* light = nullptr;
    // The object's instance, null for a name the file does not have.
    Instance* find(std::string const& name) const;
};
// The OBJ file of the tutorial data; empty when it cannot be found.
std::string cornellBoxObj();
CornellBox cornellBox(Kit& kit, std::string const& objPath, uint2 resolution, float intensity);

// A square Lambert plane of side `size` in the z = 0 plane, facing +z.
Instance* lambertPlane(Kit& kit, float size, float albedo);

// A box with faces across the axes, its corners at centre ± half, its faces
// turned outwards: a slab of any thickness.
Instance* box(Kit& kit, char const* name, double3 centre, double3 half, tq::quelt::Material const& material);

// A sphere of Lambert material and a point light at its centre.
struct ClosedSphere {
    Instance* sphere = nullptr;
    Instance* light = nullptr;
};
ClosedSphere closedSphere(Kit& kit, float radius, float albedo, float intensity);

// Two closed Lambert rooms of albedo `albedo` side by side, each 2 × 2 × 2
// (the near one x in [−2, 0], the far one x in [0, 2], y and z in [−1, 1]),
// joined by a square opening of side `gap` centred in the wall x = 0
// between them; a downward area light of side 0.6 and radiance `radiance`
// under the far room's ceiling. The camera stands in the near room and
// looks at the dividing wall and its opening, so the near room is lit only
// through the opening.
struct GapScene {
    Instance* light = nullptr;
    std::vector<Instance*> walls;
};
GapScene gapScene(Kit& kit, uint2 resolution, float gap, float albedo, float radiance);

// A closed Lambert room of albedo `albedo`, 2 × 2 × 2 around the origin, with
// a square window of `windowFraction` of the wall x = 1 centred at height
// kWindowHeight, and a sun of irradiance `irradiance` shining through it
// onto the floor from (1, 0.3, 0.8) (scene_kit_sun.cpp). The camera stands
// beside the window and looks into the room, down at the sunlit patch.
struct SunRoom {
    static constexpr double kWindowHeight = 0.3;
    Instance* sun = nullptr;
    std::vector<Instance*> walls;
};
SunRoom sunRoom(Kit& kit, uint2 resolution, float windowFraction, float albedo, float irradiance);

// A 1000 × 1000 emitter of radiance `radiance` two units in front of the
// eye, facing it across the line of sight: it fills any view from there, so
// its image is the scale of a camera's pixel values.
Instance* viewFillingEmitter(Kit& kit, float3 eye, float3 target, float radiance);

// The placement of a rectangle centred at `centre` whose local +z is
// `normal` (unit) and local x is `tangent` (unit, across the normal).
Matrix4d placeRectangle(double3 centre, double3 normal, double3 tangent);

} // namespace scene_kit
