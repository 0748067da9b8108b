// Children of Object and Array inputs: creation with its warnings, look-ups,
// appending elements, removal with renaming, clearing, ad hoc inputs and the
// reset to metadata defaults.

#include "tests/quelt_sdk/input_test_support.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace input_test;
using impl::Input;
using tq::LogType;

namespace {

// Collects the names through the public count and index calls, in child order, so a single
// comparison checks both which children exist and how they are ordered.
std::vector<std::string> childNames(ifc::IInput* input)
{
    std::vector<std::string> names;
    for (unsigned long long i = 0; i < input->inputCount(); ++i)
        names.push_back(str(input->inputAt(i)->name()));
    return names;
}

std::vector<std::string> childPaths(ifc::IInput* input)
{
    std::vector<std::string> paths;
    for (unsigned long long i = 0; i < input->inputCount(); ++i)
        paths.push_back(str(input->inputAt(i)->path()));
    return paths;
}

// Starts at -1, a value no test here expects, so a getReal that fails without writing shows up as
// a mismatch. The return value is dropped for that reason.
double realOf(ifc::IInput* input)
{
    double v = -1;
    input->getReal(v, false, nullptr);
    return v;
}

// ---- Creation ---------------------------------------------------------------------------

TEST(InputChildren, CreateAnnouncesTypedChildren)
{
    TestNode mat("mat");
    Input* obj = mat.add("coat", AttrType::Object);
    ifc::IInput* weight = obj->createInput("weight", AttrType::Real);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->parent(), obj);
    EXPECT_EQ(weight->node(), &mat);
    EXPECT_EQ(str(weight->path()), "mat.coat.weight");
    EXPECT_EQ(obj->inputCount(), 1u);
    // The child block holds one pointer per child and byteSize counts bytes, so one child gives 8
    // on a 64-bit build.
    EXPECT_EQ(obj->m_value.payload.children.byteSize, 8u);
    ifc::IInput* list = obj->createArray("layers", AttrType::Vec3);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isArray(AttrType::Vec3));
    // Events carry full paths in creation order. The object itself is not in the list, so adding
    // an input through the test node does not count as an "added" event here.
    EXPECT_EQ(mat.eventsOf("added"), (std::vector<std::string>{"mat.coat.weight", "mat.coat.layers"}));
}

TEST(InputChildren, ExistingChildrenAreReturnedWithWarnings)
{
    // Declared before the node and therefore destroyed after it, so the capture is still in place
    // while the node is torn down.
    LogCapture log;
    Input* obj = nullptr;
    TestNode node("n");
    obj = node.add("obj", AttrType::Object);
    ifc::IInput* count = obj->createInput("count", AttrType::Int);
    ifc::IInput* list = obj->createArray("list", AttrType::Real);
    log.clear();

    // The name matches in any case, and the same type gives back the existing child instead of a
    // second one.
    EXPECT_EQ(obj->createInput("COUNT", AttrType::Int), count); // silently
    EXPECT_TRUE(log.empty()) << log.dump();
    // The type has to match as well as the name: the child exists as Int, so asking for Real
    // answers false.
    EXPECT_FALSE(obj->hasInputNamed("count", AttrType::Real));
    EXPECT_TRUE(obj->hasInputNamed("Count", AttrType::Int));

    // On a type mismatch the caller still gets the existing Int child, not null. A non-null result
    // therefore does not prove that the child has the requested type.
    EXPECT_EQ(obj->createInput("count", AttrType::Real), count);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot re-create Int input n.obj.count as Real.")) << log.dump();
    // Null gets no special treatment as a requested type: it differs from Int and is warned about
    // like Real.
    EXPECT_EQ(obj->createInput("count", AttrType::Null), count);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot re-create Int input n.obj.count as Null.")) << log.dump();
    EXPECT_EQ(obj->createArray("list", AttrType::Int), list);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot re-create Real[] input n.obj.list as Int[].")) << log.dump();
    EXPECT_EQ(obj->createArray("list", AttrType::Real), list);
    // A buffer request passes its element type in the last argument, and the warning prints it in
    // array form, Float[].
    EXPECT_EQ(obj->checkExisting("count", AttrType::Buffer, AttrType::Null, DataType::Float), count);
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot re-create Int input n.obj.count as Float[].")) << log.dump();
    // None of the repeated requests added a child or sent a second event; the two come from the
    // set-up.
    EXPECT_EQ(obj->inputCount(), 2u);
    EXPECT_EQ(node.eventsOf("added").size(), 2u);
}

