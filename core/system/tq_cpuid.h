#pragma once

// CPUID feature detection for x86-64, our own small kit behind tq::hw. On any
// other processor the vendor text is empty and every flag stays false.

#include <cstdint>
#include <string>

namespace tq::hw::impl::FeatureDetector {

// The raw answers detection is decoded from; a leaf that was not read stays 0.
struct CpuidLeaves {
    uint32_t maxLeaf = 0;     // leaf 0 EAX
    uint32_t maxExtLeaf = 0;  // leaf 0x80000000 EAX
    uint32_t leaf1Ecx = 0, leaf1Edx = 0;
    uint32_t leaf7Ebx = 0, leaf7Ecx = 0;         // sub-leaf 0
    uint32_t ext1Ecx = 0, ext1Edx = 0;           // leaf 0x80000001
    uint64_t xcr0 = 0;        // read only when the OS has enabled XSAVE (OSXSAVE)
    bool is64BitProcess = false;
};

// The flag record, in the order the rest of tq::hw copies it.
class cpu_x86 {
public:
    // Every flag false.
    cpu_x86() = default;

    // The twelve characters of leaf 0 (EBX, EDX, ECX), cut at the first NUL.
    static std::string get_vendor_string();

    // Asks this processor.
    void detect_host();
    // Fills the record from answers read elsewhere (vendor text included).
    void decode(CpuidLeaves const& leaves, std::string const& vendor);
    // Asks this processor for the raw answers.
    static CpuidLeaves read_host();

    bool isAMD = false;
    bool isIntel = false;
    bool osX64 = false;
    bool osAVX = false;
    bool osAVX512 = false;
    bool hwMMX = false;
    bool hwIsX64 = false;
    bool hwABM = false;
    bool hwRDRAND = false;
    bool hwBMI1 = false;
    bool hwBMI2 = false;
    bool hwADX = false;
    bool hwPREFETCHWT1 = false;
    bool hwMPX = false;
    bool hwSSE = false;
    bool hwSSE2 = false;
    bool hwSSE3 = false;
    bool hwSSSE3 = false;
    bool hwSSE41 = false;
    bool hwSSE42 = false;
    bool hwSSE4a = false;
    bool hwAES = false;
    bool hwSHA = false;
    bool hwAVX = false;
    bool hwXOP = false;
    bool hwFMA3 = false;
    bool hwFMA4 = false;
    bool hwAVX2 = false;
    bool hwAVX512_F = false;
    bool hwAVX512_PF = false;
    bool hwAVX512_ER = false;
    bool hwAVX512_CD = false;
    bool hwAVX512_VL = false;
    bool hwAVX512_BW = false;
    bool hwAVX512_DQ = false;
    bool hwAVX512_IFMA = false;
    bool hwAVX512_VBMI = false;
};

} // namespace tq::hw::impl::FeatureDetector
