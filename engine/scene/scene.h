#pragma once

// The render-side scene: everything a solver needs to trace rays through the
// scene the host built. The render core makes exactly one and keeps it for
// its whole life; the update driver fills it from a private copy of the host's
// SDK scene. It embeds large members (the environment system with its four
// atmospheres), so it is never copied or moved.
//
// Three central lists begin with reserved slots: `intersectors` 2 (ground
// plane, debug cylinder), `instances` 10 (fixed instances of the ground plane
// and the atmospheres) and `materials` 10 (the default material and the
// environment materials beside the fixed instances). Everything added from
// scene nodes comes after them.

#include "engine/accel/embree.h"
#include "engine/base/engine_types.h"
#include "engine/base/instance.h"
#include "engine/base/intersector.h"
#include "engine/base/render_data.h"
#include "engine/base/scene_view.h"
#include "engine/base/update_flags.h"
#include "engine/camera/camera_thick_lens.h"
#include "engine/camera/camera_thin_lens.h"
#include "engine/geometry/surfaces.h"
#include "engine/materials/material_catalogue.h"
#include "engine/mesh/mesh_preprocess.h"
#include "engine/scene/environment_system.h"
#include "engine/base/space_partition.h"

#include "core/containers/quelt_arrays.h"
#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>
#include <memory>

namespace tq::quelt_sdk {
class TextureReadAhead;
} // namespace tq::quelt_sdk

namespace tq::quelt {

class Scene {
public:
    // The default or override material as the material update last saw it.
    struct MatInfo {
        quelt_sdk::Node node;
        // -1: the node has no engine material (or there is no node).
        std::int32_t index = -1;
        bool valid = false;
        // The node differs from the one the scene had for this role.
        bool changed = false;
    };

    Scene();
    Scene(Scene const&) = delete;
    Scene& operator=(Scene const&) = delete;
    Scene(Scene&&) = delete;
    Scene& operator=(Scene&&) = delete;
    // Empties the scene as free(false) does, then releases the Embree device,
    // so nothing leaks when the owner did not empty it first.
    ~Scene();

    // ---- Update driver ------------------------------------------------------
    // Empties the scene and takes a private copy of the host's scene. A host
    // scene that defines the type "__cli__shared__scene__" is shared instead
    // of copied: such a host must not edit that scene while the engine holds
    // it, since undo and events are switched off on it and the engine adds
    // hidden nodes of its own to it. Always true.
    bool cloneScene(quelt_sdk::Scene scene);
    // Readies the scene for a render of the scene numbered `sceneId`: makes
    // the Embree device on first use, caches the world, settings and
    // material nodes and runs a full update. False when the device cannot be
    // made or the update fails.
    bool initSdkScene(unsigned long long sceneId, bool rireriBased);
    // Brings the engine objects in step with `sdkScene` for the raised flags
    // (all of them when `full`). Steps raise further flags and the modifier
    // step may lower `modifiers`; the caller sees both. True when every step
    // that ran succeeded.
    bool updateSdkScene(UpdateFlags& flags, bool full);
    // Finds the active camera, checks that it can render and has the engine
    // camera of its lens class rebuild itself from the camera's path. False,
    // with the reason logged, when there is no usable camera.
    bool updateSdkSceneCamera(UpdateFlags& flags);
    // Moves the instances of scene paths to their paths' current transforms
    // without rebuilding anything. False when an instance cannot follow its
    // path (suns and directional lights); the others were still moved.
    bool updateSdkSceneTransforms();

    // Makes the reserved slots of each central list that holds no slot.
    void createDefaultsIfNeeded();
    // Refreshes the default material slots from the environments that render
    // preparation has just chosen.
    void adjustDefaults();
    // Empties the scene; keepSdkScene keeps `sdkScene` and the reference maps.
    void free(bool keepSdkScene);

    // Reference step of an update: loads the scene file of each reference
    // node of `sdkScene` (again when the file changed), drops the scenes of
    // references that left the graph and builds the combined geometry paths
    // through the visible references. Raises `materials`,
    // `materialAssignment` and `geometry` as it goes; cannot fail as a whole.
    void updateSdkReferences(UpdateFlags& flags);
    // The world of a loaded reference scene when it is a "reference" node;
    // else empty, with an error logged.
    static quelt_sdk::Node referenceRoot(quelt_sdk::Node reference, quelt_sdk::Scene scene);

