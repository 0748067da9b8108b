// Loading node libraries into a scene: the three modes of loadDefs, the
// nodes directory, libraries loaded once per path, failures that leave the
// scene usable, the library listing, binding and built-in icons.

#include "quelt_sdk/scene/scene.h"

#include "core/io/tq_digest.h"
#include "core/system/tq_dirs.h"
#include "quelt_sdk/svg/icons.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/qnd/libinfo.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace nodelib_test;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::impl::LibRecord;
using tq::quelt_sdk::impl::Node;
using tq::quelt_sdk::impl::Scene;
namespace ifc = tq::quelt_sdk::interfaces;

namespace {

// Copies the list into standard strings so that a failed comparison prints readable values and a
// whole list can be checked, order included, in one EXPECT_EQ.
std::vector<std::string> strings(StringVector const& v)
{
    std::vector<std::string> out;
    for (String const& s : v)
        out.push_back(s.buf());
    return out;
}

// Builds a minimal library document whose name and prefix are the same text. The types argument is
// pasted in as raw JSON members without outer braces: qnd("zn", "\"znType\": {}") gives a libInfo
// object followed by the member znType. With empty types the comma is left out too, so the text
// stays valid JSON.
std::string qnd(std::string const& prefix, std::string const& types)
{
    return R"({ "libInfo": { "name": ")" + prefix + R"(", "prefix": ")" + prefix +
           R"(", "version": "1.0", "sdkVersion": "26.4.0.0" })" + (types.empty() ? "" : ", " + types) + " }";
}

// A scene in a user directory of its own; the nodes directory is chosen by
// each test.
struct LoadDefs : ::testing::Test {
    // The order of these members matters. The directory comes first because the user override is
    // built from it, and the environment is set before the scene is constructed. Destruction runs
    // the other way, so the scene reference goes before the overrides and the directory.
    TempDir dir;
    EnvOverride user{"QUELT_USER_DIR", dir.dir("user")};
    // Starts every test without a nodes directory, whatever the calling shell has set. A test that
    // wants one calls useNodesDir before loadDefs.
    EnvOverride nodesEnv{"QUELT_NODES_DIR", std::nullopt};
    EnvOverride debug{"QUELT_DEBUG_NODE_LOADING", std::nullopt};
    tq::RefersTo<Scene> ref{new Scene()};
    // A borrowed pointer for shorter test code; ref holds the reference that keeps the scene
    // alive, so it has to be declared above.
    Scene* scene = ref.get();

    // Creates the nodes directory and points the scene at it. The mode is a parameter because
    // module loading depends on who may write to the directory: 0755 is accepted, 0777 is refused.
    std::string useNodesDir(mode_t mode = 0755)
    {
        std::string const nodes = dir.dir("nodes", mode);
        ::setenv("QUELT_NODES_DIR", nodes.c_str(), 1);
        return nodes;
    }
    // Library records are keyed by canonical path, so expected paths must be resolved the same
    // way, for instance when the temporary directory is reached through a link. The file has to
    // exist already, since fs::canonical throws otherwise.
    std::string canonical(std::string const& path) const { return fs::canonical(path).string(); }
    ifc::INode* def(char const* type) const { return scene->findDefType(type); }
};

TEST_F(LoadDefs, LoadNone)
{
    // Loading nothing on request counts as success: the result is true although no type and no
    // library record appears.
    EXPECT_TRUE(scene->loadDefs("load-none"));
    EXPECT_EQ(scene->defCount(), 0u);
    EXPECT_TRUE(scene->libPaths().empty());
}

TEST_F(LoadDefs, CoreOnlyTwice)
{
    useNodesDir();
    // A loadable module lies in the nodes directory, so the path list below shows that this mode
    // passes it by.
    copyModule("lights", dir / "nodes");
    ASSERT_TRUE(scene->loadDefs("load-core-nodes-only"));
    EXPECT_EQ(strings(scene->libPaths()), std::vector<std::string>{"quelt_nodes.qnd"});
    unsigned long long const count = scene->defCount();
    EXPECT_GT(count, 0u);
    // The repeated call succeeds without adding anything; the count taken after the first load
    // must still hold.
    EXPECT_TRUE(scene->loadDefs("load-core-nodes-only"));
    EXPECT_EQ(scene->defCount(), count);
    EXPECT_EQ(strings(scene->libPaths()), std::vector<std::string>{"quelt_nodes.qnd"});

    // Core types are bound to the core record.
    ifc::ILibInfo* core = scene->libInfo("quelt_nodes.qnd");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(def("node")->libInfo(), core);
    EXPECT_EQ(def("settings")->libInfo(), core);
}

