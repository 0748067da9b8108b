// Node-type entries and the definition of a document's types: definition
// order, merging of same-document bases, inheritance from the scene's types,
// library stamps, layouts and their sharing.

#include "qnd_defs_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace qnd_test;

namespace {

// ---- Node-type entries --------------------------------------------------------------------------------

struct QndNodeEntry : ::testing::Test {
    DefsScene defs;
    Node* t = dynamic_cast<Node*>(defs.scene->defineNode("scalarOp"));

    bool read(char const* object) { return QndParser::parseNode(t, doc(object), nullptr); }
    std::string label(char const* lang) const { return t->m_labels.at(String(lang)).buf(); }
};

TEST(QndNodeEntryKinds, KindsOfMembers)
{
    struct Case {
        char const* object;
        char const* message; // null: read
    } const cases[] = {
        {"[]", "malformed json, expected object, found array"},
        {"5", "malformed json, expected object, found number"},
        {"2.5", "malformed json, expected object, found number"},
        {R"({"inputs": null, "outputs": null, "svgIcon": null})", nullptr},
        {R"({"inputs": {}})", nullptr},
        {R"({"inputs": []})", "'inputs' must be an obejct, not array"},
        {R"({"inputs": {"x": {"type": "nope"}}})", "failed to parse 'inputs' for node type 'scalarOp'"},
        {R"({"outputs": "real"})", "'outputs' must be an obejct, not string"},
        {R"({"outputs": {"x": {"type": "nope"}}})", "failed to parse 'outputs' for node type 'scalarOp'"},
        {R"({"svgIcon": 5})", "'svgIcon' must be a string, not number"},
        {R"({"svgIcon": true})", "'svgIcon' must be a string, not boolean"},
        {R"({"label": "Op"})", "failed to parse ''label' for node type 'scalarOp'"},
        {R"({"help": {"en": 1}})", "failed to parse 'help' for node type 'scalarOp'"},
        {R"({"$comment": "ignored", "abstract": true, "bases": ["x"], "layout": 3})", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.object);
        DefsScene scene;
        Node* const type = dynamic_cast<Node*>(scene.scene->defineNode("scalarOp"));
        LogCapture log;
        bool const ok = QndParser::parseNode(type, doc(c.object), nullptr);
        EXPECT_EQ(ok, c.message == nullptr) << log.dump();
        if (c.message) {
            EXPECT_TRUE(log.has(LogType::Error, qndError(c.message))) << log.dump();
        }
    }
}

TEST_F(QndNodeEntry, LaterStepsStopAtAFailureEarlierOnesStay)
{
    LogCapture log;
    EXPECT_FALSE(read(R"({"inputs": {"gain": {"type": "real"}}, "outputs": "real", "svgIcon": "<svg/>"})"));
    EXPECT_TRUE(t->hasInputNamed("gain", AttrType::Real));
    EXPECT_TRUE(t->m_svgIcon.isEmpty());
}

TEST_F(QndNodeEntry, IconIsTrimmedAndKeptUntilReplaced)
{
    ASSERT_TRUE(read("{\"svgIcon\": \"\\n\\t\\t\\t<svg>a</svg>\\n\"}"));
    EXPECT_EQ(std::string(t->m_svgIcon.buf()), "<svg>a</svg>");
    ASSERT_TRUE(read("{}"));
    EXPECT_EQ(std::string(t->m_svgIcon.buf()), "<svg>a</svg>");
    ASSERT_TRUE(read(R"({"svgIcon": "<svg>b</svg>"})"));
    EXPECT_EQ(std::string(t->m_svgIcon.buf()), "<svg>b</svg>");
}

TEST_F(QndNodeEntry, EnglishLabelFallsBackAtEveryReading)
{
    ASSERT_TRUE(read("{}"));
    EXPECT_EQ(label("en"), "Scalar Op");
    ASSERT_TRUE(read(R"({"label": {"en": "Scalar", "es": "Escalar"}, "help": {"es": "Ayuda"}})"));
    EXPECT_EQ(label("en"), "Scalar");
    EXPECT_EQ(label("es"), "Escalar");
    // A reading without labels resets English only.
    ASSERT_TRUE(read("{}"));
    EXPECT_EQ(label("en"), "Scalar Op");
    EXPECT_EQ(label("es"), "Escalar");
    EXPECT_EQ(std::string(t->m_helps.at(String("es")).buf()), "Ayuda");
}

// ---- Defining the types of a document -------------------------------------------------------------------

// A scene that already holds the fixture core library.
struct QndDefine : ::testing::Test {
    void SetUp() override
    {
        LogCapture log;
        ASSERT_TRUE(defs.parse(core.get())) << log.dump();
    }
    DefsScene defs;
    RefersTo<TestLibrary> core = coreLibrary();
};

TEST_F(QndDefine, CoreDocumentStampsNothing)
{
    Node* const texture = defs.type("texture");
    ASSERT_NE(texture, nullptr);
    String value;
    texture->findInput("_libID")->getString(value, false, nullptr);
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(texture->isAbstract());
    EXPECT_EQ(strings(texture->bases()), (Names{"node"}));
    EXPECT_EQ(strings(defs.type("node")->bases()), (Names{"node"}));
}

TEST_F(QndDefine, DefinitionOrderFollowsBases)
{
    Names const before = defs.defined();
    DefsScene plain;
    ASSERT_TRUE(plain.parse(R"({"node": {}, "a": {"bases": ["b"]}, "b": {}, "c": {}})"));
    EXPECT_EQ(plain.defined(), (Names{"node", "b", "a", "c"}));

    DefsScene unordered;
    ASSERT_TRUE(unordered.parse(R"({"node": {}, "a": {}, "b": {}, "c": {}})"));
    EXPECT_EQ(unordered.defined(), (Names{"node", "a", "b", "c"}));

    // Bases of earlier libraries are followed; the scene's order stays in front.
    ASSERT_TRUE(defs.parse(R"({"zed": {"bases": ["texture"]}, "alpha": {"bases": ["zed"]}})"));
    Names expected = before;
    expected.push_back("zed");
    expected.push_back("alpha");
    EXPECT_EQ(defs.defined(), expected);
}

TEST_F(QndDefine, BasesListEveryAncestorNearestLast)
{
    ASSERT_TRUE(defs.parse(R"({"b": {}, "c": {}, "t": {"bases": ["b", "c"]}, "u": {"bases": ["t"]}})"));
    EXPECT_EQ(strings(defs.type("t")->bases()), (Names{"node", "c", "b"}));
    EXPECT_EQ(strings(defs.type("u")->bases()), (Names{"node", "c", "b", "t"}));
}

TEST_F(QndDefine, OwnEntryIsReadLastAndPrevails)
{
    ASSERT_TRUE(defs.parse(R"({
        "base": {"label": {"en": "Base", "es": "Base"}, "help": {"en": "base help"}, "svgIcon": "<b/>",
                 "inputs": {"gain": {"type": "real", "value": 1, "label": {"es": "Ganancia"}},
                            "bias": {"type": "real", "value": 3}},
                 "outputs": {"out": {"type": "real", "units": "m"}}},
        "top": {"bases": ["base"], "svgIcon": "<t/>",
                "inputs": {"gain": {"type": "real", "value": 2}},
                "outputs": {"out": {"type": "real", "units": "km"}}}
    })"));
    Node* const top = defs.type("top");
    // Inputs and outputs of the same-document base come after the type's own.
    EXPECT_EQ(inputNames(top), (Names{"name", "gain", "bias", "_libID", "_libPrefix"}));
    double gain = 0;
    top->findInput("gain")->defaultValReal(gain);
    EXPECT_EQ(gain, 2.0);
    EXPECT_EQ(std::string(top->findInput("gain")->label("es").buf()), "Ganancia");
    EXPECT_EQ(std::string(dynamic_cast<AttrInfo*>(top->outputNamed("out")->info())->m_units.buf()), "km");
    EXPECT_EQ(std::string(top->m_svgIcon.buf()), "<t/>");
    // The English label is the type's own; the base's other texts remain.
    EXPECT_EQ(std::string(top->label("en").buf()), "Top");
    EXPECT_EQ(std::string(top->m_labels.at(String("es")).buf()), "Base");
    EXPECT_EQ(std::string(top->help("en").buf()), "base help");
}

TEST_F(QndDefine, InheritanceFromOtherLibrariesSharesInputsButNotOutputMetadata)
{
    RefersTo<TestLibrary> lib(new TestLibrary("/libs/mylib-2.qnd", fixture("mylib-2.qnd"), "my", "2.1", "26.4.0.0",
                                              "5eed"));
    LogCapture log;
    ASSERT_TRUE(defs.parse(lib.get())) << log.dump();
    Node* const texture = defs.type("texture");
    Node* const checker = defs.type("myChecker");
    ASSERT_NE(checker, nullptr);

    EXPECT_EQ(inputNames(checker), (Names{"name", "size", "_libID", "_libPrefix", "mapping", "uv"}));
    // Copied inputs share the base's metadata: labels, limits and all.
    EXPECT_EQ(checker->findInput("uv")->info(), texture->findInput("uv")->info());
    EXPECT_EQ(std::string(checker->findInput("uv")->label("es").buf()), "Coordenadas");
    // Each copy has its own children.
    EXPECT_NE(checker->findInput("mapping"), texture->findInput("mapping"));
    EXPECT_TRUE(checker->findInput("mapping")->hasInputNamed("scale", AttrType::Real));

    // Copied outputs carry the type and value only.
    ifc::IOutput* const color = checker->outputNamed("color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->type(), AttrType::Rgba);
    auto* const info = dynamic_cast<AttrInfo*>(color->info());
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, texture->outputNamed("color")->info());
    EXPECT_DOUBLE_EQ(info->m_value.payload.reals[0], 0.5);
    EXPECT_TRUE(info->m_units.isEmpty());
    EXPECT_TRUE(info->m_labels.keys().empty());
    ifc::IOutput* const samples = defs.type("myMetal")->outputNamed("samples");
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->bufferType(), DataType::Float);

