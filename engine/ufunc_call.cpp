// engine/ufunc_call.cpp: calling a ufunc: operands, loop selection, core and
// loop shapes, output allocation, and the loop run over the walk of walk.h.
//
// Choices made here (beyond the interface):
// - When every input is a bare Python scalar, none of them is weak: they take
//   their default dtypes (int64, float64, complex128) for loop selection.
// - A Python bool is weak for bool rows and every numeric row, an int for
//   signed, unsigned, float and complex rows (not bool), a float for float and
//   complex rows, a complex for complex rows.  An int beyond int64 is as
//   weak as any other (it fits uint64 rows, and float rows by rounding).
// - An operand with optional core dimensions either has all of them or none
//   of them; a name absent in one input must be absent in every input that
//   names it.  Outputs must then lack it too.
// - Outputs take part in broadcasting (inputs stretch to a given output) but
//   are never stretched themselves, not even a 1 against 0.
// - Loops see no partial overlap and only aligned data: an input that shares
//   memory with an output (other than being it exactly) is copied first, and
//   a misaligned output is computed into an aligned copy and copied back.
// - The padding bytes of long double outputs are cleared after the loop.
// - A core-dimension hook may fill sizes that are still -1; changing a size
//   that an operand or the signature fixes is refused, so that loops never
//   walk past an operand.
// - Loops run in C order of the loop shape; dimensions of extent 1 are
//   dropped and neighbours merged wherever every operand's strides allow.
//   Errors set by a loop are seen after the whole walk (the walk runs without
//   the interpreter lock and cannot look at the error indicator); a loop from
//   a loop specification that returns non-zero stops the walk at once.
// - A large run whose rows write disjoint memory is split into chunks of rows
//   that run on several threads (threads.h).  A failing chunk keeps later
//   chunks from starting; the error of the lowest failing chunk is raised.
#include "ufunc_impl.h"

#include "array_internal.h"
#include "threads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <exception>
#include <new>

namespace vkl_engine {
namespace uf {

namespace {

bool weak_matches(char weak, char row_kind) {
    switch (weak) {
    case 'b':
        return row_kind == 'b' || row_kind == 'i' || row_kind == 'u' || row_kind == 'f' ||
               row_kind == 'c';
    case 'i':
        return row_kind == 'i' || row_kind == 'u' || row_kind == 'f' || row_kind == 'c';
    case 'f':
        return row_kind == 'f' || row_kind == 'c';
    case 'c':
        return row_kind == 'c';
    default:
        return false;
    }
}

// The array of an int operand that is not an exact int fitting int64: a
// Python int beyond int64 stays weak (converted to the loop's type like any
// int scalar), so its own array, which only an all-scalar call selects a loop
// by, is uint64 where it fits and float64 past that.
PyObject *int_operand(PyObject *o) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (v == -1 && PyErr_Occurred()) return nullptr;
    if (overflow == 0) return array_from_any(o, nullptr);
    int type = VKL_DOUBLE;
    if (overflow > 0) {
        const unsigned long long u = PyLong_AsUnsignedLongLong(o);
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred())
            PyErr_Clear();
        else
            type = VKL_UINT64;
    }
    VklDescrObject *d = builtin_descr(type);
    return d == nullptr ? nullptr : array_from_any(o, d);
}

std::string descr_text(VklDescrObject *d) {
    const char *n = builtin_name(d->type_num);
    if (n != nullptr && descr_is_native(d)) return n;
    Ref s = Ref::steal(PyObject_GetAttrString(as_object(d), "str"));
    if (s && PyUnicode_Check(s.get())) {
        const char *u = PyUnicode_AsUTF8(s.get());
        if (u != nullptr) return u;
    }
    PyErr_Clear();
    return n != nullptr ? n : "?";
}

std::string shape_text(const vkl_intp *dims, int nd) {
    std::string t = "(";
    for (int i = 0; i < nd; ++i) {
        if (i > 0) t += ",";
        t += std::to_string(dims[i]);
    }
    if (nd == 1) t += ",";
    return t + ")";
}

// Keyword names are str; "out" is the only one a call takes.
bool is_out_keyword(PyObject *name) {
    return PyUnicode_IS_ASCII(name) && PyUnicode_GET_LENGTH(name) == 3 &&
           std::memcmp(PyUnicode_DATA(name), "out", 3) == 0;
}

bool is_rw(const UFuncObject *uf, int k) {
    return (uf->head.operand_flags[k] & VKL_OP_READWRITE) != 0;
}

bool is_writeable(const VklArrayObject *a) { return (a->flags & VKL_ARRAY_WRITEABLE) != 0; }

// Type numbers of candidate loop `c`: rows first, then loop specifications.
int candidate_type(const UFuncState &st, int nargs, int c, int k) {
    if (c < st.ntypes) return st.types[std::size_t(c) * nargs + k];
    return st.spec_loops[std::size_t(c - st.ntypes)].type_nums[k];
}

}  // namespace