TEST_F(LoadDefs, NoNodesDirectoryIsQuietUnlessDebugging)
{
    struct Case {
        std::optional<std::string> value;
        bool warns;
    };
    // The variable must be exactly "1". Near misses such as "01", "true" or a leading space leave
    // the load silent.
    Case const cases[] = {{std::nullopt, false}, {"1", true}, {"true", false}, {"01", false}, {" 1", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EnvOverride debugValue("QUELT_DEBUG_NODE_LOADING", c.value);
        // A new scene for each case, made after the override is in place, so that each goes
        // through a complete first load instead of finding the core already there.
        tq::RefersTo<Scene> fresh(new Scene());
        LogCapture log;
        EXPECT_TRUE(fresh.get()->loadDefs(""));
        EXPECT_EQ(strings(fresh.get()->libPaths()), std::vector<std::string>{"quelt_nodes.qnd"});
        if (c.warns) {
            EXPECT_TRUE(log.has(tq::LogType::Warning, "No 'nodes' dir found, not loading any 3rd party nodes."));
            // Warnings and errors are added up, so the expected message has to be the single
            // complaint of the load.
            EXPECT_EQ(log.count(tq::LogType::Warning) + log.count(tq::LogType::Error), 1u) << log.dump();
        } else {
            EXPECT_TRUE(log.empty()) << log.dump();
        }
    }
}

TEST_F(LoadDefs, NodesDirectory)
{
    std::string const nodes = useNodesDir();
    // The upper-case extension is deliberate: extensions are matched without regard to case, and
    // the listing below keeps the file's own spelling.
    writeFile(nodes + "/Metal.QND", qnd("mt", R"("mtMetal": {})"));
    copyModule("lights", nodes);
    // In a directory scan a file of another type is skipped without an error; the same kind of
    // file named directly makes loadDefs fail, as PathsThatAreNoLibraries shows.
    writeFile(nodes + "/notes.txt", "not a library");
    // A directory with a library's extension is neither loaded as a file nor searched, so inType
    // must stay unknown.
    fs::create_directories(nodes + "/sub.qnd");
    writeFile(nodes + "/sub.qnd/inner.qnd", qnd("in", R"("inType": {})"));

    EnvOverride debugOn("QUELT_DEBUG_NODE_LOADING", "1");
    LogCapture log;
    ASSERT_TRUE(scene->loadDefs(""));
    // The core comes first, then the paths sorted without regard to case. By byte value 'M' (77)
    // would come before 'l' (108) and put Metal.QND ahead of lights.qnl.
    EXPECT_EQ(strings(scene->libPaths()),
              (std::vector<std::string>{"quelt_nodes.qnd", canonical(nodes + "/lights.qnl"),
                                        canonical(nodes + "/Metal.QND")}));
    EXPECT_NE(def("mtMetal"), nullptr);
    EXPECT_NE(def("ltPoint"), nullptr);
    EXPECT_EQ(def("inType"), nullptr);
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.dump();
    // Messages quote the directory as the variable gives it, while the records hold canonical
    // paths; the two may differ.
    EXPECT_TRUE(log.has(tq::LogType::Info, "Loading 3rd party nodes from '" + nodes + "'."));
    EXPECT_TRUE(log.has(tq::LogType::Info, "Loaded nodelib: Metal.QND (" + nodes + "/Metal.QND)")) << log.dump();

    // Procedures of the module are bound to its own types.
    ifc::INode* point = def("ltPoint");
    ifc::ILibInfo* lights = scene->libInfo(String(canonical(nodes + "/lights.qnl").c_str()));
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(point->libInfo(), lights);
    EXPECT_TRUE(point->hasNodeInit()); // ltLightInit, through the base
    EXPECT_TRUE(point->hasNodeChanged());
    // A plain document brings types but no code, so nothing can be bound to them.
    EXPECT_FALSE(def("mtMetal")->hasNodeInit());

    // A second load finds everything loaded.
    log.clear();
    // The directory is scanned and announced again, but its paths are already in the table, so the
    // three records (core, lights, Metal) stay as they are.
    EXPECT_TRUE(scene->loadDefs(""));
    EXPECT_EQ(scene->libPaths().size(), 3u);
    EXPECT_TRUE(log.has(tq::LogType::Info, "Loading 3rd party nodes from '" + nodes + "'."));
    EXPECT_EQ(log.count(tq::LogType::Error), 0u) << log.dump();
}

TEST_F(LoadDefs, ModuleWithoutQndTextGetsNoRecord)
{
    std::string const nodes = useNodesDir();
    std::string const notext = copyModule("notext", nodes);
    writeFile(nodes + "/zinc.qnd", qnd("zn", R"("znType": {})"));
    LogCapture log;
    // One bad library in the nodes directory does not fail the whole load: the result is true, the
    // error is logged and zinc.qnd is still read.
    EXPECT_TRUE(scene->loadDefs(""));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Failed to find qndText() function in " + notext)) << log.dump();
    // Two records, the core and zinc. The module gave no document text, so it leaves no entry,
    // unlike a document that was found but rejected (see FailedLibraryKeepsItsRecord).
    EXPECT_EQ(scene->libPaths().size(), 2u);
    EXPECT_NE(def("znType"), nullptr);
}

TEST_F(LoadDefs, ModulesInAWritableDirectoryAreRefused)
{
    // Anyone may write to a directory of mode 0777, and that is what makes the loader refuse
    // modules from it.
    std::string const nodes = useNodesDir(0777);
    std::string const lights = copyModule("lights", nodes);
    writeFile(nodes + "/zinc.qnd", qnd("zn", R"("znType": {})"));
    // Set up before the load so that anything the module does when opened would be recorded; an
    // empty trace shows that its code did not run.
    ModuleTrace trace(dir);
    LogCapture log;
    EXPECT_TRUE(scene->loadDefs(""));
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Refusing to load node module " + lights)) << log.dump();
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "Failed to open " + lights + " [error: Refusing")) << log.dump();
    EXPECT_EQ(def("ltPoint"), nullptr);
    EXPECT_NE(def("znType"), nullptr); // documents carry no code
    EXPECT_TRUE(trace.words().empty());

    // Named directly, it is refused the same way.
    log.clear();
    // Here the refused library is the request itself, so the result is false, where the directory
    // scan above still returned true.
    EXPECT_FALSE(scene->loadDefs(String(lights.c_str())));
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Error, "Nodelib load error: failed to load lights.qnl: Refusing"))
        << log.dump();
    EXPECT_TRUE(trace.words().empty());
}

