// The node handle: what an empty handle answers, and on a node of a real
// scene its identity, state, names, inputs, outputs and file paths.

#include "test_handle_node_support.h"

#include "quelt_sdk/svg/missing_icon.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/output.h"

#include <functional>
#include <utility>

namespace {

using namespace handle_node_test;

// ---- Empty handle -------------------------------------------------------------------------

struct EmptyRow {
    // Shown with a failed check, and it tells overloads apart, as in "input(index) const".
    char const* call;
    // Takes a non-const handle so that both overloads can be reached, the const one through
    // std::as_const. Turning the answer into text lets one table hold strings, numbers, flags,
    // handles and vectors.
    std::function<std::string(Node&)> run;
    // Written the way the said helpers print it: two quotes for an empty string, "empty handle",
    // "vector of 0", "null" and so on.
    std::string expected;
};

// Runs each method on a fresh empty handle and compares the printed answer. Afterwards it checks
// that the calls left no trace in the object counts, the argument node, the observer or the log.
TEST(HandleNodeEmpty, EveryMethodAnswersItsEmptyValue)
{
    using tq::quelt_sdk::NodeObserver;
    // A real node for the handle arguments, so that the empty handle is the
    // only reason for the empty answers.
    CoreScene scene;
    Node other = scene.make("xform", "other");
    // Fetched before the counts are taken, since looking up an input by name can itself create
    // one.
    Input otherInput = other.input(String("children"));
    NotingObserver noting;
    // The rows pass the observer through its interface type, while `noting` stays at hand to show
    // whether it was called.
    NodeObserver* observer = &noting;
    // A nonzero start value, so that nodeModify would be noticed even if it only cleared the
    // flags.
    tq::quelt_sdk::interfaces::ModifyFlags flags = 7;
    // The expected icon comes from the same constant the SDK holds, with the byte order mark taken
    // off. The next test checks what the icon contains.
    String const question = tq::quelt_sdk::s_missingSvgIcon.removeUtf8Bom();

    // Rows with [&] refer to the locals above and must not outlive them. Indices are written 0ull
    // because a plain 0 is also a null pointer constant and could match the String overload.
    // setDirty gives no answer of its own, so its row reads dirty afterwards. Two answers are not
    // plain empties: indexIn gives -1, as 0 would be a valid position, and svgIcon(false) gives
    // the placeholder icon where svgIcon(true) gives an empty string.
    std::vector<EmptyRow> const rows = {
        {"id", [](Node& n) { return said(n.id()); }, "''"},
        {"name", [](Node& n) { return said(n.name()); }, "''"},
        {"type", [](Node& n) { return said(n.type()); }, "''"},
        {"typeDesc", [](Node& n) { return said(n.typeDesc()); }, "''"},
        {"bases", [](Node& n) { return said(n.bases()); }, "list of 0"},
        {"isTypeOf(String)", [](Node& n) { return said(n.isTypeOf(String("node"))); }, "false"},
        {"isTypeOf(StringVector)", [](Node& n) { return said(n.isTypeOf(StringVector{String("node")})); }, "false"},
        {"isAbstract", [](Node& n) { return said(n.isAbstract()); }, "false"},
        {"isInternal", [](Node& n) { return said(n.isInternal()); }, "false"},
        {"convertTo", [](Node& n) { return saidHandle(n.convertTo(String("camera"))); }, "empty handle"},
        {"hash", [](Node& n) { return said(n.hash(StringVector())); }, "0"},
        {"dirty", [](Node& n) { return said(n.dirty(true)); }, "false"},
        {"setDirty", [](Node& n) { n.setDirty(true); return said(n.dirty(false)); }, "false"},
        {"scene", [](Node& n) { return saidHandle(n.scene(false)); }, "empty handle"},
        {"meta", [](Node& n) { return saidHandle(n.meta()); }, "empty handle"},
        {"subscribe", [&](Node& n) { return said(n.subscribe(observer)); }, "false"},
        {"unsubscribe", [&](Node& n) { return said(n.unsubscribe(observer)); }, "false"},
        {"unsubscribeAll", [](Node& n) { return said(n.unsubscribeAll()); }, "false"},
        {"displayName", [](Node& n) { return said(n.displayName()); }, "''"},
        {"setDisplayName", [](Node& n) { return said(n.setDisplayName(String("x"))); }, "false"},
        {"label", [](Node& n) { return said(n.label(String("en"))); }, "''"},
        {"help", [](Node& n) { return said(n.help(String("en"))); }, "''"},
        {"layout", [](Node& n) { return saidHandle(n.layout()); }, "empty handle"},
        {"inputCount", [](Node& n) { return said(n.inputCount()); }, "0"},
        {"hasInput(String)", [](Node& n) { return said(n.hasInput(String("name"), AttrType::Null)); }, "false"},
        {"hasInput(index)", [](Node& n) { return said(n.hasInput(0ull, AttrType::Null)); }, "false"},
        {"input(String)", [](Node& n) { return saidHandle(n.input(String("name"))); }, "empty handle"},
        {"input(String) const", [](Node& n) { return saidHandle(std::as_const(n).input(String("name"))); },
         "empty handle"},
        {"input(index)", [](Node& n) { return saidHandle(n.input(0ull)); }, "empty handle"},
        {"input(index) const", [](Node& n) { return saidHandle(std::as_const(n).input(0ull)); }, "empty handle"},
        {"operator[](String)", [](Node& n) { return saidHandle(n[String("name")]); }, "empty handle"},
        {"operator[](String) const", [](Node& n) { return saidHandle(std::as_const(n)[String("name")]); },
         "empty handle"},
        {"operator[](index)", [](Node& n) { return saidHandle(n[0ull]); }, "empty handle"},
        {"operator[](index) const", [](Node& n) { return saidHandle(std::as_const(n)[0ull]); }, "empty handle"},
        {"findInput", [](Node& n) { return saidHandle(n.findInput(String("name"))); }, "empty handle"},
        {"parseInputPath", [](Node& n) { return saidHandle(n.parseInputPath(String("a.name"))); }, "empty handle"},
        {"createInput", [](Node& n) { return saidHandle(n.createInput(String("v"), AttrType::Real)); }, "empty handle"},
        {"createArray", [](Node& n) { return saidHandle(n.createArray(String("v"), AttrType::Real)); }, "empty handle"},
        {"removeInput(String)", [](Node& n) { return said(n.removeInput(String("name"))); }, "false"},
        {"removeInput(index)", [](Node& n) { return said(n.removeInput(0ull)); }, "false"},
        {"removeLastInput", [](Node& n) { return said(n.removeLastInput()); }, "false"},
        {"clearInputs", [](Node& n) { return said(n.clearInputs()); }, "false"},
        {"inputs", [](Node& n) { return saidVector(n.inputs()); }, "vector of 0"},
        {"outputCount", [](Node& n) { return said(n.outputCount()); }, "0"},
        {"hasOutput(String)", [](Node& n) { return said(n.hasOutput(String("out"), AttrType::Null)); }, "false"},
        {"hasOutput(index)", [](Node& n) { return said(n.hasOutput(0ull, AttrType::Null)); }, "false"},
        {"output(String)", [](Node& n) { return saidHandle(n.output(String("out"))); }, "empty handle"},
        {"output(index)", [](Node& n) { return saidHandle(n.output(0ull)); }, "empty handle"},
        {"findOutput", [](Node& n) { return saidHandle(n.findOutput(String("out"))); }, "empty handle"},
        {"createOutput", [](Node& n) { return saidHandle(n.createOutput(String("out"), AttrType::Real)); },
         "empty handle"},
        {"removeOutput(String)", [](Node& n) { return said(n.removeOutput(String("out"))); }, "false"},
        {"removeOutput(index)", [](Node& n) { return said(n.removeOutput(0ull)); }, "false"},
        {"removeLastOutput", [](Node& n) { return said(n.removeLastOutput()); }, "false"},
        {"clearOutputs", [](Node& n) { return said(n.clearOutputs()); }, "false"},
        {"outputs", [](Node& n) { return saidVector(n.outputs()); }, "vector of 0"},
        {"isPath", [](Node& n) { return said(n.isPath()); }, "false"},
        {"asPath", [](Node& n) { return said(n.asPath()); }, "''"},
        {"setPath(path)", [](Node& n) { return said(n.setPath(String("/a/b.png"))); }, "false"},
        {"setPath(parts)", [](Node& n) { return said(n.setPath(String("/a"), String("b"), String(".png"))); }, "false"},
        {"children", [](Node& n) { return saidVector(n.children(-1)); }, "vector of 0"},
        {"indexIn", [&](Node& n) { return said(n.indexIn(other)); }, "-1"},
        {"parentTo", [&](Node& n) { return said(n.parentTo(other)); }, "false"},
        {"unparentFrom", [&](Node& n) { return said(n.unparentFrom(other)); }, "false"},
        {"dependencies", [](Node& n) { return saidVector(n.dependencies(true, true)); }, "vector of 0"},
        {"paths(String)", [](Node& n) { return saidVector(n.paths(String(), false)); }, "vector of 0"},
        {"paths(StringVector)", [](Node& n) { return saidVector(n.paths(StringVector(), false)); }, "vector of 0"},
        {"pathsTo(Node)", [&](Node& n) { return saidVector(n.pathsTo(other, false)); }, "vector of 0"},
        {"pathsTo(String)", [](Node& n) { return saidVector(n.pathsTo(String("other"), false)); }, "vector of 0"},
        {"firstPathTo(Node)", [&](Node& n) { return saidHandle(n.firstPathTo(other, false)); }, "empty handle"},
        {"firstPathTo(String)", [](Node& n) { return saidHandle(n.firstPathTo(String("other"), false)); },
         "empty handle"},
        {"libInfo", [](Node& n) { return saidHandle(n.libInfo()); }, "empty handle"},
        {"libPath", [](Node& n) { return said(n.libPath()); }, "''"},
        {"libID", [](Node& n) { return said(n.libID()); }, "''"},
        {"hasNodeInit", [](Node& n) { return said(n.hasNodeInit()); }, "false"},
        {"hasNodePrep", [](Node& n) { return said(n.hasNodePrep()); }, "false"},
        {"hasNodeEval", [](Node& n) { return said(n.hasNodeEval()); }, "false"},
        {"hasNodeModify", [](Node& n) { return said(n.hasNodeModify()); }, "false"},
        {"hasNodeChanged", [](Node& n) { return said(n.hasNodeChanged()); }, "false"},
        {"hasNodeFree", [](Node& n) { return said(n.hasNodeFree()); }, "false"},
        {"nodePrep", [](Node& n) { return said(n.nodePrep()); }, "false"},
        {"nodeModify", [&](Node& n) { return said(n.nodeModify(&flags, other)); }, "false"},
        {"nodeChanged", [&](Node& n) { return said(n.nodeChanged(otherInput)); }, "false"},
        {"data", [](Node& n) { return said(n.data()); }, "null"},
        {"svgIcon(true)", [](Node& n) { return said(n.svgIcon(true)); }, "''"},
        {"svgIcon(false)", [](Node& n) { return said(n.svgIcon(false)); }, said(question)},
        {"renderSvg", [](Node& n) { return saidHandle(n.renderSvg(16, 16, 0u, false)); }, "empty handle"},
        {"htmlHelp", [](Node& n) { return said(n.htmlHelp(true, String("en"))); }, "''"},
        {"checkMesh", [](Node& n) { return said(n.checkMesh()); }, "''"},
        {"pointCloudCount", [](Node& n) { return said(n.pointCloudCount()); }, "0"},
        {"pointCloud", [](Node& n) { return said(n.pointCloud(0.5, -1)); }, "no buffer"},
        {"serialize", [](Node& n) { return said(n.serialize(true, true)); }, "''"},
        {"clone", [](Node& n) { return saidHandle(n.clone(true)); }, "empty handle"},
    };

    // Taken after the setup, which made a node and its inputs, so any later difference comes from
    // the rows alone.
    long long const nodes = Node::instanceCount();
    long long const inputs = impl_inputInstanceCount();
    long long const outputs = impl_outputInstanceCount();
    unsigned long long const otherInputs = other.get()->inputCount();
    // Starts listening only now, so messages from building the scene do not count.
    LogCapture log;
    for (EmptyRow const& row : rows) {
        // A new handle for each row, so no call can depend on what an earlier one did.
        Node empty;
        EXPECT_EQ(row.run(empty), row.expected) << row.call;
        // A method such as createInput must not fill the handle it is called on.
        EXPECT_FALSE(empty) << row.call;
    }
    // Nothing was made, changed or reported on the way.
    EXPECT_EQ(Node::instanceCount(), nodes);
    // Catches an input made for a node that does not exist, which input(String) does on a real
    // node when the name is missing.
    EXPECT_EQ(impl_inputInstanceCount(), inputs);
    EXPECT_EQ(impl_outputInstanceCount(), outputs);
    // Asked on the internal node directly. `other` is an argument of parentTo and unparentFrom,
    // and a call on an empty handle must not change it.
    EXPECT_EQ(other.get()->inputCount(), otherInputs);
    EXPECT_EQ(flags, 7u);
    // Neither subscribe nor any later row may have reached the observer.
    EXPECT_TRUE(noting.calls.empty());
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST(HandleNodeEmpty, QuestionMarkIconIsTheGreyDocumentWithoutByteOrderMark)
{
    std::string const icon = str(Node().svgIcon(false));
    // rfind with position 0 looks only at the start, which makes it a starts-with test: 0 means
    // the prefix is there, npos that it is not. The three bytes are the UTF-8 byte order mark.
    EXPECT_NE(icon.rfind("\xEF\xBB\xBF", 0), 0u);
    // An XML declaration is valid only as the very first thing in a document, so nothing may come
    // before it.
    EXPECT_EQ(icon.rfind("<?xml", 0), 0u);
    // Colour and width identify the icon without repeating its whole text here.
    EXPECT_NE(icon.find("#B6B6B6"), std::string::npos);
    EXPECT_NE(icon.find("width=\"288\""), std::string::npos);
}

// ---- A node of a real scene ---------------------------------------------------------------

struct HandleNode : ::testing::Test {
    // The fixture is built anew for each test, so node names can be reused and no test sees the
    // nodes of another.
    CoreScene scene;
};

TEST_F(HandleNode, InstanceCountFollowsTheInternalNodes)
{
    // The counter covers all internal nodes, including any the scene made itself, so the test
    // works with the difference and not with a fixed number.
    long long const before = Node::instanceCount();
    Node made = scene.make("camera", "cam");
    EXPECT_EQ(Node::instanceCount(), before + 1);
    // Handles add references, not nodes.
    Node copy = made;
    EXPECT_EQ(Node::instanceCount(), before + 1);
    EXPECT_EQ(copy, made);
}

TEST_F(HandleNode, IdentityAndTypeOfACoreNode)
{
    // A type with several levels above it, which lets the checks below tell the type itself from
    // its bases.
    Node node = scene.make("outputImagePath", "out");
    EXPECT_EQ(str(node.id()), "out");
    EXPECT_EQ(str(node.name()), "out");
    EXPECT_EQ(str(node.type()), "outputImagePath");
    // Only the beginning is compared: the type's name and the opening bracket. The text inside the
    // brackets is left open.
    EXPECT_EQ(str(node.typeDesc()).rfind("outputImagePath [", 0), 0u) << str(node.typeDesc());
    // The question also reaches the bases: the node's type is outputImagePath, yet it counts as a
    // path.
    EXPECT_TRUE(node.isTypeOf(String("path")));
    EXPECT_FALSE(node.isTypeOf(String("camera")));
    // With a list, one match is enough. Here camera fails and the base outputPath fits; in the
    // next check neither name does.
    EXPECT_TRUE(node.isTypeOf(StringVector{String("camera"), String("outputPath")}));
    EXPECT_FALSE(node.isTypeOf(StringVector{String("camera"), String("xform")}));
    EXPECT_FALSE(node.isAbstract());
    EXPECT_FALSE(node.isInternal());
    EXPECT_TRUE(node.bases().contains(String("outputPath")));

    Node global = scene.make("global", "g");
    // The counterpart to the check above, so isInternal is seen to give both answers.
    EXPECT_TRUE(global.isInternal());
}

TEST_F(HandleNode, SceneMetaAndHash)
{
    Node node = scene.make("camera", "cam");
    // Read before the handle is made. The count belongs to the implementation class, hence the
    // cast from the interface.
    uint32_t const sceneRefs = static_cast<impl::Scene*>(scene.get())->refCount();
    {
        // The handle lives in a block of its own so that its release can be checked right after.
        // It must add exactly one reference and give it back, or the scene would leak or be
        // destroyed too early.
        tq::quelt_sdk::Scene owner = node.scene(false);
        EXPECT_EQ(owner.get(), scene.get());
        EXPECT_EQ(static_cast<impl::Scene*>(scene.get())->refCount(), sceneRefs + 1);
    }
    EXPECT_EQ(static_cast<impl::Scene*>(scene.get())->refCount(), sceneRefs);

    Input meta = node.meta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta.get()->type(), AttrType::Object);
    // Asking again returns the same object, so what a caller stores in the meta input is still
    // there at the next call.
    EXPECT_EQ(node.meta(), meta);

    EXPECT_NE(node.hash(StringVector()), 0u);
    // With the node's own type in the list the hash is 0, whereas an empty list gives a nonzero
    // one. A 0 therefore does not mean that the handle is empty.
    EXPECT_EQ(node.hash(StringVector{String("camera")}), 0u);

    // Sets both states in turn, so the result does not depend on whether a new node starts dirty.
    node.setDirty(false);
    EXPECT_FALSE(node.dirty(false));
    node.setDirty(true);
    EXPECT_TRUE(node.dirty(false));
}

TEST_F(HandleNode, DisplayNameLabelHelpAndLayout)
{
    Node node = scene.make("xform", "x1");
    // Before a display name is set, the node's name serves as the answer.
    EXPECT_EQ(str(node.displayName()), "x1");
    // Spaces around the text are cut off, so "  Table  " reads back as "Table".
    EXPECT_TRUE(node.setDisplayName(String("  Table  ")));
    EXPECT_EQ(str(node.displayName()), "Table");
    // The label belongs to the type and stays "Transform", whatever display name the node was
    // given.
    EXPECT_EQ(str(node.label(String("en"))), "Transform");
    EXPECT_NE(str(node.help(String("en"))).find("children"), std::string::npos);
    EXPECT_EQ(node.layout().get(), node.get()->layout());

    // Without a "name" input the node says so and refuses.
    ASSERT_TRUE(node.removeInput(String("name")));
    LogCapture log;
    // Setting the display name needs the "name" input, and unlike input(String) this call does not
    // create it. The caller sees false, and the log names the input, type and node.
    EXPECT_FALSE(node.setDisplayName(String("Other")));
    EXPECT_TRUE(log.has(LogType::Error, "Input 'name' not found in 'xform' node 'x1'.")) << log.dump();
}

TEST_F(HandleNode, InputsByNameIgnoreCaseAndAMissingOneIsMadeUntyped)
{
    Node node = scene.make("camera", "cam");
    // The base for the checks on growth below.
    unsigned long long const count = node.inputCount();
    ASSERT_GT(count, 0u);

    Input name = node.input(String("name"));
    ASSERT_TRUE(name);
    // Handle equality goes by object, so this shows that the other spelling found the very same
    // input and not a second one.
    EXPECT_EQ(node.input(String("NAME")), name);
    EXPECT_EQ(std::as_const(node)[String("Name")], name);
    EXPECT_EQ(node.findInput(String("nAmE")), name);
    EXPECT_TRUE(node.hasInput(String("NAME"), AttrType::String));
    // The input exists but holds a string. The type is part of the question, and a wrong one gives
    // false.
    EXPECT_FALSE(node.hasInput(String("name"), AttrType::Real));

    // findInput never makes one.
    EXPECT_FALSE(node.findInput(String("nope")));
    EXPECT_EQ(node.inputCount(), count);

    LogCapture log;
    // A missing name is not an empty result here: the node gains an input of type Null and an
    // error is logged. A misspelt name therefore changes the node; findInput is the call for just
    // looking.
    Input made = node[String("nope")];
    ASSERT_TRUE(made);
    EXPECT_EQ(made.get()->type(), AttrType::Null);
    EXPECT_EQ(str(made.get()->name()), "nope");
    EXPECT_EQ(node.inputCount(), count + 1);
    EXPECT_TRUE(log.has(LogType::Error, "Input 'nope' not found in 'camera' node 'cam'.")) << log.dump();

    // The const form makes one just the same.
    Input constMade = std::as_const(node).input(String("nope2"));
    ASSERT_TRUE(constMade);
    // Const applies to the handle and not to the node behind it, so the count grows a second time.
    EXPECT_EQ(node.inputCount(), count + 2);
}

TEST_F(HandleNode, InputsByIndex)
{
    Node node = scene.make("camera", "cam");
    unsigned long long const count = node.inputCount();
    EXPECT_EQ(node.input(0ull).get(), node.get()->inputAt(0));
    // The last valid index is one below the count.
    EXPECT_EQ(std::as_const(node)[count - 1].get(), node.get()->inputAt(count - 1));
    // AttrType::Null asks for an input of any type.
    EXPECT_TRUE(node.hasInput(count - 1, AttrType::Null));
    EXPECT_FALSE(node.hasInput(count, AttrType::Null));

    LogCapture log;
    // Unlike a missing name, an index past the end creates nothing: the handle comes back empty
    // and only the error is logged.
    EXPECT_FALSE(node[count]);
    // Index and count are the same number in this message because the first invalid index is
    // tried.
    EXPECT_TRUE(log.has(LogType::Error, "Input index " + std::to_string(count) + " out of range (" +
                                            std::to_string(count) + ") for 'camera' node 'cam'."))
        << log.dump();
}

TEST_F(HandleNode, InputsListsTheNodesInputsInOrder)
{
    Node node = scene.make("xform", "x");
    // Removes the inputs the type brings along, so that the list below holds only the three made
    // here.
    ASSERT_TRUE(node.clearInputs());
    EXPECT_TRUE(node.inputs().empty());

    Input a = node.createInput(String("a"), AttrType::Real);
    Input b = node.createArray(String("b"), AttrType::Node);
    Input c = node.createInput(String("c"), AttrType::String);
    ASSERT_TRUE(a && b && c);
    // The array is of type Array itself; the Node given to createArray describes its elements.
    EXPECT_EQ(b.get()->type(), AttrType::Array);

    InputVector const list = node.inputs();
    // Must stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(list[2], c);
}

TEST_F(HandleNode, RemovedInputLivesWhileAHandleKeepsIt)
{
    Node node = scene.make("xform", "x");
    // Taken before the input is made, so it is also the number that must be reached again at the
    // end.
    long long const before = impl_inputInstanceCount();
    {
        Input kept = node.createInput(String("extra"), AttrType::Real);
        ASSERT_TRUE(kept);
        EXPECT_EQ(impl_inputInstanceCount(), before + 1);
        // Removal ignores case too. It only detaches the input from the node; the object stays
        // while `kept` refers to it.
        ASSERT_TRUE(node.removeInput(String("EXTRA")));
        EXPECT_FALSE(node.findInput(String("extra")));
        // Still one more than before, although the node no longer finds the input: the handle now
        // holds it alone.
        EXPECT_EQ(impl_inputInstanceCount(), before + 1);
        EXPECT_EQ(str(kept.get()->name()), "extra");
    }
    // The handle ended with the block, and with it went the last reference.
    EXPECT_EQ(impl_inputInstanceCount(), before);

    unsigned long long const count = node.inputCount();
    EXPECT_TRUE(node.removeInput(0ull));
    EXPECT_TRUE(node.removeLastInput());
    // One input was taken from the front and one from the end.
    EXPECT_EQ(node.inputCount(), count - 2);
    EXPECT_FALSE(node.removeInput(String("noSuchInput")));
}

TEST_F(HandleNode, InputPaths)
{
    Node node = scene.make("xform", "x");
    // A new element is needed first, because "steps[0]" has nothing to refer to in an empty array.
    ASSERT_TRUE(node.input(String("steps")).get()->appendElement());
    // The path starts with the node's name, "x", while findInput below takes the same path without
    // it. Both lead to the same object.
    Input time = node.parseInputPath(String("x.steps[0].time"));
    ASSERT_TRUE(time);
    EXPECT_EQ(str(time.get()->name()), "time");
    EXPECT_EQ(node.findInput(String("steps[0].time")), time);
    // A path that breaks off at its last part gives an empty handle, and findInput makes nothing
    // for it.
    EXPECT_FALSE(node.findInput(String("steps[0].nothing")));
}

TEST_F(HandleNode, Outputs)
{
    Node node = scene.make("camera", "cam");
    // A camera has no outputs to begin with, so the indices below count only those made here.
    EXPECT_EQ(node.outputCount(), 0u);
    EXPECT_TRUE(node.outputs().empty());

    Output first = node.createOutput(String("outValue"), AttrType::Real);
    Output second = node.createOutput(String("outColor"), AttrType::Rgba);
    ASSERT_TRUE(first && second);
    // Creating an output whose name and type already exist returns the existing one, so the list
    // still holds two entries.
    EXPECT_EQ(node.createOutput(String("outValue"), AttrType::Real), first);
    EXPECT_EQ(node.output(String("OUTVALUE")), first);
    EXPECT_EQ(node.output(1ull), second);
    EXPECT_EQ(node.findOutput(String("outColor")), second);
    EXPECT_TRUE(node.hasOutput(String("outvalue"), AttrType::Real));
    // The name fits in any case, but the output is Real and not Int.
    EXPECT_FALSE(node.hasOutput(String("outvalue"), AttrType::Int));
    EXPECT_TRUE(node.hasOutput(1ull, AttrType::Null));
    // Indices start at 0, so with two outputs the index 2 is the first invalid one.
    EXPECT_FALSE(node.hasOutput(2ull, AttrType::Null));

    OutputVector const list = node.outputs();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], second);

    LogCapture log;
    // A node cannot be the type of an output, so this creates nothing.
    EXPECT_FALSE(node.createOutput(String("outNode"), AttrType::Node));
    // A missing output is never made up, in contrast to a missing input: the handle stays empty
    // and the error is logged.
    EXPECT_FALSE(node.output(String("missing")));
    EXPECT_FALSE(node.output(5ull));
    EXPECT_FALSE(node.findOutput(String("missing")));
    EXPECT_TRUE(log.has(LogType::Error, "Output 'missing' not found in 'camera' node 'cam'.")) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "Output index 5 out of range (2) for 'camera' node 'cam'.")) << log.dump();
    // None of the four failed calls above has added an output.
    EXPECT_EQ(node.outputCount(), 2u);

    long long const outputs = impl_outputInstanceCount();
    EXPECT_TRUE(node.removeOutput(String("outvalue")));
    EXPECT_EQ(impl_outputInstanceCount(), outputs); // the handles still hold it
    // outColor has moved from index 1 to 0, since the first output was removed.
    EXPECT_TRUE(node.removeOutput(0ull));
    // Nothing is left to remove, which counts as failure, while clearOutputs below succeeds on a
    // node that is already empty.
    EXPECT_FALSE(node.removeLastOutput());
    EXPECT_EQ(node.outputCount(), 0u);
    EXPECT_TRUE(node.clearOutputs());
}

TEST_F(HandleNode, FilePathNodes)
{
    Node path = scene.make("inputImagePath", "img");
    EXPECT_TRUE(path.isPath());
    ASSERT_TRUE(path.setPath(String("/textures/wood.png")));
    EXPECT_EQ(str(path.asPath()), "/textures/wood.png");
    // The parts are folder, name and extension. The slash after "/maps" is added, but the dot has
    // to come with the extension.
    ASSERT_TRUE(path.setPath(String("/maps"), String("stone"), String(".exr")));
    EXPECT_EQ(str(path.asPath()), "/maps/stone.exr");

    Node camera = scene.make("camera", "cam");
    EXPECT_FALSE(camera.isPath());
    LogCapture log;
    // A node that is not a path answers with an empty string like an empty handle does, but it
    // also logs an error, where the empty handle stays silent.
    EXPECT_TRUE(camera.asPath().isEmpty());
    EXPECT_TRUE(log.has(LogType::Error, "Cannot read node 'cam' as a path.")) << log.dump();
}

} // namespace
