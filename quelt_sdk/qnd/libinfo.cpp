// The node library record: loading the three kinds of library, the
// "libInfo" header, libInit and libFree counted per library path, the
// accessors, the text summary and the library icon.

#include "quelt_sdk/qnd/libinfo.h"

#include "core/io/tq_digest.h"
#include "core/system/tq_dl.h"
#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "core/text/tq_stringio.h"
#include "core/text/tq_stringvector.h"
#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/interfaces/svg.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace tq::quelt_sdk::impl {

using json = nlohmann::json;

// Records may be released by static objects of a host at exit, so the counts,
// their lock and its condition are never destroyed.
ds::HashMap<String, LibRecord::PathCount>& LibRecord::refcounts()
{
    static auto* const counts = new ds::HashMap<String, PathCount>();
    return *counts;
}

std::mutex& LibRecord::refcountsMutex()
{
    static auto* const mutex = new std::mutex();
    return *mutex;
}

std::condition_variable& LibRecord::refcountsChanged()
{
    static auto* const changed = new std::condition_variable();
    return *changed;
}

LibRecord::LibRecord()
{
    incRef();
}

LibRecord::~LibRecord()
{
    unload();
}

void LibRecord::incRef()
{
    m_refCount.fetch_add(1, std::memory_order_seq_cst);
}

void LibRecord::decRef()
{
    if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
        delete this;
}

// ---- Loading ------------------------------------------------------------------------

bool LibRecord::fail(String status)
{
    m_ok = false;
    m_status = status;
    return false;
}

bool LibRecord::load(String path)
{
    // Loaded for its header alone: nobody reads the definitions from this
    // record, so the parsed document is not kept.
    bool const loaded = load(path, String());
    dropParsedDocument();
    return loaded;
}

void LibRecord::dropParsedDocument()
{
    delete m_parsed.exchange(nullptr);
}

std::unique_ptr<json> LibRecord::takeParsedDocument()
{
    return std::unique_ptr<json>(m_parsed.exchange(nullptr));
}

bool LibRecord::load(String path, String text)
{
    unload();
    m_qndText = text;

    // Where the library is.
    if (path == kCoreLibPath) {
        m_libPath = path;
    } else {
        m_libPath = tq::Path::canonical(path);
        if (!tq::Path::isFile(m_libPath, true)) {
            String const where = m_libPath.isEmpty() ? path : m_libPath;
            return fail(String::format("failed to find %s: %s", tq::Path::file(path, false, true).buf(), where.buf()));
        }
    }

    // What kind of library it is.
    String const fileName = tq::Path::file(m_libPath, false, true);
    if (isCore()) {
        // The executable's digest is taken when first asked for (libHash()).
        m_module = os::dlOpen(String(), StringVector());
    } else if (m_libPath.endsWith(".qnd", true)) {
        m_libHash = sha256(m_libPath);
    } else if (m_libPath.endsWith(".qnl", true)) {
        m_libHash = sha256(m_libPath);
        m_module = openNodeModule(m_libPath, "LibInfo::load");
        if (!m_module) {
            return fail(String::format("failed to load %s: %s (%s)", fileName.buf(), os::currentErrorMessage().buf(),
                                       m_libPath.buf()));
        }
        logInfo("Loaded node module %s [SHA-256 %s].", m_libPath.buf(), m_libHash.buf());
    } else {
        return fail(String::format("unknown file type (must be %s or %s): %s (%s)", ".qnd", ".qnl", fileName.buf(),
                                   m_libPath.buf()));
    }

    // The definition text.
    if (m_qndText.isEmpty()) {
        if (m_module) {
            using QndTextFunction = char const* (*)();
            auto const function = reinterpret_cast<QndTextFunction>(moduleSymbol(m_module, "qndText", isCore()));
            if (function) {
                char const* const qnd = function();
                if (qnd)
                    m_qndText = String(qnd).trim(true, true);
            }
        } else {
            File file;
            if (file.open(m_libPath, File::Mode::Read, File::Format::Text))
                m_qndText = file.read().trim(true, true);
        }
        if (m_qndText.isEmpty())
            return fail("failed to get QND text.");
    }

    if (!readHeader())
        return false;
    if (!initialise()) {
        dropParsedDocument();
        return false;
    }
    m_ok = true;
    m_status = String();
    return true;
}

namespace {

// A header attribute: the trimmed text of a JSON string, else empty.
String headerText(json const& info, char const* key)
{
    auto const it = info.find(key);
    if (it == info.end() || !it->is_string())
        return String();
    std::string const& text = it->get_ref<std::string const&>();
    return String(text.c_str(), static_cast<unsigned long>(text.size())).trim(true, true);
}

} // namespace

