// libFuzzer's entry for one harness; the build names it in QUELT_FUZZ_HARNESS.

#include "fuzz/harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    return quelt_fuzz::QUELT_FUZZ_HARNESS::fuzzOne(data, size);
}
