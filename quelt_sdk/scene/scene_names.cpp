// Node names and node creation. Every node of a scene has a name (its id)
// that is unique in the scene and, unless it came from a scene file, a simple
// C identifier. A name splits into a base and a trailing number (*xform12* is
// *xform* with 12, *xform* alone has the number all ones); m_nameSeqs keeps,
// per base, the numbers in use, and a name asked for again gets the next free
// number: *xform*, *xform0*, *xform1*...
//
// While an import or a clone runs (m_importing), a name that had to change is
// mapped from the name asked for to the one given, and findNode looks names up
// through that map first, so the incoming nodes' references to each other
// (which use their source names) find the nodes under their new names.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/edit_groups.h"

#include <algorithm>

namespace tq::quelt_sdk::impl {

using interfaces::INode;

using NodesLock = DataLock;

namespace {

// Developer mode (QUELT_DEV=1), read once per process: it logs every name a
// node did not get as asked.
bool devMode()
{
    static bool const on = os::getEnv(String("QUELT_DEV")) == "1";
    return on;
}

// Types whose nodes are numbered routinely; their renames are not worth a line.
bool isInternalNodeType(String const& type)
{
    static StringVector const s_internalNodeTypes = [] {
        StringVector list;
        list.push_back(String("impactInfo"));
        list.push_back(String("defaultUVs"));
        list.push_back(String("namedUV"));
        return list;
    }();
    return s_internalNodeTypes.contains(type, false);
}

} // namespace

// A number is free when no name under the base holds it and no live node has
// the name it makes; the second test also covers the nodes a scene file
// created, which are recorded only once the file is read.
bool Scene::nameTaken(String const& base, unsigned long long number, String const& name) const
{
    auto const seqs = m_nameSeqs.find(base);
    if (seqs != m_nameSeqs.end() && seqs->second.contains(number))
        return true;
    return m_nodesByName.findNode(name) != nullptr;
}

String Scene::createNodeName(String name, String type, bool& illegal)
{
    NodesLock lock(m_nodesMutex);
    if (name.isEmpty())
        name = type;

    String base;
    unsigned long long number = 0;

    if (m_reading) {
        // Names come from the file as they are, without any test, and are
        // recorded when the read ends (ensureNameMap). Only a name that is
        // already taken changes: two nodes under one name would leave the
        // first unreachable.
        name.splitSeq(base, number);
        if (!nameTaken(base, number, name))
            return name;
    } else if (!name.isSimpleCID()) {
        String const legal = name.toSimpleCID(String("unnamed"));
        logWarning("Cannot create node with illegal name '%s', using '%s' instead.", name.buf(), legal.buf());
        name = legal;
        illegal = true;
    }

    String const requested = name;
    name.splitSeq(base, number);
    NameNumbers& seqs = m_nameSeqs[base];
    if (nameTaken(base, number, name)) {
        do {
            ++number; // wraps from all ones (no number) to 0
            // The numbers below the first gap are all taken: skip them.
            number = std::max(number, seqs.firstPossiblyFree());
            name = base + String(number);
        } while (nameTaken(base, number, name));
    }
    seqs.insert(number);

    if (m_reading && name != requested)
        logWarning("Scene %llu: node name '%s' is already taken, using '%s' instead.", m_id, requested.buf(),
                   name.buf());
    else if (devMode() && name != requested && !isInternalNodeType(type))
        logWarning("Scene %llu: create '%s' (auto-named from '%s').", m_id, name.buf(), requested.buf());

    if (m_importing && name != requested)
        m_importNames.set(requested, name);
    return name;
}

String Scene::importedName(String name) const
{
    if (m_importing) {
        if (auto const* entry = m_importNames.findNode(name))
            return entry->value;
    }
    return name;
}

INode* Scene::findNode(String id) const
{
    if (id.isEmpty())
        return nullptr;
    NodesLock lock(m_nodesMutex);
    auto const* entry = m_nodesByName.findNode(importedName(id));
    return entry ? entry->value : nullptr;
}

void Scene::addToNameMap(String name)
{
    NodesLock lock(m_nodesMutex);
    String base;
    unsigned long long number = 0;
    name.splitSeq(base, number);
    m_nameSeqs[base].insert(number);
}

void Scene::removeFromNameMap(String name)
{
    NodesLock lock(m_nodesMutex);
    String base;
    unsigned long long number = 0;
    name.splitSeq(base, number);
    auto const seqs = m_nameSeqs.find(base);
    if (seqs != m_nameSeqs.end())
        seqs->second.erase(number);
}

void Scene::ensureNameMap()
{
    NodesLock lock(m_nodesMutex);
    for (INode* node : m_nodes) {
        String const id = node->id();
        String base;
        unsigned long long number = 0;
        id.splitSeq(base, number);
        m_nameSeqs[base].insert(number);
    }
}

// An observer told of the new node may remove it at once, and the scene's
// reference with it: the caller's handle would then wrap a freed node. The
// node is held across the announcements and handed out only while the scene
// still has it (clones and conversions do the same).
INode* Scene::createNode(String type, String name, String displayName)
{
    quelt_sdk::Node made;
    createNodeHeld(type, name, displayName, made);
    return stillHeld(made);
}

INode* Scene::stillHeld(quelt_sdk::Node const& made) const
{
    if (made.isNull())
        return nullptr;
    NodesLock lock(m_nodesMutex);
    auto const* entry = m_nodesByName.findNode(made.get()->id());
    return entry && entry->value == made.get() ? made.get() : nullptr;
}

// The groups close after the locks, and so after the announcements.
void Scene::createNodeHeld(String type, String name, String displayName, quelt_sdk::Node& made)
{
    EditGroups groups(*this);
    DataLock defsLock(m_defsMutex);
    DataLock nodesLock(m_nodesMutex);

    // A shared prototype is only copied from: the copy then takes this
    // scene's metadata of the type.
    bool shared = false;
    INode* prototype = prototypeToCopy(type, shared);
    if (!prototype)
        prototype = defineNode(type);
    auto* source = dynamic_cast<Node*>(prototype);
    if (!source)
        return;

    groups.open();

    bool illegal = false;
    String const nodeName = createNodeName(name, type, illegal);
    Node* node = source->clone(this, nodeName); // its reference becomes the scene's
    if (node && shared)
        adoptShared(node);
    if (!node) {
        // Nothing was made: the name goes back, and the groups close empty.
        removeFromNameMap(nodeName);
        return;
    }
    m_nodes.push_back(node);
    m_nodesByName.set(nodeName, node);

    if (illegal && !name.isEmpty() && displayName.isEmpty())
        displayName = name;
    if (!displayName.isEmpty())
        node->setDisplayName(displayName);

    notifyNodeAdded(node);
    made = quelt_sdk::Node(node);
}

} // namespace tq::quelt_sdk::impl
