// Stands in for input cloning and node references until their own source
// lands, and goes then: a clone copies the subtree with its metadata shared,
// without connections, and node references stay within one scene.

#include "quelt_sdk/impl/input.h"

#include "core/tq_logging.h"
#include "quelt_sdk/impl/node_hooks.h"
#include "quelt_sdk/interfaces/node.h"

#include <cstdlib>
#include <cstring>

namespace tq::quelt_sdk::impl {

namespace {

void adoptNode(Input& input)
{
    input.m_value.tag = AttrType::Node;
    logInfo("Setting ad hoc input '%s' to type %s.", input.m_path.buf(), "Node");
    if (NodeHooks* hooks = nodeHooks(input.m_node))
        hooks->onInputAdded(&input);
}

} // namespace

bool Input::setNode(interfaces::INode* node)
{
    if (m_value.tag == AttrType::Node && m_value.payload.node == node)
        return true;
    if (m_value.tag == AttrType::Null)
        adoptNode(*this);
    if (m_value.tag != AttrType::Node) {
        logError("Cannot set %s '%s' to Node.", attrTypeName(m_value.tag), m_path.buf());
        return false;
    }
    if (node)
        node->incRef();
    interfaces::INode* old = m_value.payload.node;
    m_value.payload.node = node;
    if (old)
        old->decRef();
    return true;
}

// ---- Cloning within one scene ----------------------------------------------------------------

Input* Input::clone(interfaces::INode* node, interfaces::IInput* parent) const
{
    auto* copy = new Input(Blank{});
    if (m_info) {
        m_info->incRef();
        copy->m_info = m_info;
    }
    copy->m_name = m_name;
    copy->m_node = node;
    copy->m_parent = parent;
    copy->m_value = m_value;
    copy->m_isMeta = m_isMeta;
    copy->m_isTexform = m_isTexform;
    copy->m_isUvCoord = m_isUvCoord;

    AttrPayload& payload = copy->m_value.payload;
    switch (m_value.tag) {
    case AttrType::String:
        payload.text = nullptr;
        copy->m_value.copyString(m_value.payload.text);
        break;
    case AttrType::Buffer:
        payload.buffer.data = nullptr;
        if (m_value.payload.buffer.data) {
            payload.buffer.data = std::malloc(m_value.payload.buffer.byteSize + 32);
            if (payload.buffer.data)
                std::memcpy(payload.buffer.data, m_value.payload.buffer.data, m_value.payload.buffer.byteSize);
        }
        break;
    case AttrType::Array:
    case AttrType::Object:
        // The path first, while the copy holds no children of the source's.
        payload.children.items = nullptr;
        payload.children.count = 0;
        payload.children.byteSize = 0;
        break;
    default: break;
    }
    copy->setPath();

    if (m_value.tag == AttrType::Array || m_value.tag == AttrType::Object) {
        AttrChildren const& from = m_value.payload.children;
        if (from.count) {
            payload.children.items =
                static_cast<interfaces::IInput**>(std::malloc(from.count * sizeof(interfaces::IInput*)));
            for (std::uint64_t i = 0; i < from.count; ++i)
                payload.children.items[i] = static_cast<Input*>(from.items[i])->clone(node, copy);
            payload.children.count = from.count;
            payload.children.byteSize = from.byteSize;
        }
    }
    copy->syncChildCount();
    return copy;
}

void Input::postClone()
{
    if (m_value.tag == AttrType::Node) {
        // The copied reference was the source's; the clone takes one of its own.
        interfaces::INode* referenced = m_value.payload.node;
        m_value.payload.node = nullptr;
        if (referenced)
            setNode(referenced);
    } else if (m_value.tag == AttrType::Array || m_value.tag == AttrType::Object) {
        AttrChildren const& children = m_value.payload.children;
        for (std::uint64_t i = 0; i < children.count; ++i)
            static_cast<Input*>(children.items[i])->postClone();
    }
}

bool Input::stash()
{
    return false;
}

} // namespace tq::quelt_sdk::impl
