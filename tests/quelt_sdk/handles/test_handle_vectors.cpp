// The seven handle vectors: every slot holds exactly one reference to what it
// refers to, whatever the vector does, and draining iterators leaves no
// reference behind.

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/internal/to_vector.h"
#include "tests/quelt_sdk/sdk_fakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace tq::quelt_sdk;
using namespace sdk_test;

namespace {

// Runs one set of tests over seven handle vector types and then checks how toVector empties
// iterators into them. Traits supplies the interface and a counting fake for each vector type, and
// the fixture keeps one handle of its own to each fake it makes. After an edit the tests recount:
// a fake's references must equal that one handle plus the slots that hold it, so both a leak and a
// lost reference show at once. Fakes and iterators also bump a counter when they are destroyed,
// which proves that the last release happened.
constexpr uint64_t kNone = ~uint64_t(0);

// Left without a definition, so a vector type added to the test list without its own
// specialization fails to compile.
template <class V>
struct Traits;
template <>
struct Traits<InputVector> {
    using Iface = ifc::IInput;
    // Returns a bare object that no handle holds yet; the caller has to put it into one, or it is
    // never released.
    static FakeInput* make() { return new FakeInput(); }
};
template <>
struct Traits<OutputVector> {
    using Iface = ifc::IOutput;
    static FakeOutput* make() { return new FakeOutput(); }
};
template <>
struct Traits<NodeVector> {
    using Iface = ifc::INode;
    static FakeNode* make() { return new FakeNode(); }
};
template <>
struct Traits<LayoutVector> {
    using Iface = ifc::ILayout;
    static FakeLayout* make() { return new FakeLayout(); }
};
template <>
struct Traits<EnumItemVector> {
    using Iface = ifc::IEnumItem;
    static FakeEnumItem* make() { return new FakeEnumItem(); }
};
template <>
struct Traits<PathVector> {
    using Iface = ifc::IPath;
    static FakePath* make() { return new FakePath(); }
};
template <>
struct Traits<SvgVector> {
    using Iface = ifc::ISvg;
    static FakeSvg* make() { return new FakeSvg(); }
};

template <class V>
class HandleVectorTest : public ::testing::Test {
protected:
    using Elem = typename V::value_type;
    using Iface = typename Traits<V>::Iface;
    // Svg is the exception of the family: its spare slots own blank objects where the others hold
    // null handles.
    static constexpr bool kSvg = std::is_same_v<V, SvgVector>;

    // A new fake behind a handle the test keeps (bind the result by
    // reference): its count is 1 plus the number of slots that hold it.
    Elem const& make()
    {
        // The result has to be bound by reference because a copied handle would add a reference
        // that the recount does not know of.
        auto* fake = Traits<V>::make();
        fake->watch(&destroyed);
        return tracked.emplace_back(fake);
    }

    // The cast holds for the fakes made by the tests, which derive from Counted. Do not use it on
    // the blank icons in spare slots.
    static int refs(Elem const& e) { return static_cast<Counted<Iface>*>(e.get())->refs(); }

    // The invariant of the family, checked over whole arrays: each tracked
    // object has one reference per slot holding it in any of the vectors
    // (plus the test's own), and each spare slot holds a default handle.
    template <class... Vs>
    void expectOneReferencePerSlot(Vs const&... vectors)
    {
        // For {a, b, a} and four slots of b, a must have 1 + 2 = 3 references and b 1 + 1 + 4 = 6.
        // Pass each array once: two vectors that share storage would have their slots counted
        // twice. Other handles to a tracked object must be gone before the call.
        for (Elem const& t : tracked) {
            int slots = 0;
            auto count = [&](V const& v) {
                for (uint64_t i = 0; i < v.size(); ++i)
                    slots += v.data()[i] == t ? 1 : 0;
            };
            (count(vectors), ...);
            EXPECT_EQ(refs(t), 1 + slots);
        }
        (expectDefaultSpares(vectors), ...);
    }

