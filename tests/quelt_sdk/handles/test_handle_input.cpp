// The input handle over real inputs of a real scene: what an empty handle
// answers, identity and children, values in every type, connections,
// metadata that reads never create, and walks that ask for the count at
// every step.

#include "handle_input_support.h"

#include "quelt_sdk/handles/input_range.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

using namespace input_handle_test;
using tq::quelt_sdk::EnumItemVector;
using tq::quelt_sdk::InputVector;

namespace {

// ---- An empty handle -------------------------------------------------------------------

TEST(InputHandleEmpty, EveryMethodAnswersItsEmptyValueAndCallsNothing)
{
    ProbeScene probe; // real inputs exist, so a stray call would have something to reach
    ifc::INode* node = probe.create("probe", "p");
    // The arguments are real and not null, so an empty answer comes from the empty handle and not
    // from an empty argument.
    Node const someNode(node);
    Output const someOutput = ProbeScene::output(node, "out");
    Input const someInput = ProbeScene::input(node, "amount");

    // Two names for one handle: in reaches the overloads that change things, cin the const ones.
    Input in;
    Input const& cin = in;
    float floats[2] = {1.0f, 2.0f};
    // Describes the caller's array without copying it, so a case can recognise the buffer by its
    // pointer.
    BufRef buffer;
    buffer.ptr = floats;
    buffer.type = DataType::Float;
    buffer.count = 2;

    // One row per method or group of methods. The function returns true when the answer was the
    // empty one, and the name is printed when it was not.
    struct Case {
        char const* method;
        std::function<bool()> answersEmpty;
    };
    // The functions capture by reference and none runs while the table is built. They run in the
    // loop below, after the counts and the log capture have been set up.
    Case const cases[] = {
        // Identity and structure.
        {"name", [&] { return cin.name().isEmpty(); }},
        {"type", [&] { return cin.type() == AttrType::Null; }},
        {"typeString", [&] { return str(cin.typeString()) == "Null"; }},
        {"desc", [&] { return cin.desc().isEmpty(); }},
        {"path", [&] { return cin.path().isEmpty(); }},
        {"node", [&] { return cin.node().isNull(); }},
        {"parent", [&] { return cin.parent().isNull(); }},
        {"isMeta", [&] { return !cin.isMeta(); }},
        {"meta", [&] { return in.meta(String("x"), AttrType::Real).isNull() && in.meta().isNull(); }},
        {"hash", [&] { return cin.hash() == 0; }},
        {"arrayType", [&] { return cin.arrayType() == AttrType::Null; }},
        {"bufferType", [&] { return cin.bufferType() == DataType::Null; }},
        {"isBool..isNode",
         [&] {
             // One wrong predicate fails the whole row, so a failure here names the group and not
             // the type.
             return !cin.isBool() && !cin.isInt() && !cin.isUInt() && !cin.isReal() && !cin.isVec2() &&
                    !cin.isVec3() && !cin.isVec4() && !cin.isPos2() && !cin.isPos3() && !cin.isQuat() &&
                    !cin.isRgba() && !cin.isMat3() && !cin.isMat4() && !cin.isString() && !cin.isNode();
         }},
        {"isBuffer", [&] { return !cin.isBuffer() && !cin.isBuffer(DataType::Float); }},
        {"isArray", [&] { return !cin.isArray() && !cin.isArray(AttrType::Real); }},
        {"isArrayElement", [&] { return !cin.isArrayElement(); }},
        {"isObject", [&] { return !cin.isObject(); }},
        {"isObjectArray", [&] { return !cin.isObjectArray(); }},
        // Children.
        {"createInput", [&] { return in.createInput(String("x"), AttrType::Real).isNull(); }},
        {"createArray", [&] { return in.createArray(String("x"), AttrType::Real).isNull(); }},
        {"appendElement", [&] { return in.appendElement().isNull(); }},
        {"containsElement", [&] { return !cin.containsElement(someInput); }},
        {"hasInput(name)", [&] { return !cin.hasInput(String("amount")); }},
        {"hasInput(index)", [&] { return !cin.hasInput(0ull); }},
        {"inputCount", [&] { return cin.inputCount() == 0; }},
        {"input(name)", [&] { return in.input(String("x")).isNull() && cin.input(String("x")).isNull(); }},
        {"operator[](name)", [&] { return in[String("x")].isNull() && cin[String("x")].isNull(); }},
        {"input(index)", [&] { return in.input(0ull).isNull() && cin.input(0ull).isNull(); }},
        {"operator[](index)", [&] { return in[0ull].isNull() && cin[0ull].isNull(); }},
        {"removeInput(name)", [&] { return !in.removeInput(String("x")); }},
        {"removeInput(index)", [&] { return !in.removeInput(0ull); }},
        {"removeLastInput", [&] { return !in.removeLastInput(); }},
        {"clearInputs", [&] { return !in.clearInputs(); }},
        {"inputs", [&] { return cin.inputs().empty(); }},
        // Connection.
        {"canConnect", [&] { return !cin.canConnect(someOutput); }},
        {"connect", [&] { return !in.connect(someOutput); }},
        {"operator|=", [&] { in |= someOutput; return !someOutput.get()->connected(); }},
        {"disconnect", [&] { in.disconnect(); return true; }},
        {"connected", [&] { return !cin.connected(); }},
        {"output", [&] { return cin.output().isNull(); }},
        {"canDisableOutput", [&] { return !cin.canDisableOutput(); }},
        {"outputDisabled", [&] { return !cin.outputDisabled(); }},
        {"disableOutput", [&] { return !in.disableOutput(true) && !in.disableOutput(false); }},
        {"disabledOutput", [&] { return cin.disabledOutput().isNull(); }},
        {"isDisabledOutputMeta", [&] { return !cin.isDisabledOutputMeta(); }},
        {"disabledInput", [&] { return cin.disabledInput().isNull(); }},
        // Reads, with and without evaluation.
        {"asBool", [&] { return !cin.asBool() && !cin.asBool(true, nullptr); }},
        {"asInt", [&] { return cin.asInt() == 0; }},
        {"asUInt", [&] { return cin.asUInt() == 0; }},
        {"asReal", [&] { return cin.asReal(true) == 0.0; }},
        {"asVec2", [&] { return cin.asVec2() == math::Vec2d::zero; }},
        {"asVec3", [&] { return cin.asVec3() == math::Vec3d::zero; }},
        {"asVec4", [&] { return cin.asVec4() == math::Vec4d::zero; }},
        {"asPos2", [&] { return cin.asPos2() == math::Pos2d::zero; }},
        {"asPos3", [&] { return cin.asPos3() == math::Pos3d::zero; }},
        {"asQuat", [&] { return cin.asQuat() == math::Quatd{0, 0, 0, 1}; }},
        {"asRgba", [&] { return cin.asRgba() == math::Rgbad{0, 0, 0, 1}; }},
        {"asMat3", [&] { return cin.asMat3() == math::Mat3d::identity; }},
        {"asMat4", [&] { return cin.asMat4() == math::Mat4d::identity; }},
        {"asString", [&] { return cin.asString().isEmpty(); }},
        {"asBuffer",
         [&] {
             // Checks the fields one by one, including ownership: an empty answer must not tell
             // the receiver to free something.
             BufRef const b = cin.asBuffer();
             return !b.ptr && b.type == DataType::Null && b.count == 0 && b.stride == 0 && b.offset == 0 &&
                    !b.takeOwnership;
         }},
        {"asBufferT",
         [&] {
             // The typed view keeps the element type of its template argument even when it is
             // empty, whereas asBuffer answers Null.
             tq::BufRefT<float> const b = cin.asBufferT<float>();
             return !b.ptr && b.type == DataType::Float && b.count == 0;
         }},
        {"asNode", [&] { return cin.asNode().isNull(); }},
        {"valueToString", [&] { return cin.valueToString().isEmpty(); }},
        {"defaultToString", [&] { return cin.defaultToString().isEmpty(); }},
        {"defaultVal",
         [&] {
             // Without an input there is no default, so the caller's fallback comes back
             // unchanged. For the quaternion that is {1, 2, 3, 4}, not the identity-like {0, 0, 0,
             // 1} that asQuat answers. The buffer is recognised by its pointer.
             return str(cin.defaultVal(String("fallback"))) == "fallback" && cin.defaultVal(2.5) == 2.5 &&
                    cin.defaultVal(7ll) == 7 && cin.defaultVal(math::Quatd{1, 2, 3, 4}) == math::Quatd{1, 2, 3, 4} &&
                    cin.defaultVal(someNode) == someNode && cin.defaultVal(buffer).ptr == floats;
         }},
        {"declaredRange",
         [&] {
             // Preset to 1 and 2 so that a write would show: when no range is found, both
             // variables must stay as they were.
             double low = 1.0;
             double high = 2.0;
             return !tq::quelt_sdk::declaredRange(cin, low, high) && low == 1.0 && high == 2.0;
         }},
        // Setters: every one false, the assignments do nothing.
        {"set",
         [&] {
             // The literal suffixes choose the overload: 1ll is signed, 1ull unsigned and 1.0
             // real. Text is tried both as a String and as a C literal.
             return !in.set(someInput) && !in.set(true) && !in.set(1ll) && !in.set(1ull) && !in.set(1.0) &&
                    !in.set(math::Vec2d{1, 2}) && !in.set(math::Vec3d{1, 2, 3}) && !in.set(math::Vec4d{1, 2, 3, 4}) &&
                    !in.set(math::Pos2d{1, 2}) && !in.set(math::Pos3d{1, 2, 3}) && !in.set(math::Quatd::identity) &&
                    !in.set(math::Rgbad::black) && !in.set(math::Mat3d::identity) &&
                    !in.set(math::Mat4d::identity) && !in.set(String("x")) && !in.set("x") && !in.set(someNode) &&
                    !in.set(buffer);
         }},
        {"setBool..setBuffer",
         [&] {
             // The same values through the setters that name their type, where the method and not
             // the argument decides the kind.
             return !in.setBool(true) && !in.setInt(1) && !in.setUInt(1) && !in.setReal(1.0) &&
                    !in.setVec2(math::Vec2d{1, 2}) && !in.setVec3(math::Vec3d{1, 2, 3}) &&
                    !in.setVec4(math::Vec4d{1, 2, 3, 4}) && !in.setPos2(math::Pos2d{1, 2}) &&
                    !in.setPos3(math::Pos3d{1, 2, 3}) && !in.setQuat(math::Quatd::identity) &&
                    !in.setRgba(math::Rgbad::black) && !in.setMat3(math::Mat3d::identity) &&
                    !in.setMat4(math::Mat4d::identity) && !in.setString(String("x")) && !in.setString("x") &&
                    !in.setNode(someNode) && !in.setBuffer(buffer);
         }},
        {"operator=",
         [&] {
             in = true;
             in = 1ll;
             in = 1ull;
             in = 1.0;
             in = math::Vec2d{1, 2};
             in = math::Vec3d{1, 2, 3};
             in = math::Vec4d{1, 2, 3, 4};
             in = math::Pos2d{1, 2};
             in = math::Pos3d{1, 2, 3};
             in = math::Quatd::identity;
             in = math::Rgbad::black;
             in = math::Mat3d::identity;
             in = math::Mat4d::identity;
             in = String("x");
             in = "x";
             in = someNode;
             in = buffer;
             return in.isNull(); // values never rebind the handle
         }},
        // Metadata kept by the input.
        {"accepts", [&] { return !cin.accepts(String("camera")) && !cin.accepts(someNode); }},
        {"accepted", [&] { return cin.accepted().empty(); }},
        {"setAccepted", [&] { return !in.setAccepted(StringVector()); }},
        {"label", [&] { return cin.label(String("en")).isEmpty(); }},
        {"setLabel", [&] { return !in.setLabel(String("L"), String("en")); }},
        {"help", [&] { return str(cin.help(String("en"))) == "(no help available)"; }},
        {"setHelp", [&] { return !in.setHelp(String("H"), String("en")); }},
        // Metadata of display settings and enum items.
        {"precision", [&] { return cin.precision() == 3; }},
        {"setPrecision", [&] { return !in.setPrecision(2); }},
        {"step", [&] { return cin.step() == 1.0; }},
        {"setStep", [&] { return !in.setStep(0.5); }},
        {"realtime", [&] { return cin.realtime(); }},
        {"setRealtime", [&] { return !in.setRealtime(false); }},
        {"units", [&] { return cin.units().isEmpty(); }},
        {"setUnits", [&] { return !in.setUnits(String("m")); }},
        {"isEnum", [&] { return !cin.isEnum(); }},
        {"enumItemCount", [&] { return cin.enumItemCount() == 0; }},
        {"enumItem", [&] { return cin.enumItem(0).isNull(); }},
        {"findEnumItem",
         [&] {
             return cin.findEnumItem(1ll).isNull() && cin.findEnumItem(1.0).isNull() &&
                    cin.findEnumItem(String("a")).isNull();
         }},
        {"addEnumItem",
         [&] {
             // The calls also differ in how many trailing arguments they give, so the forms that
             // leave out help and language are covered too.
             return in.addEnumItem(1ll, String("One"), String(), String("en")).isNull() &&
                    in.addEnumItem(1.0, String("One")).isNull() && in.addEnumItem(String("a"), String()).isNull();
         }},
        {"enumItems", [&] { return cin.enumItems().empty(); }},
    };

    // Taken after the setup has made its own inputs, so a difference after the loop can only come
    // from the cases.
    long long const inputsBefore = Input::instanceCount();
    unsigned long long const nodeInputsBefore = node->inputCount();
    // Starts after the setup, so that a message in it belongs to one of the cases.
    LogCapture log;
    // Uses EXPECT, so one wrong answer does not hide the rows after it.
    for (Case const& c : cases)
        EXPECT_TRUE(c.answersEmpty()) << c.method;
    EXPECT_TRUE(log.empty()) << log.dump();
    // An empty answer must be a null handle and not a newly made input, neither in the
    // process-wide count nor on the probe node.
    EXPECT_EQ(Input::instanceCount(), inputsBefore);
    EXPECT_EQ(node->inputCount(), nodeInputsBefore);
    // A call to meta() that went astray would leave this child behind.
    EXPECT_FALSE(node->hasInputNamed(String("_meta"), AttrType::Null));
    // The connection rows passed a real output, so this checks that nothing was wired up on the
    // node's own input.
    EXPECT_FALSE(someInput.get()->connected());
}

TEST(InputHandleEmpty, IndexLogsOneError)
{
    // index() is tested apart from the table because it does log, and the table demands an empty
    // log. Zero is also a real index, so the message is what tells the two cases apart.
    Input const none;
    LogCapture log;
    EXPECT_EQ(none.index(), 0u);
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    EXPECT_TRUE(log.has(LogType::Error, "index() called on orphan Input, returning 0")) << log.dump();
}

TEST(InputHandleEmpty, AssignmentsYieldNothingToChain)
{
    // Compile-time checks. Assigning a value writes to the input and yields void, so a chain such
    // as a = b = 1.0 does not compile. declval supplies an lvalue without needing a real handle.
    static_assert(std::is_void_v<decltype(std::declval<Input&>() = 1.0)>);
    static_assert(std::is_void_v<decltype(std::declval<Input&>() = "x")>);
    static_assert(std::is_void_v<decltype(std::declval<Input&>() = std::declval<Node>())>);
    static_assert(std::is_void_v<decltype(std::declval<Input&>() |= std::declval<Output>())>);
    // Handle assignment still rebinds and chains.
    static_assert(std::is_same_v<decltype(std::declval<Input&>() = std::declval<Input const&>()), Input&>);
}

// ---- Handles over real inputs -------------------------------------------------------------

class InputHandle : public ::testing::Test {
protected:
    // Declared before p and q, because members are initialised in declaration order and both nodes
    // are created through it.
    ProbeScene probe;
    ifc::INode* p = probe.create("probe", "p");
    ifc::INode* q = probe.create("probe", "q");

