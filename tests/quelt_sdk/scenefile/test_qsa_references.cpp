// Connections and node references of qsa text, carried out after the last
// statement in the order of their statements.

#include "qsa_test_support.h"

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

} // namespace
} // namespace qsa_test
