// Decoding of the embedded compensation tables. The resources come from the
// build, so a fault means altered data: it is found by checking every block
// header, every size and every value, never by reading past the bytes, and
// it leaves the lobes uncompensated rather than wrong.

#include "engine/bsdf/bsdf_data.h"

#include "engine/bsdf/bsdf_resources.h"
#include "engine/bsdf/white_furnace.h"

#include "core/io/tq_compress.h"
#include "core/io/tq_file.h"
#include "core/system/tq_logging.h"
#include "engine/threads/checker_handover.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace tq::quelt {

namespace {

using WF = BsdfMSAWhiteFurnace;

constexpr std::uint64_t blockHeader = 21;
constexpr std::uint64_t conductorRaw = std::uint64_t(WF::sliceEntries) * 3 * sizeof(float);
constexpr std::uint64_t dielectricRaw = std::uint64_t(WF::sliceEntries) * sizeof(float);

std::mutex s_prepareMutex;
// Signalled when a prefetched decode has finished.
std::condition_variable s_prefetched;
bool s_prepareCalled = false;
bool s_preparedOk = false;
bool s_prefetching = false;
std::atomic<bool> s_failForTesting{false};
std::atomic<std::uint32_t> s_decodes{0};

// A block found in a resource: where its payload lies.
struct Block {
    unsigned char const* payload = nullptr;
    std::uint64_t packed = 0;
};

// Walks a resource block by block.
class BlockReader {
public:
    BlockReader(unsigned char const* p, std::uint64_t n) : m_p(p), m_left(p ? n : 0) {}

    // The next block, not unpacked; false (with the reason) unless its
    // header is sound, it lies within the bytes and unpacks to `raw` bytes.
    bool locate(std::uint64_t raw, Block& block, char const*& reason)
    {
        Compression method{};
        unsigned long long packed = 0, unpacked = 0;
        unsigned char* payload = nullptr;
        if (m_left < blockHeader || !File::decodeRawFileBlock(m_p, method, packed, unpacked, payload)) {
            reason = "bad block header";
            return false;
        }
        if (unpacked != raw) {
            reason = "unexpected table size";
            return false;
        }
        if (packed == 0 || packed > m_left - blockHeader) {
            reason = "block runs past the resource";
            return false;
        }
        block = Block{payload, packed};
        m_p = payload + packed;
        m_left -= blockHeader + packed;
        return true;
    }

    // The next block's payload, unpacked.
    bool next(std::uint64_t raw, ds::Vector<unsigned char>& out, char const*& reason)
    {
        Block block;
        return locate(raw, block, reason) && unpack(block, raw, out, reason);
    }

    static bool unpack(Block const& block, std::uint64_t raw, ds::Vector<unsigned char>& out, char const*& reason)
    {
        out = decompress(block.payload, static_cast<unsigned long>(block.packed), false,
                         static_cast<unsigned long>(raw));
        if (out.size() != raw) {
            reason = "block does not unpack";
            return false;
        }
        return true;
    }

