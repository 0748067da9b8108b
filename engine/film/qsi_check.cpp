#include "engine/film/qsi_check.h"

#include "core/io/tq_file.h"
#include "engine/film/qsi_blocks.h"
#include "engine/film/qsi_header.h"
#include "quelt_sdk/scenefile/qsi_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace tq::quelt {

namespace {

// The solver counts its iterations in 32 bits, and each pixel's samples.
constexpr unsigned long long kMostIterations = 0xFFFFFFFFull;
// Damaged copies kept beside one name before no free name is sought.
constexpr int kMostDamagedCopies = 100;

using Bytes = unsigned __int128;

QsiCheck damaged(String reason)
{
    return {QsiCheck::State::Damaged, std::move(reason)};
}

// The header reader's reason ("wrong file ID.") as a clause.
String headerReason(String const& text)
{
    String const clause = text.endsWith(String(".")) ? text.left(text.len() - 1) : text;
    return String("its header: ") + clause;
}

// Steps over the body's blocks in file order, each of the size the header
// promises; the first that is not there says why.
class BodyWalk {
public:
    explicit BodyWalk(File& file) : m_file(file) {}

    bool step(Bytes bytes, char const* what)
    {
        if (qsiblock::bytesLeft(m_file) == 0)
            return missing(what);
        if (bytes > Bytes(~0ull))
            return broken(what);
        switch (qsiblock::skip(m_file, static_cast<unsigned long long>(bytes))) {
        case qsiblock::Step::Whole: return true;
        case qsiblock::Step::Cut: return cut(what);
        case qsiblock::Step::Damaged: break;
        }
        return broken(what);
    }

    // Reads the block instead of stepping over it.
    bool read(void* target, unsigned long long bytes, char const* what)
    {
        if (qsiblock::bytesLeft(m_file) == 0)
            return missing(what);
        if (!qsiblock::read(m_file, target, bytes))
            return broken(what);
        return true;
    }

    String const& reason() const { return m_reason; }

private:
    bool missing(char const* what)
    {
        m_reason = String::format("it ends before its %s block", what);
        return false;
    }
    bool cut(char const* what)
    {
        m_reason = String::format("it ends inside its %s block", what);
        return false;
    }
    bool broken(char const* what)
    {
        m_reason = String::format("its %s block is damaged", what);
        return false;
    }

    File& m_file;
    String m_reason;
};

// The blocks of the body in file order, as the film's save writes them for
// each version.
bool walkBody(File& file, quelt_sdk::QsiHeader const& h, String& reason)
{
    BodyWalk walk(file);
    auto done = [&](bool ok) {
        reason = walk.reason();
        return ok;
    };
    Bytes const w = h.xRes;
    Bytes const hgt = h.yRes;
    Bytes const subPixels = 4 * w * hgt;

    if (h.version >= qsiblock::kVersionHosts && h.numHosts > 0) {
        unsigned long long const listBytes = static_cast<unsigned long long>(h.numHosts) * 8;
        if (!walk.step(listBytes, "host list"))
            return done(false);
        if (h.version >= qsiblock::kVersionHostSeconds) {
            // Unpacked: the framing has bounded it by the file's own bytes.
            std::vector<unsigned long long> seconds(h.numHosts);
            if (!walk.read(seconds.data(), listBytes, "host seconds"))
                return done(false);
            auto const now = static_cast<unsigned long long>(std::time(nullptr));
            for (unsigned long long s : seconds) {
                if (s > now) {
                    reason = String::format("it claims a render of %llu seconds, more than the clock has counted",
                                            s);
                    return false;
                }
            }
        }
    }
    if (!walk.step((w + 1) * (hgt + 1) * 12, "colour sums") ||
        !walk.step((2 * w + 1) * (2 * hgt + 1) * 4, "luminance sums"))
        return done(false);
    if (h.version >= qsiblock::kVersionGuideSums &&
        (!walk.step(subPixels * 6, "albedo sums") || !walk.step(subPixels * 8, "normal sums")))
        return done(false);
    if (h.samplingFactor != 0.0f) {
        // Each row is a block of its own: a damaged file runs out of bytes
        // long before a huge height runs out of rows.
        for (std::uint32_t y = 0; y < h.yRes; ++y)
            if (!walk.step(w * 2, "sample-count row"))
                return done(false);
    }
    if (h.version < qsiblock::kVersionGuideSums && (h.flags & qsiblock::kFlagGuideImages) != 0 &&
        (!walk.step(subPixels * 3, "denoiser albedo") || !walk.step(subPixels * 3, "denoiser normal")))
        return done(false);
    unsigned long long const trailing = qsiblock::bytesLeft(file);
    if (trailing != 0) {
        reason = String::format("%llu bytes follow its last block", trailing);
        return false;
    }
    return true;
}

} // namespace

QsiCheck checkQsi(String const& path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(path.buf(), &status) != 0)
        return {};
    // A pipe would block the read, a device never end it.
    if (!S_ISREG(status.st_mode))
        return damaged(S_ISDIR(status.st_mode) ? String("it is a folder") : String("it is not a regular file"));
    if (status.st_size == 0)
        return damaged(String("it is empty"));

    quelt_sdk::QsiHeader header;
    File file;
    String error;
    if (!header.read(path, file, &error))
        return damaged(headerReason(error));
    if (header.version > kQsiWriteVersion)
        return damaged(String::format("it claims version %llu, newer than this program writes (%llu)",
                                      header.version, kQsiWriteVersion));
    if (header.iterations > kMostIterations)
        return damaged(String::format("it claims %llu iterations, more than a render counts (%llu)",
                                      header.iterations, kMostIterations));
    if (double(header.samplingFactor) > qsiblock::kMostSamplingFactor)
        return damaged(String::format("its sample counts are scaled by %g, past what a pixel counts",
                                      double(header.samplingFactor)));
    if (header.xRes == 0 || header.yRes == 0)
        return damaged(String::format("it holds a film of %u x %u pixels", header.xRes, header.yRes));
    String reason;
    if (!walkBody(file, header, reason))
        return damaged(reason);
    return {QsiCheck::State::Readable, String()};
}

String keepDamagedQsi(String const& path, String& error)
{
    char buffer[256] = {};
    for (int copy = 1; copy <= kMostDamagedCopies; ++copy) {
        String const kept = copy == 1 ? path + ".damaged" : path + String::format(".damaged-%d", copy);
        struct stat status = {};
        if (::lstat(kept.buf(), &status) == 0)
            continue;
        if (errno == ENOENT && std::rename(path.buf(), kept.buf()) == 0)
            return kept;
        error = String(strerror_r(errno, buffer, sizeof buffer));
        return String();
    }
    error = String::format("%d damaged copies are beside it already", kMostDamagedCopies);
    return String();
}

} // namespace tq::quelt
