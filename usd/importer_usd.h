#pragma once

// One USD import: the object the import entry builds for one file, runs once
// and destroys. Its readers (the prim walk, the per-type readers, the
// material translation) are member operations sharing the fields below,
// which stay public because those readers and their tests reach into them.
// The import runs on the calling thread and takes no lock of its own; the
// scene's locks guard node creation.

#include "core/containers/tq_hashmap.h"
#include "core/math/tq_math_color.h"
#include "core/math/tq_math_vec.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/import/importer.h"
#include "usd/node_connection.h"
#include "usd/import_scope.h"
#include "usd/prototype_routes.h"
#include "usd/usd_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tq::usd {
class UsdGeomXformCache;
}

namespace tq::quelt_sdk {

class SceneProgress;
struct ShadingCall;

// The engine's one-mesh optimisation, as the library exports it: true when
// the mesh node was optimised.
using OptimizeMeshFn = bool (*)(interfaces::INode* node);

class ImporterUsd {
public:
    // What the walk hands down the prim tree, by value, so a change made for
    // one prim reaches only that prim and its descendants.
    struct TraversalInfo {
        // The material bound at the nearest transformable prim above (or at
        // the prim itself); empty at the root of every walk.
        Node material;
        // Set at the root of every walk and handed down unchanged.
        std::int32_t mark = 1;
        // Set on the walk of a point instancer's prototypes and below: they
        // are drawn through the instancer even where an "over" above them
        // keeps them out of the stage's own walk, which is how prototypes are
        // usually hidden; a prim that is an over itself is still left out.
        bool instancerPrototype = false;
    };

    // What one call of the walk gives back.
    struct TraversalResult {
        // The prim's transform node, or the parent the walk was given.
        Node xform;
        // The node the prim's reader made; empty for other prims.
        Node node;
    };

    // The nodes a prim's embedded scene text supplies, sorted by node type.
    // A plain record of counted references: dropping it leaves the nodes in
    // their scene.
    struct ReadQsaInfo {
        ReadQsaInfo() = default;
        ReadQsaInfo(ReadQsaInfo const& other) = default;
        ReadQsaInfo& operator=(ReadQsaInfo const& other) = default;
        // Shares rather than steals: the source keeps every reference.
        ReadQsaInfo& operator=(ReadQsaInfo&& other) { return *this = static_cast<ReadQsaInfo const&>(other); }
        ~ReadQsaInfo() = default;

        // Empties the lists and slots (not the text) and files each node in
        // order: into allNodes, into materialNodes when it is a material,
        // into each independent slot of its kinds (subdivision, displacement
        // map, grass), and into the first exclusive slot of its kinds, from
        // areaLightNode to xformNode. The last node of a kind wins its slot.
        void setNodes(NodeVector nodes);

        String qsaText;
        NodeVector allNodes;
        NodeVector materialNodes;
        // Exclusive slots: a node fills the first of these it is of.
        Node areaLightNode;
        Node spotLightNode;
        Node pointLightNode;
        Node directionalLightNode;
        Node emitterNode;
        Node textureNode;
        Node emitterProjectorNode;
        Node renderFlagsNode;
        Node xformNode;
        // Independent slots: a node fills each of these it is of.
        Node subdivisionNode;
        Node displacementMapNode;
        Node grassNode;
    };

    // Called by the import entry only, with its own five arguments. Looks
    // the engine's mesh optimisation up; a missing one is no error.
    ImporterUsd(String filePath, Scene scene, Node& root, SceneProgress* progress, bool importIntoScene);
    // Releases the handles and the stage reference; deletes no node.
    ~ImporterUsd();
    ImporterUsd(ImporterUsd const&) = delete;
    ImporterUsd& operator=(ImporterUsd const&) = delete;

    // The node of the import scene named name when it is of exactly that
    // type (*found true), else a new node of the type (*found false) under
    // that name or, when it is taken, one the scene derives from it. The
    // display name is left empty when it equals name. found may be null.
    // An existing node is returned as it is: the caller sets its inputs.
    Node findOrCreateNode(bool* found, String type, String name, String displayName);