    // Stamped with the library; flags are the type's own.
    String id, prefix;
    checker->findInput("_libID")->getString(id, false, nullptr);
    checker->findInput("_libPrefix")->getString(prefix, false, nullptr);
    EXPECT_EQ(std::string(id.buf()), "5eed");
    EXPECT_EQ(std::string(prefix.buf()), "my");
    EXPECT_FALSE(checker->isAbstract());
    EXPECT_TRUE(defs.type("myMetal")->isInternal());
    // No layout of its own: the base's, shared.
    EXPECT_EQ(checker->layout(), texture->layout());
}

TEST_F(QndDefine, OutputOfAnotherTypeKeepsItsOwnMetadata)
{
    ASSERT_TRUE(defs.parse(R"({"odd": {"bases": ["texture"], "outputs": {"color": {"type": "real", "units": "W"}}}})"));
    ifc::IOutput* const color = defs.type("odd")->outputNamed("color");
    EXPECT_EQ(color->type(), AttrType::Real);
    EXPECT_EQ(color->info()->type(), AttrType::Real);
    EXPECT_EQ(std::string(color->info()->units().buf()), "W");
}

TEST_F(QndDefine, LibraryStampMismatch)
{
    struct Case {
        char const* inputs;
        char const* message;
    } const cases[] = {
        {R"({"_libID": {"type": "string", "value": "other"}})", "libID mismatch (lib=5eed node=other) in node type myT."},
        {R"({"_libPrefix": {"type": "string", "value": "xx"}})",
         "libPrefix mismatch (lib=my node=xx) in node type myT."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.inputs);
        std::string const text = std::string(R"({"libInfo": {"prefix": "my", "version": "1", "sdkVersion": "1"},
            "myT": {"inputs": )") + c.inputs + "}}";
        RefersTo<TestLibrary> lib(new TestLibrary("/libs/mylib-1.qnd", text, "my", "1", "1", "5eed"));
        LogCapture log;
        EXPECT_FALSE(defs.parse(lib.get()));
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.message))) << log.dump();
        EXPECT_EQ(defs.type("myT"), nullptr);
    }
    // The library's own value is no mismatch.
    std::string const text = R"({"libInfo": {"prefix": "my", "version": "1", "sdkVersion": "1"},
        "myT": {"inputs": {"_libID": {"type": "string", "value": "5eed"}}}})";
    RefersTo<TestLibrary> lib(new TestLibrary("/libs/mylib-1.qnd", text, "my", "1", "1", "5eed"));
    EXPECT_TRUE(defs.parse(lib.get()));

    // Without a library nothing is compared or written.
    ASSERT_TRUE(defs.parse(R"({"free": {"inputs": {"_libID": {"type": "string", "value": "mine"}}}})"));
    String id;
    defs.type("free")->findInput("_libID")->getString(id, false, nullptr);
    EXPECT_EQ(std::string(id.buf()), "mine");
}

