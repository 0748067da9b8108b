// The whole-scene copy. The render engine takes one before every render and
// then edits only the copy while the host goes on editing the source, so
// the copy must render like the source and share nothing either side may
// change: texts (immutable), node layouts (read-only once a definition is
// built) and library records are shared; everything else is the copy's own.
// Node metadata (AttrInfo) is duplicated once per source object, so the
// copy's prototypes and nodes share it among themselves as the source's do,
// and applying a colour configuration to one scene leaves the other's enum
// lists alone. Definitions the source shares with other scenes without a
// copy (scene_shared_defs.cpp) the copy shares too: nobody changes them, and
// a copy of the core definitions' scene costs no prototype.
//
// Nodes are copied in dependency order, so every node a node refers to, or
// is connected to, is already in the copy when the node's own clone looks it
// up by name. Their links are checked for cycles in one pass at the end, with
// the outcome of checking each as it is made (link_batch.h): a copy of a
// chain of nodes costs its length, not its square. The copies are filed directly: no unique-name step, no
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
#include "quelt_sdk/model/link_batch.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/metadata_twins.h"

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// The node's clone for the copy under the node's own name, with one
// reference for the caller; null for a node implemented outside the library,
// which has no clone to make.
Node* cloneInto(Scene* copy, INode* source, MetadataTwins& metadata, LinkBatch* links = nullptr)
{
    auto const* node = dynamic_cast<Node const*>(source);
    if (!node)
        return nullptr;
    Node* twin = node->clone(copy, node->id(), links);
    // The clone shares its base list with the source; the copy's is its own.
    twin->m_bases = node->m_bases.dup();
    metadata.adopt(twin);
    return twin;
}

} // namespace

interfaces::IScene* Scene::clone() const
{
    DataLock defsLock(m_defsMutex);
    DataLock nodesLock(m_nodesMutex);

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

    MetadataTwins metadata;

    // Shared definitions stay shared; only those of the scene's own are copied.
    copy->m_shared.source = m_shared.source;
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

    // The nodes' links are checked for cycles together, once all are made:
    // one by one, each would walk everything copied upstream of it.
    LinkBatch links;
    INodeIterator* order = nodesByType(String(), true);
    for (INode* node = order->first(); node; node = order->next()) {
        if (Node* twin = cloneInto(copy, node, metadata, &links)) {
            copy->m_nodes.push_back(twin);
            copy->m_nodesByName.set(twin->id(), twin);
        }
    }
    order->decRef();
    links.finish();

    // What this scene made its own of the shared definitions, the copy has
    // as copies: the nodes it makes of them later share metadata with the
    // ones copied here. A twin no node holds (a colour menu refilled for a
    // type with no node yet) is copied on its own.
    if (copy->m_shared.source) {
        m_shared.metadata.forEach([&](interfaces::IAttrInfo const* shared, interfaces::IAttrInfo* own) {
            copy->m_shared.metadata.add(shared, metadata.twinOf(own));
        });
        for (String const& type : m_shared.bases.keys())
            copy->m_shared.bases.set(type, m_shared.bases.at(type).dup());
    }

    copy->m_refCount.store(0);
    return copy;
}

} // namespace tq::quelt_sdk::impl
