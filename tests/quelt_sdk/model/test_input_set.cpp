// Writing values into inputs: typed setters and their conversions, ad hoc
// typing, text and enum texts, buffers with strides and ownership, whole
// values (set, assign) and copies from another input.

#include "tests/quelt_sdk/node_test_support.h"

#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/scene/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace node_test {
namespace {

using tq::math::Mat3d;
using tq::math::Mat4d;
using tq::math::Pos3d;
using tq::math::Rgbad;
using tq::math::Vec2d;
using tq::math::Vec3d;
using tq::math::Vec4d;

// Fixture for writing inputs. A setter compares or converts the value, stores it, and notifies the
// node, whose recording keeps the previous type and text in changes and the paths of newly typed
// inputs in added. The tests therefore check four things together: the returned bool, the stored
// value as text, the log messages and the recorded notifications. Whole-value writes through set
// and assign store without recording a change, which is why their tests look for empty lists.
class InputSet : public ::testing::Test {
protected:
    ifc::IInput* make(char const* name, AttrType type) { return node->createInput(String(name), type); }
    // Shows the raw tagged value, including details the public reads hide, such as a buffer offset
    // that getBuffer reports as 0.
    impl::AttrData const& stored(ifc::IInput* input) { return *asInput(input)->data(); }
    // Drops messages left over from setup, so that a following check cannot be satisfied, or
    // spoiled, by an earlier step.
    void quietLog()
    {
        log.clear();
        tq::logNewLine();
    }

