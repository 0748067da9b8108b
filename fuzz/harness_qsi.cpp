// qsi render-state files: the header read from a file must hold the preview
// its sizes promise, and a refused one says why; the check a render makes
// before trusting a file calls damaged every file whose header cannot be
// read, and says why; then the body is loaded into
// a small film, of the file's size when that is small, else of a fixed one
// the loader must refuse. Either way the load fails cleanly or fills the
// film, and never allocates by what the file claims.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/text/tq_string.h"
#include "engine/film/qsi_check.h"
#include "engine/film/qsi_old.h"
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
    tq::quelt::QsiCheck const check = tq::quelt::checkQsi(tq::String(path.c_str()));
    QUELT_FUZZ_CHECK("qsi", onlyInput(folder, "state.qsi"));
    QUELT_FUZZ_CHECK("qsi", check.state != tq::quelt::QsiCheck::State::Missing);
    QUELT_FUZZ_CHECK("qsi", (check.state == tq::quelt::QsiCheck::State::Damaged) != check.reason.isEmpty());
    QUELT_FUZZ_CHECK("qsi", ok || check.state == tq::quelt::QsiCheck::State::Damaged);
    if (!ok) {
        QUELT_FUZZ_CHECK("qsi", !error.isEmpty());
        return 0;
    }
    QUELT_FUZZ_CHECK("qsi", error.isEmpty());
    unsigned long long const pixels = static_cast<unsigned long long>(header.previewXRes) * header.previewYRes;
    QUELT_FUZZ_CHECK("qsi", header.preview.size() == pixels * 3);
    QUELT_FUZZ_CHECK("qsi", header.preview.size() <= 1032ull * size);

    // Films beyond this would make the harness slow, not find more.
    constexpr unsigned int kMaxSide = 64;
    tq::quelt::uint2 const res = header.xRes <= kMaxSide && header.yRes <= kMaxSide
                                     ? tq::quelt::uint2{header.xRes, header.yRes}
                                     : tq::quelt::uint2{4, 4};
    tq::quelt::QsiOld film;
    if (!film.createProduction(res, 50.0f, nullptr))
        return 0;
    tq::quelt::QsiHeader again;
    bool const loaded = film.loadCompatible(again, tq::String(path.c_str()), header.sceneHash, true, &error);
    QUELT_FUZZ_CHECK("qsi", loaded == film.loaded);
    QUELT_FUZZ_CHECK("qsi", loaded == error.isEmpty());
    // A file the check trusts fails to load into a film of its size only
    // where its packed bytes are damaged, which the check does not unpack.
    if (check.state == tq::quelt::QsiCheck::State::Readable && res.x == header.xRes && res.y == header.yRes)
        QUELT_FUZZ_CHECK("qsi", loaded || error == tq::String(tq::quelt::QsiOld::kUnreadableData));
    if (loaded) {
        QUELT_FUZZ_CHECK("qsi", film.buffers.production.sampleCounts.width == header.xRes);
        QUELT_FUZZ_CHECK("qsi", film.buffers.production.hostIds.size == film.buffers.production.hostSeconds.size ||
                                    header.version < 5);
    }
    return 0;
}

} // namespace quelt_fuzz::qsi