int collect_inputs(UFuncObject *uf, PyObject *const *items, int n, Operands &ops) {
    ops.clear();
    ops.resize(std::size_t(n));
    bool all_weak = n > 0;
    for (int k = 0; k < n; ++k) {
        PyObject *o = items[k];
        InputOperand &op = ops[std::size_t(k)];
        op.given = o;
        if (is_array(o)) {
            op.arr = Ref::borrow(o);
            all_weak = false;
            continue;
        }
        if (is_rw(uf, k)) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': operand %d is written in place and must be an "
                         "array, not '%.200s'",
                         uf->state->name, k, Py_TYPE(o)->tp_name);
            return -1;
        }
        const int t = python_number_type(o);
        if (t >= 0)
            op.weak_kind = builtin_kind(t);
        else
            all_weak = false;
        op.arr = Ref::steal(array_from_exact_scalar(o));
        if (!op.arr) {
            if (PyErr_Occurred()) return -1;
            op.arr = Ref::steal(op.weak_kind == 'i' ? int_operand(o) : array_from_any(o, nullptr));
            if (!op.arr) return -1;
        }
    }
    if (all_weak) {
        for (InputOperand &op : ops) op.weak_kind = 0;
    }
    return 0;
}

int select_loop(UFuncObject *uf, Operands &ops, LoopChoice &choice) {
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    choice.descrs.clear();
    choice.descrs.reserve(std::size_t(uf->head.nargs));

    bool any_record = false;
    for (int k = 0; k < nin; ++k)
        any_record |= ops[std::size_t(k)].arr.arr()->descr->type_num == VKL_RECORD;

    if (any_record) {
        for (std::size_t i = 0; i < st.record_loops.size(); ++i) {
            const RecordLoop &rl = st.record_loops[i];
            bool ok = true;
            for (int k = 0; k < nin && ok; ++k)
                ok = descr_equal(ops[std::size_t(k)].arr.arr()->descr,
                                 rl.descrs[std::size_t(k)].descr());
            if (!ok) continue;
            choice.kind = LoopChoice::Record;
            choice.index = static_cast<int>(i);
            for (int k = 0; k < nargs; ++k)
                choice.descrs.push_back(rl.descrs[std::size_t(k)].descr());
            return 0;
        }
    } else {
        const int ncand = st.ntypes + static_cast<int>(st.spec_loops.size());
        for (int pass = 0; pass < 2; ++pass) {
            const bool exact = pass == 0;
            for (int c = 0; c < ncand; ++c) {
                bool ok = true;
                for (int k = 0; k < nin && ok; ++k) {
                    const InputOperand &op = ops[std::size_t(k)];
                    const int t = candidate_type(st, nargs, c, k);
                    VklDescrObject *have = op.arr.arr()->descr;
                    if (op.weak_kind) {
                        ok = weak_matches(op.weak_kind, builtin_kind(t));
                    } else if (have->type_num == t) {
                        ok = true;
                    } else if (exact || is_rw(uf, k) || have->type_num == VKL_RECORD) {
                        ok = false;
                    } else {
                        Ref want = Ref::steal(as_object(descr_from_typenum(t)));
                        if (!want) return -1;
                        Ref native = Ref::steal(as_object(descr_native(have)));
                        if (!native) return -1;
                        const int safe = can_cast_safely(native.descr(), want.descr());
                        if (safe < 0) return -1;
                        ok = safe != 0;
                    }
                }
                if (!ok) continue;
                choice.kind = c < st.ntypes ? LoopChoice::Legacy : LoopChoice::Spec;
                choice.index = c < st.ntypes ? c : c - st.ntypes;
                for (int k = 0; k < nargs; ++k) {
                    const int t = candidate_type(st, nargs, c, k);
                    VklDescrObject *d = builtin_descr(t);
                    if (d == nullptr) return -1;
                    choice.descrs.push_back(d);
                }
                return 0;
            }
        }
    }

    std::string list;
    for (int k = 0; k < nin; ++k) {
        if (k > 0) list += ", ";
        list += descr_text(ops[std::size_t(k)].arr.arr()->descr);
    }
    PyErr_Format(PyExc_TypeError, "ufunc '%s' has no loop for input types (%s) under safe casting",
                 st.name, list.c_str());
    return -1;
}

bool loop_accepts(const LoopChoice &choice, const VklDescrObject *have,
                  const VklDescrObject *want) {
    return choice.kind == LoopChoice::Record
               ? descr_equal(have, want)
               : have->type_num == want->type_num && descr_is_native(have);
}

int prepare_input(UFuncObject *uf, int k, InputOperand &op, const LoopChoice &choice) {
    VklDescrObject *want = choice.descrs[std::size_t(k)];
    VklDescrObject *have = op.arr.arr()->descr;
    const bool same = loop_accepts(choice, have, want);
    if (is_rw(uf, k)) {
        if (!same) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': operand %d is written in place and must have dtype "
                         "%s exactly, not %s",
                         uf->state->name, k, descr_text(want).c_str(), descr_text(have).c_str());
            return -1;
        }
        if (!is_writeable(op.arr.arr())) {
            PyErr_Format(PyExc_ValueError,
                         "ufunc '%s': operand %d is written in place but is read-only",
                         uf->state->name, k);
            return -1;
        }
        if (!array_is_aligned(op.arr.arr())) {
            PyErr_Format(PyExc_ValueError,
                         "ufunc '%s': operand %d is written in place but its data is not "
                         "aligned for its dtype",
                         uf->state->name, k);
            return -1;
        }
        return 0;
    }
    // A Python scalar already made in the loop's type (its default one) is
    // exactly what converting it again would give.
    if (same && array_is_aligned(op.arr.arr())) return 0;
    PyObject *conv =
        op.weak_kind ? array_from_any(op.given, want) : array_copy_as(op.arr.arr(), want);
    if (conv == nullptr) return -1;
    op.arr = Ref::steal(conv);
    return 0;
}

