// The scene-graph path: its chain, text and hash, and what the chain answers
// about the leaf's instance (changed, visible, material, subdivision).

#include "quelt_sdk/scene/queries/scenepath.h"

#include "core/system/tq_logging.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/scene/queries/node_iterator.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

std::atomic<int32_t> Path::s_instCount{0};

Path::Path()
{
    s_instCount.fetch_add(1);
}

Path::~Path()
{
    for (INode* node : m_nodes)
        node->decRef();
    s_instCount.fetch_sub(1);
}

Path* Path::dup() const
{
    auto* copy = new Path();
    copy->m_nodes = m_nodes; // a copy's capacity is its size
    for (INode* node : copy->m_nodes)
        node->incRef();
    copy->m_steps = m_steps; // each entry's records copied with it
    copy->m_path = m_path;
    return copy;
}

void Path::append(INode* node)
{
    if (!node)
        return; // the chain never holds a null
    node->incRef();
    m_nodes.push_back(node);
    computePath();
}

void Path::computePath()
{
    StringVector names;
    for (INode* node : m_nodes)
        names.push_back(node->id());
    m_path = names.join(String("|"));
}

bool Path::dirty() const
{
    for (uint64_t i = 1; i < m_nodes.size(); ++i) {
        if (m_nodes[i]->dirty(false))
            return true;
    }
    return false;
}

interfaces::INodeIterator* Path::nodes() const
{
    return new NodeIterator(m_nodes, false, false);
}

bool Path::contains(INode* node) const
{
    if (!node)
        return false;
    for (INode* n : m_nodes) {
        if (n == node)
            return true;
    }
    return false;
}

INode* Path::parent(unsigned long long distance) const
{
    uint64_t const n = m_nodes.size();
    if (n < 2 || distance > n - 2)
        return nullptr;
    return m_nodes[n - 2 - distance];
}

namespace {

// The input of that name when the node has one; never makes an ad hoc input,
// since reading a path must not change the scene.
IInput* existingInput(INode* node, char const* name, AttrType type = AttrType::Null)
{
    String const key(name);
    return node->hasInputNamed(key, type) ? node->inputNamed(key) : nullptr;
}

} // namespace

bool Path::visible() const
{
    String const xform("xform");
    for (uint64_t i = m_nodes.size(); i-- > 0;) {
        INode* node = m_nodes[i];
        if (!node->isTypeOf(xform))
            continue;
        IInput* input = existingInput(node, "visibility");
        String text;
        if (!input || !input->getString(text, true, nullptr) || text.isEmpty())
            continue;
        if (text.compareNoCase(String("hidden")) == 0)
            return false;
        if (text.compareNoCase(String("visible")) == 0)
            return true;
        // "inherit" and anything else leave the decision to the xforms above.
    }
    return true;
}

INode* Path::assigned(char const* name) const
{
    String const xform("xform");
    String const type(name);
    INode* result = nullptr;
    for (INode* node : m_nodes) {
        if (!node->isTypeOf(xform))
            break; // only the leading run of xforms places materials
        IInput* input = existingInput(node, name, AttrType::Node);
        if (!input) {
            logWarning("Missing '%s' input on '%s' node '%s'.", name, node->type().buf(), node->id().buf());
            continue;
        }
        INode* value = nullptr;
        if (!input->getNode(value, false, nullptr) || !value)
            continue;
        if (value->isTypeOf(type))
            result = value;
        else
            logWarning("Ignoring '%s' node '%s' assigned to '%s' input on '%s' node '%s'.", value->type().buf(),
                       value->id().buf(), name, node->type().buf(), node->id().buf());
    }
    return result;
}

INode* Path::material() const
{
    return assigned("material");
}

INode* Path::subdivision() const
{
    return assigned("subdivision");
}

} // namespace tq::quelt_sdk::impl

extern "C" long long impl_pathInstanceCount()
{
    return static_cast<long long>(tq::quelt_sdk::impl::Path::instanceCount());
}
