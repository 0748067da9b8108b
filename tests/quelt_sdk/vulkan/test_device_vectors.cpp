// The device-information vectors are the SDK's handle vectors (their shared
// template is tested over the seven node-model vectors); here one of the five
// goes through the cases that matter to the snapshot's records.

#include "quelt_sdk/handles/vulkan_records.h"
#include "quelt_sdk/vulkan/vulkan_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tq::quelt_sdk::LayerProperty;
using tq::quelt_sdk::LayerPropertyVector;
namespace impl = tq::quelt_sdk::impl;

constexpr std::uint64_t kNone = ~std::uint64_t(0);

LayerProperty layer(std::uint32_t index)
{
    VkLayerProperties p{};
    return LayerProperty(new impl::LayerProperty(index, p));
}

std::uint32_t refs(LayerProperty const& l)
{
    return static_cast<impl::LayerProperty const*>(l.get())->refCount();
}

std::vector<unsigned int> indices(LayerPropertyVector const& v)
{
    std::vector<unsigned int> out;
    for (LayerProperty const& l : v)
        out.push_back(l.index().value());
    return out;
}

TEST(DeviceInfoVectors, FindEraseAndEraseAt)
{
    LayerProperty const x = layer(9);
    LayerPropertyVector empty;
    EXPECT_EQ(empty.find(x), kNone);
    EXPECT_EQ(empty.erase(x), 0u);
    EXPECT_EQ(empty.capacity(), 0u);

    LayerProperty const a = layer(1);
    LayerProperty const b = layer(2);
    LayerPropertyVector v{x, a, x, b, x};
    EXPECT_EQ(refs(x), 4u); // ours and three slots
    EXPECT_EQ(v.erase(x), 3u);
    EXPECT_EQ(indices(v), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(refs(x), 1u);

    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_EQ(indices(v), (std::vector<unsigned int>{1, 2}));
    // Another record with the same contents is not the same element.
    EXPECT_EQ(v.find(layer(1)), kNone);
    EXPECT_EQ(v.find(b), 1u);
}

TEST(DeviceInfoVectors, ReserveResizeAndDup)
{
    LayerProperty const a = layer(0);
    LayerProperty const b = layer(1);
    LayerProperty const c = layer(2);
    LayerPropertyVector v{a, b, c};
    v.reserve(16);
    v.reserve(10);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 10u);
    v.reserve(2);
    EXPECT_EQ(indices(v), (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(v.capacity(), 2u);
    EXPECT_EQ(refs(c), 1u); // the dropped element was released

    LayerProperty const x = layer(7);
    v.resize(5, x);
    EXPECT_EQ(v.capacity(), 5u);
    EXPECT_EQ(indices(v), (std::vector<unsigned int>{0, 1, 7, 7, 7}));
    EXPECT_EQ(v[2], x);
    EXPECT_EQ(v[4], x);
    EXPECT_EQ(refs(x), 4u);

    LayerPropertyVector copy = v.dup();
    EXPECT_NE(copy, v);
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(copy[0], a); // the records are shared, not cloned
    copy.clear();
    EXPECT_EQ(copy.capacity(), 0u);
    EXPECT_EQ(indices(v), (std::vector<unsigned int>{0, 1, 7, 7, 7}));
    EXPECT_EQ(refs(a), 2u);
    EXPECT_EQ(refs(x), 4u);
}

} // namespace
