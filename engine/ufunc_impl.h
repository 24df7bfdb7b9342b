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

// The loop choices of one ufunc's recent calls, by the inputs' built-in types
// and weak kinds (all the choice among rows and loop specifications depends
// on), so that a repeated call skips the search.  Used with the interpreter
// lock held.  Holds no references: keys are type numbers and values candidate
// indices, whose descriptors are the type table's.  Cleared when a loop
// specification adds a candidate.
struct ChoiceMemo {
    static constexpr int MAX_INPUTS = 4;  // a key packs 16 bits per input
    static constexpr int SLOTS = 8;

    // The candidate remembered for `key`, or -1.
    int find(std::uint64_t key) const noexcept {
        for (int i = 0; i < SLOTS; ++i)
            if (candidates[i] >= 0 && keys[i] == key) return candidates[i];
        return -1;
    }
    // Overwrites the oldest slot: a ufunc called with many type combinations
    // in turn keeps the last SLOTS of them.
    void remember(std::uint64_t key, int candidate) noexcept {
        keys[next] = key;
        candidates[next] = candidate;
        next = (next + 1) % SLOTS;
    }
    void clear() noexcept {
        for (int &c : candidates) c = -1;
        next = 0;
    }

private:
    std::uint64_t keys[SLOTS] = {};
    int candidates[SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int next = 0;
};

struct UFuncState {
    const char *name = nullptr;
    const char *doc = nullptr;
    std::vector<HostLoopFn> funcs;  // our copy: replace_loop touches this ufunc only
    // Per row, the indexed loop at() runs (slot 44), or null; empty when no
    // row has one.  Replacing a row's function drops its indexed loop.
    std::vector<HostMethodLoopFn> indexed;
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
    ChoiceMemo choices;  // among rows and spec_loops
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

// A bare Python float, complex or int (within int64) held as the 0-d array
// asarray would make of it, inside the operand: a call with a scalar factor
// then allocates no Python object for it.  It is no Python object itself (it
// is never handed to Python; what converts or copies it makes a real array),
// and an immortal count keeps a stray reference from freeing it.
struct InlineScalar {
    VklArrayObject view{};
    alignas(16) unsigned char value[16] = {};
};

// An input as the caller gave it, after asarray.
struct InputOperand {
    PyObject *given = nullptr;  // borrowed: the caller's object
    Ref arr;                    // the array (given one, or made by asarray)
    char weak_kind = 0;         // 'i', 'f', 'c' for a bare Python scalar, else 0
    bool has_inline = false;    // no arr yet: the input is `inline_value`
    mutable InlineScalar inline_value;

    // The input is still the inline scalar: memory of this call alone.
    bool is_inline() const noexcept { return has_inline && !arr; }
    // The input's array: arr once set, else the inline scalar (its data
    // pointer set again here, as the operand may have moved).
    VklArrayObject *array() const noexcept {
        if (!is_inline()) return arr.arr();
        inline_value.view.data = reinterpret_cast<char *>(inline_value.value);
        return &inline_value.view;
    }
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
// Turns call inputs into InputOperands (asarray, weak scalars); with
// `inline_scalars`, exact Python scalars become InlineScalars.  0 / -1.
int collect_inputs(UFuncObject *uf, PyObject *const *items, int n, Operands &ops,
                   bool inline_scalars);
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
    // it has checked the operands), the bytes one row touches, and the
    // threads the call asked for (threads=; 0: the configured count).
    bool may_split = false;
    vkl_intp row_bytes = 0;
    int threads = 0;
    // Whether short runs may be gathered into tiles (ufunc_tile.cpp): an
    // elementwise loop whose rows are independent.  Then also the number of
    // inputs and every operand's element size.
    bool may_tile = false;
    int nin = 0;
    SmallVec<vkl_intp, 4> elsizes;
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

// ---- short runs gathered into tiles (ufunc_tile.cpp) -----------------------

// The part of an operand one tile covers: `blocks` blocks of `runs` runs of
// `n` elements, strides in bytes.
struct TileShape {
    vkl_intp blocks = 1, block_stride = 0;
    vkl_intp runs = 1, run_stride = 0;
    vkl_intp n = 0, step = 0;
};
// Copies an operand's part (at `op`) to or from a contiguous buffer.
using TileCopy = void (*)(char *buf, char *op, const TileShape &t, std::size_t elsize) noexcept;

// Whether a walk over this loop shape may have runs short enough to tile
// (a cheap test on the shape alone, before any other).
bool shape_may_tile(const vkl_intp *shape, int nd) noexcept;

// A walk whose runs are short, run as tiles of several runs each: the loop
// sees one long run per tile.  Inactive unless the plan allows it and the
// runs are short enough to gain.  Shared by the chunks of a split run; each
// run() call has its own buffers.
class TiledWalk {
public:
    TiledWalk(const Walk &walk, const LoopPlan &plan);
    bool active() const noexcept { return active_; }
    // Rows of the whole walk (when active).
    vkl_intp rows() const noexcept { return rows_; }
    // Rows [begin, end) of the walk (row r: item r % inner of run r / inner)
    // through `target`; the first non-zero status, or 0.
    int run(const LoopTarget &target, vkl_intp begin, vkl_intp end) const noexcept;

private:
    struct Operand {
        vkl_intp elsize = 0;
        bool output = false;
        bool buffered = false;   // gathered (and scattered, if an output)
        std::size_t offset = 0;  // of its buffer in the scratch
        TileCopy gather = nullptr;
        TileCopy scatter = nullptr;
    };
    // An outer position: its index and every operand's pointer.
    struct Cursor {
        vkl_intp idx[WALK_MAX_DIMS];
        char *at[WALK_MAX_OPERANDS];
    };
    static constexpr std::size_t SCRATCH_BYTES = 32768;
    struct alignas(64) Scratch {
        char bytes[SCRATCH_BYTES];
    };

