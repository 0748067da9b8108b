// The scene's registry of node definitions: one prototype node per node type,
// made by defineNode while a node library loads (and by the scene-file reader
// and node creation for types not defined yet), counted, found by type or by
// place, listed by category or by library, and cleared.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/node.h"

#include <algorithm>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

using DefsLock = DataLock;

StringVector const& Scene::categoryNames()
{
    static StringVector const names = [] {
        StringVector list = NodeIterator::categoryNames().dup();
        list.push_back("misc.");
        return list;
    }();
    return names;
}

INode* Scene::defineNode(String type)
{
    DefsLock lock(m_defsMutex);
    if (!type.isSimpleCID()) {
        logError("Cannot define node with illegal (not valid C identifier) type name: '%s'.", type.buf());
        return nullptr;
    }
    // Type names differing only in letter case would be one type to the
    // case-insensitive type tests of the nodes. Shared definitions count,
    // and stay shared: a type defined beside them comes after them.
    auto const taken = [&type](ds::HashMap<String, INode*> const& byType) {
        for (unsigned b = 0; b < ds::HashMap<String, INode*>::bucketCount; ++b) {
            for (auto const& entry : byType.bucket(b)) {
                if (entry.key.compareNoCase(type) == 0)
                    return true;
            }
        }
        return false;
    };
    if (taken(m_defsByType) || (m_shared.source && taken(m_shared.source.get()->m_defsByType))) {
        logError("Cannot redefine existing node type '%s'.", type.buf());
        return nullptr;
    }

    INode* prototype = new Node(this, type, type); // its first reference is the scene's
    prototype->bases().push_back("node"); // the list is shared with the node
    if (IInput* name = prototype->createInput("name", AttrType::String)) {
        RefersTo<interfaces::IAttrInfo> const info(new AttrInfo());
        name->setInfo(info.get());
    }
    m_defs.push_back(prototype);
    m_defsByType.set(type, prototype);
    return prototype;
}

unsigned long long Scene::defCount() const
{
    DefsLock lock(m_defsMutex);
    return m_defs.size() + (m_shared.source ? m_shared.source.get()->m_defs.size() : 0);
}

// A copy of its own: copies of a list share their storage, and the table is
// the process's.
StringVector Scene::defCategories() const
{
    return categoryNames().dup();
}

INodeIterator* Scene::defs(String category) const
{
    DefsLock lock(m_defsMutex);
    ownSharedDefinitions();
    return new NodeIterator(m_defs, category, category.isEmpty());
}

namespace {

// Sorted by a text ignoring letter case; ties fall in any order.
template <class Key>
INodeIterator* sortedIterator(NodeList const& nodes, interfaces::ILibInfo const* lib, Key key)
{
    ds::Vector<std::pair<String, INode*>> keyed;
    if (lib) {
        for (INode* node : nodes) {
            if (node && node->libInfo() == lib)
                keyed.push_back({key(node), node});
        }
    }
    std::sort(keyed.begin(), keyed.end(),
              [](auto const& a, auto const& b) { return a.first.compareNoCase(b.first) < 0; });
    NodeList list;
    list.reserve(keyed.size());
    for (auto const& entry : keyed)
        list.push_back(entry.second);
    return new NodeIterator(list, false, false);
}

} // namespace

INodeIterator* Scene::defsForLib(interfaces::ILibInfo const* lib) const
{
    DefsLock lock(m_defsMutex);
    ownSharedDefinitions();
    return sortedIterator(m_defs, lib, [](INode* node) { return node->type(); });
}

INodeIterator* Scene::nodesForLib(interfaces::ILibInfo const* lib) const
{
    DefsLock lock(m_defsMutex);
    return sortedIterator(m_nodes, lib, [](INode* node) { return node->displayName(); });
}

// The prototypes leave the registry but stay alive: callers may still hold
// them, borrowed. The scene keeps its reference and gives it up, with the
// scene pointers, when it goes.
unsigned long long Scene::clearDefs()
{
    DefsLock lock(m_defsMutex);
    unsigned long long const count = defCount();
    for (INode* prototype : m_defs)
        m_clearedDefs.push_back(prototype);
    m_defs.clear();
    m_defsByType = ds::HashMap<String, INode*>();
    // Shared ones are let go; the nodes made of them keep their metadata.
    m_shared.source = RefersTo<Scene>();
    m_shared.metadata.clear();
    m_shared.bases = ds::HashMap<String, StringVector>();
    return count;
}

// A prototype handed out must be the scene's own: the caller may change it.
INode* Scene::findDefType(String type) const
{
    DefsLock lock(m_defsMutex);
    if (auto const* own = m_defsByType.findNode(type))
        return own->value;
    bool shared = false;
    if (!prototypeToCopy(type, shared))
        return nullptr;
    ownSharedDefinitions();
    auto const* entry = m_defsByType.findNode(type);
    return entry ? entry->value : nullptr;
}

INode* Scene::findDefAt(unsigned long long index) const
{
    DefsLock lock(m_defsMutex);
    if (index >= defCount())
        return nullptr;
    // Types defined beside shared ones come after them.
    unsigned long long const shared = m_shared.source ? m_shared.source.get()->m_defs.size() : 0;
    if (index >= shared)
        return m_defs[index - shared];
    ownSharedDefinitions();
    return m_defs[index];
}

StringVector Scene::nodeTypes() const
{
    DefsLock lock(m_defsMutex);
    ownSharedDefinitions();
    return StringVector(m_defsByType.keys());
}

} // namespace tq::quelt_sdk::impl
