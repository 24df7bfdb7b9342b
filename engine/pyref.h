// engine/pyref.h: an owning object reference for the core's C++ code.
#ifndef VKL_ENGINE_PYREF_H
#define VKL_ENGINE_PYREF_H

#include "vkl_host.h"

#include <utility>

namespace vkl_engine {

// Owns one reference; steal() adopts a new reference, borrow() takes one more.
class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject *o) noexcept { return Ref(o); }
    // Null is accepted and gives an empty Ref.
    static Ref borrow(PyObject *o) noexcept {
        Py_XINCREF(o);
        return Ref(o);
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    // The source is left null, so its destructor has nothing to drop.
    Ref(Ref &&other) noexcept : obj_(other.release()) {}
    Ref &operator=(Ref &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    // May free the object, so a non-empty Ref must die with the interpreter lock held.
    ~Ref() { Py_XDECREF(obj_); }

    PyObject *get() const noexcept { return obj_; }
    explicit operator bool() const noexcept { return obj_ != nullptr; }
    // An unchecked cast, as is descr(): the caller must already know the object's type.
    VklArrayObject *arr() const noexcept { return reinterpret_cast<VklArrayObject *>(obj_); }
    VklDescrObject *descr() const noexcept { return reinterpret_cast<VklDescrObject *>(obj_); }
    // The caller now owns the reference, as when a function returns its result to Python.
    PyObject *release() noexcept { return std::exchange(obj_, nullptr); }
    void reset(PyObject *o = nullptr) noexcept {
        // The member is replaced before the old reference is dropped, since that drop can run
        // arbitrary code that might look at this Ref again.
        PyObject *old = std::exchange(obj_, o);
        Py_XDECREF(old);
    }

private:
    explicit Ref(PyObject *o) noexcept : obj_(o) {}
    PyObject *obj_ = nullptr;
};

}  // namespace vkl_engine

#endif  // VKL_ENGINE_PYREF_H