TEST_F(LoadDefs, SamePathLoadsOnce)
{
    std::string const path = dir / "glass.qnd";
    writeFile(path, qnd("gl", R"("glGlass": {})"));
    ASSERT_TRUE(scene->loadDefs(String(path.c_str())));
    EXPECT_NE(def("glGlass"), nullptr);

    tq::String cwd;
    ASSERT_TRUE(tq::fs::getCurrentDir(cwd));
    // The working directory belongs to the whole process. The checks up to the second chdir are
    // EXPECTs, which do not leave the test on failure, so the way back is always reached.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    LogCapture log;
    // The relative name resolves to the canonical path already in the table, so this is a silent
    // success and not a second load.
    EXPECT_TRUE(scene->loadDefs("glass.qnd"));
    EXPECT_TRUE(scene->loadDefs(String(path.c_str())));
    EXPECT_TRUE(log.empty()) << log.dump();
    ASSERT_EQ(::chdir(cwd.buf()), 0);
    EXPECT_EQ(scene->libPaths().size(), 2u);
}

TEST_F(LoadDefs, FailedLibraryKeepsItsRecord)
{
    std::string const path = dir / "broken.qnd";
    // The name is left out as well, yet the error lists sdkVersion alone, so a name is not a
    // required attribute.
    writeFile(path, R"({ "libInfo": { "prefix": "br", "version": "1" } })");
    LogCapture log;
    EXPECT_FALSE(scene->loadDefs(String(path.c_str())));
    std::string const canonicalPath = canonical(path);
    EXPECT_TRUE(log.has(tq::LogType::Error, "Nodelib load error: QND libInfo missing required attrs: sdkVersion"))
        << log.dump();
    EXPECT_TRUE(log.has(tq::LogType::Error, "Failed to load " + canonicalPath + "."));
    // The core plus the broken library: its record is made before the header is judged and stays
    // after the failure.
    EXPECT_EQ(scene->libPaths().size(), 2u);
    ifc::ILibInfo* broken = scene->libInfo(String(canonicalPath.c_str()));
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->ok());

    log.clear();
    // The path is already in the table, so the second call does not try again and returns true
    // without a message. Whether a library is usable is told by ok() on its record, not by this
    // result.
    EXPECT_TRUE(scene->loadDefs(String(path.c_str())));
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST_F(LoadDefs, PathsThatAreNoLibraries)
{
    std::string const text = dir / "readme.txt";
    writeFile(text, "hello");
    LogCapture log;
    EXPECT_FALSE(scene->loadDefs(String(text.c_str())));
    EXPECT_TRUE(log.has(tq::LogType::Error,
                        "Unsupported nodelib file type (must be .qnl or .qnd): " + canonical(text)))
        << log.dump();
    // The core library was loaded first all the same.
    EXPECT_EQ(strings(scene->libPaths()), std::vector<std::string>{"quelt_nodes.qnd"});

    std::string const missing = dir / "missing.qnd";
    // A path that does not exist cannot be made canonical, so the message quotes it as it was
    // given.
    EXPECT_FALSE(scene->loadDefs(String(missing.c_str())));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Nodelib not found: " + missing + ".")) << log.dump();

    tq::RefersTo<Scene> empty(new Scene());
    // Calling the inner step directly bypasses the core load that loadDefs does first, which is
    // why a scene without definitions turns the path away before looking for the file.
    EXPECT_FALSE(empty.get()->loadDefsInternal(String(missing.c_str())));
    EXPECT_TRUE(log.has(tq::LogType::Error, "You must load default nodes before attempting to load '" + missing + "'."));
    // A non-null marker that is never dereferenced. It proves that loadDefsLib sets its output to
    // null on failure instead of leaving it untouched.
    LibRecord* lib = reinterpret_cast<LibRecord*>(1);
    EXPECT_FALSE(empty.get()->loadDefsLib("", "", lib));
    EXPECT_EQ(lib, nullptr);
    EXPECT_TRUE(log.has(tq::LogType::Error, "Cannot to generate LibInfo for an empty path."));
}

