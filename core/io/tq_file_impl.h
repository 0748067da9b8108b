#pragma once

// Internal: the implementation object behind tq::File, shared by the sources
// of the file family (streams, binary values and blocks, typed buffers).

#include "core/io/tq_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tq::impl {

class File : public RefCounted {
public:
    // The buffer never grows past this: a larger file is read in windows of
    // it, and a larger write goes to the system directly.
    static constexpr unsigned long long kBufferSize = 1048576;
    // The smallest buffer made: a file of a few bytes gets a page, not a
    // megabyte nobody reads.
    static constexpr unsigned long long kMinBufferSize = 4096;

    // The buffer is scratch: a byte of it is read only between the read
    // window's ends or below the write cursor, where it was put first, so it
    // is never cleared. It is made when a file is opened, as large as a
    // read needs (the file, up to kBufferSize) or, for writing, small at
    // first and doubled while the bytes written need more: most files opened
    // are a few kilobytes, and the scene readers open every file twice.
    File() noexcept = default;
    ~File() override;
    File(File const&) = delete;
    File& operator=(File const&) = delete;

    // ---- Streams, buffering, positioning (tq_file.cpp) -------------------------
    bool open(tq::String const& path, tq::File::Mode mode, tq::File::Format format);
    bool openDescriptor(int fd, tq::File::Format format);
    bool close();
    bool flush();
    long long seek(long long offset, int origin);
    unsigned char peek();
    tq::String readAll();

    // Buffered raw bytes through the one buffer. Bytes that fit are copied
    // right here: most writes are a few bytes of one value, and a call per
    // value would cost more than the copy.
    bool writeInternal(void const* data, unsigned long long n)
    {
        if (n <= capacity - cursor) {
            if (n != 0)
                std::memcpy(buffer + cursor, data, n);
            cursor += n;
            pos += n;
            return true;
        }
        return writeThrough(data, n);
    }
    // The rest: the buffer is written out first, and a block larger than the
    // buffer goes to the system directly.
    bool writeThrough(void const* data, unsigned long long n);
    bool readInternal(void* destination, unsigned long long n);

    // The checks every write and read makes first; they set the error text.
    bool checkWrite();
    bool checkRead();

    bool textWrite() const { return mode == tq::File::Mode::Write && format == tq::File::Format::Text; }
    bool binaryWrite() const { return mode == tq::File::Mode::Write && format == tq::File::Format::Binary; }
    bool binaryRead() const { return mode == tq::File::Mode::Read && format == tq::File::Format::Binary; }
    unsigned long long remaining() const { return pos < length ? length - pos : 0; }

    void setError(char const* text) { error = tq::String(text); }
    void setError(tq::String const& text) { error = text; }

    // ---- Values and blocks (tq_file_binary.cpp) -------------------------------
    // Bytes of a text, with their count only in the binary form of Mode::Write.
    bool writeString(char const* text, unsigned long long n);
    template <class T>
    bool writeScalar(T v)
    {
        return checkWrite() && writeInternal(&v, sizeof v);
    }
    template <class T>
    bool readScalar(T& v)
    {
        if (!checkRead())
            return false;
        T value;
        if (!readInternal(&value, sizeof value))
            return false;
        v = value;
        return true;
    }
    bool writeNumberText(tq::String const& text);
    template <class M>
    bool writeMath(M const& v);
    template <class M>
    bool readMath(M& v, char const* message);
    // Binary form: the 64-bit count, then the bytes (text up to a NUL).
    bool readCountedString(tq::String& v, unsigned long long& count);
    bool writeBlock(void const* data, unsigned long long n, Compression compression);
    bool readBlock(ds::Vector<unsigned char>& bytes, Compression compression);
    bool writeLengthPrefixes(unsigned long long raw, unsigned long long packed);
    bool readLengthPrefixes(unsigned long long& raw, unsigned long long& packed);

    // ---- Typed buffers (tq_file_typed.cpp) --------------------------------------
    bool checkBufRef(BufRef& buffer, unsigned long& typeSize, unsigned long& typeElemSize,
                     unsigned long& typeElemCount);
    bool writeBufRef(BufRef buffer, bool compressed);
    bool readBufRef(BufRef& buffer);

    std::FILE* stream = nullptr;
    tq::File::Mode mode = tq::File::Mode::Read;
    tq::File::Format format = tq::File::Format::Text;
    tq::String error;
    // errno of the last write, flush or close that failed; 0 while none.
    int systemError = 0;
    unsigned long long length = 0;
    unsigned long long streamPos = 0;
    unsigned long long windowStart = 0;
    unsigned long long windowEnd = 0;
    unsigned long long cursor = 0;
    std::unique_ptr<unsigned char[]> bufferBlock;
    unsigned char* buffer = nullptr; // meaningful only inside the window or below the cursor
    unsigned long long capacity = 0;
    unsigned long long pos = 0;

private:
    void resetState();
    // A buffer of at least `size` bytes (at most kBufferSize); the bytes
    // below the write cursor are kept.
    void reserve(unsigned long long size);
};

} // namespace tq::impl
