// engine/ufunc_loop_choice.cpp: the first steps of a ufunc call: the inputs
// as arrays, the loop that serves them, and each input made ready for it.
//
// Choices made here (beyond the interface):
// - When every input is a bare Python scalar, none of them is weak: they take
//   their default dtypes (int64, float64, complex128) for loop selection.
// - A Python bool is weak for bool rows and every numeric row, an int for
//   signed, unsigned, float and complex rows (not bool), a float for float and
//   complex rows, a complex for complex rows.  An int beyond int64 is as
//   weak as any other (it fits uint64 rows, and float rows by rounding).
// - A Python scalar of a higher kind (bool < integer < real floating <
//   complex) than every array input is not weak: an int beside bool arrays,
//   a float beside bool or integer ones, a complex beside those take their
//   kind's default dtype (int64, float64, complex128), not the narrowest row
//   of the kind, so uint8 * 0.1 is float64 as uint8 / 2 is.  A complex
//   beside real floating arrays stays weak and keeps their precision, as the
//   standard says.
// - Safe casts are those of the type table (builtin_can_cast): the first row,
//   in registration order, that every input casts to safely serves the call.
#include "ufunc_impl.h"

#include "array_internal.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vkl_engine {
namespace uf {

namespace {

// bool < integer < real floating < complex; -1 for any other kind.
int kind_rank(char kind) {
    switch (kind) {
    case 'b':
        return 0;
    case 'i':
    case 'u':
        return 1;
    case 'f':
        return 2;
    case 'c':
        return 3;
    default:
        return -1;
    }
}

// The rule of the header: a scalar above every array input's kind loses its
// weakness (its array already has the kind's default dtype).
void strengthen_higher_kinds(Operands &ops) {
    int top = -1;
    for (const InputOperand &op : ops) {
        if (op.weak_kind) continue;
        const int r = kind_rank(builtin_kind(op.array()->descr->type_num));
        if (r < 0) return;
        top = std::max(top, r);
    }
    if (top < 0) return;
    for (InputOperand &op : ops) {
        const int r = kind_rank(op.weak_kind);
        if (op.weak_kind && r > top && !(r == 3 && top == 2)) op.weak_kind = 0;
    }
}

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

// Type numbers of candidate loop `c`: rows first, then loop specifications.
int candidate_type(const UFuncState &st, int nargs, int c, int k) {
    if (c < st.ntypes) return st.types[std::size_t(c) * nargs + k];
    return st.spec_loops[std::size_t(c - st.ntypes)].type_nums[k];
}

// The memo key of the inputs' built-in types and weak kinds; false when the
// inputs are too many to pack.
bool choice_key(const Operands &ops, int nin, std::uint64_t &key) {
    if (nin > ChoiceMemo::MAX_INPUTS) return false;
    key = 0;
    for (int k = 0; k < nin; ++k) {
        const InputOperand &op = ops[std::size_t(k)];
        const int t = op.array()->descr->type_num;
        if (t < 0 || t > 0xff) return false;
        key = key << 16 | std::uint64_t(t) << 8 | std::uint8_t(op.weak_kind);
    }
    return true;
}

// The first candidate that takes the inputs: exactly, else by safe casts of
// the type table (weak scalars match by kind in both passes).  -1: none.
int search_candidates(const UFuncObject *uf, const Operands &ops) {
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    const int ncand = st.ntypes + static_cast<int>(st.spec_loops.size());
    for (int pass = 0; pass < 2; ++pass) {
        const bool exact = pass == 0;
        for (int c = 0; c < ncand; ++c) {
            bool ok = true;
            for (int k = 0; k < nin && ok; ++k) {
                const InputOperand &op = ops[std::size_t(k)];
                const int t = candidate_type(st, nargs, c, k);
                const int have = op.array()->descr->type_num;
                if (op.weak_kind)
                    ok = weak_matches(op.weak_kind, builtin_kind(t));
                else if (have == t)
                    ok = true;
                else if (exact || is_rw(uf, k) || have == VKL_RECORD)
                    ok = false;
                else
                    ok = builtin_can_cast(have, t);
            }
            if (ok) return c;
        }
    }
    return -1;
}

// What a ufunc's loops take, for its no-loop error: by kind when every row
// has one type for all its inputs ("bool and integer dtypes", a kind named
// whole when all its standard dtypes are there), else the rows' input types.
std::string takes_text(const UFuncObject *uf) {
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    const int ncand = st.ntypes + static_cast<int>(st.spec_loops.size());
    bool uniform = true;
    std::vector<int> firsts;
    for (int c = 0; c < ncand; ++c) {
        const int t = candidate_type(st, nargs, c, 0);
        for (int k = 1; k < nin; ++k) uniform = uniform && candidate_type(st, nargs, c, k) == t;
        if (std::find(firsts.begin(), firsts.end(), t) == firsts.end()) firsts.push_back(t);
    }
    auto name_of = [](int t) {
        const char *n = builtin_name(t);
        return std::string(n != nullptr ? n : "?");
    };
    std::string text;
    if (!uniform) {
        for (int c = 0; c < ncand; ++c) {
            text += c == 0 ? "(" : ", (";
            for (int k = 0; k < nin; ++k) {
                if (k > 0) text += ", ";
                text += name_of(candidate_type(st, nargs, c, k));
            }
            text += ")";
        }
        return "its loops take " + text;
    }
    // A kind is named whole when all its standard dtypes are there; its other
    // dtypes (the 16-bit storage floats) then go without saying.
    struct Kind {
        const char *word;
        const char *codes;
        std::vector<int> all;
    };
    const Kind kinds[] = {
        {"bool", "b", {VKL_BOOL}},
        {"integer",
         "iu",
         {VKL_INT8, VKL_UINT8, VKL_INT16, VKL_UINT16, VKL_INT, VKL_UINT32, VKL_INTP, VKL_UINT64}},
        {"real floating", "f", {VKL_FLOAT, VKL_DOUBLE}},
        {"complex floating", "c", {VKL_CFLOAT, VKL_CDOUBLE}},
    };
    std::vector<std::string> parts;
    std::vector<int> named;
    std::string whole;  // the kind codes named whole
    for (const Kind &kind : kinds) {
        std::vector<int> have;
        for (int t : kind.all)
            if (std::find(firsts.begin(), firsts.end(), t) != firsts.end()) have.push_back(t);
        if (have.empty()) continue;
        named.insert(named.end(), have.begin(), have.end());
        if (have.size() == kind.all.size()) {
            parts.push_back(kind.word);
            whole += kind.codes;
        } else {
            for (int t : have) parts.push_back(name_of(t));
        }
    }
    for (int t : firsts) {
        const char kind = builtin_kind(t);
        const bool covered = kind != '\0' && whole.find(kind) != std::string::npos;
        if (!covered && std::find(named.begin(), named.end(), t) == named.end())
            parts.push_back(name_of(t));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return firsts.size() == 1 ? "it takes " + text + " only" : "it takes " + text + " dtypes";
}

}  // namespace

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

int collect_inputs(UFuncObject *uf, PyObject *const *items, int n, Operands &ops,
                   bool inline_scalars) {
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
        if (inline_scalars) {
            InlineScalar &sc = op.inline_value;
            const int type = exact_scalar_value(o, reinterpret_cast<char *>(sc.value));
            if (type >= 0) {
                sc.view.ob_base.ob_refcnt = _Py_IMMORTAL_REFCNT;
                sc.view.ob_base.ob_type = &ArrayType;
                sc.view.descr = builtin_descr(type);
                if (sc.view.descr == nullptr) return -1;
                sc.view.flags = VKL_ARRAY_C_CONTIGUOUS;
                array_update_contiguity(&sc.view);
                op.has_inline = true;
                continue;
            }
        }
        op.arr = Ref::steal(array_from_exact_scalar(o));
        if (!op.arr) {
            if (PyErr_Occurred()) return -1;
            op.arr = Ref::steal(op.weak_kind == 'i' ? int_operand(o) : array_from_any(o, nullptr));
            if (!op.arr) return -1;
        }
    }
    if (all_weak) {
        for (InputOperand &op : ops) op.weak_kind = 0;
    } else {
        strengthen_higher_kinds(ops);
    }
    return 0;
}

int select_loop(UFuncObject *uf, Operands &ops, LoopChoice &choice) {
    UFuncState &st = *uf->state;
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    choice.descrs.clear();
    choice.descrs.reserve(std::size_t(uf->head.nargs));

    bool any_record = false;
    for (int k = 0; k < nin; ++k)
        any_record |= ops[std::size_t(k)].array()->descr->type_num == VKL_RECORD;

    if (any_record) {
        for (std::size_t i = 0; i < st.record_loops.size(); ++i) {
            const RecordLoop &rl = st.record_loops[i];
            bool ok = true;
            for (int k = 0; k < nin && ok; ++k)
                ok = descr_equal(ops[std::size_t(k)].array()->descr,
                                 rl.descrs[std::size_t(k)].descr());
            if (!ok) continue;
            choice.kind = LoopChoice::Record;
            choice.index = static_cast<int>(i);
            for (int k = 0; k < nargs; ++k)
                choice.descrs.push_back(rl.descrs[std::size_t(k)].descr());
            return 0;
        }
    } else {
        std::uint64_t key = 0;
        const bool memo = choice_key(ops, nin, key);
        int c = memo ? st.choices.find(key) : -1;
        if (c < 0) {
            c = search_candidates(uf, ops);
            if (c >= 0 && memo) st.choices.remember(key, c);
        }
        if (c >= 0) {
            choice.kind = c < st.ntypes ? LoopChoice::Legacy : LoopChoice::Spec;
            choice.index = c < st.ntypes ? c : c - st.ntypes;
            for (int k = 0; k < nargs; ++k) {
                VklDescrObject *d = builtin_descr(candidate_type(st, nargs, c, k));
                if (d == nullptr) return -1;
                choice.descrs.push_back(d);
            }
            return 0;
        }
    }

    std::string list;
    for (int k = 0; k < nin; ++k) {
        if (k > 0) list += ", ";
        list += descr_text(ops[std::size_t(k)].array()->descr);
    }
    const std::string takes = takes_text(uf);
    PyErr_Format(PyExc_TypeError,
                 "ufunc '%s' has no loop for input types (%s) under safe casting: %s", st.name,
                 list.c_str(), takes.c_str());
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
    VklDescrObject *have = op.array()->descr;
    const bool same = loop_accepts(choice, have, want);
    if (is_rw(uf, k)) {
        if (!same) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': operand %d is written in place and must have dtype "
                         "%s exactly, not %s",
                         uf->state->name, k, descr_text(want).c_str(), descr_text(have).c_str());
            return -1;
        }
        if (!array_writeable(op.array())) {
            PyErr_Format(PyExc_ValueError,
                         "ufunc '%s': operand %d is written in place but is read-only",
                         uf->state->name, k);
            return -1;
        }
        if (!array_is_aligned(op.array())) {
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
    if (same && array_is_aligned(op.array())) return 0;
    PyObject *conv =
        op.weak_kind ? array_from_any(op.given, want) : array_copy_as(op.array(), want);
    if (conv == nullptr) {
        const char kind = builtin_kind(want->type_num);
        if (op.weak_kind == 'i' && (kind == 'i' || kind == 'u') &&
            PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_OverflowError,
                         "ufunc '%s': the Python int %R is out of range for %s, the dtype of the "
                         "array operands, which a Python int takes; convert the array to a "
                         "wider dtype first (astype)",
                         uf->state->name, op.given, descr_text(want).c_str());
        }
        return -1;
    }
    op.arr = Ref::steal(conv);
    return 0;
}
}  // namespace uf
}  // namespace vkl_engine
