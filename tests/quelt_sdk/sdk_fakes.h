/*
 * Stands in for SDK objects where a test needs a live pointer but no scene behind it. Counted
 * supplies lifetime to most of the doubles, and the attribute and container parts stack on top of
 * it, so an object has one count however many layers it has. The iterators keep a count of their
 * own, because they begin already owned. Methods that exist once per value kind are generated: a
 * class defines small macros, hands them to the SDK's kind lists and undefines them again. A test
 * that wants to see a destruction must call watch before the last reference goes.
 */
#pragma once

// Test doubles for the SDK interfaces: each counts its references (starting at
// 0, like an object made for a handle) and reports its destruction, and
// otherwise answers with neutral values. They also prove that every interface
// can be implemented: a slot left out would make a double abstract.

#include "quelt_sdk/interfaces/interfaces.h"
#include "tests/support/fake_node.h"

#include <vector>

namespace sdk_test {

namespace ifc = tq::quelt_sdk::interfaces;
using tq::BufRef;
using tq::DataType;
using tq::String;
using tq::StringVector;
using tq::quelt_sdk::AttrType;
using tq::quelt_sdk::EvalCtx;
using tq::quelt_sdk::LayoutType;

// Counts references with the library's rule: the decRef that finds 1 deletes.
template <class I>
class Counted : public I {
public:
    // The count is a plain int, so a double belongs to one thread at a time.
    void incRef() override { ++m_refs; }
    void decRef() override
    {
        // The test sees the count before the decrement, so 1 means the last reference. Nothing may
        // touch a member after the delete, and a double whose references are released this way
        // must come from new. A decRef at 0 goes to -1 and deletes nothing.
        if (m_refs-- == 1)
            delete this;
    }
    // Runs for a direct delete as well as for the last decRef, so the counter sees both. The
    // watched int must outlive the object.
    ~Counted() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

    int refs() const { return m_refs; }
    // Destruction adds 1 to *counter.
    void watch(int* counter) { m_destroyed = counter; }

private:
    // The first handle raises this to 1, and releasing that handle deletes the object.
    int m_refs = 0;
    // Null until watch is called; an unwatched object goes without a report.
    int* m_destroyed = nullptr;
};

// The IAttr part shared by inputs and outputs.
template <class I>
class FakeAttrPart : public Counted<I> {
public:
// The kind's name is pasted into the method's name. Type is unused here but must be a parameter,
// since the kind lists pass both.
#define SDK_TEST_IS(Kind, Type) \
    bool is##Kind() const override { return false; }

    // The one answer a test can choose, by assigning m_name.
    String name() const override { return m_name; }
    // Agrees with the text that typeString gives, so a caller comparing the two sees one
    // consistent type.
    AttrType type() const override { return AttrType::Null; }
    String typeString() const override { return "Null"; }
    String desc() const override { return String(); }
    ifc::INode* node() const override { return nullptr; }
    String path() const override { return String(); }
    unsigned long long index() const override { return 0; }
    bool isInput() const override { return false; }
    bool isOutput() const override { return false; }
    // Three partial lists instead of the full one, because the buffer question takes a DataType
    // and does not fit the macro's empty parameter list; it is written out below them.
    TQ_SDK_PLAIN_VALUE_KINDS(SDK_TEST_IS)
    TQ_SDK_STRING_VALUE_KIND(SDK_TEST_IS)
    TQ_SDK_NODE_VALUE_KIND(SDK_TEST_IS)
    bool isBuffer(DataType) const override { return false; }
    ifc::IAttrInfo* info() const override { return nullptr; }
    bool setInfo(ifc::IAttrInfo*) override { return false; }
    bool acceptsType(String) const override { return false; }
    bool acceptsNode(ifc::INode*) const override { return false; }
    StringVector accepted() const override { return StringVector(); }
    bool setAccepted(StringVector) override { return false; }
    String label(String) const override { return String(); }
    bool setLabel(String, String) override { return false; }
    String help(String) const override { return String(); }
    bool setHelp(String, String) override { return false; }

#undef SDK_TEST_IS

