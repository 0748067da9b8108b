#pragma once

// One import of a foreign model file through Assimp: the object the import
// entry builds for one file, runs once and destroys. Its phases (analysis,
// cameras, meshes, instances and materials, the defaults of a scene made
// from a model) share the fields below. Assimp's own types stay behind the
// bridge header (assimp_bridge.h); here they are only named.

#include "quelt_sdk/import/blend_scene_camera.h"
#include "quelt_sdk/import/collada_extras.h"
#include "quelt_sdk/import/fbx_links.h"
#include "quelt_sdk/import/three_ds_keys.h"

#include "core/containers/tq_hashmap.h"
#include "core/math/tq_math_mat.h"
#include "core/system/tq_path.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct aiCamera;
struct aiMaterial;
struct aiMesh;
struct aiMetadata;
struct aiNode;
struct aiScene;

namespace tq::quelt_sdk {

namespace interfaces {
class INode;
}
class ModelReader;
class SceneProgress;
struct TextureProbe;

// The engine's whole-list mesh optimisation, as the library exports it.
using OptimizeMeshesFn = bool (*)(interfaces::INode** nodes, int count);

// The metadata member of a material node's "name" input that holds the key
// the importer gave it, so a later import finds the node again.
extern String const s_aiMaterialNameKey;

// The flag words the run hands to Assimp.
namespace import_flags {
// Smooth normals where the file has none, redundant materials merged, small
// meshes joined. No format has its texture coordinates flipped: Collada's
// origin is the lower left corner, as OBJ's and the engine's textures are.
inline constexpr unsigned int read = 0x201040u;
// The read alone, before any step: the corners are checked in between.
inline constexpr unsigned int fileOnly = 0u;
// The second pass of a model with faces of five or more corners.
inline constexpr unsigned int triangulate = 0x8u;
} // namespace import_flags

// The metadata value that stands for "absent" in the axis fields.
inline constexpr std::int32_t noAxis = 2147483647;

// Normals made for a file that has none are smoothed across an edge only
// where its faces meet at less than this: the faces of a box or a machined
// part stay flat, the fine facets of a scan or a sculpt stay smooth.
inline constexpr float creaseAngleDegrees = 60.0f;

// Whether the model arrives from Assimp with +y up: formats whose own
// convention is y up (OBJ, glTF) and those Assimp turns to y up itself
// (Collada, 3DS, .blend). STL and the rest keep the file's axes, which for
// CAD and slicer files is z up.
bool yUpByConvention(String const& ext);

class Importer {
public:
    Importer(String path, Scene scene, Node& root, SceneProgress* progress, bool merge);
    ~Importer();
    Importer(Importer const&) = delete;
    Importer& operator=(Importer const&) = delete;

    // The run: 0 with the new root in the caller's slot, 1 after logging why.
    int import();

    // Whether a usable mesh of the tree has a face that is neither a
    // triangle nor a quad.
    static bool nodeHasNgons(aiScene const* scene, aiNode const* node);
    // False when Assimp's triangulation would abort on one of the meshes:
    // the second pass is then left out, and the meshes with faces it would
    // have split are skipped as any others with such faces.
    static bool triangulationIsSafe(aiScene const* scene);
    // Marks the meshes the phases must leave out and counts what they will
    // report progress against.
    void analyzeModel(aiNode const* node);
    // The key itself when no node of the scene bears it, else the key with
    // the first free "_2", "_3", ...: objects of one file that share a key
    // (two meshes of one name and size) and a second import into the same
    // scene get names of their own without the scene renaming them.
    String freeName(String key) const;
    // For each key given a suffix, the least one not yet known to be taken:
    // nodes are only added while a file imports, so every suffix below it
    // still is.
    mutable std::unordered_map<std::string, unsigned long long> freeSuffixFrom;
    // The scene's node of that name when it is of exactly that type (found
    // true), else a new one.
    Node findOrCreateNode(bool& found, String type, String name, String displayName);

    // The material node of the mesh's Assimp material, made once per import
    // or found from an earlier one; empty when it has none to give.
    Node aiReadMaterial(aiMesh const* mesh);
    // The first material node of the scene tagged with the key.
    Node findMaterial(String key);

    // The phases.
    void importCameras();
    // The order the cameras are made in: the one of the chosen name (the
    // camera the file looks through) first, then the others as listed.
    std::vector<unsigned int> cameraOrder(std::string const& chosen) const;
    // Turns an imported camera into a parallel projection whose view is
    // that wide in the file's units.
    void makeParallel(Node& camera, double viewWidth, math::Mat4d const& placement, String const& shown);
    // The node's world matrix in the scene's layout: its own transformation
    // first, then each ancestor's, the root's last.
    math::Mat4d getTransform(aiNode const* node) const;
    void importMeshes(aiNode const* node);
    void importInstances(aiNode const* node, Node parent, int& count);
    void ensureBeautyPass();
    void ensureEnvironment();
    void ensureCameraPath();

    // The metadata fields, read from the model.
    void readMetadata(aiMetadata const* metadata);
    // The transform that turns the file's axes and units into the scene's.
    math::Mat4d rootTransform() const;