    // Readies the updated scene for the space-partition build and the
    // solvers; `rebuild` (cleared by the caller) is raised when an instance
    // used geometry that is no longer valid. False when it cannot be rendered.
    bool prepareToRender(UpdateFlags flags, bool& rebuild);
    // Whether some material of the scene reads the energy-compensation tables.
    bool readsCompensationTables() const;
    // The scene statistics on the developer channel.
    void logIntersectorAndInstanceInfo();
    // Removes the scene intersectors no scene instance uses and those whose
    // geometry is not valid, with their instances; `rebuild` is raised when
    // an invalid one was in use. The number removed.
    std::uint32_t removeBadOrUnusedIntersectors(bool& rebuild);
    // Hands the environment and sun nodes to the environment system and
    // leaves every channel without sun and live-lights group.
    void setAtmosphericSystem(UpdateFlags flags);
    // Prepares every material, compositions last, and gives materials
    // without an ID colour one made from their node's name.
    void prepareMaterials();
    // Gives each channel its sun, sizes the domes to the scene and prepares
    // the environments.
    void prepareAtmosphericSystem();
    // The steps of prepareToRender after the geometry is pruned, in order:
    // instance checks and emitter counts (false when a check failed),
    // emitter records, clip planes and bounds, live-lights groups, and the
    // placement and finishing of the emitters.
    bool checkInstancesForRender();
    void fillEmitterRecordsAndBounds();
    void assignLiveLightsGroups();
    void placeAndFinishEmitters();
    // Markers that show the normals or tangent frames of the first mesh.
    void drawNormalsOrTangentFrameMarkers();
    // The camera's viewing distance; 0 without a camera.
    float cameraViewingDistance() const;

    // What the other families read of the scene; it refers to this scene's
    // members and lives as long as the scene.
    SceneView const& view() const { return m_view; }

    // Null when the list holds no slot or the slot is empty.
    Intersector* groundPlaneIntersector() const;
    Instance* groundPlaneInstance() const;
    // The SDK scene's ground plane when it is a "groundPlane", else empty.
    quelt_sdk::Node groundPlaneNode() const;
    // The node on the ground plane's "material" input when it is a "material".
    quelt_sdk::Node groundPlaneMaterialNode() const;

    // ---- Materials ----------------------------------------------------------
    // The material step of an update: every material and light node gets its
    // engine material, then each is re-initialised from its node. False, with
    // the node named in the log, at the first failure.
    bool updateSdkSceneMaterials(UpdateFlags& flags);
    // The node's engine material, made (not initialised) when missing; the
    // class follows the node's type.
    Material* addMaterial(quelt_sdk::Node node);
    template <class T>
    Material* findOrAddMaterial(quelt_sdk::Node node);
    // Re-initialises the node's engine material in place; false when it has
    // none or its rebuild fails.
    bool updateMaterial(quelt_sdk::Node node);
    template <class T>
    bool findAndUpdateMaterial(quelt_sdk::Node node);
    // Index in `materials` of the node's engine material, -1 when none.
    std::int32_t materialIndex(quelt_sdk::Node node) const;
    // The material index a path takes for its assigned material node (empty
    // when nothing is assigned); -1 means no material of its own.
    std::int32_t findMaterialIndex(quelt_sdk::Node node, String const& pathText) const;
    void checkDefaultMaterial(MatInfo& info);
    void checkOverrideMaterial(MatInfo& info);

