// Node-type entries and the definition of a document's node types.
//
// A type is read from several entries in turn (its own, those of its bases in
// the same document, its own again), so every reading adds to or updates the
// prototype and clears nothing: the type's own entry, read last, prevails.

#include "quelt_sdk/qnd/qndparser.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/layout.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/queries/node_iterator.h"
#include "quelt_sdk/model/output.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;

namespace {

constexpr char const* kCoreLibPath = "quelt_nodes.qnd";

// The document's entry for a type: an object member of exactly that name.
// Members of other kinds are no node types (the reader's first pass skips
// them), so they are neither defined nor merged.
nlohmann::json const* typeEntry(nlohmann::json const& document, String const& name)
{
    if (!document.is_object())
        return nullptr;
    auto const it = document.find(name.buf());
    return it != document.end() && it->is_object() ? &*it : nullptr;
}

// The entry's "inputs" or "outputs": nothing for null or a missing member.
// False after a message for a member that is not an object.
bool readMembers(Node* type, nlohmann::json const& object, char const* key, void* libModule)
{
    auto const it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    bool const inputs = key[0] == 'i';
    if (!it->is_object()) {
        QndParser::error("'%s' must be an obejct, not %s", key, QndParser::kindName(*it));
        return false;
    }
    bool const ok = inputs ? QndParser::parseInputs(type, *it, libModule) : QndParser::parseOutputs(type, *it);
    if (!ok)
        QndParser::error("failed to parse '%s' for node type '%s'", key, type->type().buf());
    return ok;
}

// "abstract" and "internal" are booleans; anything else fails the type
// rather than being taken as some flag value.
bool readFlag(Node* type, nlohmann::json const& entry, char const* key, bool& flag)
{
    if (!QndParser::hasKey(entry, key))
        return true;
    nlohmann::json const& v = entry[key];
    if (!v.is_boolean()) {
        QndParser::error("expected boolean for '%s' in node type '%s', found %s", key, type->type().buf(),
                         QndParser::kindName(v));
        return false;
    }
    flag = v.get<bool>();
    return true;
}

// Inputs of a base the type lacks (by name and attribute type): copies of
// their own, sharing the base input's metadata.
void inheritInputs(Node* type, INode* base)
{
    for (unsigned long long i = 0; i < base->inputCount(); ++i) {
        IInput* const input = base->inputAt(i);
        if (!input || type->hasInputNamed(input->name(), input->type()))
            continue;
        Input const* const source = internalInput(input);
        if (!source)
            continue;
        Input* const copy = source->clone(type, nullptr); // its reference is the type's
        type->m_dirty = true;
        type->m_inputs.push_back(copy);
        copy->postClone();
        type->onInputAdded(copy);
    }
}

// Outputs of a base the type lacks: same type, and of the base's metadata
// only the value (and so the attribute type); no labels, limits or units.
void inheritOutputs(Node* type, INode* base)
{
    for (unsigned long long i = 0; i < base->outputCount(); ++i) {
        IOutput* const output = base->outputAt(i);
        if (!output || type->hasOutputNamed(output->name(), output->type()))
            continue;
        // An output of that name and another type stays the type's own: the
        // node hands it back (with its warning) and its metadata is kept.
        bool const taken = type->hasOutputNamed(output->name(), AttrType::Null);
        IOutput* const created = output->isBuffer(DataType::Null)
                                     ? type->createOutput(output->name(), output->bufferType())
                                     : type->createOutput(output->name(), output->type());
        if (!created || taken)
            continue;
        if (interfaces::IAttrInfo* const baseInfo = output->info()) {
            auto* info = new AttrInfo();
            if (auto const* source = dynamic_cast<AttrInfo const*>(baseInfo))
                info->m_value.makeCopy(source->m_value);
            else
                info->m_value = AttrData::of(baseInfo->type());
            created->setInfo(info);
        }
    }
}

// Checks a library stamp the type holds against the library's, then writes
// the library's into it. The input is read and written only when the type
// has it; no input is made for the stamp.
bool stampLibrary(Node* type, char const* inputName, String const& libValue)
{
    if (!type->hasInputNamed(inputName, AttrType::Null))
        return true;
    IInput* const input = type->inputNamed(inputName);
    if (!input)
        return true;
    String nodeValue;
    input->getString(nodeValue, false, nullptr);
    if (!libValue.isEmpty() && !nodeValue.isEmpty() && libValue != nodeValue) {
        if (std::strcmp(inputName, "_libID") == 0)
            QndParser::error("libID mismatch (lib=%s node=%s) in node type %s.", libValue.buf(), nodeValue.buf(),
                             type->type().buf());
        else
            QndParser::error("libPrefix mismatch (lib=%s node=%s) in node type %s.", libValue.buf(),
                             nodeValue.buf(), type->type().buf());
        return false;
    }
    if (!libValue.isEmpty())
        input->setString(libValue);
    return true;
}

template <class List>
void sortByName(List& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](auto const* a, auto const* b) { return a->name().compareNoCase(b->name()) < 0; });
}