    OptimizeMeshesFn optimizeMeshesFn = nullptr;
    SceneProgress* progress;
    bool merge;
    Node* root;
    Scene scene;
    Node camerasNode;
    Node modelNode;
    String path;
    tq::Path pathInfo;
    String dir;
    String fileName;
    String ext;
    String keyPrefix;
    std::int32_t axisX = 0;
    std::int32_t axisY = 1;
    std::int32_t axisZ = 2;
    std::int32_t upAxis = 0;
    std::int32_t upAxisSign = 0;
    std::int32_t frontAxis = 0;
    std::int32_t frontAxisSign = 0;
    float unitScale = 1.0f;
    float filmWidth = 36.0f;
    float filmHeight = 24.0f;
    float aspectWidth = 640.0f;
    float aspectHeight = 480.0f;
    float focalLength = 50.0f;
    float focusDistance = 6.0f;
    bool hasFilmWidth = false;
    bool hasFilmHeight = false;
    bool hasAspectWidth = false;
    bool hasAspectHeight = false;
    bool hasFocalLength = false;
    bool hasFocusDistance = false;
    aiScene const* assimpScene = nullptr;
    std::int32_t meshRefCount = 0;
    std::int32_t nodeCount = 0;
    ds::HashMap<aiMesh const*, Node> meshNodes;
    ds::HashMap<aiMesh const*, long long> skippedMeshes;
    ds::HashMap<aiMaterial const*, Node> materialNodes;
    // The frame each 3DS camera node's keyframer children are placed in: the
    // camera's own axes as the file turns it (right, up, and back from where
    // it looks), which Assimp's reader leaves out of the camera's node.
    std::unordered_map<aiNode const*, math::Mat4d> cameraChildFrames;
    // How the run has Assimp read the file; tests put their own in.
    ModelReader const* reader;
    // The scene's material nodes by their "aiName" tag, gathered on the
    // first look-up and joined by every node the import makes.
    ds::HashMap<String, Node> materialKeys;
    bool materialKeysBuilt = false;
    // What a .blend file's scene says beyond what Assimp hands on (the
    // camera it looks through, the lenses, the objects it renders), read
    // once when first asked; empty for other formats. Tests put their own in.
    BlendSceneCamera const& blendSceneOfFile();
    std::optional<BlendSceneCamera> blendSceneRead;

private:
    // The file of the material's first texture of that Assimp type: written
    // out when the model embeds it, else sought beside the model; empty,
    // with a warning, when there is none that decodes. The probe, when
    // asked for, takes what the look into the image found.
    String materialTexture(aiMaterial const* source, int type, String const& material, TextureProbe* probe);
    // The material's normal or bump map on its "normal" input.
    void connectNormalMap(aiMaterial const* source, Node& material, String const& shown);
    // The material's roughness, opacity and emission images where the quick
    // material takes them, and one warning for what it cannot take.
    void connectSurfaceMaps(aiMaterial const* source, Node& material, String const& shown,
                            String const& colourFile, bool glass);
    // The emission image added over the material's colour (its image or its
    // value) through a colour blend.
    void addGlow(aiMaterial const* source, Node& material, String const& colourFile, String const& glow);
    // A file texture of the image, named after the material and the use.
    Node mapTexture(Node const& material, char const* suffix, String const& file);
    // Whether the scene can make quick materials; says once when not.
    bool quickMaterialsDefined();
    bool quickMaterialsMissingSaid = false;
    // The textures from outside the model's folder already said.
    std::set<std::string> outsideSaid;
    bool defaultVertexColoursSaid = false;

    // What the Collada file says beyond what Assimp hands on, read once
    // when first asked; empty for other formats.
    ColladaExtras const& colladaExtrasOfFile();
    std::optional<ColladaExtras> colladaExtrasRead;

    void report(char const* text, double fraction) const;
    void optimizeMeshes();
    void attachToWorld();
};

// Where the scene camera's axes go in the frame of an Assimp camera's node:
// its look-at and up vectors, from its position.
math::Mat4d cameraAxes(aiCamera const& camera);
// The record's full horizontal field of view in radians, when it is one a
// lens can have.
std::optional<double> recordFieldOfView(aiCamera const& camera);
// Whether any mesh of the model wearing the material carries vertex colours.
bool vertexColoured(aiScene const* model, aiMaterial const* source);
// A 3DS camera record as the file means it: its lens on the film width the
// modellers give it, its up the file's up axis turned by its bank, and no
// position of its own when its node places it.
aiCamera threeDsCameraAsMeant(aiCamera camera, bool nodePlacesIt);
// A 3DS camera record aimed from the first keys of its position and target
// tracks, when the file's keyframer has both.
aiCamera aimedByKeys(aiCamera camera, aiNode const& node, std::vector<ThreeDsCameraKeys> const& keys);
// An FBX camera record with its horizontal angle, when its file means the
// angle across the film's height.
aiCamera fbxCameraAsMeant(aiCamera camera,
                          std::unordered_map<std::string, FbxCameraFacts::Aperture> const& apertures);
// A .blend camera record with the angle its file's lens and film give, when
// the file's records name its lens.
aiCamera blendCameraAsMeant(aiCamera camera, std::vector<BlendCameraLens> const& lenses);

// The prefix of every key the importer of this path gives: the first eight
// digits of the path's hash, or of the file name's when QUELT_IMPORT_RELATIVE
// is "1".
String importKeyPrefix(String path, String fileName);

// An export of the engine's, by name: looked up in the whole process first,
// then in this library's own image, which a host may have loaded without
// making its symbols global. Null when neither has it.
void* findEngineExport(char const* symbolName);

// The engine's mesh optimisation: looked up in the whole process first, then
// in this library's own image, which a host may have loaded without making
// its symbols global. Null when neither has it.
OptimizeMeshesFn findOptimizeMeshes();

namespace util {
// Whether QUELT_DEV was "1" when first asked.
bool devMode();
} // namespace util

} // namespace tq::quelt_sdk
