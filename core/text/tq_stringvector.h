#pragma once

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"

#include <cstdint>
#include <initializer_list>

namespace tq {

namespace impl {

// The shared list behind every StringVector handle. Slots past the size always
// hold empty strings, so a vacated slot never keeps a text alive.
class StringVector : public RefCounted {
public:
    StringVector() = default;
    StringVector(std::initializer_list<tq::String> items) : items(items) {}
    explicit StringVector(uint64_t n) : items(n) {}

    StringVector(StringVector const&) = delete;
    StringVector& operator=(StringVector const&) = delete;
    ~StringVector() override = default;

    ds::Vector<tq::String> items;
};

// The order the vector sorts by: a strict weak ordering (a total order on
// distinct texts), so any sort gives one well-defined result. See
// tq_string_split.cpp for why this is not compareNatural itself.
int compareSortOrder(tq::String const& a, tq::String const& b, bool natural);

} // namespace impl

// A list of strings shared by every copy of the handle: a change through one
// copy is seen through all of them; dup() makes an independent list.
class TQ_API StringVector : public RefersTo<IRefCounted> {
public:
    // The index find() answers when nothing matches.
    static constexpr uint64_t npos = ~uint64_t(0);

    StringVector();
    StringVector(std::initializer_list<String> items);
    // n empty strings.
    explicit StringVector(unsigned long n);
    // Appended one by one, so the capacity grows as by push_back.
    StringVector(ds::Vector<String> const& items);

    // Copies share the list. There is deliberately no move: a moved-from
    // handle would refer to no list at all.
    StringVector(StringVector const& other) noexcept = default;
    StringVector& operator=(StringVector const& other) noexcept = default;
    ~StringVector() override;

    // Exchanges the contents of the two shared lists, for every handle of either.
    void swap(StringVector& other) noexcept { items().swap(other.items()); }

    uint64_t size() const noexcept { return items().size(); }
    uint64_t capacity() const noexcept { return items().capacity(); }
    bool empty() const noexcept { return items().empty(); }

    // Copies of the elements; an index at or past the end gives the empty string.
    String operator[](unsigned long i) const { return i < size() ? items()[i] : String(); }
    String front() const { return (*this)[0]; }
    String back() const { return empty() ? String() : items().back(); }

    String* begin() noexcept { return items().begin(); }
    String* end() noexcept { return items().end(); }
    String const* begin() const noexcept { return items().begin(); }
    String const* end() const noexcept { return items().end(); }

    // Releases the storage: size and capacity 0.
    void clear() noexcept { items().clear(); }
    // n copies of value in storage of exactly n slots.
    void assign(unsigned long n, String const& value) { items().assign(n, value); }
    // Exactly n slots; shrinking drops the elements beyond n, 0 releases everything.
    void reserve(unsigned long n) { items().reserve(n); }
    // Empty strings fill a longer list; the capacity becomes n.
    void resize(unsigned long n) { items().resize(n); }

    void push_back(String const& value) { items().push_back(value); }
    StringVector& operator<<(String const& value)
    {
        push_back(value);
        return *this;
    }
    void pop_back() { items().pop_back(); }
    // Inserts before index; index == size() appends, an index past it is refused.
    void insert(unsigned long index, String const& value) { items().insert(index, value); }
    // Removes and returns the element; an index past the end gives the empty
    // string and changes nothing.
    String extract(unsigned long index) { return items().extract(index); }
    bool erase_at(unsigned long index) { return items().erase_at(index); }

    // The elements with separator between them; empty elements after the
    // first are left out together with their separator.
    String join(String const& separator) const;
    // Index of the first element equal to value (ASCII case folded when
    // ignoreCase), npos when there is none.
    uint64_t find(String const& value, bool ignoreCase = false) const;
    bool contains(String const& value, bool ignoreCase = false) const { return find(value, ignoreCase) != npos; }
    // Removes every matching element; the number removed.
    uint64_t erase(String const& value, bool ignoreCase = false);

    StringVector dup() const;
    // Combines the element hashes in order; 0 for an empty list.
    uint64_t hash() const noexcept;
    // In order: element by element. Out of order: same size and every element
    // of other occurs in this list (a one-sided test, as callers expect).
    bool equalTo(StringVector const& other, bool inOrder, bool ignoreCase) const;

    // Case-insensitive or natural order, ascending or descending.
    void sort(bool ascending = true, bool natural = false);
    StringVector sorted(bool ascending = true, bool natural = false) const;

private:
    ds::Vector<String>& items() const noexcept { return impl<impl::StringVector>()->items; }
};

} // namespace tq
