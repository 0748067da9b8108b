#include "quelt_sdk/import/blend_object_names.h"

#include "quelt_sdk/import/blend_records.h"
#include "quelt_sdk/import/blend_scene_camera.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tq::quelt_sdk {

using blend::Block;
using blend::BlendFile;

std::string blendParentedNamesProblem(std::string const& bytes)
{
    BlendFile file(bytes);
    std::string why;
    if (!file.parse(why))
        return std::string();
    std::optional<std::size_t> const bases = file.offsetOf("Scene", "base");
    std::optional<std::size_t> const first = file.offsetOf("ListBase", "*first");
    std::optional<std::size_t> const next = file.offsetOf("Base", "*next");
    std::optional<std::size_t> const object = file.offsetOf("Base", "*object");
    std::optional<std::size_t> const parent = file.offsetOf("Object", "*parent");
    std::optional<std::size_t> const id = file.offsetOf("Object", "id");
    std::optional<std::size_t> const name = file.offsetOf("ID", "name[", true);
    // Assimp reads the file's first scene record, whichever the file shows.
    Block const* const scene = file.first("SC");
    if (!scene || !bases || !first || !next || !object || !parent || !id || !name)
        return std::string();
    // The names as Assimp compares them: with Blender's "OB" before them.
    std::vector<std::string> parented;
    Block const* base = file.at(file.pointerIn(*scene, *bases + *first));
    // A damaged list that loops back ends after as many bases as the file
    // has blocks.
    for (std::size_t n = 0; base && n < file.all().size(); ++n) {
        if (Block const* const record = file.at(file.pointerIn(*base, *object)))
            if (file.pointerIn(*record, *parent) != 0)
                parented.push_back(file.textIn(*record, *id + *name, blend::maxNameBytes));
        base = file.at(file.pointerIn(*base, *next));
    }
    std::sort(parented.begin(), parented.end());
    // A name that begins a longer one begins the one sorted right after it.
    for (std::size_t i = 0; i + 1 < parented.size(); ++i) {
        std::string const& a = parented[i];
        std::string const& b = parented[i + 1];
        if (a.size() > 2 && b.size() > a.size() && b.compare(0, a.size(), a) == 0)
            return "its objects \"" + a.substr(2) + "\" and \"" + b.substr(2) +
                   "\" both have a parent and the first name begins the second, which Assimp's reader takes for "
                   "one object, leaving one of them and the objects below it out; rename one of them in Blender";
    }
    return std::string();
}

std::string readBlendParentedNamesProblem(std::string const& path)
{
    std::string why;
    std::string const bytes = blend::readBlendBytes(path, maxBlendBytes, why);
    return bytes.empty() ? std::string() : blendParentedNamesProblem(bytes);
}

} // namespace tq::quelt_sdk