bool LibRecord::readHeader()
{
    auto parsed = std::make_unique<json>();
    json& document = *parsed;
    try {
        document = json::parse(m_qndText.stripComments().buf());
    } catch (json::exception const& e) {
        // Every complaint of the JSON reader (syntax, numbers out of range)
        // is the document's fault and ends the load as a result.
        return fail(String::format("failed to parse QND: %s", e.what()));
    }
    if (!document.is_object())
        return fail("QND doc is invalid (not a JSON object).");
    auto const it = document.find("libInfo");
    if (it == document.end())
        return fail("QND must provide a libInfo object.");
    json const empty = json::object();
    json const& info = it->is_null() ? empty : *it;
    if (!info.is_object())
        return fail("QND libInfo is invalid (not a JSON object).");

    m_name = headerText(info, "name");
    m_author = headerText(info, "author");
    m_description = headerText(info, "description");
    m_url = headerText(info, "url");
    m_prefix = headerText(info, "prefix");
    m_version = headerText(info, "version");
    m_sdkVersion = headerText(info, "sdkVersion");
    m_svgIcon = headerText(info, "svgIcon");

    StringVector missing;
    if (m_prefix.isEmpty() && !isCore())
        missing.push_back("prefix");
    if (m_version.isEmpty())
        missing.push_back("version");
    if (m_sdkVersion.isEmpty())
        missing.push_back("sdkVersion");
    if (!missing.empty())
        return fail(String::format("QND libInfo missing required attrs: %s", missing.join(", ").buf()));

    if (!m_prefix.isEmpty() && !m_prefix.isSimpleCID())
        return fail(String::format("QND libInfo prefix '%s' is not a valid C identifier.", m_prefix.buf()));

    Version const wanted(m_sdkVersion);
    Version const sdk = queltSdkVersion();
    if (wanted > sdk) {
        return fail(String::format("QND SDK version %s is too new for Quelt SDK version %s.",
                                   wanted.toString(true).buf(), sdk.toString(true).buf()));
    }
    delete m_parsed.exchange(parsed.release());
    return true;
}

namespace {

// Calls a libInit or libFree: its result, or -1 when it threw (which the
// entry points' convention reports the same way).
int runEntryPoint(LibRecord::LibFunction function)
{
    try {
        return function();
    } catch (...) {
        return -1;
    }
}

// Marks the path idle again after its libInit or libFree and wakes the
// records waiting for it. The entry is looked up anew: the map may have
// grown, and moved it, while the lock was released.
LibRecord::PathCount& endBusy(std::unique_lock<std::mutex>& lock, String const& path)
{
    lock.lock();
    LibRecord::PathCount& entry = LibRecord::refcounts().find(path);
    entry.busy = std::thread::id();
    LibRecord::refcountsChanged().notify_all();
    return entry;
}

} // namespace

bool LibRecord::initialise()
{
    ds::HashMap<String, PathCount>& counts = refcounts();
    {
        std::lock_guard<std::mutex> lock(refcountsMutex());
        counts.find(m_libPath); // every loaded path has an entry
    }
    if (!m_module)
        return true;

    // The lookups and the warning need no lock: a log subscriber is host code
    // and may load libraries of its own.
    bool const core = isCore();
    m_libInit = reinterpret_cast<LibFunction>(moduleSymbol(m_module, "libInit", core));
    m_libFree = reinterpret_cast<LibFunction>(moduleSymbol(m_module, "libFree", core));
    if (!m_libInit)
        return true;
    if (!m_libFree)
        logWarning("Found libInit function, but not libFree: %s.", m_libPath.buf());

    std::unique_lock<std::mutex> lock(refcountsMutex());
    // A libInit or libFree of this path in progress finishes first; one
    // running on this very thread is loading its own library, which would
    // wait for itself forever.
    std::thread::id const self = std::this_thread::get_id();
    bool reentered = false;
    auto const idle = [&] {
        std::thread::id const busy = counts.find(m_libPath).busy;
        reentered = busy == self;
        return reentered || busy == std::thread::id();
    };
    if (!idle()) {
        ++counts.find(m_libPath).waiting;
        refcountsChanged().notify_all();
        refcountsChanged().wait(lock, idle);
        --counts.find(m_libPath).waiting;
    }
    if (reentered)
        return fail("libInit() or libFree() loads its own library");

    PathCount& entry = counts.find(m_libPath);
    if (entry.count++ > 0) {
        m_counted = true;
        return true;
    }

    entry.busy = self;
    lock.unlock();
    int const result = runEntryPoint(m_libInit);
    PathCount& after = endBusy(lock, m_libPath);
    if (result != 0) {
        // The library did not initialise: the next record for this path must
        // run libInit again, and nothing is left for a libFree to undo.
        --after.count;
        if (result == -1)
            return fail("exception in libInit()");
        return fail(String::format("libInit() returned %d", result));
    }
    m_counted = true;
    return true;
}

