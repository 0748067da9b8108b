// qsi render-state headers: read from a file; a header read whole must hold
// the preview its sizes promise, and a refused one says why.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/text/tq_string.h"
#include "quelt_sdk/scenefile/qsi_header.h"

namespace quelt_fuzz::qsi {

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    std::string const folder = freshFolder();
    std::string const path = folder + "/state.qsi";
    putFile(path, data, size);

    tq::quelt_sdk::QsiHeader header;
    tq::String error;
    bool const ok = header.read(tq::String(path.c_str()), &error);
    QUELT_FUZZ_CHECK("qsi", onlyInput(folder, "state.qsi"));
    if (!ok) {
        QUELT_FUZZ_CHECK("qsi", !error.isEmpty());
        return 0;
    }
    QUELT_FUZZ_CHECK("qsi", error.isEmpty());
    unsigned long long const pixels = static_cast<unsigned long long>(header.previewXRes) * header.previewYRes;
    QUELT_FUZZ_CHECK("qsi", header.preview.size() == pixels * 3);
    QUELT_FUZZ_CHECK("qsi", header.preview.size() <= 1032ull * size);
    return 0;
}

} // namespace quelt_fuzz::qsi