    bool atEnd() const noexcept { return m_left == 0; }

private:
    unsigned char const* m_p;
    std::uint64_t m_left;
};

float floatAt(ds::Vector<unsigned char> const& bytes, std::uint64_t i) noexcept
{
    float v = 0.f;
    std::memcpy(&v, bytes.data() + 4 * i, sizeof v);
    return v;
}

bool soundNormalization(float n) noexcept
{
    return std::isfinite(n) && n > 0.f;
}

bool soundTerm(float t) noexcept
{
    return std::isfinite(t) && t >= 0.f;
}

bool fill(unsigned char const* conductors, std::uint64_t conductorBytes, unsigned char const* dielectrics,
          std::uint64_t dielectricBytes, char const*& reason)
{
    ds::Vector<unsigned char> block;
    BlockReader cr(conductors, conductorBytes);
    if (!cr.next(conductorRaw, block, reason))
        return false;
    if (!cr.atEnd()) {
        reason = "bytes after the conductor block";
        return false;
    }
    for (std::uint32_t i = 0; i < WF::sliceEntries; ++i) {
        float const a = floatAt(block, 3ull * i), b = floatAt(block, 3ull * i + 1), c = floatAt(block, 3ull * i + 2);
        if (!soundNormalization(a) || !soundTerm(b) || !soundTerm(c)) {
            reason = "conductor entry out of range";
            return false;
        }
        WF::S_vDataConductorCosAngle[i] = WhiteFurnaceFactor{a, b};
        WF::S_vDataConductorUniform[i] = WhiteFurnaceFactor{a, c};
    }

    // The slices unpack at once, each into its own part of the tables: the
    // blocks are found first (their headers say where each lies), and the
    // first slice in order that fails gives the reason.
    BlockReader dr(dielectrics, dielectricBytes);
    Block entering[WF::slices];
    Block exiting[WF::slices];
    for (std::uint32_t s = 0; s < WF::slices; ++s)
        if (!dr.locate(dielectricRaw, entering[s], reason) || !dr.locate(dielectricRaw, exiting[s], reason))
            return false;
    if (!dr.atEnd()) {
        reason = "bytes after the dielectric blocks";
        return false;
    }
    char const* sliceReason[WF::slices] = {};
    CheckerHandOver handOver;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, WF::slices),
                      handOver.body([&](tbb::blocked_range<std::uint32_t> const& r) {
        ds::Vector<unsigned char> in, out;
        for (std::uint32_t s = r.begin(); s != r.end(); ++s) {
            char const*& why = sliceReason[s];
            if (!BlockReader::unpack(entering[s], dielectricRaw, in, why) ||
                !BlockReader::unpack(exiting[s], dielectricRaw, out, why))
                continue;
            std::uint64_t const base = std::uint64_t(s) * WF::sliceEntries;
            for (std::uint32_t i = 0; i < WF::sliceEntries; ++i) {
                float const enter = floatAt(in, i), exit = floatAt(out, i);
                if (!soundTerm(enter) || !soundTerm(exit)) {
                    why = "dielectric entry out of range";
                    break;
                }
                float const n = WF::S_vDataConductorCosAngle[i].normalization;
                WF::S_vDataDielectricEnter[base + i] = WhiteFurnaceFactor{n, enter};
                WF::S_vDataDielectricExit[base + i] = WhiteFurnaceFactor{n, exit};
            }
        }
    }));
    handOver.joined();
    for (char const* why : sliceReason)
        if (why != nullptr) {
            reason = why;
            return false;
        }
    return true;
}

} // namespace

bool BsdfData::decodeTables(unsigned char const* conductors, std::uint64_t conductorBytes,
                            unsigned char const* dielectrics, std::uint64_t dielectricBytes)
{
    s_decodes.fetch_add(1);
    char const* reason = "out of memory";
    if (WF::Create() && fill(conductors, conductorBytes, dielectrics, dielectricBytes, reason))
        return true;
    WF::ResetToIdentity();
    logError("The energy-compensation tables cannot be decoded (%s); microfacet lobes stay uncompensated.",
             reason);
    return false;
}

std::uint32_t BsdfData::decodeCount() noexcept
{
    return s_decodes.load();
}

namespace {

// The decode of Prepare(), under the lock.
bool decodeResources()
{
    ds::Vector<unsigned char> const& conductors = dataConductors();
    ds::Vector<unsigned char> const& dielectrics = dataDielectrics();
    return BsdfData::decodeTables(conductors.data(), conductors.size(), dielectrics.data(), dielectrics.size());
}

// The prefetch thread, joined when the process takes its statics down. The
// resources it unpacks are statics made after this record, and so taken down
// before it: whoever starts a prefetch waits for it (waitForPrefetch) before
// the process ends.
struct Prefetch {
    ~Prefetch()
    {
        if (thread.joinable())
            thread.join();
    }
    std::thread thread;
};

Prefetch& prefetchThread()
{
    static Prefetch s_prefetch;
    return s_prefetch;
}

} // namespace

bool BsdfData::Prepare()
{
    std::unique_lock<std::mutex> lock(s_prepareMutex);
    if (s_failForTesting.load())
        return false;
    s_prefetched.wait(lock, [] { return !s_prefetching; });
    if (s_prepareCalled)
        return s_preparedOk;
    s_prepareCalled = true;
    s_preparedOk = decodeResources();
    return s_preparedOk;
}

void BsdfData::prefetch()
{
    Prefetch& prefetch = prefetchThread();
    std::lock_guard<std::mutex> lock(s_prepareMutex);
    if (s_prepareCalled || s_prefetching)
        return;
    s_prefetching = true;
    try {
        prefetch.thread = std::thread([] {
            std::unique_lock<std::mutex> held(s_prepareMutex);
            s_prepareCalled = true;
            s_preparedOk = decodeResources();
            s_prefetching = false;
            s_prefetched.notify_all();
        });
    } catch (std::system_error const&) {
        // Without a thread of its own the first Prepare() decodes.
        s_prefetching = false;
    }
}

void BsdfData::waitForPrefetch()
{
    std::unique_lock<std::mutex> lock(s_prepareMutex);
    s_prefetched.wait(lock, [] { return !s_prefetching; });
}

void BsdfData::setFailureForTesting(bool fail) noexcept
{
    s_failForTesting.store(fail);
}

} // namespace tq::quelt
