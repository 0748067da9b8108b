// Binding node procedures by symbol name: the record's table per type, and
// how a node takes its procedures along its type's base chain.

#include "quelt_sdk/qnd/libinfo.h"

#include "core/system/tq_dl.h"
#include "quelt_sdk/model/node.h"

#include "tests/quelt_sdk/nodelib_test_support.h"

#include <gtest/gtest.h>

using namespace nodelib_test;
using tq::String;
using tq::quelt_sdk::impl::LibRecord;
using tq::quelt_sdk::impl::Node;

namespace {

struct Record {
    LibRecord* lib = new LibRecord();
    ~Record() { lib->decRef(); }
    LibRecord* operator->() const { return lib; }
};

// A record of the chain module, with the module's own view of its exports.
struct ChainLibrary : ::testing::Test {
    TempDir dir;
    Record record;
    LibRecord* lib = record.lib;

    void SetUp() override
    {
        std::string const path = copyModule("chain", dir.dir("nodes"));
        ASSERT_TRUE(lib->load(String(path.c_str()), String())) << str(lib->status());
    }
    void* exported(char const* name) const { return tq::os::dlSym(name, lib->libModule()); }
};

TEST(Binding, TextLibrariesHaveNoProcedures)
{
    TempDir dir;
    std::string const path = dir / "text.qnd";
    writeFile(path, R"({ "libInfo": { "prefix": "tx", "version": "1", "sdkVersion": "26.4.0.0" }, "txType": {} })");
    Record r;
    ASSERT_TRUE(r->load(String(path.c_str()), String()));
    EXPECT_FALSE(r->addType("txType"));
    EXPECT_EQ(r->nodeInit("txType"), nullptr);
    EXPECT_EQ(r->findSymbol("txTypeInit"), nullptr);
}

TEST_F(ChainLibrary, AddTypeRecordsWhatTheModuleExports)
{
    // Nothing is found before the type is added, exported or not.
    ASSERT_NE(exported("chBaseInit"), nullptr);
    EXPECT_EQ(lib->nodeInit("chBase"), nullptr);

    EXPECT_TRUE(lib->addType("chBase"));
    LibRecord::NodeProcs const base = lib->procs("chBase");
    EXPECT_EQ(reinterpret_cast<void*>(base.init), exported("chBaseInit"));
    EXPECT_EQ(reinterpret_cast<void*>(base.prep), exported("chBasePrep"));
    EXPECT_EQ(reinterpret_cast<void*>(base.eval), exported("chBaseEval"));
    EXPECT_EQ(reinterpret_cast<void*>(base.changed), exported("chBaseChanged"));
    EXPECT_EQ(reinterpret_cast<void*>(base.free), exported("chBaseFree"));
    EXPECT_EQ(base.modify, nullptr);
    // The node's lookups answer from the same table.
    EXPECT_EQ(reinterpret_cast<void*>(lib->nodeInit("chBase")), exported("chBaseInit"));
    EXPECT_EQ(lib->nodeModify("chBase"), nullptr);
    EXPECT_EQ(lib->findSymbol("chBaseFree"), exported("chBaseFree"));
    EXPECT_EQ(lib->findSymbol("chBase"), nullptr);
    EXPECT_EQ(lib->findSymbol("Init"), nullptr);
    EXPECT_EQ(lib->nodePrep("neverAdded"), nullptr);

    // A type with no procedures at all is still added; the prefix is not
    // put in front of the names.
    EXPECT_TRUE(lib->addType("Base"));
    EXPECT_EQ(lib->procs("Base").init, nullptr);
}

TEST_F(ChainLibrary, AddingAgainReplacesTheEntry)
{
    EXPECT_TRUE(lib->addType("chMid"));
    EXPECT_NE(lib->nodeInit("chMid"), nullptr);
    EXPECT_NE(lib->nodeModify("chMid"), nullptr);
    EXPECT_EQ(lib->nodeFree("chMid"), nullptr);
    EXPECT_TRUE(lib->addType("chMid"));
    EXPECT_EQ(reinterpret_cast<void*>(lib->nodeModify("chMid")), exported("chMidModify"));

    lib->unload();
    EXPECT_EQ(lib->nodeInit("chMid"), nullptr);
    EXPECT_FALSE(lib->addType("chMid"));
}

TEST_F(ChainLibrary, ProceduresOfAnotherLibraryAreNotBound)
{
    // chForeignInit and chForeignFree are exported by a library the module
    // depends on: a lookup in the module's handle finds them there.
    ASSERT_NE(exported("chForeignInit"), nullptr);
    LogCapture log;
    EXPECT_TRUE(lib->addType("chForeign"));
    EXPECT_EQ(lib->nodeInit("chForeign"), nullptr);
    EXPECT_EQ(lib->nodeFree("chForeign"), nullptr);
    EXPECT_TRUE(log.hasPrefix(tq::LogType::Warning, "Ignoring chForeignInit: it is defined by ")) << log.dump();
}

// Prototypes made by hand, with their base lists as the reader leaves them
// (root first), bound to the record the way the scene binds them.
struct ChainNodes : ChainLibrary {
    std::vector<Node*> nodes;
    ~ChainNodes() override
    {
        for (Node* node : nodes)
            node->decRef();
    }
    Node* bind(char const* type, std::vector<char const*> bases)
    {
        auto* node = new Node(nullptr, type, type);
        for (char const* base : bases)
            node->m_bases.push_back(base);
        nodes.push_back(node);
        for (char const* candidate : bases)
            lib->addType(candidate);
        lib->addType(type);
        node->initLibInfo(lib);
        return node;
    }
};

TEST_F(ChainNodes, ProceduresComeAlongTheBaseChain)
{
    LogCapture log;
    Node* leaf = bind("chLeaf", {"node", "chBase", "chMid"});
    // chMid has an Init without a Free, so Init, Free, Prep and Eval come
    // together from chBase; Modify from the nearest type that has one.
    EXPECT_EQ(reinterpret_cast<void*>(leaf->fnNodeInit()), exported("chBaseInit"));
    EXPECT_TRUE(leaf->hasNodeFree());
    EXPECT_EQ(reinterpret_cast<void*>(leaf->fnNodePrep()), exported("chBasePrep"));
    EXPECT_EQ(reinterpret_cast<void*>(leaf->fnNodeEval()), exported("chBaseEval"));
    EXPECT_EQ(reinterpret_cast<void*>(leaf->fnNodeModify()), exported("chMidModify"));
    EXPECT_EQ(reinterpret_cast<void*>(leaf->fnNodeChanged()), exported("chBaseChanged"));
    EXPECT_TRUE(log.has(tq::LogType::Warning, "Found chMidInit but not chMidFree for node type chLeaf (" +
                                                  str(lib->libPath()) + ")."))
        << log.dump();
    EXPECT_EQ(leaf->libInfo(), static_cast<tq::quelt_sdk::interfaces::ILibInfo*>(lib));
    EXPECT_EQ(leaf->libPath(), lib->libPath());
}

TEST_F(ChainNodes, EvalWithoutInitAndFreeIsNotBound)
{
    Node* evalOnly = bind("chEvalOnly", {"node"});
    ASSERT_NE(exported("chEvalOnlyEval"), nullptr);
    EXPECT_FALSE(evalOnly->hasNodeEval());
    int out = 0;
    EXPECT_FALSE(evalOnly->nodeEval(reinterpret_cast<tq::quelt_sdk::EvalCtx*>(&out), &out));

    Node* foreign = bind("chForeign", {"node"});
    EXPECT_FALSE(foreign->hasNodeInit());
    EXPECT_FALSE(foreign->hasNodeFree());
}

TEST_F(ChainNodes, BasesOfOtherLibrariesContributeNothing)
{
    // chBase is not added to this record: only the record's table counts.
    auto* node = new Node(nullptr, "chLeaf", "chLeaf");
    nodes.push_back(node);
    node->m_bases.push_back("node");
    node->m_bases.push_back("chBase");
    lib->addType("chLeaf");
    EXPECT_FALSE(node->initLibInfo(lib));
    EXPECT_FALSE(node->hasNodeInit());
    EXPECT_FALSE(node->hasNodeChanged());
}

} // namespace