    Owned<RecordingNode> node{new RecordingNode(nullptr, String("t"), String("n"))};
    LogCapture log;
};

// ---- Same type: equality --------------------------------------------------------------------------

TEST_F(InputSet, AnEqualValueChangesNothing)
{
    ifc::IInput* b = make("b", AttrType::Bool);
    ifc::IInput* v = make("v", AttrType::Vec3);
    EXPECT_TRUE(b->setBool(true));
    ASSERT_EQ(node->changes.size(), 1u);
    EXPECT_TRUE(b->setBool(true));
    EXPECT_EQ(node->changes.size(), 1u);
    EXPECT_TRUE(b->setBool(false));
    ASSERT_EQ(node->changes.size(), 2u);
    EXPECT_EQ(node->changes[1].previousText, "true");

    EXPECT_TRUE(v->setVec3(Vec3d{1, 2, 3}));
    std::size_t const before = node->changes.size();
    // Components are compared with a tolerance: a difference of 5e-13 counts as equal and is not
    // reported, while 0.001 counts as a change.
    EXPECT_TRUE(v->setVec3(Vec3d{1, 2, 3 + 5e-13}));
    EXPECT_EQ(node->changes.size(), before);
    EXPECT_TRUE(v->setVec3(Vec3d{1, 2, 3.001}));
    ASSERT_EQ(node->changes.size(), before + 1);
    EXPECT_EQ(node->changes.back().previousText, "vec3(1 2 3)");
    EXPECT_TRUE(log.empty()) << log.dump();
}

// ---- Conversions into related types --------------------------------------------------------------

struct Conversion {
    char const* what;
    AttrType inputType;
    // Called twice for each case, the second time with the value already stored, so it must be
    // repeatable.
    std::function<bool(ifc::IInput*)> write;
    char const* storedText;   // the stored value afterwards
    char const* warning;      // the expected warning (path n.x)
};

TEST_F(InputSet, RelatedTypesConvertWithAWarningAndAlwaysNotify)
{
    // Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Int -1 keeps its 64 bits and
    // reads as 2^64 - 1. A missing fourth component is 0 from a vector but 1 from a Pos3, and a
    // Real fills the colour channels with alpha 1. Vec4 into Pos3 drops w without dividing by it:
    // (2 4 6 2) gives (2 4 6), not (1 2 3). Growing a Mat3 pads each row with 0 and adds the row 0
    // 0 0 1; shrinking a Mat4 drops the fourth entry of each row and the last row.
    std::vector<Conversion> const cases = {
        {"int into real", AttrType::Real, [](ifc::IInput* i) { return i->setInt(5); }, "5f",
         "Setting Real 'n.x' to Int [5]."},
        {"real into int", AttrType::Int, [](ifc::IInput* i) { return i->setReal(2.9); }, "2",
         "Setting Int 'n.x' to Real [2.9]."},
        {"negative real into int", AttrType::Int, [](ifc::IInput* i) { return i->setReal(-2.9); }, "-2",
         "Setting Int 'n.x' to Real [-2.9]."},
        {"real into uint", AttrType::UInt, [](ifc::IInput* i) { return i->setReal(7.99); }, "7u",
         "Setting UInt 'n.x' to Real [7.99]."},
        {"bool into real", AttrType::Real, [](ifc::IInput* i) { return i->setBool(true); }, "1f",
         "Setting Real 'n.x' to Bool [true]."},
        {"uint into bool", AttrType::Bool, [](ifc::IInput* i) { return i->setUInt(3); }, "true",
         "Setting Bool 'n.x' to UInt [3]."},
        {"int into uint keeps the bits", AttrType::UInt, [](ifc::IInput* i) { return i->setInt(-1); },
         "18446744073709551615u", "Setting UInt 'n.x' to Int [-1]."},
        {"vec3 into rgba: alpha 0", AttrType::Rgba, [](ifc::IInput* i) { return i->setVec3(Vec3d{0.1, 0.2, 0.3}); },
         "rgba(0.1 0.2 0.3 0)", "Setting Rgba 'n.x' to Vec3 [0.1 0.2 0.3]."},
        {"pos3 into rgba: alpha 1", AttrType::Rgba, [](ifc::IInput* i) { return i->setPos3(Pos3d{0.1, 0.2, 0.3}); },
         "rgba(0.1 0.2 0.3 1)", "Setting Rgba 'n.x' to Pos3 [0.1 0.2 0.3]."},
        {"pos3 into vec4: w 1", AttrType::Vec4, [](ifc::IInput* i) { return i->setPos3(Pos3d{1, 2, 3}); },
         "vec4(1 2 3 1)", "Setting Vec4 'n.x' to Pos3 [1 2 3]."},
        {"vec2 into vec4: z and w 0", AttrType::Vec4, [](ifc::IInput* i) { return i->setVec2(Vec2d{1, 2}); },
         "vec4(1 2 0 0)", "Setting Vec4 'n.x' to Vec2 [1 2]."},
        {"vec4 into pos3 unchanged", AttrType::Pos3, [](ifc::IInput* i) { return i->setVec4(Vec4d{2, 4, 6, 2}); },
         "pos3(2 4 6)", "Setting Pos3 'n.x' to Vec4 [2 4 6 2]."},
        {"vec3 into vec2 keeps x and y", AttrType::Vec2, [](ifc::IInput* i) { return i->setVec3(Vec3d{1, 2, 3}); },
         "vec2(1 2)", "Setting Vec2 'n.x' to Vec3 [1 2 3]."},
        {"real into vec3 fills it", AttrType::Vec3, [](ifc::IInput* i) { return i->setReal(0.5); },
         "vec3(0.5 0.5 0.5)", "Setting Vec3 'n.x' to Real [0.5]."},
        {"real into rgba is opaque grey", AttrType::Rgba, [](ifc::IInput* i) { return i->setReal(0.5); },
         "rgba(0.5 0.5 0.5 1)", "Setting Rgba 'n.x' to Real [0.5]."},
        {"mat3 into mat4", AttrType::Mat4,
         [](ifc::IInput* i) { return i->setMat3(Mat3d{{1, 2, 3, 4, 5, 6, 7, 8, 9}}); },
         "mat4(1 2 3 0 4 5 6 0 7 8 9 0 0 0 0 1)", "Setting Mat4 'n.x' to Mat3 [1 2 3 4 5 6 7 8 9]."},
        {"mat4 into mat3", AttrType::Mat3,
         [](ifc::IInput* i) { return i->setMat4(Mat4d{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}); },
         "mat3(1 2 3 5 6 7 9 10 11)", "Setting Mat3 'n.x' to Mat4 [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16]."},
    };
    for (Conversion const& c : cases) {
        // The expected warnings spell the path n.x, so each case needs a new input of its own type
        // under the same name. On the first pass there is nothing to remove.
        node->removeInputNamed(String("x"));
        ifc::IInput* x = make("x", c.inputType);
        // Cleared after the input is made, so that the count of one below belongs to the write
        // alone.
        node->changes.clear();
        quietLog();
        EXPECT_TRUE(c.write(x)) << c.what;
        // The value is converted to fit the input; the input never takes on the type of the value
        // written.
        EXPECT_EQ(x->type(), c.inputType) << c.what;
        EXPECT_EQ(str(x->valueToString()), c.storedText) << c.what;
        EXPECT_TRUE(log.has(LogType::Warning, c.warning)) << c.what << "\n" << log.dump();
        EXPECT_EQ(node->changes.size(), 1u) << c.what;
        // Converted writes notify even when nothing changed.
        node->changes.clear();
        quietLog();
        EXPECT_TRUE(c.write(x)) << c.what;
        EXPECT_EQ(node->changes.size(), 1u) << c.what;
    }
}

TEST_F(InputSet, UnrelatedTypesAreRefusedAndNothingChanges)
{
    ifc::IInput* b = make("b", AttrType::Bool);
    ifc::IInput* s = make("s", AttrType::String);
    ifc::IInput* m = make("m", AttrType::Mat3);
    // Bool accepts a UInt, as the conversion cases show, but not a Real. The refusal still prints
    // the value it turned away.
    EXPECT_FALSE(b->setReal(0.5));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot set Bool 'n.b' to Real [0.5]."));
    EXPECT_FALSE(s->setInt(3));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot set String 'n.s' to Int [3]."));
    EXPECT_FALSE(m->setVec3(Vec3d{1, 2, 3}));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot set Mat3 'n.m' to Vec3 [1 2 3]."));
    EXPECT_FALSE(b->setPos3(Pos3d{1, 2, 3}));
    EXPECT_TRUE(node->changes.empty());
    EXPECT_EQ(str(b->valueToString()), "false");
}

TEST_F(InputSet, AnUntypedInputTakesTheTypeOfItsFirstValue)
{
    ifc::IInput* x = make("x", AttrType::Null);
    // Cleared after creation, so that the single entry expected below comes from the typing done
    // by setReal.
    node->added.clear();
    quietLog();
    EXPECT_TRUE(x->setReal(0.5));
    EXPECT_EQ(x->type(), AttrType::Real);
    EXPECT_TRUE(log.has(LogType::Info, "Setting ad hoc input 'n.x' to type Real.")) << log.dump();
    EXPECT_EQ(node->added, std::vector<std::string>{"n.x"});
    ASSERT_EQ(node->changes.size(), 1u);
    // The input is typed before the change is reported, so the previous value is already a Real,
    // the zero of that type, and not Null.
    EXPECT_EQ(node->changes[0].previousType, AttrType::Real);
    EXPECT_EQ(node->changes[0].previousText, "0f");

    // The first value is stored even when it equals the zero value.
    ifc::IInput* y = make("y", AttrType::Null);
    node->changes.clear();
    EXPECT_TRUE(y->setInt(0));
    EXPECT_EQ(node->changes.size(), 1u);
}

// ---- Text ----------------------------------------------------------------------------------------

TEST_F(InputSet, TextIsStoredClearedAndRefusedForOtherTypes)
{
    ifc::IInput* s = make("s", AttrType::String);
    EXPECT_TRUE(s->setString(String("hello")));
    ASSERT_EQ(node->changes.size(), 1u);
    // A String input that was never set reports its previous value as an empty text.
    EXPECT_EQ(node->changes[0].previousText, "\"\"");
    EXPECT_TRUE(s->setCstring("hello"));
    EXPECT_EQ(node->changes.size(), 1u);

    EXPECT_TRUE(s->setCstring(nullptr));
    ASSERT_EQ(node->changes.size(), 2u);
    EXPECT_EQ(node->changes[1].previousText, "\"hello\""); // alive during the call
    // Clearing leaves a null pointer in the payload, not an allocated empty string; code that
    // reads the payload directly must allow for that.
    EXPECT_EQ(stored(s).payload.text, nullptr);
    // Null and the empty text count as the same value, so switching between them reports no
    // change.
    EXPECT_TRUE(s->setCstring(""));
    EXPECT_TRUE(s->setCstring(nullptr));
    EXPECT_EQ(node->changes.size(), 2u);

    ifc::IInput* i = make("i", AttrType::Int);
    // Null clears a String input but is no universal reset: an Int refuses it, and the message
    // prints it as <null>.
    EXPECT_FALSE(i->setCstring(nullptr));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot set Int 'n.i' to '<null>'."));
    EXPECT_FALSE(i->setCstring("12"));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot set Int 'n.i' to '12'."));

    ifc::IInput* t = make("t", AttrType::Null);
    quietLog();
    EXPECT_TRUE(t->setCstring("typed"));
    EXPECT_EQ(t->type(), AttrType::String);
    EXPECT_TRUE(log.has(LogType::Info, "Setting ad hoc input 'n.t' to type String."));
}

TEST_F(InputSet, AnUnknownEnumTextIsStoredWithAWarningExceptForColorSpace)
{
    for (char const* name : {"mode", "colorSpace"}) {
        ifc::IInput* input = make(name, AttrType::String);
        // Each input gets its own info object, and the single enum item added to it makes "linear"
        // the one known value.
        input->setInfo(new impl::AttrInfo(AttrType::String));
        input->info()->addEnumItemString(String("linear"), String(), String(), String());
        quietLog();
        EXPECT_TRUE(input->setCstring("linear"));
        EXPECT_EQ(log.count(LogType::Warning), 0u);
        EXPECT_TRUE(input->setCstring("cubic"));
        // The enum list does not restrict what is stored: the unknown text is kept under both
        // names, and just the warning differs.
        EXPECT_EQ(str(input->valueToString()), "\"cubic\"");
        bool const warned =
            log.has(LogType::Warning, "Setting String 'n." + std::string(name) + "' to non-existent enum value 'cubic'.");
        EXPECT_EQ(warned, std::string(name) == "mode") << log.dump();
    }
}

// ---- Buffers -------------------------------------------------------------------------------------

BufRef view(void* data, DataType type, std::uint64_t count, std::uint64_t stride = 0, std::uint64_t offset = 0,
            bool own = false)
{
    // The default arguments describe packed data that stays the caller's. A stride of 0 means that
    // the elements follow each other directly; stride and offset are in bytes.
    BufRef b;
    b.ptr = data;
    b.type = type;
    b.count = count;
    b.stride = stride;
    b.offset = offset;
    b.takeOwnership = own;
    return b;
}

std::vector<float> floatsOf(ifc::IInput* input)
{
    // Reads the stored data as plain floats. Stride and offset can be ignored because getBuffer
    // reports packed elements from offset 0. The length counts floats, not elements: two Vec3f
    // give 2 * 12 / 4 = 6. Use it on buffers of float-based types, since the pointer is cast
    // without a check.
    BufRef b;
    input->getBuffer(b, false, nullptr);
    auto const* f = static_cast<float const*>(b.ptr);
    return std::vector<float>(f, f + b.count * b.typeSize() / sizeof(float));
}

TEST_F(InputSet, StridesBelowTheElementOrWithOwnershipAreRefused)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    float source[8] = {};
    // A stride of 8 would make 12-byte elements overlap.
    EXPECT_FALSE(p->setBuffer(view(source, DataType::Vec3f, 2, 8)));
    EXPECT_TRUE(log.has(LogType::Error, "cannot use stride=8 with Vec3f buffer (elemSize=12).")) << log.dump();
    // The same stride of 16 is fine for copying, but an owned block with gaps is refused. The
    // source is a stack array, so the input must not keep or free the pointer here.
    EXPECT_FALSE(p->setBuffer(view(source, DataType::Vec3f, 2, 16, 0, true)));
    EXPECT_TRUE(log.has(LogType::Error, "cannot take ownership of Vec3f buffer with elemSize=12 and stride=16."));
    EXPECT_TRUE(node->changes.empty());

