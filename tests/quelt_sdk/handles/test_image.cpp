// The Image handle over lent pixels, and how handles and handle vectors end
// their lives.

#include "tests/quelt_sdk/sdk_fakes.h"

#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/image.h"
#include "quelt_sdk/handles/internal/image_impl.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tq::quelt_sdk;
using namespace sdk_test;
using tq::math::RegionT;
using tq::math::RgbaT;
using tq::math::RgbT;

namespace {

// The cast is unchecked: it relies on the object behind an Image handle being an impl::Image. The
// pointer is borrowed and adds no reference, so a refCount() read through it counts the handles
// alone, and it must not be kept past the last of them.
tq::quelt_sdk::impl::Image const* record(Image const& image)
{
    return static_cast<tq::quelt_sdk::impl::Image const*>(image.get());
}

bool sameRegion(RegionT<int> const& a, RegionT<int> const& b)
{
    return a.width == b.width && a.height == b.height && a.x == b.x && a.y == b.y;
}

} // namespace

TEST(Image, DefaultIsAnEmptyRecordAndNeverValid)
{
    Image image;
    ASSERT_FALSE(image.isNull()); // every constructor makes a record
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    EXPECT_TRUE(sameRegion(image.region(), RegionT<int>{}));
    EXPECT_EQ(image.rgba8(), nullptr);
    EXPECT_EQ(image.rgbf(), nullptr);
    EXPECT_FALSE(image.isValid());
}

TEST(Image, ValidityNeedsBothSizesAndBothBuffers)
{
    // Six pixels match the largest size in the table, 3 x 2. Both buffers must outlive the images
    // below, which only borrow them.
    std::vector<RgbaT<unsigned char>> bytes(6);
    std::vector<RgbT<float>> floats(6);
    RgbaT<unsigned char>* b = bytes.data();
    RgbT<float>* f = floats.data();
    struct Case {
        unsigned long long w, h;
        RgbaT<unsigned char>* rgba8;
        RgbT<float>* rgbf;
        bool valid;
    };
    // The first row is the valid one. The next four each spoil one thing, a zero width, a zero
    // height or one null buffer, so a check dropped from isValid() fails on a row of its own.
    Case const cases[] = {
        {3, 2, b, f, true},        {0, 2, b, f, false},      {3, 0, b, f, false},
        {3, 2, nullptr, f, false}, {3, 2, b, nullptr, false}, {0, 0, nullptr, nullptr, false},
    };
    for (Case const& c : cases) {
        // An invalid combination is still constructed, and the getters hand back just what was
        // given: 0 x 2 reads as width 0 and height 2. Without a region argument the region stays
        // the default one, whatever the size.
        Image const image(c.w, c.h, c.rgba8, c.rgbf);
        EXPECT_EQ(image.isValid(), c.valid) << c.w << "x" << c.h << " " << (c.rgba8 != nullptr) << (c.rgbf != nullptr);
        EXPECT_EQ(image.width(), c.w);
        EXPECT_EQ(image.height(), c.h);
        EXPECT_EQ(image.rgba8(), c.rgba8);
        EXPECT_EQ(image.rgbf(), c.rgbf);
        EXPECT_TRUE(sameRegion(image.region(), RegionT<int>{}));
    }

    RegionT<int> const region{2, 1, 1, 1};
    Image const cropped(3, 2, region, b, f);
    EXPECT_TRUE(cropped.isValid());
    EXPECT_TRUE(sameRegion(cropped.region(), region));
}

TEST(Image, CopiesShareOneRecordWhichNeverTouchesThePixels)
{
    std::vector<RgbaT<unsigned char>> bytes(4, RgbaT<unsigned char>{{1, 2, 3, 4}});
    std::vector<RgbT<float>> floats(4, RgbT<float>{{0.5f, 0.25f, 0.125f}});
    {
        Image first(2, 2, bytes.data(), floats.data());
        EXPECT_EQ(record(first)->refCount(), 1u);
        // Copying the handle adds a reference to the same record, so the count goes from 1 to 2
        // and the two compare equal.
        Image second = first;
        EXPECT_EQ(second, first);
        EXPECT_EQ(record(first)->refCount(), 2u);
        Image other;
        EXPECT_NE(other, first); // a new record, even with equal contents
        // The assignment lets go of the record `other` was made with and joins the one `first` and
        // `second` share: 2 + 1 = 3.
        other = first;
        EXPECT_EQ(record(first)->refCount(), 3u);
    }
    // The last handle freed the record; the lent buffers are as they were
    // (a sanitizer run would flag a free of them).
    EXPECT_EQ(bytes[3][3], 4);
    EXPECT_EQ(floats[3][2], 0.125f);
}

// ---- Release of handles and handle vectors -------------------------------------------

