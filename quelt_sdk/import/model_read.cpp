#include "quelt_sdk/import/model_read.h"

#include "quelt_sdk/import/assimp_bridge.h"
#include "quelt_sdk/import/assimp_format_check.h"
#include "quelt_sdk/import/blend_face_shading.h"
#include "quelt_sdk/import/blend_object_names.h"
#include "quelt_sdk/import/collada_accessor_check.h"
#include "quelt_sdk/import/collada_hierarchy_check.h"
#include "quelt_sdk/import/confined_io.h"
#include "quelt_sdk/import/element_count_check.h"
#include "quelt_sdk/import/face_corner_check.h"
#include "quelt_sdk/import/fbx_hierarchy_check.h"
#include "quelt_sdk/import/importer.h"
#include "quelt_sdk/import/text_encoding_check.h"

#include "core/system/tq_path.h"
#include "core/text/tq_string.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

namespace tq::quelt_sdk {

namespace {

// The Blender version a .blend file's header names ("BLENDER", the pointer
// size, the byte order, three digits), 0 when it names none; -1 for a file
// compressed as Blender 3.0 and later write them.
int blendVersion(char const* file)
{
    unsigned char head[12] = {};
    std::FILE* const f = std::fopen(file, "rb");
    if (!f)
        return 0;
    std::size_t const got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got >= 4 && head[0] == 0x28 && head[1] == 0xB5 && head[2] == 0x2F && head[3] == 0xFD)
        return -1; // zstd
    if (got < sizeof head || std::memcmp(head, "BLENDER", 7) != 0)
        return 0;
    for (int i = 9; i < 12; ++i)
        if (head[i] < '0' || head[i] > '9')
            return 0;
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

// The first Blender whose .blend files Assimp's reader cannot take apart.
constexpr int firstUnreadableBlend = 280;

std::string assimpFailure(std::string const& canonical, char const* why)
{
    return "Assimp failed to read '" + canonical + "': " + why;
}

// Assimp's own word on a read that left no scene.
char const* assimpError(Assimp::Importer const& assimp)
{
    char const* const why = assimp.GetErrorString();
    return why && *why ? why : "<no error specified>";
}

} // namespace

ModelRead::ModelRead() = default;
ModelRead::ModelRead(ModelRead&&) noexcept = default;
ModelRead& ModelRead::operator=(ModelRead&&) noexcept = default;
ModelRead::~ModelRead() = default;

std::string preReadProblem(std::string const& canonical, String const& ext)
{
    // No format holds a model in no bytes, and Assimp's detection of the
    // format reads bytes it never read from such a file.
    std::error_code unsized;
    if (std::filesystem::file_size(canonical, unsized) == 0 && !unsized)
        return "Cannot import '" + canonical + "': the file is empty, so it holds no model.";
    DeclaredElements const declared = declaredElements(canonical);
    if (!declared.fits())
        return String::format("Cannot import '%s': it declares %llu elements in %llu bytes.", canonical.c_str(),
                              static_cast<unsigned long long>(declared.elements),
                              static_cast<unsigned long long>(declared.bytes))
            .buf();
    if (!declared.headerEnds)
        return "Cannot import '" + canonical + "': its PLY header has no \"end_header\" line.";
    if (declared.headerRunsOut)
        return "Cannot import '" + canonical + "': its PLY header's lines, as Assimp's PLY reader cuts them, end "
                                               "before its \"end_header\" line, which that reader then looks for "
                                               "for ever.";
    if (!declared.endLineEnds)
        return "Cannot import '" + canonical + "': its PLY header's \"end_header\" line ends the file without a line "
                                               "end.";
    if (!declared.listsFit())
        return String::format("Cannot import '%s': its PLY lists hold %llu entries by their counts, more than its "
                              "%llu bytes can hold.",
                              canonical.c_str(), static_cast<unsigned long long>(declared.listEntries),
                              static_cast<unsigned long long>(declared.bytes))
            .buf();
    if (declared.bodyEndsEarly)
        return "Cannot import '" + canonical + "': its PLY body ends before the elements its header declares, and "
                                               "Assimp's PLY reader reads the rest from what it read last.";
    if (declared.vertexElements > 1)
        return "Cannot import '" + canonical + "': its PLY header declares " +
               std::to_string(declared.vertexElements) +
               " vertex elements, and Assimp's PLY reader writes a later one's vertices into arrays sized by the "
               "first.";
    if (declared.faceElements > 1)
        return "Cannot import '" + canonical + "': its PLY header declares " + std::to_string(declared.faceElements) +
               " elements of faces, and Assimp's PLY reader writes a later one's faces into an array sized by the "
               "first.";
    if (declared.texcoordsPastIndices)
        return "Cannot import '" + canonical + "': a PLY face gives texture coordinates for more corners than its "
                                               "vertex indices name, and Assimp's PLY reader reads indices past "
                                               "their list's end.";
    if (declared.texcoordsWithoutIndices)
        return "Cannot import '" + canonical + "': its PLY faces give texture coordinates but no vertex indices, "
                                               "which Assimp's PLY reader would read through a null pointer.";
    // Text Assimp would take for a model without meshes, and files that
    // would end the process inside its FBX or Collada reader, or be read past
    // their end by another.
    for (std::string const& why : {textEncodingProblem(canonical, ext), fbxHierarchyProblem(canonical),
                                   colladaAccessorProblem(canonical), colladaHierarchyProblem(canonical),
                                   assimpReaderProblem(canonical)}) {
        if (!why.empty())
            return "Cannot import '" + canonical + "': " + why + ".";
    }
    if (ext.compareNoCase(String(".blend")) == 0) {
        int const version = blendVersion(canonical.c_str());
        if (version < 0 || version >= firstUnreadableBlend) {
            String const by = version < 0 ? String("Blender 3.0 or later (compressed)")
                                          : String::format("Blender %d.%d", version / 100, version % 100);
            return "Cannot import '" + canonical + "': it was saved by " + by.buf() +
                   ", and .blend files of Blender 2.80 and later cannot be read; export it from Blender as FBX or "
                   "OBJ.";
        }
        std::string const names = readBlendParentedNamesProblem(canonical);
        if (!names.empty())
            return "Cannot import '" + canonical + "': " + names + ".";
    }
    return std::string();
}

ModelRead readModel(ModelReader const& reader, std::string const& canonical)
{
    ModelRead read;
    read.assimp = std::make_unique<Assimp::Importer>();
    Assimp::Importer& assimp = *read.assimp;
    assimp.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, creaseAngleDegrees);
    assimp.SetIOHandler(new ConfinedIOSystem(tq::Path::dir(String(canonical.c_str()), false).buf())); // Assimp owns it
    unsigned int const flags = import_flags::read;
    aiScene const* scene = nullptr;
    try {
        scene = reader.read(assimp, canonical, import_flags::fileOnly);
        std::string const corner = faceCornerProblem(scene);
        if (!corner.empty()) {
            read.error = "Cannot import '" + canonical + "': " + corner + ".";
            return read;
        }
        // Before any step joins or smooths the meshes: the flat faces of a
        // .blend file get their plane's normal, which Assimp's reader drops.
        // The importer owns the scene it read, and its steps change it in
        // place just so.
        if (scene && tq::Path::ext(String(canonical.c_str()), true).compareNoCase(String(".blend")) == 0)
            flattenSolidFaces(*const_cast<aiScene*>(scene), readBlendMeshFaces(canonical));
        if (scene)
            scene = reader.postProcess(assimp, flags);
        if (scene && Importer::nodeHasNgons(scene, scene->mRootNode) && Importer::triangulationIsSafe(scene))
            reader.postProcess(assimp, flags | import_flags::triangulate);
    } catch (std::exception const& e) {
        read.error = assimpFailure(canonical, e.what());
        return read;
    } catch (...) {
        read.error = assimpFailure(canonical, "<unknown exception>");
        return read;
    }
    // A second pass that failed leaves Assimp without a scene.
    if (scene)
        scene = assimp.GetScene();
    if (!scene) {
        read.error = assimpFailure(canonical, assimpError(assimp));
        return read;
    }
    read.scene = scene;
    return read;
}

} // namespace tq::quelt_sdk