    ifc::IInput* r = make("r", AttrType::Real);
    // The layout itself is valid, as 4 is the size of a Float; the refusal is due to the input's
    // type. The message repeats the whole description, including two spaces after "to".
    EXPECT_FALSE(r->setBuffer(view(source, DataType::Float, 3, 4, 8)));
    EXPECT_TRUE(log.has(LogType::Error,
                        "Cannot set Real 'n.r' to  BufRef [type=Float count=3 stride=4 offset=8 takeOwnership=false]."));
}

TEST_F(InputSet, AStridedBufferIsGatheredPackedFromTheOffset)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    // Vec3f elements 16 bytes apart, after 4 bytes of something else.
    float source[9] = {-1, 1, 2, 3, -1, 4, 5, 6, -1};
    // Element n starts at byte 4 + 16 * n, so bytes 4 and 20, which are floats 1 and 5 of the
    // source.
    EXPECT_TRUE(p->setBuffer(view(source, DataType::Vec3f, 2, 16, 4)));
    EXPECT_EQ(floatsOf(p), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    BufRef read;
    EXPECT_TRUE(p->getBuffer(read, false, nullptr));
    EXPECT_NE(read.ptr, static_cast<void*>(source));
    EXPECT_EQ(read.stride, 12u);
    EXPECT_EQ(read.offset, 0u);
    // The raw payload still records the offset of the write although the copy is packed. Adding it
    // to the data pointer would skip the first float; getBuffer reports 0 instead.
    EXPECT_EQ(stored(p).payload.buffer.offset, 4u);
    EXPECT_EQ(node->changes.size(), 1u);

    // A packed copy also starts at the offset.
    float packed[4] = {9, 7, 8, 9};
    // Skips the leading 9. The write also changes the element type from Vec3f to Float, which a
    // Buffer input accepts without complaint, and the change reports the old contents in the old
    // type.
    EXPECT_TRUE(p->setBuffer(view(packed, DataType::Float, 3, 0, 4)));
    EXPECT_EQ(floatsOf(p), (std::vector<float>{7, 8, 9}));
    ASSERT_EQ(node->changes.size(), 2u);
    EXPECT_EQ(node->changes[1].previousText, "vec3f[2]{1 2 3 4 5 6}");
}