    // Makes a new handle at each call. Handles from repeated calls with one name refer to the same
    // input of p, so a change through one is seen through another.
    Input in(char const* name) const { return ProbeScene::input(p, name); }
};

TEST_F(InputHandle, IdentityAndStructure)
{
    Input const amount = in("amount");
    ASSERT_FALSE(amount.isNull());
    EXPECT_EQ(str(amount.name()), "amount");
    EXPECT_EQ(amount.type(), AttrType::Real);
    EXPECT_TRUE(amount.isReal());
    EXPECT_FALSE(amount.isInt());
    EXPECT_EQ(str(amount.path()), "p.amount");
    EXPECT_EQ(amount.node(), Node(p));
    EXPECT_EQ(amount.node().get(), p);
    EXPECT_TRUE(amount.parent().isNull()); // top level
    // Round trip: the index the handle reports must lead the node back to the very same internal
    // input.
    EXPECT_EQ(p->inputAt(amount.index()), amount.get());
    EXPECT_FALSE(amount.isMeta());

    // The hash skips excluded names without regard to case.
    EXPECT_NE(amount.hash(), 0u);
    StringVector skip;
    skip.push_back(String("AMOUNT"));
    // Skipping applies to the input itself and not just to its children: amount is excluded by
    // AMOUNT, nothing is left to hash, and the result is 0.
    EXPECT_EQ(amount.hash(skip), 0u);

    Input weights = in("weights");
    EXPECT_TRUE(weights.isArray());
    EXPECT_TRUE(weights.isArray(AttrType::Real));
    EXPECT_FALSE(weights.isArray(AttrType::Int));
    EXPECT_EQ(weights.arrayType(), AttrType::Real);
    // The array starts empty, so the first element gets position 0. Its name is the bracketed
    // index, and its path joins it to the array's without a dot: p.weights and [0] give
    // p.weights[0].
    Input const element = weights.appendElement();
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(str(element.name()), "[0]");
    EXPECT_EQ(str(element.path()), "p.weights[0]");
    // An element's parent is its array, while a top-level input such as amount answers a null
    // parent.
    EXPECT_EQ(element.parent(), weights);
    EXPECT_TRUE(element.isArrayElement(AttrType::Real));
    EXPECT_TRUE(weights.containsElement(element));
    EXPECT_FALSE(weights.containsElement(amount));
    // A null argument is simply not contained.
    EXPECT_FALSE(weights.containsElement(Input()));

    Input const points = in("points");
    EXPECT_EQ(points.bufferType(), DataType::Float);
    // Without an argument the question is whether it is a buffer at all; with one, the element
    // type must match too, so Double is refused for a Float buffer.
    EXPECT_TRUE(points.isBuffer());
    EXPECT_TRUE(points.isBuffer(DataType::Float));
    EXPECT_FALSE(points.isBuffer(DataType::Double));

    Input const layers = in("layers");
    EXPECT_TRUE(layers.isObjectArray());
    EXPECT_FALSE(layers.isObject());
    // The array of objects is no object itself, but its first element, present from the start, is
    // one. The ull suffix makes the argument an index and not a name.
    EXPECT_TRUE(layers.input(0ull).isObject());
}

TEST_F(InputHandle, IndexOfAnInputWithoutParentLogsOnlyTheInputsMessage)
{
    // Made directly, with neither node nor parent, so there is no list in which the input could
    // have a position.
    tq::RefersTo<impl::Input> loose{new impl::Input(nullptr, nullptr, String("loose"), AttrType::Real, AttrType::Null)};
    loose.get()->decRef(); // the creation reference; the holder keeps its own
    Input const handle(loose.get());
    LogCapture log;
    EXPECT_EQ(handle.index(), 0u);
    // This handle is not empty, so the call reaches the input, which logs. Exactly one error means
    // the handle adds no orphan message of its own.
    EXPECT_EQ(log.count(LogType::Error), 1u) << log.dump();
    EXPECT_TRUE(log.hasPrefix(LogType::Error, "Input::index() called on orphan input")) << log.dump();
}

TEST_F(InputHandle, InstanceCountFollowsTheInternalInputs)
{
    long long const before = Input::instanceCount();
    Input layers = in("layers");
    Input const second = layers.appendElement(); // a clone of the first element and its field
    ASSERT_FALSE(second.isNull());
    // Two more: the cloned object element and its one field, gain.
    EXPECT_EQ(Input::instanceCount(), before + 2);
    // A second handle to the same element. The count stays at before + 2, which shows that it
    // counts internal inputs and not handles.
    Input const kept = second;
    EXPECT_TRUE(layers.removeLastInput());
    EXPECT_EQ(Input::instanceCount(), before + 2); // the handles keep the element alive
}

TEST_F(InputHandle, MetaInputs)
{
    Input amount = in("amount");
    // Without arguments meta() gives the object that holds the metadata; the form with a name and
    // a type gives a child of it, as the parent check on note shows.
    Input const entry = amount.meta();
    ASSERT_FALSE(entry.isNull());
    EXPECT_TRUE(entry.isMeta());
    EXPECT_TRUE(entry.isObject());
    Input const note = amount.meta(String("note"), AttrType::String);
    ASSERT_FALSE(note.isNull());
    EXPECT_EQ(note.parent(), entry);
    EXPECT_EQ(amount.meta(String("note"), AttrType::String), note); // found again, not remade
    EXPECT_TRUE(note.isMeta());
    EXPECT_EQ(amount.hash(), in("amount").hash()); // metadata is not content
}

TEST_F(InputHandle, ChildrenOfAnObjectInput)
{
    // The probe's layers array already has one object element, whose only field is gain. The
    // handle is not const because the steps below add and remove children.
    Input layer = in("layers").input(0ull);
    ASSERT_TRUE(layer.isObject());
    EXPECT_EQ(layer.inputCount(), 1u);
    EXPECT_TRUE(layer.hasInput(String("gain")));
    EXPECT_TRUE(layer.hasInput(String("gain"), AttrType::Real));
    // Given a type, hasInput wants both to match: gain exists, but as Real, so asking for Int
    // answers false.
    EXPECT_FALSE(layer.hasInput(String("gain"), AttrType::Int));
    EXPECT_TRUE(layer.hasInput(0ull, AttrType::Real));
    EXPECT_FALSE(layer.hasInput(1ull));

    Input const made = layer.createInput(String("bias"), AttrType::Real);
    // Creating under a name already in use returns the existing child. The count below is
    // therefore 3 (gain, bias, taps) and not 4.
    EXPECT_EQ(layer.createInput(String("bias"), AttrType::Real), made); // the existing one
    Input const list = layer.createArray(String("taps"), AttrType::Int);
    EXPECT_TRUE(list.isArray(AttrType::Int));
    EXPECT_EQ(layer.inputCount(), 3u);
    EXPECT_EQ(layer.input(String("bias")), made);
    EXPECT_EQ(layer[String("taps")], list);
    // Children keep the order in which they were made: gain is 0, bias 1 and taps 2.
    EXPECT_EQ(layer.input(1ull), made);
    EXPECT_EQ(layer[2ull], list);

    // Naming a missing child makes an untyped one, through the const forms too.
    Input const& constLayer = layer;
    // Asking with hasInput makes nothing. The subscript on the next line does, which is why the
    // count then goes from 3 to 4.
    EXPECT_FALSE(layer.hasInput(String("extra")));
    Input const extra = constLayer[String("extra")];
    ASSERT_FALSE(extra.isNull());
    EXPECT_EQ(extra.type(), AttrType::Null);
    EXPECT_EQ(layer.inputCount(), 4u);

    // The vector holds handles of its own to the four children in index order, the newly named one
    // last.
    InputVector const children = layer.inputs();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(str(children[0].name()), "gain");
    EXPECT_EQ(children[1], made);
    EXPECT_EQ(children[2], list);
    EXPECT_EQ(children[3], extra);

    // The list shrinks step by step: gain, bias, taps, extra; without extra; without index 0,
    // which is gain; without the last, which is taps; and then clear removes bias.
    EXPECT_TRUE(layer.removeInput(String("extra")));
    EXPECT_TRUE(layer.removeInput(0ull));
    // Removing index 0 moves the others down, so bias is now first. An index kept from before a
    // removal no longer means the same child.
    EXPECT_EQ(str(layer.input(0ull).name()), "bias");
    EXPECT_TRUE(layer.removeLastInput());
    EXPECT_EQ(layer.inputCount(), 1u);
    EXPECT_TRUE(layer.clearInputs());
    EXPECT_EQ(layer.inputCount(), 0u);
    EXPECT_TRUE(layer.inputs().empty());
}

TEST_F(InputHandle, InputsOfArraysAndPlainInputs)
{
    // An array's children are its elements, so inputs() lists them in order, with names that
    // follow their positions.
    Input weights = in("weights");
    Input const a = weights.appendElement();
    Input const b = weights.appendElement();
    Input const c = weights.appendElement();
    InputVector const elements = weights.inputs();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0], a);
    EXPECT_EQ(elements[1], b);
    EXPECT_EQ(elements[2], c);
    EXPECT_EQ(str(elements[2].name()), "[2]");

    LogCapture log;
    EXPECT_TRUE(in("count").inputs().empty()); // a plain input has no children to walk
    EXPECT_TRUE(log.empty()) << log.dump(); // and is not asked for one
}

