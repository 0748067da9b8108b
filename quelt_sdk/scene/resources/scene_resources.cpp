// The lists of files a scene's input-path nodes name: all of them, only those
// the current state uses, or only the missing ones. Each file is listed once,
// in the order the nodes are visited; a "pbr" node brings the other files of
// its texture set before its own.

#include "quelt_sdk/scene/resources/resources.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "quelt_sdk/scene/scene.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IScene;

namespace {

// The list with its paths alongside, for the tests of "already listed".
class Listing {
public:
    bool contains(String const& path) const { return m_paths.contains(path); }
    void appendOnce(String const& path, INode* node)
    {
        if (m_paths.contains(path))
            return;
        m_paths.push_back(path);
        m_files.push_back(ResourceFile{path, node});
    }
    ds::Vector<ResourceFile> const& files() const { return m_files; }

private:
    StringVector m_paths;
    ds::Vector<ResourceFile> m_files;
};

} // namespace

ds::Vector<ResourceFile> listResourceFiles(IScene* scene, bool referencedOnly, bool includeMissing, bool missingOnly)
{
    Listing result;
    if (!scene)
        return result.files();
    String const inputPath("inputPath");
    INodeIterator* nodes = referencedOnly && scene->world(false)
                               ? scene->stateDependencies(StringVector{inputPath}, false)
                               : scene->nodesByType(inputPath, false);
    if (!nodes)
        return result.files();

    StringVector handled;
    for (INode* node = nodes->first(); node; node = nodes->next()) {
        tq::Path const own(node->asPath(), false);
        if (own.file(false).isEmpty())
            continue; // it names no file
        String const written = own.normalized();
        if (handled.contains(written))
            continue;

        tq::Path const resolved(scene->resolveInputPath(node, false), true);
        if (!resolved.isFile()) {
            if (includeMissing || missingOnly)
                result.appendOnce(written, node);
        } else if (!missingOnly && !result.contains(resolved.canonical())) {
            if (node->isTypeOf(String("pbr")) && !own.hasExt(String(".zip"))) {
                for (String const& member : pbrTextureSetFiles(resolved.canonical())) {
                    tq::Path const file(member, true);
                    if (file.isFile())
                        result.appendOnce(file.canonical(), node);
                }
            }
            result.appendOnce(resolved.canonical(), node);
        }
        handled.push_back(written);
    }
    nodes->decRef();
    return result.files();
}

StringVector listResources(IScene* scene, bool referencedOnly, bool includeMissing, bool missingOnly)
{
    StringVector paths;
    for (ResourceFile const& file : listResourceFiles(scene, referencedOnly, includeMissing, missingOnly))
        paths.push_back(file.path);
    return paths;
}

StringVector Scene::allResources(bool includeMissing)
{
    return listResources(this, false, includeMissing, false);
}

StringVector Scene::referencedResources(bool includeMissing)
{
    return listResources(this, true, includeMissing, false);
}

StringVector Scene::missingResources(bool referencedOnly)
{
    return listResources(this, referencedOnly, true, true);
}

} // namespace tq::quelt_sdk::impl
