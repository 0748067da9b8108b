// Connections and node references of qsa text, carried out after the last
// statement in the order of their statements.

#include "qsa_test_support.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qsa_test {
namespace {

ifc::INode* referred(ifc::IInput* input)
{
    ifc::INode* node = nullptr;
    return input && input->getNode(node, false, nullptr) ? node : nullptr;
}

ifc::IOutput* source(ifc::IInput* input)
{
    return input ? input->output() : nullptr;
}

TEST_F(QsaTest, ForwardConnectionsAndReferences)
{
    ASSERT_TRUE(read(R"(thing a:
        .r |= b.out;
        .c | = b.col;
        .ref = b;
        .nodes[1] = c;
    thing b;
    thing c;
    )")) << log.dump();
    EXPECT_EQ(source(in("a.r")), node("b")->outputNamed("out"));
    EXPECT_EQ(source(in("a.c")), node("b")->outputNamed("col"));
    EXPECT_EQ(referred(in("a.ref")), node("b"));
    EXPECT_EQ(in("a.nodes")->inputCount(), 2u);
    EXPECT_EQ(referred(in("a.nodes[1]")), node("c"));
}

TEST_F(QsaTest, LaterStatementsForAnInputWin)
{
    ASSERT_TRUE(read(R"(thing b; thing c; thing d;
    thing a:
        .r |= b.out;  .r |= c.out;
        .ref = b;     .ref = c;
        .c |= d.col;  .c |= NULL;
        .x |= d.out;  .x = d;
    )")) << log.dump();
    EXPECT_EQ(source(in("a.r")), node("c")->outputNamed("out"));
    EXPECT_EQ(referred(in("a.ref")), node("c"));
    EXPECT_EQ(source(in("a.c")), nullptr);
    // One connection and one reference for the same input: both are carried
    // out, the connection first, so the reference meets an input the
    // connection has typed.
    EXPECT_EQ(source(in("a.x")), node("d")->outputNamed("out"));
    std::vector<LogCapture::Entry> const entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().second.find("to Node"), std::string::npos) << log.dump();
}

TEST_F(QsaTest, DisconnectingAndClearing)
{
    ASSERT_TRUE(read("thing b; thing a: .r |= b.out; .ref = b;"));
    ASSERT_NE(source(in("a.r")), nullptr);
    ASSERT_TRUE(read("a.r |= null; a.ref = Null;")) << log.dump();
    EXPECT_EQ(source(in("a.r")), nullptr);
    EXPECT_EQ(referred(in("a.ref")), nullptr);
}

// What cannot be resolved after the text is a warning naming the line of its
// statement; the rest goes on.
TEST_F(QsaTest, UnresolvableRecordsAreWarnings)
{
    ASSERT_TRUE(read(R"(thing b; thing a:
        .r |= .out;
        .i |= b.out[0];
        .u |= zz.out;
        .b |= b.nothing;
        .v3 |= b.out.x;
        .ref = zz;
        .c |= b.col;
    )")) << log.dump();
    std::vector<std::string> const expected = {
        "line 2: Invalid output: .out.",
        "line 3: Cannot connect nonexistent output b.out[0] to a.i.",
        "line 4: Cannot connect nonexistent node zz to a.u.",
        "line 5: Cannot connect nonexistent output b.nothing to a.b.",
        "line 6: Invalid output: b.out.x.",
        "line 7: Cannot assign nonexistent node zz to a.ref.",
    };
    std::vector<std::string> warnings;
    for (LogCapture::Entry const& e : log.entries())
        if (e.first == tq::LogType::Warning)
            warnings.push_back(e.second);
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(source(in("a.c")), node("b")->outputNamed("col"));
    EXPECT_EQ(source(in("a.r")), nullptr);
}

TEST_F(QsaTest, BadConnectionForms)
{
    struct Case {
        char const* text;
        char const* error;
    } const cases[] = {
        {"thing a: .r | b.out;", "BAD TOKEN (1,15): expected '=', found 'b'."},
        {"thing a: .r |= 5;", "BAD TOKEN (1,16): expected '(null|path)', found '5'."},
        {"thing a: .r |= b.out x;", "BAD TOKEN (1,22): expected ';', found 'x'."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        EXPECT_FALSE(read(c.text));
        EXPECT_EQ(log.entries(), std::vector<LogCapture::Entry>({{tq::LogType::Error, c.error}}));
    }
}

// Records are carried out in the order of the statements that made them, not
// in an order of memory addresses: of two references that would close a
// cycle, the one written first is made and the other refused.
TEST_F(QsaTest, ResolutionFollowsStatementOrder)
{
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "a first" : "b first");
        reset();
        char const* text = aFirst ? "thing a; thing b; a.ref = b; b.ref = a;" : "thing a; thing b; b.ref = a; a.ref = b;";
        ASSERT_TRUE(read(text)) << log.dump();
        EXPECT_EQ(referred(in("a.ref")), aFirst ? node("b") : nullptr);
        EXPECT_EQ(referred(in("b.ref")), aFirst ? nullptr : node("a"));
        EXPECT_TRUE(log.contains("as it would create a cycle.")) << log.dump();
    }
    // A statement that replaces a record takes its place in the order.
    reset();
    ASSERT_TRUE(read("thing a; thing b; a.ref = b; b.ref = a; a.ref = b;")) << log.dump();
    EXPECT_EQ(referred(in("b.ref")), node("a"));
    EXPECT_EQ(referred(in("a.ref")), nullptr);
}

// The links of a read are checked for cycles together once both passes are
// done, with the outcome of making them one by one: random links among a few
// nodes (cycles of every length, overlapping, through connections and
// references) end the same, with the same errors in the same order, as the
// same links made one at a time through the inputs' own operations, all
// connections first, each kind in statement order.
TEST_F(QsaTest, CyclesEndAsIfEachLinkWereMadeInTurn)
{
    struct Slot {
        char const* input;
        char const* output; // null for a node reference
    };
    constexpr Slot slots[] = {{"r", "out"}, {"c", "col"}, {"ref", nullptr}};
    constexpr int nodes = 7;
    std::mt19937 random(20260424);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct Link {
            int target;
            Slot slot;
            int source;
        };
        std::vector<Link> links;
        for (int n = 0; n < nodes; ++n)
            for (Slot const& slot : slots)
                if (random() % 10 < 7)
                    links.push_back({n, slot, int((n + 1 + random() % (nodes - 1)) % nodes)});
        std::shuffle(links.begin(), links.end(), random);
        auto name = [](int n) { return "n" + std::to_string(n); };
        std::string declarations;
        for (int n = 0; n < nodes; ++n)
            declarations += "thing " + name(n) + ";\n";
        std::string text = declarations;
        for (Link const& l : links)
            text += name(l.target) + "." + l.slot.input + (l.slot.output ? " |= " + name(l.source) + "." + l.slot.output
                                                                           : " = " + name(l.source)) + ";\n";

        reset();
        ASSERT_TRUE(read(text)) << log.dump();
        std::vector<LogCapture::Entry> const batchErrors = log.entries();

        tq::RefersTo<tq::quelt_sdk::impl::Scene> oneByOne(new tq::quelt_sdk::impl::Scene());
        ASSERT_TRUE(oneByOne.get()->parseDefs(kTypes));
        ASSERT_TRUE(tq::quelt_sdk::impl::parseString(oneByOne.get(), String(declarations.c_str())));
        auto inputOf = [&](ifc::IScene* at, Link const& l) {
            return at->findNode(String(name(l.target).c_str()))->findInput(String((name(l.target) + "." + l.slot.input).c_str()));
        };
        log.clear();
        tq::logNewLine();
        for (bool references : {false, true})
            for (Link const& l : links) {
                if ((l.slot.output == nullptr) != references)
                    continue;
                ifc::INode* source = oneByOne.get()->findNode(String(name(l.source).c_str()));
                if (references)
                    inputOf(oneByOne.get(), l)->setNode(source);
                else
                    inputOf(oneByOne.get(), l)->connect(source->outputNamed(String(l.slot.output)));
            }
        EXPECT_EQ(batchErrors, log.entries()) << text;

        for (Link const& l : links) {
            ifc::IInput* batch = inputOf(scene, l);
            ifc::IInput* single = inputOf(oneByOne.get(), l);
            std::string const what = name(l.target) + "." + l.slot.input;
            if (l.slot.output) {
                EXPECT_EQ(source(batch) ? source(batch)->path().buf() : std::string("none"),
                          source(single) ? source(single)->path().buf() : std::string("none"))
                    << what << "\n" << text;
            } else {
                EXPECT_EQ(referred(batch) ? referred(batch)->name().buf() : std::string("none"),
                          referred(single) ? referred(single)->name().buf() : std::string("none"))
                    << what << "\n" << text;
            }
        }
    }
}

// The chain's length. AddressSanitizer makes every step of the read some
// fifty times dearer (the full chain took nine minutes there), so its pass
// reads a tenth of it: a read that walked upstream at every link (8,000
// nodes took a minute optimised) would still take hours at that length, and
// a release down the chain on the stack would still go ten thousand of the
// sanitizer's larger frames deep.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kChainLength = 10000;
#else
constexpr int kChainLength = 100000;
#endif

// A long chain of nodes, each connected to and referring to the one before,
// reads (one walk of the chain checks it), and the statement that closes it
// into a ring is refused with the connection's error; both scenes then go
// without a walk as deep as the chain.
TEST_F(QsaTest, AChainOfAHundredThousandNodesReadsAndGoes)
{
    ASSERT_TRUE(scene->parseDefs(R"({ "link": { "inputs": { "r": { "type": "real" }, "ref": { "type": "node" } },
                                              "outputs": { "out": { "type": "real" } } } })"));
    constexpr int length = kChainLength;
    std::string text = "link n0;\n";
    text.reserve(std::size_t(length) * 48);
    for (int i = 1; i < length; ++i) {
        std::string const before = "n" + std::to_string(i - 1);
        text += "link n" + std::to_string(i) + ": .r |= " + before + ".out; .ref = " + before + ";\n";
    }
    std::string const closing = "n0.r |= n" + std::to_string(length - 1) + ".out;\n";
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed into a ring" : "open");
        ASSERT_TRUE(read(closed ? text + closing : text)) << log.dump();
        std::string const last = "n" + std::to_string(length - 1);
        EXPECT_EQ(source(in((last + ".r").c_str())), node(("n" + std::to_string(length - 2)).c_str())->outputNamed("out"));
        EXPECT_EQ(referred(in((last + ".ref").c_str())), node(("n" + std::to_string(length - 2)).c_str()));
        EXPECT_EQ(source(in("n1.r")), node("n0")->outputNamed("out"));
        EXPECT_EQ(source(in("n0.r")), nullptr);
        if (closed)
            EXPECT_EQ(log.entries(), (std::vector<LogCapture::Entry>{
                                         {tq::LogType::Error, "Cannot connect 'n0.r' to '" + last +
                                                                  ".out', it would create a cycle."}}));
        else
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        // Each node holds a reference on the one before: the last release
        // must not go down the chain node by node on the stack.
        reset();
        ASSERT_TRUE(scene->parseDefs(R"({ "link": { "inputs": { "r": { "type": "real" }, "ref": { "type": "node" } },
                                                  "outputs": { "out": { "type": "real" } } } })"));
    }
}

} // namespace
} // namespace qsa_test
