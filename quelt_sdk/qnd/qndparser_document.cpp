// The node-definition document reader: cleans and parses the text, checks the
// "libInfo" header against the library being loaded, checks every type name
// and "bases" list against the scene, builds the type graph and hands the
// document on to be defined.
//
// A document is taken whole or not at all: every check here runs before the
// first type is defined, and when defining fails later the types this
// document added leave the scene again.

#include "quelt_sdk/qnd/qndparser.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/interfaces/node.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace tq::quelt_sdk::impl {

using interfaces::INode;
using json = nlohmann::json;

namespace {

constexpr char const* kCoreLibPath = "quelt_nodes.qnd";

// The scene's registry has no operation that takes single definitions out,
// and the reader needs one to undo a document that failed halfway. This
// reaches the registry's tables as the registry itself keeps them, under its
// lock; a pointer to a protected member formed in a derived class may be
// applied to any object of the base.
struct DefinitionTables : Scene {
    static NodeList Scene::*defs() { return &DefinitionTables::m_defs; }
    static NodeList Scene::*clearedDefs() { return &DefinitionTables::m_clearedDefs; }
    static ds::HashMap<String, INode*> Scene::*byType() { return &DefinitionTables::m_defsByType; }
};

// Takes every definition whose type is not among `keep` out of the registry.
// Like the registry's own clearing, the prototypes stay alive, cut loose,
// until the scene goes: nobody outside the reader has seen them, but a
// prototype is never released while something might still hold it.
void dropDefinitionsExcept(Scene* scene, StringVector const& keep)
{
    std::lock_guard<std::recursive_mutex> lock(scene->defsMutex());
    NodeList& defs = scene->*DefinitionTables::defs();
    auto& byType = scene->*DefinitionTables::byType();
    NodeList& cleared = scene->*DefinitionTables::clearedDefs();
    NodeList kept;
    kept.reserve(defs.size());
    for (INode* def : defs) {
        String const type = def ? def->type() : String();
        if (!def || keep.contains(type, false)) {
            kept.push_back(def);
            continue;
        }
        byType.erase(type);
        cleared.push_back(def);
    }
    defs = kept;
}

// A "libInfo" value read as text: trimmed; anything but a string is empty.
String headerText(json const& info, char const* key)
{
    auto const it = info.find(key);
    return it == info.end() ? String() : QndParser::toString(*it).trim(true, true);
}

struct Library {
    bool given = false;
    bool core = false;
    String path;
    String prefix;
    String version;
    String sdkVersion;
};

// The header must be there, name what a library needs and agree with the
// library's record wherever the record has a value.
bool checkHeader(json const& root, Library const& lib)
{
    char const* const path = lib.path.buf();
    auto const it = root.find("libInfo");
    if (it == root.end()) {
        QndParser::error("Node library must provide a libInfo object: %s", path);
        return false;
    }
    json const empty = json::object();
    json const& info = it->is_null() ? empty : *it;
    if (!info.is_object()) {
        QndParser::error("expected object for libInfo, found %s: %s", QndParser::kindName(info), path);
        return false;
    }
    String const prefix = headerText(info, "prefix");
    String const version = headerText(info, "version");
    String const sdkVersion = headerText(info, "sdkVersion");
    if (!lib.core && prefix.isEmpty()) {
        QndParser::error("libInfo missing required prefix attr: %s", path);
        return false;
    }
    if (version.isEmpty()) {
        QndParser::error("libInfo missing required version attr: %s", path);
        return false;
    }
    if (sdkVersion.isEmpty()) {
        QndParser::error("libInfo missing required sdkVersion attr: %s", path);
        return false;
    }
    if (!lib.prefix.isEmpty() && lib.prefix != prefix) {
        QndParser::error("libInfo prefix mismatch (lib=%s qnd=%s): %s", lib.prefix.buf(), prefix.buf(), path);
        return false;
    }
    if (!lib.version.isEmpty() && lib.version != version) {
        QndParser::error("libInfo version mismatch (lib=%s qnd=%s): %s", lib.version.buf(), version.buf(), path);
        return false;
    }
    if (!lib.sdkVersion.isEmpty() && lib.sdkVersion != sdkVersion) {
        QndParser::error("libInfo sdkVersion mismatch (lib=%s qnd=%s): %s", lib.sdkVersion.buf(),
                         sdkVersion.buf(), path);
        return false;
    }
    return true;
}

// Every object member is a type: its name must carry the library's prefix
// and be new to the document and to the scene. Each enters the graph.
bool checkNames(Scene* scene, json const& root, Library const& lib, StringVector const& sceneTypes,
                StringVector& docTypes, ds::TopoMap<String>& graph)
{
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->is_object())
            continue;
        String const name(it.key().c_str());
        if (!lib.prefix.isEmpty() && !name.startsWith(lib.prefix, false)) {
            QndParser::error("node type '%s' must have prefix '%s' in %s", name.buf(), lib.prefix.buf(),
                             lib.path.buf());
            return false;
        }
        if (docTypes.contains(name, false)) {
            QndParser::error("duplicate definition of type '%s' in %s", name.buf(), lib.path.buf());
            return false;
        }
        if (sceneTypes.contains(name, false)) {
            INode* const existing = scene->findDefType(name);
            String const where = existing ? existing->libPath() : String("unknown");
            QndParser::error("duplicate definition of type '%s' in %s, already defined in %s", name.buf(),
                             lib.path.buf(), where.buf());
            return false;
        }
        docTypes.push_back(name);
        graph.addNode(name);
    }
    return true;
}