    // The light nodes all lights of the import share, made on first use and
    // cached: render flags hiding a light from camera, reflection, refraction
    // and (the first) indirect rays, and the outputs of the numbers every
    // light's multiplier follows. An empty handle when the node could not be
    // made; the next call tries again.
    Node getHiddenLightFlags();
    Node getHiddenSphereLightFlags();
    Output getLightsMultiplierOutput();
    Output getDirectionalLightsMultiplierOutput();

    // The UsdLux light readers, called by the prim walk with the prim's
    // transform node as parent. Each returns the light node (the sphere for
    // an emitting sphere light); found is written only for a node the reader
    // found or made itself, never for one the prim's scene text supplied.
    Node readSphereLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                         String displayName, String usdPath);
    Node readDiskLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                       String displayName, String usdPath);
    Node readRectLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                       String displayName, String usdPath);
    Node readDistantLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                          String displayName, String usdPath);

    // ---- Cameras, analytic shapes, the dome and the default camera ----
    // The camera reader: the camera (its lens and sensor made when it has
    // none) under a local transform, itself under a half turn about x that
    // takes USD's camera, looking along -z, to ours. Returns the turn; empty
    // for an invalid prim. A camera the prim's scene text declares is used
    // as it is. In read mode a camera the render settings name becomes the
    // settings' camera.
    Node readCamera(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                    String displayName, String usdPath);
    // The analytic shapes, sizes in stage units. The plane returns the
    // transform that turns it to its axis, with the plane below it; the
    // others return their node. Empty for an invalid prim (the cube reads
    // an invalid prim as one with no size).
    Node readPlane(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                   String displayName, String usdPath);
    Node readSphere(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                    String displayName, String usdPath);
    Node readCylinder(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                      String displayName, String usdPath);
    Node readCapsule(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                     String displayName, String usdPath);
    Node readCube(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                  String displayName, String usdPath);
    // The dome light as an image or colour dome, oriented by the prim's
    // world transform; in read mode it becomes the settings' environment.
    Node readDomeLight(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                       String displayName, String usdPath);
    // Once the prims are read (read mode only): keeps the settings' camera
    // when the world reaches it, else links the first visible camera, else
    // builds the default camera under the world and frames it on the
    // meshes' boxes.
    void ensureCameraPath();
    // ---- end of cameras, shapes, dome ----

    // Whether the stage's up axis, trimmed, is "Y" in either case.
    bool yIsUp() const;

    // Reads, once per import and before the root node exists, the stage's
    // render settings, their products, the cameras of the first product and
    // the material-binding purposes to try ("full", "preview" and "" for a
    // stage without settings). Changes nothing in the scene.
    void readRenderSettings();

    // The first node of the type that the prim's embedded scene text
    // declares, as a node of the import scene; empty when there is none.
    Node readQueltQsaNode(usd::UsdPrim prim, String type);
    // Every node of the types that the prim's text declares, as nodes of the
    // import scene, in dependency order and filed into a record that also
    // keeps the text.
    ReadQsaInfo readQueltQsaNodes(usd::UsdPrim prim, StringVector types);

    // The material node of a material prim, made once per import and kept
    // in materials under the prim's node path. found may be null.
    Node readMaterial(bool* found, usd::UsdPrim prim);

    // ---- material translation steps (read_material*.cpp) ----
    // readMaterial's step for embedded scene text: the new material the
    // prim's text declares (a later blend material over the first one
    // made), stored in materials under key with *found set. Empty, with
    // neither touched, when the prim has no text or its text declares no
    // new material, which is warned about. found may be null.
    Node readQsaMaterial(bool* found, usd::UsdPrim prim, String key);
    // Once per material of the import: the warning that it has no preview
    // surface, naming the surface it has when one is connected.
    void warnNoPreviewSurface(usd::UsdPrim const& prim);
    // The stand-out quick material a material without a preview surface
    // gets while missing materials are reported, named after key.
    Node makeMissingMaterial(usd::UsdPrim prim, String key);
    // ---- end of the material translation steps ----

    // The connectable feeding the input "inputs:" + name of api, with the
    // base name and kind of the attribute its connection reaches; an invalid
    // connectable, "" and Invalid when the input is missing or unconnected.
    // Reads nothing of the importer.
    static usd::UsdShadeConnectableAPI getConnectedOutput(usd::UsdShadeConnectableAPI& api, String name,
                                                          String& outputName, usd::UsdShadeAttributeType& type);
    // One mesh prim as the "mesh" node of its name, with its faces cut into
    // quads and triangles and every corner a vertex of its own; parent is
    // the prim's transform node (may be empty). Empty for an invalid or
    // empty topology; *found is then left as it was, else written by the
    // node lookup.
    Node readMesh(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name, String displayName,
                  String usdPath);

    // ---- Shading-network translation ----------------------------------------
    // One input of a shader: value (the caller's default on entry) becomes
    // the input's own value, and the record says whether it is authored and
    // what feeds it. A connected source is translated first; when it yields
    // no node, the value is read from the source's input of the same name.
    // Instantiated for float, int, math::RgbaT<double>, math::VecT<2|3|4,
    // double>, TfToken and SdfAssetPath.
    template <class T>
    NodeConnection readConnection(usd::UsdPrim material, usd::UsdPrim parent, usd::UsdShadeConnectableAPI& shader,
                                  String input, T& value);
    // The node standing for one shader of the network of material: the
    // material node of a preview surface, the texture node of a texture, the
    // "texform" of a texture transform; empty for every other shader. parent
    // is the node graph being searched (invalid outside a search), input the
    // name of the input the shader was reached through. A node graph reached
    // outside a search gives the node of its first child that yields one.
    Node traverseConnectableAPI(usd::UsdPrim material, usd::UsdPrim parent, usd::UsdShadeConnectableAPI& shader,
                                String input);

