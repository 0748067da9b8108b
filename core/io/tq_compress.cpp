#include "core/io/tq_compress.h"

#include "core/system/tq_logging.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace tq {

namespace {

using Bytes = ds::Vector<unsigned char>;

// No output buffer larger than this is tried.
constexpr unsigned long kGrowthLimit = 4294967294ul;

// Deflate cannot expand one packed byte into more than 1032 bytes (a 258-byte
// match coded in two bits), so this bounds what any stream of n bytes can
// unpack to. Capping the first attempt there means a wrong or hostile
// expected length can never make us allocate more than the data could hold.
constexpr unsigned long kMaxZlibRatio = 1032;

unsigned long maxUnpackedSize(unsigned long packedBytes)
{
    if (packedBytes > kGrowthLimit / kMaxZlibRatio)
        return kGrowthLimit;
    return packedBytes * kMaxZlibRatio;
}

struct HexTable {
    std::array<char, 512> digits{};
    constexpr HexTable()
    {
        char const* hex = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            digits[2 * b] = hex[b >> 4];
            digits[2 * b + 1] = hex[b & 15];
        }
    }
};
constexpr HexTable kHex;

// A vector of exactly n bytes (size and capacity n) holding a copy of p.
Bytes bytesOf(unsigned char const* p, unsigned long n)
{
    Bytes out;
    if (n == 0)
        return out;
    out.resize(n);
    std::memcpy(out.data(), p, n);
    return out;
}

} // namespace

Bytes encodeHex(unsigned char const* bytes, unsigned long n)
{
    Bytes out;
    if (!bytes || n == 0)
        return out;
    out.resize(2 * n);
    unsigned char* d = out.data();
    for (unsigned long i = 0; i < n; ++i) {
        d[2 * i] = static_cast<unsigned char>(kHex.digits[2 * bytes[i]]);
        d[2 * i + 1] = static_cast<unsigned char>(kHex.digits[2 * bytes[i] + 1]);
    }
    return out;
}

Bytes encodeHex(Bytes const& bytes)
{
    return encodeHex(bytes.data(), bytes.size());
}

Bytes decodeHex(unsigned char const* digits, unsigned long n)
{
    Bytes out;
    unsigned long const count = n / 2;
    if (!digits || count == 0)
        return out;
    out.resize(count);
    unsigned char* d = out.data();
    for (unsigned long i = 0; i < count; ++i) {
        unsigned const hi = static_cast<unsigned>(String::toHexDigit(static_cast<char>(digits[2 * i])));
        unsigned const lo = static_cast<unsigned>(String::toHexDigit(static_cast<char>(digits[2 * i + 1])));
        d[i] = static_cast<unsigned char>((16u * hi + lo) & 0xffu);
    }
    return out;
}

Bytes decodeHex(Bytes const& digits)
{
    return decodeHex(digits.data(), digits.size());
}

Bytes compress(unsigned char const* bytes, unsigned long n, bool hexOutput, Compression method)
{
    if (method != Compression::Zlib) {
        logError("Invalid compression specified (only zlib currently supported).");
        return Bytes();
    }
    uLongf packedSize = compressBound(n);
    Bytes packed;
    packed.resize(packedSize);
    // zlib wants a valid pointer even for an empty input.
    static unsigned char const kNothing = 0;
    if (compress2(packed.data(), &packedSize, bytes ? bytes : &kNothing, bytes ? n : 0, Z_DEFAULT_COMPRESSION) != Z_OK)
        return Bytes();
    if (hexOutput)
        return encodeHex(packed.data(), packedSize);
    return bytesOf(packed.data(), packedSize);
}

Bytes compress(Bytes const& bytes, bool hexOutput, Compression method)
{
    return compress(bytes.data(), bytes.size(), hexOutput, method);
}