TEST(InputHandleWalks, InputsAsksForTheCountBeforeEveryChild)
{
    // Owns the four inputs. The scripted parent is given raw pointers to them, so this array is
    // declared first and destroyed after the handle.
    tq::RefersTo<impl::Input> children[4];
    auto* scripted = new ScriptedInput();
    Input const handle(scripted);
    for (auto& child : children) {
        // The new input carries a creation reference and the holder adds its own; dropping the
        // first leaves the holder as owner, so the input goes when the holder does.
        child = tq::RefersTo<impl::Input>(new impl::Input(nullptr, nullptr, String("c"), AttrType::Real, AttrType::Null));
        child.get()->decRef();
        scripted->children.push_back(child.get());
    }
    // Every child fetched takes the last one away: 4 children, then 3, then 2.
    scripted->onInputAt = [&](unsigned long long) { scripted->children.pop_back(); };
    LogCapture log;
    // Traced: count 4, fetch child 0, 3 left; 1 is below 3, fetch child 1, 2 left; 2 is not below
    // 2, so the walk stops. With a count taken once, it would go on to ask for children 2 and 3,
    // which are gone.
    InputVector const walked = handle.inputs();
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].get(), children[0].get());
    EXPECT_EQ(walked[1].get(), children[1].get());
    // An empty log shows that no index past the end was asked for.
    EXPECT_TRUE(log.empty()) << log.dump();
}

