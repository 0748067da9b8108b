// Cloning nodes into this scene, from this scene or from any other. Every
// copy takes a fresh name, unique here. A shallow clone copies the one node,
// whose copy keeps the links of its source; a deep clone copies the node and
// everything it depends on, in dependency order, and moves the links of the
// copies onto the copies. A clone is one step for the host: one event group
// and one undo group, unless an import or another clone of this scene is
// already open, whose groups and name map are then shared.
//
// The copies find each other through the import name map: the name pass
// maps every source's name to its copy's before any copy exists, and while
// the scope is open every look-up by name goes through that map.
//
// Locks: both scenes' definitions and nodes locks, taken together through
// ScenePairLock in the one order scene.h gives, so that two threads cloning
// between the same two scenes in opposite directions cannot deadlock. The
// copies are announced when the locks are released, and the groups close
// after that.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_logprogress.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/edit_groups.h"
#include "quelt_sdk/scene/importing_state.h"

#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IOutput;

namespace {

using DefsLock = DataLock;
using NodesLock = DataLock;

// The name a copy receives, made before any copy exists.
struct NameMapping {
    String newName;
    bool illegal = false;
};

unsigned long long const kNoNumber = ~0ull;

// A display name's base and trailing number; without digits the whole name
// is the base and the number is kNoNumber.
void splitDisplayName(String const& displayName, String& base, unsigned long long& number)
{
    if (!displayName.splitSeq(base, number)) {
        base = displayName;
        number = kNoNumber;
    }
}

// A path node without a display name of its own shows its file's name;
// numbering it would pin a name the file no longer gives.
bool keepsFileName(INode const* source)
{
    if (!source->isTypeOf(String("path")))
        return false;
    IInput* name = source->findInput(String("name"));
    String text;
    return !name || !name->getString(text, false, nullptr) || text.isEmpty();
}

// The copy shows its source's display name with a trailing number above that
// of every other node of its type sharing the base. The number is the
// largest over all such nodes: a match without digits leaves it as it is,
// where counting it as a restart from zero would hand out a name already in
// use ("lamp5" then "lamp" would give "lamp0" beside an existing "lamp0").
void numberDisplayName(NodeList const& nodes, INode* copy, String const& sourceDisplayName)
{
    if (!sourceDisplayName.isEmpty() && sourceDisplayName != copy->id())
        copy->setDisplayName(sourceDisplayName);

    String base;
    unsigned long long number = 0;
    splitDisplayName(copy->displayName(), base, number);
    if (number == kNoNumber)
        number = 0;

    String const type = copy->type();
    bool collision = false;
    for (INode* other : nodes) {
        if (other == copy || !other || other->type() != type)
            continue;
        String otherBase;
        unsigned long long otherNumber = 0;
        splitDisplayName(other->displayName(), otherBase, otherNumber);
        if (otherBase != base)
            continue;
        collision = true;
        if (otherNumber != kNoNumber && otherNumber + 1 > number)
            number = otherNumber + 1;
    }
    if (collision)
        copy->setDisplayName(base + String(number));
}

} // namespace

// Held through the announcements, as createNode holds what it makes.
INode* Scene::cloneNode(INode* node, bool deep, bool uniqueDisplayName)
{
    quelt_sdk::Node made;
    cloneNodeHeld(node, deep, uniqueDisplayName, made);
    return stillHeld(made);
}

