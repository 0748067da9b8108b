// Copies of inputs with their subtrees (node cloning, new array elements,
// inherited definitions), the re-pointing of node references into the
// copy's scene, the setter of node references with its scene and cycle
// checks, and the stash that modifier passes keep of an input's value.

#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/link_batch.h"
#include "quelt_sdk/model/node_hooks.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"

#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

// The copy's buffer: the source's block when buffers are handed over (the
// source keeps an empty buffer), else a copy of it.
void cloneBuffer(Input const& source, Input& copy)
{
    AttrBuffer& to = copy.m_value.payload.buffer;
    AttrBuffer const& from = source.m_value.payload.buffer;
    if (!from.data) {
        to.data = nullptr;
        return;
    }
    if (source.takeBufferOwnership()) {
        AttrBuffer& given = const_cast<AttrBuffer&>(from);
        given.data = nullptr;
        given.count = 0;
        given.byteSize = 0;
        given.offset = 0;
        return; // `to` already holds the block and its sizes
    }
    to.data = std::malloc(from.byteSize + 32);
    if (to.data) {
        std::memcpy(to.data, from.data, from.byteSize);
    } else {
        to.count = 0;
        to.byteSize = 0;
    }
}

// Connects the copy as the source was connected: within one scene to the
// same output, in another scene to the output of the same name on the node
// of the same name there.
void cloneConnection(Input const& source, Input& copy, interfaces::INode* node, LinkBatch* links)
{
    auto connect = [&](interfaces::IOutput* to) { links ? links->connect(&copy, to) : copy.connect(to); };
    interfaces::IOutput* output = source.m_output;
    interfaces::INode* outputNode = output ? output->node() : nullptr;
    if (!node || !outputNode)
        return;
    interfaces::IScene* scene = node->scene(false);
    if (!scene) {
        logError("Trying to clone node '%s' which has no scene.", node->name().buf());
        return;
    }
    interfaces::IScene* sourceScene = outputNode->scene(false);
    if (scene != sourceScene) {
        interfaces::INode* match = scene->findNode(outputNode->name());
        if (!match) {
            logError("Failed to find node '%s' in cloned scene.", outputNode->name().buf());
        } else if (match->hasOutputNamed(output->name(), AttrType::Null)) {
            connect(match->outputNamed(output->name()));
        } else {
            logError("Failed to find output '%s' in cloned scene.", output->path().buf());
        }
    }
    if (!copy.m_output && copy.m_node && copy.m_node->scene(false) == sourceScene)
        connect(output);
}

} // namespace

// ---- Cloning ------------------------------------------------------------------------------------

Input* Input::clone(interfaces::INode* node, interfaces::IInput* parent, LinkBatch* links) const
{
    auto* copy = new Input(Blank{});
    if (m_info) {
        m_info->incRef();
        copy->m_info = m_info;
    }
    copy->m_name = m_name;
    copy->m_node = node;
    copy->m_parent = parent;
    copy->m_value = m_value; // word for word; what it points to is settled below
    copy->m_isMeta = m_isMeta;
    copy->m_isTexform = m_isTexform;
    copy->m_isUvCoord = m_isUvCoord;

    AttrPayload& payload = copy->m_value.payload;
    if (holdsChildren(m_value.tag)) {
        // No children yet: the path below must not walk the source's.
        payload.children.items = nullptr;
        payload.children.count = 0;
        payload.children.byteSize = 0;
    }
    copy->setPath();

    switch (m_value.tag) {
    case AttrType::String:
        payload.text = nullptr;
        copy->m_value.copyString(m_value.payload.text);
        break;
    case AttrType::Node:
        // The copy holds the reference it copied until postClone settles it,
        // so a copy released before (or without) postClone stays balanced.
        if (payload.node)
            payload.node->incRef();
        break;
    case AttrType::Buffer: cloneBuffer(*this, *copy); break;
    case AttrType::Array:
    case AttrType::Object: {
        AttrChildren const& from = m_value.payload.children;
        if (from.count) {
            auto** items = static_cast<interfaces::IInput**>(std::malloc(childBlockBytes(from.count)));
            if (items) {
                payload.children.items = items;
                for (std::uint64_t i = 0; i < from.count; ++i) {
                    items[i] = static_cast<Input*>(from.items[i])->clone(node, copy, links);
                    payload.children.count = i + 1;
                }
                payload.children.byteSize = from.byteSize;
            }
        }
        break;
    }
    default: copy->setFrom(const_cast<Input*>(this)); break;
    }

    cloneConnection(*this, *copy, node, links);
    copy->syncChildCount();
    return copy;
}

