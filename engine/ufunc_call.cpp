// engine/ufunc_call.cpp: the Call object: one ufunc call from its arguments to
// its result: outputs, core and loop shapes, output allocation, the plan.
// The steps before (operands, loop choice) are in ufunc_loop_choice.cpp, the
// run in ufunc_run.cpp, the split over threads in ufunc_split.cpp.
//
// Choices made here (beyond the interface):
// - An operand with optional core dimensions either has all of them or none
//   of them; a name absent in one input must be absent in every input that
//   names it.  Outputs must then lack it too.
// - Outputs take part in broadcasting (inputs stretch to a given output) but
//   are never stretched themselves, not even a 1 against 0.
// - Loops see no partial overlap and only aligned data: an input that shares
//   memory with an output (other than being it exactly) is copied first, and
//   a misaligned output is computed into an aligned copy and copied back,
//   a byte-swapped one of the loop's type into a native copy converted back
//   (as assignment converts).
// - The padding bytes of long double outputs are cleared after the loop.
// - A core-dimension hook may fill sizes that are still -1; changing a size
//   that an operand or the signature fixes is refused, so that loops never
//   walk past an operand.
#include "ufunc_impl.h"

#include "array_internal.h"
#include "threads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vkl_engine {
namespace uf {

namespace {

// Formats a shape as Python prints a tuple, but without spaces: no dimensions give "()", one gives
// "(3,)" and two give "(2,3)".
std::string shape_text(const vkl_intp *dims, int nd) {
    std::string t = "(";
    for (int i = 0; i < nd; ++i) {
        if (i > 0) t += ",";
        t += std::to_string(dims[i]);
    }
    if (nd == 1) t += ",";
    return t + ")";
}

// Keyword names are str: "out" and "threads" are those a call takes.
template <std::size_t N>
bool is_keyword(PyObject *name, const char (&word)[N]) {
    return PyUnicode_IS_ASCII(name) && PyUnicode_GET_LENGTH(name) == Py_ssize_t(N - 1) &&
           std::memcmp(PyUnicode_DATA(name), word, N - 1) == 0;
}

// Everything one call works out before the loop runs.
class Call {
public:
    // Members are initialised in declaration order, so st_ is bound before the table pointers that
    // read it. Without a signature core_counts_ is null, which makes core_count() 0 for every
    // operand and keeps the core loops below from touching the other two tables.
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
        if (collect_inputs(uf_, args, nin_, inputs_, true) < 0) return nullptr;
        if (select_loop(uf_, inputs_, choice_) < 0) return nullptr;
        for (int k = 0; k < nin_; ++k)
            if (prepare_input(uf_, k, inputs_[std::size_t(k)], choice_) < 0) return nullptr;
        if (check_outputs() < 0) return nullptr;
        arrays_.assign(std::size_t(nargs_), nullptr);
        for (int k = 0; k < nin_; ++k) arrays_[std::size_t(k)] = inputs_[std::size_t(k)].array();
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
            if (is_keyword(key, "out")) {
                out = args[npos + i];
            } else if (is_keyword(key, "threads")) {
                if (set_threads(args[npos + i]) < 0) return -1;
            } else {
                PyErr_Format(PyExc_TypeError, "ufunc '%s' got an unexpected keyword argument '%S'",
                             st_.name, key);
                return -1;
            }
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

    // threads=: None for the configured count, or a count (negative: back
    // from the usable CPUs) for this call's run.
    int set_threads(PyObject *o) {
        if (o == Py_None) return 0;
        const std::string what = std::string("ufunc '") + st_.name + "': threads";
        plan_.threads = threads::parse_count(o, what.c_str(), true);
        return plan_.threads < 0 ? -1 : 0;
    }