    String m_name;
};

// The IInputContainer part shared by inputs and nodes.
template <class I>
using FakeContainerPart = tq_test::FakeInputContainer<I>;

// The layers run from Counted through the attribute part to the container part, each derived from
// the one before, so IInput appears once as a base and there is a single reference count.
class FakeInput final : public FakeContainerPart<FakeAttrPart<ifc::IInput>> {
public:
// Returns false without writing to the reference, so whatever the caller had in its variable is
// still there afterwards.
#define SDK_TEST_GET(Kind, Type) \
    bool get##Kind(Type&, bool, EvalCtx*) const override { return false; }
#define SDK_TEST_SET(Kind, Type) \
    bool set##Kind(Type) override { return false; }
// The prefix and the kind are joined into one name: hardMin and a kind K give hardMinK. One macro
// thus serves all the read limits below, and its partner the setters.
#define SDK_TEST_READ(Prefix, Kind, Type) \
    bool Prefix##Kind(Type&) const override { return false; }
#define SDK_TEST_WRITE(Prefix, Kind, Type) \
    bool Prefix##Kind(Type) override { return false; }
// Ten overrides for each kind: five readers for the default and the four limits, and five setters
// for the same values.
#define SDK_TEST_META(Kind, Type)                                                     \
    SDK_TEST_READ(defaultVal, Kind, Type) SDK_TEST_READ(hardMin, Kind, Type)           \
    SDK_TEST_READ(hardMax, Kind, Type) SDK_TEST_READ(softMin, Kind, Type)              \
    SDK_TEST_READ(softMax, Kind, Type) SDK_TEST_WRITE(setDefaultVal, Kind, Type)       \
    SDK_TEST_WRITE(setHardMin, Kind, Type) SDK_TEST_WRITE(setHardMax, Kind, Type)      \
    SDK_TEST_WRITE(setSoftMin, Kind, Type) SDK_TEST_WRITE(setSoftMax, Kind, Type)

    // Every input hashes to the same value, so a test cannot tell two of them apart by hash.
    unsigned long long hash(StringVector) const override { return 0; }
    ifc::IInput* meta(String, AttrType) override { return nullptr; }
    bool isMeta() const override { return false; }
    ifc::IInput* parent() const override { return nullptr; }
    bool canConnect(ifc::IOutput*) const override { return false; }
    bool connect(ifc::IOutput*) override { return false; }
    void disconnect() override {}
    bool connected() const override { return false; }
    ifc::IOutput* output() const override { return nullptr; }
    bool canDisableOutput() const override { return false; }
    bool outputDisabled() const override { return false; }
    bool disableOutput(bool) override { return false; }
    ifc::IOutput* disabledOutput() const override { return nullptr; }
    bool isDisabledOutputMeta() const override { return false; }
    ifc::IInput* disabledInput() const override { return nullptr; }
    AttrType arrayType() const override { return AttrType::Null; }
    DataType bufferType() const override { return DataType::Null; }
    // Null means that nothing was appended; the double stores no elements.
    ifc::IInput* appendElement() override { return nullptr; }
    bool containsElement(ifc::IInput*) const override { return false; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_GET)
    bool setFrom(ifc::IInput*) override { return false; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_SET)
    bool setCstring(char const*) override { return false; }
    String valueToString() const override { return String(); }
    String defaultToString() const override { return String(); }
    bool isArray(AttrType) const override { return false; }
    bool isArrayElement(AttrType) const override { return false; }
    bool isObject() const override { return false; }
    bool isObjectArray() const override { return false; }
    // The macros are expanded here, not where they are defined, so they may only be undefined
    // after this last use.
    TQ_SDK_VALUE_KINDS(SDK_TEST_META)

#undef SDK_TEST_GET
#undef SDK_TEST_SET
#undef SDK_TEST_READ
#undef SDK_TEST_WRITE
#undef SDK_TEST_META
};

// Shares its naming and type answers with FakeInput through the attribute part, but takes no
// container part: its few input lookups are written out and find nothing.
class FakeOutput final : public FakeAttrPart<ifc::IOutput> {
public:
// As with the getters of FakeInput, false comes back and the caller's variable is left alone.
#define SDK_TEST_EVAL(Kind, Type) \
    bool eval##Kind(Type&, EvalCtx*) const override { return false; }