TEST_F(QndDefine, FlagsAreTheTypesOwn)
{
    ASSERT_TRUE(defs.parse(R"({"a": {"abstract": true, "internal": true}, "b": {"bases": ["a"], "abstract": false},
                               "c": {"abstract": null}, "d": {"bases": ["a"]}})"));
    for (char const* name : {"b", "c", "d"}) {
        EXPECT_FALSE(defs.type(name)->isAbstract()) << name;
        EXPECT_FALSE(defs.type(name)->isInternal()) << name;
    }
    EXPECT_TRUE(defs.type("a")->isAbstract());

    LogCapture log;
    EXPECT_FALSE(defs.parse(R"({"e": {"abstract": "yes"}})"));
    EXPECT_TRUE(log.has(LogType::Error, qndError("expected boolean for 'abstract' in node type 'e', found string")));
}

TEST_F(QndDefine, OwnLayoutSortsInputsAndOutputsIgnoringCase)
{
    ASSERT_TRUE(defs.parse(R"({
        "kept": {"inputs": {"c": {"type": "real"}, "A": {"type": "real"}, "b": {"type": "real"}}},
        "sorted": {"inputs": {"c": {"type": "real"}, "A": {"type": "real"}, "b": {"type": "real"}},
                   "outputs": {"z": {"type": "real"}, "Y": {"type": "real"}}, "layout": ["c", "A"]}
    })"));
    EXPECT_EQ(inputNames(defs.type("kept")), (Names{"name", "A", "b", "c", "_libID", "_libPrefix"}));
    EXPECT_EQ(inputNames(defs.type("sorted")), (Names{"_libID", "_libPrefix", "A", "b", "c", "name"}));
    EXPECT_EQ(outputNames(defs.type("sorted")), (Names{"Y", "z"}));
    EXPECT_EQ(dumpLayout(defs.type("sorted")->layout()), "layout layout\n  input name\n  input c\n  input A\n");
    // "layout": null is no layout.
    ASSERT_TRUE(defs.parse(R"({"nulled": {"bases": ["texture"], "layout": null}})"));
    EXPECT_EQ(defs.type("nulled")->layout(), defs.type("texture")->layout());
}