    // None leaves the entry empty. An array is kept as the object it is, and result() hands that
    // same object back as the return value.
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
            if (!loop_accepts(choice_, a->descr, want) && !swapped_of(a->descr, want)) {
                PyErr_Format(PyExc_TypeError,
                             "ufunc '%s': output %d has dtype %s, but the selected loop "
                             "writes %s",
                             st_.name, j, descr_text(a->descr).c_str(), descr_text(want).c_str());
                return -1;
            }
            if (!array_writeable(a)) {
                PyErr_Format(PyExc_ValueError, "ufunc '%s': output %d is read-only", st_.name, j);
                return -1;
            }
        }
        return 0;
    }

    // A byte-swapped output of the loop's own type, written through a stand-in.
    bool swapped_of(const VklDescrObject *have, const VklDescrObject *want) const {
        return choice_.kind != LoopChoice::Record && have->type_num == want->type_num;
    }

    // Operand k < nargs_ and its j-th core dimension, j < core_count(k): the
    // signature tables have those entries by construction.
    int core_count(int k) const { return core_counts_ != nullptr ? core_counts_[k] : 0; }
    // The names of all operands lie in one flat table. For (m,n),(n,p)->(m,p) with m, n, p
    // numbered 0, 1, 2, the table is 0 1 1 2 0 2 and the offsets are 0, 2, 4; core_name(1, 1)
    // reads entry 3, which is 2, that is p.
    int core_name(int k, int j) const { return core_dim_names_[core_offsets_[k] + j]; }

