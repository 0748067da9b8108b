// Queue-family choice, device and group scores and the best group, worked
// out on hand-made records: they are pure functions of the records' fields.

#include "quelt_sdk/handles/vulkan_info.h"
#include "quelt_sdk/vulkan/quelt_vulkan.h"
#include "tests/quelt_sdk/vulkan/device_records_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vulkan_test;
using tq::quelt_sdk::QueueFamily;
using tq::quelt_sdk::VulkanInfo;

namespace {

// Index of a chosen family, or -1 for none.
long long chosenIndex(QueueFamily const& f)
{
    // Null is tested first, as an empty handle has no index to read. The signed result keeps
    // "none" apart from family 0, which is a valid choice.
    return f.isNull() ? -1 : static_cast<long long>(f.index().value());
}

TEST(VulkanQueueFamily, FlagsAndKinds)
{
    struct Case {
        char const* what;
        VkQueueFlags flags;
        bool computeAndGraphics;
        bool computeOnly;
    };
    // Compute-only means compute without graphics, so a family is never both kinds, and graphics
    // alone or transfer alone is neither. The added transfer bit in the first row must not disturb
    // the match.
    Case const cases[] = {
        {"graphics and compute", kComputeAndGraphics | VK_QUEUE_TRANSFER_BIT, true, false},
        {"compute alone", VK_QUEUE_COMPUTE_BIT, false, true},
        {"graphics alone", VK_QUEUE_GRAPHICS_BIT, false, false},
        {"transfer alone", VK_QUEUE_TRANSFER_BIT, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Index 3 and 2 queues differ on purpose: an accessor that returned the wrong one would
        // show.
        QueueFamily f(new impl::QueueFamily(3, family(c.flags, 2)));
        EXPECT_EQ(f.isComputeAndGraphics(), c.computeAndGraphics);
        EXPECT_EQ(f.isComputeOnly(), c.computeOnly);
        EXPECT_EQ(f.graphics().value(), (c.flags & VK_QUEUE_GRAPHICS_BIT) != 0);
        EXPECT_EQ(f.compute().value(), (c.flags & VK_QUEUE_COMPUTE_BIT) != 0);
        EXPECT_EQ(f.transfer().value(), (c.flags & VK_QUEUE_TRANSFER_BIT) != 0);
        EXPECT_FALSE(f.sparseBinding().value());
        EXPECT_FALSE(f.protectedMemory().value());
        EXPECT_EQ(f.index().value(), 3u);
        EXPECT_EQ(f.queueCount().value(), 2u);
        EXPECT_EQ(f.timestampValidBits().value(), 64u);
    }
    // A record of its own, since the cases above expect both of these flags to be off.
    QueueFamily sparse(new impl::QueueFamily(0, family(VK_QUEUE_SPARSE_BINDING_BIT | VK_QUEUE_PROTECTED_BIT, 1)));
    EXPECT_TRUE(sparse.sparseBinding().value());
    EXPECT_TRUE(sparse.protectedMemory().value());
}

TEST(VulkanPhysicalDevice, ChoosesTheFamilyWithTheMostQueues)
{
    struct Case {
        char const* what;
        std::vector<VkQueueFamilyProperties> families;
        long long computeAndGraphics;
        long long computeOnly;
    };
    // The two choices are made independently. A later family must have strictly more queues to
    // win, so 16 and 16 keeps index 0, and a family with 0 queues is not chosen at all. Separate
    // graphics and compute families do not add up to a compute-and-graphics one: that row gives -1
    // for it and index 2 for compute-only.
    Case const cases[] = {
        {"4 then 16 queues", {family(kComputeAndGraphics, 4), family(kComputeAndGraphics, 16)}, 1, -1},
        {"16 and 16: the first", {family(kComputeAndGraphics, 16), family(kComputeAndGraphics, 16)}, 0, -1},
        {"no family with queues", {family(kComputeAndGraphics, 0), family(VK_QUEUE_COMPUTE_BIT, 0)}, -1, -1},
        {"compute-only beside graphics-only",
         {family(VK_QUEUE_GRAPHICS_BIT, 8), family(VK_QUEUE_TRANSFER_BIT, 2), family(VK_QUEUE_COMPUTE_BIT, 4)},
         -1,
         2},
        {"one of each", {family(VK_QUEUE_COMPUTE_BIT, 2), family(kComputeAndGraphics, 1)}, 1, 0},
        {"no families", {}, -1, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalDevice d = device(0, facts(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 2 * kGiB, c.families));
        EXPECT_EQ(chosenIndex(d.computeAndGraphicsQueue()), c.computeAndGraphics);
        EXPECT_EQ(chosenIndex(d.computeOnlyQueue()), c.computeOnly);
        // The full list is kept, including families without queues that the choice passes over.
        EXPECT_EQ(d.queueFamilies().size(), c.families.size());
    }
}

TEST(VulkanPhysicalDevice, ScoresDiscreteGpusByQueuesAndWholeGiB)
{
    // Changes the type and the heap size only, so a different score can come from nothing else.
    auto const withType = [](VkPhysicalDeviceType type, std::uint64_t bytes) {
        impl::PhysicalDeviceFacts f = discrete8GiB();
        f.properties.deviceType = type;
        f.memory.memoryHeaps[0].size = bytes;
        return f;
    };
    struct Case {
        char const* what;
        impl::PhysicalDeviceFacts facts;
        std::uint32_t score;
    };
    // A discrete GPU scores (compute-and-graphics queues + compute-only queues + 160) times its
    // whole GiB; other types score 0. The first row gives 184 * 8 = 1472. 0.9 GiB rounds down to 0
    // and wipes out the score, 1.9 GiB counts as 1 and gives 184. Missing queues merely drop out
    // of the sum: 160 * 2 = 320.
    Case const cases[] = {
        {"discrete, 8 GiB, 16 + 8 queues", discrete8GiB(), (16 + 8 + 160) * 8},
        {"integrated, same", withType(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 8 * kGiB), 0},
        {"virtual, same", withType(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, 8 * kGiB), 0},
        {"cpu, same", withType(VK_PHYSICAL_DEVICE_TYPE_CPU, 8 * kGiB), 0},
        {"discrete, 0.9 GiB", withType(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 9 * kGiB / 10), 0},
        {"discrete, 1.9 GiB: whole GiB only", withType(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 19 * kGiB / 10),
         16 + 8 + 160},
        {"discrete without queues",
         facts(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 2 * kGiB, {family(VK_QUEUE_TRANSFER_BIT, 4)}), 160 * 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(device(0, c.facts).score(), c.score);
        DeviceGroup g = group(0, {c.facts});
        // In a group of one, the group's score is the device's own.
        EXPECT_EQ(g.score(), c.score);
        // A device that scores 0 is never its group's best.
        EXPECT_EQ(g.bestPhysicalDevice().isNull(), c.score == 0);
    }
}

TEST(VulkanPhysicalDevice, DeviceLocalMemoryCountsOnlyDeviceLocalHeaps)
{
    impl::PhysicalDeviceFacts f = discrete8GiB();
    // Heaps beyond this count are not part of the record, so it has to grow along with the array
    // entries.
    f.memory.memoryHeapCount = 3;
    f.memory.memoryHeaps[0] = {3 * kGiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    f.memory.memoryHeaps[1] = {16 * kGiB, 0};
    // A second flag beside device-local: the heap must still count, so the flag has to be tested
    // as a bit and not by equality.
    f.memory.memoryHeaps[2] = {kGiB / 2, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT | VK_MEMORY_HEAP_MULTI_INSTANCE_BIT};
    PhysicalDevice d = device(0, f);
    // 3 + 0.5 GiB; the 16 GiB heap lacks the flag and is left out. The score then uses the 3 whole
    // GiB: 184 * 3 = 552.
    EXPECT_EQ(d.deviceLocalMemory(), 3 * kGiB + kGiB / 2);
    EXPECT_EQ(d.score(), (16u + 8u + 160u) * 3u);
}

TEST(VulkanPhysicalDevice, TypeNamesFlagsAndReportedProperties)
{
    struct Case {
        std::uint32_t type;
        char const* name;
        bool other, integrated, discrete, virtualGpu, cpu;
    };
    // Types are given as plain numbers so that one outside the enumeration can be included. For 7
    // all five predicates are false and the name is a fallback, while deviceType still reports the
    // 7 unchanged.
    Case const cases[] = {
        {0, "VK_PHYSICAL_DEVICE_TYPE_OTHER", true, false, false, false, false},
        {1, "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU", false, true, false, false, false},
        {2, "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU", false, false, true, false, false},
        {3, "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU", false, false, false, true, false},
        {4, "VK_PHYSICAL_DEVICE_TYPE_CPU", false, false, false, false, true},
        {7, "unknown type", false, false, false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        impl::PhysicalDeviceFacts f = discrete8GiB();
        f.properties.deviceType = static_cast<VkPhysicalDeviceType>(c.type);
        PhysicalDevice d = device(0, f);
        EXPECT_EQ(d.typeName(), c.name);
        EXPECT_EQ(d.deviceType().value(), c.type);
        EXPECT_EQ(d.isOther(), c.other);
        EXPECT_EQ(d.isIntegratedGpu(), c.integrated);
        EXPECT_EQ(d.isDiscreteGpu(), c.discrete);
        EXPECT_EQ(d.isVirtualGpu(), c.virtualGpu);
        EXPECT_EQ(d.isCpu(), c.cpu);
    }

    impl::PhysicalDeviceFacts f = discrete8GiB();
    f.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    // Different values in each field, so that accessors reading each other's field would be
    // noticed.
    f.properties.driverVersion = 42;
    f.properties.vendorID = 0x10de;
    f.properties.deviceID = 0x2684;
    std::strcpy(f.properties.deviceName, "Made by hand");
    // 17 is 0x11, so byte i shows the hex digit i twice, and the largest, 15 * 17 = 255, still
    // fits. The expected text has lower-case digits and no dashes.
    for (std::uint8_t i = 0; i < VK_UUID_SIZE; ++i)
        f.properties.pipelineCacheUUID[i] = static_cast<std::uint8_t>(i * 17); // 00 11 22 ... ff
    VkExtensionProperties full{};
    // Fills the whole array, so reading it as a C string would run past its end. The name must be
    // cut to one character less than the array size, as checked below.
    std::memset(full.extensionName, 'x', sizeof full.extensionName); // no NUL at all
    full.specVersion = 9;
    VkExtensionProperties shortName{};
    std::strcpy(shortName.extensionName, "VK_KHR_short");
    // The position in this list becomes the extension's index: 0 for the short name, 1 for the
    // full one.
    f.extensions = {shortName, full};

    PhysicalDevice d = device(5, f);
    EXPECT_EQ(d.index().value(), 5u);
    EXPECT_EQ(d.apiVersion().value(), VK_MAKE_API_VERSION(0, 1, 3, 0));
    EXPECT_EQ(d.driverVersion().value(), 42u);
    EXPECT_EQ(d.vendorId().value(), 0x10deu);
    EXPECT_EQ(d.deviceId().value(), 0x2684u);
    EXPECT_EQ(d.deviceName(), "Made by hand");
    EXPECT_EQ(d.pipelineCacheUuid(), "00112233445566778899aabbccddeeff");
    auto const extensions = d.extensions();
    ASSERT_EQ(extensions.size(), 2u);
    EXPECT_EQ(extensions[0].name(), "VK_KHR_short");
    EXPECT_EQ(extensions[0].index().value(), 0u);
    EXPECT_EQ(std::string(extensions[1].name().buf()), std::string(VK_MAX_EXTENSION_NAME_SIZE - 1, 'x'));
    EXPECT_EQ(extensions[1].specVersion().value(), 9u);
    EXPECT_EQ(extensions[1].index().value(), 1u);
}

TEST(VulkanPhysicalDevice, HandedOutVectorsAreCopies)
{
    PhysicalDevice d = device(0, discrete8GiB());
    // Emptying the returned vector must leave the device's own two families in place; the group
    // below is tried the other way, by adding to its list.
    auto families = d.queueFamilies();
    families.clear();
    EXPECT_EQ(d.queueFamilies().size(), 2u);
    DeviceGroup g = group(0, {discrete8GiB()});
    auto devices = g.physicalDevices();
    devices.push_back(d);
    EXPECT_EQ(g.physicalDevices().size(), 1u);
}

TEST(VulkanDeviceGroup, ScoreSumsDevicesAndTheFirstBestWins)
{
    DeviceGroup twins = group(0, {discrete8GiB(), discrete8GiB()});
    // 1472 is the score of one such device, (16 + 8 + 160) * 8, so the pair makes 2944. On a tie
    // the device with the lower index stays the best.
    EXPECT_EQ(twins.score(), 2 * 1472u);
    ASSERT_FALSE(twins.bestPhysicalDevice().isNull());
    EXPECT_EQ(twins.bestPhysicalDevice().index().value(), 0u);

    impl::PhysicalDeviceFacts bigger = discrete8GiB();
    bigger.memory.memoryHeaps[0].size = 16 * kGiB;
    // The larger device stands in the middle with 184 * 16 = 2944 against 1472 on either side, so
    // picking simply the first or the last would fail.
    DeviceGroup mixed = group(1, {discrete8GiB(), bigger, discrete8GiB()});
    EXPECT_EQ(mixed.bestPhysicalDevice().index().value(), 1u);
    EXPECT_EQ(mixed.index().value(), 1u);
    EXPECT_FALSE(mixed.subsetAllocation().value());

    // A group without devices is valid: it scores 0 and has no best device.
    DeviceGroup none = group(0, {});
    EXPECT_EQ(none.score(), 0u);
    EXPECT_TRUE(none.bestPhysicalDevice().isNull());
}

TEST(VulkanInfo, RanksGroupsAndAsksForAComputeAndGraphicsFamily)
{
    // Has a compute-and-graphics family but scores 0 for its type; the next record is the
    // opposite, scoring without such a family. Together they show that the queue question is put
    // to the best device and not to just any.
    impl::PhysicalDeviceFacts const integrated = facts(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 8 * kGiB,
                                                       {family(kComputeAndGraphics, 16)});
    impl::PhysicalDeviceFacts const computeOnly =
        facts(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 8 * kGiB, {family(VK_QUEUE_COMPUTE_BIT, 8)});

    // Equal positive groups: the first.
    DeviceGroupVector equal{group(0, {discrete8GiB()}), group(1, {discrete8GiB()})};
    // An assertion, because the next line reads a value that an empty handle would not have.
    ASSERT_FALSE(impl::bestDeviceGroup(equal).isNull());
    EXPECT_EQ(impl::bestDeviceGroup(equal).index().value(), 0u);
    EXPECT_TRUE(impl::haveComputeAndGraphicsQueue(equal));

    // A later group that scores higher replaces an earlier one; empty slots are passed over.
    DeviceGroupVector rising{group(0, {discrete8GiB()}), DeviceGroup(), group(2, {discrete8GiB(), discrete8GiB()})};
    // Scores are 1472, then an empty slot, then 2 * 1472 = 2944, so the search has to go on past
    // the empty slot.
    EXPECT_EQ(impl::bestDeviceGroup(rising).index().value(), 2u);

    // Only an integrated GPU: nobody is best, whatever its memory and queues.
    DeviceGroupVector onlyIntegrated{group(0, {integrated})};
    EXPECT_TRUE(impl::bestDeviceGroup(onlyIntegrated).isNull());
    // The integrated GPU does have such a family, but without a best group there is no device to
    // ask.
    EXPECT_FALSE(impl::haveComputeAndGraphicsQueue(onlyIntegrated));

    // The best device has only a compute-only family: it scores, but has no
    // compute-and-graphics queue.
    DeviceGroupVector onlyCompute{group(0, {computeOnly})};
    DeviceGroup best = impl::bestDeviceGroup(onlyCompute);
    ASSERT_FALSE(best.isNull());
    // No compute-and-graphics queues to add: (8 + 160) * 8 = 1344, which is enough to be chosen.
    EXPECT_EQ(best.score(), (8u + 160u) * 8u);
    EXPECT_TRUE(best.bestPhysicalDevice().computeAndGraphicsQueue().isNull());
    EXPECT_FALSE(impl::haveComputeAndGraphicsQueue(onlyCompute));

    // An empty list gives an empty handle, the same answer as a list in which nobody scores.
    EXPECT_TRUE(impl::bestDeviceGroup(DeviceGroupVector()).isNull());
}

TEST(VulkanInfo, EmptyHandlesAnswerEmptyValues)
{
    // Accessors can be called on an empty handle without a check: lists come back empty, flags
    // false, text "" and scores 0.
    VulkanInfo none(nullptr);
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(none.bestDeviceGroup().isNull());
    EXPECT_FALSE(none.haveComputeAndGraphicsQueue());
    EXPECT_EQ(none.errors().size(), 0u);
    EXPECT_TRUE(none.deviceGroups().empty());
    EXPECT_TRUE(none.extensions().empty());
    EXPECT_TRUE(none.layers().empty());

    // Numbers read from a record come back as null and not as 0, which keeps "no record" apart
    // from index 0.
    EXPECT_TRUE(DeviceGroup().index().isNull());
    EXPECT_TRUE(DeviceGroup().bestPhysicalDevice().isNull());
    EXPECT_EQ(DeviceGroup().score(), 0u);
    EXPECT_TRUE(DeviceGroup().physicalDevices().empty());
    PhysicalDevice noDevice;
    EXPECT_TRUE(noDevice.index().isNull());
    EXPECT_EQ(noDevice.typeName(), "");
    EXPECT_FALSE(noDevice.isDiscreteGpu());
    EXPECT_TRUE(noDevice.computeAndGraphicsQueue().isNull());
    EXPECT_TRUE(noDevice.queueFamilies().empty());
    EXPECT_EQ(noDevice.deviceLocalMemory(), 0u);
    EXPECT_TRUE(QueueFamily().queueCount().isNull());
    EXPECT_FALSE(QueueFamily().isComputeAndGraphics());
    EXPECT_TRUE(tq::quelt_sdk::ExtensionProperty().specVersion().isNull());
    EXPECT_EQ(tq::quelt_sdk::LayerProperty().name(), "");
}

} // namespace
