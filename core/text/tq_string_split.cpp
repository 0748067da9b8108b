#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <cstring>
#include <vector>

namespace tq {

// ---- Splitting ---------------------------------------------------------------

StringVector String::split(char separator, bool skipEmpty, bool ignoreCase) const
{
    StringVector out;
    unsigned long const n = len();
    if (n == 0) {
        if (!skipEmpty)
            out.push_back(String());
        return out;
    }

    char const* p = buf();
    if (separator == '\0') {
        out.reserve(n);
        for (unsigned long i = 0; i < n; ++i)
            out.push_back(String(p[i]));
        return out;
    }

    char const sep = ignoreCase ? toLower(separator) : separator;
    unsigned long start = 0;
    for (unsigned long i = 0; i <= n; ++i) {
        bool const atEnd = i == n;
        if (!atEnd && (ignoreCase ? toLower(p[i]) : p[i]) != sep)
            continue;
        // Leading, doubled and trailing separators would give empty runs: none
        // is ever produced, whatever skipEmpty says.
        if (i > start)
            out.push_back(substring(start, i - start));
        start = i + 1;
    }
    return out;
}

// ---- Sequence numbers ----------------------------------------------------------

bool String::splitSeq(String& base, unsigned long long& number) const
{
    number = ~0ull;
    base = trimCharsEnd("0123456789");
    if (base.len() == len())
        return false;
    return parse(substring(base.len()), number, Dec);
}

String String::seqBase() const
{
    String base;
    unsigned long long number;
    return splitSeq(base, number) ? base : *this;
}

unsigned long long String::seqValue() const
{
    String base;
    unsigned long long number;
    return splitSeq(base, number) ? number : ~0ull;
}

// ---- Natural order ---------------------------------------------------------------

int String::compareNatural(String const& other) const
{
    String const a = trim(true, true);
    String const b = other.trim(true, true);
    if (a == b || a.compareNoCase(b) == 0)
        return 0;

    String aBase, bBase;
    unsigned long long aNum, bNum;
    bool const aHas = a.splitSeq(aBase, aNum);
    bool const bHas = b.splitSeq(bBase, bNum);
    if (aHas && bHas) {
        if (aBase == bBase)
            return aNum < bNum ? -1 : (aNum > bNum ? 1 : 0);
    } else if (aHas) {
        // A bare name orders before its numbered forms.
        if (aBase.compareNoCase(b) == 0)
            return 1;
    } else if (bHas) {
        if (bBase.compareNoCase(a) == 0)
            return -1;
    }
    return a.compareNoCase(b);
}

int String::compareNatural(char const* a, char const* b)
{
    return String(a).compareNatural(String(b));
}

// ---- Sorting ---------------------------------------------------------------------
//
// compareNatural is not a strict weak ordering: 'file9' < 'file10' by number,
// 'file10' < 'file1a' and 'file1a' < 'file9' by bytes, and case makes it worse
// ('Img2' equals 'img2', which orders before 'img10', which orders before
// 'Img2'). A comparison sort fed such an order may run out of its range. The
// vector therefore sorts by a key that is a total order and agrees with
// compareNatural on what natural order is for: names grouped by their base
// (trimmed, ASCII case folded), a bare name before its numbered forms, the
// numbered forms by their number (of any length), and, where all that is
// equal, the plain bytes as the final tie-break.

namespace {

struct SortKey {
    String text;            // the element itself (keeps the bytes below alive)
    char const* base;       // trimmed text without its trailing digits
    unsigned long baseLen;
    char const* digits;     // the trailing digits without leading zeros
    unsigned long digitLen;
    bool hasNumber;
};

SortKey makeKey(String const& s)
{
    SortKey k{s, s.buf(), 0, nullptr, 0, false};
    char const* begin = s.buf();
    char const* end = begin + s.len();
    while (begin < end && String::isWhitespace(*begin))
        ++begin;
    while (end > begin && String::isWhitespace(end[-1]))
        --end;
    char const* digits = end;
    while (digits > begin && String::isDigit(digits[-1]))
        --digits;
    k.base = begin;
    k.baseLen = static_cast<unsigned long>(digits - begin);
    k.hasNumber = digits < end;
    while (digits < end && *digits == '0')
        ++digits;
    k.digits = digits;
    k.digitLen = static_cast<unsigned long>(end - digits);
    return k;
}

inline int sign(int v) { return (v > 0) - (v < 0); }

// Bytes as signed values with ASCII case folded, a proper prefix first: the
// order of compareNoCase, on byte ranges.
int compareRangeNoCase(char const* a, unsigned long an, char const* b, unsigned long bn)
{
    unsigned long const n = an < bn ? an : bn;
    for (unsigned long i = 0; i < n; ++i) {
        signed char const ca = static_cast<signed char>(String::toLower(a[i]));
        signed char const cb = static_cast<signed char>(String::toLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return an == bn ? 0 : (an < bn ? -1 : 1);
}

int compareKeys(SortKey const& a, SortKey const& b, bool natural)
{
    if (natural) {
        if (int c = compareRangeNoCase(a.base, a.baseLen, b.base, b.baseLen))
            return c;
        if (a.hasNumber != b.hasNumber)
            return a.hasNumber ? 1 : -1;
        if (a.hasNumber) {
            if (a.digitLen != b.digitLen)
                return a.digitLen < b.digitLen ? -1 : 1;
            if (int c = a.digitLen ? std::memcmp(a.digits, b.digits, a.digitLen) : 0)
                return sign(c);
        }
    } else if (int c = a.text.compare(b.text, true)) {
        return c;
    }
    return a.text.compare(b.text, false);
}

} // namespace

int impl::compareSortOrder(tq::String const& a, tq::String const& b, bool natural)
{
    return compareKeys(makeKey(a), makeKey(b), natural);
}

void StringVector::sort(bool ascending, bool natural)
{
    uint64_t const n = size();
    if (n < 2)
        return;

    std::vector<SortKey> keys;
    keys.reserve(n);
    for (String const& s : *this)
        keys.push_back(makeKey(s));

    auto before = [&](uint64_t x, uint64_t y) {
        int const c = compareKeys(keys[x], keys[y], natural);
        return ascending ? c < 0 : c > 0;
    };

    // Bottom-up merge sort of indices: every loop is bounded by its run, so
    // no comparison result can carry it out of range, and it is stable.
    std::vector<uint64_t> order(n), scratch(n);
    for (uint64_t i = 0; i < n; ++i)
        order[i] = i;
    for (uint64_t width = 1; width < n; width *= 2) {
        for (uint64_t lo = 0; lo < n; lo += 2 * width) {
            uint64_t const mid = lo + width < n ? lo + width : n;
            uint64_t const hi = lo + 2 * width < n ? lo + 2 * width : n;
            uint64_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid)
                scratch[k++] = order[i++];
            while (j < hi)
                scratch[k++] = order[j++];
        }
        order.swap(scratch);
    }

    ds::Vector<String>& v = items();
    for (uint64_t i = 0; i < n; ++i)
        v[i] = keys[order[i]].text;
}

StringVector StringVector::sorted(bool ascending, bool natural) const
{
    StringVector copy = dup();
    copy.sort(ascending, natural);
    return copy;
}

} // namespace tq
