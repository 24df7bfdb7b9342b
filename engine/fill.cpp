// engine/fill.cpp: one element written over a strided region (`a[...] = 3`,
// `full`, `ones`), converted once rather than once per element.
#include "array_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vkl_engine {

namespace {

// n copies of one element of `size` bytes at d, d + ds, ...
template <class T>
void fill_typed(char *d, vkl_intp ds, vkl_intp n, const char *elem) {
    T v;
    std::memcpy(&v, elem, sizeof v);
    if (ds == vkl_intp(sizeof(T))) {
        // Aligned or not, a plain loop over the value vectorises.
        for (vkl_intp i = 0; i < n; ++i) std::memcpy(d + i * vkl_intp(sizeof(T)), &v, sizeof v);
        return;
    }
    for (vkl_intp i = 0; i < n; ++i) std::memcpy(d + i * ds, &v, sizeof v);
}

bool all_bytes_equal(const char *p, vkl_intp size) {
    for (vkl_intp i = 1; i < size; ++i)
        if (p[i] != p[0]) return false;
    return true;
}

void fill_run(char *d, vkl_intp ds, vkl_intp n, const char *elem, vkl_intp size) {
    if (n <= 0) return;
    if (ds == size && all_bytes_equal(elem, size)) {
        std::memset(d, static_cast<unsigned char>(elem[0]), std::size_t(n * size));
        return;
    }
    switch (size) {
    case 1:
        return fill_typed<std::uint8_t>(d, ds, n, elem);
    case 2:
        return fill_typed<std::uint16_t>(d, ds, n, elem);
    case 4:
        return fill_typed<std::uint32_t>(d, ds, n, elem);
    case 8:
        return fill_typed<std::uint64_t>(d, ds, n, elem);
    default:
        break;
    }
    if (ds == size) {
        // Doubling copies: log2(n) memcpy calls of growing length.
        std::memcpy(d, elem, std::size_t(size));
        vkl_intp done = 1;
        while (done < n) {
            const vkl_intp k = std::min(done, n - done);
            std::memcpy(d + done * size, d, std::size_t(k * size));
            done += k;
        }
        return;
    }
    for (vkl_intp i = 0; i < n; ++i) std::memcpy(d + i * ds, elem, std::size_t(size));
}

}  // namespace

int fill_with_element(VklArrayObject *dst, const char *elem) {
    vkl_intp zero[VKL_MAXDIMS] = {};
    return walk2(dst->nd, dst->dimensions, dst->data, dst->strides, elem, zero,
                 [&](char *d, vkl_intp ds, const char *, vkl_intp, vkl_intp n) {
                     fill_run(d, ds, n, elem, dst->descr->elsize);
                     return 0;
                 });
}

}  // namespace vkl_engine