void Scene::cloneNodeHeld(INode* node, bool deep, bool uniqueDisplayName, quelt_sdk::Node& made)
{
    if (!node)
        return;
    interfaces::IScene* sourceScene = node->scene(false);
    EditGroups groups(*this); // closes after the locks, and so after the announcements
    ScenePairLock const locks(this, dynamic_cast<Scene const*>(sourceScene));

    // The sources: the node alone, or with everything it depends on, each
    // after what it depends on. A cycle leaves the node alone (the sort logs
    // it). The iterator's references keep the sources alive to the end.
    INodeIterator* found = nullptr;
    if (sourceScene) {
        StringVector names;
        names.push_back(node->id());
        found = sourceScene->findNodes(names, true, deep);
    }
    NodeList sources;
    if (found) {
        for (INode* source = found->first(); source; source = found->next())
            sources.push_back(source);
    }
    if (sources.empty())
        sources.push_back(node);
    quelt_sdk::Node const keepRequested(node);

    ensureNameMap();
    String const requested = node->id();
    ImportingState const scope(this, m_importing, m_importNames, groups, String::format("Clone %s.", requested.buf()),
                               String::format("Remove cloned %s.", requested.buf()));

    ds::HashMap<String, NameMapping> names;
    for (INode* source : sources) {
        NameMapping& mapping = names.find(source->id());
        mapping.newName = createNodeName(source->id(), source->type(), mapping.illegal);
        m_importNames.set(source->id(), mapping.newName);
    }

    LogProgress progress(String("Merge nodes"), static_cast<unsigned long>(sources.size()), 0, true);
    NodeList copies;
    INode* result = nullptr;
    for (INode* source : sources) {
        progress.step(-1);
        auto const* internal = dynamic_cast<Node const*>(source);
        if (!internal)
            continue; // implemented outside the library: nothing to copy from
        bool const renumber = uniqueDisplayName && !keepsFileName(source);
        String const displayName = source->displayName();
        String const newName = names.find(source->id()).newName;
        Node* copy = internal->clone(this, newName); // its reference becomes the scene's
        if (!copy) {
            removeFromNameMap(newName);
            continue;
        }
        m_nodes.push_back(copy);
        m_nodesByName.set(newName, copy);
        copies.push_back(copy);
        if (renumber)
            numberDisplayName(m_nodes, copy, displayName);
        if (source->id() == requested)
            result = copy;
        if (deep) {
            for (unsigned long long i = 0; i < copy->inputCount(); ++i)
                postprocessClonedInput(copy->inputAt(i));
        }
    }
    progress.end();
    ensureNameMap();

    for (INode* copy : copies)
        notifyNodeAdded(copy);
    if (found)
        found->decRef();
    made = quelt_sdk::Node(result);
}

// Moves one link of a deep copy onto the copy of its target, found by the
// source's name through the import name map.
void Scene::postprocessClonedInput(IInput* input)
{
    if (!input)
        return;
    if (input->isArray(AttrType::Null) || input->isObject()) {
        for (unsigned long long i = 0; i < input->inputCount(); ++i)
            postprocessClonedInput(input->inputAt(i));
        return;
    }
    if (input->isNode()) {
        INode* referenced = nullptr;
        if (!input->getNode(referenced, false, nullptr) || !referenced)
            return;
        INode* match = findNode(referenced->id());
        if (match != referenced)
            input->setNode(match);
        return;
    }
    IOutput* output = input->output();
    INode* feeding = output ? output->node() : nullptr;
    if (!feeding)
        return;
    INode* match = findNode(feeding->id());
    if (!match)
        return;
    // A missing output is logged by the look-up; the input is then cut.
    IOutput* counterpart = match->outputNamed(output->name());
    if (counterpart != output)
        input->connect(counterpart);
}

INode* Scene::cloneNodeByID(String name, bool deep, bool uniqueDisplayName)
{
    quelt_sdk::Node made;
    {
        // The announcements wait for these locks.
        DefsLock defsLock(m_defsMutex);
        NodesLock nodesLock(m_nodesMutex);
        INode* node = findNode(name);
        if (node)
            made = quelt_sdk::Node(cloneNode(node, deep, uniqueDisplayName));
    }
    return stillHeld(made);
}

INodeIterator* Scene::cloneNodesByID(StringVector names, bool deep, bool uniqueDisplayName)
{
    EditGroups groups(*this); // closes after the locks, and so after the announcements
    DefsLock defsLock(m_defsMutex);
    NodesLock nodesLock(m_nodesMutex);
    if (names.empty())
        return nullptr;
    unsigned long long const count = names.size();
    String const word = String::pluralize("node", count);
    INodeIterator* result = nullptr;
    {
        ImportingState const scope(this, m_importing, m_importNames, groups,
                                   String::format("Clone %llu %s.", count, word.buf()),
                                   String::format("Remove %llu cloned %s.", count, word.buf()));
        NodeList copies;
        interfaces::IScene* self = this;
        for (String const& name : names) {
            if (INode* copy = self->cloneNodeByID(name, deep, uniqueDisplayName))
                copies.push_back(copy);
        }
        result = new NodeIterator(copies, true, false);
    }
    return result;
}

} // namespace tq::quelt_sdk::impl