    // Reads the slots between size and capacity through data(). They hold constructed handles, so
    // a stale one left behind by an edit is found here.
    static void expectDefaultSpares(V const& v)
    {
        std::vector<Iface*> blanks;
        for (uint64_t i = v.size(); i < v.capacity(); ++i) {
            Elem const& spare = v.data()[i];
            if constexpr (kSvg) {
                // A blank icon object of its own in every spare slot.
                ASSERT_FALSE(spare.isNull());
                EXPECT_FALSE(spare.ok());
                EXPECT_EQ(spare.xres(), 0);
                // Compares with all blanks seen so far, since two spare slots sharing one object
                // would break the rule of one each.
                for (Iface* seen : blanks)
                    EXPECT_NE(seen, spare.get());
                blanks.push_back(spare.get());
            } else {
                EXPECT_TRUE(spare.isNull()) << "spare slot " << i;
            }
        }
    }

    static std::vector<Iface*> contents(V const& v)
    {
        // Collects raw pointers, so looking at the contents does not change the counts being
        // tested.
        std::vector<Iface*> out;
        for (Elem const& e : v)
            out.push_back(e.get());
        return out;
    }

    std::deque<Elem> tracked; // stable references
    int destroyed = 0;
};

using AllHandleVectors =
    ::testing::Types<InputVector, OutputVector, NodeVector, LayoutVector, EnumItemVector, PathVector, SvgVector>;
TYPED_TEST_SUITE(HandleVectorTest, AllHandleVectors);

TYPED_TEST(HandleVectorTest, NewVectorsHaveNoArrayExceptWithElements)
{
    using V = TypeParam;
    V none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.begin(), none.end());

    // The list type is spelled out because empty braces alone would choose the default constructor
    // and leave this one untested.
    V fromEmptyList(std::initializer_list<typename V::value_type>{});
    V zeroCount(0, this->make());
    EXPECT_EQ(fromEmptyList.capacity(), 0u);
    EXPECT_EQ(zeroCount.capacity(), 0u);
    EXPECT_EQ(zeroCount.size(), 0u);

    auto const& a = this->make();
    auto const& b = this->make();
    V listed{a, b, a};
    EXPECT_EQ(listed.size(), 3u);
    // A vector built from elements gets exactly the room it needs; 3 is not rounded up to 4 as it
    // would be by appending.
    EXPECT_EQ(listed.capacity(), 3u);
    EXPECT_EQ(this->contents(listed), (std::vector{a.get(), b.get(), a.get()}));
    V filled(4, b);
    EXPECT_EQ(filled.capacity(), 4u);
    this->expectOneReferencePerSlot(listed, filled);
}

TYPED_TEST(HandleVectorTest, AppendsDoubleTheCapacityFromTwo)
{
    TypeParam v;
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 5; ++i) {
        v.push_back(this->make());
        capacities.push_back(v.capacity());
        // Checked after each append, so the steps that move to a larger array are covered as well
        // as those that fill a spare slot.
        this->expectOneReferencePerSlot(v);
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{2, 2, 4, 4, 8})); // the 3rd append gives 4, the 5th 8
    auto& chained = (v << this->make() << this->make());
    // The operator returns the vector itself. A returned copy would share the storage and pass the
    // other checks, so the address is compared.
    EXPECT_EQ(&chained, &v);
    EXPECT_EQ(v.size(), 7u);
    this->expectOneReferencePerSlot(v);
}