void Input::postClone(bool withinNode, LinkBatch* links)
{
    if (holdsChildren(m_value.tag)) {
        AttrChildren const& children = m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            static_cast<Input*>(children.items[i])->postClone(withinNode, links);
        return;
    }
    auto refer = [&](interfaces::INode* to) { links ? links->setNode(this, to) : setNode(to); };
    if (m_value.tag != AttrType::Node)
        return;
    interfaces::INode* referenced = m_value.payload.node; // the copy's own reference
    m_value.payload.node = nullptr;
    if (!referenced)
        return;
    if (m_node && !withinNode) {
        interfaces::IScene* scene = m_node->scene(false);
        if (!scene) {
            logError("Trying to clone node '%s' which has no scene.", m_node->name().buf());
        } else if (scene != referenced->scene(false)) {
            if (interfaces::INode* match = scene->findNode(referenced->name()))
                refer(match);
            else
                logError("Failed to find node '%s' in cloned scene.", referenced->name().buf());
        }
    }
    if (!m_value.payload.node)
        refer(referenced);
    referenced->decRef();
}

// ---- Node references ------------------------------------------------------------------------------

bool Input::setNode(interfaces::INode* node)
{
    return setNode(node, CycleCheck::Now);
}

bool Input::setNode(interfaces::INode* node, CycleCheck check)
{
    if (m_value.tag == AttrType::Node && m_value.payload.node == node)
        return true;
    if (node) {
        if (m_node && node->scene(false) != m_node->scene(false)) {
            logError("Cannot assign '%s' to '%s', it is in a different scene.", node->name().buf(), m_path.buf());
            return false;
        }
        if (node == m_node) {
            logError("Cannot assign '%s' to itself at '%s'.", node->name().buf(), m_path.buf());
            return false;
        }
        if (check == CycleCheck::Now && m_node && dependsOn(node, m_node)) {
            reportReferenceCycle(node->name(), m_path);
            return false;
        }
    }
    NodeHooks* hooks = nodeHooks(m_node);
    if (m_value.tag == AttrType::Null) {
        m_value.tag = AttrType::Node;
        logInfo("Setting ad hoc input '%s' to type %s.", m_path.buf(), "Node");
        if (hooks)
            hooks->onInputAdded(this);
    }
    if (m_value.tag != AttrType::Node) {
        logError("Cannot set %s '%s' to Node.", attrTypeName(m_value.tag), m_path.buf());
        return false;
    }
    if (node) {
        node->incRef();
        node->setDirty(true);
    }
    AttrData const previous = m_value; // the old reference stays alive through the notification
    interfaces::INode* old = m_value.payload.node;
    m_value.payload.node = node;
    if (hooks)
        hooks->onInputChanged(this, &previous);
    if (old) {
        old->setDirty(true);
        old->decRef();
    }
    return true;
}

// ---- Stash ------------------------------------------------------------------------------------------

bool Input::stash()
{
    interfaces::IInputContainer* container = m_parent ? static_cast<interfaces::IInputContainer*>(m_parent)
                                             : m_node ? static_cast<interfaces::IInputContainer*>(m_node)
                                                      : nullptr;
    if (!container)
        return false;
    String const stashName = m_name + "_stash";
    if (container->hasInputNamed(stashName, m_value.tag)) {
        setFrom(container->inputNamed(stashName));
        return true;
    }
    interfaces::IInput* stashed = container->createInput(stashName, m_value.tag);
    if (!stashed)
        return false;
    stashed->setFrom(this);
    return true;
}

} // namespace tq::quelt_sdk::impl