bool LibRecord::unload()
{
    if (m_counted && !m_libPath.isEmpty()) {
        std::unique_lock<std::mutex> lock(refcountsMutex());
        // A counted record's path is never busy: its libInit had finished
        // before the record counted, and libFree starts only once no record
        // counts any longer.
        auto* const node = refcounts().findNode(m_libPath);
        if (node && --node->value.count == 0 && m_libFree) {
            node->value.busy = std::this_thread::get_id();
            lock.unlock();
            int const result = runEntryPoint(m_libFree);
            endBusy(lock, m_libPath);
            lock.unlock();
            if (result == -1)
                logError("Exception in libFree() for %s", m_libPath.buf());
            else if (result != 0)
                logError("libFree() returned %d for %s", result, m_libPath.buf());
        }
    }
    m_counted = false;

    bool const closed = m_module ? os::dlClose(m_module) : false;

    m_ok = false;
    m_status = String();
    m_name = String();
    m_author = String();
    m_description = String();
    m_url = String();
    m_prefix = String();
    m_version = String();
    m_sdkVersion = String();
    m_libPath = String();
    m_libHash = String();
    m_qndText = String();
    m_svgIcon = String();
    dropParsedDocument();
    m_module = nullptr;
    m_libInit = nullptr;
    m_libFree = nullptr;
    m_procs = ds::HashMap<String, NodeProcs>();
    return closed;
}

// ---- Accessors ------------------------------------------------------------------------

String LibRecord::prefix() const
{
    return isCore() ? String() : m_prefix;
}

String LibRecord::qndText() const
{
    return isCore() ? String() : m_qndText;
}

String LibRecord::libHash() const
{
    return isCore() ? coreLibHash() : m_libHash;
}

String LibRecord::file() const
{
    return m_name.isEmpty() ? String() : tq::Path::file(m_libPath, false, false);
}

// The digest of the stem up to and including its first '-': the part of a
// file name such as "mylib-2.1" that stays the same across versions. The
// text itself is hashed, never a file it might happen to name.
String LibRecord::id() const
{
    String const stem = tq::Path::file(m_libPath, false, false);
    String const key = stem.toFirst('-', true);
    return key.isEmpty() ? String() : sha256(key.buf(), key.len());
}

String LibRecord::summary(interfaces::IScene const* scene) const
{
    bool const core = isCore();
    StringIO out;
    out.printLn("%s", tq::Path::file(m_libPath, true, true).buf());
    out.printLn("%s", "");
    out.printLn("   Name:          %s", m_name.buf());
    out.printLn("   Author:        %s", m_author.buf());
    out.printLn("   Description:   %s", m_description.buf());
    out.printLn("   URL:           %s", m_url.buf());
    out.printLn("   Path:          %s", m_libPath.buf());
    out.printLn("   ID:            %s", id().buf());
    out.printLn("   Hash:          %s", libHash().buf());
    if (!core)
        out.printLn("   Prefix:        %s", prefix().buf());
    out.printLn("   Version:       %s", m_version.buf());
    out.printLn("   SDK Version:   %s", m_sdkVersion.buf());
    out.printLn("   Status:        %s", m_status.isEmpty() ? "OK" : m_status.buf());
    if (!core) {
        StringVector types;
        if (scene) {
            if (interfaces::INodeIterator* defs = scene->defsForLib(this)) {
                for (interfaces::INode* def = defs->first(); def; def = defs->next()) {
                    if (!def->isAbstract() && !def->isInternal())
                        types.push_back(def->type());
                }
                defs->decRef();
            }
        }
        out.printLn("   Types:         %s", types.join(", ").buf());
    }
    return String(out.buf());
}

interfaces::ISvg* LibRecord::renderSvg(int xres, int yres, unsigned int bg, bool bgr) const
{
    interfaces::ISvg* const svg = impl_createSvg();
    if (svg)
        svg->render(xres, yres, m_svgIcon, bg, bgr);
    return svg;
}

} // namespace tq::quelt_sdk::impl
