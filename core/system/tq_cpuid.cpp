#include "core/system/tq_cpuid.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TQ_HAVE_CPUID 1
#else
#define TQ_HAVE_CPUID 0
#endif

namespace tq::hw::impl::FeatureDetector {

namespace {

inline bool bit(uint32_t reg, unsigned n) { return (reg >> n) & 1u; }

#if TQ_HAVE_CPUID
// xgetbv is encoded by hand so that no -mxsave is needed; callers make sure the
// OS has enabled XSAVE first, as the instruction faults otherwise.
uint64_t readXcr0()
{
    uint32_t eax = 0, edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t(edx) << 32) | eax;
}
#endif

} // namespace

std::string cpu_x86::get_vendor_string()
{
#if TQ_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return std::string();
    char text[13] = {};
    std::memcpy(text, &ebx, 4);
    std::memcpy(text + 4, &edx, 4);
    std::memcpy(text + 8, &ecx, 4);
    return std::string(text); // cut at the first NUL
#else
    return std::string();
#endif
}

CpuidLeaves cpu_x86::read_host()
{
    CpuidLeaves leaves;
    leaves.is64BitProcess = sizeof(void*) == 8;
#if TQ_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    leaves.maxLeaf = __get_cpuid_max(0, nullptr);
    if (leaves.maxLeaf >= 1) {
        __cpuid_count(1, 0, eax, ebx, ecx, edx);
        leaves.leaf1Ecx = ecx;
        leaves.leaf1Edx = edx;
        if (bit(ecx, 27)) // OSXSAVE: xgetbv is allowed
            leaves.xcr0 = readXcr0();
    }
    if (leaves.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        leaves.leaf7Ebx = ebx;
        leaves.leaf7Ecx = ecx;
    }
    leaves.maxExtLeaf = __get_cpuid_max(0x80000000u, nullptr);
    if (leaves.maxExtLeaf >= 0x80000001u) {
        __cpuid_count(0x80000001u, 0, eax, ebx, ecx, edx);
        leaves.ext1Ecx = ecx;
        leaves.ext1Edx = edx;
    }
#endif
    return leaves;
}

void cpu_x86::decode(CpuidLeaves const& l, std::string const& vendor)
{
    *this = cpu_x86();
    isAMD = vendor == "AuthenticAMD";
    isIntel = vendor == "GenuineIntel";
    osX64 = l.is64BitProcess;

    // Each leaf counts only when the processor says it has it; a leaf above
    // the maximum returns data of another leaf on some processors.
    uint32_t const ecx1 = l.maxLeaf >= 1 ? l.leaf1Ecx : 0;
    uint32_t const edx1 = l.maxLeaf >= 1 ? l.leaf1Edx : 0;
    uint32_t const ebx7 = l.maxLeaf >= 7 ? l.leaf7Ebx : 0;
    uint32_t const ecx7 = l.maxLeaf >= 7 ? l.leaf7Ecx : 0;
    bool const haveExt1 = l.maxExtLeaf >= 0x80000001u;
    uint32_t const ecxE = haveExt1 ? l.ext1Ecx : 0;
    uint32_t const edxE = haveExt1 ? l.ext1Edx : 0;

    // AVX code may run only when the OS saves the SSE and AVX registers
    // (XCR0 bits 1 and 2); AVX-512 also needs the opmask and both halves of
    // the upper ZMM registers (bits 5, 6, 7).
    bool const xsaveAvx = bit(ecx1, 27) && bit(ecx1, 28);
    uint64_t const xcr0 = bit(ecx1, 27) ? l.xcr0 : 0;
    osAVX = xsaveAvx && (xcr0 & 0x6) == 0x6;
    osAVX512 = osAVX && (xcr0 & 0xE6) == 0xE6;

    hwMMX = bit(edx1, 23);
    hwSSE = bit(edx1, 25);
    hwSSE2 = bit(edx1, 26);
    hwSSE3 = bit(ecx1, 0);
    hwSSSE3 = bit(ecx1, 9);
    hwFMA3 = bit(ecx1, 12);
    hwSSE41 = bit(ecx1, 19);
    hwSSE42 = bit(ecx1, 20);
    hwAES = bit(ecx1, 25);
    hwAVX = bit(ecx1, 28);
    hwRDRAND = bit(ecx1, 30);

    hwBMI1 = bit(ebx7, 3);
    hwAVX2 = bit(ebx7, 5);
    hwBMI2 = bit(ebx7, 8);
    hwMPX = bit(ebx7, 14);
    hwAVX512_F = bit(ebx7, 16);
    hwAVX512_DQ = bit(ebx7, 17);
    hwADX = bit(ebx7, 19);
    hwAVX512_IFMA = bit(ebx7, 21);
    hwAVX512_PF = bit(ebx7, 26);
    hwAVX512_ER = bit(ebx7, 27);
    hwAVX512_CD = bit(ebx7, 28);
    hwSHA = bit(ebx7, 29);
    hwAVX512_BW = bit(ebx7, 30);
    hwAVX512_VL = bit(ebx7, 31);
    hwPREFETCHWT1 = bit(ecx7, 0);
    hwAVX512_VBMI = bit(ecx7, 1);

    hwIsX64 = bit(edxE, 29);
    hwABM = bit(ecxE, 5);
    hwSSE4a = bit(ecxE, 6);
    hwXOP = bit(ecxE, 11);
    hwFMA4 = bit(ecxE, 16);
}

void cpu_x86::detect_host() { decode(read_host(), get_vendor_string()); }

} // namespace tq::hw::impl::FeatureDetector
