// engine/ufunc_object.cpp: the ufunc type, its attributes, the core
// signature parser, and every entry of the ufunc table (slots 1, 30, 31, 41
// and 43), each behind the one exception boundary.
#include "ufunc_impl.h"

#include <cstddef>

#include <cctype>
#include <cstring>
#include <new>

namespace vkl_engine {
namespace uf {

namespace {

// Upper bound on operands; keeps every per-call table small and the
// arithmetic on operand counts trivially safe.
constexpr int max_operands = 64;
// Largest size a signature may fix; anything above cannot be allocated anyway.
constexpr vkl_intp max_fixed_size = vkl_intp(1) << 48;

// ---- signature parsing -------------------------------------------------------

class SignatureParser {
public:
    // Both pointers are kept, not copied, so the text and the name must outlive the parser.
    // create() passes the state's own copy of the signature.
    SignatureParser(const char *text, const char *ufunc_name) : text_(text), name_(ufunc_name) {}

    // Fills the parse into `st`.  0, or -1 with ValueError naming the fault.
    int parse(int nin, int nout, UFuncState &st) {
        std::vector<std::vector<std::int32_t>> operands;
        int n_in = 0;
        // Both sides append to one operand list, so its size after the first side is the input
        // count and its later growth the output count. An empty side appends nothing: "->()" has 0
        // inputs and 1 output.
        if (parse_side(st, operands) < 0) return -1;
        n_in = static_cast<int>(operands.size());
        skip_blanks();
        // The second character is read only when the first is '-', so the test cannot run past the
        // terminating null.
        if (text_[pos_] != '-' || text_[pos_ + 1] != '>')
            return fail("expected '->' after the inputs");
        pos_ += 2;
        if (parse_side(st, operands) < 0) return -1;
        skip_blanks();
        if (text_[pos_] != '\0') return fail("unexpected text after the outputs");
        int n_out = static_cast<int>(operands.size()) - n_in;
        if (n_in != nin || n_out != nout) {
            PyErr_Format(PyExc_ValueError,
                         "core signature '%s' of ufunc '%s' has %d input(s) and %d "
                         "output(s), but the ufunc has %d and %d",
                         text_, name_, n_in, n_out, nin, nout);
            return -1;
        }
        st.core_counts.clear();
        st.core_offsets.clear();
        st.core_dim_names.clear();
        // Flattens the nested lists. "(m,n),(n,p)->(m,p)" numbers its names m=0, n=1, p=2 and
        // gives counts 2,2,2, offsets 0,2,4 and dimension names 0,1,1,2,0,2. The offset is taken
        // before the operand's own entries are inserted, so it marks their start.
        for (const auto &op : operands) {
            st.core_offsets.push_back(static_cast<std::int32_t>(st.core_dim_names.size()));
            st.core_counts.push_back(static_cast<std::int32_t>(op.size()));
            st.core_dim_names.insert(st.core_dim_names.end(), op.begin(), op.end());
        }
        return 0;
    }

private:
    // The reported position counts from 0 and is where parsing stopped. The constant -1 lets
    // callers return the result directly.
    int fail(const char *what) {
        PyErr_Format(PyExc_ValueError,
                     "invalid core signature '%s' of ufunc '%s': %s (at character %zd)", text_,
                     name_, what, static_cast<Py_ssize_t>(pos_));
        return -1;
    }

    void skip_blanks() {
        while (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n') ++pos_;
    }

    // The cast is needed because isalpha is undefined for negative values, which non-ASCII bytes
    // have where char is signed.
    static bool ident_start(char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
    }
    static bool ident_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    }

    // A side is empty (no operands) or operands separated by commas.
    int parse_side(UFuncState &st, std::vector<std::vector<std::int32_t>> &operands) {
        skip_blanks();
        // A missing '(' means an empty side, not an error, and only blanks have been consumed.
        // Stray text is therefore caught by parse(): "x->()" fails there with "expected '->'".
        if (text_[pos_] != '(') return 0;
        for (;;) {
            // The list spans both sides, so the limit is on inputs and outputs together: 64
            // operands pass, and the 65th fails before it is added.
            if (static_cast<int>(operands.size()) >= max_operands) return fail("too many operands");
            operands.emplace_back();
            // The reference to the last operand stays valid during the call, because parse_operand
            // grows only that operand's dimensions and not the outer list.
            if (parse_operand(st, operands.back()) < 0) return -1;
            skip_blanks();
            if (text_[pos_] != ',') return 0;
            ++pos_;
            skip_blanks();
            if (text_[pos_] != '(') return fail("expected '(' after ','");
        }
    }

