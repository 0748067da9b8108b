/*
 * Implements the list operations that need more than one call on the underlying vector: joining,
 * searching, erasing, copying, hashing and comparing. They reach the elements through items(),
 * which refers to the list shared by all copies of a handle, so erase() is seen through each of
 * them, while dup() fills a new list.
 */
#include "core/text/tq_stringvector.h"

#include <string>

namespace tq {

StringVector::StringVector() : RefersTo<IRefCounted>(new impl::StringVector()) {}

StringVector::StringVector(std::initializer_list<String> items)
    : RefersTo<IRefCounted>(new impl::StringVector(items))
{
}

StringVector::StringVector(unsigned long n) : RefersTo<IRefCounted>(new impl::StringVector(n)) {}

// The default constructor runs first because push_back() needs a list to append to.
StringVector::StringVector(ds::Vector<String> const& source) : StringVector()
{
    for (String const& s : source)
        push_back(s);
}

StringVector::~StringVector() = default;

String StringVector::join(String const& separator) const
{
    ds::Vector<String> const& v = items();
    if (v.empty())
        return String();
    if (v.size() == 1)
        return v[0];

    // One allocation instead of a new text per element.
    std::string out(v[0].buf(), v[0].len());
    // Only the first element is kept when empty: with a comma, the elements a, empty, b give a,b
    // but empty, a give ,a.
    for (uint64_t i = 1; i < v.size(); ++i) {
        if (v[i].isEmpty())
            continue;
        out.append(separator.buf(), separator.len());
        out.append(v[i].buf(), v[i].len());
    }
    return String(out.c_str(), out.size());
}

uint64_t StringVector::find(String const& value, bool ignoreCase) const
{
    ds::Vector<String> const& v = items();
    for (uint64_t i = 0; i < v.size(); ++i) {
        if (ignoreCase ? value.compareNoCase(v[i]) == 0 : v[i] == value)
            return i;
    }
    return npos;
}

uint64_t StringVector::erase(String const& value, bool ignoreCase)
{
    // One compacting pass leaves the same list, in the same order and with the
    // same capacity, as extracting the first match again and again.
    String const probe(value); // value may be one of the elements that move
    ds::Vector<String>& v = items();
    // kept is the next slot to fill and never passes i. Erasing a from a, b, a, c moves b and c to
    // the front, ends with kept = 2 and pops two slots.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < v.size(); ++i) {
        bool const match = ignoreCase ? probe.compareNoCase(v[i]) == 0 : v[i] == probe;
        if (match)
            continue;
        if (kept != i)
            v[kept] = v[i];
        ++kept;
    }
    uint64_t const removed = v.size() - kept;
    for (uint64_t i = 0; i < removed; ++i)
        v.pop_back();
    return removed;
}

StringVector StringVector::dup() const
{
    StringVector copy;
    for (String const& s : *this)
        copy.push_back(s);
    return copy;
}

uint64_t StringVector::hash() const noexcept
{
    uint64_t h = 0;
    // The running value feeds into each step, so order matters; unsigned arithmetic simply wraps.
    for (String const& s : *this)
        h ^= s.hash() + 0x9e3779b9ull + (h << 6) + (h >> 2);
    return h;
}

bool StringVector::equalTo(StringVector const& other, bool inOrder, bool ignoreCase) const
{
    // Two handles to the same list need no element comparison.
    if (get() == other.get())
        return true;
    if (size() != other.size())
        return false;
    if (empty())
        return true;

    ds::Vector<String> const& mine = items();
    ds::Vector<String> const& theirs = other.items();
    if (inOrder) {
        for (uint64_t i = 0; i < mine.size(); ++i) {
            if (mine[i].compare(theirs[i], ignoreCase) != 0)
                return false;
        }
    }
    // Repeats are not counted: out of order, a, b against another list a, a passes, while a, a
    // against a, b fails at b.
    for (String const& s : theirs) {
        if (find(s, ignoreCase) == npos)
            return false;
    }
    return true;
}

} // namespace tq
