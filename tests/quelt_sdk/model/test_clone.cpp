// Copies of inputs: values and subtrees, node references re-pointed into the
// copy's scene (counted at every step), connections kept or re-made by name,
// buffers handed over on request; the node-reference setter's refusals; the
// stash of a value.

#include "tests/quelt_sdk/model_test_support.h"
#include "tests/quelt_sdk/node_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace model_test;

// ---- Values and subtrees ---------------------------------------------------------------------------

TEST(InputClone, TextsAreCopiedAndTheEmptyTextStaysNull)
{
    Owned<impl::Node> from(newNode("t", "from"));
    Owned<impl::Node> to(newNode("t", "to"));
    // No text is ever set on this input, so its payload pointer is null. The copy must keep it
    // null instead of allocating an empty string.
    ifc::IInput* empty = from->createInput(String("empty"), AttrType::String);
    ifc::IInput* text = from->createInput(String("text"), AttrType::String);
    ASSERT_TRUE(text->setString(String("hello")));

    Owned<impl::Input> emptyCopy(in(empty)->clone(to.get(), nullptr));
    EXPECT_EQ(emptyCopy->m_value.payload.text, nullptr);
    Owned<impl::Input> textCopy(in(text)->clone(to.get(), nullptr));
    ASSERT_NE(textCopy->m_value.payload.text, nullptr);
    // The copy needs a block of its own, since sharing the pointer would leave two inputs
    // responsible for the same text.
    EXPECT_NE(textCopy->m_value.payload.text, in(text)->m_value.payload.text);
    EXPECT_STREQ(textCopy->m_value.payload.text, "hello");
    EXPECT_EQ(str(textCopy->path()), "to.text");
    EXPECT_EQ(textCopy->info(), text->info()); // metadata shared
}

// Copying an array must take over each element as it is, nested inputs included, and make the new
// elements children of the copied array.
TEST(InputClone, ArraysOfObjectsAreCopiedWhole)
{
    Owned<impl::Node> from(newNode("t", "from"));
    Owned<impl::Node> to(newNode("t", "to"));
    ifc::IInput* layers = from->createArray(String("layers"), AttrType::Object);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(layers->appendElement(), nullptr);
    // Added after all three elements exist, so only element 0 has this member and the elements
    // differ in structure. A copy that repeated one element three times would not match the
    // source.
    layers->inputAt(0)->createInput(String("weight"), AttrType::Real);

    long long const before = impl_inputInstanceCount();
    Owned<impl::Input> copy(in(layers)->clone(to.get(), nullptr));
    copy->postClone();
    // The array, its three elements and the nested weight make five new inputs. The check asks
    // only for more than three, so it doesn't depend on the exact number.
    EXPECT_GT(impl_inputInstanceCount(), before + 3);
    ASSERT_EQ(copy->inputCount(), 3u);
    EXPECT_EQ(copy->arrayType(), AttrType::Object);
    for (unsigned long long i = 0; i < 3; ++i) {
        ifc::IInput* element = copy->inputAt(i);
        EXPECT_EQ(element->parent(), copy.get());
        EXPECT_NE(element, layers->inputAt(i));
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix. It shows that the paths begin with the new node's name.
        EXPECT_EQ(str(element->path()).rfind("to.layers[", 0), 0u) << str(element->path());
    }
    EXPECT_EQ(str(copy->inputAt(0)->inputAt(0)->path()), "to.layers[0].weight");
}

// A clone used without postClone (as the definition reader does) holds its
// node reference counted, so releasing it leaves the referenced node whole.
TEST(InputClone, ANodeReferenceIsCountedBeforeAndAfterPostClone)
{
    Owned<impl::Node> target(newNode("t", "target"));
    Owned<impl::Node> from(newNode("t", "from"));
    Owned<impl::Node> to(newNode("t", "to"));
    ifc::IInput* ref = from->createInput(String("ref"), AttrType::Node);
    ASSERT_TRUE(ref->setNode(target.get()));
    // Taken after the source input was set, so it already includes that input's reference. The
    // checks below then measure only what the copy adds.
    std::int32_t const held = target->refCount();

    {
        Owned<impl::Input> copy(in(ref)->clone(to.get(), nullptr));
        // The reference is counted by clone itself, before any postClone. Destroying the copy at
        // this stage must release exactly that one reference.
        EXPECT_EQ(target->refCount(), held + 1);
    }
    EXPECT_EQ(target->refCount(), held);
    {
        Owned<impl::Input> copy(in(ref)->clone(to.get(), nullptr));
        copy->postClone();
        // Still one above the starting count: postClone must not count the same node a second
        // time, or the target would never be freed.
        EXPECT_EQ(target->refCount(), held + 1);
        ifc::INode* value = nullptr;
        ASSERT_TRUE(copy->getNode(value, false, nullptr));
        EXPECT_EQ(value, target.get());
    }
    EXPECT_EQ(target->refCount(), held);
}

