#include "core/text/tq_string.h"

#include "core/io/tq_spookyhash.h"

#include <utf8proc.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace tq {

// ---- Hash ------------------------------------------------------------------

uint64_t hash(char const* p, unsigned long n)
{
    if (!p)
        return 0;
    if (n == static_cast<unsigned long>(-1))
        n = std::strlen(p);
    uint64_t h1 = 424242;
    uint64_t h2 = 424242;
    SpookyHash::Hash128(p, n, &h1, &h2);
    return h1;
}

uint64_t String::hash(char const* s)
{
    if (isNullOrEmpty(s))
        return 0;
    return tq::hash(s, std::strlen(s));
}

// ---- Text object -------------------------------------------------------------

namespace impl {

String::String(char const* p, uint64_t n)
{
    if (n == 0)
        return;
    auto* block = static_cast<char*>(std::malloc(n + 1));
    if (!block)
        return;
    std::memcpy(block, p, n);
    block[n] = '\0';
    m_text = block;
    m_len = n;
    m_hash = tq::hash(block, n);
}

String::String(char* block, uint64_t len, Adopt) noexcept
{
    if (!block || len == 0) {
        std::free(block);
        return;
    }
    m_text = block;
    m_len = len;
    m_hash = tq::hash(block, len);
}

String::~String() { std::free(m_text); }

} // namespace impl

// ---- Construction --------------------------------------------------------------

namespace {

// The one empty text of the process: texts never change once made, so every
// empty String shares it instead of allocating a text object of its own
// (members, results and scratch texts start empty by the thousand). It holds
// a reference of its own and is never destroyed.
impl::String* emptyText()
{
    static impl::String* const s_empty = [] {
        auto* made = new impl::String();
        made->incRef();
        return made;
    }();
    return s_empty;
}

// The text of n bytes at p: the shared empty one for none.
impl::String* textOf(char const* p, uint64_t n)
{
    return n == 0 ? emptyText() : new impl::String(p, n);
}

} // namespace

String String::fromBytes(char const* p, unsigned long n) { return String(textOf(p, n), impl::String::Adopt{}); }

String String::adopt(char* block, unsigned long len)
{
    if (!block || len == 0) {
        std::free(block);
        return String();
    }
    return String(new impl::String(block, len, impl::String::Adopt{}), impl::String::Adopt{});
}

String String::slice(unsigned long start, unsigned long end) const
{
    if (start == 0 && end >= len())
        return *this;
    if (start >= end)
        return String();
    return fromBytes(text()->m_text + start, end - start);
}

String::String() : RefersTo<IRefCounted>(emptyText()) {}

String::String(char const* p, unsigned long n)
    : RefersTo<IRefCounted>(textOf(p, p ? (n ? strnlen(p, n) : std::strlen(p)) : 0))
{
}

String::String(bool b) : String(b ? "true" : "false") {}

String::String(char c) : RefersTo<IRefCounted>(textOf(&c, c ? 1 : 0)) {}

namespace {

// A malloc'ed block of n copies of c, or null for an empty text (or no heap).
char* repeatedBlock(char c, unsigned long long n)
{
    if (c == '\0' || n == 0)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(n + 1));
    if (block) {
        std::memset(block, c, n);
        block[n] = '\0';
    }
    return block;
}

} // namespace

String::String(char c, unsigned long long n) : String(adopt(repeatedBlock(c, n), n)) {}

String& String::operator=(char const* p) { return *this = String(p); }

String& String::operator=(char c) { return *this = String(c); }

// ---- Equality ------------------------------------------------------------------

bool String::operator==(String const& other) const noexcept
{
    impl::String const* a = text();
    impl::String const* b = other.text();
    if (a == b)
        return true;
    if (a->m_len == 0 || b->m_len == 0)
        return a->m_len == b->m_len;
    // Distinct texts almost always differ in hash, so bytes are rarely compared.
    if (a->m_hash != b->m_hash || a->m_len != b->m_len)
        return false;
    return std::memcmp(a->m_text, b->m_text, a->m_len) == 0;
}

