/*
 * Reads or steps over one compressed block at the file's current position. Both paths check the
 * framing first and go on only when it is whole. Once read, the framing stays consumed whatever
 * the verdict, so a failed call cannot simply be repeated.
 */
#include "engine/film/qsi_blocks.h"

#include "core/io/tq_compress.h"

#include <cstring>

namespace tq::quelt::qsiblock {

namespace {

// The framing of the next block, checked: zlib, the stated length the
// expected one, the packed length inside the file and within what zlib
// could inflate to it.
Step readFraming(File& file, unsigned long long bytes, unsigned long long& packed)
{
    ds::Vector<unsigned char> framing;
    framing.resize(kFraming);
    if (bytesLeft(file) < kFraming)
        return Step::Cut;
    if (!file.read(framing, Compression::None))
        return Step::Damaged;
    Compression method = Compression::None;
    unsigned long long raw = 0;
    unsigned char* payload = nullptr;
    // Dividing avoids the overflow that packed * 1032 could cause. It rounds down: 2 packed bytes
    // pass for up to 3095 raw ones, and 3096 is refused.
    if (!File::decodeRawFileBlock(framing.data(), method, packed, raw, payload) || method != Compression::Zlib ||
        raw != bytes || packed == 0 || raw / kMaxInflation > packed)
        return Step::Damaged;
    return packed <= bytesLeft(file) ? Step::Whole : Step::Cut;
}

} // namespace

unsigned long long bytesLeft(File const& file)
{
    // The unsigned difference would wrap to a huge count if the position were past the end.
    return file.pos() < file.len() ? file.len() - file.pos() : 0;
}

bool read(File& file, void* target, unsigned long long bytes)
{
    unsigned long long packed = 0;
    if (readFraming(file, bytes, packed) != Step::Whole)
        return false;
    ds::Vector<unsigned char> stored;
    stored.resize(packed);
    if (!file.read(stored, Compression::None))
        return false;
    ds::Vector<unsigned char> const inflated = decompress(stored.data(), packed, false, bytes);
    // A shorter result would make the copy below read past its end.
    if (inflated.size() != bytes)
        return false;
    std::memcpy(target, inflated.data(), bytes);
    return true;
}

Step skip(File& file, unsigned long long bytes)
{
    unsigned long long packed = 0;
    Step const found = readFraming(file, bytes, packed);
    if (found != Step::Whole)
        return found;
    // Taken before the skip moves the position, because the result is compared as an absolute
    // offset.
    unsigned long long const end = file.pos() + packed;
    return file.skip(static_cast<long long>(packed)) == static_cast<long long>(end) ? Step::Whole : Step::Cut;
}

} // namespace tq::quelt::qsiblock