// ---- Into another scene ------------------------------------------------------------------------------

class CrossSceneClone : public ::testing::Test {
protected:
    // Both scenes get the same definitions, but only the first gets nodes: "mat1", whose color is
    // connected to "tex1" and whose ref points at it. Each test then decides what "tex1" is in the
    // second scene, if it exists there at all.
    void SetUp() override
    {
        for (TestScene* scene : {&a, &b}) {
            scene->define("tex")->createOutput(String("outColor"), AttrType::Rgba);
            scene->define("plain");
            impl::Node* mat = scene->define("mat");
            mat->createInput(String("color"), AttrType::Rgba);
            mat->createInput(String("ref"), AttrType::Node);
        }
        tex = a.create("tex", "tex1");
        mat = a.create("mat", "mat1");
        ASSERT_NE(tex, nullptr);
        ASSERT_NE(mat, nullptr);
        ASSERT_TRUE(mat->findInput(String("color"))->connect(tex->outputNamed(String("outColor"))));
        ASSERT_TRUE(mat->findInput(String("ref"))->setNode(tex));
    }

    // Returns null both when the input is empty and when the read fails, because the variable
    // starts as null and the result of getNode is ignored.
    ifc::INode* refOf(impl::Node* node)
    {
        ifc::INode* value = nullptr;
        node->findInput(String("ref"))->getNode(value, false, nullptr);
        return value;
    }

    TestScene a;
    TestScene b;
    impl::Node* tex = nullptr;
    impl::Node* mat = nullptr;
};

TEST_F(CrossSceneClone, ConnectionsAndReferencesFindTheirNamesakes)
{
    // Must exist before the clone is made: connections and references are looked up by node name
    // in the target scene while cloning.
    impl::Node* there = b.create("tex", "tex1");
    ASSERT_NE(there, nullptr);
    LogCapture log;
    Owned<impl::Node> copy(mat->clone(b.get(), String("mat1")));
    EXPECT_EQ(copy->findInput(String("color"))->output(), there->outputNamed(String("outColor")));
    EXPECT_EQ(refOf(copy.get()), there);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
    // An output keeps track of the inputs connected to it, so the copy's input is taken off before
    // the copy is released.
    copy->findInput(String("color"))->disconnect();
}

// The second scene has no "tex1". The connection and the reference fail separately, each with its
// own message, and the clone itself still succeeds with both left empty.
TEST_F(CrossSceneClone, AMissingNodeLeavesTheCopyUnconnectedAndUnreferenced)
{
    LogCapture log;
    Owned<impl::Node> copy(mat->clone(b.get(), String("mat1")));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find node 'tex1' in cloned scene."));
    // This is the refusal setNode gives for a node from another scene. The copy must not end up
    // pointing back into the scene it came from.
    EXPECT_TRUE(log.has(LogType::Error, "Cannot assign 'tex1' to 'mat1.ref', it is in a different scene."));
    EXPECT_FALSE(copy->findInput(String("color"))->connected());
    EXPECT_EQ(refOf(copy.get()), nullptr);
}

TEST_F(CrossSceneClone, AMissingOutputIsReported)
{
    // A node with the right name but without the output. The search gets past the node and fails
    // at "outColor", which gives a different message from a missing node.
    ASSERT_NE(b.create("plain", "tex1"), nullptr);
    LogCapture log;
    Owned<impl::Node> copy(mat->clone(b.get(), String("mat1")));
    EXPECT_TRUE(log.has(LogType::Error, "Failed to find output 'tex1.outColor' in cloned scene.")) << log.dump();
    EXPECT_FALSE(copy->findInput(String("color"))->connected());
}

TEST_F(CrossSceneClone, WithinOneSceneTheConnectionIsKept)
{
    LogCapture log;
    Owned<impl::Node> copy(mat->clone(a.get(), String("mat2")));
    ifc::IOutput* outColor = tex->outputNamed(String("outColor"));
    EXPECT_EQ(copy->findInput(String("color"))->output(), outColor);
    // One connection belongs to the original and one to the copy: cloning within a scene adds an
    // input to the same output and doesn't move the existing one.
    EXPECT_EQ(outColor->inputCount(), 2u);
    EXPECT_EQ(refOf(copy.get()), tex);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
    copy->findInput(String("color"))->disconnect();
}