// Empty handles refer to nothing: copying, assigning or destroying them
// touches no object, and assigning one over a live handle gives back only the
// reference that handle held.
TEST(HandleRelease, EmptyHandlesReleaseNothing)
{
    // The totals are taken before any handle exists and compared after the block, so objects alive
    // from elsewhere do not upset the result.
    long long const nodes = Node::instanceCount();
    long long const inputs = Input::instanceCount();
    long long const outputs = Output::instanceCount();
    int destroyed = 0;
    auto* fake = new FakeLayout();
    fake->watch(&destroyed);
    // Declared outside the block to keep the fake alive: the raw pointer is still read after the
    // block, which is valid only while this handle holds its reference.
    Layout const live(fake);
    {
        Node node;
        Input input;
        Output output;
        Path path;
        EnumItem item;
        Layout layout;
        EXPECT_TRUE(!node && !input && !output && !path && !item && !layout);
        Node const copy = node;
        EXPECT_EQ(copy.get(), nullptr);

        Layout other = live;
        EXPECT_EQ(fake->refs(), 2);
        other = layout;
        EXPECT_EQ(other.get(), nullptr);
        EXPECT_EQ(fake->refs(), 1);

        NodeVector nodeList;
        InputVector inputList;
        PathVector pathList;
        EXPECT_TRUE(nodeList.empty() && inputList.empty() && pathList.empty());
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(fake->refs(), 1);
    EXPECT_EQ(Node::instanceCount(), nodes);
    EXPECT_EQ(Input::instanceCount(), inputs);
    EXPECT_EQ(Output::instanceCount(), outputs);
}

TEST(HandleRelease, LastHandleDestroysTheObjectOnce)
{
    int destroyed = 0;
    auto* fake = new FakeLayout();
    fake->watch(&destroyed);
    {
        Layout a(fake);
        Layout b = a;
        EXPECT_EQ(fake->refs(), 2);
    }
    // Two handles have ended but the counter reads 1: the first to go only lowers the count from 2
    // to 1, and the second destroys the object. From here `fake` dangles.
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleRelease, VectorStorageReleasesEverySlotFromLastToFirst)
{
    // Declared before the vectors because the destructors of the tracked objects write to it as
    // the block ends.
    std::vector<int> order;
    struct Tracked : Counted<ifc::IPath> {
        std::vector<int>* log = nullptr;
        int id = 0;
        // The log is used without a null check, so each object must be given one before its last
        // handle goes.
        ~Tracked() override { log->push_back(id); }
        String path() const override { return String(); }
        unsigned long long hash() const override { return 0; }
        bool dirty() const override { return false; }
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
    {
        PathVector paths;
        for (int id = 1; id <= 3; ++id) {
            auto* p = new Tracked();
            p->log = &order;
            p->id = id;
            // The temporary Path ends with this statement, which leaves the vector's slot as the
            // object's only holder.
            paths.push_back(Path(p));
        }
        // Nothing may have been destroyed yet, neither by the temporaries above nor by any growth
        // of the storage during the three pushes.
        ASSERT_EQ(order.size(), 0u);
        PathVector shared = paths; // a second handle on the same storage
    }
    // `shared` is destroyed first and releases no element, since `paths` still holds the storage.
    // When `paths` follows, the slots go from the last to the first. A second release of the slots
    // would log extra ids.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(HandleRelease, SvgVectorsFromAListOrACount)
{
    int destroyed = 0;
    auto* a = new FakeSvg();
    auto* b = new FakeSvg();
    a->watch(&destroyed);
    b->watch(&destroyed);
    {
        Svg ha(a), hb(b);
        tq::ds::Vector<Svg> const fromList{ha, hb};
        EXPECT_EQ(fromList.size(), 2u);
        EXPECT_EQ(fromList.capacity(), 2u);
        EXPECT_EQ(fromList[0].get(), a);
        EXPECT_EQ(fromList[1].get(), b);
        // One reference is held by `ha` and one by the list's slot; the temporaries of the braced
        // list are already gone.
        EXPECT_EQ(a->refs(), 2);

        // The flag clear: each slot keeps a blank rasteriser of its own.
        tq::ds::Vector<Svg> const own(3, false, ha);
        ASSERT_EQ(own.size(), 3u);
        EXPECT_NE(own[0].get(), a);
        EXPECT_NE(own[0].get(), own[1].get());
        EXPECT_NE(own[1].get(), own[2].get());
        EXPECT_NE(own[0].get(), own[2].get());

        // The flag set: every slot shares the given one.
        tq::ds::Vector<Svg> const shared(3, true, hb);
        for (uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ(shared[i].get(), b);
        // One from `hb`, one from `fromList` and three from the slots of `shared` make 5.
        EXPECT_EQ(b->refs(), 5);
    }
    // Both fakes raise the same counter, so 2 means one destruction each, however many slots
    // shared them.
    EXPECT_EQ(destroyed, 2);
}