namespace {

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

// Split runs only when they are at least this big, in bytes touched (rows
// times the bytes of every operand's core): 1 MiB is ~120 us of FFT work
// (32 rows of 1024 complex doubles) or ~40 us of an element-wise double
// loop on the 2-core machine this was measured on.  There a split run of
// that size took as long as the one-thread run (add 44000 rows: 42 us both
// ways; the FFT: 127 us both ways): waking a worker and joining it is
// covered from this size on.  Gains above it need a free second core.
constexpr vkl_intp SPLIT_MIN_BYTES = vkl_intp{1} << 20;
// Chunks per thread, each of at least SPLIT_MIN_BYTES / CHUNKS_PER_THREAD:
// threads claim chunks as they come free, so a thread that the system
// delays (other processes, a slow wake-up) leaves its share to the others.
constexpr vkl_intp CHUNKS_PER_THREAD = 4;
// Chunk starts fall on multiples of this many rows of a run, so that loops
// which batch rows (the FFT loops take them in vector-width groups from the
// start of a call) treat every row as a one-thread run does.
constexpr vkl_intp SPLIT_ROW_ALIGN = 8;

// One walk's rows split into chunks.  Row r is item r % inner of run
// r / inner; chunk c covers rows [bounds[c], bounds[c + 1]).  Each chunk
// calls the loop with its own args, dimensions and steps.
struct SplitRun {
    const Walk *walk;
    const LoopTarget *target;
    const SmallVec<vkl_intp> *dimensions;  // of a whole run
    const SmallVec<vkl_intp, 16> *steps;
    std::vector<vkl_intp> bounds;
    std::vector<vkl_intp> scratch;  // per chunk: dimensions, then steps

    // Chunk boundaries for `width` threads; false when the walk is too
    // small to gain from splitting.
    bool plan_chunks(int width, vkl_intp row_bytes) {
        const vkl_intp inner = walk->inner();
        vkl_intp total, bytes;
        if (inner <= 0 || __builtin_mul_overflow(walk->outer_count(), inner, &total)) return false;
        if (total < 2 * SPLIT_ROW_ALIGN) return false;
        if (__builtin_mul_overflow(total, row_bytes, &bytes))
            bytes = std::numeric_limits<vkl_intp>::max();
        if (bytes < SPLIT_MIN_BYTES) return false;
        const vkl_intp n = std::min({vkl_intp(width) * CHUNKS_PER_THREAD, total / SPLIT_ROW_ALIGN,
                                     bytes / (SPLIT_MIN_BYTES / CHUNKS_PER_THREAD)});
        // The last start a chunk may have inside a run and still give that
        // run's piece SPLIT_ROW_ALIGN rows: a short piece at the end of a run
        // would take another path in a batching loop.
        const vkl_intp last_start =
            inner >= SPLIT_ROW_ALIGN ? (inner - SPLIT_ROW_ALIGN) / SPLIT_ROW_ALIGN * SPLIT_ROW_ALIGN
                                     : 0;
        bounds.assign(1, 0);
        for (vkl_intp i = 1; i < n; ++i) {
            // total * i / n without overflow (n is at most 4 * MAX_THREADS).
            const vkl_intp ideal = total / n * i + total % n * i / n;
            const vkl_intp j =
                std::min(ideal % inner / SPLIT_ROW_ALIGN * SPLIT_ROW_ALIGN, last_start);
            const vkl_intp b = ideal / inner * inner + j;
            if (b > bounds.back() && b < total) bounds.push_back(b);
        }
        bounds.push_back(total);
        if (bounds.size() < 3) return false;
        scratch.resize((bounds.size() - 1) * (dimensions->size() + steps->size()));
        return true;
    }

    static int chunk(void *self, std::size_t c) noexcept {
        return static_cast<SplitRun *>(self)->run_chunk(c);
    }

    int run_chunk(std::size_t c) noexcept {
        const std::size_t nop = std::size_t(walk->nop());
        vkl_intp *dims = &scratch[c * (dimensions->size() + steps->size())];
        vkl_intp *st = dims + dimensions->size();
        std::copy(dimensions->begin(), dimensions->end(), dims);
        std::copy(steps->begin(), steps->end(), st);
        const vkl_intp inner = walk->inner(), begin = bounds[c], end = bounds[c + 1];
        const vkl_intp first = begin / inner, last = (end - 1) / inner;
        vkl_intp run = first;
        return walk->run(first, last + 1, [&](char **args, vkl_intp) noexcept {
            const vkl_intp from = run == first ? begin - first * inner : 0;
            const vkl_intp to = run == last ? end - last * inner : inner;
            ++run;
            for (std::size_t k = 0; k < nop; ++k) args[k] += from * st[k];
            dims[0] = to - from;
            return target->call(args, dims, st);
        });
    }
};

}  // namespace