    int parse_operand(UFuncState &st, std::vector<std::int32_t> &dims) {
        ++pos_;  // '('
        skip_blanks();
        // "()" is an operand without core dimensions. It is handled before the loop because a
        // dimension must follow inside it: "(m,)" fails in parse_dim at the ')'.
        if (text_[pos_] == ')') {
            ++pos_;
            return 0;
        }
        for (;;) {
            skip_blanks();
            int idx = parse_dim(st);
            if (idx < 0) return -1;
            dims.push_back(idx);
            skip_blanks();
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] == ')') {
                ++pos_;
                return 0;
            }
            return fail("expected ',' or ')' after a dimension");
        }
    }

    // Returns the name index, or -1 with an error set.
    int parse_dim(UFuncState &st) {
        char c = text_[pos_];
        std::string key;
        vkl_intp size = -1;
        std::uint32_t flags = 0;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size = 0;
            while (std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                size = size * 10 + (text_[pos_] - '0');
                // Checking after each digit keeps size at or below 2^48 before the next
                // multiplication, so size * 10 + 9 stays well within 64 bits however long the run
                // of digits is.
                if (size > max_fixed_size) return fail("fixed dimension size too large");
                ++pos_;
            }
            if (ident_char(text_[pos_]))
                return fail("a dimension name must not start with a digit");
            if (text_[pos_] == '?') return fail("only a dimension name may be optional");
            // The key is rebuilt from the value, so "3" and "03" share one entry. A name cannot
            // start with a digit, so a fixed size and a name never share a key.
            key = std::to_string(size);
            flags = VKL_CORE_DIM_FIXED;
        } else if (ident_start(c)) {
            std::size_t start = pos_;
            while (ident_char(text_[pos_])) ++pos_;
            key.assign(text_ + start, pos_ - start);
            // The '?' must touch the name: "m?" is optional, but in "m ?" parse_operand skips the
            // blank, meets the '?' and refuses it.
            if (text_[pos_] == '?') {
                ++pos_;
                flags = VKL_CORE_DIM_OPTIONAL;
            }
        } else {
            return fail("expected a dimension name or size");
        }
        // The names are shared by all operands, and this lookup is what ties dimensions together:
        // in "(n),(n)->()" both inputs get index 0.
        for (std::size_t i = 0; i < st.core_names.size(); ++i) {
            if (st.core_names[i] == key) {
                // Fixed sizes and names never share a key, so the flags of a match can differ only
                // in the optional mark. Every use must carry the same mark: "(m?),(m)->()" is
                // refused.
                if (st.core_flags[i] != flags)
                    return fail("a dimension name is marked optional in one place only");
                return static_cast<int>(i);
            }
        }
        // The three lists grow in step, and the returned index addresses all of them. A named
        // dimension keeps size -1, since the text does not fix it.
        st.core_names.push_back(key);
        st.core_sizes.push_back(size);
        st.core_flags.push_back(flags);
        return static_cast<int>(st.core_names.size() - 1);
    }

    const char *text_;
    const char *name_;
    std::size_t pos_ = 0;
};

// ---- object lifecycle ---------------------------------------------------------

void ufunc_dealloc(PyObject *self) {
    // Untracking comes first so that a collection started while the dict is released cannot visit
    // a half-destroyed object. The object's memory goes last, because the dict and state pointers
    // are read from it.
    PyObject_GC_UnTrack(self);
    Py_CLEAR(as_ufunc(self)->dict);
    delete as_ufunc(self)->state;
    Py_TYPE(self)->tp_free(self);
}

int ufunc_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(as_ufunc(self)->dict);
    return 0;
}

// Only the dict is dropped, since it can hold references back to the ufunc. The state stays, so
// the name and repr still work on an object that is cleared but not yet freed.
int ufunc_clear(PyObject *self) {
    Py_CLEAR(as_ufunc(self)->dict);
    return 0;
}

PyObject *ufunc_repr(PyObject *self) {
    return PyUnicode_FromFormat("<ufunc '%s'>", as_ufunc(self)->state->name);
}

// ---- attributes -----------------------------------------------------------------

PyObject *get_name(PyObject *self, void *) {
    return PyUnicode_FromString(as_ufunc(self)->state->name);
}

