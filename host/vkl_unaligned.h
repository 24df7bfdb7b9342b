// host/vkl_unaligned.h: reading and writing one element at any address.
//
// Kernels walk byte strides that need not keep elements aligned (and must
// not alias them as T); a fixed-size memcpy compiles to one plain access.
#ifndef VKL_UNALIGNED_H
#define VKL_UNALIGNED_H

#include <cstring>

namespace vkl_host {

template <class T>
inline T load(const char *p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
inline void store(char *p, const T &v) noexcept {
    std::memcpy(p, &v, sizeof(T));
}

}  // namespace vkl_host

#endif  // VKL_UNALIGNED_H