TEST(InputHandleWalks, EnumItemsAsksForMetadataAndCountBeforeEveryItem)
{
    // Starts with the single item a. The scripted input is given a raw pointer to it, and the test
    // goes on using this holder to add items.
    tq::RefersTo<impl::AttrInfo> info{new impl::AttrInfo(AttrType::String)};
    info.get()->addEnumItemString(String("a"), String(), String(), String());
    auto* scripted = new ScriptedInput();
    Input const handle(scripted);
    scripted->metadata = info.get();

    // Items added while the walk goes on are walked too.
    int added = 0;
    // Runs when the handle asks for its metadata. The limit of two additions lets the walk finish:
    // an item added at each request would keep the end moving away.
    scripted->onInfo = [&] {
        if (added < 2) {
            info.get()->addEnumItemString(String(added == 0 ? "b" : "c"), String(), String(), String());
            ++added;
        }
    };
    EnumItemVector const items = handle.enumItems();
    // One item at the start and two added on the way make three; a count read once before the walk
    // could miss the later ones.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(str(items[0].strValue()), "a");
    EXPECT_EQ(str(items[2].strValue()), "c");

    // Metadata that goes away ends the walk.
    scripted->onInfo = [&] {
        if (scripted->infoRequests == 2)
            scripted->metadata = nullptr;
    };
    // Both are set again before the walk: the metadata has to be there for the first request, and
    // the counter was already moved on by the first walk, so the hook would miss its second
    // request.
    scripted->metadata = info.get();
    scripted->infoRequests = 0;
    EnumItemVector const cut = handle.enumItems();
    // The first request yields a. The second finds no metadata, so the walk ends with that one
    // item and does not reach through a null pointer for b.
    EXPECT_EQ(cut.size(), 1u);
}

// ---- Values ------------------------------------------------------------------------------