PyObject *get_doc(PyObject *self, void *) {
    const char *doc = as_ufunc(self)->state->doc;
    if (doc == nullptr) Py_RETURN_NONE;
    return PyUnicode_FromString(doc);
}

PyObject *get_nin(PyObject *self, void *) { return PyLong_FromLong(as_ufunc(self)->head.nin); }
PyObject *get_nout(PyObject *self, void *) { return PyLong_FromLong(as_ufunc(self)->head.nout); }
PyObject *get_nargs(PyObject *self, void *) { return PyLong_FromLong(as_ufunc(self)->head.nargs); }

// One text per loop: the rows given at creation, then the loops from loop
// specifications.  Record loops are not listed (they have no type numbers).
PyObject *types_list(PyObject *self) {
    UFuncObject *uf = as_ufunc(self);
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    // Taking a callable lets the creation rows, which lie in one flat array, and the specification
    // loops, which have a list each, share this formatting. Inputs A and B with output C give
    // "A,B->C"; no inputs give "->C".
    auto add_row = [&](auto type_at) -> int {
        std::string text;
        for (int k = 0; k < nargs; ++k) {
            if (k == nin)
                text += "->";
            else if (k > 0)
                text += ",";
            const char *n = builtin_name(type_at(k));
            text += n ? n : "?";
        }
        // Without outputs k never reaches nin in the loop, so the arrow is added here: "A,B->".
        if (nin == nargs) text += "->";
        Ref s = Ref::steal(PyUnicode_FromString(text.c_str()));
        if (!s) return -1;
        // PyList_Append takes its own reference, so `s` can release the one it holds on return.
        return PyList_Append(list.get(), s.get());
    };
    for (int r = 0; r < st.ntypes; ++r) {
        if (add_row([&](int k) { return int(st.types[std::size_t(r) * nargs + k]); }) < 0)
            return nullptr;
    }
    for (const SpecLoop &sl : st.spec_loops) {
        if (add_row([&](int k) { return sl.type_nums[k]; }) < 0) return nullptr;
    }
    return list.release();
}

PyObject *get_types(PyObject *self, void *) {
    // Building the texts can throw, for instance when memory runs out, and a C++ exception must
    // not travel through the interpreter's C frames.
    return python_boundary<PyObject *>([&] { return types_list(self); });
}

PyObject *get_ntypes(PyObject *self, void *) {
    const UFuncState &st = *as_ufunc(self)->state;
    // Counts the same loops that types_list lists, so a ufunc with only record loops reports 0.
    return PyLong_FromSize_t(std::size_t(st.ntypes) + st.spec_loops.size());
}

PyObject *get_identity(PyObject *self, void *) {
    int id = as_ufunc(self)->state->identity;
    // create() admits only the codes -1, 0 and 1, so -1 is the one shown as None, and 0 and 1 are
    // returned as the identity itself.
    if (id < 0) Py_RETURN_NONE;
    return PyLong_FromLong(id);
}

PyObject *get_signature(PyObject *self, void *) {
    const UFuncState &st = *as_ufunc(self)->state;
    if (!st.has_signature) Py_RETURN_NONE;
    return PyUnicode_FromString(st.signature.c_str());
}