TEST(InputClone, ACopyForANodeWithoutASceneStaysUnconnected)
{
    Owned<impl::Node> src(newNode("tex", "src"));
    Owned<impl::Node> from(newNode("mat", "from"));
    Owned<impl::Node> to(newNode("mat", "to"));
    ifc::IInput* color = from->createInput(String("color"), AttrType::Rgba);
    ASSERT_TRUE(color->connect(src->createOutput(String("outColor"), AttrType::Rgba)));
    LogCapture log;
    Owned<impl::Input> copy(in(color)->clone(to.get(), nullptr));
    // Finding the namesake of a connected node needs a scene to search. Without one the clone
    // reports an error and leaves the copy unconnected, but still returns it.
    EXPECT_TRUE(log.has(LogType::Error, "Trying to clone node 'to' which has no scene."));
    EXPECT_FALSE(copy->connected());
    color->disconnect();
}

TEST(InputClone, AppendingToANodeArrayOutsideASceneIsNotACloneError)
{
    // A new element copies the first one's structure inside the same node;
    // there is no other scene to look its node reference up in.
    Owned<impl::Node> owner(newNode("group", "owner"));
    Owned<impl::Node> member(newNode("xform", "member"));
    ifc::IInput* members = owner->createArray(String("members"), AttrType::Node);
    ASSERT_NE(members, nullptr);
    ifc::IInput* first = members->appendElement();
    ASSERT_NE(first, nullptr);
    // The first element must hold a reference when the second is appended, because that reference
    // is what a cross-scene look-up would stumble over.
    ASSERT_TRUE(first->setNode(member.get()));
    LogCapture log;
    ifc::IInput* second = members->appendElement();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(log.count(LogType::Error), 0u) << log.dump();
    EXPECT_EQ(members->inputCount(), 2u);
    ifc::INode* referenced = nullptr;
    EXPECT_TRUE(first->getNode(referenced, false, nullptr));
    EXPECT_EQ(referenced, member.get());
    // Gives the counted reference back before the two nodes are released.
    first->setNode(nullptr);
}

// ---- Buffers -------------------------------------------------------------------------------------------

TEST(InputClone, BuffersAreCopiedOrHandedOver)
{
    TestScene scene;
    // The "flag" type exists only so that a node with an "enabled" input can be created later in
    // this test, to switch clone from copying buffers to handing them over.
    scene.define("flag")->createInput(String("enabled"), AttrType::Bool);
    scene.define("mesh")->createInput(String("points"), AttrType::Buffer);
    impl::Node* mesh = scene.create("mesh", "mesh1");
    ASSERT_NE(mesh, nullptr);
    ifc::IInput* points = mesh->findInput(String("points"));
    float data[3] = {1.0f, 2.0f, 3.0f};
    tq::BufRefT<float> ref;
    ref.ptr = data;
    ref.count = 3;
    ASSERT_TRUE(points->setBuffer(ref));
    // Remembers the address of the input's block. Comparing it later tells a copy (different
    // address, same bytes) from a handover (same address).
    void* block = in(points)->m_value.payload.buffer.data;

    {
        Owned<impl::Input> copy(in(points)->clone(mesh, nullptr));
        impl::AttrBuffer const& view = copy->m_value.payload.buffer;
        EXPECT_NE(view.data, block);
        EXPECT_EQ(view.count, 3u);
        EXPECT_EQ(std::memcmp(view.data, data, sizeof data), 0);
    }

    impl::Node* flag = scene.create("flag", "__take_ownership__");
    ASSERT_NE(flag, nullptr);
    // The exact name matters, so the test stops here if the scene gave the node a different one.
    ASSERT_EQ(str(flag->name()), "__take_ownership__");
    ASSERT_TRUE(flag->findInput(String("enabled"))->setBool(true));
    // With the flag node present and enabled, the same call now moves the block. The source is
    // left with a null pointer and a count of 0, so the block has just one owner.
    Owned<impl::Input> taken(in(points)->clone(mesh, nullptr));
    EXPECT_EQ(taken->m_value.payload.buffer.data, block);
    EXPECT_EQ(taken->m_value.payload.buffer.count, 3u);
    EXPECT_EQ(in(points)->m_value.payload.buffer.data, nullptr);
    EXPECT_EQ(in(points)->m_value.payload.buffer.count, 0u);
}