TEST_F(InputSet, AnAdoptedBlockBecomesTheInputs)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    // Allocated with malloc because the input takes over releasing it. Five floats leave room for
    // the one skipped by the offset plus the four elements.
    auto* block = static_cast<float*>(std::malloc(5 * sizeof(float)));
    for (int i = 0; i < 5; ++i)
        block[i] = static_cast<float>(i);
    EXPECT_TRUE(p->setBuffer(view(block, DataType::Float, 4, 0, 4, true)));
    BufRef read;
    p->getBuffer(read, false, nullptr);
    EXPECT_EQ(read.ptr, static_cast<void*>(block)); // not copied
    // The block is the same, but its contents have moved: it held 0 1 2 3 4, and the read now
    // finds 1 at its very start. The elements after the 4-byte offset were shifted down in place,
    // so pointers into an adopted block may no longer point at the same element.
    EXPECT_EQ(floatsOf(p), (std::vector<float>{1, 2, 3, 4}));
    // The input frees the block with its value (the sanitizer build checks it).
}

TEST_F(InputSet, ANullBufferDropsTheDataAndNotifiesOnlyWhenThereWasSome)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    // A null pointer still sets the element type. Nothing was held before, so no change is
    // reported, even with a count of 3.
    EXPECT_TRUE(p->setBuffer(view(nullptr, DataType::Float, 3)));
    EXPECT_EQ(p->bufferType(), DataType::Float);
    EXPECT_TRUE(node->changes.empty());

    float values[2] = {1, 2};
    p->setBuffer(view(values, DataType::Float, 2));
    node->changes.clear();
    // This time two floats are dropped, so the change is reported with their text, and the element
    // type follows the new description.
    EXPECT_TRUE(p->setBuffer(view(nullptr, DataType::Int32, 0)));
    ASSERT_EQ(node->changes.size(), 1u);
    EXPECT_EQ(node->changes[0].previousText, "float[2]{1 2}");
    EXPECT_EQ(p->bufferType(), DataType::Int32);
    EXPECT_EQ(stored(p).payload.buffer.data, nullptr);

    // With the ownership flag the block goes back to the caller.
    p->setBuffer(view(values, DataType::Float, 2));
    BufRef held;
    // The pointer must be fetched before the release, because afterwards the input no longer holds
    // it.
    p->getBuffer(held, false, nullptr);
    node->changes.clear();
    // With a null pointer the ownership flag works the other way round: instead of taking a block,
    // the input lets go of its own without freeing it. From here the test is responsible for the
    // block.
    EXPECT_TRUE(p->setBuffer(view(nullptr, DataType::Float, 0, 0, 0, true)));
    EXPECT_EQ(node->changes.size(), 1u);
    std::free(held.ptr); // ours now: the input must not have freed it
}