private:
    Node readPreviewSurface(ShadingCall const& call);
    Node readUvTexture(ShadingCall const& call);
    // The node standing for a colour texture once its scale and bias are
    // applied: the texture itself when both leave the colour as it is.
    Node scaledAndBiased(Node texture, ShadingCall const& call, math::Vec4d const& scale, math::Vec4d const& bias);
    Node readTransform2d(ShadingCall const& call);
    // Once per id of the import, for a shader no branch translates.
    void warnUnknownShaderId(ShadingCall const& call, String id);

public:
    // The shaders whose translation is under way, outermost first: empty
    // between the material reader's calls. A network that leads back into
    // one of them, or nests deeper than the translation allows, is cut there.
    std::vector<usd::SdfPath> shadersInTranslation;
    // What the translation has warned about once: shader ids, and textures
    // (by their shader's path) whose file was not found.
    ds::HashMap<String, bool> unknownShaderIdsWarned;
    ds::HashMap<String, bool> missingTexturesWarned;
    // The alpha of each texture whose scale and bias the translation
    // applied, by the id of the node standing for the texture: the colour
    // blend that scales the colour carries no faithful alpha.
    struct ScaledAlpha {
        Output alpha;
        Output inverted;
    };
    ds::HashMap<String, ScaledAlpha> scaledTextureAlphas;
    // ---- end of shading-network translation ----------------------------------
    // ---- The run of one import: its frame and the phases around the prim walk ----

    // The whole import, called once: 0 on success, 1 when the file is
    // missing, its archive cannot be unpacked or no stage opens from it.
    // Undo and events of the scene are off throughout and come back as
    // they were on every way out.
    int import();
    // Counts the prims the walk will visit into primCount and gathers the
    // texts of the pre- and post-processing Xforms, depth first; instances
    // count nothing (their prototypes are walked on their own), instancers
    // only through their prototype targets, leaving out, as the walk does,
    // a target whose analysis is under way (the instancer itself, a prim it
    // lies in, or one whose instancer led to it).
    void analyzeModel(usd::UsdPrim prim);
    // What the analysis of one instancer's prototype counted and gathered,
    // for the other chains of instancers that reach it.
    struct AnalysedPrototype {
        double prims = 0.0;
        StringVector preprocess;
        StringVector postprocess;
    };
    PrototypeWalks<AnalysedPrototype> analysedPrototypes;
    PathsUnderWay primsUnderAnalysis;
    // Set once a bound on the texts gathered was met, so it is said once.
    bool processingTextsCut = false;
    // What the analysis phase hands the path resolution at the end.
    struct PreparedScene {
        // The target scene, or the working copy when importing into a scene.
        Scene scene;
        // Its input-path nodes before the pre-processing texts ran.
        NodeVector inputPaths;
    };
    // Analysis and preparation, right after the stage opened: ends by
    // opening the import scope into scope.
    PreparedScene prepareImport(usd::UsdPrim pseudoRoot, std::optional<ImportScope>& scope);
    // Resets the per-stage state, reads the render settings, creates the
    // root node (into root) and reads up axis, units and default prim.
    void readStageFrame();
    // The Blender flag from the default prim, then the root node's
    // transform from up axis and units.
    void applyRootTransform();
    // The prototypes under one hidden holder, then the content under the
    // root, then the end of the scope (which unloads the stage).
    void translateContent(usd::UsdPrim pseudoRoot, std::optional<ImportScope>& scope);
    // For a file read as the scene: the root under the world, keeping its
    // placement, the defaults a renderable scene needs, the post-processing.
    void completeScene();
    // A beauty pass in the settings when they name none.
    void ensureBeautyPass();
    // A sky dome as the environment when the scene names none and the
    // state reaches no light of its own.
    void ensureEnvironment();
    // The folder a usdz archive unpacks into, from the scene's usdzTempDir
    // setting; false (logged) when the folder it names cannot be made.
    bool usdzExtractionDir(String& dir);
    // Unpacks the archive at stagePath into dir and, when it holds exactly
    // one layer, makes stagePath that layer; false (logged) when nothing
    // was unpacked, no layer was among it or the archive is too large.
    bool unpackUsdz(String const& dir, String& stagePath);
    // Points the input-path nodes of the prepared scene that name no file
    // at files found beside the nodes, the stage and what was unpacked.
    void resolveInputPaths(PreparedScene const& prepared, String const& stagePath);
    // The files the import unpacked from a usdz archive, in entry order.
    StringVector unpackedFiles;

