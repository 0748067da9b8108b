// The handle model (counted handles, equality by object), the slot orders of
// the SDK interfaces, the evaluation context's defaults and the build stamp.

#include "core/system/tq_version.h"
#include "quelt_sdk/handles/api.h"
#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/interfaces/interfaces.h"
#include "tests/quelt_sdk/sdk_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tq::quelt_sdk;
using namespace sdk_test;

namespace {

// ---- Handles ------------------------------------------------------------

TEST(HandleModel, CopiesShareTheObjectAndCompareEqual)
{
    // Raised by the watched fake when it is destroyed, so 0 means the object still lives. The
    // counter sits outside the object and can be read after the object is gone.
    int gone = 0;
    auto* fake = new FakeEnumItem();
    fake->watch(&gone);
    // Held by unique_ptr so that this one handle can be destroyed at a chosen point while the copy
    // stays in scope.
    auto first = std::make_unique<EnumItem>(fake);
    EnumItem copy = *first;
    EXPECT_EQ(copy, *first);
    // One reference for each of the two handles. The raw pointer `fake` holds none, so it may be
    // used only while a handle keeps the object alive.
    EXPECT_EQ(fake->refs(), 2);
    // Drops the count from 2 to 1. If copying had shared the pointer without taking a reference,
    // this would destroy the object and the reads below would touch freed memory.
    first.reset();
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(copy.intValue(), 7); // still valid
    EXPECT_EQ(fake->refs(), 1);
}

// Two handles are equal when they hold the same object, and two that hold nothing are equal as
// well. What the objects answer plays no part in the comparison.
TEST(HandleModel, EqualityIsByObject)
{
    EnumItem a(new FakeEnumItem()), twin(new FakeEnumItem());
    // Const handles, so the comparison has to work without changing either side.
    EnumItem const none, alsoNone;
    EXPECT_EQ(none, alsoNone);
    // Checked in both orders because the empty handle can stand on either side, and neither order
    // may need an object to ask.
    EXPECT_NE(none, a);
    EXPECT_NE(a, none);
    EXPECT_NE(a, twin); // same answers, other object
    // EXPECT_NE calls operator!= only. Spelling out both operators checks that == also says no for
    // two different objects and that the two operators agree.
    EXPECT_FALSE(a == twin);
    EXPECT_TRUE(a != twin);
}

// Assignment takes a reference to the new object and gives up the old one. When both are the same
// object, releasing first could destroy it if the handle held the last reference, before it could
// be taken again.
TEST(HandleModel, AssignmentTakesTheNewReferenceFirst)
{
    auto* fake = new FakeEnumItem();
    EnumItem a(fake);
    EnumItem alias = a;
    EXPECT_EQ(fake->refs(), 2);

    // Goes through a reference because a plain `a = a` can draw a self-assignment warning from the
    // compiler.
    auto& self = a;
    a = self; // to itself
    EXPECT_EQ(fake->refs(), 2);
    // Old and new object are the same, so one reference is taken and one dropped, and the count
    // ends at 2 again.
    a = alias; // to another handle of the same object
    EXPECT_EQ(fake->refs(), 2);

    // Second case, with its own object and counter: here the old object has no other handle and
    // must go.
    int gone = 0;
    auto* other = new FakeEnumItem();
    other->watch(&gone);
    EnumItem b(other);
    // The empty temporary brings no object, so b only gives up its own. The count reaches zero
    // inside the assignment, which is why `gone` is already 1 while b is still in scope.
    b = EnumItem(); // the only reference goes
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(b.isNull());
}

// Deleting a derived object through a base pointer is defined only if the base has a virtual
// destructor. Without it the reference might never be dropped and the object would leak.
TEST(HandleModel, DestroyingThroughTheBaseReleases)
{
    int gone = 0;
    auto* fake = new FakeEnumItem();
    fake->watch(&gone);
    // The handle itself is on the heap here. The delete below ends the handle, and the handle's
    // destructor then releases the fake.
    tq::RefersTo<ifc::IEnumItem>* base = new EnumItem(fake);
    delete base;
    EXPECT_EQ(gone, 1);
}

// A virtual destructor costs each handle a table pointer, which leaves room for one more pointer:
// 16 bytes where pointers have 8. A new data member in a handle class would change the size that
// separately built code relies on.
TEST(HandleModel, HandlesAreTwoPointersWide)
{
    EXPECT_EQ(sizeof(EnumItem), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(Svg), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(Node), 2 * sizeof(void*));
    // The vector handle has the same width, so its elements cannot be stored inside the handle.
    EXPECT_EQ(sizeof(NodeVector), 2 * sizeof(void*));
}

// ---- Slot orders ---------------------------------------------------------
// Node libraries built on their own call through these tables, so the slot of
// each operation is part of the interface. Under the Itanium C++ ABI a
// pointer to a virtual member holds 1 + the slot's byte offset.

#if defined(__x86_64__) && defined(__GNUC__)
template <class M>
std::ptrdiff_t slotOf(M member)
{
    // The Itanium layout is a pair of words, the function word and an adjustment to `this`. The
    // copy below reads exactly that many bytes, so another size must stop the build.
    static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    // A member pointer cannot be cast to an integer, so its bytes are copied out. Only the first
    // word is used; the `this` adjustment in the second does not affect the slot.
    std::memcpy(words, &member, sizeof words);
    // The low bit tells the two cases apart: for a virtual member it is set by the added 1,
    // otherwise the word is an even function address. The -1 returned then matches no expected
    // slot, so an operation that stops being virtual fails its check.
    if ((words[0] & 1u) == 0)
        return -1; // not virtual
    // Undoes the encoding. Slot 4 lies at byte 32 and is stored as 33; (33 - 1) / 8 gives 4 again.
    return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}
// Works only for names that are not overloaded, since the template could not deduce M from a set
// of functions. An inherited member yields a pointer to the class that declares it, so the number
// counts within that class's own table.
#define SLOT(Iface, op) slotOf(&ifc::Iface::op)
#else
// Keeps the tables below compiling where the layout is unknown. The -1 is never compared, because
// expectSlots skips first.
#define SLOT(Iface, op) std::ptrdiff_t(-1)
#endif

// One row of a slot table. The tests fill `op` with string literals, so the pointer stays valid
// without being owned.
struct Slot {
    char const* op;
    // Read from the compiled interface; -1 when the member is not virtual or the platform's layout
    // cannot be read.
    std::ptrdiff_t actual;
    // Counted from 0, in pointer-sized entries rather than bytes.
    std::ptrdiff_t expected;
};

// Compares every row and goes on after a mismatch. One operation inserted into an interface
// therefore shows as a run of failures, each one too high, and the first name in the run points to
// the place.
void expectSlots(std::vector<Slot> const& slots)
{
#if !(defined(__x86_64__) && defined(__GNUC__))
    // Returns from this function only and marks the running test as skipped. The tests call
    // expectSlots as their last step, so nothing is checked after a skip.
    GTEST_SKIP() << "slot numbers are read from the Itanium x86-64 member pointer layout";
#endif
    for (Slot const& s : slots)
        EXPECT_EQ(s.actual, s.expected) << s.op;
}

// Checks a run of operations that occupy consecutive slots from `first`.
std::vector<Slot> consecutive(std::ptrdiff_t first, std::vector<std::pair<char const*, std::ptrdiff_t>> const& ops)
{
    std::vector<Slot> out;
    // The position in the list is the expectation: with `first` 4, the third entry must sit in
    // slot 6. The lists have to keep the declaration order of the interface, and a new operation
    // must be entered at its place.
    for (std::size_t i = 0; i < ops.size(); ++i)
        out.push_back({ops[i].first, ops[i].second, first + static_cast<std::ptrdiff_t>(i)});
    return out;
}

// Mostly the first and last operation of each run is listed, which fixes the length of what lies
// between. The getters run from getBool at 23 to getBuffer at 38, sixteen value kinds. The setters
// from setBool at 40 to setBuffer at 56 are seventeen, because setCstring has a slot of its own
// beside setString. From defaultValBool at 63 on, each run starts sixteen after the one before:
// 79, 95, 111 and so on up to 207.
TEST(InterfaceSlots, InputFollowsItsNumberedTable)
{
    // IRefCounted fills slots 0 to 3; the numbers are those of the input's table.
    expectSlots({
        {"hash", SLOT(IInput, hash), 4},
        {"parent", SLOT(IInput, parent), 7},
        {"canConnect", SLOT(IInput, canConnect), 8},
        {"disabledInput", SLOT(IInput, disabledInput), 18},
        {"arrayType", SLOT(IInput, arrayType), 19},
        {"containsElement", SLOT(IInput, containsElement), 22},
        {"getBool", SLOT(IInput, getBool), 23},
        {"getReal", SLOT(IInput, getReal), 26},
        {"getBuffer", SLOT(IInput, getBuffer), 38},
        {"setFrom", SLOT(IInput, setFrom), 39},
        {"setBool", SLOT(IInput, setBool), 40},
        {"setMat4", SLOT(IInput, setMat4), 52},
        {"setString", SLOT(IInput, setString), 53},
        {"setCstring", SLOT(IInput, setCstring), 54},
        {"setNode", SLOT(IInput, setNode), 55},
        {"setBuffer", SLOT(IInput, setBuffer), 56},
        {"valueToString", SLOT(IInput, valueToString), 57},
        {"isObjectArray", SLOT(IInput, isObjectArray), 62},
        {"defaultValBool", SLOT(IInput, defaultValBool), 63},
        {"defaultValBuffer", SLOT(IInput, defaultValBuffer), 78},
        {"hardMinBool", SLOT(IInput, hardMinBool), 79},
        {"hardMaxBool", SLOT(IInput, hardMaxBool), 95},
        {"softMinBool", SLOT(IInput, softMinBool), 111},
        {"softMaxBool", SLOT(IInput, softMaxBool), 127},
        {"softMaxBuffer", SLOT(IInput, softMaxBuffer), 142},
        {"setDefaultValBool", SLOT(IInput, setDefaultValBool), 143},
        {"setHardMinBool", SLOT(IInput, setHardMinBool), 159},
        {"setHardMaxBool", SLOT(IInput, setHardMaxBool), 175},
        {"setSoftMinBool", SLOT(IInput, setSoftMinBool), 191},
        {"setSoftMaxBool", SLOT(IInput, setSoftMaxBool), 207},
        {"setSoftMaxBuffer", SLOT(IInput, setSoftMaxBuffer), 222},
    });
}

// IAttr and IInputContainer start at slot 0, as they have no counting operations in front; IOutput
// starts at 4 like the counted interfaces. The sixteen type questions fill 9 to 24 of IAttr, and
// the sixteen eval operations fill 14 to 29 of IOutput, so a new value kind would lengthen both
// runs and move what follows.
TEST(InterfaceSlots, AttributePartsFollowTheirTables)
{
    expectSlots({
        {"IAttr::name", SLOT(IAttr, name), 0},
        {"IAttr::index", SLOT(IAttr, index), 6},
        {"IAttr::isOutput", SLOT(IAttr, isOutput), 8},
        {"IAttr::isBool", SLOT(IAttr, isBool), 9},
        {"IAttr::isNode", SLOT(IAttr, isNode), 23},
        {"IAttr::isBuffer", SLOT(IAttr, isBuffer), 24},
        {"IAttr::info", SLOT(IAttr, info), 25},
        {"IAttr::setAccepted", SLOT(IAttr, setAccepted), 30},
        {"IAttr::setHelp", SLOT(IAttr, setHelp), 34},
        {"IInputContainer::createInput", SLOT(IInputContainer, createInput), 0},
        {"IInputContainer::inputNamed", SLOT(IInputContainer, inputNamed), 5},
        {"IInputContainer::clearInputs", SLOT(IInputContainer, clearInputs), 10},
        // The output's 26 operations follow IRefCounted.
        {"IOutput::hash", SLOT(IOutput, hash), 4},
        {"IOutput::inputAt", SLOT(IOutput, inputAt), 13},
        {"IOutput::evalBool", SLOT(IOutput, evalBool), 14},
        {"IOutput::evalBuffer", SLOT(IOutput, evalBuffer), 29},
    });
}

// Names the plain operations one by one and then only the borders of the typed runs. The list has
// 29 entries, so the last, valueBool, lands at 4 + 28 = 32, the base from which the run borders
// are worked out.
TEST(InterfaceSlots, AttrInfoRunsOfSixteen)
{
    std::vector<Slot> slots = consecutive(4, {
        {"type", SLOT(IAttrInfo, type)},
        {"arrayType", SLOT(IAttrInfo, arrayType)},
        {"bufferType", SLOT(IAttrInfo, bufferType)},
        {"acceptsType", SLOT(IAttrInfo, acceptsType)},
        {"acceptsNode", SLOT(IAttrInfo, acceptsNode)},
        {"accepted", SLOT(IAttrInfo, accepted)},
        {"setAccepted", SLOT(IAttrInfo, setAccepted)},
        {"label", SLOT(IAttrInfo, label)},
        {"setLabel", SLOT(IAttrInfo, setLabel)},
        {"help", SLOT(IAttrInfo, help)},
        {"setHelp", SLOT(IAttrInfo, setHelp)},
        {"precision", SLOT(IAttrInfo, precision)},
        {"setPrecision", SLOT(IAttrInfo, setPrecision)},
        {"step", SLOT(IAttrInfo, step)},
        {"setStep", SLOT(IAttrInfo, setStep)},
        {"realtime", SLOT(IAttrInfo, realtime)},
        {"setRealtime", SLOT(IAttrInfo, setRealtime)},
        {"units", SLOT(IAttrInfo, units)},
        {"setUnits", SLOT(IAttrInfo, setUnits)},
        {"isEnum", SLOT(IAttrInfo, isEnum)},
        {"enumItemCount", SLOT(IAttrInfo, enumItemCount)},
        {"enumItem", SLOT(IAttrInfo, enumItem)},
        {"findEnumItemInt", SLOT(IAttrInfo, findEnumItemInt)},
        {"findEnumItemReal", SLOT(IAttrInfo, findEnumItemReal)},
        {"findEnumItemString", SLOT(IAttrInfo, findEnumItemString)},
        {"addEnumItemInt", SLOT(IAttrInfo, addEnumItemInt)},
        {"addEnumItemReal", SLOT(IAttrInfo, addEnumItemReal)},
        {"addEnumItemString", SLOT(IAttrInfo, addEnumItemString)},
        {"valueBool", SLOT(IAttrInfo, valueBool)},
    });
    // Ten runs of sixteen after the plain operations.
    slots.push_back({"valueBuffer", SLOT(IAttrInfo, valueBuffer), 32 + 15});
    // The second run starts straight after the first, at 48, which leaves no gap behind
    // valueBuffer at 47.
    slots.push_back({"hardMinBool", SLOT(IAttrInfo, hardMinBool), 32 + 16});
    // Five runs of reading operations end here, at 32 + 80 - 1 = 111.
    slots.push_back({"softMaxBuffer", SLOT(IAttrInfo, softMaxBuffer), 32 + 5 * 16 - 1});
    // The setters repeat the order of the readers, so each setter lies 80 slots after its reader:
    // valueBool at 32, setValueBool at 112.
    slots.push_back({"setValueBool", SLOT(IAttrInfo, setValueBool), 32 + 5 * 16});
    slots.push_back({"setHardMinBool", SLOT(IAttrInfo, setHardMinBool), 32 + 6 * 16});
    // The end of the tenth run, slot 191. A run that is too short or too long anywhere before it
    // shows up here.
    slots.push_back({"setSoftMaxBuffer", SLOT(IAttrInfo, setSoftMaxBuffer), 32 + 10 * 16 - 1});
    expectSlots(slots);
}

// Lists the node's own operations without gaps, from subscribe at 4 to renderSvg at 84. Operations
// on inputs such as createInput are missing because they belong to the IInputContainer table.
// Variants carry names of their own, like setPath and setPathByParts, which gives each a slot that
// SLOT can address.
TEST(InterfaceSlots, NodeFollowsItsList)
{
    expectSlots(consecutive(4, {
        {"subscribe", SLOT(INode, subscribe)},
        {"unsubscribe", SLOT(INode, unsubscribe)},
        {"unsubscribeAll", SLOT(INode, unsubscribeAll)},
        {"meta", SLOT(INode, meta)},
        {"scene", SLOT(INode, scene)},
        {"hash", SLOT(INode, hash)},
        {"dirty", SLOT(INode, dirty)},
        {"setDirty", SLOT(INode, setDirty)},
        {"type", SLOT(INode, type)},
        {"typeDesc", SLOT(INode, typeDesc)},
        {"bases", SLOT(INode, bases)},
        {"convertTo", SLOT(INode, convertTo)},
        {"isAbstract", SLOT(INode, isAbstract)},
        {"isInternal", SLOT(INode, isInternal)},
        {"isTypeOf", SLOT(INode, isTypeOf)},
        {"isTypeOfAny", SLOT(INode, isTypeOfAny)},
        {"id", SLOT(INode, id)},
        {"name", SLOT(INode, name)},
        {"label", SLOT(INode, label)},
        {"help", SLOT(INode, help)},
        {"layout", SLOT(INode, layout)},
        {"setLayout", SLOT(INode, setLayout)},
        {"displayName", SLOT(INode, displayName)},
        {"setDisplayName", SLOT(INode, setDisplayName)},
        {"findInput", SLOT(INode, findInput)},
        {"findOutput", SLOT(INode, findOutput)},
        {"parseInputPath", SLOT(INode, parseInputPath)},
        {"hasOutputNamed", SLOT(INode, hasOutputNamed)},
        {"hasOutputAt", SLOT(INode, hasOutputAt)},
        {"outputCount", SLOT(INode, outputCount)},
        {"outputNamed", SLOT(INode, outputNamed)},
        {"outputAt", SLOT(INode, outputAt)},
        {"createOutput", SLOT(INode, createOutput)},
        {"removeOutputNamed", SLOT(INode, removeOutputNamed)},
        {"removeOutputAt", SLOT(INode, removeOutputAt)},
        {"removeLastOutput", SLOT(INode, removeLastOutput)},
        {"clearOutputs", SLOT(INode, clearOutputs)},
        {"isPath", SLOT(INode, isPath)},
        {"asPath", SLOT(INode, asPath)},
        {"setPath", SLOT(INode, setPath)},
        {"setPathByParts", SLOT(INode, setPathByParts)},
        {"children", SLOT(INode, children)},
        {"indexIn", SLOT(INode, indexIn)},
        {"parentTo", SLOT(INode, parentTo)},
        {"unparentFrom", SLOT(INode, unparentFrom)},
        {"pathsForType", SLOT(INode, pathsForType)},
        {"pathsForTypes", SLOT(INode, pathsForTypes)},
        {"pathsToNode", SLOT(INode, pathsToNode)},
        {"pathsToID", SLOT(INode, pathsToID)},
        {"firstPathToNode", SLOT(INode, firstPathToNode)},
        {"firstPathToID", SLOT(INode, firstPathToID)},
        {"libInfo", SLOT(INode, libInfo)},
        {"libPath", SLOT(INode, libPath)},
        {"libID", SLOT(INode, libID)},
        {"hasNodeInit", SLOT(INode, hasNodeInit)},
        {"hasNodePrep", SLOT(INode, hasNodePrep)},
        {"hasNodeEval", SLOT(INode, hasNodeEval)},
        {"hasNodeModify", SLOT(INode, hasNodeModify)},
        {"hasNodeChanged", SLOT(INode, hasNodeChanged)},
        {"hasNodeFree", SLOT(INode, hasNodeFree)},
        {"nodeInit", SLOT(INode, nodeInit)},
        {"nodePrep", SLOT(INode, nodePrep)},
        {"nodeEval", SLOT(INode, nodeEval)},
        {"nodeModify", SLOT(INode, nodeModify)},
        {"nodeChanged", SLOT(INode, nodeChanged)},
        {"nodeFree", SLOT(INode, nodeFree)},
        {"fnNodeInit", SLOT(INode, fnNodeInit)},
        {"fnNodePrep", SLOT(INode, fnNodePrep)},
        {"fnNodeEval", SLOT(INode, fnNodeEval)},
        {"fnNodeModify", SLOT(INode, fnNodeModify)},
        {"fnNodeChanged", SLOT(INode, fnNodeChanged)},
        {"data", SLOT(INode, data)},
        {"svgIcon", SLOT(INode, svgIcon)},
        {"htmlHelp", SLOT(INode, htmlHelp)},
        {"dependencies", SLOT(INode, dependencies)},
        {"serialize", SLOT(INode, serialize)},
        {"clone", SLOT(INode, clone)},
        {"checkMesh", SLOT(INode, checkMesh)},
        {"pointCloudCount", SLOT(INode, pointCloudCount)},
        {"pointCloud", SLOT(INode, pointCloud)},
        {"renderSvg", SLOT(INode, renderSvg)},
    }));
}

TEST(InterfaceSlots, SmallInterfacesFollowTheirLists)
{
    std::vector<Slot> slots;
    // Gathers the tables of several interfaces into one list, so that expectSlots is called once
    // and a skip cannot cut the test short halfway.
    auto add = [&slots](std::vector<Slot> more) { slots.insert(slots.end(), more.begin(), more.end()); };
    // Each table restarts at 4, behind the IRefCounted slots. The names carry their interface
    // because failures from all the tables are reported from the same list.
    add(consecutive(4, {{"IEnumItem::index", SLOT(IEnumItem, index)},
                        {"IEnumItem::isValid", SLOT(IEnumItem, isValid)},
                        {"IEnumItem::intValue", SLOT(IEnumItem, intValue)},
                        {"IEnumItem::realValue", SLOT(IEnumItem, realValue)},
                        {"IEnumItem::strValue", SLOT(IEnumItem, strValue)},
                        {"IEnumItem::label", SLOT(IEnumItem, label)},
                        {"IEnumItem::help", SLOT(IEnumItem, help)}}));
    add(consecutive(4, {{"ISvg::render", SLOT(ISvg, render)},
                        {"ISvg::clear", SLOT(ISvg, clear)},
                        {"ISvg::svg", SLOT(ISvg, svg)},
                        {"ISvg::ok", SLOT(ISvg, ok)},
                        {"ISvg::status", SLOT(ISvg, status)},
                        {"ISvg::xres", SLOT(ISvg, xres)},
                        {"ISvg::yres", SLOT(ISvg, yres)},
                        {"ISvg::buf", SLOT(ISvg, buf)},
                        {"ISvg::bg", SLOT(ISvg, bg)},
                        {"ISvg::bgr", SLOT(ISvg, bgr)},
                        {"ISvg::swapRB", SLOT(ISvg, swapRB)},
                        {"ISvg::getPixel", SLOT(ISvg, getPixel)},
                        {"ISvg::write", SLOT(ISvg, write)}}));
    // The ten questions and answers about type, name and nesting come before the is... group, so
    // isInvalid is expected at slot 13 and isSeparator at 19.
    add(consecutive(4, {{"ILayout::type", SLOT(ILayout, type)},
                        {"ILayout::name", SLOT(ILayout, name)},
                        {"ILayout::path", SLOT(ILayout, path)},
                        {"ILayout::label", SLOT(ILayout, label)},
                        {"ILayout::expand", SLOT(ILayout, expand)},
                        {"ILayout::attrType", SLOT(ILayout, attrType)},
                        {"ILayout::arrayType", SLOT(ILayout, arrayType)},
                        {"ILayout::layoutCount", SLOT(ILayout, layoutCount)},
                        {"ILayout::layout", SLOT(ILayout, layout)},
                        {"ILayout::isInvalid", SLOT(ILayout, isInvalid)},
                        {"ILayout::isLayout", SLOT(ILayout, isLayout)},
                        {"ILayout::isHeader", SLOT(ILayout, isHeader)},
                        {"ILayout::isInput", SLOT(ILayout, isInput)},
                        {"ILayout::isObject", SLOT(ILayout, isObject)},
                        {"ILayout::isObjectArray", SLOT(ILayout, isObjectArray)},
                        {"ILayout::isSeparator", SLOT(ILayout, isSeparator)}}));
    add(consecutive(4, {{"IPath::path", SLOT(IPath, path)},
                        {"IPath::hash", SLOT(IPath, hash)},
                        {"IPath::dirty", SLOT(IPath, dirty)},
                        {"IPath::nodes", SLOT(IPath, nodes)},
                        {"IPath::count", SLOT(IPath, count)},
                        {"IPath::contains", SLOT(IPath, contains)},
                        {"IPath::root", SLOT(IPath, root)},
                        {"IPath::leaf", SLOT(IPath, leaf)},
                        {"IPath::parent", SLOT(IPath, parent)},
                        {"IPath::transform", SLOT(IPath, transform)},
                        {"IPath::visible", SLOT(IPath, visible)},
                        {"IPath::material", SLOT(IPath, material)},
                        {"IPath::subdivision", SLOT(IPath, subdivision)}}));
    add(consecutive(4, {{"ILibInfo::load", SLOT(ILibInfo, load)},
                        {"ILibInfo::ok", SLOT(ILibInfo, ok)},
                        {"ILibInfo::status", SLOT(ILibInfo, status)},
                        {"ILibInfo::summary", SLOT(ILibInfo, summary)},
                        {"ILibInfo::name", SLOT(ILibInfo, name)},
                        {"ILibInfo::author", SLOT(ILibInfo, author)},
                        {"ILibInfo::description", SLOT(ILibInfo, description)},
                        {"ILibInfo::url", SLOT(ILibInfo, url)},
                        {"ILibInfo::prefix", SLOT(ILibInfo, prefix)},
                        {"ILibInfo::version", SLOT(ILibInfo, version)},
                        {"ILibInfo::sdkVersion", SLOT(ILibInfo, sdkVersion)},
                        {"ILibInfo::id", SLOT(ILibInfo, id)},
                        {"ILibInfo::file", SLOT(ILibInfo, file)},
                        {"ILibInfo::libPath", SLOT(ILibInfo, libPath)},
                        {"ILibInfo::libHash", SLOT(ILibInfo, libHash)},
                        {"ILibInfo::qndText", SLOT(ILibInfo, qndText)},
                        {"ILibInfo::svgIcon", SLOT(ILibInfo, svgIcon)},
                        {"ILibInfo::renderSvg", SLOT(ILibInfo, renderSvg)}}));
    // Four operations, in slots 4 to 7.
    add(consecutive(4, {{"INodeIterator::count", SLOT(INodeIterator, count)},
                        {"INodeIterator::contains", SLOT(INodeIterator, contains)},
                        {"INodeIterator::first", SLOT(INodeIterator, first)},
                        {"INodeIterator::next", SLOT(INodeIterator, next)}}));
    // This iterator has two contains operations where the node iterator has one, so `first` is at
    // 7 here and at 6 there. The two tables cannot stand in for each other.
    add(consecutive(4, {{"IPathIterator::count", SLOT(IPathIterator, count)},
                        {"IPathIterator::containsPath", SLOT(IPathIterator, containsPath)},
                        {"IPathIterator::containsNode", SLOT(IPathIterator, containsNode)},
                        {"IPathIterator::first", SLOT(IPathIterator, first)},
                        {"IPathIterator::next", SLOT(IPathIterator, next)}}));
#if defined(__x86_64__) && defined(__GNUC__)
    // A host's observer: no destructor slot ahead of the five operations.
    add(consecutive(0, {{"NodeObserver::onRemoved", slotOf(&NodeObserver::onRemoved)},
                        {"NodeObserver::onReserved", slotOf(&NodeObserver::onReserved)},
                        {"NodeObserver::onConverted", slotOf(&NodeObserver::onConverted)},
                        {"NodeObserver::onInputChanged", slotOf(&NodeObserver::onInputChanged)},
                        {"NodeObserver::onInputConnected", slotOf(&NodeObserver::onInputConnected)}}));
#endif
    // The observer rows exist only where slotOf does. Elsewhere the list is shorter, which does no
    // harm as it is skipped as a whole.
    expectSlots(slots);
}

// ---- Evaluation context --------------------------------------------------

TEST(EvalCtx, DefaultIsTheNeutralContext)
{
    // Const and without an initializer, so the type has to supply every default by itself.
    EvalCtx const ctx;
    EXPECT_EQ(ctx.hash, 0u);
    EXPECT_EQ(ctx.parent, nullptr);
    EXPECT_EQ(ctx.input, nullptr);
    EXPECT_EQ(ctx.output, nullptr);
    EXPECT_EQ(ctx.nodeData, nullptr);
    EXPECT_EQ(ctx.camCtxPtr, nullptr);
    // Not every default is zero: the matrices start as identity and the camera has nonzero
    // distances. Clearing the memory of a context is therefore no replacement for constructing it.
    EXPECT_EQ(ctx.objectToWorld, tq::math::Mat4d::identity);
    EXPECT_EQ(ctx.flags, 0u);
    EXPECT_EQ(ctx.tangentFrame, tq::math::Mat3f::identity);
    // Both corners are the same default position, so the box starts as a single point and not as
    // an inverted range.
    EXPECT_EQ(ctx.bbox.min, tq::math::Pos3f{});
    EXPECT_EQ(ctx.bbox.max, tq::math::Pos3f{});
    EXPECT_EQ(ctx.position, tq::math::Pos3f{});
    // The count must agree with the null pointer below, or a loop over the coordinates would read
    // through null.
    EXPECT_EQ(ctx.uvCount, 0u);
    EXPECT_EQ(ctx.uvs, nullptr);
    EXPECT_EQ(ctx.savedUvs, nullptr);
    EXPECT_EQ(ctx.cam.camera, nullptr);
    // Exact comparison is fine here, as 8 and 42 are represented exactly in a float.
    EXPECT_EQ(ctx.cam.viewDistance, 8.0f);
    EXPECT_EQ(ctx.cam.focalLength, 42.0f);
    EXPECT_EQ(ctx.cam.cameraToWorld, tq::math::Mat4f::identity);
    EXPECT_EQ(ctx.cam.screenUV, nullptr);

    // Reserved words and gaps read zero: node libraries may be built against a
    // later layout that gives them a meaning.
    auto const* bytes = reinterpret_cast<unsigned char const*>(&ctx);
    // Byte offsets into the object, which may be read through unsigned char. Padding added by the
    // compiler has no guaranteed value, so a gap reads zero dependably only if the type sets it
    // explicitly.
    for (std::size_t i = 48; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Covers 280 to 302, an odd 23 bytes. Moving or resizing a field means these offsets have to
    // be worked out again.
    for (std::size_t i = 280; i < 303; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    for (std::size_t i = 448; i < 464; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

// ---- Entry points --------------------------------------------------------

TEST(SdkEntryPoints, BuildDateIsTheCoreLibrarysBuildDate)
{
    EXPECT_EQ(queltSdkBuildDate(), tqCoreBuildDate());
    // Equality alone would also hold if both functions returned 0, so a lower bound rules out an
    // unset stamp.
    EXPECT_GT(queltSdkBuildDate(), 1'700'000'000ULL);
}

TEST(SdkEntryPoints, VersionIsTheReleaseVersion)
{
    // The version has four parts while the text below shows three, so a new release has to change
    // both lines.
    EXPECT_EQ(tq::queltSdkVersion(), tq::Version(26, 4, 0, 0));
    // EXPECT_STREQ compares the characters; EXPECT_EQ would compare the two addresses.
    EXPECT_STREQ(tq::queltSdkVersion().toString(false).buf(), "26.4.0");
}

} // namespace
