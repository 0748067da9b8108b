// The nodes of fixed roles that root a renderable scene. They are links
// between nodes, not fields of the scene: the "global" node lists the states
// ("states") and says which is current ("currentState"); the current state
// names the root xform to render ("world") and the "settings" node; the
// settings name the camera, the environment, the sun, the ground plane, the
// beauty pass, the extra render passes and the default and override
// materials; the world's first motion step is the scene's axis system. The
// scene finds them on demand and, when asked to, makes the structural ones
// that are missing; nodes in these roles cannot be removed.
//
// Reading never changes the scene: without `create` no node is made, no
// array grows and no ad hoc input appears, so the read-only callers (dirty
// state, hash, state dependencies, removal checks) notify nobody.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// The input when the node has one of that name (and type, unless Null).
IInput* existingInput(INode* node, char const* name, AttrType type = AttrType::Null)
{
    if (!node)
        return nullptr;
    String const key(name);
    return node->hasInputNamed(key, type) ? node->inputNamed(key) : nullptr;
}

// The node an input refers to, read without evaluation; null when none.
INode* referencedNode(IInput* input)
{
    INode* node = nullptr;
    if (!input || !input->getNode(node, false, nullptr))
        return nullptr;
    return node;
}

INode* linkedNode(INode* from, char const* name)
{
    return referencedNode(existingInput(from, name));
}

// Writes a link, making the Node input when the node has none of that name.
void setLink(INode* from, char const* name, INode* to)
{
    String const key(name);
    IInput* input = from->hasInputNamed(key, AttrType::Null) ? from->inputNamed(key)
                                                               : from->createInput(key, AttrType::Node);
    if (input)
        input->setNode(to);
}

INode* ofType(INode* node, char const* type)
{
    return node && node->isTypeOf(String(type)) ? node : nullptr;
}

} // namespace

INode* Scene::global(bool create) const
{
    if (INode* node = findNode(String("global")))
        return node;
    {
        // The first of the type in the scene's order, as a listing by type
        // gives it, without making the list: every state, world and settings
        // look-up starts here.
        DataLock lock(m_nodesMutex);
        String const type("global");
        for (INode* node : m_nodes) {
            if (node && node->isTypeOf(type))
                return node;
        }
    }
    return create ? const_cast<Scene*>(this)->createNode(String("global"), String(), String()) : nullptr;
}

INode* Scene::state(bool create) const
{
    INode* g = global(create);
    if (!g)
        return nullptr;
    auto* self = const_cast<Scene*>(this);

    IInput* states = existingInput(g, "states");
    if (!states || !states->isArray(AttrType::Node)) {
        if (INode* node = findNode(String("state")))
            return node;
        logError("Invalid core node defs: there is no global[\"states\"] array.");
        return create ? self->createNode(String("state"), String(), String()) : nullptr;
    }

    unsigned long long index = 0;
    IInput* current = existingInput(g, "currentState");
    if (!current || !current->getUInt(index, false, nullptr))
        index = 0;

    if (states->inputCount() <= index) {
        if (!create)
            return nullptr; // an out-of-range state is only filled in when asked to
        while (states->inputCount() <= index) {
            if (!states->appendElement())
                return nullptr;
        }
    }

    IInput* element = states->inputAt(index);
    INode* node = referencedNode(element);
    if (node || !create)
        return node;

    node = ofType(findNode(String("state")), "state");
    if (!node)
        node = self->createNode(String("state"), String(), String());
    if (node && element)
        element->setNode(node);
    return node;
}

// world and settings: a link of the state node, filled in when asked to with
// the node of that name when it has the right type, else with a new node.
namespace {

INode* stateLink(Scene* scene, INode* state, bool create, char const* input, char const* name, char const* type,
                 String requestedName)
{
    if (!state)
        return nullptr;
    INode* node = linkedNode(state, input);
    if (node || !create)
        return node;
    node = ofType(scene->findNode(String(name)), type);
    if (!node)
        node = scene->createNode(String(type), requestedName, String());
    if (node)
        setLink(state, input, node);
    return node;
}

} // namespace

INode* Scene::world(bool create) const
{
    return stateLink(const_cast<Scene*>(this), state(create), create, "world", "world", "xform", String("world"));
}

INode* Scene::settings(bool create) const
{
    return stateLink(const_cast<Scene*>(this), state(create), create, "settings", "settings", "settings", String());
}

INode* Scene::camera() const
{
    return ofType(linkedNode(settings(false), "camera"), "camera");
}

INode* Scene::environment() const
{
    return ofType(linkedNode(settings(false), "environment"), "environment");
}

INode* Scene::beautyPass() const
{
    return ofType(linkedNode(settings(false), "beautyPass"), "beautyPass");
}