Bytes decompress(unsigned char const* packedIn, unsigned long n, bool hexInput, unsigned long expectedLength)
{
    Bytes decoded;
    unsigned char const* packed = packedIn;
    unsigned long packedSize = n;
    if (hexInput) {
        decoded = decodeHex(packedIn, n);
        packed = decoded.data();
        packedSize = decoded.size();
    }
    if (!packed || packedSize == 0)
        return Bytes();

    unsigned long step = expectedLength != 0 ? expectedLength : packedSize;
    if (step == 0 || step > kGrowthLimit)
        return Bytes();
    step = std::min(step, maxUnpackedSize(packedSize));

    // Capacities step, 2 step, 3 step, 4 step, then doubling: a correct or
    // nearly correct expected length costs the same few attempts, and a far
    // too small one (a file can state any length) costs a logarithmic number
    // of attempts instead of one per step.
    unsigned long capacity = step;
    for (unsigned attempt = 1;; ++attempt) {
        Bytes out;
        out.resize(capacity);
        uLongf produced = capacity;
        int const rc = uncompress(out.data(), &produced, packed, packedSize);
        // Filled exactly (the expected length was right, the usual case), the
        // buffer is already the answer: no second array of the whole size to
        // fault in and copy into.
        if (rc == Z_OK && produced == capacity)
            return out;
        if (rc == Z_OK)
            return bytesOf(out.data(), produced);
        // Only "output too small" is worth another, larger try; corrupt or
        // truncated input fails the same way at every size.
        if (rc != Z_BUF_ERROR)
            return Bytes();
        unsigned long const grow = attempt < 4 ? step : capacity;
        if (capacity > kGrowthLimit - grow)
            return Bytes();
        capacity += grow;
    }
}

Bytes decompress(Bytes const& packed, bool hexInput, unsigned long expectedLength)
{
    return decompress(packed.data(), packed.size(), hexInput, expectedLength);
}

Bytes decompress(unsigned char const* text, unsigned long n, String& error, unsigned long expectedLength)
{
    error = String();
    auto invalid = [&error]() {
        error = String("invalid compressed byte array");
        return Bytes();
    };
    if (!text || n == 0 || text[0] == 0)
        return invalid();

    unsigned long dots[4] = {0, 0, 0, 0};
    int found = 0;
    for (unsigned long i = 0; i < n && found < 4; ++i) {
        if (text[i] == '.')
            dots[found++] = i;
    }
    if (found < 4)
        return invalid();

    auto field = [&](int k) {
        unsigned long const begin = dots[k] + 1;
        // A zero count would mean "up to the NUL" to String.
        if (dots[k + 1] == begin)
            return String();
        return String(reinterpret_cast<char const*>(text) + begin, dots[k + 1] - begin);
    };
    String const methodText = field(0);
    String const rawText = field(1);
    String const hexText = field(2);
    unsigned char method = 0;
    if (methodText.isEmpty() || !String::parse(methodText, method, String::Dec))
        return invalid();
    if (method < 1 || method > 3) {
        logError("Invalid compression strategy specified: %llu.", static_cast<unsigned long long>(method));
        return invalid();
    }
    if (method != static_cast<unsigned char>(Compression::Zlib)) {
        logError("Invalid compression specified (only zlib is currently supported).");
        return invalid();
    }
    unsigned long long rawLength = 0;
    unsigned long long hexLength = 0;
    if (rawText.isEmpty() || !String::parse(rawText, rawLength, String::Dec))
        return invalid();
    if (hexText.isEmpty() || !String::parse(hexText, hexLength, String::Dec))
        return invalid();
    unsigned long const digitsStart = dots[3] + 1;
    if (hexLength > n - digitsStart)
        return invalid();

    if (expectedLength != 0 && expectedLength != rawLength) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu",
                               static_cast<unsigned long long>(expectedLength), rawLength);
        return Bytes();
    }
    Bytes out = decompress(text + digitsStart, hexLength, true, rawLength);
    if (out.size() != rawLength) {
        error = String::format("decompressed length mismatch, expected %llu, found %llu", rawLength,
                               static_cast<unsigned long long>(out.size()));
        return Bytes();
    }
    return out;
}

Bytes decompress(String text, String& error, unsigned long expectedLength)
{
    return decompress(reinterpret_cast<unsigned char const*>(text.buf()), text.len(), error, expectedLength);
}

} // namespace tq