    unsigned long long hash(StringVector) const override { return 0; }
    bool canConnect(ifc::IInput*) const override { return false; }
    bool connect(ifc::IInput*) override { return false; }
    // Nothing is recorded by connect either, so there is no link to undo and connectedTo stays
    // false.
    void disconnect(ifc::IInput*) override {}
    bool connected() const override { return false; }
    bool connectedTo(ifc::IInput*) override { return false; }
    DataType bufferType() const override { return DataType::Null; }
    unsigned long long inputCount() const override { return 0; }
    ifc::IInput* inputNamed(String) const override { return nullptr; }
    ifc::IInput* inputAt(unsigned long long) const override { return nullptr; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_EVAL)

#undef SDK_TEST_EVAL
};

// Sits directly on Counted, since it has no name, node or path to answer for. The macro names of
// FakeInput can be used again because that class undefined them.
class FakeAttrInfo final : public Counted<ifc::IAttrInfo> {
public:
#define SDK_TEST_READ(Prefix, Kind, Type) \
    bool Prefix##Kind(Type&) const override { return false; }
#define SDK_TEST_WRITE(Prefix, Kind, Type) \
    bool Prefix##Kind(Type) override { return false; }
// The same ten methods per kind as in FakeInput, except that the first pair is called value and
// setValue here.
#define SDK_TEST_META(Kind, Type)                                                     \
    SDK_TEST_READ(value, Kind, Type) SDK_TEST_READ(hardMin, Kind, Type)                \
    SDK_TEST_READ(hardMax, Kind, Type) SDK_TEST_READ(softMin, Kind, Type)              \
    SDK_TEST_READ(softMax, Kind, Type) SDK_TEST_WRITE(setValue, Kind, Type)            \
    SDK_TEST_WRITE(setHardMin, Kind, Type) SDK_TEST_WRITE(setHardMax, Kind, Type)      \
    SDK_TEST_WRITE(setSoftMin, Kind, Type) SDK_TEST_WRITE(setSoftMax, Kind, Type)

    AttrType type() const override { return AttrType::Null; }
    AttrType arrayType() const override { return AttrType::Null; }
    DataType bufferType() const override { return DataType::Null; }
    bool acceptsType(String) const override { return false; }
    bool acceptsNode(ifc::INode*) const override { return false; }
    StringVector accepted() const override { return StringVector(); }
    bool setAccepted(StringVector) override { return false; }
    String label(String) const override { return String(); }
    bool setLabel(String, String) override { return false; }
    String help(String) const override { return String(); }
    bool setHelp(String, String) override { return false; }
    unsigned long long precision() const override { return 0; }
    bool setPrecision(unsigned long long) override { return false; }
    double step() const override { return 0.0; }
    bool setStep(double) override { return false; }
    bool realtime() const override { return false; }
    bool setRealtime(bool) override { return false; }
    String units() const override { return String(); }
    bool setUnits(String) override { return false; }
    // The enum answers agree with each other: no enum, no items, and each search finds null.
    bool isEnum() const override { return false; }
    unsigned long long enumItemCount() const override { return 0; }
    ifc::IEnumItem* enumItem(unsigned long long) const override { return nullptr; }
    ifc::IEnumItem* findEnumItemInt(long long) const override { return nullptr; }
    ifc::IEnumItem* findEnumItemReal(double) const override { return nullptr; }
    ifc::IEnumItem* findEnumItemString(String) const override { return nullptr; }
    // Adding stores nothing and says so with null, so enumItemCount remains 0 afterwards.
    ifc::IEnumItem* addEnumItemInt(long long, String, String, String) override { return nullptr; }
    ifc::IEnumItem* addEnumItemReal(double, String, String, String) override { return nullptr; }
    ifc::IEnumItem* addEnumItemString(String, String, String, String) override { return nullptr; }
    TQ_SDK_VALUE_KINDS(SDK_TEST_META)

#undef SDK_TEST_READ
#undef SDK_TEST_WRITE
#undef SDK_TEST_META
};

// An enum item with fixed answers that records the language it was asked for.
class FakeEnumItem final : public Counted<ifc::IEnumItem> {
public:
    long long index() const override { return m_index; }
    // Derived from the index, so a test makes the item invalid by setting m_index to a negative
    // number; the default of 3 is valid.
    bool isValid() const override { return m_index >= 0; }
    long long intValue() const override { return m_int; }
    double realValue() const override { return m_real; }
    String strValue() const override { return m_str; }
    String label(String lang) const override
    {
        // The method is const, hence the mutable field. help writes the same field, so check it
        // after each call, before the next one overwrites it.
        m_lastLang = lang;
        return m_label;
    }
    String help(String lang) const override
    {
        m_lastLang = lang;
        return m_help;
    }

