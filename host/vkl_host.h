// host/vkl_host.h: the interface between the array core and every module.
//
// The core (engine/) fills the two capsule tables declared here; each module
// reads them through its own table pointers (host/vkl_import.h).  Everything in
// this file is fixed by the modules' binary interface: type numbers, slot
// indices, loop shapes and the leading fields of the array, descriptor and
// ufunc objects.  Change nothing here without changing every module.
#ifndef VKL_HOST_H
#define VKL_HOST_H

#include <Python.h>

#include <cstdint>

// Signed pointer-size integer for every count, size and stride given to loops.
typedef Py_ssize_t vkl_intp;
static_assert(sizeof(vkl_intp) == 8, "vorkal targets 64-bit platforms only");

// ---------------------------------------------------------------------------
// Type numbers.  A type row holds one of these per operand, one byte each.
enum VklTypeNum : int {
    VKL_BOOL = 0,          // bool, one byte holding 0 or 1
    VKL_INT8 = 1,          // int8
    VKL_UINT8 = 2,         // uint8
    VKL_INT16 = 3,         // int16
    VKL_UINT16 = 4,        // uint16
    VKL_INT = 5,           // int32
    VKL_UINT32 = 6,        // uint32
    VKL_INTP = 7,          // int64, the pointer-size integer
    VKL_UINT64 = 8,        // uint64
    VKL_FLOAT = 11,        // float32
    VKL_DOUBLE = 12,       // float64
    VKL_LONGDOUBLE = 13,   // x86 80-bit extended in 16 bytes
    VKL_CFLOAT = 14,       // complex64
    VKL_CDOUBLE = 15,      // complex128
    VKL_CLONGDOUBLE = 16,  // clongdouble
    VKL_RECORD = 20,       // structured record ("|V<size>")
};

// The most dimensions an array has (and a loop or lane walk sees).
constexpr int VKL_MAX_DIMS = 64;

// ---------------------------------------------------------------------------
// Versions and flags the core reports or honours.
constexpr unsigned int VKL_ABI_VERSION = 0x2000000u;
constexpr int VKL_FEATURE_VERSION = 0x16;
constexpr int VKL_ENDIAN_LITTLE = 1;

// Array flags word.
constexpr std::uint32_t VKL_ARRAY_C_CONTIGUOUS = 0x1u;
constexpr std::uint32_t VKL_ARRAY_OWNDATA = 0x4u;
constexpr std::uint32_t VKL_ARRAY_WRITEABLE = 0x400u;

// Operand flag: the loop reads and writes this operand in place.
constexpr std::uint32_t VKL_OP_READWRITE = 0x10000u;
// Ufunc flag: a read-write operand may be broadcast (the loop accumulates).
constexpr std::uint32_t VKL_UFUNC_RW_BROADCAST = 0x80u;

// Per-core-dimension flag bits published in core_name_flags.
constexpr std::uint32_t VKL_CORE_DIM_FIXED = 0x1u;     // size given in the signature
constexpr std::uint32_t VKL_CORE_DIM_OPTIONAL = 0x2u;  // name ends in '?'

// ---------------------------------------------------------------------------
// Loop shapes.
struct VklUFuncObject;

// Inner loop: one base pointer per operand (inputs first), dimensions
// [N, core sizes...], steps [outer stride per operand..., core strides...].
// The args array is the loop's own copy and may be advanced.  Failures are
// reported only through the interpreter's error indicator.
typedef void (*HostLoopFn)(char **args, const vkl_intp *dimensions, const vkl_intp *steps,
                           void *data);

// Loop from a loop specification: context and auxiliary data are opaque;
// returns 0 on success.
typedef int (*HostMethodLoopFn)(void *context, char *const *args, const vkl_intp *dimensions,
                                const vkl_intp *steps, void *auxdata);

// Core-dimension hook: called with the interpreter lock held once the core
// sizes are resolved (unknown sizes are -1); may fill or check them.
// Returns 0, VKL_CORE_DIMS_ONE_THREAD to keep the call's rows on one thread
// (rows too short to gain from a split), or -1 with an error set.
typedef int (*CoreDimsHookFn)(VklUFuncObject *ufunc, vkl_intp *core_dim_sizes);
constexpr int VKL_CORE_DIMS_ONE_THREAD = 1;