TEST_F(LoadDefs, TheSameLibraryInTwoFiles)
{
    std::string const nodes = useNodesDir();
    copyModule("lights", nodes);
    ASSERT_TRUE(scene->loadDefs(""));
    unsigned long long const count = scene->defCount();
    // The copy has another canonical path, so the once-per-path rule does not stop it; it gets as
    // far as parsing, where its types are already defined.
    std::string const copy = copyModule("lights", dir.dir("elsewhere"), "lights-copy.qnl");
    LogCapture log;
    EXPECT_FALSE(scene->loadDefs(String(copy.c_str())));
    EXPECT_TRUE(log.has(tq::LogType::Error, "Failed to parse node defs from " + canonical(copy) + ".")) << log.dump();
    EXPECT_EQ(scene->defCount(), count);
    // Core, the first lights module and the rejected copy, which keeps its record although it
    // added no types.
    EXPECT_EQ(scene->libPaths().size(), 3u);
}

// Types parsed without a library take no procedures from the library loaded
// next: only a library's own document names what is bound to it. The lights
// module exports ltExtraInit and ltExtraFree but defines no type ltExtra.
TEST_F(LoadDefs, ParsedTypesAreNotBoundToTheNextLibrary)
{
    ASSERT_TRUE(scene->parseDefs(R"({ "node": {}, "ltExtra": {} })"));
    ASSERT_EQ(scene->defCount(), 2u);
    std::string const nodes = useNodesDir();
    copyModule("lights", nodes);
    // The scene has definitions, so the core library is not loaded.
    EXPECT_TRUE(scene->loadDefs(""));
    EXPECT_EQ(scene->libInfo("quelt_nodes.qnd"), nullptr);
    ifc::INode* parsed = def("ltExtra");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->libInfo(), nullptr);
    EXPECT_FALSE(parsed->hasNodeInit());
    // The counterpart to ltExtra: a type from the module's own document is bound and has its init
    // procedure, so the module did load.
    ASSERT_NE(def("ltLight"), nullptr);
    EXPECT_NE(def("ltLight")->libInfo(), nullptr);
    EXPECT_TRUE(def("ltLight")->hasNodeInit());
}

