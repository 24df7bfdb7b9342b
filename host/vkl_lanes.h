// host/vkl_lanes.h: walking the 1-d lanes of arrays along one axis, for
// modules whose loops work on whole lanes (scans, sorts, differences).
//
// The operands share every extent except the one along the axis; each lane
// of one operand lines up with the same lane of the others.
#ifndef VKL_LANES_H
#define VKL_LANES_H

#include "vkl_host.h"

namespace vkl_host {

// Calls f(ptrs) once per lane, ptrs[k] the first element of operand k's lane
// (K operands, their strides in strides[k][0..nd)).  Lanes are visited in C
// order of the other axes; nothing is called when one of them is empty.
template <int K, class F>
void for_each_lane(int nd, const vkl_intp *dims, int axis, char *const *base,
                   const vkl_intp *const *strides, F &&f) {
    for (int d = 0; d < nd; ++d)
        if (d != axis && dims[d] == 0) return;
    vkl_intp idx[VKL_MAX_DIMS] = {};
    char *at[K];
    for (int k = 0; k < K; ++k) at[k] = base[k];
    for (;;) {
        char *ptrs[K];
        for (int k = 0; k < K; ++k) ptrs[k] = at[k];
        f(ptrs);
        int d = nd - 1;
        for (; d >= 0; --d) {
            if (d == axis) continue;
            if (++idx[d] < dims[d]) {
                for (int k = 0; k < K; ++k) at[k] += strides[k][d];
                break;
            }
            for (int k = 0; k < K; ++k) at[k] -= (dims[d] - 1) * strides[k][d];
            idx[d] = 0;
        }
        if (d < 0) return;
    }
}

}  // namespace vkl_host

#endif  // VKL_LANES_H
