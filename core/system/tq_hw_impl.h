#pragma once

// The stored answers behind tq::hw, and the reports built from them; separate
// from the process-wide instance so that any flag combination can be checked.

#include "core/system/tq_cpuid.h"
#include "core/text/tq_string.h"

namespace tq::hw::impl {

struct Info {
    Info(); // asks this processor
    Info(String vendor, FeatureDetector::cpu_x86 const& flags);

    String vendor;
    bool canUseAVX = false;
    bool canUseAVX512 = false;
    FeatureDetector::cpu_x86 flags;
};

// The process-wide instance, built on first use.
Info const& info();

String osInfo(Info const& info);
String hwInfo(Info const& info);

} // namespace tq::hw::impl