TYPED_TEST(HandleVectorTest, EverySlotHoldsOneReferenceThroughEdits)
{
    auto const& a = this->make();
    auto const& b = this->make();
    auto const& c = this->make();
    TypeParam v{a, b, c};

    // The array of 3 is full, so it doubles to 6, and the new element goes in front of the one at
    // index 1.
    v.insert(1, a); // a a b c, grown to 6
    EXPECT_EQ(this->contents(v), (std::vector{a.get(), a.get(), b.get(), c.get()}));
    EXPECT_EQ(v.capacity(), 6u);
    this->expectOneReferencePerSlot(v);

    v.insert(4, b); // at the end: an append
    this->expectOneReferencePerSlot(v);

    {
        // Leaves a b c b in the vector. The inner scope ends the extracted handle before the
        // recount, which would otherwise find one reference too many on a.
        auto taken = v.extract(0); // the returned handle carries the slot's reference
        EXPECT_EQ(taken, a);
        EXPECT_EQ(this->refs(a), 3); // test, taken, one slot
    }
    EXPECT_EQ(this->contents(v), (std::vector{a.get(), b.get(), c.get(), b.get()}));
    this->expectOneReferencePerSlot(v);

    // An index equal to the size is one past the end: it is refused with false and nothing
    // changes.
    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_TRUE(v.erase_at(1));
    EXPECT_EQ(this->contents(v), (std::vector{a.get(), c.get(), b.get()}));
    this->expectOneReferencePerSlot(v);

    v.pop_back();
    // The popped slot was the last one holding b, so the test's own handle remains. The slot must
    // be reset at once, not when it is next used.
    EXPECT_EQ(this->refs(b), 1);
    this->expectOneReferencePerSlot(v);

    // Asking for less than the size cuts the vector: c is dropped and its reference released.
    v.reserve(1); // keeps the first element only
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v.capacity(), 1u);
    EXPECT_EQ(this->refs(c), 1);
    this->expectOneReferencePerSlot(v);

    v.clear();
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    this->expectOneReferencePerSlot(v);

    // The size is unsigned, so a pop on an empty vector has to do nothing; counting down from 0
    // would wrap to a huge value.
    v.pop_back(); // nothing to pop
    EXPECT_EQ(v.size(), 0u);
}

TYPED_TEST(HandleVectorTest, EraseRemovesEveryEqualElementInOrder)
{
    auto const& a = this->make();
    auto const& b = this->make();
    auto const& x = this->make();
    auto const& absent = this->make();
    TypeParam v{x, a, x, b, x};

    // The matches stand first, in the middle and last, so closing the gaps is tested at both ends
    // while a stays before b.
    EXPECT_EQ(v.erase(x), 3u);
    EXPECT_EQ(this->contents(v), (std::vector{a.get(), b.get()}));
    EXPECT_EQ(this->refs(x), 1);
    this->expectOneReferencePerSlot(v);

    EXPECT_EQ(v.erase(absent), 0u);
    EXPECT_EQ(v.size(), 2u);

    // The value may be a slot of the vector itself.
    EXPECT_EQ(v.erase(v.data()[0]), 1u);
    // The argument referred to slot 0, which takes in b once a is gone. Comparing against the slot
    // after that would have removed b too.
    EXPECT_EQ(this->contents(v), (std::vector{b.get()}));
    this->expectOneReferencePerSlot(v);
}

TYPED_TEST(HandleVectorTest, FindComparesIdentityOnly)
{
    using Elem = typename TypeParam::value_type;
    auto const& a = this->make();
    auto const& twin = this->make(); // same answers, other object
    // Built from a null pointer, not by default, because a default Svg is a blank icon and not an
    // empty handle.
    Elem empty(static_cast<typename Traits<TypeParam>::Iface*>(nullptr));
    TypeParam v{a, empty, a, empty};

    EXPECT_EQ(v.find(a), 0u);
    // A second handle to the same object is found: the object counts, not the handle.
    EXPECT_EQ(v.find(Elem(a)), 0u);
    EXPECT_EQ(v.find(empty), 1u); // the first empty element
    // All 64 bits set is the index that means not found. The twin is a separate object, so equal
    // answers do not make it a match.
    EXPECT_EQ(v.find(twin), kNone);
    EXPECT_FALSE(v.contains(twin));
    EXPECT_TRUE(v.contains(empty));
}