// Loop specification record (ufunc table slot 43).
enum VklLoopSlotId : std::int32_t {
    VKL_LOOPSLOT_END = 0,
    VKL_LOOPSLOT_STRIDED = 5,
    VKL_LOOPSLOT_INDEXED = 9,
};

struct LoopSlot {
    std::int32_t slot;
    void *pfunc;
};

struct LoopSpec {
    const char *name;
    std::int32_t nin;
    std::int32_t nout;
    std::int32_t casting;
    std::uint32_t flags;
    PyObject **dtypes;  // nin + nout dtype class objects
    LoopSlot *slots;    // terminated by {VKL_LOOPSLOT_END, nullptr}
};

// ---------------------------------------------------------------------------
// Object layouts.  Only the leading fields are shared; the core appends its own.

struct VklDescrObject {
    PyObject_HEAD char kind;  // 'i', 'u', 'f', 'c', 'V'
    char byteorder;           // '<', '>', '=', '|'
    char reserved[2];
    std::int32_t type_num;
    vkl_intp elsize;
    vkl_intp alignment;
    PyObject *fields;  // records: tuple of (name, offset, descr); else NULL
    PyObject *dtype_class;
};

struct VklArrayObject {
    PyObject_HEAD char *data;
    int nd;
    vkl_intp *dimensions;
    vkl_intp *strides;
    PyObject *base;
    VklDescrObject *descr;
    std::uint32_t flags;
};

struct VklUFuncObject {
    PyObject_HEAD std::int32_t nin;
    std::int32_t nout;
    std::int32_t nargs;
    std::int32_t core_signature_flag;   // 1 when the ufunc has a core signature
    std::int32_t core_name_count;       // distinct core dimension names
    std::int32_t *operand_core_counts;  // nargs entries, or NULL
    std::int32_t *operand_core_names;   // name index per core dim, or NULL
    std::uint32_t *operand_flags;       // nargs entries, allocated by the core
    std::uint32_t ufunc_flag_word;
    vkl_intp *core_name_sizes;       // fixed size or -1 per name, or NULL
    std::uint32_t *core_name_flags;  // VKL_CORE_DIM_* per name, or NULL
    CoreDimsHookFn core_dims_hook;
};

// ---------------------------------------------------------------------------
// Table slots.
enum VklArrayApiSlot : int {
    ArrayApi_AbiVersion = 0,
    ArrayApi_ArrayType = 2,
    ArrayApi_DescrFromSpec = 174,
    ArrayApi_Endianness = 210,
    ArrayApi_FeatureVersion = 211,
    ArrayApi_Int32DTypeClass = 336,
    VKL_ARRAY_API_SIZE = 337,
};

enum VklUfuncApiSlot : int {
    UfuncApi_UfuncType = 0,
    UfuncApi_Create = 1,
    UfuncApi_ReplaceLoop = 30,
    UfuncApi_CreateWithSignature = 31,
    UfuncApi_RegisterRecordLoop = 41,
    UfuncApi_AddSpecLoop = 43,
    UfuncApi_SetIndexedLoop = 44,
    VKL_UFUNC_API_SIZE = 45,
};

// Function types of the callable slots.
typedef unsigned int (*ArrayApi_AbiVersionFn)(void);
typedef int (*ArrayApi_DescrFromSpecFn)(PyObject *spec, VklDescrObject **out);
typedef int (*ArrayApi_EndiannessFn)(void);
typedef int (*ArrayApi_FeatureVersionFn)(void);

typedef PyObject *(*UfuncApi_CreateFn)(HostLoopFn *funcs, void *const *data, const char *types,
                                       int ntypes, int nin, int nout, int identity,
                                       const char *name, const char *doc, int reserved);
typedef PyObject *(*UfuncApi_CreateWithSignatureFn)(HostLoopFn *funcs, void *const *data,
                                                    const char *types, int ntypes, int nin,
                                                    int nout, int identity, const char *name,
                                                    const char *doc, int reserved,
                                                    const char *signature);
