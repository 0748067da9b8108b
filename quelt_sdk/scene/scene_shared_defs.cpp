// Definitions several scenes hold without a copy. Reading the core library's
// document costs tens of milliseconds, and copying its prototypes with their
// metadata for every scene copy a good part of that again, for scenes that
// often hold a handful of nodes (every import reads into a fresh scene,
// every fuzzed scene file too). So the core library is read once per
// process, into a scene no host ever sees and nobody changes, and a scene
// that loads it only refers to that scene's prototypes; a copy of such a
// scene refers to them as well.
//
// The shared prototypes are never handed out, so nobody can change them
// through one scene for all. A new node is copied from its shared prototype
// and then put on the scene's own metadata and base list of its type: one
// twin per shared object, made on first use and kept while the definitions
// are shared, so every node of a type in the scene shares its metadata, as
// with definitions of the scene's own, and an edit of it stays in the scene.
// Whatever hands out a prototype (finding one, listing them) or changes the
// definitions (loading another library, applying a colour configuration)
// first makes the shared definitions the scene's own: copies of the shared
// prototypes on those same twins, in their places before the types defined
// since, exactly as if the scene had read the document itself.
//
// The source scene itself is made and read by the library loader
// (qnd/scene_core_defs.cpp, beside the reader it runs).
//
// Locks: the definitions lock of the scene. The source scene is read without
// one: nothing changes it after it has been read.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/node.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;

using DefsLock = DataLock;

bool Scene::definesType(String const& type) const
{
    DefsLock lock(m_defsMutex);
    bool shared = false;
    return prototypeToCopy(type, shared) != nullptr;
}

StringVector Scene::concreteTypes() const
{
    DefsLock lock(m_defsMutex);
    StringVector types;
    auto const add = [&types](NodeList const& defs) {
        for (INode const* prototype : defs)
            if (prototype && !prototype->isAbstract())
                types.push_back(prototype->type());
    };
    if (m_shared.source)
        add(m_shared.source.get()->m_defs);
    add(m_defs);
    return types;
}

INode* Scene::prototypeToCopy(String const& type, bool& shared) const
{
    DefsLock lock(m_defsMutex);
    shared = false;
    if (auto const* own = m_defsByType.findNode(type))
        return own->value;
    if (!m_shared.source)
        return nullptr;
    auto const* theirs = m_shared.source.get()->m_defsByType.findNode(type);
    shared = theirs != nullptr;
    return theirs ? theirs->value : nullptr;
}

void Scene::adoptShared(INode* made)
{
    DefsLock lock(m_defsMutex);
    m_shared.metadata.adopt(made);
    auto* const node = dynamic_cast<Node*>(made);
    if (!node)
        return;
    String const type = node->type();
    if (!m_shared.bases.findNode(type))
        m_shared.bases.set(type, node->m_bases.dup());
    node->m_bases = m_shared.bases.at(type); // shared with every node of the type here
}

void Scene::ownSharedDefinitions() const
{
    DefsLock lock(m_defsMutex);
    if (!m_shared.source)
        return;
    // Logically const: the definitions are the same, only no longer shared.
    auto* self = const_cast<Scene*>(this);
    Scene const* const source = m_shared.source.get();

    NodeList own;
    own.reserve(source->m_defs.size() + m_defs.size());
    for (INode* prototype : source->m_defs) {
        auto const* shared = dynamic_cast<Node const*>(prototype);
        if (!shared)
            continue;
        Node* copy = shared->clone(self, shared->id()); // its reference becomes the scene's
        self->adoptShared(copy);
        own.push_back(copy);
    }
    for (INode* defined : m_defs)
        own.push_back(defined);

    self->m_defs = own;
    self->m_defsByType = ds::HashMap<String, INode*>();
    for (INode* prototype : m_defs)
        self->m_defsByType.set(prototype->type(), prototype);
    // The prototypes and nodes hold the twins from now on.
    self->m_shared.source = RefersTo<Scene>();
    self->m_shared.metadata.clear();
    self->m_shared.bases = ds::HashMap<String, StringVector>();
}

bool definesType(interfaces::IScene* scene, String const& type)
{
    if (auto const* internal = dynamic_cast<Scene const*>(scene))
        return internal->definesType(type);
    return scene && scene->findDefType(type) != nullptr;
}

} // namespace tq::quelt_sdk::impl
