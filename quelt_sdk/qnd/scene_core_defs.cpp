// The core definitions read once for the process and shared by every scene
// that loads the core library (scene/scene_shared_defs.cpp tells how a scene
// holds them without a copy). They sit with the library loader because the
// source scene reads them through it, and sharing them takes the core
// library's record over from that scene.
//
// Locks: the definitions lock of the receiving scene. The source scene is
// read without one: nothing changes it after it has been read.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/qnd/libinfo.h"

namespace tq::quelt_sdk::impl {

using DefsLock = std::lock_guard<std::recursive_mutex>;

namespace {

// The scene holding the core definitions for the whole process, read on
// first use (once, also when several threads ask at once). Never released:
// scenes sharing its definitions may outlive every static object.
Scene* coreDefinitionSource()
{
    static Scene* const source = [] {
        auto* made = new Scene(Scene::DefinitionSource{});
        made->incRef();
        made->loadDefs(String("load-core-nodes-only"));
        return made;
    }();
    return source;
}

} // namespace

bool Scene::shareCoreDefinitions()
{
    if (!m_counted)
        return false; // the source itself reads them
    DefsLock lock(m_defsMutex);
    if (!m_defs.empty() || m_shared.source)
        return false;
    Scene* const source = coreDefinitionSource();
    auto const* theirs = source->m_libs.findNode(String(kCoreLibPath));
    // A core library that does not load is read here again, to say why.
    if (!theirs || !theirs->value.get() || !theirs->value.get()->ok() || source->m_defs.empty())
        return false;
    // A scene that once read its own core record reads the document again
    // into it (after clearDefs), as the record stays in the table.
    auto const* mine = m_libs.findNode(String(kCoreLibPath));
    if (mine && mine->value.get() != theirs->value.get())
        return false;
    if (!mine)
        m_libs.set(String(kCoreLibPath), theirs->value);
    m_shared.source = RefersTo<Scene>(source);
    return true;
}

} // namespace tq::quelt_sdk::impl
