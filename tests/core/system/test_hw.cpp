/*
 * Tests processor feature detection in two stages. The HwDecode and HwReports tests need no
 * particular processor: they fill CPUID leaves or feature flags by hand, run them through decode
 * and Info, and compare the flags or report texts. The HwHost tests then query the real machine,
 * taking the flags line of /proc/cpuinfo as the reference, and check that concurrent first use
 * yields one shared result.
 */
#include "core/system/tq_hw.h"
#include "core/system/tq_hw_impl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tq::String;
using tq::hw::impl::Info;
using tq::hw::impl::FeatureDetector::CpuidLeaves;
using tq::hw::impl::FeatureDetector::cpu_x86;

namespace {

std::string str(String const& s) { return std::string(s.buf(), s.len()); }

bool endsWith(std::string const& s, std::string const& tail)
{
    // The size test must come first: with a tail longer than s the unsigned subtraction would wrap
    // and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The unsigned 1 keeps bit(31) well defined; n must stay below 32.
constexpr uint32_t bit(unsigned n) { return 1u << n; }

// A processor with every standard and extended leaf, OSXSAVE and AVX.
CpuidLeaves avxLeaves(uint64_t xcr0)
{
    CpuidLeaves l;
    l.maxLeaf = 7;
    l.maxExtLeaf = 0x80000001u;
    // In leaf 1 ECX bit 27 is OSXSAVE and bit 28 is AVX. Both are set so that the outcome depends
    // on xcr0 alone.
    l.leaf1Ecx = bit(27) | bit(28);
    // Bit 16 of leaf 7 EBX is AVX-512 Foundation.
    l.leaf7Ebx = bit(16);
    l.xcr0 = xcr0;
    l.is64BitProcess = true;
    return l;
}

cpu_x86 decoded(CpuidLeaves const& leaves, std::string const& vendor = "GenuineIntel")
{
    cpu_x86 f;
    f.decode(leaves, vendor);
    return f;
}

TEST(HwDecode, OsSupportNeedsTheRegisterStateEnabled)
{
    struct Case {
        uint64_t xcr0;
        bool osAVX;
        bool osAVX512;
    };
    // AVX needs XCR0 bits 1 and 2 (mask 0x6), so 0x6 passes even without the x87 bit. AVX-512 also
    // needs bits 5 to 7, giving mask 0xE6: 0xE7 has them all, 0xA7 lacks bit 6, and 0xE3 lacks bit
    // 2, which rules out both.
    Case const cases[] = {
        {0x0, false, false},  {0x3, false, false}, // x87 and SSE only
        {0x7, true, false},   {0x6, true, false},  {0xE7, true, true},
        {0xA7, true, false},  // one ZMM half missing
        {0xE3, false, false}, // AVX-512 state without the AVX state
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.xcr0);
        cpu_x86 const f = decoded(avxLeaves(c.xcr0));
        EXPECT_EQ(f.osAVX, c.osAVX);
        EXPECT_EQ(f.osAVX512, c.osAVX512);
        Info const info("GenuineIntel", f);
        EXPECT_EQ(info.canUseAVX, c.osAVX); // hwAVX is set
        EXPECT_EQ(info.canUseAVX512, c.osAVX512);
    }

    // Without OSXSAVE the XCR0 value means nothing.
    CpuidLeaves noXsave = avxLeaves(0xE7);
    // Clears OSXSAVE but leaves the AVX bit, so hwAVX stays true while osAVX must turn false
    // despite a fully enabled XCR0.
    noXsave.leaf1Ecx &= ~bit(27);
    cpu_x86 const f = decoded(noXsave);
    EXPECT_TRUE(f.hwAVX);
    EXPECT_FALSE(f.osAVX);
    EXPECT_FALSE(Info("GenuineIntel", f).canUseAVX);
}

TEST(HwDecode, Avx512NeedsFoundation)
{
    CpuidLeaves l = avxLeaves(0xE7);
    l.leaf7Ebx = bit(17) | bit(28) | bit(30) | bit(31); // DQ CD BW VL, no F
    cpu_x86 const f = decoded(l);
    // The OS flag follows from the register state and not from the processor's features, so it is
    // true here; canUseAVX512 has to combine it with hwAVX512_F.
    EXPECT_TRUE(f.osAVX512);
    EXPECT_TRUE(f.hwAVX512_DQ && f.hwAVX512_CD && f.hwAVX512_BW && f.hwAVX512_VL);
    EXPECT_FALSE(f.hwAVX512_F);
    EXPECT_FALSE(Info("GenuineIntel", f).canUseAVX512);
}

TEST(HwDecode, LeavesAboveTheMaximumAreNotRead)
{
    CpuidLeaves l;
    l.maxLeaf = 1;
    // One short of 0x80000001, the leaf that ext1Ecx and ext1Edx belong to, so their set bits must
    // be ignored. In the same way maxLeaf 1 shuts out leaf 7.
    l.maxExtLeaf = 0x80000000u;
    // Bits 23, 25 and 26 are MMX, SSE and SSE2. They lie in leaf 1, which is still within the
    // maximum.
    l.leaf1Edx = bit(23) | bit(25) | bit(26);
    l.leaf7Ebx = ~0u;
    l.leaf7Ecx = ~0u;
    l.ext1Ecx = ~0u;
    l.ext1Edx = ~0u;
    cpu_x86 const f = decoded(l);
    EXPECT_TRUE(f.hwMMX && f.hwSSE && f.hwSSE2);
    EXPECT_FALSE(f.hwAVX2 || f.hwBMI1 || f.hwAVX512_F || f.hwAVX512_VBMI || f.hwPREFETCHWT1);
    EXPECT_FALSE(f.hwIsX64 || f.hwABM || f.hwSSE4a || f.hwXOP || f.hwFMA4);

    // Now leaf 1 is out of range as well, so the SSE bit that counted above must be dropped.
    l.maxLeaf = 0;
    EXPECT_FALSE(decoded(l).hwSSE);
}

TEST(HwDecode, Vendors)
{
    CpuidLeaves const l = avxLeaves(0x7);
    EXPECT_TRUE(decoded(l, "AuthenticAMD").isAMD);
    EXPECT_FALSE(decoded(l, "AuthenticAMD").isIntel);
    EXPECT_TRUE(decoded(l, "GenuineIntel").isIntel);
    cpu_x86 const other = decoded(l, "HygonGenuine");
    EXPECT_FALSE(other.isAMD);
    EXPECT_FALSE(other.isIntel);
}

TEST(HwReports, Texts)
{
    // The flags are set directly, without decode. The expected texts rely on those not named here
    // starting as false.
    cpu_x86 f;
    f.osX64 = true;
    f.osAVX = true;
    f.hwIsX64 = true;
    f.isIntel = true;
    f.hwSSE41 = f.hwSSE42 = f.hwAVX = f.hwAVX2 = f.hwFMA3 = f.hwRDRAND = true;
    Info const intel("GenuineIntel", f);
    // Names keep a fixed order within each list, and a feature moves between [+] and [-] as a
    // whole: here SSE4a and AVX-512 are the two left over.
    EXPECT_EQ(str(tq::hw::impl::hwInfo(intel)), "x64 Intel [+] SSE4.1 SSE4.2 AVX AVX2 FMA3 RDRAND [-] SSE4a AVX-512");
    std::string const os = str(tq::hw::impl::osInfo(intel));
    EXPECT_EQ(os.substr(0, 4), "x64 ");
    EXPECT_TRUE(endsWith(os, " [+] AVX [-] AVX-512")) << os;
#if defined(__linux__)
    EXPECT_EQ(os, "x64 Linux [+] AVX [-] AVX-512");
#endif

    cpu_x86 all = f;
    all.hwSSE4a = all.hwAVX512_F = true;
    // The copy brought isIntel along, so it is cleared before isAMD is set.
    all.isIntel = false;
    all.isAMD = true;
    EXPECT_EQ(str(tq::hw::impl::hwInfo(Info("AuthenticAMD", all))),
              "x64 AMD [+] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND [-] ");

    // Nothing supported, an unknown vendor, a 32-bit process.
    cpu_x86 const none;
    // An empty list still leaves its blanks, hence the two spaces after [+]. A vendor that is not
    // AMD is reported as Intel, whatever its string says.
    EXPECT_EQ(str(tq::hw::impl::hwInfo(Info("SomeVendor", none))),
              "x86 Intel [+]  [-] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND");
    std::string const bare = str(tq::hw::impl::osInfo(Info("SomeVendor", none)));
    EXPECT_EQ(bare.substr(0, 4), "x86 ");
    EXPECT_TRUE(endsWith(bare, " [-] AVX [-] AVX-512")) << bare;
}

// The kernel's view of the processor: the flags line of /proc/cpuinfo.
std::set<std::string> cpuinfoFlags()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // Matches at position 0 only. The first such line is enough, as the function returns after
        // the first processor's entry.
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;)
            flags.insert(w);
        return flags;
    }
    // Reached when the file cannot be opened or has no flags line; the caller skips its test on an
    // empty set.
    return {};
}

