// The legacy film's render-state file: the save of the whole film after the
// header, and the restoration of a film from it. The body is a run of
// compressed blocks whose sizes follow from the header's resolution; the
// loader checks every block against the bytes left and against the buffer it
// is meant for before anything is inflated, so a damaged or hostile file
// costs no more memory than the film itself.

#include "engine/film/qsi_old.h"

#include "core/io/tq_file_replace.h"
#include "core/system/tq_logging.h"
#include "engine/film/qsi_blocks.h"
#include "engine/solvers/solver_old.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tq::quelt {

namespace {

// Counts are stored in 16 bits.
constexpr double kMaxStoredCount = 65535.0;
constexpr unsigned int kFirstUnfittingCount = 65536;
using qsiblock::kFlagGuideImages;
using qsiblock::kVersionGuideSums;
using qsiblock::kVersionHosts;
using qsiblock::kVersionHostSeconds;

bool fail(String* error, char const* reason)
{
    if (error)
        *error = reason;
    return false;
}

// An empty buffer has nothing to resume from: a 1x1 film cannot be saved.
bool writeBlock(File& file, void const* data, std::size_t bytes)
{
    if (data == nullptr || bytes == 0)
        return false;
    return file.write(data, bytes, Compression::Zlib);
}

template <class T>
std::size_t bytesOf(Vector2d<T, true> const& image)
{
    return std::size_t(image.width) * image.height * sizeof(T);
}

// The factor the counts are stored with: 0 when they all equal the
// iteration count (the loader restores them from it), 1 when each fits 16
// bits, else the scale that maps the largest onto 65535.
float samplingFactorOf(Vector2d<unsigned int, true> const& counts, unsigned long long iterations)
{
    std::size_t const n = std::size_t(counts.width) * counts.height;
    if (counts.data == nullptr || n == 0)
        return 0.0f;
    unsigned int const uniform = static_cast<unsigned int>(iterations);
    unsigned int largest = 0;
    bool allUniform = true;
    for (std::size_t i = 0; i < n; ++i) {
        largest = std::max(largest, counts.data[i]);
        allUniform = allUniform && counts.data[i] == uniform;
    }
    if (allUniform)
        return 0.0f;
    if (largest < kFirstUnfittingCount)
        return 1.0f;
    return static_cast<float>(double(largest) * (1.0 / kMaxStoredCount));
}

std::uint16_t storedCount(unsigned int count, float factor)
{
    if (factor == 1.0f)
        return static_cast<std::uint16_t>(count);
    double const v = double(count) * (1.0 / double(factor)) + 0.5;
    return static_cast<std::uint16_t>(std::clamp(v, 1.0, kMaxStoredCount));
}

// The product is taken in float, as the file's factor is: at the largest
// factor, 65535 of them round up past what a pixel counts.
unsigned int loadedCount(std::uint16_t stored, float factor)
{
    if (factor == 1.0f)
        return stored;
    double const count = double(float(stored) * factor) + 0.5;
    return static_cast<unsigned int>(std::min(count, double(qsiblock::kMostSampleCount)));
}

// This run's seconds into the host lists, which stay sorted by id.
void recordHostTime(QsiBuffers::Production& p, SolverOld const& solver)
{
    unsigned long long const t = static_cast<unsigned long long>(float(solver.resumedHostSeconds) +
                                                                 solver.renderTimer.elapsed());
    std::uint64_t const id = solver.hostId;
    std::uint64_t const n = std::min(p.hostIds.size, p.hostSeconds.size);
    std::uint64_t i = 0;
    while (i < n && p.hostIds[i] < id)
        ++i;
    if (i < n && p.hostIds[i] == id) {
        p.hostSeconds[i] = t;
        return;
    }
    if (p.hostIds.add() == nullptr || p.hostSeconds.add() == nullptr)
        return;
    for (std::uint64_t j = p.hostIds.size - 1; j > i; --j) {
        p.hostIds[j] = p.hostIds[j - 1];
        p.hostSeconds[j] = p.hostSeconds[j - 1];
    }
    p.hostIds[i] = id;
    p.hostSeconds[i] = t;
}

bool writeBody(File& file, QsiBuffers const& b, QsiHeader const& header)
{
    QsiBuffers::Production const& p = b.production;
    QsiBuffers::NewProduction const& sums = b.newProduction;
    bool ok = true;
    if (header.numHosts != 0) {
        ok = writeBlock(file, p.hostIds.data, header.numHosts * sizeof(unsigned long long)) && ok;
        ok = writeBlock(file, p.hostSeconds.data, header.numHosts * sizeof(unsigned long long)) && ok;
    }
    ok = writeBlock(file, sums.xyzSums.data, bytesOf(sums.xyzSums)) && ok;
    ok = writeBlock(file, sums.luminance2x2.data, bytesOf(sums.luminance2x2)) && ok;

    // The file keeps the guides in binary16.
    std::size_t const guides = std::size_t(p.albedoSums.width) * p.albedoSums.height;
    std::vector<half3> albedo(guides);
    for (std::size_t i = 0; i < guides; ++i) {
        float3 const a = p.albedoSums.data[i];
        albedo[i] = half3{half(a.x), half(a.y), half(a.z)};
    }
    ok = writeBlock(file, albedo.data(), guides * sizeof(half3)) && ok;
    std::size_t const normals = std::size_t(p.normalSums.width) * p.normalSums.height;
    std::vector<half4> normal(normals);
    for (std::size_t i = 0; i < normals; ++i) {
        float4 const n = p.normalSums.data[i];
        normal[i] = half4{half(n.x), half(n.y), half(n.z), half(n.w)};
    }
    ok = writeBlock(file, normal.data(), normals * sizeof(half4)) && ok;

    if (header.samplingFactor != 0.0f) {
        Vector2d<unsigned int, true> const& counts = p.sampleCounts;
        std::vector<std::uint16_t> row(counts.width);
        for (std::uint32_t y = 0; y < counts.height; ++y) {
            for (std::uint32_t x = 0; x < counts.width; ++x)
                row[x] = storedCount(counts(x, y), header.samplingFactor);
            ok = writeBlock(file, row.data(), row.size() * sizeof(std::uint16_t)) && ok;
        }
    }
    return ok;
}

} // namespace

