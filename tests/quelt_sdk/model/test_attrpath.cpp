// Attribute paths: the parser's tokens, and the node's look-ups and walks of
// input paths.

#include "tests/quelt_sdk/node_test_support.h"

#include "quelt_sdk/model/attrpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace node_test;
using tq::quelt_sdk::PathParser;
using Kind = PathParser::TokenKind;

namespace {

struct Tok {
    std::string text;
    Kind kind;
    long long index;
    bool operator==(Tok const&) const = default;
};

std::ostream& operator<<(std::ostream& os, Tok const& t)
{
    return os << "(" << t.text << ", " << static_cast<int>(t.kind) << ", " << t.index << ")";
}

std::vector<Tok> tokens(char const* path)
{
    std::vector<Tok> out;
    for (PathParser::Token const& t : PathParser::parsePath(String(path)))
        out.push_back({str(t.text), t.kind, t.index});
    return out;
}

constexpr Kind Head = Kind::Head;
constexpr Kind Tail = Kind::Tail;
constexpr Kind Member = Kind::BeforeMember;
constexpr Kind Index = Kind::BeforeIndex;

} // namespace

// ---- Parser ----------------------------------------------------------------------------

TEST(PathParser, TokenTable)
{
    struct Case {
        char const* path;
        std::vector<Tok> expected;
        bool logsInvalid;
    };
    std::vector<Case> const cases = {
        {"", {}, false},
        {"a", {{"a", Tail, -1}}, false},
        {"a.b.c", {{"a", Head, -1}, {"b", Member, -1}, {"c", Tail, -1}}, false},
        {"a.b[*].c", {{"a", Head, -1}, {"b", Index, -1}, {"[*]", Member, -2}, {"c", Tail, -1}}, false},
        {"a[2]", {{"a", Head, -1}, {"[2]", Tail, 2}}, false},
        {"n.list[12].x[0]", {{"n", Head, -1}, {"list", Index, -1}, {"[12]", Member, 12}, {"x", Index, -1},
                             {"[0]", Tail, 0}}, false},
        {"a.", {{"a", Head, -1}}, false},
        {"a..b", {{"a", Head, -1}, {".b", Tail, -1}}, false},
        {"a[]", {{"a", Head, -1}, {"[]", Tail, -3}}, true},
        {"a.b[x]", {{"a", Head, -1}, {"b", Index, -1}, {"[x]", Tail, -3}}, true},
        // Outside the grammar: the index text starts a byte early (or is
        // empty when it opens the path) and is no number.
        {"a[1][2]", {{"a", Head, -1}, {"[1]", Tail, 1}, {"][2]", Tail, -3}}, true},
        {"a.[3]", {{"a", Head, -1}, {".[3]", Tail, -3}}, true},
        {"[3]", {{"", Tail, -3}}, true},
        // Negative numbers would pass for "no index" and "[*]": refused.
        {"a[-1]", {{"a", Head, -1}, {"[-1]", Tail, -3}}, true},
        {"a[-2].b", {{"a", Head, -1}, {"[-2]", Member, -3}, {"b", Tail, -1}}, true},
    };
    for (Case const& c : cases) {
        LogCapture log;
        EXPECT_EQ(tokens(c.path), c.expected) << c.path;
        std::string const message = std::string("Invalid element index in path: ") + c.path;
        EXPECT_EQ(log.has(tq::LogType::Error, message), c.logsInvalid) << c.path << "\n" << log.dump();
        if (!c.logsInvalid) {
            EXPECT_EQ(log.count(tq::LogType::Error), 0u) << c.path;
        }
    }
}

TEST(PathParser, DefaultTokenAndLastToken)
{
    PathParser::Token const blank;
    EXPECT_TRUE(blank.text.isEmpty());
    EXPECT_EQ(blank.kind, Kind::Unset);
    EXPECT_EQ(blank.index, -1);

    auto const list = PathParser::parsePath(String("a.b[3].c"));
    ASSERT_EQ(list.size(), 4u);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_FALSE(PathParser::isLastToken(list, i)) << i;
    EXPECT_TRUE(PathParser::isLastToken(list, 3));
    EXPECT_FALSE(PathParser::isLastToken(list, 4));
}

