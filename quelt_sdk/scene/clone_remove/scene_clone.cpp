// The whole-scene copy. The render engine takes one before every render and
// then edits only the copy while the host goes on editing the source, so
// the copy must render like the source and share nothing either side may
// change: texts (immutable), node layouts (read-only once a definition is
// built) and library records are shared; everything else is the copy's own.
// Node metadata (AttrInfo) is duplicated once per source object, so the
// copy's prototypes and nodes share it among themselves as the source's do,
// and applying a colour configuration to one scene leaves the other's enum
// lists alone.
//
// Nodes are copied in dependency order, so every node a node refers to, or
// is connected to, is already in the copy when the node's own clone looks it
// up by name. The copies are filed directly: no unique-name step, no
// observer call and no undo record in either scene.
//
// Buffers are copied, or moved when the source holds an enabled
// "__take_ownership__" node (the source's inputs are then left empty); the
// input clone decides that per buffer.
//
// Locks: the source's definitions lock, then its nodes lock, for the whole
// copy. None of the copy's own is taken here (its name look-ups take its
// nodes lock briefly); nobody else can reach the copy before it is returned.

#include "quelt_sdk/scene/scene.h"

#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/node.h"

#include <unordered_map>

namespace tq::quelt_sdk::impl {

using interfaces::IAttrInfo;
using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// The copy's metadata: one duplicate per source object, made on first use.
// Metadata implemented outside the library cannot be duplicated and stays
// shared.
class MetadataCopies {
public:
    MetadataCopies() = default;
    MetadataCopies(MetadataCopies const&) = delete;
    MetadataCopies& operator=(MetadataCopies const&) = delete;
    ~MetadataCopies()
    {
        for (auto const& entry : m_copies)
            entry.second->decRef();
    }

    // Puts the node's inputs (with their children) and outputs on the
    // duplicates of the metadata they were cloned with.
    void adopt(Node* node)
    {
        for (IInput* input : node->m_inputs)
            adopt(input);
        for (interfaces::IOutput* output : node->m_outputs) {
            if (IAttrInfo* info = output ? output->info() : nullptr)
                output->setInfo(twinOf(info));
        }
    }

private:
    void adopt(IInput* input)
    {
        if (!input)
            return;
        if (IAttrInfo* info = input->info())
            input->setInfo(twinOf(info));
        for (unsigned long long i = 0, n = input->inputCount(); i < n; ++i)
            adopt(input->inputAt(i));
    }

    IAttrInfo* twinOf(IAttrInfo* info)
    {
        auto const found = m_copies.find(info);
        if (found != m_copies.end())
            return found->second;
        auto const* internal = dynamic_cast<AttrInfo const*>(info);
        if (!internal)
            return info;
        AttrInfo* twin = internal->copy();
        twin->incRef(); // the table's, until the copy is complete
        m_copies.emplace(info, twin);
        return twin;
    }

    std::unordered_map<IAttrInfo const*, IAttrInfo*> m_copies;
};

// The node's clone for the copy under the node's own name, with one
// reference for the caller; null for a node implemented outside the library,
// which has no clone to make.
Node* cloneInto(Scene* copy, INode* source, MetadataCopies& metadata)
{
    auto const* node = dynamic_cast<Node const*>(source);
    if (!node)
        return nullptr;
    Node* twin = node->clone(copy, node->id());
    // The clone shares its base list with the source; the copy's is its own.
    twin->m_bases = node->m_bases.dup();
    metadata.adopt(twin);
    return twin;
}

} // namespace

interfaces::IScene* Scene::clone() const
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);

    // Held at one while it is filled, so that nothing the filling does can
    // release it; handed out at zero, for the caller's handle to take.
    auto* copy = new Scene();
    copy->m_refCount.store(1);

    copy->m_fileTime = m_fileTime;
    copy->m_fileVersion = m_fileVersion;
    copy->m_fileComments = m_fileComments.dup();
    copy->m_location = m_location;
    // Unique names made in the copy continue the source's numbering.
    copy->m_nameSeqs = m_nameSeqs;
    copy->m_dirty.store(true);
    copy->m_dirtyStateCached.store(false);
    copy->m_libs = m_libs;

    MetadataCopies metadata;

    for (INode* prototype : m_defs) {
        if (Node* twin = cloneInto(copy, prototype, metadata)) {
            copy->m_defs.push_back(twin);
            copy->m_defsByType.set(twin->type(), twin);
        }
    }

    // Removal already cut these nodes loose, so their clones look nothing up.
    for (NodeList const& list : m_removedNodes.values()) {
        for (INode* removed : list) {
            if (Node* twin = cloneInto(copy, removed, metadata))
                copy->m_removedNodes.find(twin->id()).push_back(twin);
        }
    }

    INodeIterator* order = nodesByType(String(), true);
    for (INode* node = order->first(); node; node = order->next()) {
        if (Node* twin = cloneInto(copy, node, metadata)) {
            copy->m_nodes.push_back(twin);
            copy->m_nodesByName.set(twin->id(), twin);
        }
    }
    order->decRef();

    copy->m_refCount.store(0);
    return copy;
}

} // namespace tq::quelt_sdk::impl
