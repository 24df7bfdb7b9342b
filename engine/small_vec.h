// engine/small_vec.h: a vector that keeps its first N elements inline.
//
// A ufunc call keeps a few dozen short lists (operands, shapes, strides,
// pointers), usually of a handful of entries each.  As std::vectors they cost
// a heap round trip apiece on every call, more than a small loop itself.
// Growth past N moves to the heap (std::bad_alloc on failure, as std::vector).
// Elements are moved, never copied, when the storage moves.
#ifndef VKL_ENGINE_SMALL_VEC_H
#define VKL_ENGINE_SMALL_VEC_H

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vkl_engine {

template <class T, std::size_t N = 8>
class SmallVec {
    static_assert(N > 0, "SmallVec needs inline room");
    static_assert(std::is_nothrow_move_constructible_v<T>, "growth moves elements");

public:
    SmallVec() noexcept = default;
    explicit SmallVec(std::size_t n) { resize(n); }
    SmallVec(std::size_t n, const T &v) { assign(n, v); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    SmallVec(It first, It last) {
        append(first, last);
    }
    SmallVec(const SmallVec &o) { append(o.begin(), o.end()); }
    SmallVec &operator=(const SmallVec &o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    SmallVec(SmallVec &&) = delete;  // nothing needs it; keeps ownership simple
    SmallVec &operator=(SmallVec &&) = delete;
    ~SmallVec() {
        clear();
        if (data_ != inline_data()) ::operator delete(data_);
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }
    T &operator[](std::size_t i) noexcept { return data_[i]; }
    const T &operator[](std::size_t i) const noexcept { return data_[i]; }
    T &back() noexcept { return data_[size_ - 1]; }
    const T &back() const noexcept { return data_[size_ - 1]; }

    void clear() noexcept {
        std::destroy(begin(), end());
        size_ = 0;
    }
    void pop_back() noexcept {
        --size_;
        std::destroy_at(data_ + size_);
    }
    void reserve(std::size_t n) {
        if (n <= cap_) return;
        const std::size_t cap = std::max(n, 2 * cap_);
        if (cap > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        T *p = static_cast<T *>(::operator new(cap * sizeof(T)));
        std::uninitialized_move(begin(), end(), p);
        std::destroy(begin(), end());
        if (data_ != inline_data()) ::operator delete(data_);
        data_ = p;
        cap_ = cap;
    }
    void resize(std::size_t n) {
        shrink_to(n);
        reserve(n);
        for (; size_ < n; ++size_) ::new (static_cast<void *>(data_ + size_)) T();
    }
    void resize(std::size_t n, const T &v) {
        shrink_to(n);
        reserve(n);
        for (; size_ < n; ++size_) ::new (static_cast<void *>(data_ + size_)) T(v);
    }
    void assign(std::size_t n, const T &v) {
        clear();
        resize(n, v);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last) {
        clear();
        append(first, last);
    }
    void push_back(const T &v) { emplace_back(v); }
    void push_back(T &&v) { emplace_back(std::move(v)); }
    template <class... A>
    T &emplace_back(A &&...a) {
        if (size_ == cap_) {
            T made(std::forward<A>(a)...);  // the arguments may live in this vector
            reserve(size_ + 1);
            ::new (static_cast<void *>(data_ + size_)) T(std::move(made));
        } else {
            ::new (static_cast<void *>(data_ + size_)) T(std::forward<A>(a)...);
        }
        return data_[size_++];
    }
    // Appends [first, last), which must not lie in this vector.
    template <class It>
    void append(It first, It last) {
        reserve(size_ + std::size_t(std::distance(first, last)));
        for (; first != last; ++first, ++size_)
            ::new (static_cast<void *>(data_ + size_)) T(*first);
    }

private:
    T *inline_data() noexcept { return reinterpret_cast<T *>(inline_); }
    void shrink_to(std::size_t n) noexcept {
        while (size_ > n) pop_back();
    }

    alignas(T) unsigned char inline_[N * sizeof(T)];
    T *data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t cap_ = N;
};

}  // namespace vkl_engine

#endif  // VKL_ENGINE_SMALL_VEC_H
