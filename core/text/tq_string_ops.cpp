// Byte-wise text operations of String: trimming, searching, slicing,
// replacing, identifiers, plurals and title case. Case folding here is ASCII
// only; code-point aware operations live with the Unicode support.

#include "core/text/tq_string.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tq {

namespace {

// Each search here reduces to findIn, rfindIn or a plain byte scan, which return an offset or
// kNone; the int-returning methods turn that into a position or -1. Trimming and slicing work out
// a half-open byte range and pass it to slice, while editing methods build a new malloc'ed block
// and hand it to adopt. Where the result length is unknown beforehand, TextBuilder collects the
// bytes, and its append, len and release must be used in that spirit: release ends the build. An
// empty search text matches nothing, so replacing or removing it leaves the text unchanged. When a
// block cannot be allocated, the edit yields no text rather than a partial one.
constexpr size_t kNone = static_cast<size_t>(-1);

inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool sameByte(char a, char b, bool ignoreCase)
{
    return a == b || (ignoreCase && foldAscii(a) == foldAscii(b));
}

// Does no bounds check: the caller must make sure that n bytes can be read at both t and s.
inline bool matchesAt(char const* t, char const* s, size_t n, bool ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(t, s, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (foldAscii(t[i]) != foldAscii(s[i]))
            return false;
    return true;
}

inline bool isCIDByte(char c) { return c == '_' || String::isLetter(c) || String::isDigit(c); }

// First occurrence of s (ns > 0) in t at or after start.
size_t findIn(char const* t, size_t nt, char const* s, size_t ns, size_t start, bool ignoreCase)
{
    // The order of these tests matters: start >= nt is ruled out first, so nt - start cannot wrap
    // around. It also means a search starting exactly at the end finds nothing.
    if (ns == 0 || start >= nt || ns > nt - start)
        return kNone;
    if (!ignoreCase) {
        void const* hit = memmem(t + start, nt - start, s, ns);
        // The hit is measured from t, not from t + start, so callers get a position in the whole
        // text.
        return hit ? static_cast<size_t>(static_cast<char const*>(hit) - t) : kNone;
    }
    for (size_t p = start; p + ns <= nt; ++p)
        if (matchesAt(t + p, s, ns, true))
            return p;
    return kNone;
}

// Last occurrence of s (ns > 0) in t that begins at or before last.
size_t rfindIn(char const* t, size_t nt, char const* s, size_t ns, size_t last, bool ignoreCase)
{
    if (ns == 0 || ns > nt)
        return kNone;
    // The guard above keeps nt - ns from wrapping. Clamping last lets callers pass a larger value
    // and keeps matchesAt inside the text.
    if (last > nt - ns)
        last = nt - ns;
    // The decrement sits in the condition so that position 0 is still tested although p is
    // unsigned; a plain p >= 0 test would never end.
    for (size_t p = last + 1; p-- > 0;)
        if (matchesAt(t + p, s, ns, ignoreCase))
            return p;
    return kNone;
}

inline int toResult(size_t pos) { return pos == kNone ? -1 : static_cast<int>(pos); }

// Membership of bytes in a set given as text.
struct ByteSet {
    bool has[256] = {};

    ByteSet(String const& set, bool ignoreCase = false)
    {
        for (unsigned long i = 0; i < set.len(); ++i) {
            char const c = set[i];
            // Plain char may be signed, so without the cast a byte from 0x80 up could index before
            // the table.
            has[static_cast<unsigned char>(c)] = true;
            if (ignoreCase && String::isLetter(c)) {
                has[static_cast<unsigned char>(String::toUpper(c))] = true;
                has[static_cast<unsigned char>(String::toLower(c))] = true;
            }
        }
    }

    bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};

// Growable malloc'ed text for results whose length is not known up front.
// A failed allocation leaves it empty for good, so a result is either
// complete or empty, never a length without its bytes.
class TextBuilder {
public:
    explicit TextBuilder(size_t capacity) { grow(capacity); }
    ~TextBuilder() { std::free(m_block); }
    TextBuilder(TextBuilder const&) = delete;
    TextBuilder& operator=(TextBuilder const&) = delete;

    void append(char const* p, size_t n)
    {
        // Capacity at least doubles, or jumps straight to the needed size. With capacity 10 and 8
        // bytes held, adding 5 grows to 20, while adding 30 grows to 38. Taking the larger value
        // also covers capacity 0, where doubling gets nowhere.
        if (n == 0 || (m_len + n > m_cap && !grow(m_len + n > 2 * m_cap ? m_len + n : 2 * m_cap)))
            return;
        std::memcpy(m_block + m_len, p, n);
        m_len += n;
    }

    void push(char c) { append(&c, 1); }

    size_t len() const { return m_len; }

    // Hands the NUL-terminated block (or null) to the caller.
    char* release(size_t& len)
    {
        // After a failure the partial text is freed here and the caller gets null with length 0.
        // Otherwise ownership moves to the caller, and clearing m_block keeps the destructor from
        // freeing the block a second time.
        char* block = m_failed ? nullptr : m_block;
        len = m_failed ? 0 : m_len;
        if (block)
            block[m_len] = '\0';
        else
            std::free(m_block);
        m_block = nullptr;
        m_len = m_cap = 0;
        return block;
    }

private:
    bool grow(size_t cap)
    {
        if (m_failed)
            return false;
        // The extra byte is not counted in m_cap; it is what lets release write the terminating
        // NUL even when the text fills the capacity exactly.
        auto* block = static_cast<char*>(std::realloc(m_block, cap + 1));
        if (!block) {
            // A failed realloc leaves the old block allocated, so m_block is kept for release or
            // the destructor to free. The flag makes later calls to grow fail as well.
            m_failed = true;
            return false;
        }
        m_block = block;
        m_cap = cap;
        return true;
    }

    char* m_block = nullptr;
    size_t m_len = 0;
    size_t m_cap = 0;
    bool m_failed = false;
};

} // namespace

// ---- Trimming ---------------------------------------------------------------------

String String::trim(bool start, bool end) const
{
    char const* t = buf();
    unsigned long b = 0;
    unsigned long e = len();
    if (start)
        while (b < e && isWhitespace(t[b]))
            ++b;
    // Stopping at b rather than 0 keeps the range valid for text that is all whitespace: b has
    // then reached e, and the slice is empty.
    if (end)
        while (e > b && isWhitespace(t[e - 1]))
            --e;
    return slice(b, e);
}

String String::trimChars(String const& startSet, String const& endSet) const
{
    if (startSet.isEmpty() && endSet.isEmpty())
        return *this;
    ByteSet const front(startSet);
    // An empty endSet means the start set applies to both ends. An empty startSet with a filled
    // endSet trims the end only, since front then matches no byte.
    ByteSet const back(endSet.isEmpty() ? startSet : endSet);
    char const* t = buf();
    unsigned long b = 0;
    unsigned long e = len();
    while (b < e && front(t[b]))
        ++b;
    while (e > b && back(t[e - 1]))
        --e;
    return slice(b, e);
}

String String::trimCharsStart(String const& set) const
{
    ByteSet const front(set);
    char const* t = buf();
    unsigned long b = 0;
    while (b < len() && front(t[b]))
        ++b;
    return slice(b, len());
}

String String::trimCharsEnd(String const& set) const
{
    ByteSet const back(set);
    char const* t = buf();
    unsigned long e = len();
    while (e > 0 && back(t[e - 1]))
        --e;
    return slice(0, e);
}

String String::removeUtf8Bom() const { return trimCharsStart(String("\xEF\xBB\xBF")); }

// ---- Searching ----------------------------------------------------------------------

int String::find(char c, bool ignoreCase, unsigned long start) const
{
    if (start >= len())
        return -1;
    char const* t = buf();
    if (!ignoreCase) {
        // The length passed to memchr relies on the check above; with start past the end the
        // subtraction would wrap.
        void const* hit = std::memchr(t + start, c, len() - start);
        return hit ? static_cast<int>(static_cast<char const*>(hit) - t) : -1;
    }
    for (unsigned long p = start; p < len(); ++p)
        if (sameByte(t[p], c, true))
            return static_cast<int>(p);
    return -1;
}

int String::find(String const& s, bool ignoreCase, unsigned long start) const
{
    return toResult(findIn(buf(), len(), s.buf(), s.len(), start, ignoreCase));
}

int String::rfind(char c, bool ignoreCase, unsigned long start) const
{
    if (start >= len())
        return -1;
    char const* t = buf();
    // Here start counts bytes to skip from the end, not from the front. In a text of 5 bytes,
    // start 1 makes position 3 the first one tested. The result is still a position from the
    // front.
    for (unsigned long p = len() - start; p-- > 0;)
        if (sameByte(t[p], c, ignoreCase))
            return static_cast<int>(p);
    return -1;
}

int String::rfind(String const& s, bool ignoreCase, unsigned long start) const
{
    if (isEmpty() || s.isEmpty() || s.len() > len() || start > len() - s.len())
        return -1;
    // As in the char overload, start moves the last allowed match back from the end. For "bc" in
    // "abcabc", start 0 allows position 4 and finds it; start 1 allows 3 at most and finds 1.
    return toResult(rfindIn(buf(), len(), s.buf(), s.len(), len() - s.len() - start, ignoreCase));
}

bool String::contains(char c, bool ignoreCase) const { return find(c, ignoreCase, 0) >= 0; }

bool String::contains(String const& s, bool ignoreCase) const
{
    return findIn(buf(), len(), s.buf(), s.len(), 0, ignoreCase) != kNone;
}

bool String::startsWith(String const& s, bool ignoreCase) const
{
    return !isEmpty() && !s.isEmpty() && s.len() <= len() && matchesAt(buf(), s.buf(), s.len(), ignoreCase);
}

bool String::endsWith(String const& s, bool ignoreCase) const
{
    // An empty s never ends a text: no search finds an empty string.
    return !s.isEmpty() && s.len() <= len() && matchesAt(buf() + len() - s.len(), s.buf(), s.len(), ignoreCase);
}

// ---- Slicing ---------------------------------------------------------------------------

String String::substring(unsigned long start, unsigned long count) const
{
    if (start > len())
        start = len();
    unsigned long const rest = len() - start;
    // Comparing count with rest, instead of adding it to start, avoids overflow for huge counts.
    // The value -1 asks for everything up to the end.
    unsigned long const n = (count == static_cast<unsigned long>(-1) || count > rest) ? rest : count;
    return slice(start, start + n);
}

String String::left(unsigned long n) const { return slice(0, n < len() ? n : len()); }

String String::right(unsigned long n) const { return slice(n < len() ? len() - n : 0, len()); }

namespace {

size_t firstByte(char const* t, size_t n, char c)
{
    void const* hit = n ? std::memchr(t, c, n) : nullptr;
    return hit ? static_cast<size_t>(static_cast<char const*>(hit) - t) : kNone;
}

size_t lastByte(char const* t, size_t n, char c)
{
    for (size_t p = n; p-- > 0;)
        if (t[p] == c)
            return p;
    return kNone;
}

} // namespace

// The four methods from here on return an empty String when c is absent, not the whole text. For
// "a.b.c" and '.', without inclusive, toFirst gives "a", toLast "a.b", fromFirst "b.c" and
// fromLast "c".
String String::toFirst(char c, bool inclusive) const
{
    size_t const p = firstByte(buf(), len(), c);
    return p == kNone ? String() : slice(0, p + (inclusive ? 1 : 0));
}

String String::toLast(char c, bool inclusive) const
{
    size_t const p = lastByte(buf(), len(), c);
    return p == kNone ? String() : slice(0, p + (inclusive ? 1 : 0));
}

String String::fromFirst(char c, bool inclusive) const
{
    size_t const p = firstByte(buf(), len(), c);
    return p == kNone ? String() : slice(p + (inclusive ? 0 : 1), len());
}

String String::fromLast(char c, bool inclusive) const
{
    size_t const p = lastByte(buf(), len(), c);
    return p == kNone ? String() : slice(p + (inclusive ? 0 : 1), len());
}

// ---- Replacing and removing ---------------------------------------------------------------

String String::replace(String const& from, String const& to, bool repeat, bool ignoreCase) const
{
    if (isEmpty() || from.isEmpty() || from.len() > len() || from == to)
        return *this;

    String current = *this;
    // With repeat, matches formed by an earlier pass are handled too: removing "ab" from "aabb"
    // leaves "ab" after one pass and nothing after the second.
    while (current.contains(from, ignoreCase)) {
        // One pass, left to right without overlap; text that `to` produces is
        // not rescanned until the next pass.
        char const* t = current.buf();
        size_t const n = current.len();
        TextBuilder out(n);
        size_t pos = 0;
        // Searching resumes behind the whole match, so matches never overlap: replacing "aa" by
        // "b" in "aaa" gives "ba".
        for (size_t hit; (hit = findIn(t, n, from.buf(), from.len(), pos, ignoreCase)) != kNone;
             pos = hit + from.len()) {
            out.append(t + pos, hit - pos);
            out.append(to.buf(), to.len());
        }
        out.append(t + pos, n - pos);
        size_t resultLen = 0;
        char* block = out.release(resultLen);
        // Assigned only when the pass is complete, because t points into the buffer of current
        // until then.
        current = adopt(block, resultLen);

        // A replacement that contains what it replaces would never settle.
        if (!repeat || to.contains(from, ignoreCase))
            break;
    }
    return current;
}

String String::replace(char from, char to, bool repeat, bool ignoreCase) const
{
    // A single pass is final: replaced bytes either differ from `from` or
    // equal it and stay as they are.
    (void)repeat;
    char const* t = buf();
    unsigned long const n = len();
    unsigned long first = 0;
    while (first < n && !sameByte(t[first], from, ignoreCase))
        ++first;
    // With ignoreCase, equal from and to still have work to do: replacing 'a' by 'a' turns each
    // 'A' into 'a'.
    if (first == n || (from == to && !ignoreCase))
        return *this;

    // The result can only stay as long or shrink, so n + 1 bytes are enough including the NUL.
    auto* block = static_cast<char*>(std::malloc(n + 1));
    if (!block)
        return String();
    std::memcpy(block, t, first);
    unsigned long out = first;
    for (unsigned long i = first; i < n; ++i) {
        // A NUL as replacement means deletion, so out falls behind i. The single-char remove
        // depends on this.
        if (!sameByte(t[i], from, ignoreCase))
            block[out++] = t[i];
        else if (to != '\0')
            block[out++] = to;
    }
    block[out] = '\0';
    return adopt(block, out);
}

String String::remove(String const& s, bool repeat, bool ignoreCase) const
{
    return replace(s, String(), repeat, ignoreCase);
}

String String::remove(char c, bool ignoreCase) const { return replace(c, '\0', false, ignoreCase); }

String String::removeFirst(String const& s, bool ignoreCase) const
{
    size_t const p = findIn(buf(), len(), s.buf(), s.len(), 0, ignoreCase);
    if (p == kNone)
        return *this;
    // An s at the very end makes the second part start at len(), which substring turns into an
    // empty tail.
    return left(p) + substring(p + s.len());
}

String String::removeLast(String const& s, bool ignoreCase) const
{
    size_t const p = s.len() <= len() ? rfindIn(buf(), len(), s.buf(), s.len(), len() - s.len(), ignoreCase) : kNone;
    if (p == kNone)
        return *this;
    return left(p) + substring(p + s.len());
}

String String::removeAny(String const& set, bool ignoreCase) const
{
    ByteSet const drop(set, ignoreCase);
    char const* t = buf();
    unsigned long const n = len();
    unsigned long first = 0;
    while (first < n && !drop(t[first]))
        ++first;
    if (first == n)
        return *this;

    auto* block = static_cast<char*>(std::malloc(n + 1));
    if (!block)
        return String();
    std::memcpy(block, t, first);
    unsigned long out = first;
    // Starts one past first, as that byte is already known to be in the set and is dropped.
    for (unsigned long i = first + 1; i < n; ++i)
        if (!drop(t[i]))
            block[out++] = t[i];
    block[out] = '\0';
    return adopt(block, out);
}

// ---- Simple C identifiers --------------------------------------------------------------------

bool String::isSimpleCID(char const* s)
{
    if (isNullOrEmpty(s) || !(s[0] == '_' || isLetter(s[0])))
        return false;
    for (; *s; ++s)
        if (!isCIDByte(*s))
            return false;
    return true;
}

String String::toSimpleCID(String const& fallback) const
{
    // The fallback is cleaned by the same rules. The recursion goes one level deep, because it
    // runs only on a non-empty fallback.
    if (isEmpty())
        return fallback.isEmpty() ? String("unnamed") : fallback.toSimpleCID(String("unnamed"));
    if (isSimpleCID())
        return *this;

    char const* t = buf();
    unsigned long const n = len();
    // An unsuitable first byte gets a '_' in front and is still copied or replaced itself: "3
    // cats" becomes "_3_cats", and "-a" becomes "__a".
    bool const prefix = !(t[0] == '_' || isLetter(t[0]));
    unsigned long const outLen = n + (prefix ? 1 : 0);
    auto* block = static_cast<char*>(std::malloc(outLen + 1));
    if (!block)
        return String();
    char* out = block;
    if (prefix)
        *out++ = '_';
    // Bytes, not code points: a multi-byte character leaves one '_' per byte.
    for (unsigned long i = 0; i < n; ++i)
        *out++ = isCIDByte(t[i]) ? t[i] : '_';
    *out = '\0';
    return adopt(block, outLen);
}

// ---- Plurals ---------------------------------------------------------------------------------

namespace {

// The plural is formed by adding 's' and nothing else, so irregular words need handling by the
// caller. Zero and negative counts take the plural, as only 1 is singular.
String pluralOf(char const* word, bool singular)
{
    if (String::isNullOrEmpty(word))
        return String();
    return singular ? String(word) : String(word) + 's';
}

} // namespace

String String::pluralize(char const* word, signed char n) { return pluralOf(word, n == 1); }
String String::pluralize(char const* word, unsigned char n) { return pluralOf(word, n == 1); }
String String::pluralize(char const* word, int n) { return pluralOf(word, n == 1); }
String String::pluralize(char const* word, unsigned int n) { return pluralOf(word, n == 1); }
String String::pluralize(char const* word, long long n) { return pluralOf(word, n == 1); }
String String::pluralize(char const* word, unsigned long long n) { return pluralOf(word, n == 1); }
// std::round takes halves away from zero: 1.4 is one item, 1.5 is two.
String String::pluralize(char const* word, float n) { return pluralOf(word, std::round(n) == 1.0f); }
// Values from 0.5 up to but not including 1.5 round to 1 and take the singular; 0.4 rounds to 0
// and takes the plural.
String String::pluralize(char const* word, double n) { return pluralOf(word, std::round(n) == 1.0); }

// ---- Title and sentence case -------------------------------------------------------------------

namespace {

// Turns identifiers and loose labels into display words: blank runs collapse,
// camel-case humps are split, and the first letter (of every word, for titles)
// is raised.
void writeCasedWords(String const& s, bool title, TextBuilder& out)
{
    char const* t = s.buf();
    unsigned long const n = s.len();
    for (unsigned long i = 0; i < n; ++i) {
        char const c = t[i];
        char const next = i + 1 < n ? t[i + 1] : '\0';
        if (i == 0) {
            // The first letter is raised only if a lower-case one follows, so "iPod" keeps its 'i'
            // and a lone "a" stays as it is.
            out.push(String::isLower(c) && String::isLower(next) ? String::toUpper(c) : c);
            continue;
        }
        char const prev = t[i - 1];
        // prev comes from the source text, not the output, so a run of blanks of any length leaves
        // just its first.
        if (c == ' ' && prev == ' ')
            continue;
        if (title && prev == ' ' && String::isLower(c)) {
            out.push(String::toUpper(c));
        } else if (String::isUpper(c) && String::isLower(prev) && String::isLower(next)) {
            // A hump needs a lower-case letter on both sides: "myFileName" becomes "My File Name",
            // but the capitals in "parseURL" stay together.
            out.push(' ');
            out.push(c);
        } else {
            out.push(c);
        }
    }
}

} // namespace

String String::titleCased(bool) const
{
    // Half as much again is enough without regrowth: each added space needs a capital between two
    // lower-case letters, so at most one comes per two bytes. "aBcDe" has 5 bytes, gets capacity 7
    // and becomes "a Bc De", exactly 7.
    TextBuilder out(len() + len() / 2);
    writeCasedWords(*this, true, out);
    size_t n = 0;
    char* block = out.release(n);
    return adopt(block, n);
}

String String::sentenceCased(bool) const
{
    TextBuilder out(len() + len() / 2);
    // Without title, letters after a blank keep their case; nothing is lowered, so capitals
    // already in the text remain.
    writeCasedWords(*this, false, out);
    size_t n = 0;
    char* block = out.release(n);
    return adopt(block, n);
}

} // namespace tq