    // The three numbers differ from each other, so a handle that forwards to the wrong getter
    // shows up in the result.
    long long m_index = 3;
    long long m_int = 7;
    double m_real = 2.5;
    String m_str = "seven";
    String m_label = "Seven";
    String m_help = "The seventh.";
    mutable String m_lastLang;
};

// An icon object that records what it was given.
class FakeSvg final : public Counted<ifc::ISvg> {
public:
    // Draws nothing: the five arguments are kept for the getters and the test to read back, and
    // success is reported for any input, even an empty text or a size of 0.
    bool render(int xres, int yres, String svg, unsigned int bg, bool bgr) override
    {
        m_xres = xres;
        m_yres = yres;
        m_svg = svg;
        m_bg = bg;
        m_bgr = bgr;
        return true;
    }
    // Only counts the calls; the values recorded by render stay readable.
    void clear() override { ++m_clears; }
    String svg() const override { return m_svg; }
    bool ok() const override { return true; }
    String status() const override { return "fine"; }
    int xres() const override { return m_xres; }
    int yres() const override { return m_yres; }
    // A view of the single pixel stored in this object, whatever size render was given. It points
    // into the object, so it must not be used after the object is gone.
    BufRef buf() const override
    {
        BufRef view;
        // The view holds a non-const pointer while this method is const, which makes the cast
        // necessary.
        view.ptr = const_cast<unsigned int*>(&m_pixel);
        view.type = DataType::Rgba8;
        view.count = 1;
        // In bytes: one pixel of four 8-bit channels.
        view.stride = 4;
        return view;
    }
    unsigned int bg() const override { return m_bg; }
    bool bgr() const override { return m_bgr; }
    bool swapRB() override { return true; }
    // Encodes the coordinates, so swapped arguments are noticed: (3, 4) gives 304 and (4, 3) gives
    // 403. The values are distinct while y stays from 0 to 99.
    unsigned int getPixel(int x, int y) const override { return unsigned(x * 100 + y); }
    // Keeps the path and touches no file.
    bool write(String path) const override
    {
        m_written = path;
        return true;
    }

