#pragma once

// Cutting an attribute path text ("node.a.b[2].c", "node.list[*]") into its
// member names and bracketed element indices. The parser only splits text:
// what a name or an index means is up to the node, the scene and the scene
// readers that walk the tokens.

#include "core/tq_export.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

#include <cstdint>

namespace tq::quelt_sdk {

// The most elements a path may make an array grow to: a path read from a
// scene file can name any element number, and every missing element up to it
// would be created. Elements that already exist are reached at any index.
inline constexpr std::uint64_t maxPathArrayElements = 1000000;

// The most names and element indices a path read from a scene file may chain
// ("a.b[0][1].c" has five). Inputs nest as deep as their paths, and walking,
// cloning and writing an input tree recurse once per level, so a file must
// not be able to make one deep enough to exhaust the stack.
inline constexpr std::uint64_t maxPathDepth = 64;

class TQ_API PathParser {
public:
    // What follows a token in the text.
    enum class TokenKind : std::uint32_t {
        Unset = 0,        // never in a parsed path
        Head = 1,         // the first token, a "." or "[" after it
        Tail = 2,         // the last name; an index not followed by "."
        BeforeMember = 3, // a later name, or an index, followed by "."
        BeforeIndex = 4,  // a later name followed by "["
    };

    // The index values that are no element number.
    static constexpr std::int64_t NoIndex = -1;      // a name token
    static constexpr std::int64_t AllElements = -2;  // "[*]"
    static constexpr std::int64_t BadIndex = -3;     // bracket text that is no element number

    struct Token {
        String text;                 // the name, or the index with its brackets ("[2]", "[*]")
        TokenKind kind = TokenKind::Unset;
        std::int64_t index = NoIndex; // the element number of an index token
    };

    // The tokens in text order; never fails. A bracket whose content is
    // neither "*" nor a non-negative decimal number gets BadIndex and logs
    // "Invalid element index in path: %s" with the whole path.
    static ds::Vector<Token> parsePath(String const& path);

    // Whether i is the position of the last token.
    static bool isLastToken(ds::Vector<Token> const& tokens, std::uint64_t i) noexcept
    {
        return i + 1 == tokens.size();
    }
};

} // namespace tq::quelt_sdk
