// engine/ufunc_impl.h: the ufunc object and what its source files share.
//
// Layout: VklUFuncObject (fields fixed by the modules' interface) followed by
// a pointer to the core's own state.  The state keeps the registration arrays
// exactly as given (they are static storage of the registering module, and
// replacing a loop writes into the given function array), a private copy of
// the signature text, the parsed signature that the object's public fields
// point into, and the loops added after creation (record loops, loops from
// loop specifications).
//
// Flag words published in core_name_flags: VKL_CORE_DIM_FIXED (0x1) when the
// signature gives the size as a number, VKL_CORE_DIM_OPTIONAL (0x2) when the
// name ends in '?'.
#ifndef VKL_ENGINE_UFUNC_IMPL_H
#define VKL_ENGINE_UFUNC_IMPL_H

#include "core.h"
#include "pyref.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vkl_engine {
namespace uf {

using Ref = vkl_engine::Ref;

// The one place where C++ exceptions from the call machinery become Python
// errors: out of memory -> MemoryError, anything else -> RuntimeError.
template <class Body>
PyObject *python_boundary(Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
}

inline PyObject *obj(VklDescrObject *d) noexcept { return reinterpret_cast<PyObject *>(d); }
inline PyObject *obj(VklArrayObject *a) noexcept { return reinterpret_cast<PyObject *>(a); }

struct RecordLoop {
    Ref record;                 // the record descriptor the loop serves
    HostLoopFn loop;
    void *data;
    std::vector<Ref> descrs;    // one descriptor per operand
};

struct SpecLoop {
    std::string name;
    std::vector<Ref> classes;   // dtype class per operand, as registered
    std::vector<int> type_nums; // the built-in type of each class
    HostMethodLoopFn strided;
    HostMethodLoopFn indexed;   // may be null
};

struct UFuncState {
    const char *name = nullptr;
    const char *doc = nullptr;
    HostLoopFn *funcs = nullptr;
    void *const *data = nullptr;
    const char *types = nullptr;
    int ntypes = 0;
    int identity = -1;

    bool has_signature = false;
    std::string signature;
    std::vector<std::string> core_names;     // per distinct name, '?' dropped
    std::vector<std::int32_t> core_counts;   // per operand
    std::vector<std::int32_t> core_offsets;  // per operand: start in core_dim_names
    std::vector<std::int32_t> core_dim_names;
    std::vector<vkl_intp> core_sizes;
    std::vector<std::uint32_t> core_flags;
    std::unique_ptr<std::uint32_t[]> operand_flags;

    std::vector<RecordLoop> record_loops;
    std::vector<SpecLoop> spec_loops;
};

struct UFuncObject {
    VklUFuncObject head;
    UFuncState *state;
};

inline UFuncObject *as_ufunc(PyObject *o) noexcept { return reinterpret_cast<UFuncObject *>(o); }
inline bool is_ufunc(PyObject *o) { return o != nullptr && PyObject_TypeCheck(o, &UFuncType); }

// Display name of a built-in type number ("float64"), or nullptr.
const char *type_name(int type_num) noexcept;

// ---- loop selection and execution (ufunc_call.cpp) -------------------------

// An input as the caller gave it, after asarray.
struct InputOperand {
    PyObject *given = nullptr;  // borrowed: the caller's object
    Ref arr;                    // the array (given one, or made by asarray)
    char weak_kind = 0;         // 'i', 'f', 'c' for a bare Python scalar, else 0
};

struct LoopChoice {
    enum Kind { Legacy, Record, Spec } kind = Legacy;
    int index = -1;
    std::vector<Ref> descrs;    // nargs native descriptors the loop works on
};

// Turns call inputs into InputOperands (asarray, weak scalars).  0 / -1.
int collect_inputs(UFuncObject *uf, PyObject *const *items, int n,
                   std::vector<InputOperand> &ops);
// Picks the loop for the inputs (contract order: exact, then safe casts).  0 / -1.
int select_loop(UFuncObject *uf, std::vector<InputOperand> &ops, LoopChoice &choice);
// Makes input `k` ready for the chosen loop: converted, native.  0 / -1.
int prepare_input(UFuncObject *uf, int k, InputOperand &op, const LoopChoice &choice);

// One strided walk: coalesced outer dimensions, operand pointers, the layout
// the loop receives.  Built with the lock held, run without it.
struct LoopPlan {
    int nop = 0;
    std::vector<vkl_intp> outer;          // outer dims (after coalescing), outermost first
    std::vector<vkl_intp> outer_strides;  // outer.size() * nop
    vkl_intp inner = 1;                   // N of every call
    std::vector<char *> base;             // nop
    std::vector<vkl_intp> dimensions;     // [N, core sizes...]
    std::vector<vkl_intp> steps;          // [outer stride per operand..., core strides...]
    // When not empty: the walk is repeated once per group of nop base
    // pointers, in order (ufunc.at applies the loop index by index).
    std::vector<char *> repeat_bases;
    // Whether rows may run on several threads at once (set by the call once
    // it has checked the operands), and the bytes one row touches.
    bool may_split = false;
    vkl_intp row_bytes = 0;
};

// What a loop from a loop specification receives as its context.
struct MethodContext {
    PyObject *caller;                    // the ufunc
    const SpecLoop *method;
    VklDescrObject *const *descriptors;  // nargs
};

// Fills plan.outer/outer_strides/inner/steps[0..nop) from a loop shape and
// per-operand strides (strides[d * nop + k]).
void plan_loop_dims(LoopPlan &plan, const std::vector<vkl_intp> &shape,
                    const std::vector<vkl_intp> &strides);

// Calls the chosen loop over the plan; releases the lock itself.  Returns 0,
// or -1 with the error of the loop raised.
int run_plan(UFuncObject *uf, const LoopChoice &choice, LoopPlan &plan);

// ---- entry points defined in the other files -------------------------------
PyObject *ufunc_call(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds);

}  // namespace uf
}  // namespace vkl_engine

#endif  // VKL_ENGINE_UFUNC_IMPL_H
