#pragma once

// tq::File: the buffered file of the system. One object opens one file for
// reading or writing, in a text or a binary format, and offers typed writes
// and reads, a position and a last-error text instead of exceptions.
//
// Binary files are little-endian with IEEE 754 values; a string is a 64-bit
// byte count followed by its bytes; byte arrays travel as compressed blocks:
//   "." method "." raw length "." packed length "." packed bytes
// with 8-byte lengths in the binary form and decimal lengths and hex digits
// in the text form.
//
// Copies of a File share one open file, position and error text. A File is
// used by one thread at a time.

#include "core/containers/tq_bufref.h"
#include "core/io/tq_compress.h"
#include "core/tq_export.h"
#include "core/math/tq_math_color.h"
#include "core/math/tq_math_mat.h"
#include "core/math/tq_math_quat.h"
#include "core/math/tq_math_vec.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringio.h"
#include "core/containers/tq_vector.h"

#include <cstdint>

namespace tq {

namespace impl {
class File;
} // namespace impl

class TQ_API File : public RefersTo<RefCounted> {
public:
    enum class Mode : uint32_t {
        Read = 0,     // an existing file
        Write = 1,    // create or truncate; values as text or binary by the format
        WriteRaw = 2, // create or truncate; binary whatever the format, strings without count
    };
    enum class Format : uint32_t {
        Text = 0,
        Binary = 1,
    };

    File();
    ~File() override;
    File(File const&) noexcept = default;
    File& operator=(File const&) noexcept = default;

    // Closes any open file first. A missing file leaves the error text empty.
    bool open(String path, Mode mode, Format format);
    // Writes (File::Mode::Write) to a descriptor open for writing, which the
    // file takes over and closes: for a file made by a caller that must not
    // be looked up by its name again.
    bool openDescriptor(int fd, Format format);
    bool close();
    // Writes the buffer out (write modes) or drops the read window (read mode).
    bool flush();

    unsigned long long len() const;
    unsigned long long pos() const;
    bool eof() const;
    // Absolute; the new position, 0 on failure.
    long long seek(long long offset);
    // Relative to pos(); the new position, 0 on failure.
    long long skip(long long offset);
    // The next byte without consuming it; 0 on failure.
    unsigned char peek();

    Format format() const;
    bool ok() const;
    String error() const;
    // The system's words for why the last write, flush or close failed ("No
    // space left on device"); empty while none did.
    String systemReason() const;

    // Formatted text, written as write(String) writes it.
    bool print(char const* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool printLn(char const* fmt, ...) __attribute__((format(printf, 2, 3)));

    // ---- Values ------------------------------------------------------------
    bool write(String const& v);
    bool write(StringIO const& v);
    bool write(char const* v);
    bool write(char v);
    bool write(bool v);
    bool write(signed char v);
    bool write(unsigned char v);
    bool write(short v);
    bool write(int v);
    bool write(long long v);
    bool write(unsigned short v);
    bool write(unsigned int v);
    bool write(unsigned long long v);
    // long is 64-bit here but a distinct type: these make uint64_t and size_t
    // arguments unambiguous.
    bool write(long v) { return write(static_cast<long long>(v)); }
    bool write(unsigned long v) { return write(static_cast<unsigned long long>(v)); }
    bool write(float v);
    bool write(double v);

    bool write(math::VecT<2, double> const& v);
    bool write(math::VecT<3, double> const& v);
    bool write(math::VecT<4, double> const& v);
    bool write(math::PosT<2, double> const& v);
    bool write(math::PosT<3, double> const& v);
    bool write(math::QuatT<double> const& v);
    bool write(math::RgbaT<double> const& v);
    bool write(math::MatT<3, double> const& v);
    bool write(math::MatT<4, double> const& v);

    // n bytes as a compressed block, or raw with Compression::None.
    bool write(void const* data, unsigned long long n, Compression compression);
    bool write(ds::Vector<unsigned char> const& bytes, Compression compression);
    // A typed array: one-byte components as a compressed block (or raw), wider
    // ones as raw components (binary) or blank-separated text.
    bool write(BufRef buffer, bool compressed);

    // ---- Reading -------------------------------------------------------------
    // The whole file as text, up to its first NUL byte (text format only).
    String read();
    bool read(String& v);
    bool read(StringIO& v);
    bool read(char& v);
    bool read(bool& v);
    bool read(signed char& v);
    bool read(unsigned char& v);
    bool read(short& v);
    bool read(int& v);
    bool read(long long& v);
    bool read(unsigned short& v);
    bool read(unsigned int& v);
    bool read(unsigned long long& v);
    bool read(long& v);
    bool read(unsigned long& v);
    bool read(float& v);
    bool read(double& v);

    bool read(math::VecT<2, double>& v);
    bool read(math::VecT<3, double>& v);
    bool read(math::VecT<4, double>& v);
    bool read(math::PosT<2, double>& v);
    bool read(math::PosT<3, double>& v);
    bool read(math::QuatT<double>& v);
    bool read(math::RgbaT<double>& v);
    bool read(math::MatT<3, double>& v);
    bool read(math::MatT<4, double>& v);

    bool read(ds::Vector<unsigned char>& bytes, Compression compression);
    bool read(BufRef& buffer);

    // ---- Stream-style forms (results dropped) -------------------------------------
    // The file type is a template parameter so the constraints are checked
    // where the operators are used, once File is complete: a constraint on
    // the incomplete class itself is not portable C++.
    template <class T, class F = File>
        requires requires(F& f, T const& v) { f.write(v); }
    File& operator<<(T const& v)
    {
        write(v);
        return *this;
    }
    File& operator<<(BufRef buffer)
    {
        write(buffer, true);
        return *this;
    }

    template <class T, class F = File>
        requires requires(F& f, T& v) { f.read(v); }
    File& operator>>(T& v)
    {
        read(v);
        return *this;
    }

    // ---- Compressed blocks held in memory (binary form) -----------------------
    // Parses the 21-byte header at p (the caller supplies at least 21 bytes);
    // payload then points just past it.
    static bool decodeRawFileBlock(unsigned char const* p, Compression& method, unsigned long long& packedLength,
                                   unsigned long long& rawLength, unsigned char*& payload);
    // As decodeRawFileBlock, and the vector must hold exactly one block.
    static bool decodeRawFileData(ds::Vector<unsigned char> const& data, Compression& method,
                                  unsigned long long& packedLength, unsigned long long& rawLength,
                                  unsigned char*& payload);

private:
    impl::File* file() const noexcept;
};

} // namespace tq