// Writes a value of each of the sixteen types into an untyped child through
// each setter form, and reads it back through the read of its type.
TEST_F(InputHandle, EveryTypeRoundTripsThroughEverySetterForm)
{
    // Object element under which the test makes its untyped children, one for each type and setter
    // form.
    Input layer = in("layers").input(0ull);
    float floats[3] = {1.0f, 2.0f, 3.0f};
    BufRef buffer;
    buffer.ptr = floats;
    buffer.type = DataType::Float;
    buffer.count = 3;
    Node const other(q);

    // One row per type, with the same value in all three setter forms. The type is what the
    // untyped child must have taken on after the write.
    struct Case {
        char const* kind;
        AttrType type;
        std::function<bool(Input&)> viaSet;  // set(value)
        std::function<bool(Input&)> viaNamed; // setKind(value)
        std::function<void(Input&)> viaAssign; // operator=(value)
        std::function<bool(Input const&)> readsBack;
    };
    // One entry is changed so that the matrix differs from the identity, which is what a failed
    // asMat3 or asMat4 answers; a failed read would otherwise pass for a good one.
    math::Mat3d m3 = math::Mat3d::identity;
    m3.m[1] = 0.5;
    math::Mat4d m4 = math::Mat4d::identity;
    m4.m[12] = 7.0;
    // The values in the rows differ from the fallback of their read, for instance true and not
    // false, or the quaternion {0, 1, 0, 0} and not {0, 0, 0, 1}. The rows with matrices, the node
    // or the buffer capture the locals above by reference.
    Case const cases[] = {
        {"Bool", AttrType::Bool, [](Input& i) { return i.set(true); }, [](Input& i) { return i.setBool(true); },
         [](Input& i) { i = true; }, [](Input const& i) { return i.asBool(); }},
        {"Int", AttrType::Int, [](Input& i) { return i.set(-5ll); }, [](Input& i) { return i.setInt(-5); },
         [](Input& i) { i = -5ll; }, [](Input const& i) { return i.asInt() == -5; }},
        {"UInt", AttrType::UInt, [](Input& i) { return i.set(5ull); }, [](Input& i) { return i.setUInt(5); },
         [](Input& i) { i = 5ull; }, [](Input const& i) { return i.asUInt() == 5; }},
        {"Real", AttrType::Real, [](Input& i) { return i.set(0.25); }, [](Input& i) { return i.setReal(0.25); },
         [](Input& i) { i = 0.25; }, [](Input const& i) { return i.asReal() == 0.25; }},
        {"Vec2", AttrType::Vec2, [](Input& i) { return i.set(math::Vec2d{1, 2}); },
         [](Input& i) { return i.setVec2(math::Vec2d{1, 2}); }, [](Input& i) { i = math::Vec2d{1, 2}; },
         [](Input const& i) { return i.asVec2() == math::Vec2d{1, 2}; }},
        {"Vec3", AttrType::Vec3, [](Input& i) { return i.set(math::Vec3d{1, 2, 3}); },
         [](Input& i) { return i.setVec3(math::Vec3d{1, 2, 3}); }, [](Input& i) { i = math::Vec3d{1, 2, 3}; },
         [](Input const& i) { return i.asVec3() == math::Vec3d{1, 2, 3}; }},
        {"Vec4", AttrType::Vec4, [](Input& i) { return i.set(math::Vec4d{1, 2, 3, 4}); },
         [](Input& i) { return i.setVec4(math::Vec4d{1, 2, 3, 4}); }, [](Input& i) { i = math::Vec4d{1, 2, 3, 4}; },
         [](Input const& i) { return i.asVec4() == math::Vec4d{1, 2, 3, 4}; }},
        {"Pos2", AttrType::Pos2, [](Input& i) { return i.set(math::Pos2d{3, 4}); },
         [](Input& i) { return i.setPos2(math::Pos2d{3, 4}); }, [](Input& i) { i = math::Pos2d{3, 4}; },
         [](Input const& i) { return i.asPos2() == math::Pos2d{3, 4}; }},
        {"Pos3", AttrType::Pos3, [](Input& i) { return i.set(math::Pos3d{3, 4, 5}); },
         [](Input& i) { return i.setPos3(math::Pos3d{3, 4, 5}); }, [](Input& i) { i = math::Pos3d{3, 4, 5}; },
         [](Input const& i) { return i.asPos3() == math::Pos3d{3, 4, 5}; }},
        {"Quat", AttrType::Quat, [](Input& i) { return i.set(math::Quatd{0, 1, 0, 0}); },
         [](Input& i) { return i.setQuat(math::Quatd{0, 1, 0, 0}); }, [](Input& i) { i = math::Quatd{0, 1, 0, 0}; },
         [](Input const& i) { return i.asQuat() == math::Quatd{0, 1, 0, 0}; }},
        {"Rgba", AttrType::Rgba, [](Input& i) { return i.set(math::Rgbad{0.5, 0.25, 1, 0.5}); },
         [](Input& i) { return i.setRgba(math::Rgbad{0.5, 0.25, 1, 0.5}); },
         [](Input& i) { i = math::Rgbad{0.5, 0.25, 1, 0.5}; },
         [](Input const& i) { return i.asRgba() == math::Rgbad{0.5, 0.25, 1, 0.5}; }},
        {"Mat3", AttrType::Mat3, [&](Input& i) { return i.set(m3); }, [&](Input& i) { return i.setMat3(m3); },
         [&](Input& i) { i = m3; }, [&](Input const& i) { return i.asMat3() == m3; }},
        {"Mat4", AttrType::Mat4, [&](Input& i) { return i.set(m4); }, [&](Input& i) { return i.setMat4(m4); },
         [&](Input& i) { i = m4; }, [&](Input const& i) { return i.asMat4() == m4; }},
        {"String", AttrType::String, [](Input& i) { return i.set(String("text")); },
         [](Input& i) { return i.setString(String("text")); }, [](Input& i) { i = String("text"); },
         [](Input const& i) { return str(i.asString()) == "text"; }},
        {"Node", AttrType::Node, [&](Input& i) { return i.set(other); }, [&](Input& i) { return i.setNode(other); },
         [&](Input& i) { i = other; }, [&](Input const& i) { return i.asNode() == other; }},
        {"Buffer", AttrType::Buffer, [&](Input& i) { return i.set(buffer); },
         [&](Input& i) { return i.setBuffer(buffer); }, [&](Input& i) { i = buffer; },
         [&](Input const& i) {
             // Looks at the type, the count and the last of the three floats, so a copy that is
             // cut short would be noticed.
             BufRef const b = i.asBuffer();
             // A copy of the data, not the caller's array.
             return b.type == DataType::Float && b.count == 3 && b.ptr && b.ptr != floats &&
                    static_cast<float const*>(b.ptr)[2] == 3.0f;
         }},
    };

    // Sixteen types in three forms make 48 children of the one layer.
    for (Case const& c : cases) {
        for (int form = 0; form < 3; ++form) {
            // Names the type and form in a failure message, since the checks below are shared by
            // all the rows.
            SCOPED_TRACE(std::string(c.kind) + " form " + std::to_string(form));
            // The name must be new for each round, such as vBool0, vBool1 and vBool2: createInput
            // returns an existing child for a known name, and that one would already have its
            // type.
            Input child = layer.createInput(String((std::string("v") + c.kind + std::to_string(form)).c_str()),
                                            AttrType::Null);
            ASSERT_EQ(child.type(), AttrType::Null);
            switch (form) {
            case 0: EXPECT_TRUE(c.viaSet(child)); break;
            case 1: EXPECT_TRUE(c.viaNamed(child)); break;
            // Assignment yields nothing to test, so its success shows only in the type and the
            // value read back below.
            default: c.viaAssign(child); break;
            }
            EXPECT_EQ(child.type(), c.type); // an untyped input takes its first value's type
            EXPECT_TRUE(c.readsBack(child));
        }
    }
}