TEST_F(InputSet, HandingBackTheHeldBlockNeverReadsPastIt)
{
    ifc::IInput* p = make("p", AttrType::Buffer);
    float values[4] = {1, 2, 3, 4};
    p->setBuffer(view(values, DataType::Float, 4));
    BufRef held;
    // This is the input's own copy, not the values array. Passing it back makes source and
    // destination the same memory, so the input must not free it before it has used it.
    p->getBuffer(held, false, nullptr);
    node->changes.clear();

    // Same block, same count: nothing happens.
    EXPECT_TRUE(p->setBuffer(view(held.ptr, DataType::Float, 4)));
    EXPECT_TRUE(node->changes.empty());

    // Fewer elements: the block stays, the change is told.
    EXPECT_TRUE(p->setBuffer(view(held.ptr, DataType::Float, 2)));
    BufRef now;
    p->getBuffer(now, false, nullptr);
    EXPECT_EQ(now.ptr, held.ptr);
    EXPECT_EQ(now.count, 2u);
    EXPECT_EQ(node->changes.size(), 1u);

    // Back to four: still within the block, whose elements are kept.
    EXPECT_TRUE(p->setBuffer(view(held.ptr, DataType::Float, 4)));
    p->getBuffer(now, false, nullptr);
    EXPECT_EQ(now.ptr, held.ptr);
    EXPECT_EQ(floatsOf(p), (std::vector<float>{1, 2, 3, 4}));

    // More than the block holds: a larger block of the input's own, the new
    // elements zero.
    node->changes.clear();
    // Asks for 64 floats, 256 bytes, from a block of 16. Copying the requested length would run
    // past its end, so just the four held elements are carried over. After this call held.ptr is
    // compared but no longer read.
    EXPECT_TRUE(p->setBuffer(view(held.ptr, DataType::Float, 64)));
    p->getBuffer(now, false, nullptr);
    EXPECT_NE(now.ptr, held.ptr);
    std::vector<float> expected(64, 0.0f);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
    EXPECT_EQ(floatsOf(p), expected);
    ASSERT_EQ(node->changes.size(), 1u);
    EXPECT_EQ(node->changes[0].previousText, "float[4]{1 2 3 4}");
}

