#include "core/io/tq_zip.h"

#include "core/io/tq_staged_file.h"

#include "core/system/tq_fs.h"
#include "core/system/tq_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <unzip.h>
#include <zip.h>

namespace tq::impl {

namespace {

constexpr size_t kChunk = 1 << 16;

// Host systems of the "version made by" field whose external attributes carry
// a Unix mode in their upper half.
constexpr uint32_t kHostUnix = 3;
constexpr uint32_t kHostDarwin = 19;

constexpr uint32_t kFlagEncrypted = 0x0001;
constexpr uint32_t kFlagPatched = 0x0020;
constexpr uint32_t kFlagStrongEncryption = 0x0040;
constexpr uint32_t kFlagUtf8Names = 0x0800;
constexpr uint32_t kDosDirectory = 0x10;

tq::String systemText(int errorNumber)
{
    char buffer[256] = {};
    return tq::String(strerror_r(errorNumber, buffer, sizeof buffer));
}

tq::String zipCodeText(int code)
{
    switch (code) {
    case UNZ_OK:
        return "no error";
    case UNZ_END_OF_LIST_OF_FILE:
        return "end of the entry list";
    case UNZ_ERRNO:
        return systemText(errno);
    case UNZ_PARAMERROR:
        return "invalid argument";
    case UNZ_BADZIPFILE:
        return "damaged or not a zip archive";
    case UNZ_INTERNALERROR:
        return "internal error";
    case UNZ_CRCERROR:
        return "CRC mismatch";
    default:
        return tq::String::format("zip error %d", code);
    }
}

// The container cannot open an archive without entries (its search for the
// end record never looks at the file's first byte, where that record then
// starts), so that one case is recognised here: nothing but the end record
// with no entries, maybe followed by its comment.
bool isEmptyArchive(std::string const& bytes)
{
    constexpr size_t kEndRecord = 22;
    if (bytes.size() < kEndRecord)
        return false;
    auto const* record = reinterpret_cast<unsigned char const*>(bytes.data());
    static unsigned char const kSignature[4] = {'P', 'K', 5, 6};
    if (std::memcmp(record, kSignature, 4) != 0)
        return false;
    for (size_t i = 4; i < 20; ++i)
        if (record[i] != 0)
            return false;
    size_t const commentLength = record[20] | (record[21] << 8);
    return bytes.size() == kEndRecord + commentLength;
}

// An archive up to this size is read into memory at open. The container
// seeks back and forth through the central directory and the entries' local
// headers; through a FILE, each seek threw the buffer away and cost a seek
// and a read of the system, a good part of the time a small archive took.
constexpr uint64_t kMaxArchiveInMemory = uint64_t(64) << 20;

// A descriptor of path when it names a regular file. The file is opened
// without blocking, so a FIFO without a writer or a device cannot stall the
// open, and the status is that of the descriptor, not of a name that might
// have changed since; errno tells why otherwise (EINVAL: not a regular file).
int openRegular(tq::String const& path, struct stat& status)
{
    int const fd = ::open(path.buf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        int const reason = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool readAll(int fd, std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// A FILE stream that takes over the descriptor waiting in pending (which
// is then -1), so that a name is never looked up a second time; the
// descriptor is closed when no stream can be made of it.
FILE* adoptPending(int& pending, char const* mode)
{
    int const own = pending;
    pending = -1;
    if (own < 0)
        return nullptr;
    FILE* stream = ::fdopen(own, mode);
    if (!stream)
        ::close(own);
    return stream;
}

// The container's FILE stream over the descriptor opened and checked above.
voidpf ZCALLBACK adoptDescriptor(voidpf opaque, void const*, int)
{
    return adoptPending(*static_cast<int*>(opaque), "rb");
}

// The container's stream functions over the bytes read at open: the stream
// is the memory record itself, and it is never written.
template <class Memory>
struct MemoryStream {
    static voidpf ZCALLBACK open(voidpf opaque, void const*, int) { return opaque; }

    static uLong ZCALLBACK read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* memory = static_cast<Memory*>(stream);
        uint64_t const total = memory->bytes.size();
        uint64_t const start = std::min(memory->position, total);
        uint64_t const n = std::min<uint64_t>(size, total - start);
        if (n != 0)
            std::memcpy(buffer, memory->bytes.data() + start, static_cast<size_t>(n));
        memory->position = start + n;
        return static_cast<uLong>(n);
    }

    static uLong ZCALLBACK write(voidpf, voidpf, void const*, uLong) { return 0; }

    static ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->position; }

    // As a file allows, a position past the end reads nothing.
    static long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* memory = static_cast<Memory*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = memory->position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = memory->bytes.size();
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        if (offset > UINT64_MAX - base)
            return -1;
        memory->position = base + offset;
        return 0;
    }

    static int ZCALLBACK close(voidpf, voidpf) { return 0; }
    static int ZCALLBACK error(voidpf, voidpf) { return 0; }

    static zlib_filefunc64_def functions(Memory* memory)
    {
        zlib_filefunc64_def f = {};
        f.zopen64_file = &MemoryStream::open;
        f.zread_file = &MemoryStream::read;
        f.zwrite_file = &MemoryStream::write;
        f.ztell64_file = &MemoryStream::tell;
        f.zseek64_file = &MemoryStream::seek;
        f.zclose_file = &MemoryStream::close;
        f.zerror_file = &MemoryStream::error;
        f.opaque = memory;
        return f;
    }
};

unzFile reader(void* handle)
{
    return static_cast<unzFile>(handle);
}

zipFile writer(void* handle)
{
    return static_cast<zipFile>(handle);
}

} // namespace

// ---- Reading ----------------------------------------------------------------------

ZipReader::~ZipReader()
{
    close();
}

bool ZipReader::fail(char const* what, int code)
{
    m_error = tq::String(what) + ": " + zipCodeText(code);
    return false;
}

bool ZipReader::open(tq::String path)
{
    return openFile(path, false);
}

bool ZipReader::openStreaming(tq::String path)
{
    return openFile(path, true);
}

bool ZipReader::openFile(tq::String const& path, bool streaming)
{
    close();
    m_error = tq::String();
    errno = 0;
    struct stat status = {};
    int const fd = openRegular(path, status);
    if (fd < 0) {
        m_error = errno == EINVAL ? tq::String("not a regular file") : systemText(errno);
        return false;
    }
    uint64_t const size = uint64_t(status.st_size);
    if (!streaming && size <= kMaxArchiveInMemory) {
        std::string bytes(static_cast<size_t>(size), '\0');
        bool const read = readAll(fd, bytes);
        int const errorNumber = errno;
        ::close(fd);
        if (!read) {
            m_error = systemText(errorNumber);
            return false;
        }
        return openMemory(std::move(bytes));
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = adoptDescriptor;
    // The container's stream takes a copy of the descriptor; the reader
    // keeps its own for stored entries, which it reads straight from it.
    m_pendingFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    functions.opaque = &m_pendingFd;
    unzFile const handle = m_pendingFd < 0 ? nullptr : unzOpen2_64(path.buf(), &functions);
    int const errorNumber = errno;
    if (m_pendingFd >= 0)
        ::close(m_pendingFd);
    m_pendingFd = -1;
    if (!handle) {
        // The container cannot open an archive without entries; a file that
        // small is looked at whole.
        constexpr uint64_t kLargestEmptyArchive = 22 + 0xFFFF;
        std::string bytes(size <= kLargestEmptyArchive ? static_cast<size_t>(size) : 0, '\0');
        bool const empty = !bytes.empty() && readAll(fd, bytes) && isEmptyArchive(bytes);
        ::close(fd);
        m_open = empty;
        if (!empty)
            m_error = errorNumber != 0 ? systemText(errorNumber) : tq::String("damaged or not a zip archive");
        return empty;
    }
    m_fd = fd;
    m_fileSize = size;
    m_handle = handle;
    m_open = true;
    return walkDirectory();
}

bool ZipReader::openMemory(std::string bytes)
{
    close();
    m_error = tq::String();
    m_memory.bytes = std::move(bytes);
    m_memory.position = 0;
    zlib_filefunc64_def functions = MemoryStream<Memory>::functions(&m_memory);
    unzFile const handle = unzOpen2_64("", &functions);
    if (!handle) {
        bool const empty = isEmptyArchive(m_memory.bytes);
        m_memory = Memory();
        m_open = empty;
        if (!empty)
            m_error = "damaged or not a zip archive";
        return empty;
    }
    m_handle = handle;
    m_open = true;
    return walkDirectory();
}

bool ZipReader::walkDirectory()
{
    unzFile const handle = reader(m_handle);
    // One walk of the central directory: later steps address entries by
    // index, and a directory that cannot be walked to its end is refused here
    // rather than half-way through an extraction.
    int code = unzGoToFirstFile(handle);
    while (code == UNZ_OK) {
        Entry entry;
        unz64_file_pos position = {};
        unz_file_info64 info = {};
        code = unzGetFilePos64(handle, &position);
        if (code == UNZ_OK)
            code = unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (code != UNZ_OK)
            break;
        std::string name(info.size_filename + 1, '\0');
        code = unzGetCurrentFileInfo64(handle, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                       nullptr, 0);
        if (code != UNZ_OK)
            break;
        name.resize(info.size_filename);
        entry.directoryOffset = position.pos_in_zip_directory;
        entry.entryNumber = position.num_of_file;
        entry.nameLength = info.size_filename;
        entry.versionMadeBy = static_cast<uint32_t>(info.version);
        entry.flags = static_cast<uint32_t>(info.flag);
        entry.method = static_cast<uint32_t>(info.compression_method);
        entry.externalAttributes = static_cast<uint32_t>(info.external_fa);
        entry.uncompressedSize = static_cast<uint64_t>(info.uncompressed_size);
        entry.compressedSize = static_cast<uint64_t>(info.compressed_size);
        entry.crc = static_cast<uint32_t>(info.crc);
        entry.name = std::move(name);
        m_entries.push_back(std::move(entry));
        code = unzGoToNextFile(handle);
    }
    if (code != UNZ_END_OF_LIST_OF_FILE) {
        fail("cannot read the central directory", code);
        tq::String const reason = m_error;
        close();
        m_error = reason;
        return false;
    }
    return true;
}

uint64_t ZipReader::nameLength(uint64_t index) const
{
    return index < m_entries.size() ? m_entries[index].nameLength : 0;
}

uint64_t ZipReader::readName(uint64_t index, char* buffer, uint64_t size) const
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (index >= m_entries.size())
        return 0;
    std::string const& name = m_entries[index].name;
    uint64_t const n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return n;
}

bool ZipReader::isDirectory(uint64_t index) const
{
    if (index >= m_entries.size())
        return false;
    Entry const& entry = m_entries[index];
    if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'))
        return true;
    return (entry.externalAttributes & kDosDirectory) != 0;
}

bool ZipReader::isSupported(uint64_t index) const
{
    if (index >= m_entries.size())
        return false;
    Entry const& entry = m_entries[index];
    if (entry.method != 0 && entry.method != Z_DEFLATED)
        return false;
    if (entry.flags & (kFlagEncrypted | kFlagPatched | kFlagStrongEncryption))
        return false;
    uint32_t const host = entry.versionMadeBy >> 8;
    if (host == kHostUnix || host == kHostDarwin) {
        uint32_t const mode = entry.externalAttributes >> 16;
        if ((mode & S_IFMT) == S_IFLNK)
            return false;
    }
    return true;
}

uint64_t ZipReader::uncompressedSize(uint64_t index) const
{
    return index < m_entries.size() ? m_entries[index].uncompressedSize : 0;
}

bool ZipReader::select(uint64_t index)
{
    if (!m_handle)
        return fail("archive not open", UNZ_PARAMERROR);
    if (index >= m_entries.size())
        return fail("no such entry", UNZ_PARAMERROR);
    unz64_file_pos position = {};
    position.pos_in_zip_directory = m_entries[index].directoryOffset;
    position.num_of_file = m_entries[index].entryNumber;
    int const code = unzGoToFilePos64(reader(m_handle), &position);
    return code == UNZ_OK || fail("cannot find the entry", code);
}

template <class Take>
bool ZipReader::readCurrent(uint64_t index, Take&& take)
{
    unzFile const handle = reader(m_handle);
    int code = unzOpenCurrentFile(handle);
    if (code != UNZ_OK)
        return fail("cannot open the entry", code);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        int const got = unzReadCurrentFile(handle, buffer.get(), static_cast<unsigned>(kChunk));
        if (got < 0) {
            ok = fail("cannot read the entry", got);
            break;
        }
        if (got == 0)
            break;
        total += static_cast<uint64_t>(got);
        if (!take(buffer.get(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // The container checks the CRC only once the stated size was read, so an
    // entry whose data ends early would otherwise pass as complete.
    code = unzCloseCurrentFile(handle);
    if (ok && code != UNZ_OK)
        ok = fail("the entry is damaged", code);
    if (ok && total != m_entries[index].uncompressedSize) {
        m_error = "the entry is damaged: it ends before its stated size";
        ok = false;
    }
    return ok;
}

uint64_t ZipReader::compressedSize(uint64_t index) const
{
    return index < m_entries.size() ? m_entries[index].compressedSize : 0;
}

bool ZipReader::extract(uint64_t index, tq::String path, uint64_t limit)
{
    m_error = tq::String();
    if (!select(index))
        return false;

    // What stands at the name is replaced, never written through: a link
    // there may lead anywhere.
    StagedFile staged(path.buf(), StagedFile::Existing::Replace);
    std::string reason;
    if (!staged.open(reason)) {
        m_error = tq::String(reason.c_str());
        return false;
    }
    uint64_t written = 0;
    bool const ok = readCurrent(index, [&](char const* bytes, size_t n) {
        if (n > limit - written) {
            m_error = tq::String::format("the entry inflates past the limit of %llu bytes",
                                         static_cast<unsigned long long>(limit));
            return false;
        }
        if (!staged.writeAt(bytes, n, static_cast<int64_t>(written))) {
            m_error = tq::String(staged.error().c_str());
            return false;
        }
        written += n;
        return true;
    });
    if (!ok)
        return false; // the staged file goes with it
    if (!staged.commit(reason)) {
        m_error = tq::String(reason.c_str());
        return false;
    }
    return true;
}

bool ZipReader::readEntry(uint64_t index, std::string& out, uint64_t limit)
{
    out.clear();
    m_error = tq::String();
    if (!select(index))
        return false;
    if (!isSupported(index)) {
        m_error = "the entry is encrypted, patched, a link or compressed by an unknown method";
        return false;
    }
    uint64_t const stated = m_entries[index].uncompressedSize;
    if (stated > limit) {
        m_error = tq::String::format("the entry states %llu bytes, above the limit of %llu",
                                     static_cast<unsigned long long>(stated), static_cast<unsigned long long>(limit));
        return false;
    }
    // The container copies stored bytes one at a time; they lie in one
    // piece in the archive, in memory or in the file.
    if (m_entries[index].method == 0)
        return readStored(index, out);
    out.reserve(static_cast<size_t>(stated));
    bool const ok = readCurrent(index, [&](char const* bytes, size_t n) {
        if (out.size() + n > stated) {
            m_error = "the entry is damaged: it inflates past its stated size";
            return false;
        }
        out.append(bytes, n);
        return true;
    });
    if (!ok)
        std::string().swap(out);
    return ok;
}

bool ZipReader::readStored(uint64_t index, std::string& out)
{
    Entry const& entry = m_entries[index];
    unzFile const handle = reader(m_handle);
    // Opening checks the entry's local header against its directory record
    // and finds where its bytes begin.
    int const code = unzOpenCurrentFile(handle);
    if (code != UNZ_OK)
        return fail("cannot open the entry", code);
    uint64_t const start = unzGetCurrentFileZStreamPos64(handle);
    unzCloseCurrentFile(handle);
    bool const inMemory = !m_memory.bytes.empty();
    uint64_t const total = inMemory ? m_memory.bytes.size() : m_fileSize;
    uint64_t const size = entry.uncompressedSize;
    if (entry.compressedSize != size || start > total || total - start < size) {
        m_error = "the entry is damaged: its bytes do not lie in the archive";
        return false;
    }
    if (inMemory) {
        out.assign(m_memory.bytes, static_cast<size_t>(start), static_cast<size_t>(size));
    } else {
        out.resize(static_cast<size_t>(size));
        uint64_t done = 0;
        while (done < size) {
            ssize_t const got = ::pread(m_fd, out.data() + done, static_cast<size_t>(size - done),
                                        static_cast<off_t>(start + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_error = got < 0 ? systemText(errno) : tq::String("the archive became shorter while it was read");
                std::string().swap(out);
                return false;
            }
            done += static_cast<uint64_t>(got);
        }
    }
    if (crc32_z(0, reinterpret_cast<Bytef const*>(out.data()), out.size()) != entry.crc) {
        std::string().swap(out);
        return fail("the entry is damaged", UNZ_CRCERROR);
    }
    return true;
}

bool ZipReader::close()
{
    m_entries.clear();
    m_open = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_fileSize = 0;
    if (!m_handle)
        return true;
    int const code = unzClose(reader(m_handle));
    m_handle = nullptr;
    m_memory = Memory();
    return code == UNZ_OK || fail("cannot close the archive", code);
}

// ---- Writing ----------------------------------------------------------------------

namespace {

// The container's stream functions, except that "opening" adopts the
// descriptor the writer made (so no name is looked up a second time) and
// closing can flush to the device.
voidpf ZCALLBACK openSink(voidpf opaque, void const*, int)
{
    return adoptPending(static_cast<ZipSink*>(opaque)->fd, "wb");
}

int ZCALLBACK closeSink(voidpf opaque, voidpf streamPointer)
{
    auto const* sink = static_cast<ZipSink const*>(opaque);
    FILE* stream = static_cast<FILE*>(streamPointer);
    int result = std::fflush(stream);
    if (result == 0 && sink->sync)
        result = ::fsync(::fileno(stream));
    if (std::fclose(stream) != 0)
        result = -1;
    return result == 0 ? 0 : -1;
}

} // namespace

ZipWriter::~ZipWriter()
{
    close();
}

bool ZipWriter::fail(char const* what, int code)
{
    m_error = tq::String(what) + ": " + zipCodeText(code);
    return false;
}

bool ZipWriter::start(int fd, tq::String path)
{
    m_sink.fd = fd;
    m_sink.sync = false;
    m_path = path;

    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openSink;
    functions.zclose_file = closeSink;
    functions.opaque = &m_sink;
    errno = 0;
    zipFile const handle = zipOpen2_64(path.buf(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!handle) {
        if (m_sink.fd >= 0)
            ::close(m_sink.fd);
        m_sink.fd = -1;
        m_error = errno != 0 ? systemText(errno) : tq::String("cannot start the archive");
        return false;
    }
    m_handle = handle;
    return true;
}

bool ZipWriter::create(tq::String path)
{
    close();
    m_error = tq::String();
    int const fd = ::open(path.buf(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_error = systemText(errno);
        return false;
    }
    return start(fd, path);
}

bool ZipWriter::createOn(int fd, tq::String path)
{
    close();
    m_error = tq::String();
    return start(fd, path);
}

bool ZipWriter::addFile(tq::String entryName, tq::String sourcePath)
{
    m_error = tq::String();
    if (!m_handle)
        return fail("archive not open", ZIP_PARAMERROR);

    FILE* in = std::fopen(sourcePath.buf(), "rb");
    if (!in) {
        m_error = systemText(errno);
        return false;
    }
    struct stat status = {};
    if (::fstat(::fileno(in), &status) != 0 || !S_ISREG(status.st_mode)) {
        m_error = S_ISREG(status.st_mode) ? systemText(errno) : tq::String("not a regular file");
        std::fclose(in);
        return false;
    }

    zip_fileinfo info = {};
    std::tm local = {};
    time_t const mtime = status.st_mtim.tv_sec;
    if (::localtime_r(&mtime, &local)) {
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }

    bool ascii = true;
    for (unsigned long i = 0; i < entryName.len(); ++i)
        ascii = ascii && static_cast<unsigned char>(entryName[i]) < 0x80;
    int const zip64 = static_cast<uint64_t>(status.st_size) >= 0xFFFFFFFFull ? 1 : 0;

    zipFile const handle = writer(m_handle);
    int code = zipOpenNewFileInZip4_64(handle, entryName.buf(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       1, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                       ascii ? 0 : kFlagUtf8Names, zip64);
    if (code != ZIP_OK) {
        std::fclose(in);
        return fail("cannot start the entry", code);
    }

    std::unique_ptr<char[]> buffer(new char[kChunk]);
    bool ok = true;
    for (;;) {
        size_t const got = std::fread(buffer.get(), 1, kChunk, in);
        if (got > 0) {
            code = zipWriteInFileInZip(handle, buffer.get(), static_cast<unsigned>(got));
            if (code != ZIP_OK) {
                ok = fail("cannot write the entry", code);
                break;
            }
        }
        if (got < kChunk) {
            if (std::ferror(in)) {
                m_error = tq::String("cannot read ") + sourcePath;
                ok = false;
            }
            break;
        }
    }
    std::fclose(in);
    code = zipCloseFileInZip(handle);
    if (ok && code != ZIP_OK)
        ok = fail("cannot complete the entry", code);
    return ok;
}

bool ZipWriter::finalize()
{
    if (!m_handle)
        return fail("archive not open", ZIP_PARAMERROR);
    m_sink.sync = true;
    errno = 0;
    int const code = zipClose(writer(m_handle), nullptr);
    m_handle = nullptr;
    return code == ZIP_OK || fail("cannot complete the archive", code);
}

bool ZipWriter::close()
{
    if (!m_handle)
        return true;
    m_sink.sync = false;
    int const code = zipClose(writer(m_handle), nullptr);
    m_handle = nullptr;
    return code == ZIP_OK || fail("cannot close the archive", code);
}

} // namespace tq::impl
