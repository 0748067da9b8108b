#pragma once

// What the processor and the operating system support. The processor is asked
// once per process, on the first call of any function here (from any number
// of threads at once); every later call reads the stored answers.

#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq::hw {

TQ_API String vendorString();
// The processor has the instructions and the OS saves their registers.
TQ_API bool canUseAVX();
TQ_API bool canUseAVX512();
// "x64 Linux [+] AVX [-] AVX-512": process width, system, OS register support.
TQ_API String osInfo();
// "x64 Intel [+] SSE4.1 ... [-] ...": eight headline features, present and missing.
TQ_API String hwInfo();

TQ_API bool isAMD();
TQ_API bool isIntel();
TQ_API bool osX64();
TQ_API bool osAVX();
TQ_API bool osAVX512();
TQ_API bool hwMMX();
TQ_API bool hwIsX64();
TQ_API bool hwABM();
TQ_API bool hwRDRAND();
TQ_API bool hwBMI1();
TQ_API bool hwBMI2();
TQ_API bool hwADX();
TQ_API bool hwPREFETCHWT1();
TQ_API bool hwMPX();
TQ_API bool hwSSE();
TQ_API bool hwSSE2();
TQ_API bool hwSSE3();
TQ_API bool hwSSSE3();
TQ_API bool hwSSE41();
TQ_API bool hwSSE42();
TQ_API bool hwSSE4a();
TQ_API bool hwAES();
TQ_API bool hwSHA();
TQ_API bool hwAVX();
TQ_API bool hwXOP();
TQ_API bool hwFMA3();
TQ_API bool hwFMA4();
TQ_API bool hwAVX2();
TQ_API bool hwAVX512_F();
TQ_API bool hwAVX512_PF();
TQ_API bool hwAVX512_ER();
TQ_API bool hwAVX512_CD();
TQ_API bool hwAVX512_VL();
TQ_API bool hwAVX512_BW();
TQ_API bool hwAVX512_DQ();
TQ_API bool hwAVX512_IFMA();
TQ_API bool hwAVX512_VBMI();

} // namespace tq::hw
