// The node library record: the three kinds of library, the "libInfo"
// header, libInit and libFree counted per path, ids, summary and icon, and
// the refusal of modules that others could have changed.

#include "quelt_sdk/qnd/libinfo.h"

#include "core/io/tq_digest.h"
#include "core/system/tq_dirs.h"
#include "quelt_sdk/qnd/nodedefs.h"
#include "quelt_sdk/handles/svg.h"

#include "tests/quelt_sdk/nodelib_test_support.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::impl::LibRecord;
using namespace std::chrono_literals;

namespace {

// One record, released at the end of the scope (its first reference).
struct Record {
    LibRecord* lib = new LibRecord();
    ~Record() { lib->decRef(); }
    LibRecord* operator->() const { return lib; }
};

String coreText()
{
    auto const& bytes = tq::quelt_sdk::queltNodeDefs();
    return String(reinterpret_cast<char const*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
}

std::string header(std::string const& members)
{
    return "{ \"libInfo\": {" + members + "} }";
}

std::string const kGoodHeader = R"("prefix": "tl", "version": "1.0", "sdkVersion": "26.4.0.0")";

TEST(LibRecord, NewRecordIsEmpty)
{
    Record r;
    EXPECT_FALSE(r->ok());
    for (String const& text : {r->status(), r->name(), r->author(), r->description(), r->url(), r->prefix(),
                               r->version(), r->sdkVersion(), r->id(), r->file(), r->libPath(), r->libHash(),
                               r->qndText(), r->svgIcon()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(r->libModule(), nullptr);
    EXPECT_FALSE(r->addType("anything"));
    EXPECT_FALSE(r->unload());
}

TEST(LibRecord, CoreLibraryNeedsNoFile)
{
    Record r;
    ASSERT_TRUE(r->load("quelt_nodes.qnd", coreText())) << str(r->status());
    EXPECT_TRUE(r->ok());
    EXPECT_TRUE(r->status().isEmpty());
    EXPECT_EQ(str(r->libPath()), "quelt_nodes.qnd");
    EXPECT_TRUE(r->prefix().isEmpty());
    EXPECT_TRUE(r->qndText().isEmpty());
    EXPECT_FALSE(r->storedQndText().isEmpty());
    EXPECT_EQ(str(r->version()), "26.4.0.0");
    EXPECT_EQ(str(r->sdkVersion()), "26.4.0.0");
    EXPECT_FALSE(r->name().isEmpty());
    EXPECT_FALSE(r->svgIcon().isEmpty());
    EXPECT_NE(r->libModule(), nullptr); // the process itself
    EXPECT_TRUE(r->id().isEmpty());
    EXPECT_EQ(str(r->file()), "quelt_nodes");
    // The executable's digest, the same for every record of the process.
    EXPECT_EQ(str(r->libHash()), str(tq::sha256(tq::fs::exePath())));
    EXPECT_EQ(r->libHash().len(), 64u);

    std::string const summary = str(r->summary(nullptr));
    EXPECT_EQ(summary.find("   Prefix:"), std::string::npos);
    EXPECT_EQ(summary.find("   Types:"), std::string::npos);
    EXPECT_NE(summary.find("   Status:        OK\n"), std::string::npos);
    EXPECT_NE(summary.find("   SDK Version:   26.4.0.0\n"), std::string::npos);
    EXPECT_EQ(summary.back(), '\n');

    EXPECT_TRUE(r->unload());
    EXPECT_FALSE(r->ok());
    EXPECT_TRUE(r->libPath().isEmpty());
    EXPECT_TRUE(r->libHash().isEmpty());
}

// The status text of every way a text library's load can end.
TEST(LibRecord, LoadStatusTable)
{
    TempDir dir;
    std::string const canonical = fs::canonical(dir.path()).string();
    struct Case {
        char const* file;      // written into dir unless null
        std::string content;   // the file's content
        char const* text;      // handed to load
        std::string status;    // expected; empty for success
    };
    std::vector<Case> const cases = {
        {"a.qnd", header(kGoodHeader), "", ""},
        {"b.Qnd", header(kGoodHeader), "", ""},
        {"c.txt", header(kGoodHeader), "", "unknown file type (must be .qnd or .qnl): c.txt (" + canonical + "/c.txt)"},
        {"d.qnd", "[]", "", "QND doc is invalid (not a JSON object)."},
        {"e.qnd", "{}", "", "QND must provide a libInfo object."},
        {"f.qnd", R"({ "libInfo": null })", "",
         "QND libInfo missing required attrs: prefix, version, sdkVersion"},
        {"g.qnd", header(R"("prefix": "tl", "version": 2, "sdkVersion": "26.4.0.0")"), "",
         "QND libInfo missing required attrs: version"},
        {"h.qnd", header(R"("prefix": "  ", "version": " ", "sdkVersion": "26.4")"), "",
         "QND libInfo missing required attrs: prefix, version"},
        {"i.qnd", header(R"("prefix": "1ab", "version": "1", "sdkVersion": "26.4.0.0")"), "",
         "QND libInfo prefix '1ab' is not a valid C identifier."},
        {"j.qnd", header(R"("prefix": "_ab1", "version": "1", "sdkVersion": "26.4.0.0")"), "", ""},
        {"k.qnd", header(R"("prefix": "tl", "version": "1", "sdkVersion": "27.4.0")"), "",
         "QND SDK version 27.4.0.0 is too new for Quelt SDK version 26.4.0.0."},
        {"l.qnd", R"({ "libInfo": "text" })", "", "QND libInfo is invalid (not a JSON object)."},
        {"m.qnd", "   \n\t ", "", "failed to get QND text."},
        {"n.qnd", "{ // comment only", "", "failed to parse QND: "},
        // A text handed to load wins over the file, which is only hashed.
        {"o.qnd", "not json at all", "{ \"libInfo\": { \"prefix\": \"tl\", \"version\": \"1\", \"sdkVersion\": \"1.0\" } }",
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string const path = dir / c.file;
        writeFile(path, c.content);
        Record r;
        LogCapture log;
        bool const loaded = r->load(String(path.c_str()), String(c.text));
        EXPECT_EQ(loaded, c.status.empty()) << str(r->status());
        EXPECT_EQ(r->ok(), loaded);
        if (c.status == "failed to parse QND: ")
            EXPECT_EQ(str(r->status()).rfind(c.status, 0), 0u) << str(r->status());
        else
            EXPECT_EQ(str(r->status()), c.status);
        EXPECT_TRUE(log.empty()) << log.dump(); // a failed load logs nothing itself
        EXPECT_EQ(str(r->libPath()), canonical + "/" + c.file);
        // A file of no known kind is refused before it is hashed.
        bool const known = std::string(c.file) != "c.txt";
        EXPECT_EQ(str(r->libHash()), known ? str(tq::sha256(String(path.c_str()))) : "");
        EXPECT_EQ(r->libModule(), nullptr);
    }
}

TEST(LibRecord, MissingFilesAndDirectories)
{
    TempDir dir;
    std::string const missing = dir / "nothing.qnd";
    Record r;
    EXPECT_FALSE(r->load(String(missing.c_str()), String()));
    EXPECT_EQ(str(r->status()), "failed to find nothing.qnd: " + missing);
    EXPECT_TRUE(r->libPath().isEmpty());

    std::string const sub = dir.dir("sub.qnd");
    EXPECT_FALSE(r->load(String(sub.c_str()), String()));
    EXPECT_EQ(str(r->status()), "failed to find sub.qnd: " + fs::canonical(sub).string());

    // Only the exact core name is the core library.
    std::string const lookalike = dir / "quelt_nodes.qnd";
    writeFile(lookalike, header(kGoodHeader));
    EXPECT_TRUE(r->load(String(lookalike.c_str()), String()));
    EXPECT_EQ(str(r->libPath()), fs::canonical(lookalike).string());
    EXPECT_EQ(str(r->prefix()), "tl");
    EXPECT_FALSE(r->qndText().isEmpty());
}

TEST(LibRecord, CoreHeaderNeedsNoPrefix)
{
    Record r;
    EXPECT_FALSE(r->load("quelt_nodes.qnd", R"({ "libInfo": null })"));
    EXPECT_EQ(str(r->status()), "QND libInfo missing required attrs: version, sdkVersion");
    EXPECT_TRUE(r->load("quelt_nodes.qnd", R"({ "libInfo": { "version": "1", "sdkVersion": "26.4.0.0" } })"));
}

TEST(LibRecord, IdFileAndAttributes)
{
    TempDir dir;
    struct Case {
        char const* file;
        char const* members;
        std::string id;   // the text whose digest the id is; empty for none
        std::string stem; // file(); empty without a name
    };
    Case const cases[] = {
        {"mylib-2.1.qnd", R"("name": "My Lib", )", "mylib-", "mylib-2.1"},
        {"mylib.qnd", R"("name": "My Lib", )", "", "mylib"},
        {"nameless-1.qnd", "", "nameless-", ""},
        {"-lead.qnd", R"("name": "x", )", "-", "-lead"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        std::string const path = dir / c.file;
        writeFile(path, header(std::string(c.members) + R"("author": " Me ", "url": 5, )" + kGoodHeader));
        Record r;
        ASSERT_TRUE(r->load(String(path.c_str()), String())) << str(r->status());
        EXPECT_EQ(str(r->id()), c.id.empty() ? "" : str(tq::sha256(c.id.c_str(), c.id.size())));
        EXPECT_EQ(str(r->file()), c.stem);
        EXPECT_EQ(str(r->author()), "Me");
        EXPECT_TRUE(r->url().isEmpty());
    }

    // The id hashes the text even when a file of that name exists beside.
    tq::String cwd;
    ASSERT_TRUE(tq::fs::getCurrentDir(cwd));
    std::string const decoy = dir / "mylib-";
    writeFile(decoy, "decoy content");
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    Record r;
    ASSERT_TRUE(r->load(String((dir / "mylib-2.1.qnd").c_str()), String()));
    EXPECT_EQ(str(r->id()), str(tq::sha256("mylib-", 6)));
    ASSERT_EQ(::chdir(cwd.buf()), 0);
}

TEST(LibRecord, ModuleLibrary)
{
    TempDir dir;
    std::string const path = copyModule("lights", dir.dir("nodes"));
    Record r;
    LogCapture log;
    ASSERT_TRUE(r->load(String(path.c_str()), String())) << str(r->status());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Info, "Loaded node module " + path)) << log.dump();
    EXPECT_NE(r->libModule(), nullptr);
    EXPECT_EQ(str(r->name()), "Test Lights");
    EXPECT_EQ(str(r->prefix()), "lt");
    EXPECT_EQ(str(r->version()), "1.2.0");
    EXPECT_FALSE(r->qndText().isEmpty());
    EXPECT_EQ(str(r->libHash()), str(tq::sha256(String(path.c_str()))));

    std::string const summary = str(r->summary(nullptr));
    EXPECT_EQ(summary.rfind("lights.qnl\n\n   Name:          Test Lights\n", 0), 0u) << summary;
    EXPECT_NE(summary.find("   Prefix:        lt\n"), std::string::npos);
    EXPECT_NE(summary.find("   Types:         \n"), std::string::npos);

    tq::quelt_sdk::Svg const icon(r->renderSvg(32, 32, 0, false));
    EXPECT_TRUE(icon.ok()) << str(icon.status());
    EXPECT_EQ(icon.xres(), 32);

    EXPECT_TRUE(r->unload());
    EXPECT_EQ(r->libModule(), nullptr);
}

TEST(LibRecord, UpperCaseModuleSuffix)
{
    TempDir dir;
    std::string const path = copyModule("lights", dir.dir("nodes"), "Lights.QNL");
    Record r;
    EXPECT_TRUE(r->load(String(path.c_str()), String())) << str(r->status());
    EXPECT_NE(r->libModule(), nullptr);
}

// The module's dependency exports "qndText", "libInit" and procedure names;
// none of them is taken for the module's own.
TEST(LibRecord, SymbolsOfDependenciesAreNotTheModules)
{
    TempDir dir;
    ModuleTrace trace(dir);
    std::string const nodes = dir.dir("nodes");
    Record notext;
    LogCapture log;
    EXPECT_FALSE(notext->load(String(copyModule("notext", nodes).c_str()), String()));
    EXPECT_EQ(str(notext->status()), "failed to get QND text.");
    EXPECT_NE(notext->libModule(), nullptr); // open until unloaded
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Ignoring qndText: it is defined by ")) << log.dump();
    EXPECT_TRUE(notext->unload());

    Record chain;
    ASSERT_TRUE(chain->load(String(copyModule("chain", nodes).c_str()), String())) << str(chain->status());
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Ignoring libInit: it is defined by ")) << log.dump();
    chain->unload();
    EXPECT_TRUE(trace.words().empty()); // the dependency's libInit never ran
}

TEST(LibRecord, OneLibInitPerPath)
{
    TempDir dir;
    ModuleTrace trace(dir);
    std::string const path = copyModule("lights", dir.dir("nodes"));
    String const key = String(fs::canonical(path).c_str());
    auto count = [&] {
        std::lock_guard<std::mutex> lock(LibRecord::refcountsMutex());
        auto const* entry = LibRecord::refcounts().findNode(key);
        return entry ? entry->value.count : -99;
    };

    auto* first = new LibRecord();
    auto* second = new LibRecord();
    ASSERT_TRUE(first->load(String(path.c_str()), String()));
    ASSERT_TRUE(second->load(String(path.c_str()), String()));
    EXPECT_EQ(trace.words(), std::vector<std::string>{"init"});
    EXPECT_EQ(count(), 2);

    first->decRef(); // destruction unloads
    EXPECT_EQ(trace.words(), std::vector<std::string>{"init"});
    EXPECT_EQ(count(), 1);
    second->unload();
    EXPECT_EQ(trace.words(), (std::vector<std::string>{"init", "free"}));
    EXPECT_EQ(count(), 0);
    // Unloading again, or loading and unloading a text library at no path,
    // takes nothing more away.
    second->unload();
    EXPECT_EQ(count(), 0);
    second->decRef();
}

TEST(LibRecord, FailingLibInit)
{
    struct Case {
        char const* module;
        char const* status;
    };
    Case const cases[] = {
        {"init7", "libInit() returned 7"},
        {"initminus1", "exception in libInit()"},
        {"initthrows", "exception in libInit()"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.module);
        TempDir dir;
        ModuleTrace trace(dir);
        std::string const path = copyModule(c.module, dir.dir("nodes"));
        {
            Record a;
            EXPECT_FALSE(a->load(String(path.c_str()), String()));
            EXPECT_EQ(str(a->status()), c.status);
            // The library did not initialise: a second record tries again
            // instead of reporting success on it.
            Record b;
            EXPECT_FALSE(b->load(String(path.c_str()), String()));
            EXPECT_EQ(str(b->status()), c.status);
        }
        // Nothing initialised, so nothing is freed.
        EXPECT_EQ(trace.words(), (std::vector<std::string>{"init", "init"}));
    }
}

TEST(LibRecord, ModulesOthersCanChangeAreRefused)
{
    TempDir dir;
    ModuleTrace trace(dir);
    struct Case {
        char const* name;
        mode_t dirMode;
        mode_t fileMode;
    };
    Case const cases[] = {
        {"worldWritableDir", 0777, 0755},
        {"groupWritableDir", 0775, 0755},
        {"worldWritableFile", 0755, 0757},
        {"groupWritableFile", 0755, 0775},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const sub = dir.dir(c.name, c.dirMode);
        std::string const path = copyModule("lights", sub);
        ::chmod(path.c_str(), c.fileMode);
        Record r;
        LogCapture log;
        EXPECT_FALSE(r->load(String(path.c_str()), String()));
        EXPECT_EQ(str(r->status()).rfind("failed to load lights.qnl: Refusing to load node module " + path, 0), 0u)
            << str(r->status());
        EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Refusing to load node module " + path)) << log.dump();
        EXPECT_EQ(r->libModule(), nullptr);
    }
    // A link in a safe directory is judged by where it leads.
    std::string const safe = dir.dir("safe");
    std::string const link = safe + "/linked.qnl";
    fs::create_symlink(dir / "worldWritableDir/lights.qnl", link);
    Record r;
    EXPECT_FALSE(r->load(String(link.c_str()), String()));
    EXPECT_NE(str(r->status()).find("Refusing to load node module " + (dir / "worldWritableDir/lights.qnl")),
              std::string::npos)
        << str(r->status());
    EXPECT_TRUE(trace.words().empty()); // no refused module ran any code
}

// ---- libInit and libFree that load libraries themselves ----------------------------------

// The count of a library path; -99 when the path has no entry.
long long pathCount(std::string const& path)
{
    std::lock_guard<std::mutex> lock(LibRecord::refcountsMutex());
    auto const* entry = LibRecord::refcounts().findNode(String(fs::canonical(path).c_str()));
    return entry ? entry->value.count : -99;
}

// What the nest module's libInit and libFree do through their hook.
struct NestPlan {
    std::string loadOnInit; // a library libInit loads; libFree releases it
    LibRecord* loaded = nullptr;
    String loadedStatus;

    // When set, each libInit and libFree of this (canonical) path is held
    // until another record waits for it, or until none of the other loading
    // threads will load again. Counted with the library counts' lock held.
    String holdPath;
    int threads = 0;
    int finished = 0;  // loading threads through with their rounds
    int heldWaits = 0; // entry points another record waited for
    int holdsTimedOut = 0;
};
NestPlan g_plan;

// Holds the entry point under way open for the records arriving meanwhile:
// the window where they must wait for it, shown by an event, not widened by
// a pause.
void holdForAWaiter()
{
    std::unique_lock<std::mutex> lock(LibRecord::refcountsMutex());
    bool waited = false;
    bool const over = LibRecord::refcountsChanged().wait_for(lock, 30s, [&] {
        auto const* entry = LibRecord::refcounts().findNode(g_plan.holdPath);
        waited = entry && entry->value.waiting > 0;
        return waited || g_plan.finished == g_plan.threads - 1;
    });
    g_plan.heldWaits += waited ? 1 : 0;
    g_plan.holdsTimedOut += over ? 0 : 1;
}

// A loading thread through with its rounds: a held entry point stops
// waiting for it.
void finishLoading()
{
    {
        std::lock_guard<std::mutex> lock(LibRecord::refcountsMutex());
        ++g_plan.finished;
    }
    LibRecord::refcountsChanged().notify_all();
}

int nestHook(int phase)
{
    if (!g_plan.holdPath.isEmpty())
        holdForAWaiter();
    if (phase == 0 && !g_plan.loadOnInit.empty()) {
        g_plan.loaded = new LibRecord();
        g_plan.loaded->load(String(g_plan.loadOnInit.c_str()), String());
        g_plan.loadedStatus = g_plan.loaded->status();
    } else if (phase == 1 && g_plan.loaded) {
        g_plan.loaded->decRef();
        g_plan.loaded = nullptr;
    }
    return 0;
}

// The nest module opened by the test itself, which shares one loaded copy
// with the records opening the same file: the hook is set before they load.
class NestModule {
public:
    explicit NestModule(std::string const& path) : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        g_plan = NestPlan();
        EXPECT_NE(m_handle, nullptr) << ::dlerror();
        if (m_handle)
            call<void, int (*)(int)>("nestSetHook", &nestHook);
    }
    ~NestModule()
    {
        if (m_handle) {
            call<void, int (*)(int)>("nestSetHook", nullptr);
            ::dlclose(m_handle);
        }
    }
    NestModule(NestModule const&) = delete;
    NestModule& operator=(NestModule const&) = delete;

    int live() const { return call<int>("nestLive"); }
    int outOfTurn() const { return call<int>("nestOutOfTurn"); }

private:
    template <class R, class... A>
    R call(char const* name, A... args) const
    {
        auto const function = reinterpret_cast<R (*)(A...)>(::dlsym(m_handle, name));
        if (!function) {
            ADD_FAILURE() << name << " not found";
            return R();
        }
        return function(args...);
    }

    void* m_handle;
};

TEST(LibRecordNesting, LibInitAndLibFreeLoadAndUnloadAnotherLibrary)
{
    TempDir dir;
    ModuleTrace trace(dir);
    std::string const nodes = dir.dir("nodes");
    std::string const nest = copyModule("nest", nodes);
    std::string const lights = copyModule("lights", nodes);
    NestModule module(nest);
    g_plan.loadOnInit = lights;

    // Were libInit called under the count lock, its own load would wait for
    // that lock forever.
    tq_test::Watchdog const watchdog(30s, "loading a library whose libInit loads another");
    {
        Record r;
        ASSERT_TRUE(r->load(String(nest.c_str()), String())) << str(r->status());
        ASSERT_NE(g_plan.loaded, nullptr);
        EXPECT_TRUE(g_plan.loaded->ok()) << str(g_plan.loadedStatus);
        EXPECT_EQ(trace.words(), (std::vector<std::string>{"nest-init", "init"}));
        EXPECT_EQ(module.live(), 1);
        EXPECT_EQ(pathCount(nest), 1);
        EXPECT_EQ(pathCount(lights), 1);
    }
    // libFree released the library its libInit had loaded.
    EXPECT_EQ(g_plan.loaded, nullptr);
    EXPECT_EQ(trace.words(), (std::vector<std::string>{"nest-init", "init", "nest-free", "free"}));
    EXPECT_EQ(pathCount(nest), 0);
    EXPECT_EQ(pathCount(lights), 0);
    EXPECT_EQ(module.outOfTurn(), 0);
}

// Waiting for the library's own libInit to finish would never end: the
// nested load fails instead, and the outer one goes on.
TEST(LibRecordNesting, LibInitLoadingItsOwnLibraryFailsThatLoad)
{
    TempDir dir;
    ModuleTrace trace(dir);
    std::string const nest = copyModule("nest", dir.dir("nodes"));
    NestModule module(nest);
    g_plan.loadOnInit = nest;

    tq_test::Watchdog const watchdog(30s, "loading a library whose libInit loads itself");
    Record r;
    ASSERT_TRUE(r->load(String(nest.c_str()), String())) << str(r->status());
    EXPECT_EQ(str(g_plan.loadedStatus), "libInit() or libFree() loads its own library");
    EXPECT_EQ(pathCount(nest), 1); // the failed nested load holds no count
    r->unload();
    EXPECT_EQ(trace.words(), (std::vector<std::string>{"nest-init", "nest-free"}));
    EXPECT_EQ(pathCount(nest), 0);
}

// Threads loading and unloading one library: each successful load finds it
// initialised (a libInit in progress elsewhere is waited for), and libInit
// and libFree take turns, libFree only after the last user. Each libInit and
// libFree is held until another thread's load waits for it.
TEST(LibRecordNesting, ConcurrentRecordsInitialiseAndFreeInTurn)
{
    TempDir dir;
    ModuleTrace trace(dir);
    std::string const nest = copyModule("nest", dir.dir("nodes"));
    NestModule module(nest);
    constexpr int kThreads = 4;
    g_plan.holdPath = String(fs::canonical(nest).c_str());
    g_plan.threads = kThreads;
    LogCapture log; // the load notices of every round

    tq_test::Watchdog const watchdog(60s, "concurrent loads of one library");
    std::atomic<int> failedLoads{0};
    std::atomic<int> usedUninitialised{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round) {
                auto* r = new LibRecord();
                if (!r->load(String(nest.c_str()), String()))
                    ++failedLoads;
                else if (module.live() != 1)
                    ++usedUninitialised;
                r->decRef();
            }
            finishLoading();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_GT(g_plan.heldWaits, 0); // the waits the test is about did happen
    EXPECT_EQ(g_plan.holdsTimedOut, 0);

    EXPECT_EQ(failedLoads, 0);
    EXPECT_EQ(usedUninitialised, 0);
    EXPECT_EQ(module.outOfTurn(), 0);
    EXPECT_EQ(module.live(), 0);
    EXPECT_EQ(pathCount(nest), 0);
    std::vector<std::string> const words = trace.words();
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words.size() % 2, 0u);
    for (std::size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], i % 2 == 0 ? "nest-init" : "nest-free") << i;
}

} // namespace