TEST_F(InputSet, WritingABufferDropsItsStashUnlessModifying)
{
    ifc::IInput* obj = make("obj", AttrType::Object);
    ifc::IInput* p = obj->createInput(String("p"), AttrType::Buffer);
    // The stash is found by name, the buffer's name plus "_stash", next to the buffer under the
    // same parent: here inside obj, and for q directly on the node.
    obj->createInput(String("p_stash"), AttrType::Buffer);
    ifc::IInput* q = make("q", AttrType::Buffer);
    make("q_stash", AttrType::Int);
    float values[2] = {1, 2};

    // Between begin and end a buffer write leaves the stash in place; the same kind of write after
    // the end removes it.
    node->beginModification();
    p->setBuffer(view(values, DataType::Float, 2));
    // Null as the type matches an input of any type here, since p_stash is a Buffer.
    EXPECT_TRUE(obj->hasInputNamed(String("p_stash"), AttrType::Null));
    node->endModification();

    p->setBuffer(view(values, DataType::Float, 1));
    EXPECT_FALSE(obj->hasInputNamed(String("p_stash"), AttrType::Null));
    q->setBuffer(view(values, DataType::Float, 2));
    EXPECT_TRUE(node->hasInputNamed(String("q_stash"), AttrType::Int)); // another type stays
}

// ---- Whole values --------------------------------------------------------------------------------

TEST_F(InputSet, SetTypesSilentlyConvertsRelatedTypesAndRefusesOthers)
{
    ifc::IInput* untyped = make("u", AttrType::Null);
    node->added.clear();
    quietLog();
    impl::AttrData text = impl::AttrData::of(String("hi"));
    // Unlike the typed setters, set gives an untyped input its type without an info message and
    // without recording an addition.
    EXPECT_TRUE(asInput(untyped)->set(text));
    // The input made its own copy of the text, so the caller still has to free this one. The
    // checks below would read freed memory if the pointer had been shared.
    text.free();
    EXPECT_EQ(untyped->type(), AttrType::String);
    EXPECT_EQ(str(untyped->valueToString()), "\"hi\"");
    EXPECT_TRUE(node->added.empty());
    EXPECT_FALSE(log.has(LogType::Info, "Setting ad hoc input 'n.u' to type String."));

    ifc::IInput* b = make("b", AttrType::Bool);
    EXPECT_FALSE(asInput(b)->set(impl::AttrData::of(0.5)));
    EXPECT_TRUE(log.has(LogType::Error, "Cannot change type of Input 'n.b' from Bool to Real."));

    ifc::IInput* i = make("i", AttrType::Int);
    // Related types convert as in the typed setters, so 7.9 is cut to 7.
    EXPECT_TRUE(asInput(i)->set(impl::AttrData::of(7.9)));
    EXPECT_EQ(str(i->valueToString()), "7");
    EXPECT_FALSE(asInput(i)->set(impl::AttrData::of(AttrType::Array)));
    EXPECT_TRUE(log.has(LogType::Error, "Input::set does not support type Array on non-null node."));

    ifc::IInput* nothing = make("z", AttrType::Null);
    // A Null value is refused even by an input that is itself Null.
    EXPECT_FALSE(asInput(nothing)->set(impl::AttrData()));

    // A buffer value is copied, not taken.
    float values[3] = {1, 2, 3};
    impl::AttrData buffer = impl::AttrData::of(AttrType::Buffer);
    // Describes three floats, 12 bytes, on the stack. Nothing frees this value here, in contrast
    // to the text above.
    buffer.payload.buffer = impl::AttrBuffer{values, 3, 12, DataType::Float, 0};
    ifc::IInput* p = make("p", AttrType::Null);
    EXPECT_TRUE(asInput(p)->set(buffer));
    EXPECT_NE(stored(p).payload.buffer.data, static_cast<void*>(values));
    EXPECT_EQ(floatsOf(p), (std::vector<float>{1, 2, 3}));
}