// Each type's "bases": an array of known type names, none twice, never the
// type itself. A type without "bases" (or with null) extends "node".
bool checkBases(json& root, StringVector const& known, ds::TopoMap<String>& graph)
{
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->is_object())
            continue;
        String const name(it.key().c_str());
        // The inserting access leaves a "bases": null behind where none was.
        json bases = (*it)["bases"];
        if (bases.is_null()) {
            bases = json::array();
            if (name != "node")
                bases.push_back("node");
        }
        if (!bases.is_array()) {
            QndParser::error("expected array for bases element, found %s", QndParser::kindName(bases));
            return false;
        }
        for (json const& element : bases) {
            if (!element.is_string()) {
                QndParser::error("expected string for bases child-element, found %s", QndParser::kindName(element));
                return false;
            }
            String const base = QndParser::toString(element);
            if (base.isEmpty())
                continue;
            if (base == name) {
                QndParser::error("type '%s' cannot have itself as a base", base.buf());
                return false;
            }
            if (!known.contains(base, false)) {
                QndParser::error("unknown base node type '%s'", base.buf());
                return false;
            }
            if (!graph.addEdge(name, base)) {
                QndParser::error("node base '%s' specified more than once", base.buf());
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::unique_ptr<json> QndLibrary::takeParsedDocument()
{
    return nullptr;
}

bool QndParser::parseDefs(Scene* scene, String text, QndLibrary* lib)
{
    if (!scene) {
        error("input scene is null");
        return false;
    }
    Library library;
    if (lib) {
        library.given = true;
        library.path = lib->libPath();
        library.prefix = lib->prefix();
        library.version = lib->version();
        library.sdkVersion = lib->sdkVersion();
        library.core = library.path == kCoreLibPath;
        text = library.core ? lib->storedQndText() : lib->qndText();
    }

    json root;
    // A library record that has just read its header hands over the very
    // document it parsed from the text read here.
    if (std::unique_ptr<json> const parsed = lib ? lib->takeParsedDocument() : nullptr) {
        root = std::move(*parsed);
    } else {
        try {
            root = json::parse(text.stripComments().buf());
        } catch (json::exception const& e) {
            // Syntax errors, and numbers no double can hold, are the document's
            // fault: a failed reading, never an exception for the caller.
            error("%s", e.what());
            return false;
        }
    }
    if (!root.is_object()) {
        error("input invalid (not a JSON object)");
        return false;
    }
    if (library.given && !checkHeader(root, library))
        return false;
    root.erase("libInfo");

    StringVector const sceneTypes = scene->nodeTypes();
    StringVector docTypes;
    ds::TopoMap<String> graph;
    if (!checkNames(scene, root, library, sceneTypes, docTypes, graph))
        return false;

    // Existing types and their bases join the graph, so a document's bases
    // can be followed through the types of earlier libraries.
    for (String const& type : sceneTypes) {
        if (INode* const def = scene->findDefType(type)) {
            StringVector const bases = def->bases().dup();
            for (String const& base : bases)
                graph.addEdge(type, base);
        }
    }

    StringVector known = sceneTypes.dup();
    for (String const& type : docTypes)
        known.push_back(type);
    if (!checkBases(root, known, graph))
        return false;

    if (defineNodes(scene, graph, root, lib))
        return true;
    dropDefinitionsExcept(scene, sceneTypes);
    return false;
}

bool parseDefsImpl(Scene* scene, String text, QndLibrary* lib)
{
    return QndParser::parseDefs(scene, text, lib);
}

} // namespace tq::quelt_sdk::impl
