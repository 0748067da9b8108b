// Values in files: the text forms of Mode::Write with Format::Text, the
// little-endian binary forms otherwise, and compressed blocks.

#include "core/io/tq_file_impl.h"

#include <cstring>
#include <memory>

namespace tq {

// Moves values between memory and a file, with the handle's overloads passing each call on to the
// shared impl::File. Values follow one another at its one file position, so binary data must be
// read back in the order and with the types it was written. A text-mode write turns numbers into
// characters with nothing between values, while a binary string starts with a 64-bit count that
// tells the reader where it ends. Compressed blocks start with a dotted prefix holding both
// lengths, which readBlock checks before it allocates. The last two functions decode that prefix
// from memory instead of a stream.
static_assert(sizeof(double) == 8 && sizeof(float) == 4 && sizeof(long long) == 8,
              "the binary encoding assumes IEEE 754 binary32/binary64 and 64-bit long long");

namespace impl {

namespace {

// Deflate cannot unpack one byte into more than 1032, so a block claiming a
// larger raw length is corrupt; refusing it keeps a malformed file from
// driving a huge allocation.
constexpr unsigned long long kMaxZlibRatio = 1032;

// The math text form: every component as a double, one blank between them.
template <class M>
tq::String mathText(M const& v)
{
    // M has to be nothing but doubles, since its size gives the component count and its memory is
    // walked as an array: a 24-byte vector gives n = 3.
    constexpr std::size_t n = sizeof(M) / sizeof(double);
    double const* c = reinterpret_cast<double const*>(&v);
    // The first component stays outside the loop so that no blank leads or trails the text: three
    // components get two blanks.
    tq::String text = tq::String::format(c[0]);
    for (std::size_t i = 1; i < n; ++i)
        text = text + " " + tq::String::format(c[i]);
    return text;
}

} // namespace

// Adds no count and no separator, so two numbers written in a row run together: 1 and then 2 leave
// "12". Whatever divides them is the caller's to write.
bool File::writeNumberText(tq::String const& text)
{
    return checkWrite() && writeInternal(text.buf(), text.len());
}

// In binary mode the count goes first because the bytes have no end mark, and readCountedString
// depends on it. An empty string there still takes 8 bytes, the zero count. Text mode stores the
// bytes alone, so the border between two strings is lost.
bool File::writeString(char const* text, unsigned long long n)
{
    if (!checkWrite())
        return false;
    if (binaryWrite()) {
        unsigned long long const count = n;
        if (!writeInternal(&count, sizeof count))
            return false;
    }
    return writeInternal(text, n);
}

template <class M>
bool File::writeMath(M const& v)
{
    if (!checkWrite())
        return false;
    // Guards the division and the cast below: a size that is not a whole number of doubles would
    // lose its tail.
    static_assert(sizeof(M) % sizeof(double) == 0);
    if (!binaryWrite())
        return writeNumberText(mathText(v));
    // The binary form is the components back to back with no count or type mark, so three doubles
    // take 24 bytes and the reader must ask for the same type.
    double const* c = reinterpret_cast<double const*>(&v);
    for (std::size_t i = 0; i < sizeof(M) / sizeof(double); ++i) {
        if (!writeInternal(&c[i], sizeof(double)))
            return false;
    }
    return true;
}

template <class M>
bool File::readMath(M& v, char const* message)
{
    if (!stream) {
        setError("File not successfully opened, cannot read.");
        return false;
    }
    // Only the binary form can be read back. The message comes from the caller because it names
    // the overload, and nothing has been consumed when it is set.
    if (!binaryRead()) {
        setError(message);
        return false;
    }
    double* c = reinterpret_cast<double*>(&v);
    for (std::size_t i = 0; i < sizeof(M) / sizeof(double); ++i) {
        // Each component lands in a local first, so a failed read leaves that component of v as it
        // was. The components before it have already been replaced.
        double component;
        if (!readInternal(&component, sizeof component))
            return false;
        c[i] = component;
    }
    return true;
}

// Reads what writeString writes in binary mode. The count is handed back too, because the text
// alone cannot tell an empty string from one whose first byte is NUL, and read(StringIO&) acts on
// the difference.
bool File::readCountedString(tq::String& v, unsigned long long& count)
{
    count = 0;
    if (!readInternal(&count, sizeof count))
        return false;
    if (count == 0) {
        v = tq::String();
        return true;
    }
    // The count comes from the file: check it against the file before it
    // sizes an allocation.
    if (count > remaining()) {
        setError("Attempted to read beyond file size.");
        return false;
    }
    // The extra byte holds the NUL that ends the text. count + 1 cannot wrap to zero, since the
    // check above bounds count by the bytes left in the file.
    std::unique_ptr<char[]> bytes(new char[count + 1]);
    if (!readInternal(bytes.get(), count))
        return false;
    bytes[count] = '\0';
    v = tq::String(bytes.get());
    return true;
}

// In text mode 300 raw and 120 packed give ".1.300.120.". In binary mode each length takes 8
// bytes, so the prefix is 3 + 8 + 1 + 8 + 1 = 21 bytes, the size decodeRawFileData counts on.
// Changing the layout means changing readLengthPrefixes and decodeRawFileBlock with it.
bool File::writeLengthPrefixes(unsigned long long raw, unsigned long long packed)
{
    auto put = [this](char c) { return checkWrite() && writeInternal(&c, 1); };
    auto putLength = [this](unsigned long long n) {
        if (textWrite())
            return writeNumberText(tq::String::format(n, tq::String::Dec));
        return checkWrite() && writeInternal(&n, sizeof n);
    };
    return put('.') && put('1') && put('.') && putLength(raw) && put('.') && putLength(packed) && put('.');
}

// On success the position is on the first packed byte. A mismatch has already consumed the
// characters it looked at and sets no error text of its own; readBlock sets one.
bool File::readLengthPrefixes(unsigned long long& raw, unsigned long long& packed)
{
    raw = 0;
    packed = 0;
    if (!checkRead())
        return false;
    auto expect = [this](char wanted) {
        char c = 0;
        return readInternal(&c, 1) && c == wanted;
    };
    if (!expect('.') || !expect('1') || !expect('.'))
        return false;
    if (binaryRead()) {
        unsigned long long r = 0;
        unsigned long long p = 0;
        if (!readInternal(&r, sizeof r))
            return false;
        raw = r;
        if (!expect('.'))
            return false;
        if (!readInternal(&p, sizeof p))
            return false;
        packed = p;
        return expect('.');
    }
    // Consumes the closing dot along with the digits, which is why no expect('.') follows in the
    // text form. An empty field or a 33rd character before the dot fails, so a missing dot cannot
    // make the loop run through the rest of the file.
    auto readField = [this](unsigned long long& value) {
        char text[34] = {};
        int n = 0;
        for (;;) {
            char c = 0;
            if (!readInternal(&c, 1))
                return false;
            if (c == '.')
                break;
            if (n == 32)
                return false;
            text[n++] = c;
        }
        if (n == 0)
            return false;
        unsigned long long parsed = 0;
        if (!tq::String::parse(tq::String(text, static_cast<unsigned long>(n)), parsed, tq::String::Dec))
            return false;
        value = parsed;
        return true;
    };
    return readField(raw) && readField(packed);
}

bool File::writeBlock(void const* data, unsigned long long n, Compression compression)
{
    if (!checkWrite())
        return false;
    // Uncompressed bytes get no prefix and no length, so the reader has to know how many to ask
    // for.
    if (compression == Compression::None)
        return writeInternal(data, n);
    // An empty block is still written, as a prefix with two zero lengths, so that readBlock finds
    // a block there. Null data counts as empty whatever n says.
    if (!data || n == 0)
        return writeLengthPrefixes(0, 0);
    ds::Vector<unsigned char> const packed =
        compress(static_cast<unsigned char const*>(data), n, textWrite(), compression);
    if (packed.size() == 0) {
        setError("Compression failed.");
        return false;
    }
    return writeLengthPrefixes(n, packed.size()) && writeInternal(packed.data(), packed.size());
}

bool File::readBlock(ds::Vector<unsigned char>& bytes, Compression compression)
{
    if (!checkRead())
        return false;
    if (compression == Compression::None) {
        // With no prefix to consult, the vector gives the size: a sized one is filled exactly, and
        // an empty one is first sized to the length of the whole file, not to what is left after
        // the current position.
        if (bytes.size() == 0)
            bytes.resize(length);
        return readInternal(bytes.data(), bytes.size());
    }
    bytes.clear();
    unsigned long long raw = 0;
    unsigned long long packed = 0;
    if (!readLengthPrefixes(raw, packed)) {
        setError("Failed to read un/compressed length.");
        return false;
    }
    // The empty block is a success. The vector was cleared above, so the caller sees a size of
    // zero.
    if (packed == 0)
        return true;
    if (packed > remaining()) {
        setError("Attempted to read beyond file size.");
        return false;
    }
    bool const hex = mode == tq::File::Mode::Read && format == tq::File::Format::Text;
    // Two hex digits hold one byte, so the ratio test needs half the stored length in text mode:
    // 10 stored characters are 5 packed bytes and allow 5 * 1032 = 5160 raw bytes, where 10 binary
    // bytes allow 10320.
    unsigned long long const packedBytes = hex ? packed / 2 : packed;
    if (raw > kMaxZlibRatio * packedBytes) {
        setError(tq::String::format("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                                packed, raw));
        return false;
    }
    ds::Vector<unsigned char> stored;
    stored.resize(packed);
    if (!readInternal(stored.data(), packed)) {
        setError("Failed to read compressed buffer.");
        return false;
    }
    bytes = decompress(stored.data(), packed, hex, raw);
    // An empty result can stand for failure here because the empty block has already returned
    // above.
    if (bytes.size() == 0) {
        setError(tq::String::format("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                                packed, raw));
        return false;
    }
    return true;
}

} // namespace impl

// ---- The handle ------------------------------------------------------------------

bool File::write(String const& v)
{
    return file()->writeString(v.buf(), v.len());
}

bool File::write(StringIO const& v)
{
    return file()->writeString(v.buf(), std::strlen(v.buf()));
}

// A null pointer is written as an empty string: no bytes in text mode, a zero count in binary
// mode.
bool File::write(char const* v)
{
    return file()->writeString(v ? v : "", v ? std::strlen(v) : 0);
}

// A char is written as one byte in both formats, while signed char and unsigned char count as
// numbers: in text mode 'A' stays "A", but the signed char 65 becomes "65".
bool File::write(char v)
{
    return file()->writeScalar(v);
}

bool File::write(bool v)
{
    if (file()->textWrite())
        return file()->writeNumberText(String(v));
    // The explicit byte fixes the stored size at one and the values at 0 and 1, independent of how
    // the platform lays out bool.
    unsigned char const byte = v ? 1 : 0;
    return file()->writeScalar(byte);
}

namespace {

template <class T>
bool writeInteger(impl::File* f, T v)
{
    // In the raw form the argument's type decides the layout: a short takes 2 bytes, a long long
    // 8. Changing a variable's type at a call therefore changes the file.
    if (f->textWrite())
        return f->writeNumberText(String::format(v, String::Dec));
    return f->writeScalar(v);
}

template <class T>
bool writeReal(impl::File* f, T v)
{
    if (f->textWrite())
        return f->writeNumberText(String::format(v));
    return f->writeScalar(v);
}

} // namespace

bool File::write(signed char v) { return writeInteger(file(), v); }
bool File::write(unsigned char v) { return writeInteger(file(), v); }
bool File::write(short v) { return writeInteger(file(), v); }
bool File::write(int v) { return writeInteger(file(), v); }
bool File::write(long long v) { return writeInteger(file(), v); }
bool File::write(unsigned short v) { return writeInteger(file(), v); }
bool File::write(unsigned int v) { return writeInteger(file(), v); }
bool File::write(unsigned long long v) { return writeInteger(file(), v); }
bool File::write(float v) { return writeReal(file(), v); }
bool File::write(double v) { return writeReal(file(), v); }

// writeMath and readMath have their bodies in this source, not in the header, so a further math
// type gets its overloads here.
bool File::write(math::VecT<2, double> const& v) { return file()->writeMath(v); }
bool File::write(math::VecT<3, double> const& v) { return file()->writeMath(v); }
bool File::write(math::VecT<4, double> const& v) { return file()->writeMath(v); }
bool File::write(math::PosT<2, double> const& v) { return file()->writeMath(v); }
bool File::write(math::PosT<3, double> const& v) { return file()->writeMath(v); }
bool File::write(math::QuatT<double> const& v) { return file()->writeMath(v); }
bool File::write(math::RgbaT<double> const& v) { return file()->writeMath(v); }
bool File::write(math::MatT<3, double> const& v) { return file()->writeMath(v); }
bool File::write(math::MatT<4, double> const& v) { return file()->writeMath(v); }

bool File::write(void const* data, unsigned long long n, Compression compression)
{
    return file()->writeBlock(data, n, compression);
}

bool File::write(ds::Vector<unsigned char> const& bytes, Compression compression)
{
    return file()->writeBlock(bytes.data(), bytes.size(), compression);
}

bool File::read(String& v)
{
    impl::File* f = file();
    if (!f->checkRead())
        return false;
    // Text carries no counts, so the string takes everything readAll returns, and an empty result
    // is reported as false. In binary mode an empty string is a success.
    if (f->format == Format::Text) {
        v = f->readAll();
        return !v.isEmpty();
    }
    unsigned long long count = 0;
    return f->readCountedString(v, count);
}

bool File::read(StringIO& v)
{
    impl::File* f = file();
    if (!f->checkRead())
        return false;
    if (f->format == Format::Text) {
        v = f->readAll();
        return !v.isEmpty();
    }
    String text;
    unsigned long long count = 0;
    if (!f->readCountedString(text, count))
        return false;
    // An empty string replaces the buffer's text; any other is appended.
    if (count == 0)
        v.clear();
    else
        v << text;
    return true;
}

// These overloads parse no digits: readScalar takes sizeof(v) raw bytes, and v keeps its old value
// when the read fails.
bool File::read(char& v) { return file()->readScalar(v); }
bool File::read(signed char& v) { return file()->readScalar(v); }
bool File::read(unsigned char& v) { return file()->readScalar(v); }
bool File::read(short& v) { return file()->readScalar(v); }
bool File::read(int& v) { return file()->readScalar(v); }
bool File::read(long long& v) { return file()->readScalar(v); }
bool File::read(unsigned short& v) { return file()->readScalar(v); }
bool File::read(unsigned int& v) { return file()->readScalar(v); }
bool File::read(unsigned long long& v) { return file()->readScalar(v); }
// long differs in width between platforms, so this matches a stored long long only where long has
// 8 bytes.
bool File::read(long& v) { return file()->readScalar(v); }
bool File::read(unsigned long& v) { return file()->readScalar(v); }
bool File::read(float& v) { return file()->readScalar(v); }
bool File::read(double& v) { return file()->readScalar(v); }

bool File::read(bool& v)
{
    unsigned char byte = 0;
    if (!file()->readScalar(byte))
        return false;
    v = byte != 0;
    return true;
}

bool File::read(math::VecT<2, double>& v) { return file()->readMath(v, "read(Vec2&) not supported in text mode."); }
bool File::read(math::VecT<3, double>& v) { return file()->readMath(v, "read(Vec3&) not supported in text mode."); }
bool File::read(math::VecT<4, double>& v) { return file()->readMath(v, "read(Vec4&) not supported in text mode."); }
bool File::read(math::PosT<2, double>& v) { return file()->readMath(v, "read(Pos2&) not supported in text mode."); }
bool File::read(math::PosT<3, double>& v) { return file()->readMath(v, "read(Pos3&) not supported in text mode."); }
bool File::read(math::QuatT<double>& v) { return file()->readMath(v, "read(Quat&) not supported in text mode."); }
bool File::read(math::RgbaT<double>& v) { return file()->readMath(v, "read(Rgba&) not supported in text mode."); }
bool File::read(math::MatT<3, double>& v) { return file()->readMath(v, "read(Mat3&) not supported in text mode."); }
bool File::read(math::MatT<4, double>& v) { return file()->readMath(v, "read(Mat4&) not supported in text mode."); }

bool File::read(ds::Vector<unsigned char>& bytes, Compression compression)
{
    return file()->readBlock(bytes, compression);
}

// ---- Compressed blocks held in memory ------------------------------------------------

bool File::decodeRawFileBlock(unsigned char const* p, Compression& method, unsigned long long& packedLength,
                              unsigned long long& rawLength, unsigned char*& payload)
{
    // Copies no payload: the pointer handed back leads into the caller's memory and is valid only
    // as long as that is. No size is passed in, so p must have 21 readable bytes. The outputs fill
    // up as parsing goes on, so after a false return only payload is sure to be null.
    method = Compression::None;
    packedLength = 0;
    rawLength = 0;
    payload = nullptr;
    if (!p || p[0] != '.')
        return false;
    // The unsigned cast wraps characters below '0' to large values, so one comparison refuses both
    // sides: '/' gives 255 and '4' gives 4.
    unsigned char const digit = static_cast<unsigned char>(p[1] - '0');
    if (digit > 3)
        return false;
    method = static_cast<Compression>(digit);
    if (p[2] != '.')
        return false;
    // The lengths sit at offsets 3 and 12, which cannot both be 8-byte aligned, so memcpy reads
    // them. The raw length comes first, as writeLengthPrefixes puts it.
    std::memcpy(&rawLength, p + 3, sizeof rawLength);
    if (p[11] != '.')
        return false;
    std::memcpy(&packedLength, p + 12, sizeof packedLength);
    if (p[20] != '.')
        return false;
    payload = const_cast<unsigned char*>(p + 21);
    return true;
}

bool File::decodeRawFileData(ds::Vector<unsigned char> const& data, Compression& method,
                             unsigned long long& packedLength, unsigned long long& rawLength,
                             unsigned char*& payload)
{
    method = Compression::None;
    packedLength = 0;
    rawLength = 0;
    payload = nullptr;
    // Keeps decodeRawFileBlock from reading past the end, and the subtraction below from wrapping.
    if (data.size() < 21)
        return false;
    if (!decodeRawFileBlock(data.data(), method, packedLength, rawLength, payload))
        return false;
    // The vector must hold one block and nothing more: a packed length of 100 needs exactly 121
    // bytes. On a mismatch the outputs stay filled although the result is false.
    return packedLength == data.size() - 21;
}

} // namespace tq
