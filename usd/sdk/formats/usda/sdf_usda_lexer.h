#pragma once

// The lexer of usda text: blanks and comments ("#", "//" and "/* */"), names,
// numbers, the quoted forms (strings, asset paths "@...@" and "@@@...@@@",
// paths "<...>") and punctuation. The parser pulls what it expects next, so
// the lexer keeps no token stream and allocates only for decoded strings. A
// fault throws UsdaSyntaxError with the byte offset where it lies.

#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tq::usd::usda {

struct UsdaSyntaxError {
    std::size_t offset;
    std::string what;
};

// A literal that is well formed but not of the type it is read as (a real
// number where an integer is declared): an attribute's value may be skipped
// for it alone, where anything else that reads the literal refuses the layer.
struct UsdaValueTypeError : UsdaSyntaxError {};

class UsdaLexer {
public:
    explicit UsdaLexer(std::string_view text) : text_(text) {}

    [[noreturn]] void fail(std::size_t offset, std::string what) const { throw UsdaSyntaxError{offset, std::move(what)}; }
    [[noreturn]] void fail(std::string what) const { fail(pos_, std::move(what)); }

    std::string_view text() const noexcept { return text_; }
    std::size_t offset() const noexcept { return pos_; }
    // The offset of the next token (blanks and comments skipped).
    std::size_t here()
    {
        peek();
        return pos_;
    }
    void seek(std::size_t offset) noexcept { pos_ = offset; }

    // Skips blanks and comments; the next byte, or '\0' at the end. Inline
    // for the common case of a token right here, which long arrays meet
    // several times per element.
    char peek()
    {
        while (pos_ < text_.size()) {
            char const c = text_[pos_];
            unsigned char const k = kByteClass[static_cast<unsigned char>(c)];
            if (!(k & (kBlank | kCommentStart)))
                return c;
            if (k & kCommentStart) {
                skipBlank();
                return pos_ < text_.size() ? text_[pos_] : '\0';
            }
            ++pos_;
        }
        return '\0';
    }
    bool atEnd()
    {
        peek();
        return pos_ >= text_.size();
    }
    bool accept(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    void expect(char c);
    // Is the next token this name (a keyword)? acceptKeyword also consumes it.
    bool peekKeyword(std::string_view word);
    bool acceptKeyword(std::string_view word);
    void expectKeyword(std::string_view word);

    bool peekName();
    // A name: a letter, "_" or a non-ASCII character, then those, digits and
    // ":" (namespaced names). Its UTF-8 is checked; what it may hold beyond
    // that, the parser checks where it uses it.
    std::string_view name();
    bool peekNumber();
    // The text of a number: [+-] digits [. digits] [e [+-] digits], or
    // [+-]inf and nan.
    std::string_view number();
    bool peekString() { char const c = peek(); return c == '"' || c == '\''; }
    // A string in single, double or triple quotes, with its escapes decoded.
    std::string string();
    bool peekAsset() { return peek() == '@'; }
    std::string asset();
    bool peekPath() { return peek() == '<'; }
    // The text between "<" and ">".
    std::string_view pathText();

    // Reads a number of type T right here when it is plainly one (a digit,
    // or "-" and a digit, first, and no letter, digit or point after what
    // std::from_chars takes); false, with nothing consumed, otherwise, so
    // that the careful path can read or reject it.
    template <class T>
    bool quickNumber(T& value)
    {
        peek();
        char const* const begin = text_.data() + pos_;
        char const* const end = text_.data() + text_.size();
        auto const digit = [](char c) { return kByteClass[static_cast<unsigned char>(c)] & kDigit; };
        if (begin == end || !(digit(*begin) || (*begin == '-' && begin + 1 < end && digit(begin[1]))))
            return false;
        auto const [stop, error] = std::from_chars(begin, end, value);
        if (error != std::errc())
            return false;
        if (stop < end && !endsNumber(*stop))
            return false;
        pos_ = static_cast<std::size_t>(stop - text_.data());
        return true;
    }

private:
    // Can this byte follow a number? Blanks and punctuation can; letters,
    // digits, "_", "." and non-ASCII bytes cannot.
    static bool endsNumber(char c) noexcept { return !(kByteClass[static_cast<unsigned char>(c)] & kNumberPart); }

    // What each byte may be, looked up once per byte on the hot paths.
    static constexpr unsigned char kBlank = 1, kCommentStart = 2, kDigit = 4, kNumberPart = 8;
    static constexpr auto kByteClass = [] {
        std::array<unsigned char, 256> t{};
        for (char c : {' ', '\t', '\r', '\n'})
            t[static_cast<unsigned char>(c)] = kBlank;
        t['#'] = t['/'] = kCommentStart;
        for (int c = 0; c < 256; ++c) {
            bool const digit = c >= '0' && c <= '9';
            if (digit)
                t[c] |= kDigit;
            if (digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c >= 0x80)
                t[c] |= kNumberPart;
        }
        return t;
    }();
    void skipBlank();
    void checkUtf8(std::size_t begin, std::size_t end) const;

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The line and column (both from 1; columns count characters) of an offset.
void lineAndColumn(std::string_view text, std::size_t offset, std::size_t& line, std::size_t& column);

} // namespace tq::usd::usda
