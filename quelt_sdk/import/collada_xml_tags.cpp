/*
 * Streams an XML text character by character and hands out its tags in order, so memory use does
 * not grow with the length of the text between tags. A caller may test the stream with
 * isColladaFile, which rewinds it, and then calls next until it returns false. Each call first
 * passes the text before a tag, then reads the tag with its attributes. The stray character and
 * number sum describe that text and are reset by the following call, so they must be read in
 * between.
 */
#include "quelt_sdk/import/collada_xml_tags.h"

#include "quelt_sdk/import/saturating.h"

#include <cctype>
#include <cstdlib>

namespace tq::quelt_sdk {

namespace {

// Assimp's reader takes a file for Collada when its first bytes hold
// "<collada" in any case.
constexpr std::size_t sniffBytes = 200;

constexpr int eof = TextUntilNul::end;

// The value of an attribute with its character references replaced, as the
// XML parser gives it to Assimp.
std::string unescaped(std::string const& raw)
{
    static std::pair<char const*, char> const named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An '&' with no ';' after it is kept as it stands.
        std::size_t const end = raw[i] == '&' ? raw.find(';', i) : std::string::npos;
        if (end == std::string::npos) {
            out.push_back(raw[i]);
            continue;
        }
        std::string const name = raw.substr(i + 1, end - i - 1);
        bool replaced = false;
        for (auto const& [entity, c] : named)
            if (name == entity) {
                out.push_back(c);
                replaced = true;
            }
        // For "#x41" the digits start after the x and are read in base 16, giving 65, so 'A' is
        // put out. A code without digits reads as 0 and stays as written.
        if (!replaced && name.size() > 1 && name[0] == '#') {
            bool const hex = name[1] == 'x';
            unsigned long const code = std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            // Only the characters a number or a plain id is made of matter.
            if (code > 0 && code < 128) {
                out.push_back(static_cast<char>(code));
                replaced = true;
            }
        }
        if (!replaced) {
            out.push_back(raw[i]);
            continue;
        }
        // Goes on after the ';', so a replaced character is not looked at again: &amp;lt; becomes
        // &lt; and no further.
        i = end;
    }
    return out;
}

bool inIndexList(int c)
{
    return std::isdigit(c) || c == '+' || c == '-' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The end of the text counts as an end too, or word would never stop there.
bool endsName(int c)
{
    return c == eof || std::isspace(c) || c == '/' || c == '>' || c == '=';
}

} // namespace

bool isColladaFile(std::string const& path, std::ifstream& in)
{
    char head[sniffBytes] = {};
    in.read(head, sizeof head);
    // A file shorter than the buffer fails the read, and gcount then tells how much arrived.
    std::size_t const got = in ? sizeof head : static_cast<std::size_t>(in.gcount());
    // Zero bytes are dropped so that UTF-16 text, which has one beside each ASCII character, still
    // matches.
    std::string sniffed;
    for (std::size_t i = 0; i < got; ++i)
        if (head[i] != '\0')
            sniffed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(head[i]))));
    std::string suffix = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A short read leaves the stream failed, and seekg does nothing on a failed stream, so the
    // state is cleared first.
    in.clear();
    in.seekg(0);
    return suffix == ".dae" || suffix == ".xml" || sniffed.find("<collada") != std::string::npos;
}

// The pointer leads into this tag's own attributes and is stale once next fills the tag again.
std::string const* XmlTags::Tag::attribute(char const* wanted) const
{
    for (auto const& [key, value] : attributes)
        if (key == wanted)
            return &value;
    return nullptr;
}

