#include "quelt_sdk/handles/quelt_scene_scene.h"

#include "quelt_sdk/handles/quelt_scene_node.h"

namespace tq::quelt_sdk {

// Out of line so that the handle's virtual table lives in the library.
Scene::~Scene() = default;

// ---- Files ----------------------------------------------------------------------------------

bool Scene::parse(String text)
{
    return get() && get()->parse(text);
}

String Scene::serialize(bool withDefaults, SceneProgress* progress) const
{
    return get() ? get()->serialize(withDefaults, progress) : String();
}

StringVector Scene::supportedFileTypes() const
{
    return get() ? get()->supportedFileTypes() : StringVector();
}

bool Scene::canRead(String path) const
{
    return get() && get()->canRead(path);
}

Node Scene::read(String path, bool merge, SceneProgress* progress)
{
    return get() ? Node(get()->read(path, merge, progress)) : Node();
}

} // namespace tq::quelt_sdk