    const char *operand_word(int k) const { return k < nin_ ? "input" : "output"; }
    // Messages count outputs from 0 again: with two inputs, operand 2 is "output 0".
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
            const int hook_status = uf_->head.core_dims_hook(&uf_->head, hooked.data());
            if (hook_status == VKL_CORE_DIMS_ONE_THREAD) plan_.threads = 1;
            if (hook_status < 0) {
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
        // Core axes are the last present_[k] axes: a 4-d operand with two of them has loop axes 0
        // and 1 and core axes 2 and 3.
        int axis = a->nd - present_[std::size_t(k)];
        for (int j = 0; j < core_count(k); ++j) {
            const int n = core_name(k, j);
            // A missing name has no axis in the array, so `axis` must not advance for it, or the
            // names after it would read the wrong dimension.
            if (missing_[std::size_t(n)]) continue;
            const vkl_intp have = a->dimensions[axis++];
            vkl_intp &size = sizes_[std::size_t(n)];
            // The first operand to know a size sets it, and later ones must match exactly: core
            // dimensions do not broadcast, so 1 against 3 is an error. A name used twice in one
            // operand, as in (n,n), thereby demands a square.
            if (size == -1) {
                size = have;
            } else if (size != have) {
                // Affects only the wording of the message; a fixed size is enforced by the same
                // comparison.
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

    // The array must not be null, and resolve_core must have set present_ before this is called.
    int loop_nd(int k) const { return arrays_[std::size_t(k)]->nd - present_[std::size_t(k)]; }

    // Works in two passes, because whether an operand is stretched can be told only from the final
    // shape, after every operand has been merged.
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
                // Shapes are aligned at their last loop axis. Merging (3,1) and (4,) starts from
                // (1,1), becomes (3,1), then (3,4).
                vkl_intp &l = shape_[std::size_t(lnd - nd + i)];
                const vkl_intp d = a->dimensions[i];
                // A 1 gives way to any size, 0 included: 1 against 0 gives 0 in either order,
                // while 3 against 0 is an error.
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
            // Stretching means that one element serves several loop steps. Added leading axes of
            // length 1 or 0 do not count, nor does a 1 that becomes 0.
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
            // A stretched read-write operand would have the same element written by several loop
            // steps, so the ufunc must opt in with a flag.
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

    // Lists the loop shapes of the operands that exist, without their core axes. Returns -1 so
    // that callers can return the call directly.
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
            if (j < 64) fresh_ |= std::uint64_t{1} << j;
        }
        return 0;
    }

    // Output j was allocated by this call: new, aligned memory that no input
    // can share.
    bool fresh(int j) const { return j < 64 && (fresh_ >> j & 1) != 0; }

    // An input that shares memory with an output is read from a copy, unless
    // it is that output exactly (the in-place case): otherwise a loop could
    // read values it has already overwritten.  Read-write operands are
    // never copied, nor are inline scalars (no output can reach them).
    int separate_inputs() {
        for (int k = 0; k < nin_; ++k) {
            if (is_rw(uf_, k) || inputs_[std::size_t(k)].is_inline()) continue;
            VklArrayObject *in = arrays_[std::size_t(k)];
            for (int j = 0; j < nout_; ++j) {
                VklArrayObject *out = arrays_[std::size_t(nin_ + j)];
                if (fresh(j) || !arrays_overlap(in, out) || arrays_identical(in, out)) continue;
                PyObject *copy = array_copy_to(in, in->descr, &ArrayType);
                if (copy == nullptr) return -1;
                inputs_[std::size_t(k)].arr = Ref::steal(copy);
                arrays_[std::size_t(k)] = inputs_[std::size_t(k)].arr.arr();
                break;
            }
        }
        return 0;
    }

    // Loops only see aligned, native operands: a misaligned or byte-swapped
    // output is computed into an aligned native copy (starting from its
    // current values) and copied back.
    int align_outputs() {
        temps_.clear();
        temps_.resize(std::size_t(nout_));
        for (int j = 0; j < nout_; ++j) {
            VklArrayObject *a = arrays_[std::size_t(nin_ + j)];
            const bool native = descr_is_native(a->descr);
            if (fresh(j) || (array_is_aligned(a) && native)) continue;
            PyObject *t = array_copy_to(
                a, native ? a->descr : choice_.descrs[std::size_t(nin_ + j)], &ArrayType);
            if (t == nullptr) return -1;
            temps_[std::size_t(j)] = Ref::steal(t);
            arrays_[std::size_t(nin_ + j)] = temps_[std::size_t(j)].arr();
        }
        return 0;
    }

    // Long double loops may store whole 16-byte values from uninitialised
    // scratch; the padding is cleared here once for every loop.
    int finish_outputs() {
        // Reached only when the loop succeeded, so after a failure a misaligned output keeps its
        // old values. Padding is cleared in the array the loop wrote, before any copy back.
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
        plan_.may_split = plan_may_split(uf_, arrays_.data(), plan_);
        plan_.nin = nin_;
        plan_.elsizes.clear();
        for (int k = 0; k < nargs_; ++k)
            plan_.elsizes.push_back(arrays_[std::size_t(k)]->descr->elsize);
        // Loops from loop specifications see the calls as the walk makes
        // them: one per run that cannot be merged (their probes count the
        // elements of a call).  Table loops take any run length.
        plan_.may_tile = choice_.kind == LoopChoice::Legacy && plan_.core_sizes.empty() &&
                         plan_.core_steps.empty() &&
                         shape_may_tile(plan_.shape.data(), int(plan_.shape.size())) &&
                         (plan_.may_split || plan_rows_independent(uf_, arrays_.data(), plan_));
        return 0;
    }

    // Bytes one row of the loop touches: every operand's core, saturating.
    vkl_intp row_bytes() const {
        // For (m,n),(n,p)->(m,p) with 8-byte elements and m, n, p = 2, 3, 4, the operands take 48,
        // 96 and 64 bytes, 208 in total. On overflow the largest value is returned rather than a
        // wrapped one that could look small.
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

    // Gives away the references in outputs_, so it can run only once, as the last step. A
    // misaligned output returns as the caller's own array, not its temporary.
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
    SmallVec<Ref, 2> temps_;   // aligned stand-ins for misaligned outputs
    std::uint64_t fresh_ = 0;  // bit j: output j allocated here (j < 64)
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
    // The strings and vectors of a Call can throw, and an exception must not unwind into the
    // interpreter's C code. The Call is local to the lambda, so its references are dropped before
    // control goes back to Python.
    return python_boundary<PyObject *>([&] {
        Call call(as_ufunc(self));
        // nargsf can carry a flag bit beside the count, which PyVectorcall_NARGS strips.
        return call.run(args, PyVectorcall_NARGS(nargsf), kwnames);
    });
}

}  // namespace uf
}  // namespace vkl_engine