// ---- The node's look-ups ---------------------------------------------------------------

namespace {

// A node "mat" of type "material" (base "surface") with:
//   roughness (Real), coat (Object: weight, tint), layers (Array of Object,
//   one element with "amount"), values (Array of Real, two elements), list
//   (empty Array of Real), and an output "out".
class NodePaths : public ::testing::Test {
protected:
    NodePaths()
    {
        node->m_bases.push_back(String("surface"));
        roughness = node->createInput(String("roughness"), AttrType::Real);
        coat = node->createInput(String("coat"), AttrType::Object);
        coat->createInput(String("weight"), AttrType::Real);
        coat->createInput(String("tint"), AttrType::Rgba);
        layers = node->createArray(String("layers"), AttrType::Object);
        layers->appendElement()->createInput(String("amount"), AttrType::Real);
        values = node->createArray(String("values"), AttrType::Real);
        values->appendElement();
        values->appendElement();
        list = node->createArray(String("list"), AttrType::Real);
        out = node->createOutput(String("out"), AttrType::Real);
    }

    Owned<impl::Node> node{new impl::Node(nullptr, String("material"), String("mat"))};
    ifc::IInput* roughness = nullptr;
    ifc::IInput* coat = nullptr;
    ifc::IInput* layers = nullptr;
    ifc::IInput* values = nullptr;
    ifc::IInput* list = nullptr;
    ifc::IOutput* out = nullptr;
};

} // namespace