bool String::operator==(char const* p) const
{
    if (isNullOrEmpty(p))
        return isEmpty();
    // The text holds no NUL, so a shorter p stops the loop at its terminator
    // before anything past it is read.
    char const* t = buf();
    unsigned long const n = len();
    for (unsigned long i = 0; i < n; ++i)
        if (p[i] != t[i])
            return false;
    return p[n] == '\0';
}

bool String::operator==(char c) const noexcept
{
    if (c == '\0')
        return isEmpty();
    return len() == 1 && text()->m_text[0] == c;
}

// ---- Ordering ------------------------------------------------------------------

namespace {

inline signed char orderByte(char c, bool ignoreCase)
{
    if (ignoreCase && c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return static_cast<signed char>(c);
}

int compareBytes(char const* a, unsigned long na, char const* b, unsigned long nb, bool ignoreCase)
{
    unsigned long const n = na < nb ? na : nb;
    for (unsigned long i = 0; i < n; ++i) {
        signed char const x = orderByte(a[i], ignoreCase);
        signed char const y = orderByte(b[i], ignoreCase);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Decided by length alone: the end of a text is not a byte, so a text
    // that ends first orders first even against bytes 0x80..0xFF.
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

} // namespace

int String::compare(char const* a, char const* b, bool ignoreCase)
{
    if (a == b)
        return 0;
    if (!a)
        a = "";
    if (!b)
        b = "";
    return compareBytes(a, std::strlen(a), b, std::strlen(b), ignoreCase);
}

int String::compare(char a, char b, bool ignoreCase)
{
    signed char const x = orderByte(a, ignoreCase);
    signed char const y = orderByte(b, ignoreCase);
    return x == y ? 0 : (x < y ? -1 : 1);
}

int String::compare(String const& other, bool ignoreCase) const
{
    if (text() == other.text())
        return 0;
    return compareBytes(buf(), len(), other.buf(), other.len(), ignoreCase);
}

// ---- Concatenation -------------------------------------------------------------

String String::operator+(String const& other) const
{
    if (isEmpty())
        return other;
    return joined(other.buf(), other.len());
}

String String::operator+(char const* p) const
{
    return joined(p, p ? std::strlen(p) : 0);
}

String String::operator+(char c) const
{
    char const one[1] = {c};
    return joined(one, c ? 1 : 0);
}

String String::joined(char const* p, unsigned long n) const
{
    if (n == 0)
        return *this;
    unsigned long const total = len() + n;
    auto* block = static_cast<char*>(std::malloc(total + 1));
    if (!block)
        return String();
    std::memcpy(block, buf(), len());
    std::memcpy(block + len(), p, n);
    block[total] = '\0';
    return adopt(block, total);
}

// ---- Static character tests ------------------------------------------------------

bool String::isUpper(unsigned int cp) noexcept
{
    auto const c = static_cast<utf8proc_int32_t>(cp);
    return utf8proc_toupper(c) == c;
}

bool String::isLower(unsigned int cp) noexcept
{
    auto const c = static_cast<utf8proc_int32_t>(cp);
    return utf8proc_tolower(c) == c;
}

unsigned int String::toUpper(unsigned int cp) noexcept
{
    return static_cast<unsigned int>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

unsigned int String::toLower(unsigned int cp) noexcept
{
    return static_cast<unsigned int>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

namespace {

constexpr std::array<signed char, 256> makeHexValues()
{
    std::array<signed char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
        t['a' + i] = static_cast<signed char>(10 + i);
        t['A' + i] = static_cast<signed char>(10 + i);
    }
    return t;
}

constexpr std::array<signed char, 256> kHexValues = makeHexValues();

struct HexText {
    char text[3];
};

constexpr std::array<HexText, 256> makeHexTexts()
{
    constexpr char digits[] = "0123456789abcdef";
    std::array<HexText, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = HexText{{digits[i >> 4], digits[i & 15], '\0'}};
    return t;
}

constexpr std::array<HexText, 256> kHexTexts = makeHexTexts();

} // namespace

bool String::isHexDigit(char c) noexcept { return kHexValues[static_cast<unsigned char>(c)] >= 0; }

int String::toHexDigit(char c) noexcept
{
    int const v = kHexValues[static_cast<unsigned char>(c)];
    return v < 0 ? 0 : v;
}

String String::toHex(unsigned char b) { return fromBytes(kHexTexts[b].text, 2); }

} // namespace tq
