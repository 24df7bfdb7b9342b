// sorting/sort_lane.h: sorting one contiguous lane of values, and the
// permutation that sorts one.
#ifndef VKL_SORTING_SORT_LANE_H
#define VKL_SORTING_SORT_LANE_H

#include "signal_poll.h"
#include "vkl_host.h"

#include <cstdint>

namespace vkl_sorting {

// Sorts n values of type number `type_num` in place; false when the type
// cannot be sorted.  Stable sorts keep the input order of -0.0 and 0.0 and
// of NaNs; descending order is the exact reverse of the ascending value
// order (NaNs first), equal values keeping their input order when stable.
// With a poll (the interpreter lock released) a long sort checks for
// signals and returns early once it says stop, leaving the values in an
// unspecified order.
bool sort_values(int type_num, char *data, vkl_intp n, bool descending, bool stable,
                 SignalPoll *poll = nullptr);

// idx[0..n) := the positions that sort the n values at `data` (`stride`
// bytes apart), under the same rules.
bool sort_positions(int type_num, const char *data, vkl_intp stride, vkl_intp n, std::int64_t *idx,
                    bool descending, bool stable, SignalPoll *poll = nullptr);

// The sort set in use ("vqsort" where the vector sort is built in).
const char *sort_backend() noexcept;

}  // namespace vkl_sorting

#endif  // VKL_SORTING_SORT_LANE_H