TEST_F(QndDefine, LastBaseWithALayoutWins)
{
    ASSERT_TRUE(defs.parse(R"({
        "x": {"inputs": {"p": {"type": "real"}}, "layout": ["p"]},
        "y": {"inputs": {"q": {"type": "real"}}, "layout": ["q"]},
        "plain": {},
        "both": {"bases": ["x", "y", "plain"]},
        "child": {"bases": ["both"]}
    })"));
    // The stored list puts the nearest bases last: here "x".
    EXPECT_EQ(strings(defs.type("both")->bases()), (Names{"node", "plain", "y", "x"}));
    ifc::ILayout* const x = defs.type("x")->layout();
    ASSERT_NE(x, nullptr);
    EXPECT_NE(defs.type("y")->layout(), x);
    EXPECT_EQ(defs.type("both")->layout(), x);
    // A layout taken in this pass is passed on in turn.
    EXPECT_EQ(defs.type("child")->layout(), x);
    EXPECT_EQ(defs.type("plain")->layout(), nullptr);
}

TEST_F(QndDefine, GetBaseDefsIsDepthFirstAndListsEachOnce)
{
    ASSERT_TRUE(defs.parse(R"({"a": {}, "b": {"bases": ["a"]}, "c": {"bases": ["a"]}, "d": {"bases": ["b", "c"]}})"));
    tq::ds::Vector<ifc::INode*> list;
    QndParser::getBaseDefs(defs.scene, list, defs.type("d"));
    Names names;
    for (ifc::INode* def : list)
        names.push_back(def->type().buf());
    // The stored bases are "node", "c", "a", "b".
    EXPECT_EQ(names, (Names{"node", "c", "a", "b"}));
    QndParser::getBaseDefs(nullptr, list, defs.type("d"));
    QndParser::getBaseDefs(defs.scene, list, nullptr);
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(QndDefine, AFailingTypeLeavesTheDefinitionsUnchanged)
{
    Names const before = defs.defined();
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {R"({"a": {"bases": ["b"]}, "b": {"bases": ["a"]}})", "dependency cycle detected"},
        {R"({"a": {}, "b-c": {}})", "'b-c' is not a valid node type name"},
        {R"({"a": {}, "Texture": {}})", "failed to find or define node type 'Texture'"},
        {R"({"a": {}, "b": {"inputs": {"x": {"type": "huge"}}}})", "failed to parse node type 'b'"},
        {R"({"a": {"inputs": {"x": {"type": "int"}}}, "b": {"bases": ["a"], "inputs": {"x": {"type": "real"}}}})",
         "failed to extend def 'b' with definition 'a'"},
        {R"({"a": {"layout": ["nothing"]}})", "failed to parse 'layout' for node type 'a'"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        EXPECT_FALSE(defs.parse(c.text));
        EXPECT_TRUE(log.has(LogType::Error, qndError(c.message))) << log.dump();
        EXPECT_EQ(defs.defined(), before);
        EXPECT_EQ(defs.type("a"), nullptr);
        EXPECT_EQ(strings(defs.scene->nodeTypes()).size(), before.size());
    }
    // The scene still takes a good document afterwards.
    EXPECT_TRUE(defs.parse(R"({"a": {}})"));
}

} // namespace