int run_plan(UFuncObject *uf, const LoopChoice &choice, const LoopPlan &plan) {
    const UFuncState &st = *uf->state;
    const std::size_t nop = std::size_t(plan.nop);
    LoopTarget target;
    const SpecLoop *spec = nullptr;
    switch (choice.kind) {
    case LoopChoice::Legacy:
        target.loop = st.funcs[choice.index];
        target.data = st.data != nullptr ? st.data[choice.index] : nullptr;
        break;
    case LoopChoice::Record: {
        const RecordLoop &rl = st.record_loops[std::size_t(choice.index)];
        target.loop = rl.loop;
        target.data = rl.data;
        break;
    }
    case LoopChoice::Spec:
        spec = &st.spec_loops[std::size_t(choice.index)];
        target.method = spec->strided;
        break;
    }
    if (target.loop == nullptr && target.method == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "ufunc '%s' has no function for the selected loop",
                     st.name);
        return -1;
    }
    target.context = MethodContext{reinterpret_cast<PyObject *>(uf), spec, choice.descrs.data()};

    Walk walk(plan.nop, int(plan.shape.size()), plan.shape.data(), plan.strides.data(),
              plan.base.data());
    SmallVec<vkl_intp> dimensions(1, walk.inner());
    dimensions.append(plan.core_sizes.begin(), plan.core_sizes.end());
    SmallVec<vkl_intp, 16> steps(walk.steps(), walk.steps() + nop);
    steps.append(plan.core_steps.begin(), plan.core_steps.end());
    const std::size_t groups = plan.repeat_bases.empty() ? 1 : plan.repeat_bases.size() / nop;
    int status = 0;

    SplitRun split{&walk, &target, &dimensions, &steps, {}, {}};
    const int width = plan.may_split && plan.repeat_bases.empty() ? threads::threads_for_call() : 1;
    if (width > 1 && split.plan_chunks(width, plan.row_bytes)) {
        status = threads::run_chunks(&SplitRun::chunk, &split, split.bounds.size() - 1, width);
        return loop_outcome(st, spec, status, "loop");
    }

    PyThreadState *ts = PyEval_SaveThread();
    for (std::size_t g = 0; g < groups && status == 0; ++g) {
        if (!plan.repeat_bases.empty()) walk.rebase(plan.repeat_bases.data() + g * nop);
        status = walk.run([&](char **args, vkl_intp) {
            return target.call(args, dimensions.data(), steps.data());
        });
    }
    threads::reattach(ts);

    return loop_outcome(st, spec, status, "loop");
}

int loop_outcome(const UFuncState &st, const SpecLoop *spec, int status, const char *what) {
    if (PyErr_Occurred()) return -1;
    if (status != 0) {
        PyErr_Format(PyExc_RuntimeError, "%s '%s' of ufunc '%s' failed with status %d", what,
                     spec != nullptr ? spec->name.c_str() : "?", st.name, status);
        return -1;
    }
    return 0;
}

namespace {

// Everything one call works out before the loop runs.
class Call {
public:
    explicit Call(UFuncObject *uf)
        : uf_(uf),
          st_(*uf->state),
          nin_(uf->head.nin),
          nout_(uf->head.nout),
          nargs_(uf->head.nargs),
          core_counts_(st_.has_signature ? st_.core_counts.data() : nullptr),
          core_offsets_(st_.core_offsets.data()),
          core_dim_names_(st_.core_dim_names.data()) {}