TEST(InputChildren, RefusalsLogOneErrorEach)
{
    LogCapture log;
    // These inputs have neither node nor parent, so the refusals are tested on their own. The
    // missing node leaves its part of the path empty, which is why the message below says '.obj'.
    Input* obj = new Input(nullptr, nullptr, "obj", AttrType::Object, AttrType::Null);
    Input* arr = new Input(nullptr, nullptr, "arr", AttrType::Array, AttrType::Real);
    Input* real = new Input(nullptr, nullptr, "r", AttrType::Real, AttrType::Null);

    // Names may not start with a digit or contain a hyphen, while a leading underscore is
    // accepted.
    EXPECT_EQ(obj->createInput("2fast", AttrType::Real), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create illegally-named Input '2fast' at .obj.")) << log.dump();
    EXPECT_EQ(obj->createInput("a-b", AttrType::Real), nullptr);
    EXPECT_NE(obj->createInput("_ok", AttrType::Real), nullptr);
    // An array refuses named children even when the type equals its element type; its elements
    // come from appendElement and are named by index.
    EXPECT_EQ(arr->createInput("x", AttrType::Real), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create Real 'x' in (non-object) Array 'arr'.")) << log.dump();
    EXPECT_EQ(real->createArray("x", AttrType::Int), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create array<Int> 'x' in (non-object) Real 'r'.")) << log.dump();
    EXPECT_EQ(obj->appendElement(), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot append to (non-array) Object 'obj'.")) << log.dump();
    EXPECT_EQ(real->inputNamed("x"), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot retrieve 'x' from (non-array, non-object) Real 'r'.")) << log.dump();
    // The kind of input is checked before the index, so a Real reports that it has no children
    // instead of an index out of range.
    EXPECT_EQ(real->inputAt(0), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Cannot retrieve index 0 from (non-array, non-object) Real 'r'."))
        << log.dump();
    EXPECT_FALSE(real->removeInputNamed("x"));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot remove 'x' from (non-array, non-object) Real 'r'.")) << log.dump();
    EXPECT_FALSE(real->clearInputs());
    EXPECT_TRUE(log.has(LogType::Error, "Cannot clear (non-array, non-object) Real 'r'.")) << log.dump();
    EXPECT_FALSE(real->removeLastInput());

    // No node or parent holds these three, so the test has to drop the references it got from new.
    obj->decRef();
    arr->decRef();
    real->decRef();
}

// ---- Look-ups ---------------------------------------------------------------------------------

TEST(InputChildren, LookupsByNameAndIndex)
{
    LogCapture log;
    TestNode node("n");
    Input* obj = node.add("obj", AttrType::Object);
    ifc::IInput* gloss = obj->createInput("Gloss", AttrType::Real);
    obj->createInput("tint", AttrType::Rgba);
    log.clear();

    EXPECT_EQ(obj->inputNamed("gloss"), gloss); // no exact match: any case
    EXPECT_EQ(obj->inputAt(0), gloss);
    EXPECT_TRUE(obj->hasInputAt(1, AttrType::Rgba));
    EXPECT_FALSE(obj->hasInputAt(1, AttrType::Real));
    EXPECT_TRUE(log.empty()) << log.dump();

    // The largest index is what 0 - 1 wraps to in unsigned arithmetic. It yields null without a
    // message, unlike other indices past the end.
    EXPECT_EQ(obj->inputAt(~0ull), nullptr);
    EXPECT_TRUE(log.empty()) << log.dump(); // silently
    // With two children, 2 is the first invalid index, so this pins the upper bound as exclusive.
    EXPECT_EQ(obj->inputAt(2), nullptr);
    EXPECT_TRUE(log.has(LogType::Error, "Index 2 out of range for Object 'obj' (count=2).")) << log.dump();
    EXPECT_FALSE(obj->hasInputAt(5, AttrType::Null));

    // The has... calls are pure questions. inputNamed with the same unknown name creates a child,
    // so the two are not interchangeable as existence tests.
    EXPECT_FALSE(obj->hasInputNamed("missing", AttrType::Null));
    EXPECT_EQ(obj->inputCount(), 2u); // asking creates nothing

    log.clear();
    ifc::IInput* adhoc = obj->inputNamed("missing");
    ASSERT_NE(adhoc, nullptr);
    EXPECT_EQ(adhoc->type(), AttrType::Null);
    EXPECT_EQ(adhoc->info(), nullptr);
    EXPECT_TRUE(log.has(LogType::Info, "Creating ad hoc input 'missing'.")) << log.dump();
    EXPECT_EQ(obj->inputCount(), 3u);
    // The object now has three children but two events: an ad hoc child has type Null and is not
    // announced yet. The setInt below gives it a value, and the event follows then.
    EXPECT_EQ(node.eventsOf("added").size(), 2u); // untyped children wait for their first value
    EXPECT_TRUE(adhoc->setInt(4));
    EXPECT_EQ(node.eventsOf("added").back(), "n.obj.missing");

    Input* arr = node.add("arr", AttrType::Array, AttrType::Real);
    log.clear();
    // The look-up finds nothing and goes on to ad hoc creation, which refuses arrays. That is why
    // the message speaks of creating a Null input and not of a failed search.
    EXPECT_EQ(arr->inputNamed("x"), nullptr); // arrays take no named children
    EXPECT_TRUE(log.has(LogType::Error, "Cannot create Null 'x' in (non-object) Array 'arr'.")) << log.dump();
}

TEST(InputChildren, NodeInputsAnswerWithTheReferencedNode)
{
    LogCapture log;
    TestNode owner("owner");
    TestNode target("target");
    ifc::IInput* size = target.add("size", AttrType::Real);
    Input* ref = owner.add("ref", AttrType::Node);
    // Without a referenced node there is nothing to forward to, so both look-ups return null and
    // create no ad hoc child.
    EXPECT_EQ(ref->inputNamed("size"), nullptr); // no node yet
    EXPECT_EQ(ref->inputAt(0), nullptr);

    ASSERT_TRUE(ref->setNode(&target));
    // From here on look-ups go through to the target, with the same case rule, and return the
    // target's own input, not a copy.
    EXPECT_EQ(ref->inputNamed("SIZE"), size);
    EXPECT_EQ(ref->inputAt(0), size);
    EXPECT_TRUE(ref->hasInputNamed("size", AttrType::Real));
    EXPECT_FALSE(ref->hasInputNamed("other", AttrType::Null));
    EXPECT_EQ(target.inputCount(), 1u); // the look-up without ad hoc made nothing
    // Ad hoc creation is forwarded too: a look-up through the reference changes the other node,
    // whose count goes from 1 to 2.
    EXPECT_NE(ref->inputNamed("other"), nullptr); // made on the referenced node
    EXPECT_EQ(target.inputCount(), 2u);

    // It lists the node's inputs but holds none of them.
    log.clear();
    // Removal is not forwarded as look-ups are. The payload of this input holds a node pointer,
    // not a child list, and must come through the refused call unchanged.
    EXPECT_FALSE(ref->removeInputAt(0));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot remove index 0 from (non-array, non-object) Node 'ref'."))
        << log.dump();
    EXPECT_EQ(target.inputCount(), 2u);
    EXPECT_EQ(ref->m_value.payload.node, &target);
    // The target is declared after the owner and so is destroyed first. Clearing the reference
    // here keeps the owner from pointing at a node that is gone.
    ref->setNode(nullptr);
}

// ---- Appending elements ---------------------------------------------------------------------

TEST(InputChildren, AppendElementCopiesTheFirstAndResetsIt)
{
    TestNode mat("mat");
    Input* values = mat.add("values", AttrType::Array, AttrType::Real);
    // The array is empty, so there is no element to copy. The first one is made from the element
    // type and starts at 0.
    ifc::IInput* first = values->appendElement();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->name()), "[0]");
    EXPECT_EQ(realOf(first), 0.0);
    // Value and default differ on purpose: reading 5.0 from the second element would mean the
    // value was copied, 0.25 means it was reset.
    ASSERT_TRUE(first->setReal(5.0));
    ASSERT_TRUE(first->setDefaultValReal(0.25)); // the metadata the second element shares

    ifc::IInput* second = values->appendElement();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(str(second->name()), "[1]");
    EXPECT_EQ(str(second->path()), "mat.values[1]");
    EXPECT_EQ(realOf(second), 0.25); // the default, not the first element's value
    EXPECT_EQ(realOf(first), 5.0);
    // The pointers are equal, so the metadata is shared: a default set through one element holds
    // for the other as well.
    EXPECT_EQ(second->info(), first->info());
    EXPECT_EQ(values->inputCount(), 2u);
    EXPECT_TRUE(values->containsElement(second));
    EXPECT_FALSE(values->containsElement(values));
    EXPECT_EQ(mat.eventsOf("added"), (std::vector<std::string>{"mat.values[0]", "mat.values[1]"}));
    // Building an element silences the node for a while; afterwards it must be audible again, or
    // later changes would go unannounced.
    EXPECT_FALSE(mat.quiet());
}

// The fields cover three cases: weight has metadata, tag has none, and points is an array that
// already holds an element.
TEST(InputChildren, AppendElementOfObjectsCopiesFieldsAtDefaults)
{
    TestNode mat("mat");
    Input* layers = mat.add("layers", AttrType::Array, AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    ifc::IInput* weight = first->createInput("weight", AttrType::Real);
    ifc::IInput* tag = first->createInput("tag", AttrType::String);
    ifc::IInput* nested = first->createArray("points", AttrType::Vec2);
    ASSERT_TRUE(weight && tag && nested);
    weight->setDefaultValReal(1.0);
    weight->setReal(5.0);
    tag->setString("first");
    nested->appendElement();
    mat.events.clear();

    ifc::IInput* second = layers->appendElement();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(childNames(second), (std::vector<std::string>{"weight", "tag", "points"}));
    // The new index has to reach the paths of the copied fields too, not just the element's own
    // name.
    EXPECT_EQ(childPaths(second),
              (std::vector<std::string>{"mat.layers[1].weight", "mat.layers[1].tag", "mat.layers[1].points"}));
    EXPECT_EQ(realOf(second->inputAt(0)), 1.0);
    EXPECT_EQ(second->inputAt(0)->info(), weight->info()); // shared metadata
    EXPECT_FALSE(second->inputAt(0)->connected());
    // Filled beforehand so that a getString that writes nothing is not mistaken for an empty
    // default.
    String text("stale");
    second->inputAt(1)->getString(text, false, nullptr);
    EXPECT_EQ(str(text), ""); // no metadata: an empty default
    EXPECT_EQ(second->inputAt(2)->inputCount(), 0u); // arrays start empty
    EXPECT_EQ(nested->inputCount(), 1u);
    // Only the finished element is announced.
    ASSERT_EQ(mat.events.size(), 1u);
    EXPECT_EQ(mat.events[0].kind, "added");
    EXPECT_EQ(mat.events[0].path, "mat.layers[1]");
}

TEST(InputChildren, QuietNodeStaysQuiet)
{
    TestNode mat("mat");
    Input* values = mat.add("values", AttrType::Array, AttrType::Int);
    values->appendElement();
    // The silence belongs to the caller here. An append may lift only a silence it set itself,
    // otherwise it would cut short a quiet section around it.
    mat.setQuiet(true);
    mat.events.clear();
    values->appendElement();
    EXPECT_TRUE(mat.quiet()); // not cleared by the append, which did not set it
    EXPECT_TRUE(mat.events.empty());
}

// ---- Removal -----------------------------------------------------------------------------------

TEST(InputChildren, RemovalRenamesElements)
{
    TestNode mat("mat");
    Input* values = mat.add("values", AttrType::Array, AttrType::Real);
    for (int i = 0; i < 3; ++i)
        values->appendElement()->setReal(i * 10.0);
    ifc::IInput* removed = values->inputAt(0);
    removed->incRef(); // kept, as an undo record would
    mat.events.clear();

    // Removing the first of 0, 10, 20 moves the others down: [1] becomes [0] and [2] becomes [1],
    // names and paths included, and the block shrinks from 24 to 16 bytes.
    EXPECT_TRUE(values->removeInputAt(0));
    EXPECT_EQ(childNames(values), (std::vector<std::string>{"[0]", "[1]"}));
    EXPECT_EQ(childPaths(values), (std::vector<std::string>{"mat.values[0]", "mat.values[1]"}));
    EXPECT_EQ(realOf(values->inputAt(0)), 10.0);
    EXPECT_EQ(realOf(values->inputAt(1)), 20.0);
    EXPECT_EQ(values->m_value.payload.children.byteSize, 16u);
    // The event carries the path the element had before removal. The renamed elements cause no
    // "removed" events, although their paths changed.
    EXPECT_EQ(mat.eventsOf("removed"), (std::vector<std::string>{"mat.values[0]"}));
    EXPECT_EQ(static_cast<Input*>(removed)->refCount(), 1u); // ours alone
    removed->decRef();

    EXPECT_TRUE(values->removeLastInput());
    EXPECT_TRUE(values->removeLastInput());
    // Removing from an empty array is a plain false. With the last element gone the block is given
    // up and the pointer is null again.
    EXPECT_FALSE(values->removeLastInput());
    EXPECT_EQ(values->m_value.payload.children.items, nullptr);
    EXPECT_EQ(values->inputCount(), 0u);
}

// Appends and removals interleaved across the block's growth steps keep every
// element in place (the block's room follows the count, not a stored size).
TEST(InputChildren, AppendsAndRemovalsAcrossGrowthStepsKeepTheElements)
{
    TestNode mat("mat");
    Input* values = mat.add("values", AttrType::Array, AttrType::Real);
    std::vector<double> expected;
    // ASSERT_NE returns from the enclosing function, so it needs a void one. Inside the lambda it
    // leaves the lambda, not the test.
    auto append = [&](double v) {
        ASSERT_NE(values->appendElement(), nullptr);
        values->inputAt(values->inputCount() - 1)->setReal(v);
        expected.push_back(v);
    };
    for (int i = 0; i < 9; ++i)
        append(i);
    // Each index applies to the list as it stands by then. From 0..8 the values 8, 0, 4, 3 and 1
    // go in turn, which leaves 2, 5, 6, 7. The 30 appends below bring the count to 34.
    for (unsigned long long index : {8ull, 0ull, 3ull, 2ull, 0ull}) {
        ASSERT_TRUE(values->removeInputAt(index));
        expected.erase(expected.begin() + static_cast<long>(index));
    }
    for (int i = 0; i < 30; ++i)
        append(100 + i);
    // Checked with ASSERT because the loop below indexes the array by the expected size.
    ASSERT_EQ(values->inputCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(realOf(values->inputAt(i)), expected[i]) << i;
    // byteSize covers the stored pointers and not the spare room of the block: 34 elements give
    // 272 bytes with 8-byte pointers.
    EXPECT_EQ(values->m_value.payload.children.byteSize, expected.size() * sizeof(void*));
}

TEST(InputChildren, RemoveByName)
{
    LogCapture log;
    TestNode node("n");
    Input* obj = node.add("obj", AttrType::Object);
    obj->createInput("alpha", AttrType::Real);
    obj->createInput("beta", AttrType::Real);
    obj->createInput("gamma", AttrType::Real);
    EXPECT_TRUE(obj->removeInputNamed("BETA"));
    // A second removal finds nothing and answers false. It must not go through ad hoc creation, or
    // "beta" would turn up again in the names below.
    EXPECT_FALSE(obj->removeInputNamed("beta"));
    EXPECT_EQ(childNames(obj), (std::vector<std::string>{"alpha", "gamma"}));
    // Children of an object keep their names when an earlier one goes; just their index moves.
    // Renaming is for array elements.
    EXPECT_EQ(str(obj->inputAt(1)->path()), "n.obj.gamma");
    EXPECT_FALSE(obj->removeInputAt(7));
    EXPECT_TRUE(log.has(LogType::Error, "Index 7 out of range for Object 'obj' (count=2).")) << log.dump();
}

// ---- Clearing ---------------------------------------------------------------------------------

TEST(InputChildren, ClearKeepsTheTemplateOfObjectArrays)
{
    TestNode mat("mat");
    Input* layers = mat.add("layers", AttrType::Array, AttrType::Object);
    ifc::IInput* first = layers->appendElement();
    ifc::IInput* weight = first->createInput("weight", AttrType::Real);
    ifc::IInput* note = first->createInput("note", AttrType::String);
    ifc::IInput* sub = first->createArray("sub", AttrType::Int);
    weight->setDefaultValReal(2.0);
    layers->appendElement();
    layers->appendElement();
    weight->setReal(5.0);
    note->setString("kept");
    sub->appendElement();
    sub->setAccepted(StringVector()); // metadata, so the field is cleared too

    // The first element stays because later appends copy their fields from it; emptying the array
    // fully would lose that layout. Its fields are reset where they have metadata.
    EXPECT_TRUE(layers->clearInputs());
    ASSERT_EQ(layers->inputCount(), 1u);
    EXPECT_EQ(layers->inputAt(0), first);
    EXPECT_EQ(realOf(weight), 2.0); // back to its metadata value
    String text;
    note->getString(text, false, nullptr);
    EXPECT_EQ(str(text), "kept"); // no metadata: kept
    EXPECT_EQ(sub->inputCount(), 0u);
    // Elements go from the last to the first, so each is reported under its own index and none is
    // renamed on the way. The fields of the kept element follow.
    EXPECT_EQ(mat.eventsOf("removed"),
              (std::vector<std::string>{"mat.layers[2]", "mat.layers[1]", "mat.layers[0].sub[0]"}));
}

TEST(InputChildren, ClearEmptiesOtherContainers)
{
    TestNode node("n");
    Input* reals = node.add("reals", AttrType::Array, AttrType::Real);
    reals->appendElement();
    reals->appendElement();
    Input* obj = node.add("obj", AttrType::Object);
    obj->createInput("a", AttrType::Int);
    obj->createInput("b", AttrType::Int);
    // Arrays of plain values keep no template, since the element type alone is enough to make a
    // new element. Objects lose their fields.
    EXPECT_TRUE(reals->clearInputs());
    EXPECT_TRUE(obj->clearInputs());
    EXPECT_EQ(reals->inputCount(), 0u);
    EXPECT_EQ(obj->inputCount(), 0u);
    Input* emptyObjects = node.add("none", AttrType::Array, AttrType::Object);
    // With no first element there is nothing to keep, and clearing still counts as a success.
    EXPECT_TRUE(emptyObjects->clearInputs());
}

// ---- Reset to defaults ------------------------------------------------------------------------

TEST(InputChildren, ZeroInputResetsTheWholeTree)
{
    TestNode node("n");
    Input* obj = node.add("obj", AttrType::Object);
    ifc::IInput* scale = obj->createInput("scale", AttrType::Vec3);
    ifc::IInput* name = obj->createInput("name", AttrType::String);
    ifc::IInput* list = obj->createArray("list", AttrType::Int);
    ifc::IInput* inner = obj->createInput("inner", AttrType::Object);
    ifc::IInput* flag = inner->createInput("flag", AttrType::Bool);
    scale->setDefaultValVec3(tq::math::Vec3d{1, 1, 1});
    scale->setVec3(tq::math::Vec3d{2, 3, 4});
    name->setDefaultValString("ignored"); // String metadata of its own is read
    name->setString("custom");
    list->appendElement();
    flag->setBool(true);

    // Unlike clearInputs, this keeps the fields of an object and descends into them. Arrays are
    // emptied, fields with metadata take their defaults, and flag, which has none, becomes false.
    impl::zeroInput(obj);
    tq::math::Vec3d v;
    scale->getVec3(v, false, nullptr);
    EXPECT_EQ(v, (tq::math::Vec3d{1, 1, 1}));
    String text;
    name->getString(text, false, nullptr);
    EXPECT_EQ(str(text), "ignored");
    EXPECT_EQ(list->inputCount(), 0u);
    // Starts as true, so the check below fails if getBool does not write.
    bool b = true;
    flag->getBool(b, false, nullptr);
    EXPECT_FALSE(b);
    EXPECT_EQ(obj->inputCount(), 4u); // objects keep their fields
}

TEST(InputChildren, ClearElemsDropsBuffersAndElementsQuietly)
{
    TestNode node("n");
    Input* buf = node.add("data", AttrType::Buffer);
    float values[3] = {1, 2, 3};
    BufRef ref;
    ref.ptr = values;
    ref.type = DataType::Float;
    ref.count = 3;
    ASSERT_TRUE(buf->setBuffer(ref));
    // Written straight into the payload to make the offset non-zero; otherwise the check that it
    // is reset would prove nothing.
    buf->m_value.payload.buffer.offset = 4;
    buf->clearElems();
    EXPECT_EQ(buf->m_value.payload.buffer.data, nullptr);
    EXPECT_EQ(buf->m_value.payload.buffer.count, 0u);
    EXPECT_EQ(buf->m_value.payload.buffer.offset, 0u);
    EXPECT_EQ(buf->bufferType(), DataType::Float); // the type stays

    Input* arr = node.add("arr", AttrType::Array, AttrType::Int);
    arr->appendElement();
    node.events.clear();
    arr->clearElems();
    EXPECT_EQ(arr->inputCount(), 0u);
    // clearElems sends no "removed" events, in contrast to clearInputs and removeInputAt. Callers
    // that need listeners to know cannot rely on it.
    EXPECT_TRUE(node.events.empty());
}

// ---- Failing storage ---------------------------------------------------------------------------

struct FailingStorage {
    // Swaps the allocation hook for the child blocks with one that fails each time. The destructor
    // restores std::realloc itself, not a saved pointer, and does so even when a failed ASSERT
    // leaves the scope early.
    FailingStorage() { impl::g_childRealloc = [](void*, std::size_t) -> void* { return nullptr; }; }
    ~FailingStorage() { impl::g_childRealloc = &std::realloc; }
};

TEST(InputChildren, FailedStoreReleasesTheNewInput)
{
    LogCapture log;
    TestNode node("n");
    Input* obj = node.add("obj", AttrType::Object);
    Input* arr = node.add("arr", AttrType::Array, AttrType::Real);
    arr->appendElement();
    node.events.clear();
    // Taken after the set-up, so any difference at the end comes from the two failed calls.
    auto const before = impl_inputInstanceCount();
    {
        FailingStorage failing;
        EXPECT_EQ(obj->createInput("x", AttrType::Real), nullptr);
        EXPECT_TRUE(log.has(LogType::Error, "failed to allocate space to store input 'x' on 'n.obj'.")) << log.dump();
        EXPECT_EQ(arr->appendElement(), nullptr);
        // The message says '[0]' although the array already has that element: the new input does
        // not bear its final name [1] when storing fails.
        EXPECT_TRUE(log.has(LogType::Error, "failed to allocate space to store input '[0]' on 'n.arr'."))
            << log.dump();
    }
    EXPECT_EQ(impl_inputInstanceCount(), before); // nothing leaked
    EXPECT_EQ(obj->inputCount(), 0u);
    EXPECT_EQ(arr->inputCount(), 1u);
    EXPECT_TRUE(node.events.empty());
    // The failed append must also undo its temporary silence; the early exit is an easy place to
    // leave the node quiet.
    EXPECT_FALSE(node.quiet());
    // The hook is restored by now, and the same name can be created: the failed attempt left
    // nothing behind that blocks it.
    EXPECT_NE(obj->createInput("x", AttrType::Real), nullptr);
}

} // namespace
