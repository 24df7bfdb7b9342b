// host/vkl_loop_bridge.h: where the C++ exceptions of loops stop.
//
// The host calls loops as plain functions, possibly without the interpreter
// lock, and reads failures only from the error indicator.  The bridge stops
// every exception of the wrapped loop and reports it, through the one mapping
// of vkl_ref.h, under a briefly held interpreter state; a loop that succeeds
// never touches the interpreter.
#ifndef VKL_LOOP_BRIDGE_H
#define VKL_LOOP_BRIDGE_H

#include "vkl_host.h"
#include "vkl_ref.h"

namespace {

template <HostLoopFn loop>
void wrap_legacy_cpp_ufunc(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                           void *data) noexcept {
    try {
        loop(args, dimensions, steps, data);
    } catch (...) {
        const PyGILState_STATE state = PyGILState_Ensure();
        vkl_host::set_error_from_exception();
        PyGILState_Release(state);
    }
}

}  // namespace

#endif  // VKL_LOOP_BRIDGE_H