TEST_F(NodePaths, FindInputWithOrWithoutTheNodeNameInAnyCase)
{
    ASSERT_TRUE(roughness && coat && layers && values && list && out);
    ifc::IInput* weight = coat->inputNamed(String("weight"));
    ifc::IInput* amount = layers->inputAt(0)->inputNamed(String("amount"));
    struct Case {
        char const* path;
        ifc::IInput* expected;
    };
    Case const cases[] = {
        {"roughness", roughness},         {"mat.roughness", roughness},   {"MAT.Roughness", roughness},
        {"coat.weight", weight},          {"mat.COAT.weight", weight},    {"layers[0].amount", amount},
        {"values[1]", values->inputAt(1)}, {"mat.values[0]", values->inputAt(0)},
        {"values[2]", nullptr},           {"missing", nullptr},          {"coat.missing", nullptr},
        {"", nullptr},                    {"mat", nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(node->findInput(String(c.path)), c.expected) << c.path;
    // Looking never adds anything.
    EXPECT_EQ(values->inputCount(), 2u);
    EXPECT_EQ(node->inputCount(), 5u);
}

TEST_F(NodePaths, FindOutputComparesLetterCase)
{
    EXPECT_EQ(node->findOutput(String("out")), out);
    EXPECT_EQ(node->findOutput(String("mat.out")), out);
    // The prefix test ignores case, the comparison does not.
    EXPECT_EQ(node->findOutput(String("MAT.out")), nullptr);
    EXPECT_EQ(node->findOutput(String("Out")), nullptr);
    EXPECT_EQ(node->findOutput(String("roughness")), nullptr);
}

TEST_F(NodePaths, ParseNamesAndTypePrefixes)
{
    ifc::IInput* weight = coat->inputNamed(String("weight"));
    struct Case {
        char const* path;
        ifc::IInput* expected;
    };
    Case const cases[] = {
        {"roughness", roughness},
        {"mat.coat.weight", weight},
        {"Mat.coat.weight", weight},
        {"material.coat.weight", weight}, // the type, exactly
        {"SURFACE.coat.weight", weight},  // a base, in any case
        {"Material.coat.weight", nullptr}, // the type in other letter case is an input name
        {"mat", nullptr},
        {"", nullptr},
        {"mat.missing", nullptr},
        {"coat.missing", nullptr},
        {"roughness[0]", nullptr}, // not an array
        {"coat[*]", nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(node->parseInputPath(String(c.path)), c.expected) << c.path;
    // Nothing was made on the way.
    EXPECT_EQ(node->inputCount(), 5u);
    EXPECT_EQ(coat->inputCount(), 2u);
}

TEST_F(NodePaths, OnlyTheLeadingTypeNameIsRewritten)
{
    // An input named like the type further on must keep its name.
    ifc::IInput* group = node->createInput(String("material"), AttrType::Object);
    ASSERT_NE(group, nullptr);
    ifc::IInput* inner = group->createInput(String("material"), AttrType::Object);
    ifc::IInput* leaf = inner->createInput(String("x"), AttrType::Real);
    EXPECT_EQ(node->parseInputPath(String("material.material.material.x")), leaf);
}

TEST_F(NodePaths, ParseGrowsArraysToTheIndex)
{
    ifc::IInput* fourth = node->parseInputPath(String("mat.list[3]"));
    ASSERT_EQ(list->inputCount(), 4u);
    EXPECT_EQ(fourth, list->inputAt(3));
    EXPECT_EQ(str(fourth->path()), "mat.list[3]");

    ifc::IInput* third = node->parseInputPath(String("values[*]"));
    ASSERT_EQ(values->inputCount(), 3u);
    EXPECT_EQ(third, values->inputAt(2));

    // An existing element is found without growth; a bad index reads as "[*]".
    EXPECT_EQ(node->parseInputPath(String("values[0]")), values->inputAt(0));
    {
        LogCapture log;
        ifc::IInput* added = node->parseInputPath(String("values[x]"));
        EXPECT_EQ(values->inputCount(), 4u);
        EXPECT_EQ(added, values->inputAt(3));
        EXPECT_TRUE(log.has(LogType::Error, "Invalid element index in path: mat.values[x]")) << log.dump();
    }

    // Elements of object arrays copy the first one's members.
    ifc::IInput* amount = node->parseInputPath(String("layers[2].amount"));
    ASSERT_EQ(layers->inputCount(), 3u);
    EXPECT_EQ(amount, layers->inputAt(2)->inputNamed(String("amount")));
}

TEST_F(NodePaths, GrowthStopsAtTheLimit)
{
    LogCapture log;
    long long const before = impl_inputInstanceCount();
    EXPECT_EQ(node->parseInputPath(String("list[9223372036854775807]")), nullptr);
    EXPECT_EQ(node->parseInputPath(String("list[1000000]")), nullptr);
    EXPECT_EQ(list->inputCount(), 0u);
    EXPECT_EQ(impl_inputInstanceCount(), before);
    EXPECT_TRUE(log.has(LogType::Error,
                        "Element 1000000 of array 'mat.list' is beyond the 1000000 elements a path may create."))
        << log.dump();
}

TEST_F(NodePaths, TokenFormWithAndWithoutTheNodeName)
{
    using tq::quelt_sdk::PathParser;
    EXPECT_EQ(node->parseInputPath(PathParser::parsePath(String("mat.roughness"))), roughness);
    EXPECT_EQ(node->parseInputPath(PathParser::parsePath(String("MAT.roughness"))), roughness);
    // A list that does not start with the node's name starts at its inputs.
    EXPECT_EQ(node->parseInputPath(PathParser::parsePath(String("roughness"))), roughness);
    EXPECT_EQ(node->parseInputPath(tq::ds::Vector<PathParser::Token>()), nullptr);
}

TEST_F(NodePaths, GrowthStopsWhenTheArrayCannotGrow)
{
    // The array's storage refuses to grow: the walk must end, not spin.
    struct FailingStorage {
        FailingStorage() { impl::g_childRealloc = [](void*, std::size_t) -> void* { return nullptr; }; }
        ~FailingStorage() { impl::g_childRealloc = &std::realloc; }
    };
    LogCapture log;
    {
        FailingStorage failing;
        EXPECT_EQ(node->parseInputPath(String("list[3]")), nullptr);
        EXPECT_EQ(node->parseInputPath(String("values[*]")), nullptr);
    }
    EXPECT_EQ(list->inputCount(), 0u);
    EXPECT_EQ(values->inputCount(), 2u);
    EXPECT_GE(log.count(LogType::Error), 2u); // the array reports each failure itself
}