TEST_F(InputSet, SetOfAChildListTakesItsOwnReferencesAndAdoptsTheChildren)
{
    // An Object value built elsewhere, holding two children.
    Owned<impl::Input> source(new impl::Input(nullptr, nullptr, String("src"), AttrType::Object, AttrType::Null));
    ifc::IInput* a = source->createInput(String("a"), AttrType::Real);
    ifc::IInput* sub = source->createInput(String("sub"), AttrType::Object);
    ifc::IInput* deep = sub->createInput(String("deep"), AttrType::Int);
    a->setReal(1.5);

    ifc::IInput* target = make("target", AttrType::Null);
    node->changes.clear();
    // The children are shared, not cloned: the target lists the same objects and adds a reference
    // to each, while source keeps its own list.
    EXPECT_TRUE(asInput(target)->set(source->m_value));
    EXPECT_TRUE(node->changes.empty());
    EXPECT_EQ(target->type(), AttrType::Object);
    EXPECT_EQ(target->inputCount(), 2u);
    EXPECT_EQ(target->inputAt(0), a);
    EXPECT_EQ(asInput(a)->refCount(), 2u); // the source's and the target's
    // A child has one parent pointer even while two lists hold it, and the latest holder wins. The
    // node pointer is passed down through sub to deep as well, which gives deep its full path.
    EXPECT_EQ(a->parent(), target);
    EXPECT_EQ(a->node(), node.get());
    EXPECT_EQ(deep->node(), node.get());
    EXPECT_EQ(str(deep->path()), "n.target.sub.deep");

    // Both holders release their own references.
    source.reset();
    EXPECT_EQ(asInput(a)->refCount(), 1u);
    double value = 0;
    EXPECT_TRUE(target->inputNamed(String("a"))->getReal(value, false, nullptr));
    EXPECT_EQ(value, 1.5);
}

TEST_F(InputSet, AssignReplacesTheValueSilentlyOrWarns)
{
    ifc::IInput* x = make("x", AttrType::Real);
    node->m_dirty = false;
    // Here assign is stricter than set and the setters: Int into Real is refused instead of
    // converted. It returns false, logs a warning rather than an error, and leaves the node's
    // dirty mark alone.
    EXPECT_FALSE(asInput(x)->assign(impl::AttrData::of(5ll)));
    EXPECT_TRUE(log.has(LogType::Warning, "Cannot assign Int 5 to Real n.x.")) << log.dump();
    EXPECT_FALSE(node->m_dirty);

    ifc::IInput* i = make("i", AttrType::Int);
    node->changes.clear();
    node->m_dirty = false;
    EXPECT_TRUE(asInput(i)->assign(impl::AttrData::of(5ll)));
    EXPECT_EQ(str(i->valueToString()), "5");
    // The dirty mark is the one trace an assign leaves on the node; no change is recorded.
    EXPECT_TRUE(node->m_dirty);
    EXPECT_TRUE(node->changes.empty());

    // A text is taken over, not copied.
    ifc::IInput* s = make("s", AttrType::String);
    s->setCstring("old");
    impl::AttrData text = impl::AttrData::of(String("new"));
    char* const block = text.payload.text;
    // Ownership of the block passes to the input, so text must not be freed afterwards, unlike the
    // value given to set.
    EXPECT_TRUE(asInput(s)->assign(text));
    EXPECT_EQ(stored(s).payload.text, block);

    // An Object value taken over: its children become the input's.
    impl::AttrData object = impl::AttrData::of(AttrType::Object);
    // The reference from creation goes to the hand-built list and then to the input, so the test
    // does not release the child.
    auto* child = new impl::Input(nullptr, nullptr, String("c"), AttrType::Real, AttrType::Null);
    // The list needs a heap block because the input takes it over. It has room for one pointer,
    // which is the 8 bytes recorded below.
    object.payload.children.items = static_cast<ifc::IInput**>(std::malloc(sizeof(ifc::IInput*)));
    object.payload.children.items[0] = child;
    object.payload.children.count = 1;
    object.payload.children.byteSize = 8;
    ifc::IInput* o = make("o", AttrType::Null);
    // The input starts untyped and becomes the holder of the list. The child is given its parent,
    // so its path resolves from the node down.
    EXPECT_TRUE(asInput(o)->assign(object));
    EXPECT_EQ(o->inputCount(), 1u);
    EXPECT_EQ(child->parent(), o);
    EXPECT_EQ(str(child->path()), "n.o.c");
}