private:
    // The scene embedded text is parsed into: the import scene itself, or,
    // when importing into a scene, a fresh copy of the scratch scene.
    Scene qsaWorkingScene() const;
    // The candidates of the working scene that the text itself declares,
    // each brought into the import scene; at most one when firstOnly.
    NodeVector pickQsaNodes(String text, NodeVector candidates, bool firstOnly);

public:
    // Mesh optimisation hooks of the engine; null when the process has none.
    OptimizeMeshFn engineOptimizeMesh = nullptr;
    OptimizeMeshesFn engineOptimizeMeshes = nullptr;
    // Set when the stage is added to a scene whose nodes stay, clear when the
    // scene was emptied to receive it.
    bool importIntoScene;
    double metersPerUnit = 1.0;
    String upAxis;
    // The default prim carries the custom data "Blender:generated" = 1.
    bool blenderGenerated = false;
    // Prims counted by the analysis and visited by the walk: progress is
    // primsVisited / primCount.
    double primCount = 0.0;
    double primsVisited = 0.0;
    SceneProgress* progress;
    // The id of the file's root "xform" node, put before every node path.
    String rootId;
    // The caller's slot for the root node, filled by the import.
    Node& root;
    Scene scene;
    // The light nodes every light of the import shares, made on first use.
    Node hiddenLightFlags;
    Node hiddenSphereLightFlags;
    Output lightsMultiplier;
    Output directionalLightsMultiplier;
    // Material nodes by the node path of their material prim.
    ds::HashMap<String, Node> materials;
    String filePath;
    tq::Path path;
    usd::UsdStageRefPtr stage;
    // The import scope's transform cache; not owned, valid inside the scope.
    usd::UsdGeomXformCache* xformCache = nullptr;
    usd::UsdPrim defaultPrim;
    // The stage's render settings; invalid when it names none.
    usd::UsdRenderSettings renderSettings;
    // The time of every attribute read of the import.
    usd::UsdTimeCode timeCode = usd::UsdTimeCode::EarliestTime();
    // The valid prims the render settings name as products.
    std::vector<usd::UsdRenderProduct> renderProducts;
    // The node paths of the cameras the first render product names.
    std::vector<String> renderCameraPaths;
    // Material binding purposes tried in order; "" is the all-purpose one.
    StringVector materialBindingPurposes;
    // Holds only the node definitions; the template embedded scene text is
    // parsed into.
    Scene defsScene;
    // Scratch scene for embedded scene text when importing into a scene.
    Scene qsaScene;
    // Scene texts of the prims reserved for pre- and post-processing.
    StringVector preprocessQsa;
    StringVector postprocessQsa;
    // An uber material whose display name holds "glass" is read as glass.
    bool glassByName = true;
    // Warn about missing materials and give a material without a preview
    // surface a fallback of missingMaterialColor.
    bool reportMissingMaterials = false;
    math::RgbaT<double> missingMaterialColor = math::RgbaT<double>::magenta;

    // ---- The prim walk, point instancers and material bindings ----
