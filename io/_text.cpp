// io/_text.cpp: the native parser behind vorkal.loadtxt.  It turns the UTF-8
// text of a delimited table into the raw bytes of a C-order array of one
// numeric type, so Python only wraps the result; the interpreter lock is
// released while it parses.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vkl_ref.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using vkl_host::python_boundary;
using vkl_host::Ref;

// A malformed value or row; carries the line (from 1, as in the file) and
// the column (from 1) so Python can say where.
struct ParseError {
    Py_ssize_t line;
    Py_ssize_t column;  // 0: the row as a whole
    std::string what;
};

enum class Kind : char { f64 = 'd', f32 = 'f', i64 = 'q', u64 = 'Q' };

struct Options {
    std::string_view delimiter;  // empty: runs of blanks
    std::vector<std::string> comments;
    Py_ssize_t skiprows = 0;
    Py_ssize_t max_rows = -1;  // -1: all
    std::vector<Py_ssize_t> usecols;
    bool have_usecols = false;
    Kind kind = Kind::f64;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Where the first comment marker outside double quotes starts (npos: none).
size_t comment_start(std::string_view line, const std::vector<std::string> &comments) {
    if (line.find('"') == std::string_view::npos) {
        // No quotes, the usual case: one search per marker.
        size_t first = std::string_view::npos;
        for (const auto &c : comments)
            if (!c.empty()) first = std::min(first, line.find(c));
        return first;
    }
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        for (const auto &c : comments)
            if (!c.empty() && line.compare(i, c.size(), c) == 0) return i;
    }
    return std::string_view::npos;
}