TEST_F(InputHandle, CTextReachesTheSameValueBothWays)
{
    Input mode = in("mode");
    // The same input on a second node. It holds a separate value but comes from the same
    // definition, which makes the two comparable.
    Input const other = ProbeScene::input(q, "mode");
    EXPECT_TRUE(mode.set("c"));              // the C text itself
    // The setter needs a handle that is not const, so a temporary copy is made; it refers to the
    // same input, and the change is visible through other.
    EXPECT_TRUE(Input(other).setString("c")); // wrapped as a text value
    EXPECT_EQ(str(mode.asString()), "c");
    EXPECT_EQ(str(mode.valueToString()), str(other.valueToString()));

    mode = "a";
    EXPECT_EQ(str(mode.asString()), "a");
    // By now one input holds a and the other c, yet the defaults still agree: setting a value does
    // not touch the default.
    EXPECT_EQ(str(mode.defaultToString()), str(other.defaultToString()));
}

TEST_F(InputHandle, SetFromAnotherInput)
{
    Input amount = in("amount");
    Input source = ProbeScene::input(q, "amount");
    // The value differs from the definition's default of 0.5, so finding it in amount proves that
    // it came from the source.
    ASSERT_TRUE(source.set(0.125));
    EXPECT_TRUE(amount.set(source));
    EXPECT_EQ(amount.asReal(), 0.125);
}

TEST_F(InputHandle, AssigningARealToAnIntInputIsSetReal)
{
    Input count = in("count");
    LogCapture log;
    // The fraction is dropped and not rounded: 7.9 becomes 7, not 8. The input keeps its Int type,
    // because only an untyped input takes its type from the value, and the conversion is reported
    // as a warning.
    count = 7.9;
    EXPECT_EQ(count.type(), AttrType::Int);
    EXPECT_EQ(count.asInt(), 7); // converted as setReal converts
    EXPECT_TRUE(log.has(LogType::Warning, "Setting Int 'p.count' to Real [7.9].")) << log.dump();
}

TEST_F(InputHandle, FailedReadsAnswerTheirFallback)
{
    Input const mode = in("mode"); // a text that is no number, vector or node
    LogCapture log;
    // The extra parentheses are needed: without them the preprocessor would take the commas inside
    // the braces as separators between macro arguments.
    EXPECT_EQ(mode.asQuat(), (math::Quatd{0, 0, 0, 1}));
    EXPECT_EQ(mode.asRgba(), (math::Rgbad{0, 0, 0, 1}));
    EXPECT_EQ(mode.asMat4(), math::Mat4d::identity);
    EXPECT_EQ(mode.asMat3(), math::Mat3d::identity);
    EXPECT_EQ(mode.asVec3(), math::Vec3d::zero);
    EXPECT_EQ(mode.asPos2(), math::Pos2d::zero);
    EXPECT_TRUE(mode.asNode().isNull());
    BufRef const none = mode.asBuffer();
    EXPECT_TRUE(!none.ptr && none.type == DataType::Null && none.count == 0);
    // The lower bound leaves open how many of the failed reads log; at least one must.
    EXPECT_GE(log.count(LogType::Error), 1u) << log.dump(); // the input says why, the handle does not
}

TEST_F(InputHandle, FailedReadsIgnoreWhatTheGetterLeft)
{
    // A scripted input in place of a real one. Although the handle is not null, its reads must
    // give the same fixed answers as those of an empty handle.
    auto* scripted = new ScriptedInput();
    Input const handle(scripted);
    EXPECT_FALSE(handle.asBool());
    EXPECT_EQ(handle.asInt(), 0);
    EXPECT_EQ(handle.asUInt(), 0u);
    EXPECT_EQ(handle.asReal(), 0.0);
    EXPECT_EQ(handle.asVec2(), math::Vec2d::zero);
    EXPECT_EQ(handle.asVec4(), math::Vec4d::zero);
    EXPECT_EQ(handle.asPos3(), math::Pos3d::zero);
    // Reads do not fall back to all zeros for each type: quaternions and matrices answer the
    // identity, and colours an opaque black, {0, 0, 0, 1}.
    EXPECT_EQ(handle.asQuat(), math::Quatd::identity);
    EXPECT_EQ(handle.asRgba(), math::Rgbad::black);
    EXPECT_EQ(handle.asMat3(), math::Mat3d::identity);
    EXPECT_EQ(handle.asMat4(), math::Mat4d::identity);
    EXPECT_TRUE(handle.asString().isEmpty());
    EXPECT_EQ(handle.asBuffer().ptr, nullptr);
    EXPECT_EQ(handle.asBufferT<tq::math::Vec2f>().count, 0u);
    EXPECT_TRUE(handle.asNode().isNull());

    // defaultVal differs from the reads above: when there is no default, it gives back what the
    // caller passed in and no fixed value.
    EXPECT_EQ(handle.defaultVal(4.5), 4.5);
    EXPECT_EQ(str(handle.defaultVal(String("fb"))), "fb");
    // The zero matrix is passed because it differs from the identity that a failed asMat4 answers,
    // so the two fallbacks cannot be mixed up.
    EXPECT_EQ(handle.defaultVal(math::Mat4d::zero), math::Mat4d::zero);
    Node const fallback;
    EXPECT_TRUE(handle.defaultVal(fallback).isNull());
}

TEST_F(InputHandle, TypedBufferViews)
{
    Input points = in("points");
    float floats[4] = {1, 2, 3, 4};
    BufRef buffer;
    buffer.ptr = floats;
    buffer.type = DataType::Float;
    buffer.count = 4;
    ASSERT_TRUE(points.setBuffer(buffer));
    // The four stored floats are seen as pairs: 4 / 2 gives a count of 2, and the stride is the
    // size of one pair.
    tq::BufRefT<tq::math::Vec2f> const pairs = points.asBufferT<tq::math::Vec2f>();
    EXPECT_EQ(pairs.type, DataType::Vec2f);
    EXPECT_EQ(pairs.count, 2u);
    EXPECT_EQ(pairs.stride, sizeof(tq::math::Vec2f));
    // The view refers to data that it does not own, so its receiver must not free it.
    EXPECT_FALSE(pairs.takeOwnership);
    // The second pair starts at the third float: the pairs are (1, 2) and (3, 4).
    EXPECT_EQ(pairs[1][0], 3.0f);
    // Viewed as its own element type, the buffer keeps its count of 4.
    tq::BufRefT<float> const same = points.asBufferT<float>();
    EXPECT_EQ(same.count, 4u);
}

TEST_F(InputHandle, DefaultValues)
{
    // The fallbacks passed here differ from the defaults in the definition, so each answer shows
    // which of the two was used.
    EXPECT_EQ(in("amount").defaultVal(7.0), 0.5);
    EXPECT_EQ(in("count").defaultVal(9ll), 3);
    EXPECT_EQ(str(in("mode").defaultVal(String("z"))), "b");
    // Node metadata holds no default node: the answer is no node, not the fallback.
    EXPECT_TRUE(in("target").defaultVal(Node(q)).isNull());

    // Text without a default in its metadata, and text without metadata.
    Input layer = in("layers").input(0ull);
    Input note = layer.input(String("note")); // ad hoc, untyped
    // Setting a label makes the metadata. This is the case of metadata that exists but has no
    // default to give.
    ASSERT_TRUE(note.setLabel(String("Note"))); // untyped metadata: no default
    ASSERT_TRUE(note.set("text"));
    // Neither the label nor the stored value text stands in for the missing default.
    EXPECT_EQ(str(note.defaultVal(String("fallback"))), "fallback");
    Input const bare = layer.createInput(String("bare"), AttrType::String);
    // Checked before and after the read: asking for a default on an input without metadata must
    // not create any.
    EXPECT_EQ(bare.get()->info(), nullptr);
    EXPECT_EQ(str(bare.defaultVal(String("fallback"))), "fallback");
    EXPECT_EQ(bare.get()->info(), nullptr);
}

