// The qsa text lexer: one pass, one byte of lookahead, no token re-read.

#include "quelt_sdk/scenefile/qsa_lexer.h"

namespace tq::quelt_sdk::impl {

namespace {

using Bytes = ds::Vector<char>;

// Takes an int so that the lookahead's -1 can be tested too: it fails this range and those of
// letters and digits, so the loop in id() stops at the end by itself.
bool isPrintable(int c) noexcept
{
    return c >= 0x20 && c <= 0x7E;
}

bool isSpace(int c) noexcept
{
    return c == ' ';
}

// Skipped between tokens and squeezed inside groups; the end of the text is
// never part of a run.
bool isBlank(int c) noexcept
{
    // The first test keeps the skipping loops finite: -1 is not printable either, and consume()
    // leaves it in the lookahead.
    return c != Lexer::endOfText && (isSpace(c) || !isPrintable(c));
}

bool isLetter(int c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(int c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(int c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSeparator(int c) noexcept
{
    switch (c) {
    case ',': case '(': case ')': case '[': case ']': case '{': case '}': return true;
    default: return false;
    }
}

// A byte that stops a group's list: printable, not a space, no separator.
bool isListByte(int c) noexcept
{
    return isPrintable(c) && !isSpace(c) && !isSeparator(c);
}

tq::String textOf(Bytes const& bytes)
{
    // String(p, 0) would read up to a NUL the buffer does not have.
    return bytes.empty() ? tq::String() : tq::String(bytes.data(), bytes.size());
}

std::int32_t narrow(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(v);
}

} // namespace

// ---- Bytes ---------------------------------------------------------------------------

char Lexer::consume()
{
    // m_current still holds the previous byte here, so a line break belongs to the line it ends.
    // In "a\nb" the 'a' is at 1:1, the break at 1:2 and 'b' at 2:1.
    if (m_current == '\n') {
        ++m_line;
        m_column = 1;
    } else {
        ++m_column;
    }
    m_current = static_cast<char>(m_next);
    ++m_index;
    // The end is sticky: nothing after a 0xFF byte is ever read.
    if (m_next != endOfText)
        m_next = loadNext();
    return m_current;
}

// Tests the lookahead against a loose set, not the form of a number, so "1-2" is one token. The
// letters let "-inf" and "-nan" through. group() uses the same set to decide which bytes may stand
// in a list.
bool Lexer::isNumberChar() const noexcept
{
    if (isHexDigit(m_next))
        return true;
    switch (m_next) {
    case '+': case '-': case '.': case 'I': case 'N': case 'U': case 'i': case 'n': case 'u': return true;
    default: return false;
    }
}

// ---- Tokens ---------------------------------------------------------------------------

Token Lexer::nextToken()
{
    while (isBlank(m_next))
        consume();
    if (m_next == endOfText)
        return eof();

    switch (m_next) {
    case '"': return string();
    case '#': return comment();
    case '(': return parens();
    case '{': return braces();
    case '[': return brackets();
    case '\'': return token(Token::Quote);
    case '*': return token(Token::Star);
    case '+': return token(Token::Plus);
    case ',': return token(Token::Comma);
    case '.': return token(Token::Dot);
    case '/': return token(Token::Slash);
    case ':': return token(Token::Colon);
    case ';': return token(Token::Semicolon);
    case '=': return token(Token::Equals);
    case '\\': return token(Token::Backslash);
    case '|': return token(Token::Bar);
    default: break;
    }
    if (isLetter(m_next) || m_next == '_')
        return id();
    // '+' and '.' were taken above, so "+5" gives Plus and Integer, ".5" gives Dot and Integer,
    // and "inf" without a sign is an Identifier.
    if (m_next == '-' || isDigit(m_next))
        return number();
    return invalidToken();
}

Token Lexer::token(Token::Type type)
{
    Bytes bytes;
    bytes.push_back(consume());
    return token(type, bytes);
}

// Consumes nothing and takes the position where consume() left it, so the token's last byte must
// be consumed before this call.
Token Lexer::token(Token::Type type, Bytes const& bytes) const
{
    return Token{type, textOf(bytes), narrow(m_line), narrow(m_column)};
}

Token Lexer::eof() const
{
    return Token{Token::End, "EOF", narrow(m_line), narrow(m_column)};
}

Token Lexer::unexpectedEof(char const* what) const
{
    return Token{Token::End, tq::String::format("UNEXPECTED EOF while parsing %s", what), narrow(m_line),
                 narrow(m_column)};
}

// The byte stays in the lookahead, so another nextToken() gives the same token again. The position
// is that of the last byte consumed: for "  @" it is 1:2.
Token Lexer::invalidToken() const
{
    return Token{Token::Invalid,
                 tq::String::format("INVALID TOKEN (%d,%d): '%c'", narrow(m_line), narrow(m_column),
                                    static_cast<char>(m_next)),
                 narrow(m_line), narrow(m_column)};
}

Token Lexer::invalidListToken(char const* what) const
{
    return Token{Token::Invalid,
                 tq::String::format("INVALID %s LIST TOKEN (%d,%d): '%c'", what, narrow(m_line), narrow(m_column),
                                    static_cast<char>(m_next)),
                 narrow(m_line), narrow(m_column)};
}

Token Lexer::id()
{
    Bytes bytes;
    bytes.push_back(consume());
    while (isLetter(m_next) || isDigit(m_next) || m_next == '_')
        bytes.push_back(consume());
    tq::String const text = textOf(bytes);
    struct Keyword {
        char const* text;
        Token::Type type;
    };
    static Keyword const keywords[] = {{"true", Token::True}, {"false", Token::False}, {"null", Token::Null}};
    // The whole word is compared: "TRUE" becomes True with the text "true", while "trueish" stays
    // an Identifier.
    for (Keyword const& k : keywords) {
        if (text.compareNoCase(k.text) == 0)
            return Token{k.type, k.text, narrow(m_line), narrow(m_column)};
    }
    return Token{Token::Identifier, text, narrow(m_line), narrow(m_column)};
}

Token Lexer::number()
{
    Bytes bytes;
    bytes.push_back(consume());
    while (isNumberChar())
        bytes.push_back(consume());
    // An exponent alone does not make a real: "1e5" is an integer token that
    // no integer parse accepts.
    bool real = false;
    for (char c : bytes) {
        switch (c) {
        case '.': case 'f': case 'F': case 'n': case 'N': case 'a': case 'A': case 'i': case 'I': real = true; break;
        default: break;
        }
    }
    return token(real ? Token::Real : Token::Integer, bytes);
}

Token Lexer::string()
{
    Bytes bytes;
    bool heldNul = false;
    bytes.push_back(consume()); // the opening quote
    for (;;) {
        if (m_next == endOfText)
            return unexpectedEof("STRING");
        if (m_next == '"')
            break;
        char const c = consume();
        if (c == '\0') {
            heldNul = true;
            continue;
        }
        // In "a\"b" the backslash brings the inner quote along, so the end test above never sees
        // it and the string runs on to the last quote.
        bytes.push_back(c);
        // An escaped quote or backslash travels as a pair, so "\\" before a
        // quote does not keep the string open.
        if (c == '\\' && (m_next == '"' || m_next == '\\'))
            bytes.push_back(consume());
    }
    bytes.push_back(consume()); // the closing quote
    Token t = token(Token::String, bytes);
    t.heldNul = heldNul;
    return t;
}

Token Lexer::comment()
{
    Bytes bytes;
    bytes.push_back(consume());
    while (m_next != endOfText && m_next != '\n' && m_next != '\r')
        bytes.push_back(consume());
    return token(Token::Comment, bytes);
}

// The outer opening goes through list() while bytes is empty; depth counts only the nested ones.
// In "((1,2),(3,4))" the second '(' raises depth to 1 and the ')' after 2 drops it to 0, but ','
// follows, so the group goes on. After 4 depth is 0 again with ')' next, which ends it.
Token Lexer::group(char open, char close, char const* eofName, char const* listName, Token::Type type)
{
    Bytes bytes;
    std::int64_t depth = 0;
    for (;;) {
        int const n = m_next;
        if (n != open && n != close) {
            if (n == endOfText)
                return unexpectedEof(eofName);
            // Names cannot stand in a list: "(1, x)" gives an Invalid token for 'x', and the bytes
            // gathered so far are dropped.
            if (isListByte(n) && !isNumberChar())
                return invalidListToken(listName);
        }
        if (!bytes.empty() && n == open) {
            consume(); // a nested group is flattened
            ++depth;
        } else if (depth > 0 && n == close) {
            consume();
            --depth;
        } else {
            list(bytes, open, close);
        }
        if (depth == 0 && m_next == close) {
            bytes.push_back(consume());
            break;
        }
    }
    return token(type, bytes);
}

void Lexer::list(Bytes& bytes, char open, char close)
{
    int const n = m_next;
    if (n == open || n == close) {
        bytes.push_back(consume());
        return;
    }
    if (n == endOfText)
        return; // the group reports it before asking for another step
    if (isListByte(n)) {
        bytes.push_back(consume());
        return;
    }
    // Brackets of the other kinds are separators here and leave depth alone, so "{(1,2),(3,4)}"
    // becomes "{1 2 3 4}".
    if (isSeparator(n)) {
        consume();
    } else {
        while (isBlank(m_next))
            consume();
    }
    char const last = bytes.empty() ? 0 : bytes.back();
    // No space goes after the opening bracket, after another space or before the closing bracket:
    // "( 1 ,  2 )" becomes "(1 2)".
    if (bytes.empty() || isSpace(last) || !isPrintable(last) || m_next == close || last == open)
        return;
    bytes.push_back(' ');
}

Token Lexer::brackets()
{
    Bytes bytes;
    for (;;) {
        int const n = m_next;
        if (n != '[' && n != ']') {
            if (n == endOfText)
                return unexpectedEof("BRACKETS");
            // Unlike in the other groups, a comma is refused here: "[1,2]" gives an Invalid token
            // at the comma, while "[*]" and "[12]" pass.
            if (isPrintable(n) && !isSpace(n) && n != '*' && !isDigit(n))
                return invalidListToken("BRACKET");
        }
        bytes.push_back(consume());
        // Tested after the byte is taken, so "[]" ends in the first pass. No depth is kept: the
        // first ']' ends the token.
        if (m_next == ']')
            break;
    }
    bytes.push_back(consume());
    return token(Token::Brackets, bytes);
}

// ---- Sources ---------------------------------------------------------------------------

StringLexer::StringLexer(tq::String text) : m_text(text)
{
    // Called here and not in the base constructor, where loadNext() would not reach this class's
    // override and m_text would not exist yet.
    start();
}

int StringLexer::loadNext()
{
    if (m_loaded >= m_text.len())
        return endOfText;
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 gives 233, not -23.
    auto const byte = static_cast<unsigned char>(m_text[m_loaded++]);
    return byte == 0xFF ? endOfText : byte;
}

FileLexer::FileLexer(File file) : m_file(file)
{
    start();
}

int FileLexer::loadNext()
{
    unsigned char byte = 0;
    // A failed read and the end of the file look the same to the caller, and consume() does not
    // call loadNext() again after either.
    if (!m_file.read(byte))
        return endOfText;
    return byte == 0xFF ? endOfText : byte;
}

} // namespace tq::quelt_sdk::impl
