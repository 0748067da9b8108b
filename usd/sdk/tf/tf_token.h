#pragma once

// Interned strings. A token is one pointer into a process-wide table, so
// copies, equality and hashing cost a word; the table never frees an entry,
// which keeps every token valid for the life of the process (statics and
// other threads included).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::usd {

class TfToken {
public:
    TfToken() noexcept = default;
    explicit TfToken(std::string_view text);
    explicit TfToken(std::string const& text) : TfToken(std::string_view(text)) {}
    explicit TfToken(char const* text) : TfToken(std::string_view(text ? text : "")) {}

    std::string const& GetString() const noexcept;
    char const* GetText() const noexcept { return GetString().c_str(); }
    char const* data() const noexcept { return GetText(); }
    std::size_t size() const noexcept { return GetString().size(); }
    bool IsEmpty() const noexcept { return entry_ == nullptr; }
    std::size_t Hash() const noexcept { return std::hash<void const*>{}(entry_); }

    friend bool operator==(TfToken const& a, TfToken const& b) noexcept { return a.entry_ == b.entry_; }
    friend bool operator==(TfToken const& a, std::string_view b) noexcept { return a.GetString() == b; }
    friend bool operator==(TfToken const& a, std::string const& b) noexcept { return a.GetString() == b; }
    friend bool operator==(TfToken const& a, char const* b) noexcept { return a.GetString() == std::string_view(b ? b : ""); }
    // Ordered by text, so sorted containers of tokens read the same in every run.
    friend bool operator<(TfToken const& a, TfToken const& b) noexcept
    {
        return a.entry_ != b.entry_ && a.GetString() < b.GetString();
    }
    friend bool operator>(TfToken const& a, TfToken const& b) noexcept { return b < a; }
    friend bool operator<=(TfToken const& a, TfToken const& b) noexcept { return !(b < a); }
    friend bool operator>=(TfToken const& a, TfToken const& b) noexcept { return !(a < b); }

    struct HashFunctor {
        std::size_t operator()(TfToken const& t) const noexcept { return t.Hash(); }
    };

private:
    std::string const* entry_ = nullptr; // null for the empty token
};

using TfTokenVector = std::vector<TfToken>;

// Dictionary order: letters compare without regard to case (case decides only
// between texts that differ in nothing else, upper case first), and a run of
// digits compares as the number it spells (equal numbers: the shorter run,
// i.e. fewer leading zeros, first). Other bytes compare by value, so "_" sorts
// after the digits and before the letters.
struct TfDictionaryLessThan {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
    bool operator()(TfToken const& a, TfToken const& b) const noexcept
    {
        return (*this)(std::string_view(a.GetString()), std::string_view(b.GetString()));
    }
};

} // namespace tq::usd

template <>
struct std::hash<tq::usd::TfToken> {
    std::size_t operator()(tq::usd::TfToken const& t) const noexcept { return t.Hash(); }
};