INode* Scene::defaultMaterial() const
{
    return linkedNode(settings(false), "defaultMaterial");
}

INode* Scene::sun() const
{
    return ofType(linkedNode(settings(false), "sun"), "sun");
}

INode* Scene::groundPlane() const
{
    return ofType(linkedNode(settings(false), "groundPlane"), "groundPlane");
}

INode* Scene::overrideMaterial() const
{
    return linkedNode(settings(false), "overrideMaterial");
}

// An image dome may hand its illumination to another node through its
// "overrides" object; the chain ends at a sky dome, or at anything else with
// nothing. Dome chains are user data and may loop back on themselves, so a
// node met twice ends the walk with nothing as well.
INode* Scene::solarContext() const
{
    if (INode* node = sun())
        return node;
    String const skyDome("skyDome");
    String const imageDome("imageDome");
    NodeList visited;
    for (INode* node = environment(); node;) {
        if (node->isTypeOf(skyDome))
            return node;
        if (!node->isTypeOf(imageDome) || visited.contains(node))
            return nullptr;
        visited.push_back(node);
        IInput* overrides = existingInput(node, "overrides", AttrType::Object);
        String const illumination("illumination");
        node = overrides && overrides->hasInputNamed(illumination, AttrType::Null)
                   ? referencedNode(overrides->inputNamed(illumination))
                   : nullptr;
    }
    return nullptr;
}

// The world's first motion step: the transform from the scene's axes to the
// renderer's. Anything missing on the way reads as no change of axes.
math::Mat4d Scene::axisSystem() const
{
    math::Mat4d m = math::Mat4d::identity;
    IInput* steps = existingInput(world(false), "steps", AttrType::Array);
    IInput* first = steps && steps->inputCount() > 0 ? steps->inputAt(0) : nullptr;
    String const xform("xform");
    if (!first || !first->hasInputNamed(xform, AttrType::Null))
        return m;
    if (!first->inputNamed(xform)->getMat4(m, false, nullptr))
        m = math::Mat4d::identity;
    return m;
}

// The length of each axis row, negative where the row's four entries
// multiply to a negative number, times the homogeneous weight.
math::Vec3d Scene::scale() const
{
    math::Mat4d const m = axisSystem();
    math::Vec3d s{};
    for (int k = 0; k < 3; ++k) {
        double const* row = &m.m[4 * k];
        double const sign = row[0] * row[1] * row[2] * row[3] < 0.0 ? -1.0 : 1.0;
        s[k] = sign * std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]) * m.m[15];
    }
    return s;
}

// ---- Render passes ------------------------------------------------------------------------

namespace {

// The nodes held by the settings' "extraPasses" list, in element order, as
// they are: neither type-tested nor made unique.
NodeList extraPassList(INode* settings)
{
    NodeList passes;
    IInput* list = existingInput(settings, "extraPasses", AttrType::Array);
    if (!list || !list->isArray(AttrType::Node))
        return passes;
    for (unsigned long long i = 0, n = list->inputCount(); i < n; ++i) {
        IInput* element = list->inputAt(i);
        if (element && element->isNode()) {
            if (INode* pass = referencedNode(element))
                passes.push_back(pass);
        }
    }
    return passes;
}

// The main beauty pass leads unless the list already holds it, in which case
// it keeps the place the user gave it.
INodeIterator* withMainPass(NodeList passes, INode* main)
{
    if (main && !passes.contains(main))
        passes.insert(0, main);
    return new NodeIterator(passes, false, false);
}

} // namespace

INodeIterator* Scene::extraPasses() const
{
    return new NodeIterator(extraPassList(settings(false)), false, false);
}

INodeIterator* Scene::beautyPasses() const
{
    NodeList beauty;
    String const type("beautyPass");
    for (INode* pass : extraPassList(settings(false))) {
        if (pass->isTypeOf(type))
            beauty.push_back(pass);
    }
    return withMainPass(beauty, beautyPass());
}

INodeIterator* Scene::allPasses() const
{
    return withMainPass(extraPassList(settings(false)), beautyPass());
}

bool Scene::canRemoveNode(INode* node) const
{
    if (!node)
        return false;
    if (node == global(false) || node == state(false) || node == world(false) || node == settings(false) ||
        node == environment() || node == beautyPass() || node == defaultMaterial())
        return false;
    INode* cam = camera();
    if (!cam)
        return true;
    if (node == cam)
        return false;
    if (referencedNode(existingInput(cam, "lens", AttrType::Node)) == node)
        return false;
    if (referencedNode(existingInput(cam, "sensor", AttrType::Node)) == node)
        return false;
    return true;
}

} // namespace tq::quelt_sdk::impl
