// host/vkl_ref.h: C++ helpers every native module shares: the owning object
// reference, the object cast, the exception boundary of entry points and the
// once-per-process load guard.
#ifndef VKL_HOST_REF_H
#define VKL_HOST_REF_H

#include "vkl_host.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vkl_host {

// Any object layout (array, descriptor, ufunc, module struct) as the object
// it begins with.
template <class T>
inline PyObject *as_object(T *p) noexcept {
    return reinterpret_cast<PyObject *>(p);
}

// Owns one reference (or none).  Ref(o) and steal(o) adopt a new reference
// (as the C API returns them; nullptr allowed), borrow(o) takes one more; the
// reference is dropped when the Ref goes.
class Ref {
public:
    Ref() noexcept = default;
    template <class T>
    explicit Ref(T *o) noexcept : obj_(as_object(o)) {}
    template <class T>
    static Ref steal(T *o) noexcept {
        return Ref(o);
    }
    template <class T>
    static Ref borrow(T *o) noexcept {
        Py_XINCREF(as_object(o));
        return Ref(as_object(o));
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : obj_(other.release()) {}
    Ref &operator=(Ref &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Ref() { Py_XDECREF(obj_); }

    PyObject *get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    // The object seen through its layout.
    template <class T>
    T *as() const noexcept {
        return reinterpret_cast<T *>(obj_);
    }
    VklArrayObject *arr() const noexcept { return as<VklArrayObject>(); }
    VklDescrObject *descr() const noexcept { return as<VklDescrObject>(); }
    // Hands the reference to the caller.
    PyObject *release() noexcept { return std::exchange(obj_, nullptr); }
    // Adopts `o` (a new reference) in place of the one held.
    void reset(PyObject *o = nullptr) noexcept {
        PyObject *old = std::exchange(obj_, o);
        Py_XDECREF(old);
    }

private:
    PyObject *obj_ = nullptr;
};

// The one mapping from C++ exceptions to Python errors.  Called inside a
// catch block, with the interpreter lock held: sets the error for the
// exception being handled.  Out of memory is MemoryError, sizes beyond what a
// container can hold OverflowError (overflow) or ValueError (length), a bad
// argument ValueError, anything else RuntimeError with its message.
inline void set_error_from_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::overflow_error &e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::length_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unexpected C++ exception");
    }
}

// Where C++ exceptions stop: every function the interpreter or another
// module calls through a pointer runs its body through here, so that no
// exception crosses a C frame.  The error is set by set_error_from_exception;
// the failure value is nullptr or -1 (a failed size or hash).
template <class R, class Body>
R python_boundary(Body &&body) noexcept {
    static_assert(
        std::is_same_v<R, PyObject *> || std::is_same_v<R, int> || std::is_same_v<R, Py_ssize_t>,
        "entry points return an object, an int status or a size (or hash)");
    try {
        return body();
    } catch (...) {
        set_error_from_exception();
    }
    if constexpr (std::is_same_v<R, PyObject *>)
        return nullptr;
    else
        return -1;
}

namespace detail {
template <auto fn>
struct BoundaryEntry;
template <class R, class... A, R (*fn)(A...)>
struct BoundaryEntry<fn> {
    static R call(A... a) noexcept {
        return python_boundary<R>([&]() -> R { return fn(a...); });
    }
};
template <class R, class... A, R (*fn)(A...) noexcept>
struct BoundaryEntry<fn> {
    static R call(A... a) noexcept { return fn(a...); }
};
}  // namespace detail

// `fn` as an entry of a type slot, method or getset table: its body runs
// through python_boundary.
template <auto fn>
inline constexpr auto boundary_entry = &detail::BoundaryEntry<fn>::call;

// A module whose static tables serve one module object per process claims
// its guard on execution: the first claim succeeds (for good, whatever the
// execution does next), every later one raises ImportError.
class OncePerProcess {
public:
    int claim() noexcept {
        if (claimed_) {
            PyErr_SetString(PyExc_ImportError, "cannot load module more than once per process");
            return -1;
        }
        claimed_ = true;
        return 0;
    }

private:
    bool claimed_ = false;
};

}  // namespace vkl_host

#endif  // VKL_HOST_REF_H