public:
    // Turns prim and, depth first, the prims below it into nodes of the
    // import scene hung below parent (which may be empty: then nothing is
    // attached to it and the caller takes xform from the result). info is
    // this call's own copy; what the prim's binding puts into it reaches the
    // prim's reader and its descendants only.
    TraversalResult traversePrim(TraversalInfo info, Node parent, usd::UsdPrim prim);
    // A point instancer as the "instancer" node of its name: the instance
    // matrices in its first step and the transform node of each prototype
    // target walked below it. Empty when the prototypes cannot be read.
    Node readInstancer(bool* found, TraversalInfo info, Node parent, usd::UsdPrim prim, String name,
                       String displayName, String usdPath);
    // The node that materials holds for the material bound to prim, the
    // purposes of materialBindingPurposes tried in order and the material
    // translated on first use. *key receives the material's node path
    // ("" when nothing is bound). False when nothing is bound or the
    // translation registered nothing.
    bool boundMaterialNode(usd::UsdShadeMaterialBindingAPI const& binding, Node& node, String* key);
    // readMaterial, or materialReader when one is set.
    Node translateMaterial(usd::UsdPrim prim);
    // A quick material of the gprim's own display colour and opacity, for a
    // gprim nothing binds a material to; gprims of one colour share it.
    // Empty when the gprim authors neither.
    Node displayColorMaterial(usd::UsdPrim prim);

    // While a material is translated for one gprim whose primvars its
    // readers see: that gprim, and the suffix the translation's key and
    // node names take. Invalid and empty otherwise.
    usd::UsdPrim primvarHost;
    String materialVariant;

    // Stands in for readMaterial wherever the walk and the mesh reader ask
    // for a material, when set; lets a caller watch or replace the
    // translation.
    std::function<Node(bool* found, usd::UsdPrim prim)> materialReader;
    // The paths of the prims whose walk is under way, outermost first: a
    // point instancer naming one of them as a prototype would enter it
    // again without end.
    PathsUnderWay primsUnderWay;
    // What one walk of an instancer's prototype made and handed back, for
    // the other chains of instancers that reach it with the same material
    // in force: its share of the progress is counted for each of them.
    struct PrototypeWalk {
        Node material;
        std::int32_t mark = 1;
        TraversalResult result;
        double primsVisited = 0.0;
    };
    PrototypeWalks<PrototypeWalk> prototypeWalks;
    // traversePrim of a point instancer's prototype, or the walk a chain
    // that reached it before made; nothing, with an error, once a bound of
    // prototype walks is met.
    std::optional<TraversalResult> walkPrototype(TraversalInfo const& info, Node parent, usd::UsdPrim const& prototype,
                                                 String const& instancerPath);
    // Set once the analysis or the walk said that a bound left prototypes
    // out, so it is said once.
    bool prototypeBoundReported = false;
    // The walk's own transform cache when the import scope gave none.
    std::unique_ptr<usd::UsdGeomXformCache> ownXformCache;
};

} // namespace tq::quelt_sdk
