#include "quelt_sdk/import/blend_scene_camera.h"

#include "quelt_sdk/import/blend_records.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tq::quelt_sdk {

namespace {

using blend::Block;
using blend::BlendFile;
using blend::Field;
using blend::maxNameBytes;

// Each object whose data is a camera record ("CA"), with that record's
// focal length and, from Blender 2.61 on, its film width.
void readLenses(BlendFile const& file, std::vector<BlendCameraLens>& out)
{
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    std::optional<std::size_t> const data = file.offsetOf("Object", "*data");
    std::optional<std::size_t> const lens = file.offsetOf("Camera", "lens");
    std::optional<std::size_t> const sensor = file.offsetOf("Camera", "sensor_x");
    if (!id || !name || !data || !lens)
        return;
    for (Block const& object : file.all()) {
        if (object.code.substr(0, 2) != "OB" || object.code.substr(2).find_first_not_of('\0') != std::string_view::npos)
            continue;
        Block const* const record = file.at(file.pointerIn(object, *data));
        if (!record || record->code.substr(0, 2) != "CA")
            continue;
        std::string const objectName = file.textIn(object, *id + *name, maxNameBytes);
        std::optional<float> const focal = file.floatIn(*record, *lens);
        if (objectName.size() <= 2 || !focal)
            continue;
        BlendCameraLens entry;
        entry.name = objectName.substr(2);
        entry.lens = *focal;
        if (sensor)
            entry.sensorWidth = file.floatIn(*record, *sensor).value_or(0.0f);
        out.push_back(std::move(entry));
    }
}

// Object::restrictflag's bit that keeps the object out of renders.
constexpr std::uint32_t restrictRender = 1u << 2;

// The scene's objects as its list of bases holds them, each base with the
// layers (a bit each) it lies on. An object without a restriction field (files
// before Blender 2.50) renders wherever its layers are shown.
void readShown(BlendFile const& file, Block const& scene, std::vector<BlendObjectShown>& out)
{
    std::optional<Field> const shownLayers = file.fieldOf("Scene", "lay");
    std::optional<std::size_t> const bases = file.offsetOf("Scene", "base");
    std::optional<std::size_t> const first = file.offsetOf("ListBase", "*first");
    std::optional<std::size_t> const next = file.offsetOf("Base", "*next");
    std::optional<Field> const layers = file.fieldOf("Base", "lay");
    std::optional<std::size_t> const object = file.offsetOf("Base", "*object");
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    std::optional<Field> const restrict = file.fieldOf("Object", "restrictflag");
    if (!shownLayers || !bases || !first || !next || !layers || !object || !id || !name)
        return;
    std::optional<std::uint32_t> const shown = file.unsignedIn(scene, *shownLayers);
    if (!shown)
        return;
    std::vector<BlendObjectShown> found;
    // A damaged list that loops back ends after as many bases as the file
    // has blocks.
    Block const* base = file.at(file.pointerIn(scene, *bases + *first));
    for (std::size_t n = 0; base && n < file.all().size(); ++n) {
        Block const* const record = file.at(file.pointerIn(*base, *object));
        std::optional<std::uint32_t> const on = file.unsignedIn(*base, *layers);
        if (!record || !on)
            return; // a base that cannot be read: nothing is said of any
        std::string const objectName = file.textIn(*record, *id + *name, maxNameBytes);
        if (objectName.size() > 2 && objectName.compare(0, 2, "OB") == 0) {
            std::uint32_t const flags = restrict ? file.unsignedIn(*record, *restrict).value_or(0) : 0;
            found.push_back({objectName.substr(2), (*on & *shown) != 0 && (flags & restrictRender) == 0});
        }
        base = file.at(file.pointerIn(*base, *next));
    }
    out = std::move(found);
}

} // namespace

BlendSceneCamera blendSceneCameraOf(std::string const& bytes)
{
    BlendSceneCamera result;
    BlendFile file(bytes);
    if (!file.parse(result.why))
        return result;
    readLenses(file, result.lenses);
    std::optional<std::size_t> const camera = file.offsetOf("Scene", "*camera");
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    if (!camera || !id || !name) {
        result.why = "its records name no scene camera";
        return result;
    }
    // The scene the file was saved showing, else its first.
    Block const* scene = nullptr;
    if (Block const* global = file.first("GLOB"))
        if (std::optional<std::size_t> const current = file.offsetOf("FileGlobal", "*curscene"))
            scene = file.at(file.pointerIn(*global, *current));
    if (!scene)
        scene = file.first("SC");
    if (!scene)
        return result; // no scene: nothing to look through, nothing wrong
    readShown(file, *scene, result.objects);
    Block const* const object = file.at(file.pointerIn(*scene, *camera));
    if (!object)
        return result; // the scene names no camera
    std::string const objectName = file.textIn(*object, *id + *name, maxNameBytes);
    // Blender's names carry their kind: "OB" for an object.
    if (objectName.size() > 2 && objectName.compare(0, 2, "OB") == 0)
        result.name = objectName.substr(2);
    else
        result.why = "its scene camera is no object";
    return result;
}

BlendSceneCamera readBlendSceneCamera(std::string const& path)
{
    BlendSceneCamera result;
    std::string const bytes = blend::readBlendBytes(path, maxBlendBytes, result.why);
    if (bytes.empty())
        return result;
    return blendSceneCameraOf(bytes);
}

} // namespace tq::quelt_sdk
