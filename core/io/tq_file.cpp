#include "core/io/tq_file_impl.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_path.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

namespace impl {

namespace {

// The stream of a descriptor opened without waiting, made blocking again for
// its reads or writes, or null (the descriptor closed).
FILE* blockingStream(int fd, char const* mode)
{
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return nullptr;
    }
    FILE* const stream = ::fdopen(fd, mode);
    if (!stream)
        ::close(fd);
    return stream;
}

// A regular file opened for reading, or null. Opening a named pipe waits
// for a writer and a device such as /dev/zero never ends, so the descriptor
// is opened without waiting and its own status decides: nothing swapped in
// after an earlier check is read either. `why` receives the reason for
// anything that exists but is neither a regular file nor a folder.
FILE* openRegularForReading(tq::String const& name, tq::String& why)
{
    int const fd = ::open(name.buf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (!S_ISDIR(status.st_mode))
            why = tq::String::format("Cannot read %s: it is %s.", name.buf(),
                                     tq::Path(name, true).whyNotFile().buf());
        ::close(fd);
        return nullptr;
    }
    return blockingStream(fd, "rb");
}

// A file opened for writing, created or emptied as fopen's "wb" does, or
// null. A named pipe nobody reads would hold the writer for ever: it is
// opened without waiting, which fails at once when it has no reader, and
// `why` says so.
FILE* openForWriting(tq::String const& name, tq::String& why)
{
    constexpr mode_t kNewFileMode = 0666; // less the umask, as fopen gives
    int const fd = ::open(name.buf(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    if (fd < 0) {
        if (errno == ENXIO)
            why = tq::String::format("Cannot write %s: it is a named pipe that nobody reads.", name.buf());
        return nullptr;
    }
    return blockingStream(fd, "wb");
}

} // namespace

File::~File()
{
    // Failures of the last close have nobody to report to.
    close();
}

void File::resetState()
{
    stream = nullptr;
    mode = tq::File::Mode::Read;
    format = tq::File::Format::Text;
    length = 0;
    streamPos = 0;
    windowStart = 0;
    windowEnd = 0;
    cursor = 0;
    pos = 0;
}

void File::reserve(unsigned long long size)
{
    size = std::min(std::max(size, kMinBufferSize), kBufferSize);
    if (size <= capacity)
        return;
    std::unique_ptr<unsigned char[]> grown(new unsigned char[size]);
    if (cursor != 0 && mode != tq::File::Mode::Read)
        std::memcpy(grown.get(), buffer, cursor);
    bufferBlock = std::move(grown);
    buffer = bufferBlock.get();
    capacity = size;
}

bool File::checkWrite()
{
    if (!stream) {
        setError("File not successfully opened, cannot write.");
        return false;
    }
    if (mode == tq::File::Mode::Read) {
        setError("Cannot write while in read mode.");
        return false;
    }
    return true;
}

bool File::checkRead()
{
    if (!stream) {
        setError("File not successfully opened, cannot read.");
        return false;
    }
    if (mode != tq::File::Mode::Read) {
        setError("Cannot read while in write mode.");
        return false;
    }
    return true;
}

bool File::writeThrough(void const* data, unsigned long long n)
{
    // Short of room: the buffer doubles (or takes the whole write) while it
    // is below its largest size.
    if (capacity < kBufferSize && cursor + n <= kBufferSize)
        reserve(std::max(cursor + n, 2 * capacity));
    if (cursor + n > capacity && cursor != 0) {
        unsigned long const written = fs::Fwrite(buffer, 1, cursor, stream);
        if (written < cursor) {
            systemError = errno;
            setError(tq::String::format("Fwrite failed. Requested %llu, read %llu.", cursor,
                                    static_cast<unsigned long long>(written)));
            return false;
        }
        streamPos += cursor;
        cursor = 0;
    }
    if (n > capacity) {
        unsigned long const written = fs::Fwrite(data, 1, n, stream);
        if (written < n) {
            systemError = errno;
            setError(tq::String::format("Fwrite failed. Requested %llu, read %llu.", n,
                                    static_cast<unsigned long long>(written)));
            return false;
        }
        streamPos += n;
    } else if (n != 0) {
        std::memcpy(buffer + cursor, data, n);
        cursor += n;
    }
    pos += n;
    return true;
}

bool File::readInternal(void* destination, unsigned long long n)
{
    if (n == 0)
        return true;
    // Written as a subtraction so a huge n cannot wrap the sum.
    if (pos > length || n > length - pos) {
        setError("Attempted to read beyond file size.");
        return false;
    }
    auto* out = static_cast<unsigned char*>(destination);
    for (;;) {
        if (cursor == 0) {
            unsigned long long const fill = std::min(capacity, length - streamPos);
            unsigned long const got = fill ? fs::Fread(buffer, 1, fill, stream) : 0;
            if (fill == 0 || got < fill) {
                setError(tq::String::format("Fread failed. Requested %llu, read %llu.", fill,
                                        static_cast<unsigned long long>(got)));
                return false;
            }
            windowStart = streamPos;
            windowEnd = streamPos + fill;
            streamPos = windowEnd;
        }
        unsigned long long const available = (windowEnd - windowStart) - cursor;
        if (available >= n) {
            std::memcpy(out, buffer + cursor, n);
            cursor += n;
            pos += n;
            return true;
        }
        std::memcpy(out, buffer + cursor, available);
        out += available;
        n -= available;
        pos += available;
        cursor = 0;
    }
}

bool File::open(tq::String const& path, tq::File::Mode newMode, tq::File::Format newFormat)
{
    error = tq::String();
    systemError = 0;
    if (stream) {
        bool const flushed = flush();
        if (fs::Fclose(stream) != 0 || !flushed)
            setError("Fclose failed.");
    }
    resetState();
    mode = newMode;
    format = newFormat;

    // A file that exists opens by its normalised name, which the system
    // resolves to the file its canonical name would: a file costs one status
    // call and no resolution of its links.
    bool const isFile = tq::Path::isFile(path, true);
    tq::String const name = isFile ? tq::Path::normalize(path) : path;
    if (mode == tq::File::Mode::Read) {
        // A directory opens as a stream on some systems and reports a
        // meaningless length; it is not a file to read.
        tq::String why;
        stream = openRegularForReading(name, why);
        if (!stream) {
            if (!why.isEmpty())
                setError(why.buf());
            return false;
        }
        // The object's own buffer is the only one: bytes move between it and
        // the system directly.
        std::setvbuf(stream, nullptr, _IONBF, 0);
        long long const end = seek(0, SEEK_END);
        length = end > 0 ? static_cast<unsigned long long>(end) : 0;
        if (length != 0)
            reserve(length);
        if (seek(0, SEEK_SET) != 0) {
            bool const flushed = flush();
            bool const closed = fs::Fclose(stream) == 0;
            resetState();
            if (!flushed || !closed)
                setError("Fclose failed.");
            setError("Failed to rewind file while opening.");
            return false;
        }
        return true;
    }
    tq::String why;
    stream = openForWriting(name, why);
    if (!stream) {
        if (!why.isEmpty())
            setError(why.buf());
        return false;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return true;
}

bool File::flush()
{
    error = tq::String();
    if (!stream)
        return true;
    if (mode == tq::File::Mode::Read) {
        windowStart = 0;
        windowEnd = 0;
        cursor = 0;
        return true;
    }
    bool ok = true;
    if (cursor != 0) {
        unsigned long const written = fs::Fwrite(buffer, 1, cursor, stream);
        if (written < cursor) {
            systemError = errno;
            setError("Fwrite failed. ");
            ok = false;
        }
    }
    cursor = 0;
    if (fs::Fflush(stream) != 0) {
        systemError = errno;
        error = error + "fflush failed.";
        ok = false;
    }
    long long const told = fs::Ftell(stream);
    if (told < 0)
        setError("Tell failed.");
    else
        streamPos = static_cast<unsigned long long>(told);
    pos = streamPos;
    return ok;
}

bool File::close()
{
    error = tq::String();
    bool ok = true;
    if (stream) {
        bool const flushed = flush();
        bool const closed = fs::Fclose(stream) == 0;
        if (!closed)
            systemError = errno;
        if (!flushed || !closed) {
            setError("Fclose failed.");
            ok = false;
        }
    }
    resetState();
    return ok;
}

bool File::openDescriptor(int fd, tq::File::Format newFormat)
{
    if (stream)
        close();
    error = tq::String();
    systemError = 0;
    resetState();
    mode = tq::File::Mode::Write;
    format = newFormat;
    stream = fd >= 0 ? blockingStream(fd, "wb") : nullptr;
    if (!stream) {
        systemError = fd >= 0 ? errno : EBADF;
        setError("Cannot write to the descriptor given.");
        return false;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return true;
}

long long File::seek(long long offset, int origin)
{
    if (!stream) {
        setError("Cannot seek, file is not opened.");
        return 0;
    }
    flush();
    if (fs::Fseek(stream, offset, origin) != 0) {
        setError("Seek failed, returning zero.");
        return 0;
    }
    long long const told = fs::Ftell(stream);
    if (told < 0) {
        setError("Tell failed.");
        pos = streamPos;
        return -1;
    }
    streamPos = static_cast<unsigned long long>(told);
    pos = streamPos;
    return static_cast<long long>(told);
}

unsigned char File::peek()
{
    if (mode != tq::File::Mode::Read) {
        setError("File::peek() only supported in read mode.");
        return 0;
    }
    // Inside the read window the byte is already in memory: looking at it
    // must not cost a seek, which would drop the window and read it again.
    if (stream && cursor != 0 && cursor < windowEnd - windowStart) {
        error = tq::String();
        return buffer[cursor];
    }
    unsigned long long const at = pos;
    unsigned char byte = 0;
    if (!stream)
        setError("File not successfully opened, cannot read.");
    else if (!readInternal(&byte, 1))
        byte = 0;
    seek(static_cast<long long>(at), SEEK_SET);
    return byte;
}

tq::String File::readAll()
{
    if (!checkRead())
        return tq::String();
    if (format == tq::File::Format::Binary) {
        setError("read() is not supported in binary mode.");
        return tq::String();
    }
    unsigned long long const at = pos;
    seek(0, SEEK_SET);
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    unsigned long const got = text ? fs::Fread(text.get(), 1, length, stream) : 0;
    seek(static_cast<long long>(at), SEEK_SET);
    if (!text || got < length) {
        setError("Failed to read file.");
        return tq::String();
    }
    text[length] = '\0';
    return tq::String(text.get());
}

} // namespace impl

// ---- The handle ------------------------------------------------------------------

File::File() : RefersTo<RefCounted>(new impl::File()) {}

File::~File() = default;

impl::File* File::file() const noexcept
{
    return impl<impl::File>();
}

bool File::open(String path, Mode mode, Format format)
{
    return file()->open(path, mode, format);
}

bool File::close()
{
    return file()->close();
}

bool File::flush()
{
    return file()->flush();
}

unsigned long long File::len() const
{
    return file()->length;
}

unsigned long long File::pos() const
{
    return file()->pos;
}

bool File::eof() const
{
    return file()->pos >= file()->length;
}

long long File::seek(long long offset)
{
    return file()->seek(offset, SEEK_SET);
}

long long File::skip(long long offset)
{
    return file()->seek(static_cast<long long>(file()->pos) + offset, SEEK_SET);
}

unsigned char File::peek()
{
    return file()->peek();
}

File::Format File::format() const
{
    return file()->format;
}

bool File::ok() const
{
    return file()->error.isEmpty();
}

String File::error() const
{
    return file()->error;
}

bool File::openDescriptor(int fd, Format format)
{
    return file()->openDescriptor(fd, format);
}

String File::systemReason() const
{
    int const number = file()->systemError;
    if (number == 0)
        return String();
    char buffer[256] = {};
    return String(strerror_r(number, buffer, sizeof buffer));
}

bool File::print(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String const text = String::formatv(fmt, args);
    va_end(args);
    return write(text);
}

bool File::printLn(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String const text = String::formatv(fmt, args) + "\n";
    va_end(args);
    return write(text);
}

String File::read()
{
    return file()->readAll();
}

} // namespace tq
