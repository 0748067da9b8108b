/*
 * Maps a whole regular file read-only and hands it out as a pointer, a size and an owner that
 * keeps the mapping alive. The output is written only after the open, the file check and the
 * mapping have worked, so a failed Map leaves it as it was.
 */
#include "usd/sdk/crate_bytes.h"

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
    // A null address means an empty file or a failed mmap, so there is nothing to unmap.
    ~Mapping()
    {
        if (address)
            ::munmap(address, length);
    }
};

bool fail(std::string* error, std::string what)
{
    if (error)
        *error = std::move(what);
    return false;
}

} // namespace

bool CrateBytes::Map(std::string const& path, CrateBytes& out, std::string* error)
{
    // Non-blocking, so a FIFO named as a layer cannot stall the open; the
    // status of the open descriptor then refuses anything but a regular file.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(error, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(error, "not a regular file");
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->length = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file skips it and succeeds with null data and
    // size 0.
    if (mapping->length > 0) {
        void* const address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED) {
            // close may change errno, so the mmap error is kept first for the message.
            int const saved = errno;
            ::close(fd);
            return fail(error, std::string("cannot map the file: ") + std::strerror(saved));
        }
        mapping->address = address;
    }
    ::close(fd);
    out.data = static_cast<char const*>(mapping->address);
    out.size = mapping->length;
    out.owner = std::move(mapping);
    return true;
}

} // namespace tq::usd::crate