// ---- Connections ----------------------------------------------------------------------------

TEST_F(InputHandle, ConnectDisableAndDisconnect)
{
    Input amount = in("amount");
    Output const out = ProbeScene::output(q, "out");
    ASSERT_FALSE(out.isNull());
    // Stored before connecting, so that the read without evaluation can be told from the failed
    // one, which answers 0.
    ASSERT_TRUE(amount.set(0.25));
    EXPECT_TRUE(amount.canConnect(out));
    EXPECT_FALSE(amount.canConnect(Output()));
    EXPECT_TRUE(amount.canDisableOutput());
    // Not all inputs can have their connection disabled; the one that takes a node cannot.
    EXPECT_FALSE(in("target").canDisableOutput());

    amount |= out;
    EXPECT_TRUE(amount.connected());
    // The link is seen from both ends: the input names its output, and the output knows the input.
    EXPECT_EQ(amount.output(), out);
    EXPECT_TRUE(out.get()->connectedTo(amount.get()));

    // Evaluation fails (no procedure behind the output): the read's fallback;
    // without evaluation the stored value.
    EXPECT_EQ(amount.asReal(true), 0.0);
    EXPECT_EQ(amount.asReal(false), 0.25);

    // Disabling keeps the connection instead of dropping it: disabledOutput() still names the
    // output.
    EXPECT_TRUE(amount.disableOutput(true));
    EXPECT_TRUE(amount.outputDisabled());
    EXPECT_EQ(amount.disabledOutput(), out);
    // The disabled connection is kept in a metadata child of the input. The child leads back
    // through disabledInput() to amount, while amount itself, being an ordinary input, answers no
    // to both questions.
    Input const parked = amount.meta(String("_od"), AttrType::Real);
    ASSERT_FALSE(parked.isNull());
    EXPECT_TRUE(parked.isDisabledOutputMeta());
    EXPECT_EQ(parked.disabledInput(), amount);
    EXPECT_FALSE(amount.isDisabledOutputMeta());
    EXPECT_TRUE(amount.disabledInput().isNull());

    // Enabling restores the connection without a new call to connect.
    EXPECT_TRUE(amount.disableOutput(false));
    EXPECT_TRUE(amount.connected());
    amount.disconnect();
    EXPECT_FALSE(amount.connected());
    EXPECT_TRUE(amount.output().isNull());
    // Connecting again after disconnect() works, and unlike the |= form this one returns whether
    // it succeeded.
    EXPECT_TRUE(amount.connect(out));
    EXPECT_TRUE(amount.connected());
}

// ---- Metadata ----------------------------------------------------------------------------------

TEST_F(InputHandle, MetadataFromTheDefinition)
{
    Input const amount = in("amount");
    // These answers differ from the fixed ones for an input without metadata (precision 3, step 1,
    // realtime true, no units), so they must have come from the definition.
    EXPECT_EQ(amount.precision(), 2u);
    EXPECT_EQ(amount.step(), 0.25);
    EXPECT_FALSE(amount.realtime());
    EXPECT_EQ(str(amount.units()), "m");
    EXPECT_EQ(str(amount.label(String("en"))), "Amount");
    EXPECT_EQ(str(amount.help(String("en"))), "How much of it.");

    // The declared range of a number, an infinity for a missing side, and
    // none for an input without limits or a value that is no number.
    double low = 0.0;
    double high = 0.0;
    ASSERT_TRUE(tq::quelt_sdk::declaredRange(amount, low, high));
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 1.0);
    ifc::INode* camera = probe.create("camera");
    // A range that does not start at 0, so a lower limit left at its initial value would be
    // noticed.
    ASSERT_TRUE(tq::quelt_sdk::declaredRange(Input(camera->findInput(String("ev"))), low, high));
    EXPECT_EQ(low, -10.0);
    EXPECT_EQ(high, 30.0);
    // Both are set to a value outside the expected answers, so the checks below can show that a
    // failed call writes to neither.
    low = high = 7.0;
    EXPECT_FALSE(tq::quelt_sdk::declaredRange(in("count"), low, high));
    EXPECT_FALSE(tq::quelt_sdk::declaredRange(in("mode"), low, high));
    EXPECT_EQ(low, 7.0);
    EXPECT_EQ(high, 7.0);

    Input const target = in("target");
    EXPECT_TRUE(target.accepts(String("camera")));
    EXPECT_FALSE(target.accepts(String("xform")));
    // Acceptance can be asked with a type name or with a node, in which case the node's own type
    // decides: q is a probe, and only camera is listed.
    EXPECT_TRUE(target.accepts(Node(camera)));
    EXPECT_FALSE(target.accepts(Node(q)));
    ASSERT_EQ(target.accepted().size(), 1u);

    Input const mode = in("mode");
    EXPECT_TRUE(mode.isEnum());
    EXPECT_EQ(mode.enumItemCount(), 3u);
    EXPECT_EQ(str(mode.enumItem(1).strValue()), "b");
    // Positions count from zero: a, b and c are 0, 1 and 2.
    EXPECT_EQ(mode.findEnumItem(String("c")).index(), 2);
    // Looking up by integer works although the items are text, and leads to the same item as
    // asking for index 2.
    EXPECT_EQ(mode.findEnumItem(2ll), mode.enumItem(2));
    EXPECT_TRUE(mode.findEnumItem(String("zz")).isNull());
    EnumItemVector const items = mode.enumItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(str(items[0].strValue()), "a");
    // Item handles compare by the object behind them, so the walk returns the same items as the
    // indexed access.
    EXPECT_EQ(items[2], mode.enumItem(2));
}

TEST_F(InputHandle, MetadataChangesReachTheMetadata)
{
    // The input already has metadata from its definition, which is why these setters succeed; on
    // an input without any they would return false.
    Input mode = in("mode");
    EXPECT_TRUE(mode.setPrecision(5));
    EXPECT_EQ(mode.precision(), 5u);
    EXPECT_TRUE(mode.setStep(0.5));
    EXPECT_EQ(mode.step(), 0.5);
    EXPECT_TRUE(mode.setRealtime(false));
    EXPECT_FALSE(mode.realtime());
    EXPECT_TRUE(mode.setUnits(String("cm")));
    EXPECT_EQ(str(mode.units()), "cm");

    EnumItem const d = mode.addEnumItem(String("d"), String("Dee"), String("The fourth."), String("en"));
    ASSERT_FALSE(d.isNull());
    // The definition gives three items, so the new one is appended at index 3.
    EXPECT_EQ(d.index(), 3);
    EXPECT_EQ(mode.enumItemCount(), 4u);
    EXPECT_EQ(mode.findEnumItem(String("d")), d);

    Input count = in("count");
    EnumItem const seven = count.addEnumItem(7ll, String());
    EXPECT_EQ(seven.intValue(), 7);
    EXPECT_EQ(count.findEnumItem(7ll), seven);
    // A real item can be added to an Int input, and a lookup with a real finds it beside the
    // integer item 7.
    EnumItem const half = count.addEnumItem(0.5, String("Half"));
    EXPECT_EQ(count.findEnumItem(0.5), half);

    StringVector types;
    types.push_back(String("camera"));
    types.push_back(String("xform"));
    Input target = in("target");
    // Accepted types can be changed later: xform, refused under the definition, is taken from here
    // on.
    EXPECT_TRUE(target.setAccepted(types));
    EXPECT_TRUE(target.accepts(String("xform")));
    EXPECT_TRUE(target.setLabel(String("Aim"), String("en")));
    EXPECT_EQ(str(target.label(String("en"))), "Aim");
    // Help stored with no language named is what a read for auto finds.
    EXPECT_TRUE(target.setHelp(String("Where to look."), String()));
    EXPECT_EQ(str(target.help(String("auto"))), "Where to look.");
}