TYPED_TEST(HandleVectorTest, ReserveAndResizeReallocateExactly)
{
    auto const& a = this->make();
    auto const& b = this->make();
    auto const& fill = this->make();

    TypeParam v{a, b};
    v.reserve(4);
    // Reserving less than the capacity gives room back, down to exactly the number asked for, and
    // both elements stay.
    v.reserve(3); // size 2, capacity 4 -> 3
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 3u);
    this->expectOneReferencePerSlot(v);

    TypeParam w{a, b};
    w.reserve(4);
    // There is room for a third element in the array of 4, yet resizing moves to one of exactly 3.
    w.resize(3, fill);
    EXPECT_EQ(this->contents(w), (std::vector{a.get(), b.get(), fill.get()}));
    EXPECT_EQ(w.capacity(), 3u);
    this->expectOneReferencePerSlot(v, w);

    w.reserve(8);
    w.resize(3, fill); // same size: nothing, not even the capacity
    EXPECT_EQ(w.capacity(), 8u);

    // Going down to no elements frees the array, so data() is null just as in a new vector.
    w.resize(0, fill);
    EXPECT_EQ(w.capacity(), 0u);
    EXPECT_EQ(w.data(), nullptr);
    this->expectOneReferencePerSlot(v, w);
}

TYPED_TEST(HandleVectorTest, InsertAtFrontAndAtEnd)
{
    auto const& a = this->make();
    auto const& b = this->make();
    auto const& v1 = this->make();
    // Both vectors are full at 2, so each insertion has to grow the array and place the element in
    // one go. At index 0 everything moves up; at index 2, the size, nothing does.
    TypeParam front{a, b};
    front.insert(0, v1);
    EXPECT_EQ(this->contents(front), (std::vector{v1.get(), a.get(), b.get()}));
    TypeParam back{a, b};
    back.insert(2, v1);
    EXPECT_EQ(this->contents(back), (std::vector{a.get(), b.get(), v1.get()}));
    this->expectOneReferencePerSlot(front, back);
}

TYPED_TEST(HandleVectorTest, CopiesShareStorageAndDupIsIndependent)
{
    auto const& a = this->make();
    auto const& b = this->make();
    TypeParam v{a};
    TypeParam shared = v;
    // Appending outgrows the shared array, so the new array has to become visible through both
    // handles.
    shared.push_back(b);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(shared, v);

    TypeParam copy = v.dup();
    // Comparison goes by shared storage and not by contents: the copy holds the same elements in
    // the same order and is still unequal.
    EXPECT_NE(copy, v);
    EXPECT_EQ(copy.capacity(), 2u);
    EXPECT_EQ(this->contents(copy), this->contents(v));
    // The handle "shared" adds nothing, because it refers to the same slot as v.
    EXPECT_EQ(this->refs(a), 3); // test, v's slot, copy's slot

    // Replaces v's second element with a; the copy must still have b there.
    v.pop_back();
    v.push_back(a);
    EXPECT_EQ(this->contents(copy), (std::vector{a.get(), b.get()}));
    EXPECT_EQ(copy[1], b);
    EXPECT_EQ(copy.front(), a);
    EXPECT_EQ(copy.back(), b);

    TypeParam emptyCopy = TypeParam().dup();
    EXPECT_EQ(emptyCopy.capacity(), 0u);
}

TYPED_TEST(HandleVectorTest, LastHandleReleasesEveryElement)
{
    {
        TypeParam v;
        v.push_back(this->make());
        v.push_back(this->make());
        TypeParam other = v;
        // Gives up the fixture's handles. References returned by make() would dangle from here on,
        // so this test keeps none.
        this->tracked.clear(); // only the vector keeps them now
        EXPECT_EQ(this->destroyed, 0);
    }
    // Two, not four: the sharing handles release the elements together, once, when the last of
    // them goes.
    EXPECT_EQ(this->destroyed, 2);
}

// ---- SvgVector: spare slots own blank icons ------------------------------