TEST_F(InputSet, SetFromReadsTheSourcesOwnType)
{
    Owned<impl::Node> other(new impl::Node(nullptr, String("t"), String("src")));
    ifc::IInput* real = other->createInput(String("real"), AttrType::Real);
    ifc::IInput* text = other->createInput(String("text"), AttrType::String);
    ifc::IInput* buffer = other->createInput(String("buffer"), AttrType::Buffer);
    ifc::IInput* object = other->createInput(String("object"), AttrType::Object);
    real->setReal(3.7);
    text->setCstring("copied");
    float values[2] = {5, 6};
    buffer->setBuffer(view(values, DataType::Float, 2));

    ifc::IInput* i = make("i", AttrType::Int);
    // The source is read as the Real it is and then written like any Real, so 3.7 ends up as 3 in
    // an Int.
    EXPECT_TRUE(i->setFrom(real));
    EXPECT_EQ(str(i->valueToString()), "3");
    ifc::IInput* s = make("s", AttrType::Null);
    EXPECT_TRUE(s->setFrom(text));
    EXPECT_EQ(str(s->valueToString()), "\"copied\"");
    ifc::IInput* p = make("p", AttrType::Null);
    EXPECT_TRUE(p->setFrom(buffer));
    // The data is copied into a block of its own, so either node can change or go away without
    // affecting the other.
    EXPECT_NE(stored(p).payload.buffer.data, stored(buffer).payload.buffer.data);
    EXPECT_EQ(floatsOf(p), (std::vector<float>{5, 6}));

    EXPECT_FALSE(i->setFrom(nullptr));
    // An Object source is not copied by setFrom; child lists go through set or assign.
    EXPECT_FALSE(i->setFrom(object));
    EXPECT_FALSE(i->setFrom(text)); // Int refuses text
}

} // namespace
} // namespace node_test

// ---- Buffer ownership in cloning --------------------------------------------------------------

namespace node_test {
namespace {

// A scene that takes nodes without definitions.
class HoldingScene final : public impl::Scene {
public:
    // Takes a reference for the node list, separate from the one the test's own holder keeps, and
    // enters the node under its name so that it can be found by name.
    void hold(ifc::INode* node)
    {
        node->incRef();
        m_nodes.push_back(node);
        m_nodesByName.set(node->name(), node);
    }
};

// Follows the flag step by step: no flag node, an enabled input of the wrong type, a Bool that is
// still false, and at last true. Just the last state grants ownership.
TEST(InputBufferOwnership, OnlyAnEnabledFlagNodeOfTheScene)
{
    auto* scene = new HoldingScene();
    // Declared before the nodes, so it is released after them, and the scene outlives the nodes
    // that were given its raw pointer.
    tq::RefersTo<ifc::IScene> holder(scene);
    Owned<impl::Node> node(new impl::Node(scene, String("mesh"), String("m")));
    ifc::IInput* points = node->createInput(String("points"), AttrType::Buffer);
    EXPECT_FALSE(asInput(points)->takeBufferOwnership());

    Owned<impl::Node> flag(new impl::Node(scene, String("flag"), String("__take_ownership__")));
    scene->hold(flag.get());
    ifc::IInput* enabled = flag->createInput(String("enabled"), AttrType::Int);
    enabled->setInt(1);
    // An Int holding 1 does not count as enabled; the input has to be a Bool.
    EXPECT_FALSE(asInput(points)->takeBufferOwnership());

    // An input keeps its type once it has one, so it is removed and made again as a Bool. The old
    // pointer must not be used after this.
    flag->removeInputNamed(String("enabled"));
    enabled = flag->createInput(String("enabled"), AttrType::Bool);
    EXPECT_FALSE(asInput(points)->takeBufferOwnership());
    enabled->setBool(true);
    EXPECT_TRUE(asInput(points)->takeBufferOwnership());

    // A node without a scene has nowhere to look for the flag, so the answer is false even while
    // the other scene's flag is on.
    Owned<impl::Node> loose(new impl::Node(nullptr, String("mesh"), String("loose")));
    EXPECT_FALSE(asInput(loose->createInput(String("points"), AttrType::Buffer))->takeBufferOwnership());
}

} // namespace
} // namespace node_test