    PyObject *run(PyObject *const *args, Py_ssize_t npos, PyObject *kwnames) {
        if (parse_arguments(args, npos, kwnames) < 0) return nullptr;
        if (collect_inputs(uf_, args, nin_, inputs_) < 0) return nullptr;
        if (select_loop(uf_, inputs_, choice_) < 0) return nullptr;
        for (int k = 0; k < nin_; ++k)
            if (prepare_input(uf_, k, inputs_[std::size_t(k)], choice_) < 0) return nullptr;
        if (check_outputs() < 0) return nullptr;
        arrays_.assign(std::size_t(nargs_), nullptr);
        for (int k = 0; k < nin_; ++k) arrays_[std::size_t(k)] = inputs_[std::size_t(k)].arr.arr();
        for (int j = 0; j < nout_; ++j)
            arrays_[std::size_t(nin_ + j)] = outputs_[std::size_t(j)].arr();
        if (resolve_core() < 0 || resolve_loop_shape() < 0 || allocate_outputs() < 0)
            return nullptr;
        if (separate_inputs() < 0 || align_outputs() < 0) return nullptr;
        if (build_plan() < 0 || run_plan(uf_, choice_, plan_) < 0) return nullptr;
        if (finish_outputs() < 0) return nullptr;
        return result();
    }

private:
    // Positional arguments args[0 .. npos), then one value per name in
    // kwnames (the vectorcall convention).
    int parse_arguments(PyObject *const *args, Py_ssize_t npos, PyObject *kwnames) {
        if (npos < nin_ || npos > nargs_) {
            if (nin_ == nargs_)
                PyErr_Format(PyExc_TypeError,
                             "ufunc '%s' takes %d positional argument(s) but %zd were given",
                             st_.name, nin_, npos);
            else
                PyErr_Format(PyExc_TypeError,
                             "ufunc '%s' takes from %d to %d positional arguments but %zd "
                             "were given",
                             st_.name, nin_, nargs_, npos);
            return -1;
        }
        outputs_.resize(std::size_t(nout_));
        for (Py_ssize_t i = nin_; i < npos; ++i)
            if (set_output(int(i) - nin_, args[i]) < 0) return -1;

        PyObject *out = nullptr;
        const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t i = 0; i < nkw; ++i) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, i);
            if (!is_out_keyword(key)) {
                PyErr_Format(PyExc_TypeError, "ufunc '%s' got an unexpected keyword argument '%S'",
                             st_.name, key);
                return -1;
            }
            out = args[npos + i];
        }
        if (out == nullptr) return 0;
        if (npos > nin_) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': cannot give outputs both as positional arguments "
                         "and as out=",
                         st_.name);
            return -1;
        }
        if (out == Py_None) return 0;
        if (PyTuple_Check(out)) {
            if (PyTuple_GET_SIZE(out) != nout_) {
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s' has %d output(s), but the out tuple has %zd entries",
                             st_.name, nout_, PyTuple_GET_SIZE(out));
                return -1;
            }
            for (int j = 0; j < nout_; ++j)
                if (set_output(j, PyTuple_GET_ITEM(out, j)) < 0) return -1;
            return 0;
        }
        if (nout_ != 1) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s' has %d outputs: out must be a tuple with one entry "
                         "per output",
                         st_.name, nout_);
            return -1;
        }
        return set_output(0, out);
    }

    int set_output(int j, PyObject *o) {
        if (o == Py_None) return 0;
        if (!is_array(o)) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': output %d must be an array or None, not '%.200s'", st_.name,
                         j, Py_TYPE(o)->tp_name);
            return -1;
        }
        outputs_[std::size_t(j)] = Ref::borrow(o);
        return 0;
    }

    int check_outputs() {
        for (int j = 0; j < nout_; ++j) {
            VklArrayObject *a = outputs_[std::size_t(j)].arr();
            if (a == nullptr) continue;
            VklDescrObject *want = choice_.descrs[std::size_t(nin_ + j)];
            if (!loop_accepts(choice_, a->descr, want)) {
                PyErr_Format(PyExc_TypeError,
                             "ufunc '%s': output %d has dtype %s, but the selected loop "
                             "writes %s",
                             st_.name, j, descr_text(a->descr).c_str(), descr_text(want).c_str());
                return -1;
            }
            if (!is_writeable(a)) {
                PyErr_Format(PyExc_ValueError, "ufunc '%s': output %d is read-only", st_.name, j);
                return -1;
            }
        }
        return 0;
    }

    // Operand k < nargs_ and its j-th core dimension, j < core_count(k): the
    // signature tables have those entries by construction.
    int core_count(int k) const { return core_counts_ != nullptr ? core_counts_[k] : 0; }
    int core_name(int k, int j) const { return core_dim_names_[core_offsets_[k] + j]; }

    const char *operand_word(int k) const { return k < nin_ ? "input" : "output"; }
    int operand_number(int k) const { return k < nin_ ? k : k - nin_; }

    int resolve_core() {
        const std::size_t D = st_.core_names.size();
        sizes_.assign(st_.core_sizes.begin(), st_.core_sizes.end());
        missing_.assign(D, 0);
        present_.assign(std::size_t(nargs_), 0);
        if (!st_.has_signature) return 0;

        // Which optional dimensions the inputs leave out.
        SmallVec<char> state(D, 0);  // 0 unseen, 1 present, 2 absent
        for (int k = 0; k < nin_; ++k) {
            const int c = core_count(k), nd = arrays_[std::size_t(k)]->nd;
            int optional = 0;
            for (int j = 0; j < c; ++j)
                optional +=
                    (st_.core_flags[std::size_t(core_name(k, j))] & VKL_CORE_DIM_OPTIONAL) != 0;
            const bool absent = nd < c;
            if (absent && (optional == 0 || nd != c - optional)) {
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s': input %d has %d dimension(s), but its core "
                             "signature needs %d%s",
                             st_.name, k, nd, optional ? c - optional : c,
                             optional ? " (or all of its optional ones)" : "");
                return -1;
            }
            for (int j = 0; j < c; ++j) {
                const int n = core_name(k, j);
                const char s =
                    absent && (st_.core_flags[std::size_t(n)] & VKL_CORE_DIM_OPTIONAL) ? 2 : 1;
                if (state[std::size_t(n)] != 0 && state[std::size_t(n)] != s) {
                    PyErr_Format(PyExc_ValueError,
                                 "ufunc '%s': optional core dimension '%s' is absent in one "
                                 "input and present in another",
                                 st_.name, st_.core_names[std::size_t(n)].c_str());
                    return -1;
                }
                state[std::size_t(n)] = s;
            }
        }
        for (std::size_t n = 0; n < D; ++n) {
            if (state[n] == 2) {
                missing_[n] = 1;
                sizes_[n] = 1;
            }
        }
        for (int k = 0; k < nargs_; ++k) {
            int p = 0;
            for (int j = 0; j < core_count(k); ++j) p += !missing_[std::size_t(core_name(k, j))];
            present_[std::size_t(k)] = p;
            VklArrayObject *a = arrays_[std::size_t(k)];
            if (a != nullptr && a->nd < p) {
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s': %s %d has %d dimension(s), but its core signature "
                             "needs %d",
                             st_.name, operand_word(k), operand_number(k), a->nd, p);
                return -1;
            }
        }
        // Sizes from the operands.
        for (int k = 0; k < nargs_; ++k) {
            if (check_core_sizes(k) < 0) return -1;
        }
        if (uf_->head.core_dims_hook != nullptr && D > 0) {
            SmallVec<vkl_intp> hooked(sizes_);
            if (uf_->head.core_dims_hook(&uf_->head, hooked.data()) < 0) {
                if (!PyErr_Occurred())
                    PyErr_Format(PyExc_RuntimeError,
                                 "the core-dimension hook of ufunc '%s' failed without "
                                 "setting an error",
                                 st_.name);
                return -1;
            }
            for (std::size_t n = 0; n < D; ++n) {
                if (hooked[n] < -1 || (sizes_[n] != -1 && hooked[n] != sizes_[n])) {
                    PyErr_Format(PyExc_ValueError,
                                 "the core-dimension hook of ufunc '%s' set core dimension "
                                 "'%s' to %zd, but it is %zd",
                                 st_.name, st_.core_names[n].c_str(), hooked[n], sizes_[n]);
                    return -1;
                }
            }
            sizes_ = hooked;
        }
        for (int k = nin_; k < nargs_; ++k) {
            if (arrays_[std::size_t(k)] != nullptr) continue;
            for (int j = 0; j < core_count(k); ++j) {
                const int n = core_name(k, j);
                if (sizes_[std::size_t(n)] == -1) {
                    PyErr_Format(PyExc_ValueError,
                                 "ufunc '%s': the size of core dimension '%s' of output %d "
                                 "is not determined by the inputs; pass out= to give it",
                                 st_.name, st_.core_names[std::size_t(n)].c_str(), k - nin_);
                    return -1;
                }
            }
        }
        return 0;
    }

    // Takes the core sizes of operand k into sizes_, or checks them.
    int check_core_sizes(int k) {
        VklArrayObject *a = arrays_[std::size_t(k)];
        if (a == nullptr) return 0;
        int axis = a->nd - present_[std::size_t(k)];
        for (int j = 0; j < core_count(k); ++j) {
            const int n = core_name(k, j);
            if (missing_[std::size_t(n)]) continue;
            const vkl_intp have = a->dimensions[axis++];
            vkl_intp &size = sizes_[std::size_t(n)];
            if (size == -1) {
                size = have;
            } else if (size != have) {
                const bool fixed = st_.core_flags[std::size_t(n)] & VKL_CORE_DIM_FIXED;
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s': core dimension '%s' of %s %d has size %zd, but "
                             "%s %zd",
                             st_.name, st_.core_names[std::size_t(n)].c_str(), operand_word(k),
                             operand_number(k), have,
                             fixed ? "the signature fixes it at" : "other operands give it", size);
                return -1;
            }
        }
        return 0;
    }

    int loop_nd(int k) const { return arrays_[std::size_t(k)]->nd - present_[std::size_t(k)]; }

    int resolve_loop_shape() {
        int lnd = 0;
        for (int k = 0; k < nargs_; ++k)
            if (arrays_[std::size_t(k)] != nullptr) lnd = std::max(lnd, loop_nd(k));
        shape_.assign(std::size_t(lnd), 1);
        for (int k = 0; k < nargs_; ++k) {
            VklArrayObject *a = arrays_[std::size_t(k)];
            if (a == nullptr) continue;
            const int nd = loop_nd(k);
            for (int i = 0; i < nd; ++i) {
                vkl_intp &l = shape_[std::size_t(lnd - nd + i)];
                const vkl_intp d = a->dimensions[i];
                if (l == 1)
                    l = d;
                else if (d != 1 && d != l)
                    return broadcast_error();
            }
        }
        for (int k = 0; k < nargs_; ++k) {
            VklArrayObject *a = arrays_[std::size_t(k)];
            if (a == nullptr) continue;
            const int nd = loop_nd(k);
            bool stretched = nd < lnd && std::any_of(shape_.begin(), shape_.begin() + (lnd - nd),
                                                     [](vkl_intp n) { return n > 1; });
            for (int i = 0; i < nd && !stretched; ++i)
                stretched = a->dimensions[i] == 1 && shape_[std::size_t(lnd - nd + i)] > 1;
            // An output is never broadcast, not even a 1 against 0.
            if (k >= nin_ &&
                (nd != lnd || !std::equal(shape_.begin(), shape_.end(), a->dimensions))) {
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s': output %d has loop shape %s, but the operands "
                             "broadcast to %s",
                             st_.name, k - nin_, shape_text(a->dimensions, nd).c_str(),
                             shape_text(shape_.data(), lnd).c_str());
                return -1;
            }
            if (!stretched || k >= nin_) continue;
            if (is_rw(uf_, k) && !(uf_->head.ufunc_flag_word & VKL_UFUNC_RW_BROADCAST)) {
                PyErr_Format(PyExc_ValueError,
                             "ufunc '%s': operand %d is written in place and cannot be "
                             "broadcast from loop shape %s to %s",
                             st_.name, k, shape_text(a->dimensions, nd).c_str(),
                             shape_text(shape_.data(), lnd).c_str());
                return -1;
            }
        }
        return 0;
    }

    int broadcast_error() {
        std::string shapes;
        for (int k = 0; k < nargs_; ++k) {
            VklArrayObject *a = arrays_[std::size_t(k)];
            if (a == nullptr) continue;
            if (!shapes.empty()) shapes += " ";
            shapes += shape_text(a->dimensions, loop_nd(k));
        }
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s': operands could not be broadcast together with loop "
                     "shapes %s",
                     st_.name, shapes.c_str());
        return -1;
    }

    int allocate_outputs() {
        for (int j = 0; j < nout_; ++j) {
            const int k = nin_ + j;
            if (arrays_[std::size_t(k)] != nullptr) continue;
            SmallVec<vkl_intp> dims(shape_);
            for (int c = 0; c < core_count(k); ++c) {
                const int n = core_name(k, c);
                if (!missing_[std::size_t(n)]) dims.push_back(sizes_[std::size_t(n)]);
            }
            VklDescrObject *descr = choice_.descrs[std::size_t(k)];
            vkl_intp bytes = descr->elsize;
            for (vkl_intp d : dims) {
                if (__builtin_mul_overflow(bytes, d, &bytes)) {
                    PyErr_Format(PyExc_ValueError,
                                 "ufunc '%s': output %d of shape %s would be too large", st_.name,
                                 j, shape_text(dims.data(), int(dims.size())).c_str());
                    return -1;
                }
            }
            Py_INCREF(descr);
            PyObject *a = array_new_unfilled(&ArrayType, descr, int(dims.size()), dims.data());
            if (a == nullptr) return -1;
            outputs_[std::size_t(j)] = Ref::steal(a);
            arrays_[std::size_t(k)] = outputs_[std::size_t(j)].arr();
        }
        return 0;
    }

    // An input that shares memory with an output is read from a copy, unless
    // it is that output exactly (the in-place case): otherwise a loop could
    // read values it has already overwritten.  Read-write operands are
    // never copied.
    int separate_inputs() {
        for (int k = 0; k < nin_; ++k) {
            if (is_rw(uf_, k)) continue;
            VklArrayObject *in = arrays_[std::size_t(k)];
            for (int j = 0; j < nout_; ++j) {
                VklArrayObject *out = arrays_[std::size_t(nin_ + j)];
                if (!arrays_overlap(in, out) || arrays_identical(in, out)) continue;
                PyObject *copy = array_copy_to(in, in->descr, &ArrayType);
                if (copy == nullptr) return -1;
                inputs_[std::size_t(k)].arr = Ref::steal(copy);
                arrays_[std::size_t(k)] = inputs_[std::size_t(k)].arr.arr();
                break;
            }
        }
        return 0;
    }

    // Loops only see aligned operands: a misaligned output is computed into
    // an aligned copy (starting from its current values) and copied back.
    int align_outputs() {
        temps_.clear();
        temps_.resize(std::size_t(nout_));
        for (int j = 0; j < nout_; ++j) {
            VklArrayObject *a = arrays_[std::size_t(nin_ + j)];
            if (array_is_aligned(a)) continue;
            PyObject *t = array_copy_to(a, a->descr, &ArrayType);
            if (t == nullptr) return -1;
            temps_[std::size_t(j)] = Ref::steal(t);
            arrays_[std::size_t(nin_ + j)] = temps_[std::size_t(j)].arr();
        }
        return 0;
    }

    // Long double loops may store whole 16-byte values from uninitialised
    // scratch; the padding is cleared here once for every loop.
    int finish_outputs() {
        for (int j = 0; j < nout_; ++j) {
            VklArrayObject *a = arrays_[std::size_t(nin_ + j)];
            if (clear_longdouble_padding(a) < 0) return -1;
            if (temps_[std::size_t(j)] && copy_values(outputs_[std::size_t(j)].arr(), a) < 0)
                return -1;
        }
        return 0;
    }

    int build_plan() {
        const std::size_t nop = std::size_t(nargs_);
        const int lnd = int(shape_.size());
        plan_.nop = nargs_;
        plan_.shape = shape_;
        plan_.base.resize(nop);
        plan_.strides.assign(std::size_t(lnd) * nop, 0);
        vkl_intp row[WALK_MAX_DIMS];
        for (int k = 0; k < nargs_; ++k) {
            VklArrayObject *a = arrays_[std::size_t(k)];
            plan_.base[std::size_t(k)] = a->data;
            if (!broadcast_strides(loop_nd(k), a->dimensions, a->strides, lnd, shape_.data(), row))
                return broadcast_error();
            for (int d = 0; d < lnd; ++d)
                plan_.strides[std::size_t(d) * nop + std::size_t(k)] = row[d];
        }
        plan_.core_sizes.assign(sizes_.begin(), sizes_.end());
        plan_.core_steps.clear();
        for (int k = 0; k < nargs_; ++k) {
            VklArrayObject *a = arrays_[std::size_t(k)];
            int axis = a->nd - present_[std::size_t(k)];
            for (int j = 0; j < core_count(k); ++j) {
                if (missing_[std::size_t(core_name(k, j))])
                    plan_.core_steps.push_back(0);
                else
                    plan_.core_steps.push_back(a->strides[axis++]);
            }
        }
        plan_.row_bytes = row_bytes();
        plan_.may_split = big_enough_to_split() && may_split();
        return 0;
    }

    // Whether the run reaches the size from which it is split at all; the
    // checks of may_split() are skipped for the many small runs.
    bool big_enough_to_split() const {
        vkl_intp bytes = plan_.row_bytes;
        for (vkl_intp d : shape_)
            if (__builtin_mul_overflow(bytes, d, &bytes)) return true;
        return bytes >= SPLIT_MIN_BYTES;
    }

    // Bytes one row of the loop touches: every operand's core, saturating.
    vkl_intp row_bytes() const {
        constexpr vkl_intp most = std::numeric_limits<vkl_intp>::max();
        vkl_intp total = 0;
        for (int k = 0; k < nargs_; ++k) {
            vkl_intp bytes = arrays_[std::size_t(k)]->descr->elsize;
            for (int j = 0; j < core_count(k); ++j) {
                const int n = core_name(k, j);
                if (!missing_[std::size_t(n)] &&
                    __builtin_mul_overflow(bytes, sizes_[std::size_t(n)], &bytes))
                    return most;
            }
            if (__builtin_add_overflow(total, bytes, &total)) return most;
        }
        return total;
    }

    // Whether rows may run on several threads at once: every row must write
    // memory that no other row touches.  Not so with an accumulating operand
    // (read and written, or written with stride 0 along a loop dimension), nor
    // with outputs that overlap each other or an input they are not exactly.
    bool may_split() const {
        const std::size_t nop = std::size_t(nargs_);
        for (int k = 0; k < nargs_; ++k)
            if (is_rw(uf_, k)) return false;
        for (int k = nin_; k < nargs_; ++k) {
            if (array_size(arrays_[std::size_t(k)]) == 0) continue;  // writes nothing
            for (std::size_t d = 0; d < shape_.size(); ++d)
                if (shape_[d] > 1 && plan_.strides[d * nop + std::size_t(k)] == 0) return false;
            for (int i = 0; i < k; ++i) {
                const VklArrayObject *a = arrays_[std::size_t(i)], *b = arrays_[std::size_t(k)];
                if (overlaps(a, b) && (i >= nin_ || !same_view(a, b))) return false;
            }
        }
        return true;
    }

    static bool same_view(const VklArrayObject *a, const VklArrayObject *b) {
        return a->data == b->data && a->nd == b->nd &&
               std::equal(a->dimensions, a->dimensions + a->nd, b->dimensions) &&
               std::equal(a->strides, a->strides + a->nd, b->strides);
    }

    // Whether the byte ranges the two arrays span intersect.
    static bool overlaps(const VklArrayObject *a, const VklArrayObject *b) {
        std::uintptr_t alo, ahi, blo, bhi;
        if (!extent(a, alo, ahi) || !extent(b, blo, bhi)) return false;
        return alo < bhi && blo < ahi;
    }

    static bool extent(const VklArrayObject *a, std::uintptr_t &lo, std::uintptr_t &hi) {
        lo = reinterpret_cast<std::uintptr_t>(a->data);
        hi = lo + std::uintptr_t(a->descr->elsize);
        for (int i = 0; i < a->nd; ++i) {
            if (a->dimensions[i] == 0) return false;
            const vkl_intp span = (a->dimensions[i] - 1) * a->strides[i];
            if (span < 0)
                lo -= std::uintptr_t(-span);
            else
                hi += std::uintptr_t(span);
        }
        return true;
    }

    PyObject *result() {
        if (nout_ == 0) Py_RETURN_NONE;
        if (nout_ == 1) return outputs_[0].release();
        PyObject *t = PyTuple_New(nout_);
        if (t == nullptr) return nullptr;
        for (int j = 0; j < nout_; ++j) PyTuple_SET_ITEM(t, j, outputs_[std::size_t(j)].release());
        return t;
    }

    UFuncObject *uf_;
    const UFuncState &st_;
    const int nin_, nout_, nargs_;
    // The signature tables, read on every step of a call.
    const std::int32_t *core_counts_, *core_offsets_, *core_dim_names_;
    Operands inputs_;
    SmallVec<Ref, 2> outputs_;
    SmallVec<Ref, 2> temps_;  // aligned stand-ins for misaligned outputs
    LoopChoice choice_;
    SmallVec<VklArrayObject *, 4> arrays_;  // borrowed from inputs_/outputs_
    SmallVec<vkl_intp> sizes_;
    SmallVec<char> missing_;
    SmallVec<int, 4> present_;
    SmallVec<vkl_intp> shape_;
    LoopPlan plan_;
};

}  // namespace

PyObject *ufunc_vectorcall(PyObject *self, PyObject *const *args, std::size_t nargsf,
                           PyObject *kwnames) {
    return python_boundary<PyObject *>([&] {
        Call call(as_ufunc(self));
        return call.run(args, PyVectorcall_NARGS(nargsf), kwnames);
    });
}

}  // namespace uf
}  // namespace vkl_engine
