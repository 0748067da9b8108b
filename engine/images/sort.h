#pragma once

// A small in-place sort for the short runs of the image filters: insertion
// sort for the few values of a window, quicksort beyond that.

#include <cstddef>
#include <utility>

namespace tq::quelt {

template <class T>
struct Sort {
    // Ascending, in place. Equal values keep their order in short ranges.
    template <class Less>
    static void sort(T* values, unsigned long count, Less less)
    {
        while (count >= 33) {
            // The middle element as pivot keeps sorted and reversed input at
            // n log n.
            std::swap(values[0], values[count / 2]);
            T const pivot = values[0];
            unsigned long last = 0;
            for (unsigned long i = 1; i < count; ++i)
                if (less(values[i], pivot))
                    std::swap(values[++last], values[i]);
            std::swap(values[0], values[last]);
            // Recursing into the smaller part bounds the stack depth by log n.
            unsigned long const leftCount = last;
            unsigned long const rightCount = count - last - 1;
            if (leftCount < rightCount) {
                sort(values, leftCount, less);
                values += last + 1;
                count = rightCount;
            } else {
                sort(values + last + 1, rightCount, less);
                count = leftCount;
            }
        }
        for (unsigned long i = 1; i < count; ++i) {
            T const v = values[i];
            unsigned long j = i;
            while (j > 0 && less(v, values[j - 1])) {
                values[j] = values[j - 1];
                --j;
            }
            values[j] = v;
        }
    }

    static void SortUpwards(T* values, unsigned long count)
    {
        sort(values, count, [](T const& a, T const& b) { return a < b; });
    }
};

} // namespace tq::quelt