PyGetSetDef ufunc_getset[] = {
    {"__name__", get_name, nullptr, "The ufunc's name.", nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"nin", get_nin, nullptr, "Number of inputs.", nullptr},
    {"nout", get_nout, nullptr, "Number of outputs.", nullptr},
    {"nargs", get_nargs, nullptr, "Number of operands (inputs and outputs).", nullptr},
    {"ntypes", get_ntypes, nullptr, "Number of typed loops.", nullptr},
    {"types", get_types, nullptr, "The typed loops, one 'in,in->out' text each.", nullptr},
    {"identity", get_identity, nullptr, "The identity value, or None.", nullptr},
    {"signature", get_signature, nullptr, "The core signature, or None.", nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict,
     "Attributes set on this ufunc (such as __signature__).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr} /* sentinel */
};

// With these flags CPython calls the function with self, args and kwargs, hence the cast; the step
// through void (*)(void) marks the change of signature as intended. The text before the "--" line
// becomes __text_signature__ and is left out of __doc__.
PyMethodDef ufunc_methods[] = {
    {"at", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(ufunc_at)),
     METH_VARARGS | METH_KEYWORDS,
     "at(a, indices[, b])\n--\n\n"
     "Apply the ufunc in place at the given indices of a's first axis (a\n"
     "tuple of integers and integer arrays indexes several axes, as a[indices]);\n"
     "a repeated index is applied once per occurrence."},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// ---- creation ----------------------------------------------------------------------

PyObject *create(HostLoopFn *funcs, void *const *data, const char *types, int ntypes, int nin,
                 int nout, int identity, const char *name, const char *doc, const char *signature) {
    // This test comes first because the later messages print the name.
    if (name == nullptr) {
        PyErr_SetString(PyExc_ValueError, "a ufunc needs a name");
        return nullptr;
    }
    if (nin < 0 || nout < 0 || nin + nout > max_operands) {
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s': %d inputs and %d outputs are not supported "
                     "(at most %d operands)",
                     name, nin, nout, max_operands);
        return nullptr;
    }
    // Zero rows are allowed, even with null arrays: such a ufunc can get its loops later from
    // add_spec_loop or register_record_loop.
    if (ntypes < 0 || (ntypes > 0 && (funcs == nullptr || types == nullptr))) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s': %d loops need a function array and type rows",
                     name, ntypes);
        return nullptr;
    }
    if (identity < -1 || identity > 1) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s': unknown identity code %d", name, identity);
        return nullptr;
    }
    const int nargs = nin + nout;
    // Rows lie end to end with nargs entries each: with nargs 3, operand 1 of row 2 is entry 7.
    // Refusing unknown numbers here lets later code treat each row entry as a built-in dtype.
    for (int r = 0; r < ntypes; ++r) {
        for (int k = 0; k < nargs; ++k) {
            int t = types[std::size_t(r) * nargs + k];
            if (builtin_name(t) == nullptr) {
                PyErr_Format(PyExc_ValueError, "ufunc '%s': loop row %d has unknown type number %d",
                             name, r, t);
                return nullptr;
            }
        }
    }

    // Until release() below, the unique_ptr frees the state on every early return, including a
    // failed parse that has filled part of it.
    auto st = std::make_unique<UFuncState>();
    // The trailing () zeroes the flags, and the minimum length of 1 gives even a ufunc without
    // operands a real element to point to.
    st->operand_flags.reset(new std::uint32_t[nargs > 0 ? nargs : 1]());
    // Modules may hand one functions array to several ufuncs.
    if (ntypes > 0) st->funcs.assign(funcs, funcs + ntypes);
    if (signature != nullptr) {
        st->has_signature = true;
        st->signature = signature;
        SignatureParser parser(st->signature.c_str(), name);
        if (parser.parse(nin, nout, *st) < 0) return nullptr;
    }
    // The name, doc and data are kept as the caller's pointers and must stay valid as long as the
    // ufunc does. The function array and the signature text were copied above.
    st->name = name;
    st->doc = doc;
    st->data = data;
    st->types = types;
    st->ntypes = ntypes;
    st->identity = identity;

    // The object is allocated only after all arguments have passed, so a rejected call has no
    // Python object to tear down. The allocation is zero-filled, which leaves the dict null.
    PyObject *self = UFuncType.tp_alloc(&UFuncType, 0);
    if (self == nullptr) return nullptr;
    UFuncObject *uf = as_ufunc(self);
    VklUFuncObject &h = uf->head;
    h.nin = nin;
    h.nout = nout;
    h.nargs = nargs;
    // The head publishes raw pointers into storage owned by the state. The core vectors must
    // therefore not grow after this block, since a reallocation would leave these pointers
    // dangling.
    h.operand_flags = st->operand_flags.get();
    h.ufunc_flag_word = 0;
    h.core_dims_hook = nullptr;
    if (st->has_signature) {
        h.core_signature_flag = 1;
        h.core_name_count = static_cast<std::int32_t>(st->core_names.size());
        h.operand_core_counts = st->core_counts.data();
        // A signature without any core dimension still publishes an array.
        if (st->core_dim_names.empty()) st->core_dim_names.reserve(1);
        h.operand_core_names = st->core_dim_names.data();
        // data() of an empty vector may be null. Reserving one slot gives an address while the
        // count stays 0, and one test serves both lists because they grow together.
        if (st->core_sizes.empty()) {
            st->core_sizes.reserve(1);
            st->core_flags.reserve(1);
        }
        h.core_name_sizes = st->core_sizes.data();
        h.core_name_flags = st->core_flags.data();
    } else {
        h.core_signature_flag = 0;
        h.core_name_count = 0;
        h.operand_core_counts = nullptr;
        h.operand_core_names = nullptr;
        h.core_name_sizes = nullptr;
        h.core_name_flags = nullptr;
    }
    // Ownership passes to the object here, and ufunc_dealloc deletes the state from now on. The
    // move does not relocate the vectors, so the pointers in the head stay valid.
    uf->state = st.release();
    uf->vectorcall = ufunc_vectorcall;
    return self;
}

}  // namespace
}  // namespace uf

