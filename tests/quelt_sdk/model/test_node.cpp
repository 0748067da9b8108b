// The internal node's record: counting, attribute names, creation, look-up
// and removal of inputs and outputs, layout, and destruction.

#include "tests/quelt_sdk/node_test_support.h"

#include <gtest/gtest.h>

namespace node_test {
namespace {

// Members are destroyed in reverse order, so the log capture ends before the node is released.
// Messages from the node's destruction therefore do not reach this capture.
class NodeTest : public ::testing::Test {
protected:
    Owned<impl::Node> node{new impl::Node(nullptr, String("material"), String("mat"))};
    LogCapture log;
};

// ---- Counting --------------------------------------------------------------------------------

TEST(NodeCounting, NewNodeHoldsOneReferenceAndCountsAsLive)
{
    // The counter covers nodes outside this test too, so the checks compare with a starting value
    // instead of expecting 0 and 2.
    long long const before = impl_nodeInstanceCount();
    auto* typed = new impl::Node(nullptr, String("checker"), String("c1"));
    auto* empty = new impl::Node();
    EXPECT_EQ(typed->refCount(), 1);
    EXPECT_EQ(empty->refCount(), 1);
    EXPECT_EQ(impl_nodeInstanceCount(), before + 2);
    EXPECT_TRUE(empty->m_type.isEmpty());
    EXPECT_TRUE(empty->m_name.isEmpty());
    EXPECT_EQ(empty->scene(false), nullptr);
    typed->decRef();
    empty->decRef();
    EXPECT_EQ(impl_nodeInstanceCount(), before);
}

TEST(NodeCounting, SceneOfTheNodePrefersTheLocalOneOnlyWhenAsked)
{
    Owned<impl::Node> node(new impl::Node());
    // Made-up addresses serve as scenes because the test compares the pointers and does not follow
    // them.
    auto* global = reinterpret_cast<ifc::IScene*>(0x1000);
    auto* local = reinterpret_cast<ifc::IScene*>(0x2000);
    node->setGlobalScene(global);
    // No local scene is set yet, so asking for the local one falls back to the global one.
    EXPECT_EQ(node->scene(true), global);
    node->setLocalScene(local);
    EXPECT_EQ(node->scene(true), local);
    // Passing false skips the local scene even though one is set.
    EXPECT_EQ(node->scene(false), global);
    // Both are cleared before the node is released, so its destruction cannot meet the made-up
    // addresses.
    node->setGlobalScene(nullptr);
    node->setLocalScene(nullptr);
}

// ---- Names ----------------------------------------------------------------------------------

TEST_F(NodeTest, IllegalAttributeNamesAreRefusedWithTheNameFirst)
{
    // A leading digit, a hyphen and an empty name. For the empty one the expected message has two
    // spaces in a row, since nothing stands between the words around the name.
    for (char const* name : {"1abc", "a-b", ""}) {
        log.clear();
        tq::logNewLine();
        EXPECT_EQ(node->createInput(String(name), AttrType::Real), nullptr) << name;
        std::string const message = std::string("Cannot create illegally-named ") + name + " 'Input' on node mat.";
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
    }
    tq::logNewLine();
    EXPECT_EQ(node->createOutput(String("bad name"), AttrType::Real), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create illegally-named bad name 'Output' on node mat."));
    // A refused name must leave no half-made entry behind in either list.
    EXPECT_EQ(node->inputCount(), 0u);
    EXPECT_EQ(node->outputCount(), 0u);

    // A leading underscore is legal, unlike a leading digit.
    EXPECT_NE(node->createInput(String("_private"), AttrType::Int), nullptr);
}

// ---- Creation and re-creation ------------------------------------------------------------------

TEST_F(NodeTest, ANewInputBelongsToTheNodeAndIsAppended)
{
    ifc::IInput* roughness = node->createInput(String("roughness"), AttrType::Real);
    ifc::IInput* layers = node->createArray(String("layers"), AttrType::Object);
    ASSERT_NE(roughness, nullptr);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(roughness->node(), node.get());
    EXPECT_EQ(str(roughness->path()), "mat.roughness");
    EXPECT_TRUE(layers->isArray(AttrType::Object));
    // Indices follow the order of creation.
    EXPECT_EQ(node->inputAt(0), roughness);
    EXPECT_EQ(node->inputAt(1), layers);
    EXPECT_TRUE(node->m_dirty);
    // The one reference is the node's own. The pointer that createInput returns is borrowed, so a
    // caller who wants to outlive the node's hold must take a reference.
    EXPECT_EQ(asInput(roughness)->refCount(), 1u);
}

// One attempt to create an input under a name already taken. The input it should return stands
// beside it in the pair, since that pointer exists only once the test has run its setup.
struct Recreate {
    char const* what;
    std::function<ifc::IInput*(impl::Node&)> create;
    char const* warning; // empty: none
};

TEST_F(NodeTest, RecreatingAnInputReturnsTheExistingOneWarningOnAnotherKind)
{
    ifc::IInput* color = node->createInput(String("Color"), AttrType::Rgba);
    ifc::IInput* items = node->createArray(String("items"), AttrType::Real);
    ifc::IInput* points = node->createInput(String("points"), AttrType::Buffer);
    // Names match in any case, but a message shows the name as first created: asking for "color"
    // as Real warns about mat.Color. The buffer row calls checkExistingInput directly because it
    // needs a data type as well; "points" was made without one, so its side of the message reads
    // Null[].
    std::vector<std::pair<Recreate, ifc::IInput*>> const cases = {
        {{"same kind, other case", [](impl::Node& n) { return n.createInput(String("color"), AttrType::Rgba); }, ""},
         color},
        {{"other type", [](impl::Node& n) { return n.createInput(String("color"), AttrType::Real); },
          "Cannot re-create Rgba input mat.Color as Real."},
         color},
        {{"array of other element", [](impl::Node& n) { return n.createArray(String("items"), AttrType::Int); },
          "Cannot re-create Real[] input mat.items as Int[]."},
         items},
        {{"same array", [](impl::Node& n) { return n.createArray(String("ITEMS"), AttrType::Real); }, ""}, items},
        {{"buffer of a data type",
          [](impl::Node& n) { return n.checkExistingInput(String("points"), AttrType::Buffer, AttrType::Null, DataType::Float); },
          "Cannot re-create Null[] input mat.points as Float[]."},
         points},
    };
    // Whether or not a warning is due, the same existing pointer must come back, so a caller
    // cannot tell a mismatch from the result being null.
    for (auto const& [c, expected] : cases) {
        log.clear();
        tq::logNewLine();
        EXPECT_EQ(c.create(*node.get()), expected) << c.what;
        // Tests the first character: an empty string starts with its terminator, which is zero,
        // and so takes the branch that expects no warning.
        if (*c.warning)
            EXPECT_TRUE(log.has(LogType::Warning, c.warning)) << c.what << "\n" << log.dump();
        else
            EXPECT_EQ(log.count(LogType::Warning), 0u) << c.what << "\n" << log.dump();
    }
    // Still the three inputs made at the start; none of the calls in the table added one.
    EXPECT_EQ(node->inputCount(), 3u);
}

TEST_F(NodeTest, OutputsOfValueTypesAndBufferOutputsByDataType)
{
    ifc::IOutput* out = node->createOutput(String("outColor"), AttrType::Rgba);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->node(), node.get());
    EXPECT_EQ(str(out->path()), "mat.outColor");

    // These types are refused when passed as an attribute type. A buffer output is made through
    // the overload taking a data type, as below.
    for (AttrType refused : {AttrType::Node, AttrType::Buffer, AttrType::Array, AttrType::Object}) {
        log.clear();
        tq::logNewLine();
        EXPECT_EQ(node->createOutput(String("other"), refused), nullptr);
        std::string const message = std::string("Cannot create output other '") + impl::attrTypeName(refused) +
                                    "' (type not supported for output).";
        EXPECT_TRUE(log.has(LogType::Error, message)) << log.dump();
    }

    ifc::IOutput* points = node->createOutput(String("points"), DataType::Pos3f);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->type(), AttrType::Buffer);
    EXPECT_TRUE(points->isBuffer(DataType::Pos3f));
    // The same data type under a name in other case finds the existing output.
    EXPECT_EQ(node->createOutput(String("POINTS"), DataType::Pos3f), points);