bool QsiOld::save(quelt_sdk::Node pass, String path, String* error)
{
    if (error)
        *error = "";
    FileReplacement replacement(path);
    File file;
    if (!replacement.open(file, File::Format::Binary)) {
        if (error)
            *error = String("cannot save the render state: ") + replacement.error();
        return false;
    }
    // What the system said of a failed write, for the one who must make room.
    auto failedWrite = [&](String const& what) {
        String const reason = file.systemReason();
        if (error)
            *error = reason.isEmpty() ? what : what + ": " + reason;
        file.close();
        return false;
    };

    QsiHeader out;
    static_cast<quelt_sdk::QsiHeader&>(out) = header;
    QsiBuffers::Production& p = buffers.production;
    out.samplingFactor = samplingFactorOf(p.sampleCounts, header.iterations);
    out.flags = buffers.denoiser.albedo.data != nullptr ? kFlagGuideImages : 0u;
    out.xRes = buffers.image1x1.width;
    out.yRes = buffers.image1x1.height;
    out.sharpness = sharpness;
    if (p.hostIds.size != 0 && solver != nullptr)
        recordHostTime(p, *solver);
    out.numHosts = static_cast<std::uint32_t>(std::min(p.hostIds.size, p.hostSeconds.size));

    if (!out.write(pass, file, error))
        return failedWrite(error ? *error : String());
    if (!writeBody(file, buffers, out))
        return failedWrite(String::format("cannot write %s", path.buf()));
    if (!file.close())
        return failedWrite(String::format("cannot write %s", path.buf()));
    if (!replacement.commit()) {
        if (error)
            *error = replacement.error();
        return false;
    }
    return true;
}

bool QsiOld::loadCompatible(QsiHeader& headerOut, String path, unsigned long long sceneHash, bool force,
                            String* error)
{
    if (error)
        *error = "";
    loaded = false;
    header.iterations = 0;

    File file;
    if (!headerOut.read(path, file, error))
        return false;
    if (headerOut.sceneHash != sceneHash) {
        if (!force) {
            if (error)
                *error = String::format("QSI/scene hash mismatch: %llu/%llu.", headerOut.sceneHash, sceneHash);
            return false;
        }
        logWarning("Forcing-loading QSI hash %llu with scene hash %llu.", headerOut.sceneHash, sceneHash);
    }
    return loadRemainingData(file, headerOut, error);
}