    void seek(Cursor &c, vkl_intp outer) const noexcept;
    void advance(Cursor &c, int d, vkl_intp count) const noexcept;
    // Items [from, to) of the run at `c`, in one loop call.
    int run_part(const LoopTarget &target, const Cursor &c, vkl_intp from,
                 vkl_intp to) const noexcept;

    const Walk &walk_;
    SmallVec<Operand, 4> ops_;
    // Tiles are whole blocks (all runs of the innermost outer axis) along the
    // axis above, or runs along the innermost one; per_tile_ of them at most.
    bool by_blocks_ = false;
    vkl_intp per_tile_ = 0;
    vkl_intp rows_ = 0;
    bool active_ = false;
};

// ---- splitting a run over threads (ufunc_split.cpp) ------------------------

// Whether the rows of `plan` may run on several threads at once: the run is
// large enough to gain, and every row writes memory no other row touches.
// `arrays`: the nargs operands as the loop sees them (inputs after
// separation from the outputs).
bool plan_may_split(const UFuncObject *uf, VklArrayObject *const *arrays, const LoopPlan &plan);
// Whether a walk has rows enough to be divided into chunks at all, whatever
// the thread count.
bool walk_divisible(const Walk &walk) noexcept;
// Marks the calling thread as running rows of a divisible walk, or not, for
// the scope's life.
class DivisibleRunScope {
public:
    explicit DivisibleRunScope(bool divisible) noexcept;
    ~DivisibleRunScope();
    DivisibleRunScope(const DivisibleRunScope &) = delete;
    DivisibleRunScope &operator=(const DivisibleRunScope &) = delete;

private:
    bool saved_;
};
// The answer of VklRunInfo::divisible_run (host/vkl_run_info.h).
int divisible_run() noexcept;
// Sets, for its lifetime, whether this thread runs rows of a run whose
// results may skip the cache (VklRunInfo::stream_results).
class StreamRunScope {
public:
    explicit StreamRunScope(bool stream) noexcept;
    ~StreamRunScope();
    StreamRunScope(const StreamRunScope &) = delete;
    StreamRunScope &operator=(const StreamRunScope &) = delete;

private:
    bool saved_;
};
// The answer of VklRunInfo::stream_results.
int stream_results() noexcept;
// Whether the plan's run writes results enough to stream them.
bool plan_streams(const LoopPlan &plan) noexcept;
// Runs the walk's rows in chunks on up to `width` threads and stores the
// status of the run in *status; false, with nothing run, when the walk is too
// small to gain from splitting.  With the lock held; releases it for the run.
bool run_split(const Walk &walk, const TiledWalk &tiles, const LoopTarget &target,
               const SmallVec<vkl_intp> &dimensions, const SmallVec<vkl_intp, 16> &steps, int width,
               vkl_intp row_bytes, int *status);
// Whether every row of `plan` writes memory that no other row touches and
// reads none that another row writes (the part of plan_may_split beyond size).
bool plan_rows_independent(const UFuncObject *uf, VklArrayObject *const *arrays,
                           const LoopPlan &plan);

// After a loop ran without the lock: -1 with the loop's error (one it set, or
// RuntimeError naming `what` for a non-zero status), else 0.
int loop_outcome(const UFuncState &st, const SpecLoop *spec, int status, const char *what);

// ---- what ufunc_object.cpp's type and table entries call -------------------
// The call itself, as the type's vectorcall: no argument tuple or keyword
// dict is built per call (ufunc_call.cpp: the Call object).
PyObject *ufunc_vectorcall(PyObject *self, PyObject *const *args, std::size_t nargsf,
                           PyObject *kwnames);
PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds);  // ufunc_at.cpp
// ufunc_loops.cpp; each 0, or -1 with an error set (replace_loop: see slot 30).
int replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums, HostLoopFn *oldfunc);
int register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                         VklDescrObject **operand_descrs, void *data);
int add_spec_loop(PyObject *ufunc, LoopSpec *spec);
int set_indexed_loop(PyObject *ufunc, const int *type_nums, HostMethodLoopFn indexed);

}  // namespace uf
}  // namespace vkl_engine

#endif  // VKL_ENGINE_UFUNC_IMPL_H