// Splits one line into fields.  A field may be quoted ("1.5"); a doubled
// quote inside stands for one quote, and delimiters inside quotes belong to
// the field.  Quoted text is unquoted into `scratch`.
void split_fields(std::string_view line, std::string_view delim, std::vector<std::string_view> &out,
                  std::deque<std::string> &scratch) {
    out.clear();
    size_t used = 0;
    size_t i = 0;
    const size_t n = line.size();
    auto unquote = [&](size_t &pos) -> std::string_view {
        // line[pos] is the opening quote.
        if (used == scratch.size()) scratch.emplace_back();
        std::string &buf = scratch[used++];
        buf.clear();
        ++pos;
        while (pos < n) {
            if (line[pos] == '"') {
                if (pos + 1 < n && line[pos + 1] == '"') {
                    buf.push_back('"');
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            buf.push_back(line[pos++]);
        }
        return buf;
    };
    if (delim.empty()) {
        while (true) {
            while (i < n && is_blank(line[i])) ++i;
            if (i >= n) break;
            if (line[i] == '"') {
                out.push_back(unquote(i));
                while (i < n && !is_blank(line[i])) ++i;  // text after a closing quote is dropped
            } else {
                size_t start = i;
                while (i < n && !is_blank(line[i])) ++i;
                out.push_back(line.substr(start, i - start));
            }
        }
        return;
    }
    while (true) {
        size_t start = i;
        while (start < n && is_blank(line[start])) ++start;
        if (start < n && line[start] == '"') {
            size_t pos = start;
            std::string_view f = unquote(pos);
            size_t next = line.find(delim, pos);
            out.push_back(f);
            if (next == std::string_view::npos) return;
            i = next + delim.size();
        } else {
            size_t next = line.find(delim, i);
            if (next == std::string_view::npos) {
                out.push_back(trim(line.substr(i)));
                return;
            }
            out.push_back(trim(line.substr(i, next - i)));
            i = next + delim.size();
        }
    }
}

const char *kind_name(Kind k) {
    switch (k) {
    case Kind::f64:
        return "float64";
    case Kind::f32:
        return "float32";
    case Kind::i64:
        return "int64";
    case Kind::u64:
        return "uint64";
    }
    return "?";
}

// Parses one whole field into `out` (sizeof the element); false if the
// field is not a number of the kind, or has text left over.
bool parse_field(std::string_view f, Kind kind, char *out) {
    const char *b = f.data();
    const char *e = b + f.size();
    // from_chars takes no leading plus; a user's file may have one.
    if (b != e && *b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+') ++b;
    if (b == e) return false;
    std::from_chars_result r{};
    switch (kind) {
    case Kind::f64: {
        double v = 0;
        r = std::from_chars(b, e, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow to a subnormal or zero, or overflow: strtod's answer
            // is the correctly rounded one in both cases.
            std::string s(b, e);
            v = std::strtod(s.c_str(), nullptr);
            r.ec = std::errc();
            r.ptr = e;
        }
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case Kind::f32: {
        float v = 0;
        r = std::from_chars(b, e, v);
        if (r.ec == std::errc::result_out_of_range) {
            std::string s(b, e);
            v = std::strtof(s.c_str(), nullptr);
            r.ec = std::errc();
            r.ptr = e;
        }
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case Kind::i64: {
        std::int64_t v = 0;
        r = std::from_chars(b, e, v);
        std::memcpy(out, &v, sizeof v);
        break;
    }
    case Kind::u64: {
        if (*b == '-') return false;
        std::uint64_t v = 0;
        r = std::from_chars(b, e, v);
        std::memcpy(out, &v, sizeof v);
        break;
    }
    }
    return r.ec == std::errc() && r.ptr == e;
}

size_t kind_size(Kind k) { return k == Kind::f32 ? 4 : 8; }

struct Table {
    std::string bytes;
    Py_ssize_t rows = 0;
    Py_ssize_t cols = 0;
};

// The whole parse; throws ParseError for bad data.
Table parse(std::string_view text, const Options &opt) {
    Table t;
    const size_t item = kind_size(opt.kind);
    std::vector<std::string_view> fields;
    std::deque<std::string> scratch;  // a deque: growing it keeps earlier fields in place
    std::vector<Py_ssize_t> cols;     // resolved usecols
    Py_ssize_t width = -1;            // fields per row, fixed by the first row
    Py_ssize_t line_no = 0;
    size_t pos = 0;
    char buf[8];
    while (pos < text.size() && (opt.max_rows < 0 || t.rows < opt.max_rows)) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (line_no <= opt.skiprows) continue;
        size_t c = comment_start(line, opt.comments);
        if (c != std::string_view::npos) line = line.substr(0, c);
        if (trim(line).empty()) continue;
        split_fields(line, opt.delimiter, fields, scratch);
        const auto nf = static_cast<Py_ssize_t>(fields.size());
        if (width < 0) {
            width = nf;
            if (opt.have_usecols) {
                for (Py_ssize_t u : opt.usecols) {
                    Py_ssize_t k = u < 0 ? u + width : u;
                    if (k < 0 || k >= width)
                        throw ParseError{line_no, 0,
                                         "usecols index " + std::to_string(u) +
                                             " is out of range for " + std::to_string(width) +
                                             " columns"};
                    cols.push_back(k);
                }
            } else {
                for (Py_ssize_t k = 0; k < width; ++k) cols.push_back(k);
            }
            t.cols = static_cast<Py_ssize_t>(cols.size());
        } else if (nf != width) {
            throw ParseError{line_no, 0,
                             "has " + std::to_string(nf) + (nf == 1 ? " column" : " columns") +
                                 ", expected " + std::to_string(width) + " (as in the first row)"};
        }
        for (Py_ssize_t k : cols) {
            std::string_view f = fields[static_cast<size_t>(k)];
            if (!parse_field(f, opt.kind, buf)) {
                std::string shown(f.substr(0, 40));
                if (f.size() > 40) shown += "...";
                throw ParseError{
                    line_no, k + 1,
                    std::string("could not convert '") + shown + "' to " + kind_name(opt.kind)};
            }
            t.bytes.append(buf, item);
        }
        ++t.rows;
    }
    return t;
}

std::string utf8_of(PyObject *s, const char *what) {
    Py_ssize_t n = 0;
    const char *p = PyUnicode_AsUTF8AndSize(s, &n);
    if (!p) throw std::invalid_argument(std::string(what) + " must be a string");
    return std::string(p, static_cast<size_t>(n));
}

// parse(data, delimiter, comments, skiprows, usecols, max_rows, kind)
//   -> (bytearray, rows, cols), or raises ValueError with the line and column.
PyObject *text_parse(PyObject *, PyObject *args) {
    return python_boundary<PyObject *>([&]() -> PyObject * {
        Py_buffer data;
        PyObject *delim_obj, *comments_obj, *usecols_obj;
        Py_ssize_t skiprows, max_rows;
        int kind_chr;
        if (!PyArg_ParseTuple(args, "y*OOnOnC", &data, &delim_obj, &comments_obj, &skiprows,
                              &usecols_obj, &max_rows, &kind_chr))
            return nullptr;
        struct Release {
            Py_buffer *b;
            ~Release() { PyBuffer_Release(b); }
        } release{&data};
        Options opt;
        std::string delim;
        if (delim_obj != Py_None) {
            delim = utf8_of(delim_obj, "delimiter");
            if (delim.empty()) throw std::invalid_argument("delimiter must not be empty");
        }
        opt.delimiter = delim;
        Ref seq(PySequence_Fast(comments_obj, "comments must be a sequence of strings"));
        if (!seq) return nullptr;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i)
            opt.comments.push_back(utf8_of(PySequence_Fast_GET_ITEM(seq.get(), i), "comments"));
        opt.skiprows = skiprows;
        opt.max_rows = max_rows;
        if (usecols_obj != Py_None) {
            Ref cols(PySequence_Fast(usecols_obj, "usecols must be a sequence of ints"));
            if (!cols) return nullptr;
            opt.have_usecols = true;
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(cols.get()); ++i) {
                Py_ssize_t v = PyLong_AsSsize_t(PySequence_Fast_GET_ITEM(cols.get(), i));
                if (v == -1 && PyErr_Occurred()) return nullptr;
                opt.usecols.push_back(v);
            }
        }
        switch (kind_chr) {
        case 'd':
            opt.kind = Kind::f64;
            break;
        case 'f':
            opt.kind = Kind::f32;
            break;
        case 'q':
            opt.kind = Kind::i64;
            break;
        case 'Q':
            opt.kind = Kind::u64;
            break;
        default:
            throw std::invalid_argument("unknown element kind");
        }
        std::string_view text(static_cast<const char *>(data.buf), static_cast<size_t>(data.len));
        Table t;
        bool failed = false;
        ParseError err{0, 0, {}};
        std::exception_ptr other;
        Py_BEGIN_ALLOW_THREADS;
        try {
            t = parse(text, opt);
        } catch (ParseError &e) {
            err = std::move(e);
            failed = true;
        } catch (...) {
            other = std::current_exception();  // rethrown with the lock held again
        }
        Py_END_ALLOW_THREADS;
        if (other) std::rethrow_exception(other);
        if (failed) {
            if (err.column > 0)
                PyErr_Format(PyExc_ValueError, "loadtxt: line %zd, column %zd: %s", err.line,
                             err.column, err.what.c_str());
            else
                PyErr_Format(PyExc_ValueError, "loadtxt: line %zd %s", err.line, err.what.c_str());
            return nullptr;
        }
        Ref bytes(
            PyByteArray_FromStringAndSize(t.bytes.data(), static_cast<Py_ssize_t>(t.bytes.size())));
        if (!bytes) return nullptr;
        return Py_BuildValue("Onn", bytes.get(), t.rows, t.cols);
    });
}

PyMethodDef text_methods[] = {
    {"parse", text_parse, METH_VARARGS,
     "parse(data, delimiter, comments, skiprows, usecols, max_rows, kind) -> (bytearray, rows, "
     "cols)"},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

PyModuleDef_Slot text_slots[] = {
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_text",
    "The native parser behind vorkal.loadtxt.",
    0,
    text_methods,
    text_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__text(void) { return PyModuleDef_Init(&moduledef); }
