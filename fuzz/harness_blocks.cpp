// Compressed blocks and zlib streams unpacked from memory: the raw zlib and
// hex forms, the text form of a block, and the binary block header. No
// unpacked result may be larger than deflate can make of the bytes given.

#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"

#include "core/io/tq_compress.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"

namespace quelt_fuzz::blocks {

namespace {

// Deflate never expands by more than about 1032 to 1; the hex forms spend two
// digits a byte. A little room for the framing.
constexpr unsigned long long kMaxRatio = 1032;

unsigned long long bound(size_t size)
{
    return kMaxRatio * size + 64;
}

} // namespace

int fuzzOne(uint8_t const* data, size_t size)
{
    LogCount const log;
    // The first two bytes, when there, are the length the caller expects: the
    // readers must cope with any guess, too small, too large or none.
    unsigned long expected = 0;
    if (size >= 2)
        expected = static_cast<unsigned long>(data[0]) | static_cast<unsigned long>(data[1]) << 8;

    for (unsigned long const guess : {0ul, expected}) {
        tq::ds::Vector<unsigned char> const raw = tq::decompress(data, size, false, guess);
        QUELT_FUZZ_CHECK("blocks", raw.size() <= bound(size));
        tq::ds::Vector<unsigned char> const hex = tq::decompress(data, size, true, guess);
        QUELT_FUZZ_CHECK("blocks", hex.size() <= bound(size / 2));

        tq::String error;
        tq::ds::Vector<unsigned char> const text = tq::decompress(data, size, error, guess);
        QUELT_FUZZ_CHECK("blocks", text.size() <= bound(size / 2));
        QUELT_FUZZ_CHECK("blocks", error.isEmpty() || text.empty());
        QUELT_FUZZ_CHECK("blocks", guess == 0 || !error.isEmpty() || text.size() == guess);
    }

    tq::ds::Vector<unsigned char> block;
    for (size_t i = 0; i < size; ++i)
        block.push_back(data[i]);
    tq::Compression method = tq::Compression::None;
    unsigned long long packed = 0;
    unsigned long long rawLength = 0;
    unsigned char* payload = nullptr;
    if (tq::File::decodeRawFileData(block, method, packed, rawLength, payload)) {
        QUELT_FUZZ_CHECK("blocks", payload == block.data() + 21);
        QUELT_FUZZ_CHECK("blocks", packed == size - 21);
    }
    return 0;
}

} // namespace quelt_fuzz::blocks
