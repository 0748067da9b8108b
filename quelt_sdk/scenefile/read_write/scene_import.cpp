// Importing: the nodes of a scene file, or of a piece of qsa text, merged
// into a scene that keeps what it holds. The material is first read into a
// scene of its own, made from a prototype that carries every node definition
// (so it is read against the full set of types, not against whatever this
// scene happens to have loaded), and its nodes are then copied over in
// dependency order under names unique here. Its global and state nodes stay
// behind: they would change this scene's settings and what it renders. The
// imported world arrives as one more node that this scene's own world does
// not refer to; the caller decides where it goes.
//
// Links follow the copies: while the import runs, every name that had to
// change is mapped from the source's name to the copy's, and the scene's
// name look-ups go through that map, so a copy's connections and node
// references find the copies of their targets, never an older node of this
// scene that happens to carry the same name.
//
// The whole import is one event group and one undo group: undoing it takes
// back every imported node at once. A clone started while the import runs
// shares its scope (its groups and its name map) instead of opening one.
//
// Locks: this scene's definitions lock, then its nodes lock, for the whole
// run. The source scene is private to the call; the prototype's own locks
// are taken inside while it is copied.

#include "quelt_sdk/scene/edit_groups.h"
#include "quelt_sdk/scene/importing_state.h"
#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_path.h"
#include "quelt_sdk/handles/quelt_scene_scene.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/qnd/libinfo.h"
#include "quelt_sdk/scene/node_reads.h"
#include "quelt_sdk/scenefile/read_write/scene_folders.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;

namespace {

// The scene every import reads into a copy of: no nodes, every definition.
// Its definitions are loaded on the first import, and again only when that
// load produced none; the check and the load are one step, so imports into
// different scenes on different threads never load them twice at once.
Scene* prototypeScene()
{
    static quelt_sdk::Scene const s_prototype(new Scene());
    static std::mutex s_loadMutex;
    auto* prototype = static_cast<Scene*>(s_prototype.get());
    std::lock_guard<std::mutex> lock(s_loadMutex);
    if (prototype->defCount() == 0)
        prototype->loadDefs(String());
    return prototype;
}

// The text an input holds, unevaluated; empty when the node lacks it.
String storedText(INode* node, char const* name)
{
    IInput* input = existingInput(node, name);
    String text;
    return input && input->getString(text, false, nullptr) ? text : String();
}

// The number a display name ends in, and its base; a name without one counts
// as number 0 for the copy, and as "no number" for the nodes it is compared
// with.
constexpr unsigned long long kNoNumber = std::numeric_limits<unsigned long long>::max();

} // namespace

INode* Scene::import(String source, SceneProgress* progress, bool uniqueDisplayNames)
{
    EditGroups groups(*this); // closes after the locks, and so after the announcements
    DataLock defsLock(m_defsMutex);
    DataLock nodesLock(m_nodesMutex);

    if (source.isEmpty())
        return nullptr;
    bool const isFile = tq::Path::isFile(source, true);

    quelt_sdk::Scene const sourceHandle(prototypeScene()->clone());
    auto* from = static_cast<Scene*>(sourceHandle.get());
    if (!from)
        return nullptr;
    // The copy holds the libraries of the process's first import. A library
    // this scene loaded from a file since, or from another folder, is read
    // into the copy as well: otherwise the text's nodes of its types would
    // be read as empty types, their inputs and links lost.
    for (String const& path : libPaths()) {
        if (!path.isEmpty() && path != kCoreLibPath && !from->libInfo(path) && tq::Path::isFile(path, true))
            from->loadDefs(path);
    }

    // Makes a display name unique among the nodes of its type here: the base
    // of the copy's name with one more than the highest number any other node
    // of the type gives that base. The highest, not the last one met: a
    // later match without a number must not bring the count back down to a
    // name already in use.
    auto uniqueDisplayName = [this](Node* copy, String const& sourceDisplay) {
        if (!sourceDisplay.isEmpty() && sourceDisplay != copy->name())
            copy->setDisplayName(sourceDisplay);
        String base;
        unsigned long long number = 0;
        if (!copy->displayName().splitSeq(base, number))
            number = 0;
        bool collision = false;
        for (INode* other : m_nodes) {
            if (other == copy || other->type() != copy->type())
                continue;
            String otherBase;
            unsigned long long otherNumber = 0;
            other->displayName().splitSeq(otherBase, otherNumber);
            if (otherBase != base)
                continue;
            collision = true;
            number = std::max(number, otherNumber == kNoNumber ? 0 : otherNumber + 1);
        }
        if (collision)
            copy->setDisplayName(base + String(number));
    };

    // One source node copied here alone, its links found by name (through
    // the import's name map), filed under a unique name and then announced.
    // The display name is settled before the announcement, so the node is
    // heard of, and recorded for undo, as it stands.
    auto merge = [&](INode* node) -> INode* {
        auto const* sourceNode = dynamic_cast<Node const*>(node);
        if (!sourceNode)
            return nullptr;
        bool illegal = false;
        String const name = createNodeName(node->name(), node->type(), illegal);
        m_importNames.set(node->name(), name);
        bool const renames = uniqueDisplayNames && !(node->isTypeOf(String("path")) && storedText(node, "name").isEmpty());
        String const display = node->displayName();
        Node* copy = sourceNode->clone(this, name); // its reference becomes the scene's
        if (!copy)
            return nullptr;
        m_nodes.push_back(copy);
        m_nodesByName.set(name, copy);
        if (renames) {
            bool const wasQuiet = copy->quiet();
            copy->setQuiet(true);
            uniqueDisplayName(copy, display);
            copy->setQuiet(wasQuiet);
        }
        notifyNodeAdded(copy);
        return copy;
    };

    String const text = String::format("Import %s.", isFile ? "file" : "fragment");
    INode* result = nullptr;
    {
        ImportingState const scope(this, m_importing, m_importNames, groups, text, text);

        // An imported archive unpacks as this scene's setting asks.
        if (IInput* tempDir = existingInput(global(true), "usdzTempDir")) {
            String value;
            if (tempDir->getString(value, false, nullptr)) {
                if (INode* fromGlobal = from->global(true))
                    fromGlobal->inputNamed(String("usdzTempDir"))->setString(value);
            }
        }

        INode* root = nullptr;
        bool filled = true;
        if (isFile)
            root = from->read(source, false, progress);
        else
            filled = from->parse(source);

        if (filled) {
            INode* const world = isFile ? nullptr : from->world(false);
            INodeIterator* order = from->nodesByType(String(), true);
            unsigned long long const count = order->count();
            if (progress)
                progress->onProgress(String("Merging nodes"), count < 100 ? -1.0 : 0.0);
            unsigned long long const step = count / 100;
            StringVector skipped;
            skipped.push_back(String("global"));
            skipped.push_back(String("state"));
            unsigned long long index = 0;
            for (INode* node = order->first(); node; node = order->next(), ++index) {
                if (node->isTypeOfAny(skipped))
                    continue;
                if (progress && step && index % step == 0)
                    progress->onProgress(String("Merging nodes"),
                                         static_cast<double>(index) / static_cast<double>(count));
                INode* copy = merge(node);
                if (node == (isFile ? root : world))
                    result = copy;
            }
            order->decRef();
        }

        if (result && isFile)
            result->setDisplayName(tq::Path::file(source, false, true));
    }
    // The copies read the files the source scene unpacked.
    handFoldersOver(from, this);
    return result;
}

} // namespace tq::quelt_sdk::impl