Node* typeOf(Scene* scene, String const& name)
{
    return dynamic_cast<Node*>(scene->findDefType(name));
}

} // namespace

// ---- Node-type entries -----------------------------------------------------------------------------

bool QndParser::parseNode(Node* type, nlohmann::json const& object, void* libModule)
{
    if (!object.is_object()) {
        error("malformed json, expected object, found %s", kindName(object));
        return false;
    }
    if (!type) {
        error("node is null");
        return false;
    }
    if (!readMembers(type, object, "inputs", libModule) || !readMembers(type, object, "outputs", libModule))
        return false;

    auto const icon = object.find("svgIcon");
    if (icon != object.end() && !icon->is_null()) {
        if (!icon->is_string()) {
            error("'svgIcon' must be a string, not %s", kindName(*icon));
            return false;
        }
        type->m_svgIcon = toString(*icon).trim(true, true);
    }

    // Every reading starts the English label afresh, so a base's English
    // label never outlives the reading of the type's own entry.
    type->m_labels.set(String("en"), type->type().titleCased(true));
    if (hasKey(object, "label") && !parseStrings(type->m_labels.edit(), object["label"])) {
        error("failed to parse ''label' for node type '%s'", type->type().buf());
        return false;
    }
    if (hasKey(object, "help") && !parseStrings(type->m_helps.edit(), object["help"])) {
        error("failed to parse 'help' for node type '%s'", type->type().buf());
        return false;
    }
    return true;
}

// ---- Bases -------------------------------------------------------------------------------------------

void QndParser::getDependencies(ds::TopoMap<String>& graph, ds::TopoMap<String>::Node* node, ds::Vector<String>& out)
{
    graph.getDependencies(node, out);
}

void QndParser::getBaseDefs(interfaces::IScene* scene, ds::Vector<INode*>& defs, INode* node)
{
    if (!scene || !node)
        return;
    StringVector const bases = node->bases().dup();
    for (String const& name : bases) {
        INode* const def = scene->findDefType(name);
        if (!def || defs.contains(def))
            continue;
        defs.push_back(def);
        getBaseDefs(scene, defs, def);
    }
}

// ---- Defining the types of a document -------------------------------------------------------------

