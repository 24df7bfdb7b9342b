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

#include "descr.h"
#include "small_vec.h"
#include "walk.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vkl_engine {
namespace uf {

struct RecordLoop {
    Ref record;  // the record descriptor the loop serves
    HostLoopFn loop;
    void *data;
    std::vector<Ref> descrs;  // one descriptor per operand
};

struct SpecLoop {
    std::string name;
    std::vector<Ref> classes;    // dtype class per operand, as registered
    std::vector<int> type_nums;  // the built-in type of each class
    HostMethodLoopFn strided;
    HostMethodLoopFn indexed;  // may be null
};

struct UFuncState {
    const char *name = nullptr;
    const char *doc = nullptr;
    std::vector<HostLoopFn> funcs;  // our copy: replace_loop touches this ufunc only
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
    vectorcallfunc vectorcall;  // always ufunc_vectorcall
    // The instance __dict__ (created on first use), so that Python code can
    // attach attributes such as __signature__ to a ufunc.
    PyObject *dict;
};

inline UFuncObject *as_ufunc(PyObject *o) noexcept { return reinterpret_cast<UFuncObject *>(o); }
inline bool is_ufunc(PyObject *o) { return o != nullptr && PyObject_TypeCheck(o, &UFuncType); }

// Operand k is read and written in place (VKL_OP_READWRITE).
inline bool is_rw(const UFuncObject *uf, int k) {
    return (uf->head.operand_flags[k] & VKL_OP_READWRITE) != 0;
}

// ---- loop selection (ufunc_loop_choice.cpp) ---------------------------------

// A dtype as error messages name it.
std::string descr_text(VklDescrObject *d);

// An input as the caller gave it, after asarray.
struct InputOperand {
    PyObject *given = nullptr;  // borrowed: the caller's object
    Ref arr;                    // the array (given one, or made by asarray)
    char weak_kind = 0;         // 'i', 'f', 'c' for a bare Python scalar, else 0
};

// The inputs of one call.
using Operands = SmallVec<InputOperand, 4>;

struct LoopChoice {
    enum Kind { Legacy, Record, Spec } kind = Legacy;
    int index = -1;
    // nargs native descriptors the loop works on, borrowed: built-in ones
    // live as long as the type table, a record loop's as long as its ufunc.
    SmallVec<VklDescrObject *, 4> descrs;
};

// The loop takes an operand of dtype `have` where it works on `want` without
// any conversion: the same record, or the same built-in type in native order.
bool loop_accepts(const LoopChoice &choice, const VklDescrObject *have, const VklDescrObject *want);
// Turns call inputs into InputOperands (asarray, weak scalars).  0 / -1.
int collect_inputs(UFuncObject *uf, PyObject *const *items, int n, Operands &ops);
// Picks the loop for the inputs (contract order: exact, then safe casts).  0 / -1.
int select_loop(UFuncObject *uf, Operands &ops, LoopChoice &choice);
// Makes input `k` ready for the chosen loop: converted, native.  0 / -1.
int prepare_input(UFuncObject *uf, int k, InputOperand &op, const LoopChoice &choice);

// ---- running a loop (ufunc_run.cpp) ---------------------------------------

// What one run of the chosen loop covers: the loop shape with every
// operand's (broadcast) strides, which walk.h coalesces and steps, and the
// core part the loop receives after them.  Built with the lock held, run
// without it.
struct LoopPlan {
    int nop = 0;
    SmallVec<vkl_intp> shape;          // the loop shape
    SmallVec<vkl_intp, 16> strides;    // shape.size() rows of nop
    SmallVec<char *, 4> base;          // nop
    SmallVec<vkl_intp, 4> core_sizes;  // dimensions[1..] of every call
    SmallVec<vkl_intp, 8> core_steps;  // steps[nop..] of every call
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
    PyObject *caller;  // the ufunc
    const SpecLoop *method;
    VklDescrObject *const *descriptors;  // nargs
};

// The loop a run calls, whichever kind it is.
struct LoopTarget {
    HostLoopFn loop = nullptr;
    void *data = nullptr;
    HostMethodLoopFn method = nullptr;
    MethodContext context{};

    int call(char **args, const vkl_intp *dimensions, const vkl_intp *steps) const noexcept {
        if (loop != nullptr) {
            loop(args, dimensions, steps, data);
            return 0;
        }
        return method(const_cast<MethodContext *>(&context), args, dimensions, steps, nullptr);
    }
};

// Calls the chosen loop over the plan; releases the lock itself (ufunc_run.cpp).  Returns 0,
// or -1 with the error of the loop raised.
int run_plan(UFuncObject *uf, const LoopChoice &choice, const LoopPlan &plan);

// ---- splitting a run over threads (ufunc_split.cpp) ------------------------

// Whether the rows of `plan` may run on several threads at once: the run is
// large enough to gain, and every row writes memory no other row touches.
// `arrays`: the nargs operands as the loop sees them (inputs after
// separation from the outputs).
bool plan_may_split(const UFuncObject *uf, VklArrayObject *const *arrays, const LoopPlan &plan);
// Runs the walk's rows in chunks on up to `width` threads and stores the
// status of the run in *status; false, with nothing run, when the walk is too
// small to gain from splitting.  With the lock held; releases it for the run.
bool run_split(const Walk &walk, const LoopTarget &target, const SmallVec<vkl_intp> &dimensions,
               const SmallVec<vkl_intp, 16> &steps, int width, vkl_intp row_bytes, int *status);

// After a loop ran without the lock: -1 with the loop's error (one it set, or
// RuntimeError naming `what` for a non-zero status), else 0.
int loop_outcome(const UFuncState &st, const SpecLoop *spec, int status, const char *what);

// ---- what ufunc_object.cpp's type and table entries call -------------------
// The call itself, as the type's vectorcall: no argument tuple or keyword
// dict is built per call (ufunc_call.cpp: the Call object).
PyObject *ufunc_vectorcall(PyObject *self, PyObject *const *args, std::size_t nargsf,
                           PyObject *kwnames);
// Adds _call_planned to the module (ufunc_planned.cpp).  0 / -1.
int planned_module_init(PyObject *module);
PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds);  // ufunc_at.cpp
// ufunc_loops.cpp; each 0, or -1 with an error set (replace_loop: see slot 30).
int replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums, HostLoopFn *oldfunc);
int register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                         VklDescrObject **operand_descrs, void *data);
int add_spec_loop(PyObject *ufunc, LoopSpec *spec);

}  // namespace uf
}  // namespace vkl_engine

#endif  // VKL_ENGINE_UFUNC_IMPL_H
