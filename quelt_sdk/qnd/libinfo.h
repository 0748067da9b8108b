#pragma once

// The record of one node library loaded into a scene: the core library (its
// definition document compiled in, its procedures exported by the process),
// a text library (a ".qnd" document) or a module library (a ".qnl" dynamic
// library exporting "qndText", optionally "libInit" and "libFree", and the
// procedures of its node types).
//
// The record reads and checks the document's "libInfo" header, opens the
// module, runs libInit and libFree (counted per library path across the
// process, and free to load other libraries themselves) and keeps the procedure table of the library's node types.
// Reading the node types themselves is the definition reader's work.
//
// Sources: libinfo.cpp (loading, unloading, accessors, summary, icon),
// libinfo_module.cpp (opening modules and checking where symbols live),
// binding.cpp (the procedure table).
//
// Modules are code written by others. A module is opened only when it and
// its directory belong to the user or root and nobody else can write to
// them, with its symbols kept local to it; a procedure, libInit, libFree or
// qndText is taken from a module only when the symbol lies in that module
// itself, not in a library it depends on. For the core library the symbols
// must lie in the object that holds this library's own code.

#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/model/procedures.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/qnd/qndparser.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace tq::quelt_sdk::impl {

// The path under which the core library is loaded; no file of that name is
// looked for.
inline constexpr char const* kCoreLibPath = "quelt_nodes.qnd";

class LibRecord final : public LibInfo, public QndLibrary {
public:
    using LibFunction = int (*)();

    // The six procedures of one node type; null where the library has none.
    struct NodeProcs {
        interfaces::NodeInitProc init = nullptr;
        interfaces::NodePrepProc prep = nullptr;
        interfaces::NodeEvalProc eval = nullptr;
        interfaces::NodeModifyProc modify = nullptr;
        interfaces::NodeChangedProc changed = nullptr;
        interfaces::NodeFreeProc free = nullptr;
        NodeDirectProc direct = nullptr;
    };

    // An empty record holding one reference, its creator's.
    LibRecord();
    LibRecord(LibRecord const&) = delete;
    LibRecord& operator=(LibRecord const&) = delete;

    void incRef() override;
    void decRef() override;

    // Loads the library at path; a non-empty text is the definition document
    // to use instead of the library's own. False with status() set on failure.
    bool load(String path, String text);
    bool load(String path) override;
    // Runs libFree where due, closes the module and empties the record. True
    // when a module was closed successfully.
    bool unload();

    bool ok() const override { return m_ok; }
    String status() const override { return m_status; }
    String summary(interfaces::IScene const* scene) const override;
    String name() const override { return m_name; }
    String author() const override { return m_author; }
    String description() const override { return m_description; }
    String url() const override { return m_url; }
    String prefix() const override;
    String version() const override { return m_version; }
    String sdkVersion() const override { return m_sdkVersion; }
    String id() const override;
    String file() const override;
    String libPath() const override { return m_libPath; }
    String libHash() const override;
    String qndText() const override;
    String svgIcon() const override { return m_svgIcon; }
    interfaces::ISvg* renderSvg(int xres, int yres, unsigned int bg, bool bgr) const override;

    // What the definition reader needs beyond the public accessors.
    String storedQndText() const override { return m_qndText; }
    void* libModule() const override { return m_module; }
    std::unique_ptr<nlohmann::json> takeParsedDocument() override;

    bool isCore() const { return m_libPath == kCoreLibPath; }

    // ---- Procedure binding (binding.cpp) ------------------------------------------
    // Looks up the six procedures of the type in the library's own code and
    // records them, replacing what the type had. False for a record without
    // a module (a text library, or one not loaded).
    bool addType(String type);
    // The type's recorded procedures; all null for a type never added.
    NodeProcs procs(String type) const;
    // The procedure a name of the form <type><suffix> stands for, as addType
    // recorded it; null for any other name. The node takes its procedures
    // through this, so only what addType bound for this library is found.
    void* findSymbol(String name) const override;

    // ---- Process-wide library counts -----------------------------------------------
    // One count per library path, held by the records whose libInit ran or
    // found the library already initialised: libInit runs when a count goes
    // from 0 to 1, libFree when it comes back to 0. A failed libInit takes its
    // count back, so the next record for the path runs libInit again.
    //
    // libInit and libFree run without the lock, so that they may load and
    // unload other node libraries. While one of them runs, its path is marked
    // busy by the running thread, and other records of that path wait for it
    // (refcountsChanged()) before they count: nobody uses a library before its
    // libInit has finished, and a libInit after the last libFree starts only
    // once that libFree has returned. A libInit or libFree that loads its own
    // library fails that load instead of waiting for itself.
    struct PathCount {
        long long count = 0;
        std::thread::id busy; // the thread running libInit or libFree; none when idle
        unsigned waiting = 0; // records waiting for busy to end
    };
    // Read and changed only with refcountsMutex() held.
    static ds::HashMap<String, PathCount>& refcounts();
    static std::mutex& refcountsMutex();
    // Notified whenever a path stops being busy, and when a record starts
    // waiting for that (so a test can hold a libInit open until one does).
    static std::condition_variable& refcountsChanged();

private:
    ~LibRecord() override;

    // The load steps after the record has its path, module and text.
    bool fail(String status);
    bool readHeader();
    bool initialise();
    void dropParsedDocument();

    std::atomic<uint32_t> m_refCount{0};
    bool m_ok = false;
    String m_status;
    String m_name;
    String m_author;
    String m_description;
    String m_url;
    String m_prefix;
    String m_version;
    String m_sdkVersion;
    String m_libPath;
    String m_libHash;
    String m_qndText;
    String m_svgIcon;
    // The document readHeader parsed, kept from a successful load until the
    // definition reader takes it (the scene reads the definitions right after
    // loading the record) or the record is loaded again or unloaded.
    std::atomic<nlohmann::json*> m_parsed{nullptr};
    void* m_module = nullptr;
    LibFunction m_libInit = nullptr;
    LibFunction m_libFree = nullptr;
    // Whether this record holds one count of its path (see refcounts()).
    bool m_counted = false;
    ds::HashMap<String, NodeProcs> m_procs;
};

// ---- Modules (libinfo_module.cpp) -------------------------------------------------

// Why a module may not be loaded from path (already resolved): empty when the
// file and its directory are owned by the user or root and writable by
// nobody else.
String moduleUnsafeReason(String const& canonicalPath);

// Opens a node module: the path is resolved (links included) and checked with
// moduleUnsafeReason; an unsafe module is refused with a warning and never
// opened. Symbols stay local to the module. Every outcome is left in the
// current error under the caller's name; null on failure.
void* openNodeModule(String path, String caller);

// The symbol's address when the module (or, for the process handle the core
// library uses, this library's own object) defines it; null when it is
// absent or lies in another object, such as a library the module depends on.
void* moduleSymbol(void* module, String name, bool core);
// Whether the address lies in the module, or for core in this library's object.
bool symbolInModule(void const* address, void* module, bool core);

// The digest of the running executable's file, computed once per process.
String coreLibHash();

} // namespace tq::quelt_sdk::impl
