// The embedded kernel modules: SPIR-V 1.0 compute modules with entry point
// "main" whose workgroup size comes from specialization constants 0 and 1,
// unpacked once, and valid for the validator when it is installed.

#include "engine/vulkan/kernels.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using tq::quelt::vulkan::EmbeddedKernel;
using tq::quelt::vulkan::embeddedKernels;

namespace {

constexpr std::uint32_t kMagic = 0x07230203;
constexpr std::uint32_t kVersion10 = 0x00010000;
constexpr std::uint32_t kOpEntryPoint = 15;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kDecorationSpecId = 1;
constexpr std::uint32_t kDecorationBuiltIn = 11;
constexpr std::uint32_t kBuiltInWorkgroupSize = 25;
constexpr std::uint32_t kExecutionModelGLCompute = 5;
// A SPIR-V module opens with five words (magic, version, generator, id bound, schema), so the
// first instruction sits at word 5.
constexpr std::size_t kHeaderWords = 5;

// Copies the bytes into words in host byte order. A tail shorter than four bytes is dropped
// silently, which is why the test checks the length first.
std::vector<std::uint32_t> words(tq::ds::Vector<unsigned char> const& bytes)
{
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

struct ModuleFacts {
    std::set<std::uint32_t> specIds;
    bool workgroupSizeBuiltIn = false;
    bool computeMain = false;
};

// Walks the instruction stream. The first word of an instruction holds its length in words in the
// high half and the opcode in the low half: 0x00040047 is four words of opcode 71, a decoration.
// The length counts that first word too, so adding it lands on the next instruction.
ModuleFacts facts(std::vector<std::uint32_t> const& w)
{
    ModuleFacts f;
    for (std::size_t i = kHeaderWords; i < w.size();) {
        std::uint32_t const count = w[i] >> 16;
        std::uint32_t const op = w[i] & 0xFFFF;
        // A zero length would keep i in place forever, and one past the end would let the operand
        // reads leave w. Facts found so far are kept.
        if (count == 0 || i + count > w.size())
            break;
        // Operands are the target id, the decoration, then its literal, here the constant's id.
        if (op == kOpDecorate && count >= 4 && w[i + 2] == kDecorationSpecId)
            f.specIds.insert(w[i + 3]);
        if (op == kOpDecorate && count >= 4 && w[i + 2] == kDecorationBuiltIn && w[i + 3] == kBuiltInWorkgroupSize)
            f.workgroupSizeBuiltIn = true;
        // The name starts at the fourth word, after the execution model and the function id, and
        // is nul-terminated.
        if (op == kOpEntryPoint && count >= 4 && w[i + 1] == kExecutionModelGLCompute &&
            std::strcmp(reinterpret_cast<char const*>(&w[i + 3]), "main") == 0)
            f.computeMain = true;
        i += count;
    }
    return f;
}

TEST(VulkanKernelModules, EveryModuleIsSpirv10ComputeWithItsSizeFromConstantsZeroAndOne)
{
    ASSERT_EQ(embeddedKernels().size(), 18u);
    for (EmbeddedKernel const& k : embeddedKernels()) {
        tq::ds::Vector<unsigned char> const& bytes = k.bytes();
        // Must hold before w[0] and w[1] are read below.
        ASSERT_GT(bytes.size(), kHeaderWords * 4) << k.name;
        ASSERT_EQ(bytes.size() % 4, 0u) << k.name;
        std::vector<std::uint32_t> const w = words(bytes);
        EXPECT_EQ(w[0], kMagic) << k.name;
        EXPECT_EQ(w[1], kVersion10) << k.name;
        ModuleFacts const f = facts(w);
        EXPECT_TRUE(f.computeMain) << k.name;
        // Set equality: a missing id fails, and so does a third one.
        EXPECT_EQ(f.specIds, (std::set<std::uint32_t>{0, 1})) << k.name;
        EXPECT_TRUE(f.workgroupSizeBuiltIn) << k.name;
        // Unpacked once: later calls give the same bytes.
        EXPECT_EQ(&k.bytes(), &bytes) << k.name;
    }
}

TEST(VulkanKernelModules, EveryModuleValidates)
{
    std::string const validator = QUELT_SPIRV_VAL;
    if (validator.empty())
        GTEST_SKIP() << "spirv-val was not found when the build was configured (package spirv-tools)";
    tq_test::TempDir const dir("kernel-modules");
    ASSERT_TRUE(dir.ok());
    for (EmbeddedKernel const& k : embeddedKernels()) {
        std::string const file = dir.file(std::string(k.name) + ".spv");
        tq::ds::Vector<unsigned char> const& bytes = k.bytes();
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        // Closing flushes the buffered bytes, so the validator started next reads the whole
        // module.
        std::fclose(out);
        std::string const command = validator + " --target-env vulkan1.0 " + file;
        // A module that fails does not end the loop; the rest are still validated.
        EXPECT_EQ(std::system(command.c_str()), 0) << k.name;
    }
}

} // namespace
