// Loading node libraries into a scene: the core library compiled into the
// system, then the libraries of the nodes directory (".qnd" documents and
// ".qnl" modules). Each library gets one record in the scene's library table;
// its document defines the types, the types it defined are bound to its
// procedures, and while the core library loads every type without an icon
// gets a built-in one.
//
// Loading takes no scene lock of its own (one thread loads into one scene at
// a time); the steps that touch the definitions take the definitions lock.

#include "quelt_sdk/scene/scene.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_dl.h"
#include "core/io/tq_file.h"
#include "core/system/tq_fs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "quelt_sdk/svg/icons.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/qnd/libinfo.h"
#include "quelt_sdk/qnd/nodedefs.h"
#include "quelt_sdk/qnd/qndparser.h"

#include <algorithm>
#include <unordered_set>

namespace tq::quelt_sdk::impl {

using interfaces::ILibInfo;
using interfaces::INode;
using LibTable = ds::HashMap<String, RefersTo<ILibInfo>>;

namespace {

using QndTextFunction = char const* (*)();

// Only the exact value "1" switches the informational messages on.
bool debugNodeLoading()
{
    return os::getEnv("QUELT_DEBUG_NODE_LOADING") == "1";
}

// The core document as text, made once per process and shared by every scene.
String const& coreDocumentText()
{
    static String const text = [] {
        ds::Vector<unsigned char> const& bytes = queltNodeDefs();
        if (bytes.empty())
            return String();
        return String(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    }();
    return text;
}

// The "qndText" export of a module that is opened only to be asked for it.
// Logs what is missing; the text is copied before the module closes.
String probeModuleText(String const& path, String const& caller)
{
    void* const module = openNodeModule(path, caller);
    if (!module) {
        logError("Failed to open %s [error: %s]", path.buf(), os::currentErrorMessage().buf());
        return String();
    }
    String text;
    auto const function = reinterpret_cast<QndTextFunction>(moduleSymbol(module, "qndText", false));
    if (!function) {
        logError("Failed to find qndText() function in %s", path.buf());
    } else {
        text = String(function());
        if (text.isEmpty())
            logError("Blank text returned by qndText() in %s", path.buf());
    }
    os::dlClose(module);
    return text;
}

// Undo recording off and events disabled for one load; both end as they began.
class LoadScope {
public:
    LoadScope(Scene* scene, UndoManager& undo, std::atomic<int64_t>& eventsDisabled)
        : m_scene(scene), m_undo(undo), m_eventsDisabled(eventsDisabled), m_undoWasOn(undo.isEnabled())
    {
        m_undo.disable();
        m_eventsDisabled.fetch_add(1);
    }
    ~LoadScope()
    {
        if (m_undoWasOn)
            m_undo.enable();
        m_eventsDisabled.fetch_sub(1);
    }
    LoadScope(LoadScope const&) = delete;
    LoadScope& operator=(LoadScope const&) = delete;

private:
    RefersTo<Scene> m_scene; // the scene lives at least as long as the load
    UndoManager& m_undo;
    std::atomic<int64_t>& m_eventsDisabled;
    bool m_undoWasOn;
};

} // namespace

// The libraries in library order: the core library first, then the others
// by file name, letter case ignored.
template <class Table>
ds::Vector<RefersTo<ILibInfo>> getOrderedLibPaths(Table const& table)
{
    ds::Vector<RefersTo<ILibInfo>> ordered;
    RefersTo<ILibInfo> core;
    bool hasCore = false;
    for (String const& key : table.keys()) {
        RefersTo<ILibInfo> const& lib = table.findNode(key)->value;
        if (key == kCoreLibPath) {
            core = lib;
            hasCore = true;
        } else {
            ordered.push_back(lib);
        }
    }
    auto const fileName = [](RefersTo<ILibInfo> const& lib) {
        return lib ? tq::Path::file(lib.get()->libPath(), false, true) : String();
    };
    std::sort(ordered.begin(), ordered.end(), [&](RefersTo<ILibInfo> const& a, RefersTo<ILibInfo> const& b) {
        return fileName(a).compareNoCase(fileName(b)) < 0;
    });
    if (hasCore)
        ordered.insert(0, core);
    return ordered;
}

// ---- Listing the libraries -------------------------------------------------------------

StringVector Scene::libIDs() const
{
    StringVector ids;
    for (RefersTo<ILibInfo> const& lib : getOrderedLibPaths(m_libs))
        ids.push_back(lib ? lib.get()->id() : String());
    return ids;
}

StringVector Scene::libPaths() const
{
    StringVector paths;
    for (RefersTo<ILibInfo> const& lib : getOrderedLibPaths(m_libs))
        paths.push_back(lib ? lib.get()->libPath() : String());
    return paths;
}

ILibInfo* Scene::libInfo(String key) const
{
    for (unsigned b = 0; b < LibTable::bucketCount; ++b) {
        for (auto const& entry : m_libs.bucket(b)) {
            ILibInfo* const lib = entry.value.get();
            if (lib && (lib->id() == key || lib->libPath() == key))
                return lib;
        }
    }
    return nullptr;
}

// ---- Loading ---------------------------------------------------------------------------------

bool Scene::parseDefs(String text)
{
    return parseDefsInternal(text, nullptr);
}

bool Scene::loadDefs(String what)
{
    bool const debug = debugNodeLoading();
    if (what == "load-none")
        return true;
    if (what == "load-core-nodes-only")
        return defCount() != 0 || loadDefsInternal(String());

    if (defCount() == 0 && !loadDefsInternal(String()))
        return false;
    if (!what.isEmpty())
        return loadDefsInternal(what);

    String dir;
    if (!fs::getQueltNodesDir(dir, false)) {
        if (debug)
            logWarning("No 'nodes' dir found, not loading any 3rd party nodes.");
        return true;
    }
    if (debug)
        logInfo("Loading 3rd party nodes from '%s'.", dir.buf());

    StringVector extensions;
    extensions.push_back(".qnd");
    extensions.push_back(".qnl");
    StringVector loaded;
    for (String const& file : fs::listFiles(dir, extensions)) {
        // The table knows libraries by canonical path; a module already
        // loaded is not opened again just to be skipped later.
        String const canonical = tq::Path::canonical(file);
        if (m_libs.findNode(file) || (!canonical.isEmpty() && m_libs.findNode(canonical)))
            continue;
        if (file.endsWith(".qnd", true)) {
            if (debug)
                logInfo("Loading 3rd party nodelib: %s", file.buf());
            if (loadDefsInternal(file))
                loaded.push_back(file);
            else
                logError("Failed to load node defs from %s", file.buf());
        } else if (file.endsWith(".qnl", true)) {
            if (debug)
                logInfo("Loading 3rd party nodelib: %s", file.buf());
            // A module without the export is reported here and never gets a
            // record; the record opens the module again itself.
            void* const module = openNodeModule(file, "loadDefs");
            if (!module) {
                logError("Failed to open %s [error: %s]", file.buf(), os::currentErrorMessage().buf());
                continue;
            }
            bool const hasText = moduleSymbol(module, "qndText", false) != nullptr;
            os::dlClose(module);
            if (!hasText) {
                logError("Failed to find qndText() function in %s", file.buf());
            } else if (loadDefsInternal(file)) {
                loaded.push_back(file);
            } else {
                logError("Failed to load node defs from %s", file.buf());
            }
        }
    }
    if (debug) {
        for (String const& path : loaded)
            logInfo("Loaded nodelib: %s (%s)", tq::Path::file(path, true, true).buf(), path.buf());
    }
    return true;
}

bool Scene::loadDefsInternal(String path)
{
    LoadScope const scope(this, m_undo, m_eventsDisabled);

    if (!path.isEmpty() && defCount() == 0) {
        logError("You must load default nodes before attempting to load '%s'.", path.buf());
        return false;
    }
    if (tq::Path::isFile(path, true))
        path = tq::Path::canonical(path);
    if (m_libs.findNode(path))
        return true;
    // The core definitions the process has read already, shared without a copy.
    if (path.isEmpty() && shareCoreDefinitions())
        return true;

    String text;
    if (path.isEmpty()) {
        path = kCoreLibPath;
        text = coreDocumentText();
    } else if (!tq::Path::isFile(path, true)) {
        logError("Nodelib not found: %s.", path.buf());
        return false;
    } else if (path.endsWith(".qnd", true)) {
        File file;
        if (!file.open(path, File::Mode::Read, File::Format::Text)) {
            logError("Nodelib could not be opened: %s.", path.buf());
            return false;
        }
        text = file.read();
    } else if (path.endsWith(".qnl", true)) {
        text = probeModuleText(path, "loadDefsInternal");
    } else {
        logError("Unsupported nodelib file type (must be %s or %s): %s", ".qnl", ".qnd", path.buf());
        return false;
    }

    LibRecord* lib = nullptr;
    if (!loadDefsLib(text, path, lib)) {
        logError("Failed to load %s.", path.buf());
        return false;
    }
    // The types this library's document defines are the ones bound to it.
    // Its types may build on shared ones, which become the scene's first.
    NodeList earlier;
    {
        std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
        ownSharedDefinitions();
        earlier = m_defs;
    }
    if (!parseDefsInternal(text, lib)) {
        logError("Failed to parse node defs from %s.", path.buf());
        return false;
    }
    if (!loadDefProcs(lib, earlier)) {
        logError("Failed to load node procs from %s.", path.buf());
        return false;
    }
    if (!loadDefIcons(lib)) {
        logError("Failed to load node icons from %s.", path.buf());
        return false;
    }
    return true;
}

bool Scene::loadDefsLib(String text, String path, LibRecord*& lib)
{
    lib = nullptr;
    if (path.isEmpty()) {
        logError("Cannot to generate LibInfo for an empty path.");
        return false;
    }
    if (auto const* entry = m_libs.findNode(path)) {
        lib = dynamic_cast<LibRecord*>(entry->value.get());
        return lib != nullptr;
    }
    auto* const record = new LibRecord();
    m_libs.set(path, RefersTo<ILibInfo>(record));
    record->decRef(); // the table's reference is the one that stays
    lib = record;
    if (record->load(path, text))
        return true;
    if (!record->status().isEmpty())
        logError("Nodelib load error: %s", record->status().buf());
    return false;
}

bool Scene::parseDefsInternal(String text, LibRecord* lib)
{
    RefersTo<Scene> const keep(this);
    ownSharedDefinitions(); // the document may build on them and change them
    bool const wasParsing = setParsingDefs(true);
    bool const ok = parseDefsImpl(this, text, lib);
    setParsingDefs(wasParsing);
    return ok;
}

bool Scene::loadDefProcs(LibRecord* lib, NodeList const& earlier)
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    if (!lib)
        return false;
    std::unordered_set<INode const*> const before(earlier.begin(), earlier.end());
    NodeList const defs = m_defs;
    for (INode* def : defs) {
        // Only the types this library's own document just defined: types
        // parsed without a library, or defined by another, never take
        // procedures from it.
        if (!def || before.count(def) || def->libInfo())
            continue;
        auto* const node = dynamic_cast<Node*>(def);
        if (!node)
            continue;
        lib->addType(node->type());
        node->initLibInfo(lib);
        if (node->hasNodeInit())
            node->nodeInit();
    }
    return true;
}

bool Scene::loadDefIcons(LibRecord* lib)
{
    std::lock_guard<std::recursive_mutex> lock(m_defsMutex);
    if (!lib)
        return false;
    if (lib->libPath() != kCoreLibPath)
        return true;
    NodeList const defs = m_defs;
    for (INode* def : defs) {
        auto* const node = dynamic_cast<Node*>(def);
        if (!node || !node->m_svgIcon.removeUtf8Bom().trim(true, true).isEmpty())
            continue;
        String icon = impl_findQueltSvg(node->type()).removeUtf8Bom();
        if (icon.isEmpty()) {
            StringVector const bases = node->bases();
            for (unsigned long long i = bases.size(); i-- > 0 && icon.isEmpty();)
                icon = impl_findQueltSvg(bases[i]).removeUtf8Bom();
        }
        if (!icon.isEmpty())
            node->m_svgIcon = icon;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
