#include "quelt_sdk/model/attrpath.h"

#include "core/system/tq_logging.h"

namespace tq::quelt_sdk {

namespace {

using Token = PathParser::Token;
using TokenKind = PathParser::TokenKind;

// The element number of a bracket token's text. A negative number is refused
// like any other unreadable text: -1 and -2 would otherwise pass for a name
// token and for "[*]".
std::int64_t elementIndex(String const& tokenText, String const& path)
{
    String const inner = tokenText.trimChars(String("["), String("]"));
    if (inner == "*")
        return PathParser::AllElements;
    long long value = 0;
    if (String::parse(inner, value) && value >= 0)
        return value;
    logError("Invalid element index in path: %s", path.buf());
    return PathParser::BadIndex;
}

} // namespace

ds::Vector<Token> PathParser::parsePath(String const& path)
{
    ds::Vector<Token> tokens;
    char const* const text = path.buf();
    unsigned long const n = path.len();
    unsigned long s = 0; // start of the pending text

    for (unsigned long i = 0; i < n; ++i) {
        char const c = text[i];
        if (c == '.' || c == '[') {
            // A separator with nothing before it stays in the pending text.
            if (i > s) {
                Token name;
                name.text = String(text + s, i - s);
                name.index = NoIndex;
                name.kind = tokens.empty() ? TokenKind::Head : c == '.' ? TokenKind::BeforeMember : TokenKind::BeforeIndex;
                tokens.push_back(name);
                s = i + 1;
            }
        } else if (c == ']') {
            // The bracket opened just before s. Outside the grammar (an index
            // after a "." or after another index) s - 1 is not that "[": the
            // text then starts a byte early and reads as no number; an index
            // that opens the path has no text at all.
            Token index;
            if (s > 0)
                index.text = path.substring(s - 1, i - s + 2);
            index.index = elementIndex(index.text, path);
            if (i + 1 < n && text[i + 1] == '.') {
                index.kind = TokenKind::BeforeMember;
                ++i; // the "." is consumed with the index
            } else {
                index.kind = TokenKind::Tail;
            }
            s = i + 1;
            tokens.push_back(index);
        }
    }

    if (s < n) {
        Token last;
        last.text = path.substring(s);
        last.kind = TokenKind::Tail;
        last.index = NoIndex;
        tokens.push_back(last);
    }
    return tokens;
}

} // namespace tq::quelt_sdk