    log.clear();
    tq::logNewLine();
    // As with inputs, the existing output is returned with its type kept, and the mismatch is only
    // a warning.
    EXPECT_EQ(node->createOutput(String("outcolor"), AttrType::Real), out);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot re-create Rgba output mat.outColor as Real."));
    EXPECT_EQ(node->outputCount(), 2u);
}

// ---- Look-up ------------------------------------------------------------------------------------

TEST_F(NodeTest, InputNamedMakesAMissingInputAfterTheNotFoundError)
{
    // A look-up that fails still changes the node: it logs the error, then adds an input of type
    // Null under that name. The next look-up finds it, again ignoring case.
    ifc::IInput* made = node->inputNamed(String("extra"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type(), AttrType::Null);
    EXPECT_TRUE(log.has(LogType::Error, "Input 'extra' not found in 'material' node 'mat'."));
    EXPECT_EQ(node->inputNamed(String("EXTRA")), made);

    log.clear();
    tq::logNewLine();
    // An illegal name fails twice, first in the look-up and then in the creation that follows it,
    // so both errors are logged and the result is null.
    EXPECT_EQ(node->inputNamed(String("no way")), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Input 'no way' not found in 'material' node 'mat'."));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create illegally-named no way 'Input' on node mat."));

    log.clear();
    tq::logNewLine();
    // Outputs differ from inputs here: a missing one is reported but not made, and the count stays
    // 0.
    EXPECT_EQ(node->outputNamed(String("missing")), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Output 'missing' not found in 'material' node 'mat'."));
    EXPECT_EQ(node->outputCount(), 0u);
}

TEST_F(NodeTest, NamesMatchIgnoringCaseAndIndicesAreChecked)
{
    for (char const* name : {"a", "b", "c", "d", "e"})
        node->createInput(String(name), AttrType::Int);
    // AttrType::Null as the wanted type matches any type: the input is an Int, and both Null and
    // Int find it while Real does not.
    EXPECT_TRUE(node->hasInputNamed(String("A"), AttrType::Null));
    EXPECT_TRUE(node->hasInputNamed(String("a"), AttrType::Int));
    EXPECT_FALSE(node->hasInputNamed(String("a"), AttrType::Real));
    EXPECT_TRUE(node->hasInputAt(4, AttrType::Null));
    EXPECT_FALSE(node->hasInputAt(5, AttrType::Null));
    EXPECT_FALSE(node->hasInputAt(0, AttrType::Real));

    // Five inputs give the valid indices 0 to 4. The number in brackets in the message is the
    // count, not the last index.
    EXPECT_EQ(node->inputAt(7), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Input index 7 out of range (5) for 'material' node 'mat'."));
}

TEST_F(NodeTest, MetaIsMadeOnceAndNeverByMetaNoCreate)
{
    EXPECT_EQ(node->metaNoCreate(), nullptr);
    EXPECT_EQ(node->inputCount(), 0u);
    ifc::IInput* meta = node->meta();
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->isObject());
    EXPECT_EQ(node->meta(), meta);
    EXPECT_EQ(node->metaNoCreate(), meta);
    // The metadata object takes a place among the node's ordinary inputs, so the first call to
    // meta raises the input count from 0 to 1.
    EXPECT_EQ(node->inputCount(), 1u);
}

// ---- Removal ------------------------------------------------------------------------------------

TEST_F(NodeTest, RemovalOnAnEmptyNode)
{
    // Removing by index logs an error when the index is out of range, even on an empty node.
    EXPECT_FALSE(node->removeInputAt(0));
    EXPECT_TRUE(log.has(LogType::Error, "Input index 0 out of range (0) for 'material' node 'mat'."));
    log.clear();
    tq::logNewLine();
    // Removing the last entry of an empty list returns false, while clearing one returns true
    // because the list ends up empty as asked. Neither logs anything.
    EXPECT_FALSE(node->removeLastInput());
    EXPECT_TRUE(node->clearInputs());
    EXPECT_FALSE(node->removeLastOutput());
    EXPECT_TRUE(node->clearOutputs());
    EXPECT_TRUE(log.empty()) << log.dump();
    EXPECT_FALSE(node->removeOutputNamed(String("x")));
    EXPECT_TRUE(log.has(LogType::Error, "Output 'x' not found in 'material' node 'mat'."));
}

TEST_F(NodeTest, RemovingAnInputReleasesTheNodesReferenceOnly)
{
    ifc::IInput* kept = node->createInput(String("kept"), AttrType::Real);
    node->createInput(String("gone"), AttrType::Real);
    node->createInput(String("last"), AttrType::Real);
    tq::quelt_sdk::Input handle(kept);
    // Taken with three inputs alive, one of them also held by the handle, so the checks below show
    // which removal destroys an input.
    long long const live = impl_inputInstanceCount();

    EXPECT_TRUE(node->removeInputNamed(String("KEPT")));
    EXPECT_EQ(impl_inputInstanceCount(), live); // the handle keeps it
    // The count fell from two to one: the node gave up its reference and the handle's remains.
    EXPECT_EQ(asInput(kept)->refCount(), 1u);
    EXPECT_TRUE(node->removeInputNamed(String("gone")));
    // Nothing else held this input, so removing it destroyed it at once.
    EXPECT_EQ(impl_inputInstanceCount(), live - 1);
    EXPECT_EQ(node->inputCount(), 1u);
    EXPECT_TRUE(node->removeLastInput());
    EXPECT_EQ(node->inputCount(), 0u);

    ifc::IOutput* out = node->createOutput(String("out"), AttrType::Real);
    tq::quelt_sdk::Output outHandle(out);
    EXPECT_TRUE(node->removeOutputAt(0));
    // Reading the name after the removal shows that the handle keeps the output alive as well.
    EXPECT_EQ(outHandle.get()->name(), String("out"));
}

TEST_F(NodeTest, ClearInputsRemovesOneByOne)
{
    for (char const* name : {"a", "b", "c"})
        node->createInput(String(name), AttrType::Int);
    node->createOutput(String("o1"), AttrType::Int);
    node->createOutput(String("o2"), AttrType::Int);
    EXPECT_TRUE(node->clearInputs());
    EXPECT_TRUE(node->clearOutputs());
    EXPECT_EQ(node->inputCount(), 0u);
    EXPECT_EQ(node->outputCount(), 0u);
}

// ---- Layout ----------------------------------------------------------------------------------------

class CountedLayout final : public ifc::ILayout {
public:
    // Starts at 0, not 1, so the first setLayout brings it to 1 and the node is the sole owner.
    int refs = 0;
    // Points to a flag outside the object. The layout lives on the stack and cannot delete itself,
    // so reaching zero is recorded instead.
    bool* destroyed;
    explicit CountedLayout(bool* flag) : destroyed(flag) {}
    void incRef() override { ++refs; }
    void decRef() override
    {
        if (--refs == 0)
            *destroyed = true;
    }
    // The remaining overrides give fixed answers to satisfy the interface; the test checks none of
    // them.
    tq::quelt_sdk::LayoutType type() const override { return tq::quelt_sdk::LayoutType::Layout; }
    String name() const override { return String(); }
    String path() const override { return String(); }
    String label(String) const override { return String(); }
    bool expand() const override { return false; }
    AttrType attrType() const override { return AttrType::Null; }
    AttrType arrayType() const override { return AttrType::Null; }
    unsigned long long layoutCount() const override { return 0; }
    ifc::ILayout* layout(unsigned long long) const override { return nullptr; }
    bool isInvalid() const override { return false; }
    bool isLayout() const override { return true; }
    bool isHeader() const override { return false; }
    bool isInput() const override { return false; }
    bool isObject() const override { return false; }
    bool isObjectArray() const override { return false; }
    bool isSeparator() const override { return false; }
};

TEST(NodeLayout, SettingTheSameLayoutKeepsItAliveAndTheNodeReleasesIt)
{
    bool destroyed = false;
    CountedLayout layout(&destroyed);
    {
        // The inner scope ends the node's life while the layout still exists, so its release can
        // be checked afterwards.
        Owned<impl::Node> node(new impl::Node());
        node->setLayout(&layout);
        EXPECT_EQ(layout.refs, 1);
        // Order matters when the old and new layout are the same. Releasing first would take the
        // count from 1 to 0 and set the flag, although taking the reference afterwards would bring
        // it back to 1.
        node->setLayout(&layout);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(layout.refs, 1);
        EXPECT_EQ(node->layout(), &layout);
    }
    EXPECT_TRUE(destroyed);
}

// ---- Destruction ------------------------------------------------------------------------------------

struct FreeRecord {
    // Shared by the whole process, so a test clears it before use.
    static inline std::vector<std::string> calls;
    // The callback receives the address of the data pointer, so it can reset the node's own
    // pointer after freeing what it refers to.
    static bool freeAndClear(ifc::INode* node, void** data)
    {
        // Records the quiet flag as it stands during the call, which is the only moment the test
        // can observe it.
        calls.push_back("free:" + str(node->name()) + (static_cast<impl::Node*>(node)->m_quiet ? ":quiet" : ""));
        delete static_cast<int*>(*data);
        *data = nullptr;
        return true;
    }
    // Reports success like freeAndClear but leaves the pointer set. The leak report therefore
    // rests on the pointer left behind, not on the returned value.
    static bool freeAndForget(ifc::INode*, void**)
    {
        calls.push_back("forget");
        return true;
    }
};

TEST(NodeDestruction, FreeRunsQuietAndDataLeftBehindIsReported)
{
    LogCapture log;
    FreeRecord::calls.clear();
    auto* tidy = new impl::Node(nullptr, String("t"), String("tidy"));
    tidy->m_data = new int(5);
    tidy->m_nodeFreeProc = &FreeRecord::freeAndClear;
    tidy->decRef();
    // Comparing the whole list also proves that the callback ran exactly once.
    EXPECT_EQ(FreeRecord::calls, std::vector<std::string>{"free:tidy:quiet"});
    EXPECT_FALSE(log.has(LogType::Error, "MEMORY LEAK: user data not freed for node 'tidy'."));

    // A static variable, so the data left behind on purpose is not a real leak on the heap.
    static int leaked = 0;
    auto* careless = new impl::Node(nullptr, String("t"), String("careless"));
    careless->m_data = &leaked;
    careless->m_nodeFreeProc = &FreeRecord::freeAndForget;
    careless->decRef();
    EXPECT_TRUE(log.has(LogType::Error, "MEMORY LEAK: user data not freed for node 'careless'.")) << log.dump();
}

TEST(NodeDestruction, ObserversAreNotToldAndHeldAttributesSurviveWithoutANode)
{
    long long const inputsBefore = impl_inputInstanceCount();
    RecordingObserver observer;
    auto* node = new impl::Node(nullptr, String("t"), String("n"));
    // Subscribed before the attributes are made, so the empty call list below covers their
    // creation as well as the destruction.
    node->subscribe(&observer);
    ifc::IInput* obj = node->createInput(String("obj"), AttrType::Object);
    ifc::IInput* field = obj->createInput(String("field"), AttrType::Real);
    node->createInput(String("plain"), AttrType::Real);
    ifc::IOutput* out = node->createOutput(String("out"), AttrType::Real);
    // Handles hold the object and the output. The field has no handle and survives through its
    // parent, while "plain" has no other holder.
    tq::quelt_sdk::Input objHandle(obj);
    tq::quelt_sdk::Output outHandle(out);

    node->decRef();
    EXPECT_TRUE(observer.calls().empty());
    EXPECT_EQ(obj->node(), nullptr);
    EXPECT_EQ(field->node(), nullptr); // the held subtree forgets the node too
    EXPECT_EQ(out->node(), nullptr);
    // The two survivors are the object and its field; "plain" went with the node.
    EXPECT_EQ(impl_inputInstanceCount(), inputsBefore + 2);
    // A held input can still be written without reaching the node.
    EXPECT_TRUE(field->setReal(2.0));
    double value = 0;
    EXPECT_TRUE(field->getReal(value, false, nullptr));
    EXPECT_EQ(value, 2.0);
}

} // namespace
} // namespace node_test
