/*
 * Answers questions about the processor and the system from one Info, filled on the first call and
 * only read afterwards. The public functions reach it through impl::info(), while the two report
 * builders take an Info as argument and so work on any set of flags. Whether AVX and AVX-512 are
 * usable is derived once, in the constructor; the single-flag functions return the detected values
 * unchanged.
 */
#include "core/system/tq_hw.h"

#include "core/system/tq_hw_impl.h"
#include "core/text/tq_stringvector.h"

namespace tq::hw {

namespace impl {

namespace {

FeatureDetector::cpu_x86 hostFlags()
{
    FeatureDetector::cpu_x86 flags;
    flags.detect_host();
    return flags;
}

// The system the library is built for.
constexpr char const* kSystemName =
#if defined(__APPLE__)
    "MacOS";
#elif defined(_WIN32)
    "Windows";
#elif defined(__linux__)
    "Linux";
#else
    "Unix";
#endif

} // namespace

Info::Info() : Info(String(FeatureDetector::cpu_x86::get_vendor_string().c_str()), hostFlags()) {}

// In the initialisers, flags means the parameter, which hides the member. The member is declared
// last and so is filled last: reading it for the AVX results would read it before it is set. With
// hwAVX true and osAVX false, canUseAVX is false.
Info::Info(String vendor, FeatureDetector::cpu_x86 const& flags)
    : vendor(vendor),
      canUseAVX(flags.osAVX && flags.hwAVX),
      canUseAVX512(flags.osAVX512 && flags.hwAVX512_F),
      flags(flags)
{
}

Info const& info()
{
    // Thread-safe static initialisation: the first callers wait for the one
    // that asks the processor.
    static Info const instance;
    return instance;
}

String osInfo(Info const& info)
{
    // The width comes from osX64 here but from hwIsX64 in hwInfo, so the two reports can differ on
    // one machine.
    String text = info.flags.osX64 ? "x64" : "x86";
    text << " " << kSystemName;
    text << (info.flags.osAVX ? " [+] " : " [-] ") << "AVX";
    text << (info.flags.osAVX512 ? " [+] " : " [-] ") << "AVX-512";
    return text;
}

String hwInfo(Info const& info)
{
    FeatureDetector::cpu_x86 const& f = info.flags;
    struct Label {
        char const* text;
        bool present;
    };
    Label const labels[] = {
        {"SSE4.1", f.hwSSE41}, {"SSE4.2", f.hwSSE42},    {"SSE4a", f.hwSSE4a}, {"AVX", f.hwAVX},
        {"AVX2", f.hwAVX2},    {"AVX-512", f.hwAVX512_F}, {"FMA3", f.hwFMA3},   {"RDRAND", f.hwRDRAND},
    };
    StringVector present;
    StringVector missing;
    // The conditional yields a reference to one of the two lists, so a label lands in exactly one
    // and keeps the table's order.
    for (Label const& label : labels)
        (label.present ? present : missing).push_back(label.text);

    String text = f.hwIsX64 ? "x64" : "x86";
    // Every vendor but AMD is reported as Intel.
    text << (f.isAMD ? " AMD" : " Intel");
    text << " [+] " << present.join(" ") << " [-] " << missing.join(" ");
    return text;
}

} // namespace impl

String vendorString() { return impl::info().vendor; }
bool canUseAVX() { return impl::info().canUseAVX; }
bool canUseAVX512() { return impl::info().canUseAVX512; }
String osInfo() { return impl::osInfo(impl::info()); }
String hwInfo() { return impl::hwInfo(impl::info()); }

// The one name is both the function and the detector's field, so they must be spelled alike.
#define TQ_HW_FLAG(name) \
    bool name() { return impl::info().flags.name; }

TQ_HW_FLAG(isAMD)
TQ_HW_FLAG(isIntel)
TQ_HW_FLAG(osX64)
TQ_HW_FLAG(osAVX)
TQ_HW_FLAG(osAVX512)
TQ_HW_FLAG(hwMMX)
TQ_HW_FLAG(hwIsX64)
TQ_HW_FLAG(hwABM)
TQ_HW_FLAG(hwRDRAND)
TQ_HW_FLAG(hwBMI1)
TQ_HW_FLAG(hwBMI2)
TQ_HW_FLAG(hwADX)
TQ_HW_FLAG(hwPREFETCHWT1)
TQ_HW_FLAG(hwMPX)
TQ_HW_FLAG(hwSSE)
TQ_HW_FLAG(hwSSE2)
TQ_HW_FLAG(hwSSE3)
TQ_HW_FLAG(hwSSSE3)
TQ_HW_FLAG(hwSSE41)
TQ_HW_FLAG(hwSSE42)
TQ_HW_FLAG(hwSSE4a)
TQ_HW_FLAG(hwAES)
TQ_HW_FLAG(hwSHA)
TQ_HW_FLAG(hwAVX)
TQ_HW_FLAG(hwXOP)
TQ_HW_FLAG(hwFMA3)
TQ_HW_FLAG(hwFMA4)
TQ_HW_FLAG(hwAVX2)
TQ_HW_FLAG(hwAVX512_F)
TQ_HW_FLAG(hwAVX512_PF)
TQ_HW_FLAG(hwAVX512_ER)
TQ_HW_FLAG(hwAVX512_CD)
TQ_HW_FLAG(hwAVX512_VL)
TQ_HW_FLAG(hwAVX512_BW)
TQ_HW_FLAG(hwAVX512_DQ)
TQ_HW_FLAG(hwAVX512_IFMA)
TQ_HW_FLAG(hwAVX512_VBMI)

#undef TQ_HW_FLAG

} // namespace tq::hw