PyTypeObject UFuncType = static_type("vorkal.ufunc", sizeof(uf::UFuncObject), [](PyTypeObject &t) {
    t.tp_dealloc = uf::ufunc_dealloc;
    t.tp_repr = uf::ufunc_repr;
    t.tp_str = uf::ufunc_repr;
    // PyVectorcall_Call forwards tuple and dict calls to the function stored in the object, so
    // both calling conventions end in ufunc_vectorcall. The offset below tells CPython where that
    // field is, which is why create() must fill it for each ufunc.
    t.tp_call = PyVectorcall_Call;
    t.tp_vectorcall_offset = offsetof(uf::UFuncObject, vectorcall);
    // The GC flag belongs with tp_traverse, tp_clear and the untracking in ufunc_dealloc; changing
    // one means changing the others.
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_HAVE_GC;
    t.tp_traverse = uf::ufunc_traverse;
    t.tp_clear = uf::ufunc_clear;
    t.tp_dictoffset = offsetof(uf::UFuncObject, dict);
    t.tp_doc =
        "A function applied element by element (or core by core) over\n"
        "broadcast arrays, with loops registered through the ufunc table.\n\n"
        "Called as ufunc(*inputs, *outputs) or ufunc(*inputs, out=...), and\n"
        "threads=n to let a large call split its work over n threads\n"
        "(negative: counted back from the usable CPUs; None: the setting of\n"
        "set_num_threads).";
    t.tp_methods = uf::ufunc_methods;
    t.tp_getset = uf::ufunc_getset;
});

// ---- the ufunc table's entries (module.cpp publishes them) -------------------
// Every entry runs through python_boundary; all report failure with an error
// set, except slot 30 (below).

// Slot 1.
PyObject *ufunc_create(HostLoopFn *funcs, void *const *data, const char *types, int ntypes, int nin,
                       int nout, int identity, const char *name, const char *doc,
                       int /*reserved*/) {
    // The null signature leaves has_signature unset, so the head publishes no core dimensions and
    // the signature attribute is None.
    return python_boundary<PyObject *>([&] {
        return uf::create(funcs, data, types, ntypes, nin, nout, identity, name, doc, nullptr);
    });
}

// Slot 31.
PyObject *ufunc_create_with_signature(HostLoopFn *funcs, void *const *data, const char *types,
                                      int ntypes, int nin, int nout, int identity, const char *name,
                                      const char *doc, int /*reserved*/, const char *signature) {
    return python_boundary<PyObject *>([&] {
        return uf::create(funcs, data, types, ntypes, nin, nout, identity, name, doc, signature);
    });
}

// Slot 30.  The one deliberate exception to "-1 means an error is set": a
// ufunc with no row of the given types returns -1 with no error, which the
// table's users read as "no such loop" rather than a failure.
int ufunc_replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums,
                       HostLoopFn *oldfunc) {
    return python_boundary<int>(
        [&] { return uf::replace_loop(ufunc, newfunc, type_nums, oldfunc); });
}

// Slot 41.
int ufunc_register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                               VklDescrObject **operand_descrs, void *data) {
    return python_boundary<int>(
        [&] { return uf::register_record_loop(ufunc, record, loop, operand_descrs, data); });
}

// Slot 43.
int ufunc_add_spec_loop(PyObject *ufunc, LoopSpec *spec) {
    return python_boundary<int>([&] { return uf::add_spec_loop(ufunc, spec); });
}

// Slot 44.
int ufunc_set_indexed_loop(PyObject *ufunc, const int *type_nums, HostMethodLoopFn indexed) {
    return python_boundary<int>([&] { return uf::set_indexed_loop(ufunc, type_nums, indexed); });
}

int ufunc_module_init(PyObject *module) {
    // The type must be ready before Python code can reach it through the module.
    // PyModule_AddObjectRef takes its own reference, so nothing is released here on success or
    // failure.
    if (ready_once(&UFuncType) < 0) return -1;
    return PyModule_AddObjectRef(module, "ufunc", as_object(&UFuncType));
}

}  // namespace vkl_engine
