// The loader and the live snapshot. This machine's Vulkan is the CPU driver
// (lavapipe, from mesa-vulkan-drivers): a CPU-type device that scores 0, so
// no group is best. Each test runs in a process of its own, so the
// process-wide loaded flag starts clear in every one.

#include "quelt_sdk/handles/vulkan_info.h"
#include "quelt_sdk/vulkan/vulkan_loader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tq::quelt_sdk;
namespace impl = tq::quelt_sdk::impl;

namespace {

constexpr char const* kMissingLoader = "libquelt-test-no-such-loader.so.1";

bool startsWith(tq::String const& text, std::string const& prefix)
{
    return std::string(text.buf()).rfind(prefix, 0) == 0;
}

bool loaderInProcess()
{
    void* handle = ::dlopen("libvulkan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// Reads count bytes at offset into out; false past the end of the file.
bool readAt(std::ifstream& in, std::uint64_t offset, void* out, std::size_t count)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

// The libraries an ELF64 shared object names as needed (its DT_NEEDED
// entries). Only the headers, the dynamic section and its string table are
// read: a library built with debug information runs to hundreds of MiB.
std::vector<std::string> neededLibraries(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> needed;
    Elf64_Ehdr header;
    if (!readAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return needed;
    auto const section = [&](std::size_t i) {
        Elf64_Shdr s{};
        readAt(in, header.e_shoff + i * header.e_shentsize, &s, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr const dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr const strings = section(dynamic.sh_link);
        std::vector<char> names(strings.sh_size + 1, '\0');
        std::vector<Elf64_Dyn> entries(dynamic.sh_size / sizeof(Elf64_Dyn));
        if (!readAt(in, strings.sh_offset, names.data(), strings.sh_size) ||
            !readAt(in, dynamic.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn)))
            return needed;
        for (Elf64_Dyn const& entry : entries) {
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                needed.emplace_back(names.data() + entry.d_un.d_val);
        }
    }
    return needed;
}

TEST(VulkanLoader, TheLibraryDoesNotLinkTheLoader)
{
    std::vector<std::string> const needed = neededLibraries(QUELT_LIBRARY_FILE);
    ASSERT_FALSE(needed.empty()) << "no needed libraries read from " << QUELT_LIBRARY_FILE;
    bool libc = false;
    for (std::string const& name : needed) {
        EXPECT_EQ(name.find("libvulkan"), std::string::npos) << name;
        libc = libc || name.rfind("libc.so", 0) == 0;
    }
    EXPECT_TRUE(libc); // the reading itself works
}

TEST(VulkanLoader, AskingWithoutLoadingLoadsNothing)
{
    if (VulkanInfo::isLoaded(false))
        GTEST_SKIP() << "the loader was loaded before this test";
    bool const before = loaderInProcess();
    EXPECT_FALSE(VulkanInfo::isLoaded(false));
    EXPECT_EQ(loaderInProcess(), before);
    EXPECT_EQ(impl::vulkanLoaderName(), "libvulkan.so.1");

    ASSERT_TRUE(VulkanInfo::isLoaded(true));
    EXPECT_TRUE(loaderInProcess());
    EXPECT_TRUE(VulkanInfo::isLoaded(false));
    EXPECT_TRUE(VulkanInfo::isLoaded(true));
    EXPECT_EQ(impl::vulkanLoaderErrors().size(), 0u);
}

TEST(VulkanLoader, AFailedLoadKeepsOnlyItsOwnText)
{
    if (VulkanInfo::isLoaded(false))
        GTEST_SKIP() << "the loader was loaded before this test";
    impl::setVulkanLoaderNameForTesting(kMissingLoader);
    EXPECT_FALSE(VulkanInfo::isLoaded(true));
    tq::StringVector errors = impl::vulkanLoaderErrors();
    ASSERT_EQ(errors.size(), 1u);
    std::string const prefix = std::string("Failed to load ") + kMissingLoader + ": ";
    EXPECT_TRUE(startsWith(errors[0], prefix)) << errors[0].buf();
    EXPECT_GT(std::strlen(errors[0].buf()), prefix.size()); // the loader's reason follows

    impl::setVulkanLoaderNameForTesting("libquelt-test-other-loader.so.1");
    EXPECT_FALSE(VulkanInfo::isLoaded(true)); // tried again
    errors = impl::vulkanLoaderErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(startsWith(errors[0], "Failed to load libquelt-test-other-loader.so.1: ")) << errors[0].buf();
    EXPECT_FALSE(VulkanInfo::isLoaded(false));

    impl::setVulkanLoaderNameForTesting("libvulkan.so.1");
    EXPECT_TRUE(VulkanInfo::isLoaded(true));
}

TEST(VulkanInfo, ASnapshotWithoutALoaderHoldsOneTextAndNothingElse)
{
    struct Case {
        char const* library;
        char const* why;
    };
    Case const cases[] = {
        {kMissingLoader, "no such library"},
        {"libz.so.1", "a library that is no loader"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        impl::setVulkanLoaderNameForTesting(c.library);
        VulkanInfo const info;
        tq::StringVector const errors = info.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(startsWith(errors[0], std::string("std::exception: Failed to load ") + c.library + ": "))
            << errors[0].buf();
        EXPECT_TRUE(info.deviceGroups().empty());
        EXPECT_TRUE(info.extensions().empty());
        EXPECT_TRUE(info.layers().empty());
        EXPECT_TRUE(info.bestDeviceGroup().isNull());
        EXPECT_FALSE(info.haveComputeAndGraphicsQueue());
    }
    // The tests after this one in the same process need the real loader.
    impl::setVulkanLoaderNameForTesting("libvulkan.so.1");
}

bool isLowerHex(tq::String const& text)
{
    for (char const* p = text.buf(); *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return false;
    }
    return true;
}

// The CPU device's driver keeps a small allocation in a static that it never
// frees, and the loader unloads the driver with the instance: the leak
// detector of the sanitized suite then sees memory no module points at any
// more, in a module it can no longer name (so no suppression can match it).
// Pinned for the process, the driver keeps pointing at it.
void pinCpuDriver()
{
    static void* const pinned = ::dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
    (void)pinned;
}

TEST(VulkanInfo, TheLiveSnapshotFindsTheCpuDevice)
{
    if (!VulkanInfo::isLoaded(true))
        GTEST_SKIP() << "no Vulkan loader: " << impl::vulkanLoaderErrors()[0].buf();
    pinCpuDriver();
    VulkanInfo const info;
    tq::StringVector const errors = info.errors();
    EXPECT_EQ(errors.size(), 0u) << errors[0].buf();

    DeviceGroupVector const groups = info.deviceGroups();
    PhysicalDevice cpu;
    DeviceGroup cpuGroup;
    bool discrete = false;
    for (unsigned int g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].index().value(), g);
        PhysicalDeviceVector const devices = groups[g].physicalDevices();
        for (unsigned int d = 0; d < devices.size(); ++d) {
            EXPECT_EQ(devices[d].index().value(), d);
            discrete = discrete || devices[d].isDiscreteGpu();
            if (devices[d].isCpu() && cpu.isNull()) {
                cpu = devices[d];
                cpuGroup = groups[g];
            }
        }
    }
    ASSERT_FALSE(cpu.isNull()) << "no CPU-type device (is mesa-vulkan-drivers installed?)";
    EXPECT_EQ(cpu.typeName(), "VK_PHYSICAL_DEVICE_TYPE_CPU");
    EXPECT_EQ(cpu.deviceType().value(), 4u);
    EXPECT_NE(cpu.deviceName(), "");
    EXPECT_EQ(std::strlen(cpu.pipelineCacheUuid().buf()), 32u);
    EXPECT_TRUE(isLowerHex(cpu.pipelineCacheUuid())) << cpu.pipelineCacheUuid().buf();
    EXPECT_GT(cpu.apiVersion().value(), 0u);
    EXPECT_GT(cpu.deviceLocalMemory(), 0u);
    EXPECT_FALSE(cpu.extensions().empty());
    ExtensionPropertyVector const deviceExtensions = cpu.extensions();
    for (unsigned int i = 0; i < deviceExtensions.size(); ++i) {
        EXPECT_EQ(deviceExtensions[i].index().value(), i);
        EXPECT_TRUE(startsWith(deviceExtensions[i].name(), "VK_")) << deviceExtensions[i].name().buf();
    }

    QueueFamily const family = cpu.computeAndGraphicsQueue();
    ASSERT_FALSE(family.isNull());
    EXPECT_TRUE(family.isComputeAndGraphics());
    EXPECT_GT(family.queueCount().value(), 0u);
    EXPECT_LT(family.index().value(), cpu.queueFamilies().size());

    EXPECT_EQ(cpu.score(), 0u);
    EXPECT_EQ(cpuGroup.score(), 0u);
    EXPECT_TRUE(cpuGroup.bestPhysicalDevice().isNull());
    if (!discrete) {
        EXPECT_TRUE(info.bestDeviceGroup().isNull());
        EXPECT_FALSE(info.haveComputeAndGraphicsQueue());
    }

    ExtensionPropertyVector const instanceExtensions = info.extensions();
    EXPECT_FALSE(instanceExtensions.empty());
    for (unsigned int i = 0; i < instanceExtensions.size(); ++i)
        EXPECT_EQ(instanceExtensions[i].index().value(), i);
    LayerPropertyVector const layers = info.layers();
    for (unsigned int i = 0; i < layers.size(); ++i)
        EXPECT_EQ(layers[i].index().value(), i);

    // Copies share the snapshot, which outlives the loader it was read with.
    VulkanInfo const copy = info;
    EXPECT_EQ(copy, info);
    EXPECT_EQ(copy.deviceGroups().size(), groups.size());
}

} // namespace