    // ---- Environment, sun, ground plane, debug cylinder ---------------------
    bool updateSdkEnvironment(UpdateFlags& flags, quelt_sdk::PathVector const& visiblePaths);
    bool updateSdkGroundPlane(UpdateFlags& flags);
    bool updateSdkCylinder(UpdateFlags& flags);
    // The settings' sun when it is a "sun" node, else empty.
    quelt_sdk::Node sunNode() const;
    void setNoAtmosphere(UpdateFlags& flags);
    // Installs the four channels' environments (in channel order); a channel
    // whose environment changed, or every channel when the sun changed, gets
    // its sun emitter re-initialised.
    void setAtmospheres(Environment& background, Environment& illumination, Environment& reflection,
                        Environment& refraction, UpdateFlags& flags);
    // Fills (or re-initialises) the fixed instance of a reserved slot; the
    // slot owns it.
    Instance* setFixedInstance(unsigned int slot, quelt_sdk::Path path, std::uint64_t hash,
                               Intersector& intersector, Matrix4d const& matrix, Material const& material,
                               ElementMaterials const& elementMaterials);
    void deleteFixedInstance(unsigned int slot);
    void deleteFixedAtmosphereInstances();
    void deleteFixedSunInstances();

    // Registry: each makes an object with its class defaults, gives it the
    // next index of `intersectors` and registers it there and in its typed
    // list. Null (logged) when memory for the slots cannot be had.
    PointSurface* addPointSurface();
    Mesh* addMesh();
    Grass* addGrass();
    Spheres* addSpheres();
    DiskSurface* addDiskSurface();
    PolygonalSurface* addPolygonalSurface();
    CylinderSurface* addCylinderSurface();
    SphereSurface* addSphereSurface();
    QuadSurface* addQuadSurface();
    GridSurface* addGridSurface();
    FractalSurface* addFractalSurface();
    BevelBoxSurface* addBevelBoxSurface();
    ClipPlane* addClipPlane();
    // Unlinks p from `intersectors` and the typed lists it maintains without
    // destroying it; the caller keeps the owning pointer. Always true.
    bool removeIntersector(Intersector* p);

    // ---- Geometry pass ------------------------------------------------------
    // Surfaces and instances of the visible paths, after the scatter pass;
    // drops the instances of paths that went away. True when nothing failed.
    bool updateSdkSceneGeometry(UpdateFlags& flags, quelt_sdk::PathVector const& visiblePaths);
    // The node's surface, made through the registry when missing; null for a
    // skipped mesh and for nodes that need none. ok turns false only for a
    // type no surface exists for.
    Surface* findOrCreateSurface(quelt_sdk::Node node, quelt_sdk::NodeVector& skippedMeshes, bool& ok);
    // Copies the leaf's inputs into its surface; lights hand back their
    // emitter in `material`. False when the leaf has no surface.
    bool updateSurface(quelt_sdk::Path path, quelt_sdk::NodeVector& invalidMeshes,
                       quelt_sdk::NodeVector& updatedMeshes, Material const*& material, bool& ok);
    // The hashes of the instances a path makes, grass after its owner's.
    ds::Vector<unsigned long long> getPathHashes(quelt_sdk::Path path) const;
    // Refreshes the flags of the path's existing instances and takes their
    // hashes out of `stale`; false only for an empty path.
    bool updateVisibility(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale);
    // Makes or updates every instance of the path.
    bool addOrUpdateInstance(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale, Material const* material,
                             ElementMaterials const& materialsPerElement, bool materialFound, bool& ok);
    // Makes or updates the one instance of `hash`; forceNew always appends.
    Instance* addOrUpdateInstance(quelt_sdk::Path path, unsigned long long hash, Intersector& intersector,
                                  Matrix4d const& matrix, Material const& material,
                                  ElementMaterials const& materialsPerElement, bool materialFound, bool forceNew);
    // The per-path step of the geometry pass. Always true.
    bool addOrUpdatePath(quelt_sdk::Path path, ds::Vector<unsigned long long>& stale,
                         quelt_sdk::NodeVector& builtMeshes, quelt_sdk::NodeVector& otherMeshes, bool worldDirty,
                         bool& ok);
    // Warns, once per mesh, when `material` (assigned on the path as
    // `materialNode`, or its own node when that is empty) reads the tangents
    // of a UV channel for which the path's mesh holds fallback tangents.
    void sayTangentFallback(quelt_sdk::Path const& path, Material const* material,
                            quelt_sdk::Node const& materialNode);
    // Places the copies of every scatter node on the visible paths into its
    // "instances". Always true.
    bool updateSdkScatterNodes(quelt_sdk::PathVector const& visiblePaths, quelt_sdk::NodeVector& builtMeshes,
                               quelt_sdk::NodeVector& otherMeshes, bool& ok);
    // Takes the intersectors out of the scene with the scene instances on
    // them and destroys them; the reserved slots stay. The number removed.
    std::uint32_t removeIntersectors(ds::Vector<Intersector*> victims);
    // Surfaces an area light left behind when it changed shape: unlinked,
    // still owned here until the end of the geometry pass destroys them.
    ds::Vector<Intersector*> unlinkedSurfaces;