TEST_F(LoadDefs, LibraryOrderAndLookup)
{
    ASSERT_TRUE(scene->loadDefs("load-core-nodes-only"));
    std::string const libs = dir.dir("libs");
    // Loaded in the order b, A, c, so a list that merely kept the load order would fail below.
    for (char const* name : {"b-1", "A-1", "c-1"}) {
        std::string const prefix = std::string("p") + char(std::tolower(name[0]));
        // Each file gets its own prefix (pb, pa, pc) and a type named after it, such as paType, so
        // the three do not collide.
        writeFile(libs + "/" + name + ".qnd", qnd(prefix, "\"" + prefix + "Type\": {}"));
        ASSERT_TRUE(scene->loadDefs(String((libs + "/" + name + ".qnd").c_str())));
    }
    std::string const canon = canonical(libs);
    EXPECT_EQ(strings(scene->libPaths()),
              (std::vector<std::string>{"quelt_nodes.qnd", canon + "/A-1.qnd", canon + "/b-1.qnd", canon + "/c-1.qnd"}));
    std::vector<std::string> const ids = strings(scene->libIDs());
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], "");
    // The id is a digest of the file name without its extension and trailing digit: "A-1.qnd" is
    // hashed as the two bytes "A-". The core's id is empty.
    EXPECT_EQ(ids[1], str(tq::sha256("A-", 2)));
    EXPECT_EQ(ids[2], str(tq::sha256("b-", 2)));
    for (char const* name : {"A-1", "b-1", "c-1"}) {
        std::string const path = canon + "/" + name + ".qnd";
        ifc::ILibInfo* byPath = scene->libInfo(String(path.c_str()));
        ASSERT_NE(byPath, nullptr) << name;
        // The same lookup takes either a path or an id, and both must lead to the same record.
        EXPECT_EQ(scene->libInfo(byPath->id()), byPath);
    }
    EXPECT_EQ(scene->libInfo("no such library"), nullptr);
}

TEST_F(LoadDefs, CoreTypesGetBuiltInIcons)
{
    std::string const nodes = useNodesDir();
    copyModule("lights", nodes);
    ASSERT_TRUE(scene->loadDefs(""));
    auto own = [&](char const* type) { return str(def(type)->svgIcon(true)); };
    // Its own name's icon, else the nearest base's.
    EXPECT_EQ(own("camera"), str(tq::String(impl_findQueltSvg("camera"))));
    EXPECT_EQ(own("xform"), str(impl_findQueltSvg("xform")));
    // These two have no icon under their own name: beautyPass falls back to its base renderPass,
    // and global goes as far as node.
    EXPECT_EQ(own("beautyPass"), str(impl_findQueltSvg("renderPass")));
    EXPECT_EQ(own("global"), str(impl_findQueltSvg("node")));
    // Types of other libraries keep what their document gives.
    EXPECT_EQ(own("ltPoint"), "");
}

TEST_F(LoadDefs, EventsAndUndoEndAsTheyBegan)
{
    // Undo on and events off is the state to be preserved; a load that simply switched both on, or
    // both off, at its end would fail one of the checks.
    scene->enableUndo();
    scene->disableEvents();
    ASSERT_TRUE(scene->loadDefs(""));
    EXPECT_TRUE(scene->undoEnabled());
    EXPECT_FALSE(scene->eventsEnabled());
    // A single enableEvents is enough, so the load leaves no extra disable behind.
    scene->enableEvents();
    EXPECT_TRUE(scene->eventsEnabled());
}

TEST_F(LoadDefs, ClearedDefinitionsReloadTheCoreOnly)
{
    std::string const nodes = useNodesDir();
    writeFile(nodes + "/zinc.qnd", qnd("zn", R"("znType": {})"));
    ASSERT_TRUE(scene->loadDefs(""));
    ifc::INode* oldNode = def("node");
    ASSERT_NE(def("znType"), nullptr);
    // Clearing removes the types but not the library records. The next loadDefs finds no
    // definitions and reads the core again, while zinc.qnd still counts as loaded.
    scene->clearDefs();
    ASSERT_TRUE(scene->loadDefs(""));
    EXPECT_NE(def("node"), nullptr);
    // The old pointer is used as an address to compare with and must not be dereferenced after
    // clearDefs.
    EXPECT_NE(def("node"), oldNode);
    EXPECT_EQ(def("znType"), nullptr); // its path is still in the table
    EXPECT_EQ(def("node")->libInfo(), scene->libInfo("quelt_nodes.qnd"));
    EXPECT_EQ(scene->libPaths().size(), 2u);
}

} // namespace