bool QndParser::defineNodes(Scene* scene, ds::TopoMap<String>& graph, nlohmann::json const& document,
                            QndLibrary* lib)
{
    if (!scene) {
        error("input scene is null");
        return false;
    }
    ds::Vector<String> order;
    bool cycle = false;
    graph.topoOrder(order, cycle);
    if (cycle) {
        error("dependency cycle detected");
        return false;
    }
    void* const module = lib ? lib->libModule() : nullptr;
    StringVector names;

    // Pass 1: define in dependency order and read each type's own entry.
    for (String const& name : order) {
        nlohmann::json const* const entry = typeEntry(document, name);
        if (!entry)
            continue;
        if (!name.isSimpleCID()) {
            error("'%s' is not a valid node type name", name.buf());
            return false;
        }
        names.push_back(name);
        INode* def = scene->findDefType(name);
        if (!def)
            def = scene->defineNode(name);
        Node* const type = dynamic_cast<Node*>(def);
        if (!type) {
            error("failed to find or define node type '%s'", name.buf());
            return false;
        }
        if (!parseNode(type, *entry, module)) {
            error("failed to parse node type '%s'", name.buf());
            return false;
        }
        if (!readFlag(type, *entry, "abstract", type->m_abstract) ||
            !readFlag(type, *entry, "internal", type->m_internal))
            return false;

        // Every base, direct or not, nearest last: "node" stays first.
        ds::Vector<String> deps;
        getDependencies(graph, graph.find(name), deps);
        std::reverse(deps.begin(), deps.end());
        for (String const& base : deps) {
            if (!type->m_bases.contains(base, false))
                type->m_bases.push_back(base);
        }
    }

    // Pass 2: the entries of same-document bases, then the type's own again.
    for (String const& name : names) {
        Node* const type = typeOf(scene, name);
        if (!type) {
            error("failed to find or define node type '%s'", name.buf());
            return false;
        }
        StringVector const bases = type->m_bases.dup();
        for (String const& base : bases) {
            nlohmann::json const* const entry = base == name ? nullptr : typeEntry(document, base);
            if (entry && !parseNode(type, *entry, module)) {
                error("failed to extend def '%s' with definition '%s'", name.buf(), base.buf());
                return false;
            }
        }
        if (!parseNode(type, *typeEntry(document, name), module)) {
            error("failed final round parsing");
            return false;
        }
    }

    // Pass 3: inherit what every base holds, then stamp the library. The core
    // document and a document without a library stamp nothing.
    bool const stamps = lib && lib->libPath() != kCoreLibPath;
    String const libID = stamps ? lib->id() : String();
    String const libPrefix = stamps ? lib->prefix() : String();
    for (String const& name : names) {
        Node* const type = typeOf(scene, name);
        if (!type) {
            error("failed extending third party node type '%s'", name.buf());
            return false;
        }
        ds::Vector<INode*> baseDefs;
        getBaseDefs(scene, baseDefs, type);
        auto* walk = new NodeIterator(baseDefs, true, true); // one reference, ours
        for (INode* base = walk->first(); base; base = walk->next()) {
            if (base == type)
                continue;
            inheritInputs(type, base);
            inheritOutputs(type, base);
        }
        walk->decRef();
        if (!stampLibrary(type, "_libID", libID) || !stampLibrary(type, "_libPrefix", libPrefix))
            return false;
    }

    // Pass 4: the layouts the document declares.
    for (String const& name : names) {
        nlohmann::json const* const entry = typeEntry(document, name);
        Node* const type = typeOf(scene, name);
        if (!entry || !type || !hasKey(*entry, "layout"))
            continue;
        Layout* const root = Layout::createLayout();
        type->setLayout(root);
        IInput* const nameInput = type->findInput("name");
        if (!nameInput || !root->addInput(nameInput)) {
            error("failed to find 'name' for node type '%s'", name.buf());
            return false;
        }
        if (!parseLayout(type, type, root, (*entry)["layout"], document, type->bases())) {
            error("failed to parse 'layout' for node type '%s'", name.buf());
            return false;
        }
        sortByName(type->m_inputs);
        sortByName(type->m_outputs);
    }

    // Pass 5: a type without a layout shares the last of its bases' layouts.
    // Bases come first in the order, so theirs are settled by then.
    for (String const& name : order) {
        INode* const type = scene->findDefType(name);
        if (!type || type->layout())
            continue;
        StringVector const bases = type->bases().dup();
        for (String const& base : bases) {
            INode* const def = scene->findDefType(base);
            if (def && def != type && def->layout())
                type->setLayout(def->layout());
        }
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
