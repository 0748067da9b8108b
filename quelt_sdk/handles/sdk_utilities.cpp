// The scope objects behind the scene's scope handles: each makes its opening
// call when it is made and its closing call when its last reference goes.

#include "quelt_sdk/handles/quelt_scene_scene.h"

#include "quelt_sdk/interfaces/scene.h"

namespace tq::quelt_sdk {

namespace impl {

// The descriptions are kept for the close, where the group takes them.
class UndoScope final : public RefCounted {
public:
    UndoScope(quelt_sdk::Scene const& scene, String const& redoDesc, String const& undoDesc)
        : m_redoDesc(redoDesc), m_undoDesc(undoDesc), m_scene(scene)
    {
        if (interfaces::IScene* s = m_scene.get())
            s->pushUndoGroup();
    }
    ~UndoScope() override
    {
        if (interfaces::IScene* s = m_scene.get())
            s->popUndoGroup(m_redoDesc, m_undoDesc);
    }

private:
    String m_redoDesc;
    String m_undoDesc;
    quelt_sdk::Scene m_scene;
};

class EventScope final : public RefCounted {
public:
    explicit EventScope(quelt_sdk::Scene const& scene) : m_scene(scene)
    {
        if (interfaces::IScene* s = m_scene.get())
            s->pushEventGroup();
    }
    ~EventScope() override
    {
        if (interfaces::IScene* s = m_scene.get())
            s->popEventGroup();
    }

private:
    quelt_sdk::Scene m_scene;
};

class DisableEvents final : public RefCounted {
public:
    explicit DisableEvents(quelt_sdk::Scene const& scene) : m_scene(scene)
    {
        if (interfaces::IScene* s = m_scene.get())
            s->disableEvents();
    }
    ~DisableEvents() override
    {
        if (interfaces::IScene* s = m_scene.get())
            s->enableEvents();
    }

private:
    quelt_sdk::Scene m_scene;
};

} // namespace impl

Scene::UndoScope::UndoScope(Scene scene, String redoDesc, String undoDesc)
    : RefersTo(new impl::UndoScope(scene, redoDesc, undoDesc))
{
}

Scene::UndoScope::~UndoScope() = default;

Scene::EventScope::EventScope(Scene scene) : RefersTo(new impl::EventScope(scene)) {}

Scene::EventScope::~EventScope() = default;

Scene::DisableEvents::DisableEvents(Scene scene) : RefersTo(new impl::DisableEvents(scene)) {}

Scene::DisableEvents::~DisableEvents() = default;

} // namespace tq::quelt_sdk
