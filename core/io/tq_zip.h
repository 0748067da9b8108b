#pragma once

// The library's own thin layer over the zip container (minizip underneath):
// only what the archive functions of core/io/tq_archive.h need. Every operation
// returns whether it worked; error() then says why in words.
//
// Neither class is thread-safe; one object is used by one thread at a time.

#include "core/text/tq_string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tq::impl {

class ZipReader {
public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(ZipReader const&) = delete;
    ZipReader& operator=(ZipReader const&) = delete;

    // Reads the central directory; false when the file is no zip archive or
    // its directory cannot be walked to the end. Only a regular file is
    // opened, and never in a way that could block (a FIFO or a device is
    // refused by its status, taken on the opened descriptor).
    bool open(tq::String path);
    // As open(), but the archive is never read into memory whole: entries
    // are read from the file when asked for, a stored one straight into the
    // caller's buffer (for a few entries of a large archive).
    bool openStreaming(tq::String path);
    // The same over an archive held in memory (one nested in another).
    bool openMemory(std::string bytes);
    bool isOpen() const { return m_open; }
    uint64_t count() const { return m_entries.size(); }
    // The size of the archive that was opened, in bytes (what it takes on
    // disk, or in memory); 0 when none is open.
    uint64_t archiveBytes() const { return m_fd >= 0 ? m_fileSize : m_memory.bytes.size(); }

    // The stored length of the entry's name, 0 for an index out of range.
    uint64_t nameLength(uint64_t index) const;
    // Copies up to size - 1 bytes of the name into buffer and terminates it;
    // the number of name bytes copied.
    uint64_t readName(uint64_t index, char* buffer, uint64_t size) const;

    // A directory entry: its name ends in a separator, or the MS-DOS
    // directory attribute is set.
    bool isDirectory(uint64_t index) const;
    // Whether extract() can produce the entry: stored or deflated, neither
    // encrypted nor patched, and not a symbolic link (links are never made).
    bool isSupported(uint64_t index) const;
    // The entry's size once extracted, as its directory record declares it;
    // extract() never writes more. 0 for an index out of range.
    uint64_t uncompressedSize(uint64_t index) const;
    // The entry's size in the archive, as its directory record declares it.
    // 0 for an index out of range.
    uint64_t compressedSize(uint64_t index) const;

    // Writes the entry's bytes to path. The bytes go to a new file beside
    // path first (core/io/tq_staged_file.h), which then replaces whatever
    // stood there (a link is replaced, never written through); a failed or
    // corrupt entry (CRC mismatch) leaves the previous file untouched. Writing stops, and the
    // entry fails, as soon as it would pass limit bytes.
    bool extract(uint64_t index, tq::String path, uint64_t limit = UINT64_MAX);

    // The entry's bytes into out, stored or deflated, CRC checked. An entry
    // whose stated size is above limit is refused before anything is
    // allocated, and one that inflates past its stated size or the limit is
    // refused while it is read; out is then empty.
    bool readEntry(uint64_t index, std::string& out, uint64_t limit);

    // Releases the archive; false when the container reports an error.
    bool close();

    tq::String error() const { return m_error; }

private:
    struct Entry {
        uint64_t directoryOffset = 0; // position of the entry in the central directory
        uint64_t entryNumber = 0;
        uint64_t nameLength = 0;
        uint32_t versionMadeBy = 0;
        uint32_t flags = 0;
        uint32_t method = 0;
        uint32_t externalAttributes = 0;
        uint64_t uncompressedSize = 0;
        uint64_t compressedSize = 0;
        uint32_t crc = 0;
        std::string name; // the stored bytes, NULs included

    };

    // An archive small enough is read into memory at open and the container
    // reads it from there (see tq_zip.cpp).
    struct Memory {
        std::string bytes;
        uint64_t position = 0;
    };

    bool fail(char const* what, int code);
    bool select(uint64_t index);
    bool walkDirectory();
    // Reads the selected entry in chunks, handing each to take; false (and
    // m_error set) when the entry cannot be read or take refuses a chunk.
    template <class Take>
    bool readCurrent(uint64_t index, Take&& take);
    bool openFile(tq::String const& path, bool streaming);
    // A stored entry copied straight out of the archive, CRC checked.
    bool readStored(uint64_t index, std::string& out);

    void* m_handle = nullptr; // null for an open archive without entries
    Memory m_memory;
    int m_fd = -1;        // the archive's descriptor, when it is read from the file
    int m_pendingFd = -1; // the copy the container's stream adopts as it opens
    uint64_t m_fileSize = 0;
    bool m_open = false;
    std::vector<Entry> m_entries;
    tq::String m_error;
};

// Where a writer's stream comes from and how it ends (see ZipWriter).
struct ZipSink {
    int fd = -1;       // handed over to the stream when the container opens it
    bool sync = false; // flush the file to the device when the stream closes
};

class ZipWriter {
public:
    ZipWriter() = default;
    ~ZipWriter();
    ZipWriter(ZipWriter const&) = delete;
    ZipWriter& operator=(ZipWriter const&) = delete;

    // Starts an empty archive at path, truncating an existing file. The
    // directory must exist.
    bool create(tq::String path);
    // Starts an empty archive on a descriptor open for writing, which the
    // writer takes over; path() names the file (for messages only).
    bool createOn(int fd, tq::String path);
    bool isOpen() const { return m_handle != nullptr; }
    tq::String path() const { return m_path; }

    // Adds the content of sourcePath as entryName, deflated at level 1 (the
    // fastest), with the file's modification time, no comment and no
    // extra attributes.
    bool addFile(tq::String entryName, tq::String sourcePath);

    // Writes the central directory, flushes the file to the device and
    // closes it: the archive is complete only when this returns true.
    bool finalize();

    // Releases an archive that was not finalized (its file is left
    // incomplete, for the caller to delete); true when nothing was open.
    bool close();

    tq::String error() const { return m_error; }

private:
    bool fail(char const* what, int code);
    bool start(int fd, tq::String path);

    void* m_handle = nullptr;
    ZipSink m_sink;
    tq::String m_path;
    tq::String m_error;
};

} // namespace tq::impl
