// sorting/sort_pieces.h: a long sort that Ctrl-C can stop.  One vector-sort
// call cannot be stopped and takes over a second on tens of millions of
// keys, so an array longer than one piece is first split by a few partition
// passes (quicksort's top levels, done here) into pieces that each sort in
// milliseconds; the signal check runs between pieces and inside the passes.
// A piece that will not split evenly (pivots that keep missing the middle)
// is sorted whole, which only delays a stop.
//
// Elements that compare equal must be interchangeable (identical integers,
// or distinct keys), since the partition does not keep their order.
#ifndef VKL_SORTING_SORT_PIECES_H
#define VKL_SORTING_SORT_PIECES_H

#include "signal_poll.h"
#include "vector_sort.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

namespace vkl_sorting {

// Bytes in a piece: 8M 64-bit keys, about 50 ms of vector sort (half as many
// for 128-bit keys, which sort slower).  Pieces are as large as a prompt stop
// allows, since each partition pass reads and writes the whole segment; with
// the vector pass (partition_vector.h) 40M keys sort as fast as in one call.
template <class T>
constexpr vkl_intp piece_size = (vkl_intp(sizeof(T) > 8 ? 32 : 64) << 20) / vkl_intp(sizeof(T));

namespace pieces_detail {

// Moves the elements x with pred(x) to the front; their count, or -1 when a
// signal stopped the pass (the array is then still a permutation).
template <class T, class Pred, class Poll>
vkl_intp move_to_front(T *v, vkl_intp n, Pred pred, Poll &poll) {
    constexpr vkl_intp BLOCK = vkl_intp(1) << 20;
    vkl_intp front = 0;
    for (vkl_intp at = 0; at < n; at += BLOCK) {
        const vkl_intp end = std::min(n, at + BLOCK);
        for (vkl_intp j = at; j < end; ++j) {
            // Branch-free: the test's outcome is unpredictable on most data.
            const T x = v[j];
            const bool moves = pred(x);
            v[j] = v[front];
            v[front] = x;
            front += moves;
        }
        if (poll.stop(end - at)) return -1;
    }
    return front;
}

// Integer keys (also the bits of floats and argsort's words) in their
// natural order or its reverse: the vector pass.
template <class T, class Less>
constexpr bool has_vector_pass = std::is_integral_v<T> && sizeof(T) >= 2 &&
                                 !std::is_same_v<T, bool> &&
                                 (std::is_same_v<Less, std::less<T>> ||
                                  std::is_same_v<Less, std::greater<T>>);

// Moves the elements less than p (or not greater: `or_equal`) to the front,
// as move_to_front.
template <class T, class Less, class Poll>
vkl_intp front_of(T *v, vkl_intp n, const T &p, Less less, bool or_equal, Poll &poll) {
    if constexpr (has_vector_pass<T, Less>) {
        constexpr bool up = std::is_same_v<Less, std::less<T>>;
        const Front f = or_equal ? (up ? Front::less_equal : Front::greater_equal)
                                 : (up ? Front::less : Front::greater);
        return vkl_intp(partition_vector(
            v, std::ptrdiff_t(n), p, f,
            [](void *c, std::ptrdiff_t work) { return static_cast<Poll *>(c)->stop(work); },
            &poll));
    } else if (or_equal) {
        return move_to_front(
            v, n, [&](const T &x) { return !less(p, x); }, poll);
    } else {
        return move_to_front(
            v, n, [&](const T &x) { return less(x, p); }, poll);
    }
}

// The median of evenly spaced samples (n is far above their count).
template <class T, class Less>
T pivot_of(const T *v, vkl_intp n, Less less) {
    constexpr int SAMPLES = 31;
    T s[SAMPLES];
    const vkl_intp step = n / SAMPLES;
    for (int k = 0; k < SAMPLES; ++k) s[k] = v[step * k + step / 2];
    std::nth_element(s, s + SAMPLES / 2, s + SAMPLES, less);
    return s[SAMPLES / 2];
}

}  // namespace pieces_detail

// Sorts v[0, n) by `less`, `sort_piece(p, m)` sorting each piece.  Without a
// poll the whole array is one piece.  Returns early once poll says stop.
// (Poll is SignalPoll but for benchmarks without the interpreter.)
template <class T, class Less, class SortPiece, class Poll = SignalPoll>
void sort_in_pieces(T *v, vkl_intp n, Less less, SortPiece sort_piece, Poll *poll) {
    constexpr vkl_intp piece = piece_size<T>;
    if (poll == nullptr || n <= piece) {
        sort_piece(v, n);
        if (poll != nullptr) poll->stop(n);
        return;
    }
    // Splits worse than 7:1 allowed on the way to one piece.
    constexpr int MAX_BAD_SPLITS = 4;
    struct Segment {
        vkl_intp begin, size;
        int bad;
    };
    std::vector<Segment> todo{{0, n, 0}};
    while (!todo.empty()) {
        const Segment s = todo.back();
        todo.pop_back();
        T *w = v + s.begin;
        if (s.size <= piece || s.bad > MAX_BAD_SPLITS) {
            sort_piece(w, s.size);
            if (poll->stop(s.size)) return;
            continue;
        }
        const T p = pieces_detail::pivot_of(w, s.size, less);
        const vkl_intp left = pieces_detail::front_of(w, s.size, p, less, false, *poll);
        if (left < 0) return;
        vkl_intp right = left;
        if (left == 0) {
            // p is the least: the elements equal to it are done.
            right = pieces_detail::front_of(w, s.size, p, less, true, *poll);
            if (right < 0) return;
        }
        const vkl_intp larger = std::max(left, s.size - right);
        const int bad = s.bad + (larger > s.size - s.size / 8);
        if (left > 1) todo.push_back({s.begin, left, bad});
        if (s.size - right > 1) todo.push_back({s.begin + right, s.size - right, bad});
    }
}

}  // namespace vkl_sorting

#endif  // VKL_SORTING_SORT_PIECES_H