// A camera whose lens is a sphere renders black without a word: the handle
// refuses a node the input's accepted types leave out, in all three forms,
// and says which node, which input and what it takes. A base type's
// subtypes fit, clearing is always allowed, and an input whose definition
// names no types (or that has no definition) takes any node.
TEST_F(InputHandle, NodeSettersTakeOnlyNodesTheInputAccepts)
{
    Node const camera(probe.create("camera", "cam"));
    Node const beauty(probe.create("beautyPass", "beauty"));
    Node const settings(probe.create("settings", "settings"));
    // The array's elements follow the accepted types of its definition, so a newly appended
    // element already refuses a node of the wrong type.
    Input extraPasses = settings.findInput(String("extraPasses"));
    ASSERT_TRUE(extraPasses.isArray());
    Input const firstExtra = extraPasses.appendElement();
    ASSERT_FALSE(firstExtra.isNull());
    // Naming an unknown input makes one without a definition, hence with no types to check
    // against.
    Input const adHoc = Node(p).input(String("anything"));
    ASSERT_FALSE(adHoc.isNull());

    // What is assigned where, whether it is taken, and the exact message if it is not. The input
    // is a handle, so rows that name the same input share its state.
    struct Case {
        char const* what;
        Input input;
        Node node;
        bool taken;
        std::string error; // the logged refusal; empty when none
    };
    // The order of the rows matters. target gets the camera first, so the refused probe node has a
    // value to leave alone, and then the empty node clears it. In the same way firstExtra holds
    // the beauty pass when the camera is refused.
    Case const cases[] = {
        {"fitting type", in("target"), camera, true, ""},
        {"unfitting type", in("target"), Node(q), false,
         "Cannot assign 'q' to 'p.target': a 'probe' node is not one of the types it accepts (camera)."},
        {"clearing", in("target"), Node(), true, ""},
        {"subtype of an accepted base", firstExtra, beauty, true, ""},
        {"array element, unfitting", firstExtra, camera, false,
         "Cannot assign 'cam' to '" + str(firstExtra.path()) +
             "': a 'camera' node is not one of the types it accepts (renderPass)."},
        {"definition names no types", in("anyNode"), Node(q), true, ""},
        {"no definition", adHoc, Node(q), true, ""},
    };

    // A way of assigning a node. Forms that report success return it; the table of cases runs once
    // for each form.
    struct Form {
        char const* name;
        std::function<bool(Input&, Node const&)> assign;
    };
    Form const forms[] = {
        {"set", [](Input& i, Node const& n) { return i.set(n); }},
        {"setNode", [](Input& i, Node const& n) { return i.setNode(n); }},
        {"operator=",
         [](Input& i, Node const& n) {
             i = n;
             // Assignment gives no result, so this value is a filler, and the loop below skips the
             // comparison for this form.
             return true;
         }},
    };

    for (Form const& form : forms) {
        for (Case const& c : cases) {
            // The setters need a handle that is not const and the row is const, so a copy is used;
            // it refers to the same input.
            Input input = c.input;
            ASSERT_FALSE(input.isNull()) << c.what;
            // A value to keep or replace: a refused node must leave it there.
            Node const before = input.asNode();
            LogCapture log;
            bool const result = form.assign(input, c.node);
            // Built after the assignment, so that the dump includes what the assignment logged.
            std::string const where = std::string(form.name) + ", " + c.what + "\n" + log.dump();
            if (std::string(form.name) != "operator=") {
                EXPECT_EQ(result, c.taken) << where;
            }
            // A taken node must be the one read back, an empty one included; a refused one must
            // leave the earlier value in place.
            EXPECT_EQ(input.asNode(), c.taken ? c.node : before) << where;
            if (c.error.empty()) {
                // Nodes that are taken, and clearing, must not log an error.
                EXPECT_EQ(log.count(LogType::Error), 0u) << where;
            } else {
                EXPECT_TRUE(log.has(LogType::Error, c.error)) << where;
            }
        }
    }
}

TEST_F(InputHandle, ReadsAndDisplaySettingsNeverMakeMetadata)
{
    Input layer = in("layers").input(0ull);
    // Made by hand and not from a definition, so it starts without metadata; the assertion below
    // secures this, since the rest of the test depends on it.
    Input plain = layer.createInput(String("plain"), AttrType::String);
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(plain.get()->info(), nullptr);

    // Without metadata: the fixed answers, and every change fails.
    EXPECT_EQ(plain.precision(), 3u);
    EXPECT_EQ(plain.step(), 1.0);
    EXPECT_TRUE(plain.realtime());
    EXPECT_TRUE(plain.units().isEmpty());
    EXPECT_FALSE(plain.isEnum());
    EXPECT_TRUE(plain.enumItem(0).isNull());
    EXPECT_TRUE(plain.findEnumItem(String("x")).isNull());
    EXPECT_TRUE(plain.enumItems().empty());
    // The display settings do not make metadata to store themselves in: without it they report
    // failure and change nothing.
    EXPECT_FALSE(plain.setPrecision(1));
    EXPECT_FALSE(plain.setStep(0.1));
    EXPECT_FALSE(plain.setRealtime(false));
    EXPECT_FALSE(plain.setUnits(String("m")));
    // The same holds for the three kinds of enum items, which answer with a null item.
    EXPECT_TRUE(plain.addEnumItem(1ll, String("One"), String(), String("en")).isNull());
    EXPECT_TRUE(plain.addEnumItem(1.0, String("One")).isNull());
    EXPECT_TRUE(plain.addEnumItem(String("one"), String()).isNull());
    EXPECT_EQ(plain.enumItemCount(), 0u);
    EXPECT_FALSE(plain.accepts(String("camera")));
    EXPECT_TRUE(plain.accepted().empty());
    (void)plain.label(String("en"));
    (void)plain.help(String("en"));
    (void)plain.defaultVal(String("x"));
    // After all the reads and refused changes, including the three whose results are discarded,
    // there is still no metadata.
    EXPECT_EQ(plain.get()->info(), nullptr);

    // A label is the input's own business: it makes the metadata, which then answers.
    EXPECT_TRUE(plain.setLabel(String("Plain"), String("en")));
    ASSERT_NE(plain.get()->info(), nullptr);
    // The same call that failed above now succeeds, because the label has given it a place to
    // write to.
    EXPECT_TRUE(plain.setPrecision(6));
    EXPECT_EQ(plain.precision(), 6u);
    EnumItem const one = plain.addEnumItem(1ll, String("One"), String(), String("en"));
    EXPECT_FALSE(one.isNull());
    // Just the new item is counted, so the three refused additions left nothing behind.
    EXPECT_EQ(plain.enumItemCount(), 1u);
}

} // namespace
