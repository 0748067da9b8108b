/*
 * Estimates how much text a YAML configuration becomes once its aliases are spelled out, and
 * returns a message when that is too much, or an empty string when it is not. One scan notes
 * anchors, aliases and bracket pairs as byte offsets, without building a tree. Each anchored node
 * then gets an end offset, and a depth-first walk adds up node sizes, innermost first. The file
 * entry point checks the size, reads the text and passes it to the same check. No state is kept
 * between calls.
 */
#include "quelt_sdk/colour/config_alias_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdint>
#include <map>
#include <vector>

namespace tq::quelt_sdk {

namespace {

constexpr std::size_t kNone = std::size_t(-1);

struct Mark {
    std::size_t at = 0;         // the '&' or '*'
    std::size_t end = 0;        // past its name
    std::size_t depth = 0;      // flow brackets open around it
    // An index into Marks::anchors, not a text position. It stays kNone for an anchor itself and
    // for an alias with no earlier anchor of its name.
    std::size_t target = kNone; // an alias's anchor: the last one of its name before it
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool endsName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '[' || c == ']' || c == '{' ||
           c == '}';
}

// The anchors and aliases of the text, outside quotes and comments, in
// order; an alias knows its anchor. The position of every flow bracket's
// match is kept too.
struct Marks {
    std::vector<Mark> anchors;
    // The left-to-right scan leaves this sorted by `at`, which the binary search in
    // configAliasProblem depends on.
    std::vector<Mark> aliases;
    // A bracket that is never closed gets no entry; nodeEnd then runs its node to the end of the
    // text.
    std::map<std::size_t, std::size_t> closing; // an opening bracket's position: its match's
};

Marks findMarks(std::string_view text)
{
    Marks marks;
    // Holds indices into marks.anchors. A reused name overwrites its entry, so in "&a 1, *a, &a 2,
    // *a" the first alias gets anchor 0 and the second anchor 1.
    std::map<std::string, std::size_t, std::less<>> lastAnchor;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        // Inside a plain word these characters are ordinary text: without this test the apostrophe
        // in "it's" would open a quote and hide the marks after it.
        bool const tokenStart = i == 0 || isBlank(text[i - 1]) || text[i - 1] == '\n' || text[i - 1] == '\r' ||
                                text[i - 1] == '[' || text[i - 1] == '{' || text[i - 1] == ',';
        if ((c == '"' || c == '\'') && tokenStart) {
            // A quoted scalar: '' is a quote in single quotes, \" in double.
            for (++i; i < text.size(); ++i) {
                if (c == '"' && text[i] == '\\') {
                    ++i;
                } else if (text[i] == c) {
                    if (c == '\'' && i + 1 < text.size() && text[i + 1] == '\'')
                        ++i;
                    else
                        break;
                }
            }
        } else if (c == '#' && tokenStart) {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (c == '[' || c == '{') {
            open.push_back(i);
        } else if ((c == ']' || c == '}') && !open.empty()) {
            marks.closing[open.back()] = i;
            open.pop_back();
        } else if ((c == '&' || c == '*') && tokenStart) {
            std::size_t end = i + 1;
            while (end < text.size() && !endsName(text[end]))
                ++end;
            if (end == i + 1)
                continue;
            Mark mark{i, end, open.size(), kNone};
            std::string_view const name = text.substr(i + 1, end - i - 1);
            if (c == '&') {
                // The index is taken before the push, so it is the slot the mark is about to fill.
                lastAnchor[std::string(name)] = marks.anchors.size();
                marks.anchors.push_back(mark);
            } else {
                auto const found = lastAnchor.find(name);
                mark.target = found == lastAnchor.end() ? kNone : found->second;
                marks.aliases.push_back(mark);
            }
            // The loop's own ++i then lands on the character that ended the name, so the ']' of
            // "[*a]" still closes its bracket.
            i = end - 1;
        }
    }
    return marks;
}

std::size_t lineStart(std::string_view text, std::size_t at)
{
    // At 0, `at - 1` would wrap round and rfind would search the whole text.
    std::size_t const newline = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return newline == std::string_view::npos ? 0 : newline + 1;
}

std::size_t indentOf(std::string_view text, std::size_t start)
{
    std::size_t i = start;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return i - start;
}

// Where the block node begun on the line of `at` ends: before the first
// later line no deeper than that line (a "- " line as deep as a key's line
// still belongs to the key's sequence); blank and comment lines go on.
std::size_t blockEnd(std::string_view text, std::size_t at)
{
    std::size_t const start = lineStart(text, at);
    std::size_t const indent = indentOf(text, start);
    // For "- &a x\n- y" the second dash is a sibling and the node ends at offset 7; for "k: &a\n-
    // 1" the dash line belongs to the key's node.
    bool const item = start + indent < text.size() && text[start + indent] == '-';
    std::size_t line = text.find('\n', at);
    while (line != std::string_view::npos) {
        std::size_t const next = line + 1;
        std::size_t const depth = indentOf(text, next);
        std::size_t const first = next + depth;
        bool const empty = first >= text.size() || text[first] == '\n' || text[first] == '\r' || text[first] == '#';
        if (!empty && depth <= indent && !(depth == indent && !item && text[first] == '-'))
            return next;
        line = text.find('\n', next);
    }
    return text.size();
}

// Where the node an anchor names ends: its flow collection's closing
// bracket, a block node's last line, or a scalar's end.
std::size_t nodeEnd(std::string_view text, Marks const& marks, Mark const& anchor)
{
    std::size_t i = anchor.end;
    auto skipBlanks = [&] {
        while (i < text.size() && isBlank(text[i]))
            ++i;
    };
    skipBlanks();
    if (i < text.size() && text[i] == '!') { // a tag: !<name> or !name
        // The bracketed form is skipped to its '>' because it may hold characters, such as a
        // comma, at which endsName would stop.
        std::size_t const close = text.compare(i, 2, "!<") == 0 ? text.find('>', i) : std::string_view::npos;
        if (close != std::string_view::npos)
            i = close + 1;
        while (i < text.size() && !endsName(text[i]))
            ++i;
        skipBlanks();
    }
    if (i < text.size() && (text[i] == '[' || text[i] == '{')) {
        auto const match = marks.closing.find(i);
        return match == marks.closing.end() ? text.size() : match->second + 1;
    }
    // In "[&a 12, 3]" the node ends at the comma, offset 6. Indentation does not delimit nodes
    // inside brackets.
    if (anchor.depth > 0) {
        std::size_t const end = text.find_first_of(",]}\n", i);
        return end == std::string_view::npos ? text.size() : end;
    }
    return blockEnd(text, anchor.at);
}

std::string formatted(char const* format, double a, double b)
{
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

} // namespace

std::string configAliasProblem(std::string_view text)
{
    Marks const marks = findMarks(text);
    if (marks.aliases.empty())
        return std::string();
    std::size_t const n = marks.anchors.size();
    std::vector<std::size_t> ends(n);
    for (std::size_t k = 0; k < n; ++k)
        ends[k] = nodeEnd(text, marks, marks.anchors[k]);

    // The bytes each anchored node stands for, its aliases spelled out,
    // depth first without recursion: the aliases in a node are the ones
    // from the first after the anchor up to the node's end.
    enum class State { fresh, open, done };
    std::vector<State> state(n, State::fresh);
    // Sizes can multiply with each level of nesting; a double loses precision where an integer
    // could wrap to a small, passing value.
    std::vector<double> bytes(n, 0.0);
    std::vector<std::size_t> cursor(n);
    std::size_t visits = 0;
    auto firstAliasAfter = [&](std::size_t at) {
        return std::size_t(std::lower_bound(marks.aliases.begin(), marks.aliases.end(), at,
                                            [](Mark const& m, std::size_t p) { return m.at < p; }) -
                           marks.aliases.begin());
    };
    std::vector<std::size_t> stack;
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root] != State::fresh)
            continue;
        stack.push_back(root);
        while (!stack.empty()) {
            std::size_t const k = stack.back();
            if (state[k] == State::fresh) {
                state[k] = State::open;
                // The cursor outlives a descent: when the target is done, the loop resumes at the
                // same alias and adds its now final size.
                cursor[k] = firstAliasAfter(marks.anchors[k].end);
                bytes[k] = double(ends[k] - marks.anchors[k].at);
            }
            bool descended = false;
            for (; cursor[k] < marks.aliases.size() && marks.aliases[cursor[k]].at < ends[k]; ++cursor[k]) {
                // An alias counts again for each anchored node around it, and once more after a
                // descent, so nested anchors can cost far more steps than there are aliases. This
                // bounds the time.
                if (++visits > kMostAliasVisits)
                    return formatted("The colour configuration's aliases are too many to count (%.0f of them, "
                                     "and %.0f anchors).",
                                     double(marks.aliases.size()), double(n));
                std::size_t const target = marks.aliases[cursor[k]].target;
                if (target == kNone)
                    continue;
                // Open nodes are those on the stack, so reaching one again closes a cycle,
                // directly as in "&a [*a]" or through other nodes.
                if (state[target] == State::open)
                    return "The colour configuration's YAML has an alias inside the node it stands for, a node "
                           "without end.";
                if (state[target] == State::fresh) {
                    stack.push_back(target);
                    descended = true;
                    break;
                }
                bytes[k] += bytes[target];
            }
            if (descended)
                continue;
            state[k] = State::done;
            stack.pop_back();
        }
    }
    // For "[&a [1,2], &b [*a,*a], *b]" the text has 26 bytes, a stands for 8 and b for 10 + 8 + 8
    // = 26, so the total is 26 + 8 + 8 + 26 = 68.
    double total = double(text.size());
    for (Mark const& alias : marks.aliases)
        if (alias.target != kNone)
            total += bytes[alias.target];
    // The fixed allowance rules up to 256 KiB of text; beyond that the multiple does, so 1 MiB may
    // make 4 MiB.
    double const most = double(std::max(kMostAliasExpansion * text.size(), kAliasFreeBytes));
    if (total > most)
        return formatted("The colour configuration's aliases stand for %.3g bytes of YAML, more than the %.0f it "
                         "may make.",
                         total, most);
    return std::string();
}

std::string configFileProblem(std::string const& path)
{
    // Opening at the end lets tellg give the size before any buffer is allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::string();
    std::streamoff const size = in.tellg();
    if (size < 0)
        return std::string();
    if (std::uint64_t(size) > kMostConfigBytes) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer,
                      "The colour configuration file holds %llu bytes, more than the %zu a configuration may have.",
                      static_cast<unsigned long long>(size), kMostConfigBytes);
        return buffer;
    }
    std::string text(std::size_t(size), '\0');
    in.seekg(0);
    in.read(text.data(), size);
    // Keeps just the bytes read, so a short read leaves no padding zeros to be scanned.
    text.resize(std::size_t(in.gcount()));
    return configAliasProblem(text);
}

} // namespace tq::quelt_sdk