TEST(SvgVector, SpareSlotsHoldBlankIconsOfTheirOwn)
{
    SvgVector v;
    Svg a(new FakeSvg()), b(new FakeSvg()), c(new FakeSvg());
    v << a << b << c;
    ASSERT_EQ(v.capacity(), 4u);
    // Holding the blank keeps it alive, so its address cannot be reused for the one that is
    // compared with it later.
    Svg spare = v.data()[3];
    EXPECT_FALSE(spare.isNull());
    EXPECT_FALSE(spare.ok());
    EXPECT_EQ(spare.xres(), 0);

    // Vacating a slot puts a new blank object there.
    v.pop_back();
    Svg vacated = v.data()[2];
    EXPECT_FALSE(vacated.isNull());
    // The slot must no longer hold c, and the blank that replaces it must not be the one from slot
    // 3.
    EXPECT_NE(vacated, c);
    EXPECT_NE(vacated, spare);

    SvgVector filled(2, a);
    EXPECT_EQ(filled[0], a);
    EXPECT_EQ(filled[1], a);
}

// ---- Draining iterators --------------------------------------------------

TEST(ToVector, NullIteratorGivesAnEmptyVector)
{
    // The cast gives the null pointer a type from which toVector can tell the kind of iterator.
    NodeVector nodes = toVector<NodeVector>(static_cast<ifc::INodeIterator*>(nullptr));
    EXPECT_EQ(nodes.size(), 0u);
    EXPECT_EQ(nodes.capacity(), 0u);
    PathVector paths = toVector<PathVector>(static_cast<ifc::IPathIterator*>(nullptr));
    EXPECT_TRUE(paths.empty());
}

TEST(ToVector, DrainsInIteratorOrderAndDestroysTheIterator)
{
    Node n1(new FakeNode("one")), n2(new FakeNode("two")), n3(new FakeNode("three"));
    int iteratorGone = 0;
    // The order 3, 1, 2 differs from the order of creation, so a result that was sorted or
    // reversed would be noticed.
    auto* it = new FakeNodeIterator({n3.get(), n1.get(), n2.get()});
    it->watch(&iteratorGone);
    EXPECT_EQ(static_cast<FakeNode*>(n1.get())->refs(), 2); // handle and iterator

    // Takes over the iterator and destroys it, so the pointer must not be used after this call.
    NodeVector nodes = toVector<NodeVector>(it);
    EXPECT_EQ(iteratorGone, 1);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], n3);
    EXPECT_EQ(nodes[1], n1);
    EXPECT_EQ(nodes[2], n2);
    // Still two, but the iterator's reference has been replaced by the vector's. Three would be a
    // leak, one a reference the vector lacks.
    for (ifc::INode* n : {n1.get(), n2.get(), n3.get()})
        EXPECT_EQ(static_cast<FakeNode*>(n)->refs(), 2); // handle and vector
}

TEST(ToVector, DrainsPathIterators)
{
    int pathsGone = 0;
    auto* p1 = new FakePath();
    auto* p2 = new FakePath();
    p1->watch(&pathsGone);
    p2->watch(&pathsGone);
    int iteratorGone = 0;
    // No handle holds the paths here. Once the iterator is gone, the vector's references are all
    // that keeps them alive.
    auto* it = new FakePathIterator({p1, p2});
    it->watch(&iteratorGone);
    {
        PathVector paths = toVector<PathVector>(it);
        EXPECT_EQ(iteratorGone, 1);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0].get(), p1);
        EXPECT_EQ(p1->refs(), 1); // the vector's only
        EXPECT_EQ(pathsGone, 0);
    }
    // Leaving the scope dropped the vector, and with it the last reference to either path.
    EXPECT_EQ(pathsGone, 2);
}

TEST(ToVector, EmptyIteratorIsDestroyedToo)
{
    int iteratorGone = 0;
    // Spelled out as an empty vector of pointers, so that the braces cannot be taken for some
    // other constructor argument.
    auto* it = new FakeNodeIterator(std::vector<ifc::INode*>{});
    it->watch(&iteratorGone);
    EXPECT_TRUE(toVector<NodeVector>(it).empty());
    // Destroying the iterator must not depend on having found an element in it.
    EXPECT_EQ(iteratorGone, 1);
}

} // namespace