TEST(HwHost, AgreesWithTheKernel)
{
#if !(defined(__x86_64__) || defined(__i386__))
    GTEST_SKIP() << "not an x86 processor";
#endif
    std::set<std::string> const flags = cpuinfoFlags();
    if (flags.empty())
        GTEST_SKIP() << "no /proc/cpuinfo flags";

    struct Pair {
        // The kernel's spelling can differ from the query's name: pni is SSE3, and lm is long
        // mode, the 64-bit capability.
        char const* kernelName;
        bool (*query)();
    };
    // The kernel hides the AVX families when it does not save their state, so
    // those compare with what may actually run.
    Pair const pairs[] = {
        {"mmx", tq::hw::hwMMX},       {"sse", tq::hw::hwSSE},         {"sse2", tq::hw::hwSSE2},
        {"pni", tq::hw::hwSSE3},      {"ssse3", tq::hw::hwSSSE3},     {"sse4_1", tq::hw::hwSSE41},
        {"sse4_2", tq::hw::hwSSE42},  {"sse4a", tq::hw::hwSSE4a},     {"aes", tq::hw::hwAES},
        {"lm", tq::hw::hwIsX64},      {"abm", tq::hw::hwABM},         {"rdrand", tq::hw::hwRDRAND},
        {"bmi1", tq::hw::hwBMI1},     {"bmi2", tq::hw::hwBMI2},       {"adx", tq::hw::hwADX},
        {"sha_ni", tq::hw::hwSHA},    {"xop", tq::hw::hwXOP},         {"fma4", tq::hw::hwFMA4},
        {"avx", tq::hw::canUseAVX},   {"avx512f", tq::hw::canUseAVX512},
    };
    for (Pair const& p : pairs) {
        SCOPED_TRACE(p.kernelName);
        EXPECT_EQ(p.query(), flags.count(p.kernelName) == 1);
    }
    // Features that need the AVX state: present in the kernel's list only
    // when the processor has them.
    Pair const avxFamily[] = {
        {"fma", tq::hw::hwFMA3},           {"avx2", tq::hw::hwAVX2},           {"avx512dq", tq::hw::hwAVX512_DQ},
        {"avx512cd", tq::hw::hwAVX512_CD}, {"avx512bw", tq::hw::hwAVX512_BW},   {"avx512vl", tq::hw::hwAVX512_VL},
        {"avx512ifma", tq::hw::hwAVX512_IFMA}, {"avx512vbmi", tq::hw::hwAVX512_VBMI},
        {"avx512pf", tq::hw::hwAVX512_PF}, {"avx512er", tq::hw::hwAVX512_ER},
    };
    for (Pair const& p : avxFamily) {
        SCOPED_TRACE(p.kernelName);
        // A listed flag must be detected. A missing one proves absence only if the AVX state is
        // enabled; otherwise the processor may have the feature while the kernel hides it, and
        // nothing is checked.
        if (flags.count(p.kernelName)) {
            EXPECT_TRUE(p.query());
        } else if (tq::hw::osAVX()) {
            EXPECT_FALSE(p.query());
        }
    }
    EXPECT_EQ(tq::hw::isAMD(), str(tq::hw::vendorString()) == "AuthenticAMD");
    EXPECT_EQ(tq::hw::isIntel(), str(tq::hw::vendorString()) == "GenuineIntel");
    EXPECT_TRUE(tq::hw::osX64() == (sizeof(void*) == 8));
    // The report opens with x64 or x86, which fill positions 0 to 2, so the blank before the
    // vendor is at 3.
    EXPECT_EQ(tq::hw::hwInfo().find(tq::hw::isAMD() ? " AMD " : " Intel "), 3);
}

TEST(HwHost, AskedOnceAndStable)
{
    // The first use from many threads at once builds one instance.
    std::vector<std::thread> threads;
    // Sized before the threads start, so that no element moves. Each thread writes only its own
    // element and takes i by value, which makes a lock unnecessary; the joins come before the
    // first read.
    std::vector<std::string> vendors(8);
    for (size_t i = 0; i < vendors.size(); ++i)
        threads.emplace_back([&vendors, i] { vendors[i] = str(tq::hw::vendorString()); });
    for (std::thread& t : threads)
        t.join();
    for (std::string const& v : vendors)
        EXPECT_EQ(v, vendors[0]);
    EXPECT_EQ(&tq::hw::impl::info(), &tq::hw::impl::info());
    EXPECT_EQ(str(tq::hw::osInfo()), str(tq::hw::osInfo()));
#if defined(__x86_64__) || defined(__i386__)
    // CPUID leaf 0 delivers the vendor as three registers of four characters each.
    EXPECT_EQ(vendors[0].size(), 12u);
#endif
}

} // namespace