    int m_xres = 0;
    int m_yres = 0;
    String m_svg;
    unsigned int m_bg = 0;
    bool m_bgr = false;
    int m_clears = 0;
    // Its bytes are FF 00 00 FF in either byte order, so a test of the view does not depend on the
    // machine.
    unsigned int m_pixel = 0xFF0000FFu;
    mutable String m_written;
};

using FakeNode = tq_test::FakeNode<Counted<ifc::INode>>;

// An invalid layout throughout: the type, isInvalid and the other kind questions tell the same
// story, and it has no children.
class FakeLayout final : public Counted<ifc::ILayout> {
public:
    LayoutType type() const override { return LayoutType::Invalid; }
    String name() const override { return String(); }
    String path() const override { return String(); }
    String label(String) const override { return String(); }
    bool expand() const override { return true; }
    AttrType attrType() const override { return AttrType::Null; }
    AttrType arrayType() const override { return AttrType::Null; }
    unsigned long long layoutCount() const override { return 0; }
    ifc::ILayout* layout(unsigned long long) const override { return nullptr; }
    bool isInvalid() const override { return true; }
    bool isLayout() const override { return false; }
    bool isHeader() const override { return false; }
    bool isInput() const override { return false; }
    bool isObject() const override { return false; }
    bool isObjectArray() const override { return false; }
    bool isSeparator() const override { return false; }
};

// A path through no nodes, which still counts as visible and has the identity as its transform for
// any arguments.
class FakePath final : public Counted<ifc::IPath> {
public:
    String path() const override { return String(); }
    unsigned long long hash() const override { return 0; }
    bool dirty() const override { return false; }
    // Null, not an empty iterator, so the code under test meets the missing object itself.
    ifc::INodeIterator* nodes() const override { return nullptr; }
    unsigned long long count() const override { return 0; }
    bool contains(ifc::INode*) const override { return false; }
    ifc::INode* root() const override { return nullptr; }
    ifc::INode* leaf() const override { return nullptr; }
    ifc::INode* parent(unsigned long long) const override { return nullptr; }
    tq::math::Mat4d transform(double, unsigned long long) const override { return tq::math::Mat4d::identity; }
    bool visible() const override { return true; }
    ifc::INode* material() const override { return nullptr; }
    ifc::INode* subdivision() const override { return nullptr; }
};

// A library that is not loaded: load refuses every name, ok stays false to match, and the texts
// are empty.
class FakeLibInfo final : public Counted<ifc::ILibInfo> {
public:
    bool load(String) override { return false; }
    bool ok() const override { return false; }
    String status() const override { return String(); }
    String summary(ifc::IScene const*) const override { return String(); }
    String name() const override { return String(); }
    String author() const override { return String(); }
    String description() const override { return String(); }
    String url() const override { return String(); }
    String prefix() const override { return String(); }
    String version() const override { return String(); }
    String sdkVersion() const override { return String(); }
    String id() const override { return String(); }
    String file() const override { return String(); }
    String libPath() const override { return String(); }
    String libHash() const override { return String(); }
    String qndText() const override { return String(); }
    String svgIcon() const override { return String(); }
    ifc::ISvg* renderSvg(int, int, unsigned int, bool) const override { return nullptr; }
};

// Behaves like the scene's iterators: it starts with the reference of whoever
// receives it, holds one reference on each listed item and releases them when
// it goes.
template <class I, class Item>
class FakeIteratorBase : public I {
public:
    // The loop must walk m_items, since the parameter has been moved from by then. Items must not
    // be null. One listed twice gets two references, and the destructor gives both back.
    explicit FakeIteratorBase(std::vector<Item*> items) : m_items(std::move(items))
    {
        for (Item* item : m_items)
            item->incRef();
    }
    // An item that nobody else holds dies here: a fresh double at 0 went to 1 in the constructor
    // and is deleted by this decRef.
    ~FakeIteratorBase() override
    {
        for (Item* item : m_items)
            item->decRef();
        if (m_destroyed)
            ++*m_destroyed;
    }
    void incRef() override { ++m_refs; }
    void decRef() override
    {
        // Because the count starts at 1, a receiver that takes over the pointer releases it with
        // one decRef and no incRef of its own.
        if (m_refs-- == 1)
            delete this;
    }
    int refs() const { return m_refs; }
    void watch(int* counter) { m_destroyed = counter; }

    unsigned long long count() const override { return m_items.size(); }
    Item* first() override
    {
        // Rewinds, so a walk can be started again at any point.
        m_cursor = 0;
        return m_items.empty() ? nullptr : m_items[0];
    }
    Item* next() override
    {
        // Steps before it reads, so next called without first skips item 0. On an empty list the
        // cursor becomes 1, which is not below 0, and the answer is null.
        if (++m_cursor < m_items.size())
            return m_items[m_cursor];
        // The end rewinds too. With a, b and c, a walk gives a, b, c and null, and a further next
        // gives b, not a.
        m_cursor = 0;
        return nullptr;
    }

protected:
    // Protected so that the derived iterators can search it without moving the cursor.
    std::vector<Item*> m_items;

private:
    std::size_t m_cursor = 0;
    // Unlike in Counted, the first reference is already there and belongs to whoever receives the
    // iterator.
    int m_refs = 1;
    int* m_destroyed = nullptr;
};

class FakeNodeIterator final : public FakeIteratorBase<ifc::INodeIterator, ifc::INode> {
public:
    using FakeIteratorBase::FakeIteratorBase;
    // Compares pointers, not names, and leaves a walk in progress undisturbed. Null is not found,
    // since the list holds no null.
    bool contains(ifc::INode* node) const override
    {
        for (ifc::INode* n : m_items)
            if (n == node)
                return true;
        return false;
    }
};

class FakePathIterator final : public FakeIteratorBase<ifc::IPathIterator, ifc::IPath> {
public:
    using FakeIteratorBase::FakeIteratorBase;
    // The same search by identity: two path objects for the same place count as different.
    bool containsPath(ifc::IPath* path) const override
    {
        for (ifc::IPath* p : m_items)
            if (p == path)
                return true;
        return false;
    }
    // Does not ask the listed paths, so the answer is false even for a node that one of them
    // holds.
    bool containsNode(ifc::INode*) const override { return false; }
};

} // namespace sdk_test