bool QsiOld::loadRemainingData(File& file, QsiHeader const& fileHeader, String* error)
{
    if (error)
        *error = "";
    loaded = false;
    QsiBuffers::NewProduction& sums = buffers.newProduction;
    QsiBuffers::Production& p = buffers.production;
    std::uint64_t const w = fileHeader.xRes;
    std::uint64_t const h = fileHeader.yRes;
    std::uint32_t const filmW = sums.xyzSums.width != 0 ? sums.xyzSums.width - 1 : 0;
    std::uint32_t const filmH = sums.xyzSums.height != 0 ? sums.xyzSums.height - 1 : 0;
    // Every block is sized by the film: a file of another size, forced or
    // not, has nothing the film could hold.
    if (w != filmW || h != filmH || sums.luminance2x2.data == nullptr) {
        if (error)
            *error = String::format("QSI resolution mismatch: %u x %u / %u x %u.", fileHeader.xRes,
                                    fileHeader.yRes, filmW, filmH);
        return false;
    }
    auto failed = [&] { return fail(error, kUnreadableData); };

    unsigned long long const version = fileHeader.version;
    if (version >= kVersionHosts) {
        std::uint64_t const hosts = fileHeader.numHosts;
        // Refused before sizing the lists: the blocks cannot unpack to more
        // than the rest of the file inflates to.
        if (hosts * sizeof(unsigned long long) > qsiblock::bytesLeft(file) * qsiblock::kMaxInflation)
            return failed();
        if (!p.hostIds.create(hosts) || !p.hostSeconds.create(hosts))
            return failed();
        std::uint64_t const bytes = hosts * sizeof(unsigned long long);
        if (hosts > 0 && !qsiblock::read(file, p.hostIds.data, bytes))
            return failed();
        if (version >= kVersionHostSeconds) {
            if (hosts > 0 && !qsiblock::read(file, p.hostSeconds.data, bytes))
                return failed();
        } else {
            std::fill(p.hostSeconds.begin(), p.hostSeconds.end(), 0ull);
        }
    }

    std::memset(static_cast<void*>(sums.xyzSums.data), 0, bytesOf(sums.xyzSums));
    std::memset(static_cast<void*>(sums.luminance2x2.data), 0, bytesOf(sums.luminance2x2));
    if (!qsiblock::read(file, sums.xyzSums.data, bytesOf(sums.xyzSums)) ||
        !qsiblock::read(file, sums.luminance2x2.data, bytesOf(sums.luminance2x2)))
        return failed();

    std::size_t const guides = std::size_t(4) * w * h;
    if (p.albedoSums.width != 2 * w || p.albedoSums.height != 2 * h || p.normalSums.width != 2 * w ||
        p.normalSums.height != 2 * h)
        return failed();
    if (version >= kVersionGuideSums) {
        std::vector<half3> albedo(guides);
        std::vector<half4> normal(guides);
        if (!qsiblock::read(file, albedo.data(), guides * sizeof(half3)) ||
            !qsiblock::read(file, normal.data(), guides * sizeof(half4)))
            return failed();
        for (std::size_t i = 0; i < guides; ++i) {
            p.albedoSums.data[i] = float3{float(albedo[i].x), float(albedo[i].y), float(albedo[i].z)};
            p.normalSums.data[i] = float4{float(normal[i].x), float(normal[i].y), float(normal[i].z),
                                          float(normal[i].w)};
        }
    } else {
        // Older files have only the 8-bit guide images.
        std::memset(static_cast<void*>(p.albedoSums.data), 0, bytesOf(p.albedoSums));
        std::memset(static_cast<void*>(p.normalSums.data), 0, bytesOf(p.normalSums));
    }

    Vector2d<unsigned int, true>& counts = p.sampleCounts;
    if (counts.data == nullptr && !counts.create({std::uint32_t(w), std::uint32_t(h)}))
        return failed();
    if (counts.width != w || counts.height != h)
        return failed();
    float const factor = fileHeader.samplingFactor;
    // The render's check calls such a file damaged; a forced load must not
    // restore counts from it either.
    if (double(factor) > qsiblock::kMostSamplingFactor)
        return failed();
    if (factor == 0.0f) {
        std::fill(counts.data, counts.data + std::size_t(w) * h, static_cast<unsigned int>(fileHeader.iterations));
    } else {
        std::vector<std::uint16_t> row(w);
        for (std::uint32_t y = 0; y < h; ++y) {
            if (!qsiblock::read(file, row.data(), w * sizeof(std::uint16_t)))
                return failed();
            for (std::uint32_t x = 0; x < w; ++x)
                counts(x, y) = loadedCount(row[x], factor);
        }
    }

    bool const guideImages = (fileHeader.flags & kFlagGuideImages) != 0;
    if (guideImages) {
        QsiBuffers::Denoiser& d = buffers.denoiser;
        if (d.albedo.width != 2 * w || d.albedo.height != 2 * h || d.normal.width != 2 * w ||
            d.normal.height != 2 * h) {
            if (!d.create2x2({std::uint32_t(w), std::uint32_t(h)}))
                return failed();
        }
        if (version < kVersionGuideSums) {
            if (!qsiblock::read(file, d.albedo.data, bytesOf(d.albedo)) ||
                !qsiblock::read(file, d.normal.data, bytesOf(d.normal)))
                return failed();
        } else {
            // Nothing of a newer file fills them, and nothing reads them.
            std::memset(static_cast<void*>(d.albedo.data), 0, bytesOf(d.albedo));
            std::memset(static_cast<void*>(d.normal.data), 0, bytesOf(d.normal));
        }
    }

    loaded = true;
    static_cast<quelt_sdk::QsiHeader&>(header) = fileHeader;
    return true;
}

} // namespace tq::quelt