bool XmlTags::next(Tag& tag)
{
    // Reset only here, so text on both sides of a comment is summed up together.
    strayCharacter = 0;
    numberSum = 0;
    for (int c = in.get(); c != eof; c = in.get()) {
        if (c != '<') {
            noteText(c);
            continue;
        }
        // Markup ends a number: 12, a comment and 34 add up to 46, not 1234.
        endNumber();
        int const after = in.peek();
        if (after == '!') {
            in.get();
            int const kind = in.peek();
            // No index list has any use for a character data section:
            // one counts as a character no list holds.
            if (kind == '[' && strayCharacter == 0)
                strayCharacter = '[';
            if (!skipPast(kind == '-' ? "-->" : kind == '[' ? "]]>" : ">"))
                return false;
            continue;
        }
        if (after == '?') {
            if (!skipPast("?>"))
                return false;
            continue;
        }
        tag = Tag{};
        tag.closing = after == '/';
        if (tag.closing)
            in.get();
        tag.name = word();
        return attributes(tag);
    }
    return false;
}

void XmlTags::endNumber()
{
    numberSum = saturatingAdd(numberSum, number);
    number = 0;
}

void XmlTags::noteText(int c)
{
    // In "12 7" the space adds 12 and the next '<' adds 7, giving 19. An '&' leaves the number
    // open, since a reference may stand for its next digit: 1&#50; reads as 12.
    if (std::isdigit(c))
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    else if (c != '&')
        endNumber();
    // Only the first stray character is kept, but the sum above goes on past it.
    if (strayCharacter != 0)
        return;
    if (c == '&') {
        // A reference's name is letters, digits and '#' up to ';': only
        // those are taken, so that a tag after a bare '&' is still seen.
        std::string reference = "&";
        constexpr std::size_t longestReference = 10;
        while (reference.size() < longestReference && (std::isalnum(in.peek()) || in.peek() == '#'))
            reference.push_back(static_cast<char>(in.get()));
        if (in.peek() == ';') {
            reference.push_back(static_cast<char>(in.get()));
            std::string const replaced = unescaped(reference);
            if (replaced.size() == 1) {
                noteText(static_cast<unsigned char>(replaced[0]));
                return;
            }
        }
        // The reference gave no character, so the number left open at the '&' ends here.
        endNumber();
        strayCharacter = '&';
        return;
    }
    if (!inIndexList(c))
        strayCharacter = c;
}

bool XmlTags::skipPast(char const* end)
{
    // The last characters read, compared whole: "--->" ends a comment.
    std::string const wanted(end);
    std::string last;
    for (int c = in.get(); c != eof; c = in.get()) {
        last.push_back(static_cast<char>(c));
        // One character comes in each turn, so dropping one keeps the window at the wanted length.
        if (last.size() > wanted.size())
            last.erase(last.begin());
        if (last == wanted)
            return true;
    }
    return false;
}

std::string XmlTags::word()
{
    std::string text;
    // Characters past the kept length are still consumed, and the one that ends the name is left
    // for the caller.
    for (int c = in.peek(); !endsName(c); in.get(), c = in.peek())
        if (text.size() < maxXmlNameKept)
            text.push_back(static_cast<char>(c));
    return text;
}

void XmlTags::spaces()
{
    while (std::isspace(in.peek()))
        in.get();
}

// Reads up to and including the tag's '>'. A name without '=' or a value without quotes returns
// false, which ends the reading for the caller.
bool XmlTags::attributes(Tag& tag)
{
    for (;;) {
        spaces();
        int const c = in.peek();
        if (c == eof)
            return false;
        if (c == '>' || c == '/') {
            in.get();
            if (c == '>')
                return true;
            tag.selfClosing = true;
            continue;
        }
        std::string key = word();
        spaces();
        if (in.get() != '=')
            return false;
        spaces();
        int const quote = in.get();
        if (quote != '"' && quote != '\'')
            return false;
        std::string value;
        for (int v = in.get(); v != quote; v = in.get()) {
            if (v == eof)
                return false;
            // The parser gives a tab or line end in a value as a space, and
            // a CR LF as one.
            if (v == '\r' && in.peek() == '\n')
                in.get();
            if (v == '\t' || v == '\n' || v == '\r')
                v = ' ';
            if (value.size() < valueKept)
                value.push_back(static_cast<char>(v));
        }
        // References are replaced after line ends became spaces, so a line feed written as &#10;
        // survives. The length limit applies to the value as written.
        tag.attributes.emplace_back(std::move(key), unescaped(value));
    }
}

} // namespace tq::quelt_sdk
