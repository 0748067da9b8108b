#pragma once

// The qsa text lexer: turns scene text into tokens, one byte of lookahead at a
// time, from a String in memory or from a File open for reading.
//
// It never fails on its own. What it cannot read becomes a token of the kind
// Invalid or End whose text is the message; the parser decides what to do with
// it. The three group forms come back as one token each, normalised so that
// the value readers get one clean text per group: runs of separators and
// white space inside a parenthesis or brace group become single spaces and
// nested groups are flattened ("((1,2),(3,4))" reads "(1 2 3 4)"); a bracket
// group is kept as written.
//
// Bytes: '\n' alone starts a line; lines and columns count from 1 and a
// column is one byte. Between tokens every space and every byte outside
// 0x20-0x7E is skipped. The byte 0xFF ends the text wherever it stands.

#include "core/containers/tq_vector.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

struct Token {
    // The numbers are those the parser's messages and tests know the kinds by;
    // values not listed are never produced.
    enum Type : std::int32_t {
        End = 0,        // the end of the text, or an unterminated string or group
        Invalid = 1,    // a byte that starts no token or may not stand in a group
        Identifier = 2, // a letter or '_', then letters, digits and '_'
        Integer = 3,    // a number without a real marker
        Real = 4,       // a number with one of . f n a i (either case)
        Comment = 5,    // '#' to the end of the line, the line break excluded
        Braces = 6,     // "{...}", normalised
        Parens = 7,     // "(...)", normalised
        Brackets = 8,   // "[...]", as written
        String = 9,     // the quotes and backslashes included
        Dot = 15,
        Comma = 16,
        Colon = 17,
        Semicolon = 18,
        Quote = 19,
        Slash = 21,
        Backslash = 22,
        Equals = 29,
        Plus = 30,
        Star = 32,
        Bar = 33,
        True = 35,  // true in any case; the text is "true"
        False = 36, // false in any case; the text is "false"
        Null = 37,  // null in any case; the text is "null"
    };

    Type type = End;
    tq::String text;
    // Position of the token's last byte; 0, 0 for a token not read from text.
    std::int32_t line = 0;
    std::int32_t column = 0;
    // A string whose NUL bytes were left out of the text: a text cannot hold
    // one, and cut there it would lose its closing quote.
    bool heldNul = false;

    bool is(Type t) const noexcept { return type == t; }
};

class Lexer {
public:
    Lexer() = default;
    Lexer(Lexer const&) = delete;
    Lexer& operator=(Lexer const&) = delete;
    virtual ~Lexer() = default;

    // Reading position and total length, for progress only (0 where unknown).
    virtual unsigned long long pos() const { return 0; }
    virtual unsigned long long len() const { return 0; }

    // Advances by one byte and returns the byte consumed.
    char consume();

    // The next token; after the end of the text, End tokens for ever.
    Token nextToken();

    // What the lookahead holds when the text has ended.
    static constexpr int endOfText = -1;

protected:
    // The byte after the last one loaded, or endOfText. A 0xFF byte reads as
    // endOfText, so it ends the text.
    virtual int loadNext() = 0;
    // Loads the first byte; called once by the sources' constructors.
    void start() { m_next = loadNext(); }

private:
    Token comment();
    Token string();
    Token parens() { return group('(', ')', "PARENS", "PAREN", Token::Parens); }
    Token braces() { return group('{', '}', "BRACES", "BRACE", Token::Braces); }
    Token brackets();
    Token id();
    Token number();
    Token token(Token::Type type);
    Token token(Token::Type type, ds::Vector<char> const& bytes) const;
    Token eof() const;
    Token unexpectedEof(char const* what) const;
    Token invalidToken() const;
    Token invalidListToken(char const* what) const;

    Token group(char open, char close, char const* eofName, char const* listName, Token::Type type);
    void list(ds::Vector<char>& bytes, char open, char close);
    bool isNumberChar() const noexcept;

    char m_current = 0;      // the byte consumed last; 0 before the first
    int m_next = endOfText;  // the lookahead, not yet consumed
    // 64-bit so that no text length can overflow them; tokens carry 32 bits.
    std::int64_t m_index = 0; // bytes consumed
    std::int64_t m_line = 1;
    std::int64_t m_column = 0;
};

// Text held in memory. It has no reading progress to give.
class StringLexer final : public Lexer {
public:
    explicit StringLexer(tq::String text);

protected:
    int loadNext() override;

private:
    tq::String m_text;
    unsigned long m_loaded = 0; // bytes loaded into the lookahead so far
};

// A file open for reading, read one byte at a time through its buffer, so the
// text is never held whole. A read failure ends the text like its end.
class FileLexer final : public Lexer {
public:
    explicit FileLexer(File file);

    unsigned long long pos() const override { return m_file.pos(); }
    unsigned long long len() const override { return m_file.len(); }

protected:
    int loadNext() override;

private:
    File m_file;
};

} // namespace tq::quelt_sdk::impl
