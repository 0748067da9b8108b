// The look for GPU device nodes that spares loading the Vulkan drivers on a
// machine that has none: which nodes count, on a stand-in device folder.

#include "engine/vulkan/gpu_device_nodes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tq::quelt::vulkan::MayReachGpuHardware;

#if defined(__linux__)
TEST(GpuDeviceNodes, OnlyNodesAGpuDriverOpensCount)
{
    // A trailing slash makes a folder, any other name a file. "nvidia0" and "nvidia1" count, while
    // "nvidia" without a number and "nvidiactl" do not.
    struct Case {
        char const* what;
        std::vector<char const*> nodes;
        bool gpu;
    } const cases[] = {
        {"nothing", {}, false},
        {"an empty direct-rendering folder", {"dri/"}, false},
        {"devices of no GPU", {"null", "tty0", "nvidiactl", "nvidia-uvm", "nvidia-modeset", "nvidia", "dri/by-path/"},
         false},
        {"a render node", {"dri/renderD128"}, true},
        {"a primary node only", {"dri/card0"}, true},
        {"an NVIDIA GPU without its DRM module", {"nvidiactl", "nvidia0"}, true},
        {"a second NVIDIA GPU", {"nvidia1"}, true},
        {"the GPU of a Windows host", {"dxg"}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nodes of an earlier case cannot count.
        tq_test::TempDir const dev("gpu-nodes");
        std::filesystem::path const root(dev.path());
        for (char const* node : c.nodes) {
            std::string const name(node);
            if (name.back() == '/') {
                std::filesystem::create_directories(root / name);
                continue;
            }
            // An ofstream does not create folders: without "dri", opening "dri/card0" would fail
            // silently and the node would be missing.
            std::filesystem::create_directories((root / name).parent_path());
            // An ordinary file stands for the node, so the look has to go by name. The temporary
            // stream closes at the end of this statement.
            std::ofstream(root / name).put('\0');
        }
        EXPECT_EQ(MayReachGpuHardware(root.c_str()), c.gpu);
    }
    // A folder that does not exist means no GPU, not an error.
    EXPECT_FALSE(MayReachGpuHardware("/no/such/device/folder"));
}
#endif
