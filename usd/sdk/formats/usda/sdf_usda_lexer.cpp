/*
 * Reads usda text token by token, on request: the caller asks for the kind of token it expects
 * next. The methods share the text and one position, pos_; the peek methods test what comes next,
 * while the readers check a token and leave pos_ just behind it. Faults go to fail, often with the
 * offset where the token began, and the code after such a call relies on it not returning.
 * lineAndColumn turns an offset into a place a person can find.
 */
#include "usd/sdk/formats/usda/sdf_usda_lexer.h"

#include <cstdint>

namespace tq::usd::usda {

namespace {

// Any byte from 0x80 up counts as part of a name here; name() checks afterwards that those bytes
// form valid UTF-8.
bool isNameStart(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

bool isNameChar(unsigned char c) noexcept { return isNameStart(c) || isDigit(c) || c == ':'; }

// The offset of the first byte in [begin, end) that does not belong to a
// well-formed UTF-8 character (overlong forms, surrogates and values above
// U+10FFFF included), or end.
std::size_t firstBadUtf8(std::string_view t, std::size_t begin, std::size_t end) noexcept
{
    std::size_t i = begin;
    while (i < end) {
        auto const c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n is the number of continuation bytes, cp collects the value and min is the smallest
        // value that needs this length. The bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9; C0 80
        // gives 0, below min 0x80, and is refused as overlong.
        std::size_t n = 0;
        std::uint32_t cp = 0, min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a
            // character.
            return i;
        }
        // The character needs n + 1 bytes. With a three-byte lead and one byte after it, end - i
        // is 2 and n is 2, so it is cut off, and the loop below must not read past end.
        if (end - i <= n)
            return i;
        for (std::size_t k = 1; k <= n; ++k) {
            auto const d = static_cast<unsigned char>(t[i + k]);
            if ((d & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n + 1;
    }
    return end;
}

// The -1 for anything but a hex digit is what ends the digit loop of the "\x" escape.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void lineAndColumn(std::string_view text, std::size_t offset, std::size_t& line, std::size_t& column)
{
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column; // continuation bytes belong to the character before
        }
    }
}

void UsdaLexer::checkUtf8(std::size_t begin, std::size_t end) const
{
    // firstBadUtf8 returns end when all is well, and otherwise the first byte of the broken
    // character, which is where the error then points.
    std::size_t const bad = firstBadUtf8(text_, begin, end);
    if (bad != end)
        fail(bad, "invalid UTF-8");
}

void UsdaLexer::skipBlank()
{
    while (pos_ < text_.size()) {
        char const c = text_[pos_];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos_;
        } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
            std::size_t const eol = text_.find('\n', pos_);
            pos_ = eol == std::string_view::npos ? text_.size() : eol + 1;
        } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
            std::size_t const close = text_.find("*/", pos_ + 2);
            if (close == std::string_view::npos)
                fail("unterminated comment");
            pos_ = close + 2;
        } else {
            return;
        }
    }
}

void UsdaLexer::expect(char c)
{
    if (!accept(c)) {
        if (pos_ >= text_.size())
            fail(std::string("expected \"") + c + "\" before the end of the text");
        fail(std::string("expected \"") + c + "\"");
    }
}

bool UsdaLexer::peekKeyword(std::string_view word)
{
    peek();
    if (text_.compare(pos_, word.size(), word) != 0)
        return false;
    // The word must end here: "inf" does not match in "info", nor in "inf:x", since ":" continues
    // a name.
    std::size_t const after = pos_ + word.size();
    return after >= text_.size() || !isNameChar(static_cast<unsigned char>(text_[after]));
}

bool UsdaLexer::acceptKeyword(std::string_view word)
{
    if (!peekKeyword(word))
        return false;
    // pos_ passes the word only on a match, so a caller can try one keyword after another.
    pos_ += word.size();
    return true;
}

void UsdaLexer::expectKeyword(std::string_view word)
{
    if (!acceptKeyword(word))
        fail("expected \"" + std::string(word) + "\"");
}

bool UsdaLexer::peekName()
{
    return isNameStart(static_cast<unsigned char>(peek())) && pos_ < text_.size();
}

// The result is a view into the text, so it is valid only while the text is. Colons are taken
// along, which makes "a:b" one name.
std::string_view UsdaLexer::name()
{
    if (!peekName())
        fail("expected a name");
    std::size_t const begin = pos_;
    while (pos_ < text_.size() && isNameChar(static_cast<unsigned char>(text_[pos_])))
        ++pos_;
    checkUtf8(begin, pos_);
    return text_.substr(begin, pos_ - begin);
}

// A sign alone is enough for true, so number() can still fail on what follows it; a "." needs a
// digit behind it.
bool UsdaLexer::peekNumber()
{
    char const c = peek();
    if (isDigit(static_cast<unsigned char>(c)) || c == '-' || c == '+')
        return true;
    if (c == '.')
        return pos_ + 1 < text_.size() && isDigit(static_cast<unsigned char>(text_[pos_ + 1]));
    return peekKeyword("inf") || peekKeyword("nan");
}

