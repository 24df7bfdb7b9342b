// engine/ufunc_loops.cpp: loops added to a ufunc after creation: replacing a
// row's function, a row's indexed loop, record loops, loops from loop
// specifications.  The table entries that reach these are in ufunc_object.cpp.
#include "ufunc_impl.h"

namespace vkl_engine {
namespace uf {

namespace {

// The entry points below call this before as_ufunc, so the cast is made only on a real ufunc.
// `what` names the action and opens the TypeError message.
int check_ufunc(PyObject *o, const char *what) {
    if (is_ufunc(o)) return 0;
    PyErr_Format(PyExc_TypeError, "%s: expected a ufunc, got '%.200s'", what,
                 o ? Py_TYPE(o)->tp_name : "NULL");
    return -1;
}

// The row whose type numbers are type_nums[0..nargs), or -1.
int find_row(const UFuncObject *u, const int *type_nums) {
    // Outputs are compared as well as inputs, so type_nums must hold nargs entries. If two rows
    // have the same types, the earlier one is returned.
    const UFuncState &st = *u->state;
    const int nargs = u->head.nargs;
    for (int r = 0; r < st.ntypes; ++r) {
        bool match = true;
        for (int k = 0; k < nargs && match; ++k)
            match = int(st.types[std::size_t(r) * nargs + k]) == type_nums[k];
        if (match) return r;
    }
    return -1;
}

}  // namespace

// The specification is checked into a local SpecLoop that is appended only at the end, so an error
// return leaves the ufunc's loops and its memo as they were.
int add_spec_loop(PyObject *ufunc, LoopSpec *spec) {
    if (check_ufunc(ufunc, "adding a loop from a loop specification") < 0) return -1;
    UFuncObject *uf = as_ufunc(ufunc);
    UFuncState &st = *uf->state;
    if (spec == nullptr || spec->dtypes == nullptr || spec->slots == nullptr) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s': incomplete loop specification", st.name);
        return -1;
    }
    const char *lname = spec->name ? spec->name : "?";
    if (spec->nin != uf->head.nin || spec->nout != uf->head.nout) {
        PyErr_Format(PyExc_ValueError,
                     "loop '%s' has %d input(s) and %d output(s), but ufunc '%s' has %d and %d",
                     lname, int(spec->nin), int(spec->nout), st.name, uf->head.nin, uf->head.nout);
        return -1;
    }
    SpecLoop loop;
    loop.name = lname;
    for (int k = 0; k < uf->head.nargs; ++k) {
        PyObject *cls = spec->dtypes[k];
        const int t = builtin_of_class(cls);
        if (t < 0) {
            PyErr_Format(PyExc_TypeError,
                         "loop '%s' of ufunc '%s': entry %d of its dtype classes is not the "
                         "class of a built-in dtype",
                         lname, st.name, k);
            return -1;
        }
        loop.classes.push_back(Ref::borrow(cls));
        loop.type_nums.push_back(t);
    }
    loop.strided = nullptr;
    loop.indexed = nullptr;
    // The slot array carries no length and must end with VKL_LOOPSLOT_END. Slots may come in any
    // order, and a repeated id overwrites the earlier one. The indexed loop is optional; the
    // strided one is not.
    for (const LoopSlot *s = spec->slots; s->slot != VKL_LOOPSLOT_END; ++s) {
        switch (s->slot) {
        case VKL_LOOPSLOT_STRIDED:
            loop.strided = reinterpret_cast<HostMethodLoopFn>(s->pfunc);
            break;
        case VKL_LOOPSLOT_INDEXED:
            loop.indexed = reinterpret_cast<HostMethodLoopFn>(s->pfunc);
            break;
        default:
            PyErr_Format(PyExc_ValueError, "loop '%s' of ufunc '%s': unknown slot id %d", lname,
                         st.name, int(s->slot));
            return -1;
        }
    }
    if (loop.strided == nullptr) {
        PyErr_Format(PyExc_ValueError, "loop '%s' of ufunc '%s' has no strided loop", lname,
                     st.name);
        return -1;
    }
    // Whole type lists are compared, outputs included, so two loops with the same inputs but
    // different output types are both accepted.
    for (const SpecLoop &other : st.spec_loops) {
        if (other.type_nums == loop.type_nums) {
            PyErr_Format(PyExc_RuntimeError,
                         "ufunc '%s' already has a loop for these dtype classes", st.name);
            return -1;
        }
    }
    // Appending keeps earlier candidate numbers valid: with 10 rows and 2 specification loops the
    // new one is candidate 12, and 0 to 11 keep their meaning. The memo must still go, because the
    // search tries exact matches over all candidates before casts, so a remembered choice reached
    // by a cast may now lose to this loop.
    st.spec_loops.push_back(std::move(loop));
    st.choices.clear();  // the new loop may serve types a row served so far
    return 0;
}

int register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                         VklDescrObject **operand_descrs, void *data) {
    if (check_ufunc(ufunc, "registering a record loop") < 0) return -1;
    UFuncObject *uf = as_ufunc(ufunc);
    UFuncState &st = *uf->state;
    // The null and type tests come first because type_num may be read only from a real dtype
    // object.
    auto is_record = [](VklDescrObject *d) {
        return d != nullptr && PyObject_TypeCheck(as_object(d), &DescrType) &&
               d->type_num == VKL_RECORD;
    };
    if (!is_record(record) || loop == nullptr) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s': a record loop needs a record dtype and a loop function", st.name);
        return -1;
    }
    RecordLoop rl;
    rl.record = Ref::borrow(as_object(record));
    rl.loop = loop;
    rl.data = data;
    // Without operand_descrs every operand takes the record dtype itself. Otherwise an entry need
    // only be a dtype, so an output may be a plain one, such as bool for a comparison.
    for (int k = 0; k < uf->head.nargs; ++k) {
        VklDescrObject *d = operand_descrs ? operand_descrs[k] : record;
        if (d == nullptr || !PyObject_TypeCheck(as_object(d), &DescrType)) {
            PyErr_Format(PyExc_TypeError, "ufunc '%s': operand %d of a record loop has no dtype",
                         st.name, k);
            return -1;
        }
        rl.descrs.push_back(Ref::borrow(as_object(d)));
    }
    // Only the record dtype is compared, so a second loop for an equal record is refused even if
    // its operand dtypes differ.
    for (const RecordLoop &other : st.record_loops) {
        if (descr_equal(other.record.descr(), record)) {
            PyErr_Format(PyExc_RuntimeError, "ufunc '%s' already has a loop for this record dtype",
                         st.name);
            return -1;
        }
    }
    // The choices memo needs no clearing here: select_loop does not consult it when an input is a
    // record.
    st.record_loops.push_back(std::move(rl));
    return 0;
}

int replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums, HostLoopFn *oldfunc) {
    if (check_ufunc(ufunc, "replacing a loop") < 0) return -1;
    if (newfunc == nullptr || type_nums == nullptr) {
        PyErr_SetString(PyExc_ValueError, "replacing a loop needs a function and type numbers");
        return -1;
    }
    UFuncObject *u = as_ufunc(ufunc);
    UFuncState &st = *u->state;
    const int r = find_row(u, type_nums);
    if (r < 0) return -1;  // no row has these types: -1 with no error, as the table promises
    // The old function is read before it is overwritten, and *oldfunc is left untouched on the
    // error paths above. The row keeps its number and types, so remembered choices still hold.
    if (oldfunc != nullptr) *oldfunc = st.funcs[std::size_t(r)];
    st.funcs[std::size_t(r)] = newfunc;
    // The indexed loop computed the replaced function.
    if (!st.indexed.empty()) st.indexed[std::size_t(r)] = nullptr;
    return 0;
}

int set_indexed_loop(PyObject *ufunc, const int *type_nums, HostMethodLoopFn indexed) {
    if (check_ufunc(ufunc, "setting an indexed loop") < 0) return -1;
    UFuncObject *u = as_ufunc(ufunc);
    UFuncState &st = *u->state;
    if (indexed == nullptr || type_nums == nullptr) {
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s': an indexed loop needs a function and type numbers", st.name);
        return -1;
    }
    // at() runs a loop in place on one array: every operand of the row has
    // the same type.
    if (u->head.nout != 1 || (u->head.nin != 1 && u->head.nin != 2) || st.has_signature) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s': indexed loops serve unary or binary ufuncs with one output",
                     st.name);
        return -1;
    }
    // A missing row makes `same` false at once, so both faults share one message. With a numeric
    // type T, a row (T, T, T) passes, while a comparison row (T, T, bool) stops at k = 2.
    const int r = find_row(u, type_nums);
    bool same = r >= 0;
    for (int k = 1; k < u->head.nargs && same; ++k) same = type_nums[k] == type_nums[0];
    if (!same) {
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s' has no row of these types whose operands all have one type",
                     st.name);
        return -1;
    }
    // The table stays empty until the first indexed loop is set, then has one entry per row, null
    // where a row has none. That is why replace_loop tests for empty before it indexes.
    if (st.indexed.empty()) st.indexed.assign(std::size_t(st.ntypes), nullptr);
    st.indexed[std::size_t(r)] = indexed;
    return 0;
}

}  // namespace uf
}  // namespace vkl_engine
