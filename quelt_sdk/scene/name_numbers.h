#pragma once

// The numbers in use under each name base of a scene (see scene_names.cpp).
// Most bases hold a single number, because names made from files and paths
// are mostly unique; a type left to auto-naming (*xform0*, *xform1*...) holds
// as many numbers as it has nodes. So each set grows with what it holds rather
// than starting at a fixed bucket array, and it remembers how far from 0 its
// numbers run without a gap, so the search for the next free number does not
// walk every number already given.

#include "core/text/tq_string.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace tq::quelt_sdk::impl {

class NameNumbers {
public:
    bool contains(unsigned long long number) const { return m_numbers.count(number) != 0; }
    bool empty() const noexcept { return m_numbers.empty(); }

    void insert(unsigned long long number)
    {
        m_numbers.insert(number);
        while (m_gapFree != kNoNumber && contains(m_gapFree))
            ++m_gapFree;
    }

    void erase(unsigned long long number)
    {
        if (m_numbers.erase(number) != 0 && number < m_gapFree)
            m_gapFree = number;
    }

    // Every number below this one is in use, so a search for a free number
    // may start here.
    unsigned long long firstPossiblyFree() const noexcept { return m_gapFree; }

private:
    // The number of a name without one (*xform*): never counted in the run.
    static constexpr unsigned long long kNoNumber = ~0ull;

    std::unordered_set<unsigned long long> m_numbers;
    unsigned long long m_gapFree = 0;
};

// Keyed by the string's cached hash, as the scene's other name maps are.
struct NameBaseHash {
    std::size_t operator()(String const& base) const noexcept { return static_cast<std::size_t>(base.hash()); }
};

using NameSequences = std::unordered_map<String, NameNumbers, NameBaseHash>;

} // namespace tq::quelt_sdk::impl