// Returns the number's spelling and leaves the conversion to the caller. "-1.5e3" is read as a
// sign, one whole digit, one fraction digit and one exponent digit.
std::string_view UsdaLexer::number()
{
    peek();
    std::size_t const begin = pos_;
    // Past the end this gives a NUL, which is no digit, sign, dot or letter, so the tests below
    // need no bounds checks of their own.
    auto const at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };
    auto const digits = [&] {
        std::size_t const from = pos_;
        while (isDigit(static_cast<unsigned char>(at(pos_))))
            ++pos_;
        return pos_ - from;
    };
    if (at(pos_) == '-' || at(pos_) == '+')
        ++pos_;
    if (text_.compare(pos_, 3, "inf") == 0 || text_.compare(pos_, 3, "nan") == 0) {
        pos_ += 3;
    } else {
        std::size_t const whole = digits();
        std::size_t fraction = 0;
        if (at(pos_) == '.') {
            ++pos_;
            fraction = digits();
        }
        // One digit on either side of the dot will do: "1." and ".5" pass, "." alone does not.
        if (whole + fraction == 0)
            fail(begin, "expected a number");
        if (at(pos_) == 'e' || at(pos_) == 'E') {
            ++pos_;
            if (at(pos_) == '-' || at(pos_) == '+')
                ++pos_;
            if (digits() == 0)
                fail(begin, "malformed exponent");
        }
    }
    // A ":" may follow (time samples), a letter or digit may not.
    if (isNameStart(static_cast<unsigned char>(at(pos_))) || isDigit(static_cast<unsigned char>(at(pos_))))
        fail(begin, "malformed number");
    return text_.substr(begin, pos_ - begin);
}

std::string UsdaLexer::string()
{
    char const quote = peek();
    if (quote != '"' && quote != '\'')
        fail("expected a string");
    std::size_t const begin = pos_;
    std::string_view const tripleQuote = quote == '"' ? "\"\"\"" : "'''";
    // An empty string "" has no third quote, so it counts as a single-quoted opening that closes
    // at once.
    bool const triple = text_.compare(pos_, 3, tripleQuote) == 0;
    pos_ += triple ? 3 : 1;
    std::size_t const contentBegin = pos_;
    std::string out;
    while (true) {
        if (pos_ >= text_.size())
            fail(begin, "unterminated string");
        char const c = text_[pos_];
        // Inside triple quotes a lone quote is content; only three in a row close the string.
        if (c == quote && (!triple || text_.compare(pos_, 3, tripleQuote) == 0)) {
            checkUtf8(contentBegin, pos_);
            pos_ += triple ? 3 : 1;
            return out;
        }
        // A bare line break ends the search in a single-quoted string, so a forgotten quote is
        // reported where the string began instead of swallowing the lines after it.
        if (c == '\n' && !triple)
            fail(begin, "unterminated string");
        if (c != '\\') {
            out += c;
            ++pos_;
            continue;
        }
        // A backslash may be the last byte of the text, so the end is checked before the escaped
        // character is read.
        if (++pos_ >= text_.size())
            fail(begin, "unterminated string");
        char const e = text_[pos_++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            // Takes at most two hex digits: "\x414" gives "A" and then a plain "4".
            int value = 0, count = 0;
            while (count < 2 && pos_ < text_.size() && hexValue(text_[pos_]) >= 0)
                value = value * 16 + hexValue(text_[pos_++]), ++count;
            if (count == 0)
                fail(pos_, "malformed \\x escape");
            out += static_cast<char>(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // Takes at most three octal digits: "\101" goes 1, 8, 65 and gives "A". Three
                // digits can reach 511, so only the low eight bits are kept.
                int value = e - '0', count = 1;
                while (count < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7')
                    value = value * 8 + (text_[pos_++] - '0'), ++count;
                out += static_cast<char>(value & 0xFF);
            } else {
                out += e; // \\, \", \' and any other character stand for themselves
            }
        }
    }
}

std::string UsdaLexer::asset()
{
    if (peek() != '@')
        fail("expected an asset path");
    std::size_t const begin = pos_;
    // The "@@@" form may hold single "@" characters and line breaks, which the plain form cannot.
    if (text_.compare(pos_, 3, "@@@") == 0) {
        pos_ += 3;
        std::string out;
        while (true) {
            if (pos_ >= text_.size())
                fail(begin, "unterminated asset path");
            // The four characters are consumed together, so the "@@@" behind the backslash is not
            // taken for the closing one.
            if (text_.compare(pos_, 4, "\\@@@") == 0) {
                out += "@@@";
                pos_ += 4;
            } else if (text_.compare(pos_, 3, "@@@") == 0) {
                checkUtf8(begin, pos_);
                pos_ += 3;
                return out;
            } else {
                out += text_[pos_++];
            }
        }
    }
    // Whichever comes first decides: an "@" closes the path, a line break makes it unterminated.
    // Backslashes are kept as they stand, and "@@" gives an empty path.
    std::size_t const close = text_.find_first_of("@\n", pos_ + 1);
    if (close == std::string_view::npos || text_[close] != '@')
        fail(begin, "unterminated asset path");
    checkUtf8(begin + 1, close);
    std::string out(text_.substr(begin + 1, close - begin - 1));
    pos_ = close + 1;
    return out;
}

// Gives the raw text between the angle brackets, "/A/b" for "</A/b>", as a view into the text;
// whether it is a well-formed path is not checked here.
std::string_view UsdaLexer::pathText()
{
    if (peek() != '<')
        fail("expected a path");
    std::size_t const begin = pos_;
    std::size_t const close = text_.find_first_of(">\n", pos_ + 1);
    if (close == std::string_view::npos || text_[close] != '>')
        fail(begin, "unterminated path");
    checkUtf8(begin + 1, close);
    pos_ = close + 1;
    return text_.substr(begin + 1, close - begin - 1);
}

} // namespace tq::usd::usda