    Camera* camera = nullptr;
    CameraThinLens thinLensCamera;
    CameraThickLens thickLensCamera;
    MaterialLambert fallbackMaterial{quelt_sdk::Node()};
    MaterialBoolean passThroughMaterial{quelt_sdk::Node()};
    MaterialShadow shadowMaterial;
    List<PointSurface> pointSurfaces;
    List<PointOrientedSurface> pointOrientedSurfaces;
    List<VectorSurface> vectorSurfaces;
    List<Mesh> meshes;
    List<DiskSurface> diskSurfaces;
    List<PolygonalSurface> polygonalSurfaces;
    List<CylinderSurface> cylinderSurfaces;
    List<Ribbon> ribbons;
    List<Hair> hairs;
    List<Grass> grasses;
    List<CurveSet> curveSets;
    List<Metaballs> metaballs;
    List<SteinerPatch> steinerPatches;
    List<SphereSurface> sphereSurfaces;
    List<Spheres> spheres;
    List<QuadSurface> quadSurfaces;
    List<GridSurface> gridSurfaces;
    List<FractalSurface> fractalSurfaces;
    List<BevelBoxSurface> bevelBoxSurfaces;
    List<DensityParticles> densityParticles;
    List<ClipPlane> clipPlanes;
    Vector<ClipPlaneFinal, true> clipPlaneData;
    List<Instance> instances;
    List<Material> materials;
    List<Intersector> intersectors;
    SceneRenderData renderData;
    ds::HashMap<quelt_sdk::Node, Material*> materialsByNode;
    ds::HashMap<quelt_sdk::Node, Surface*> surfacesByNode;
    ds::HashMap<quelt_sdk::Node, Surface*> grassByNode;
    ds::HashMap<std::uint64_t, Instance*> instancesByHash;
    // The meshes of the SDK scene copy whose tangents fell back on some UV
    // channel, as their last preprocessing left them.
    quelt_sdk::TangentFallbacks tangentFallbacks;
    quelt_sdk::Scene referenceTemplateScene;
    // The scene's texture files decoding beside the model reads of the
    // references, held until the preparation has read them.
    std::unique_ptr<quelt_sdk::TextureReadAhead> texturesAhead;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::Scene> referenceScenes;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::PathVector> referencePaths;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::PathVector> visibleReferencePaths;
    ds::HashMap<quelt_sdk::Node, quelt_sdk::PathVector> referenceGeometryPaths;
    SceneEnvironmentSystem environmentSystem;
    RTCDevice embreeDevice = nullptr;
    SpacePartition spacePartition;
    bool firstBuild = true;
    quelt_sdk::Scene sdkScene;
    quelt_sdk::Node worldNode;
    quelt_sdk::Node settingsNode;
    quelt_sdk::Node cameraNode;
    quelt_sdk::Path cameraPath;
    quelt_sdk::Node defaultMaterialNode;
    quelt_sdk::Node overrideMaterialNode;
    MatInfo defaultMaterialInfo;
    MatInfo overrideMaterialInfo;
    bool interactiveMode = false;
    bool rireriBased = false;
    // Camera paths prepare per-lane exposure reciprocals for emitters whose
    // radiance is compensated for the camera exposure.
    bool exposureCompensation = false;

private:
    template <class T>
    T* addSurface(List<T>& list);

    // Last, so that everything it refers to is made before it.
    SceneView m_view;
};

// The Embree device's error callback: logs the code, its name and the text
// as an error.
void embreeErrorFunction(void* userPtr, RTCError code, char const* str);

// Whether an override material replaces the material assigned on a path:
// false for emitters, dielectrics and sheets, true otherwise and where
// nothing is assigned. Shared by the material and path updates.
bool useOverrideFor(quelt_sdk::Node const& node);

} // namespace tq::quelt