// ---- Node references -----------------------------------------------------------------------------------

TEST(SetNode, RefusesItselfOtherScenesAndCycles)
{
    TestScene scene;
    TestScene elsewhere;
    Owned<impl::Node> a(newNode("t", "a", scene.get()));
    Owned<impl::Node> b(newNode("t", "b", scene.get()));
    Owned<impl::Node> far(newNode("t", "far", elsewhere.get()));
    ifc::IInput* aRef = a->createInput(String("ref"), AttrType::Node);
    ifc::IInput* bRef = b->createInput(String("ref"), AttrType::Node);
    // With b already pointing at a, setting a's reference to b would close the loop a, b, a. The
    // third refusal below depends on this line.
    ASSERT_TRUE(bRef->setNode(a.get())); // b depends on a

    LogCapture log;
    EXPECT_FALSE(aRef->setNode(a.get()));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot assign 'a' to itself at 'a.ref'."));
    EXPECT_FALSE(aRef->setNode(far.get()));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot assign 'far' to 'a.ref', it is in a different scene."));
    EXPECT_FALSE(aRef->setNode(b.get()));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot assign 'b' to 'a.ref', as it would create a cycle."));
    ifc::INode* value = nullptr;
    ASSERT_TRUE(aRef->getNode(value, false, nullptr));
    // After three refusals the input is still empty, so a refused assignment stores nothing, not
    // even for a moment that a later read could see.
    EXPECT_EQ(value, nullptr);

    // Clearing and replacing keep the counts right.
    std::int32_t const held = a->refCount();
    ASSERT_TRUE(bRef->setNode(nullptr));
    // Clearing the input releases the one reference it held on a, which was included in the count
    // taken just before.
    EXPECT_EQ(a->refCount(), held - 1);
}

TEST(SetNode, AnUntypedInputBecomesANodeInput)
{
    Owned<node_test::RecordingNode> n(new node_test::RecordingNode(nullptr, String("t"), String("n")));
    Owned<impl::Node> target(newNode("t", "target"));
    ifc::IInput* adHoc = n->createInput(String("x"), AttrType::Null);
    // Forgets anything recorded while the input was created, so the single "n.x" expected below
    // can only come from the type change made by setNode.
    n->added.clear();
    LogCapture log;
    ASSERT_TRUE(adHoc->setNode(target.get()));
    EXPECT_EQ(adHoc->type(), AttrType::Node);
    EXPECT_TRUE(log.has(LogType::Info, "Setting ad hoc input 'n.x' to type Node."));
    EXPECT_EQ(n->added, std::vector<std::string>{"n.x"});
    ASSERT_TRUE(adHoc->setNode(nullptr));
}

// ---- Stash -------------------------------------------------------------------------------------------

TEST(InputStash, TheFirstStashSavesAndLaterOnesRestore)
{
    Owned<impl::Node> n(newNode("mesh", "n"));
    ifc::IInput* roughness = n->createInput(String("roughness"), AttrType::Real);
    ASSERT_TRUE(roughness->setReal(0.3));
    // The first call has no saved value to restore, so it creates a sibling input with the suffix
    // "_stash" and the same type, and copies 0.3 into it.
    ASSERT_TRUE(in(roughness)->stash());
    ASSERT_TRUE(n->hasInputNamed(String("roughness_stash"), AttrType::Real));
    double value = 0.0;
    ASSERT_TRUE(n->findInput(String("roughness_stash"))->getReal(value, false, nullptr));
    EXPECT_EQ(value, 0.3);

    ASSERT_TRUE(roughness->setReal(0.9));
    // The sibling exists now, so this call goes the other way: it writes the saved 0.3 over the
    // 0.9. Calling stash twice therefore never saves the newer value.
    ASSERT_TRUE(in(roughness)->stash());
    ASSERT_TRUE(roughness->getReal(value, false, nullptr));
    EXPECT_EQ(value, 0.3);

    // Array elements have no named siblings to keep a stash in.
    ifc::IInput* array = n->createArray(String("values"), AttrType::Real);
    EXPECT_FALSE(in(array->appendElement())->stash());
    // An input without a node has nowhere to create the sibling, so stash returns false, as it
    // does for the array element.
    impl::Input loose(nullptr, nullptr, String("loose"), AttrType::Real, AttrType::Null);
    EXPECT_FALSE(loose.stash());
}

} // namespace
