/*
 * Opens regular files and either reads their first bytes or maps them whole. Peek and Map both
 * start at openRegular, which gives a descriptor they must close, or -1. Map hands out a pointer,
 * a size and a shared owner; the bytes are unmapped when the last copy of the owner goes, so the
 * pointer must not outlive it.
 */
#include "usd/sdk/formats/usdc/crate_bytes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq::usd::crate {

namespace {

struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
    ~Mapping()
    {
        if (address)
            ::munmap(address, length);
    }
};

// Returns false in every case, so a caller can report and return in one statement.
bool fail(std::string* error, std::string what)
{
    if (error)
        *error = std::move(what);
    return false;
}

} // namespace

namespace {

// Non-blocking, so a FIFO named as a layer cannot stall the open; the status
// of the open descriptor then refuses anything but a regular file.
int openRegular(std::string const& path, struct stat& st, std::string* error)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, std::string("cannot open the file: ") + std::strerror(errno));
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, "not a regular file");
        return -1;
    }
    return fd;
}

} // namespace

std::string CrateBytes::Peek(std::string const& path, std::size_t n)
{
    struct stat st {};
    int const fd = openRegular(path, st, nullptr);
    if (fd < 0)
        return {};
    std::string head(n, '\0');
    ssize_t const got = ::pread(fd, head.data(), n, 0);
    ::close(fd);
    // A failed read gives -1 and so an empty string; a short file gives what it has.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return head;
}

bool CrateBytes::Map(std::string const& path, CrateBytes& out, std::string* error)
{
    struct stat st {};
    int const fd = openRegular(path, st, error);
    if (fd < 0)
        return false;
    auto mapping = std::make_shared<Mapping>();
    mapping->length = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file succeeds with a null pointer and size 0.
    if (mapping->length > 0) {
        void* const address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            // Saved first, because close may overwrite errno.
            int const saved = errno;
            ::close(fd);
            return fail(error, std::string("cannot map the file: ") + std::strerror(saved));
        }
        // Set only on success: MAP_FAILED is not null, and the destructor would try to unmap it.
        mapping->address = address;
    }
    ::close(fd);
    out.data = static_cast<char const*>(mapping->address);
    out.size = mapping->length;
    out.owner = std::move(mapping);
    return true;
}

} // namespace tq::usd::crate
