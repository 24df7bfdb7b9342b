// engine/small_vec.h: a vector of trivially copyable values that keeps its
// first N elements inline.
//
// A ufunc call keeps a dozen short lists (shapes, strides, pointers), usually
// of a handful of entries; as std::vectors they cost a dozen heap round trips
// per call, more than a small loop itself.  Growth past N moves to the heap
// (std::bad_alloc on failure, like std::vector).
#ifndef VKL_ENGINE_SMALL_VEC_H
#define VKL_ENGINE_SMALL_VEC_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace vkl_engine {

template <class T, std::size_t N = 8>
class SmallVec {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVec holds plain values only");

public:
    SmallVec() noexcept = default;
    SmallVec(std::size_t n, const T &v) { assign(n, v); }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    SmallVec(It first, It last) { assign(first, last); }
    SmallVec(const SmallVec &o) { assign(o.begin(), o.end()); }
    SmallVec &operator=(const SmallVec &o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    ~SmallVec() {
        if (data_ != inline_) std::free(data_);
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

    void clear() noexcept { size_ = 0; }
    void reserve(std::size_t n) {
        if (n <= cap_) return;
        std::size_t cap = std::max(n, 2 * cap_);
        if (cap > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        T *p = static_cast<T *>(std::malloc(cap * sizeof(T)));
        if (p == nullptr) throw std::bad_alloc();
        if (size_ > 0) std::memcpy(static_cast<void *>(p), data_, size_ * sizeof(T));
        if (data_ != inline_) std::free(data_);
        data_ = p;
        cap_ = cap;
    }
    void resize(std::size_t n, const T &v = T()) {
        reserve(n);
        for (std::size_t i = size_; i < n; ++i) data_[i] = v;
        size_ = n;
    }
    void assign(std::size_t n, const T &v) {
        size_ = 0;
        resize(n, v);
    }
    template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
    void assign(It first, It last) {
        size_ = 0;
        append(first, last);
    }
    void push_back(const T &v) {
        if (size_ == cap_) {
            const T copy = v;  // v may live in this vector
            reserve(size_ + 1);
            data_[size_++] = copy;
            return;
        }
        data_[size_++] = v;
    }
    template <class It>
    void append(It first, It last) {
        reserve(size_ + std::size_t(std::distance(first, last)));
        for (; first != last; ++first) data_[size_++] = *first;
    }

private:
    T inline_[N];
    T *data_ = inline_;
    std::size_t size_ = 0;
    std::size_t cap_ = N;
};

}  // namespace vkl_engine

#endif  // VKL_ENGINE_SMALL_VEC_H
