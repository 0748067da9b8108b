#pragma once

// The bytes of a binary layer and bounded reads of them. Internal to the
// crate reader: every read names the section or field it serves, and one
// that would leave its range throws CrateError with the byte offset, which
// the reader turns into a posted error.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace tq::usd::crate {

struct CrateError {
    std::string where; // a section ("PATHS") or a field ("default")
    std::uint64_t offset = 0;
    std::string what;
    std::string message() const { return where + " at byte " + std::to_string(offset) + ": " + what; }
};

[[noreturn]] inline void fail(std::string where, std::uint64_t offset, std::string what)
{
    throw CrateError{std::move(where), offset, std::move(what)};
}

// A read-only view of a whole file, kept alive by its owner (a mapping or a
// buffer).
struct CrateBytes {
    std::shared_ptr<void const> owner;
    char const* data = nullptr;
    std::uint64_t size = 0;

    // Maps a regular file read-only; false with the reason in *error.
    static bool Map(std::string const& path, CrateBytes& out, std::string* error);
    // The first n bytes of a regular file (fewer when it is shorter); empty
    // for anything else. Never blocks on a FIFO or a device.
    static std::string Peek(std::string const& path, std::size_t n);
};

// Reads within [begin, end) of the file, offsets counted from the file's
// first byte.
class Cursor {
public:
    Cursor(CrateBytes const& bytes, std::uint64_t begin, std::uint64_t end, char const* where)
        : base_(bytes.data), pos_(begin), end_(end), where_(where)
    {
    }

    std::uint64_t tell() const noexcept { return pos_; }
    std::uint64_t end() const noexcept { return end_; }
    std::uint64_t remaining() const noexcept { return end_ - pos_; }
    char const* where() const noexcept { return where_; }
    char const* here() const noexcept { return base_ + pos_; }
    void seek(std::uint64_t offset)
    {
        if (offset > end_)
            fail(where_, offset, "offset past the end of its range (" + std::to_string(end_) + ")");
        pos_ = offset;
    }

    // Checks that n bytes remain.
    void need(std::uint64_t n, char const* what) const
    {
        if (n > end_ - pos_)
            fail(where_, pos_, std::string(what) + " of " + std::to_string(n) + " bytes past the end of its range ("
                                   + std::to_string(end_ - pos_) + " left)");
    }
    // Checks that count items of itemSize bytes can remain, before anything
    // is allocated for them.
    void needItems(std::uint64_t count, std::uint64_t itemSize, char const* what) const
    {
        if (itemSize != 0 && count > (end_ - pos_) / itemSize)
            fail(where_, pos_, std::string(what) + ": count " + std::to_string(count) + " exceeds the "
                                   + std::to_string(end_ - pos_) + " bytes left");
    }

    template <class T>
    T read()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        need(sizeof(T), "value");
        T v;
        std::memcpy(static_cast<void*>(&v), base_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    void skip(std::uint64_t n)
    {
        need(n, "data");
        pos_ += n;
    }
    char const* take(std::uint64_t n, char const* what)
    {
        need(n, what);
        char const* p = base_ + pos_;
        pos_ += n;
        return p;
    }

private:
    char const* base_;
    std::uint64_t pos_;
    std::uint64_t end_;
    char const* where_;
};

} // namespace tq::usd::crate
