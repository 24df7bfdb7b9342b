// sorting/introselect.h: putting a range in order at given positions.
//
// Introselect: a quickselect (median-of-three pivot, Hoare partition) with a
// budget of 2·log2(n) rounds, after which the remaining range is finished by
// a heap select, so the worst case is O(n log n), never quadratic.  Several
// positions are selected from the middle one outwards, each side only over
// its own part; a position at the edge of its part is a plain min or max
// scan.  With a poll, long selections check for signals between rounds and
// within the long ones, and return early once it says stop (the range then
// a permutation of itself in no useful order).
#ifndef VKL_SORTING_INTROSELECT_H
#define VKL_SORTING_INTROSELECT_H

#include "signal_poll.h"
#include "vkl_host.h"

#include <algorithm>
#include <cstdint>

namespace vkl_sorting {

constexpr vkl_intp SELECT_SMALL = 16;

template <class T, class Less>
void insertion_sort(T *a, vkl_intp n, Less less) {
    for (vkl_intp i = 1; i < n; ++i) {
        T v = a[i];
        vkl_intp j = i;
        for (; j > 0 && less(v, a[j - 1]); --j) a[j] = a[j - 1];
        a[j] = v;
    }
}

// a[k] := the value a sort would put there, smaller ones before, larger after
// (lo <= k < hi).
template <class T, class Less>
void introselect(T *a, vkl_intp lo, vkl_intp hi, vkl_intp k, Less less,
                 SignalPoll *poll = nullptr) {
    constexpr vkl_intp SWAPS_PER_CHECK = vkl_intp(1) << 20;
    int budget = 0;
    for (vkl_intp m = hi - lo; m > 1; m >>= 1) budget += 2;
    while (hi - lo > SELECT_SMALL) {
        if (budget-- == 0) {
            std::partial_sort(a + lo, a + k + 1, a + hi, less);
            return;
        }
        const vkl_intp mid = lo + (hi - lo) / 2;
        if (less(a[mid], a[lo])) std::swap(a[mid], a[lo]);
        if (less(a[hi - 1], a[mid])) std::swap(a[hi - 1], a[mid]);
        if (less(a[mid], a[lo])) std::swap(a[mid], a[lo]);
        const T p = a[mid];
        // Hoare's partition: [lo, j] <= p <= [j + 1, hi), lo <= j < hi - 1.
        vkl_intp i = lo - 1, j = hi, swaps = 0;
        for (;;) {
            do ++i;
            while (less(a[i], p));
            do --j;
            while (less(p, a[j]));
            if (i >= j) break;
            std::swap(a[i], a[j]);
            if (++swaps == SWAPS_PER_CHECK && poll != nullptr) {
                if (poll->stop(2 * swaps)) return;
                swaps = 0;
            }
        }
        if (poll != nullptr && poll->stop(hi - lo)) return;
        if (k <= j)
            hi = j + 1;
        else
            lo = j + 1;
    }
    insertion_sort(a + lo, hi - lo, less);
}

// Every position of kth[0..nk) (ascending, within [lo, hi)) in order.
template <class T, class Less>
void select_many(T *a, vkl_intp lo, vkl_intp hi, const std::int64_t *kth, vkl_intp nk, Less less,
                 SignalPoll *poll = nullptr) {
    while (nk > 0) {
        if (poll != nullptr && poll->stop(hi - lo)) return;
        const vkl_intp m = nk / 2, k = vkl_intp(kth[m]);
        if (k == lo)
            std::iter_swap(a + lo, std::min_element(a + lo, a + hi, less));
        else if (k == hi - 1)
            std::iter_swap(a + k, std::max_element(a + lo, a + hi, less));
        else
            introselect(a, lo, hi, k, less, poll);
        select_many(a, lo, k, kth, m, less, poll);
        lo = k + 1;
        kth += m + 1;
        nk -= m + 1;
    }
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_INTROSELECT_H