typedef int (*UfuncApi_ReplaceLoopFn)(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums,
                                      HostLoopFn *oldfunc);
typedef int (*UfuncApi_RegisterRecordLoopFn)(PyObject *ufunc, VklDescrObject *record,
                                             HostLoopFn loop, VklDescrObject **operand_descrs,
                                             void *data);
typedef int (*UfuncApi_AddSpecLoopFn)(PyObject *ufunc, LoopSpec *spec);
// Gives the type row with these type numbers (one per operand) the indexed
// loop that ufunc.at runs in one call on a 1-d array.  The loop's shape is
// that of a loop specification's VKL_LOOPSLOT_INDEXED: args [target,
// indices, value], dimensions [count], steps [target stride, index stride,
// value stride (0: one value for all), target length]; it applies
// target[indices[i]] = op(target[indices[i]], value[i]) for i in order.  The
// int64 indices are as given: the core has checked them, but they may be
// the caller's memory, so the loop wraps a negative one once and skips any
// still outside [0, length).  0, or -1 with an error set.
typedef int (*UfuncApi_SetIndexedLoopFn)(PyObject *ufunc, const int *type_nums,
                                         HostMethodLoopFn indexed);

// Typed access to a table entry.  The table is passed explicitly because
// every module keeps its own pointers with internal linkage.
namespace vkl_host {

inline ArrayApi_AbiVersionFn abi_version(void *const *t) {
    return reinterpret_cast<ArrayApi_AbiVersionFn>(t[ArrayApi_AbiVersion]);
}
inline PyTypeObject *array_type(void *const *t) {
    return static_cast<PyTypeObject *>(t[ArrayApi_ArrayType]);
}
inline ArrayApi_DescrFromSpecFn descr_from_spec(void *const *t) {
    return reinterpret_cast<ArrayApi_DescrFromSpecFn>(t[ArrayApi_DescrFromSpec]);
}
inline ArrayApi_EndiannessFn endianness(void *const *t) {
    return reinterpret_cast<ArrayApi_EndiannessFn>(t[ArrayApi_Endianness]);
}
inline ArrayApi_FeatureVersionFn feature_version(void *const *t) {
    return reinterpret_cast<ArrayApi_FeatureVersionFn>(t[ArrayApi_FeatureVersion]);
}
inline PyObject *int32_dtype_class(void *const *t) {
    return static_cast<PyObject *>(t[ArrayApi_Int32DTypeClass]);
}

inline PyTypeObject *ufunc_type(void *const *t) {
    return static_cast<PyTypeObject *>(t[UfuncApi_UfuncType]);
}
inline UfuncApi_CreateFn ufunc_create(void *const *t) {
    return reinterpret_cast<UfuncApi_CreateFn>(t[UfuncApi_Create]);
}
inline UfuncApi_CreateWithSignatureFn ufunc_create_with_signature(void *const *t) {
    return reinterpret_cast<UfuncApi_CreateWithSignatureFn>(t[UfuncApi_CreateWithSignature]);
}
inline UfuncApi_ReplaceLoopFn replace_loop(void *const *t) {
    return reinterpret_cast<UfuncApi_ReplaceLoopFn>(t[UfuncApi_ReplaceLoop]);
}
inline UfuncApi_RegisterRecordLoopFn register_record_loop(void *const *t) {
    return reinterpret_cast<UfuncApi_RegisterRecordLoopFn>(t[UfuncApi_RegisterRecordLoop]);
}
inline UfuncApi_AddSpecLoopFn add_spec_loop(void *const *t) {
    return reinterpret_cast<UfuncApi_AddSpecLoopFn>(t[UfuncApi_AddSpecLoop]);
}
inline UfuncApi_SetIndexedLoopFn set_indexed_loop(void *const *t) {
    return reinterpret_cast<UfuncApi_SetIndexedLoopFn>(t[UfuncApi_SetIndexedLoop]);
}

}  // namespace vkl_host

#endif  // VKL_HOST_H
