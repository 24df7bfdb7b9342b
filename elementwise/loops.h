// elementwise/loops.h: the inner loops every elementwise ufunc is made of,
// and the tables that register them.
//
// An operation is a struct with the element types `in` (every input) and
// `out`, and either
//   static out f(in...)                      one element at a time, or
//   static void block(out *o, vkl_intp n, const in *...a)
//                                             a contiguous block at a time
// (vector math libraries work on whole vectors), and optionally
//   static bool scalar_rhs(out *o, vkl_intp n, const in *a, in b)
//                                             a contiguous block against one
//                                             second operand; false: not handled
// (pow by 2 is a product).  The loops give element
// operations contiguous fast paths the compiler vectorises, and give block
// operations contiguous blocks: strided operands are gathered into a small
// buffer first, so an element's result never depends on its neighbours or
// on the layout of the operands.
//
// The core calls the loops with aligned data and without partial overlap:
// an output is either disjoint from an input or is that input exactly.
#ifndef VKL_ELEMENTWISE_LOOPS_H
#define VKL_ELEMENTWISE_LOOPS_H

#include "element_types.h"
#include "stream_store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vkl_elementwise {

// One ufunc as the module registers it.
struct UfuncDef {
    const char *name;
    const char *doc;
    int nin;
    int ntypes;
    const char *types;  // ntypes rows of nin + 1 type numbers
    const HostLoopFn *funcs;
    int identity;  // the ufunc table's identity code: -1 none, 0 zero, 1 one
    // Per row, the indexed loop ufunc.at runs, or null (a row whose result
    // type differs from its inputs'); null for a ufunc without them.
    const HostMethodLoopFn *indexed;
};

// Internal linkage: each build of a table file keeps its own instances.
namespace {

template <class Op, class = void>
struct has_block : std::false_type {};
template <class Op>
struct has_block<Op, std::void_t<decltype(&Op::block)>> : std::true_type {};

template <class Op, class = void>
struct has_scalar_rhs : std::false_type {};
template <class Op>
struct has_scalar_rhs<Op, std::void_t<decltype(&Op::scalar_rhs)>> : std::true_type {};

// Elements gathered per block of a strided call: big enough that the gather
// costs little beside a transcendental, small enough for the stack.
constexpr vkl_intp gather_elements = 256;

template <class T>
inline T *at(char *p, vkl_intp i, vkl_intp step) {
    return reinterpret_cast<T *>(p + i * step);
}

template <class Op>
void unary_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using In = typename Op::in;
    using Out = typename Op::out;
    const vkl_intp n = dimensions[0];
    char *ip = args[0], *op = args[1];
    const vkl_intp is = steps[0], os = steps[1];
    const bool contiguous = is == vkl_intp(sizeof(In)) && os == vkl_intp(sizeof(Out));
    if constexpr (has_block<Op>::value) {
        if (contiguous) {
            Op::block(reinterpret_cast<Out *>(op), n, reinterpret_cast<const In *>(ip));
            return;
        }
        In a[gather_elements];
        Out o[gather_elements];
        for (vkl_intp start = 0; start < n; start += gather_elements) {
            const vkl_intp m = n - start < gather_elements ? n - start : gather_elements;
            for (vkl_intp i = 0; i < m; ++i) a[i] = *at<In>(ip, start + i, is);
            Op::block(o, m, a);
            for (vkl_intp i = 0; i < m; ++i) *at<Out>(op, start + i, os) = o[i];
        }
    } else {
        if (contiguous) {
            const In *a = reinterpret_cast<const In *>(ip);
            Out *o = reinterpret_cast<Out *>(op);
            if (stream_wanted(n * vkl_intp(sizeof(Out))))
                return stream_results(o, n, [a](vkl_intp i) { return Op::f(a[i]); });
            for (vkl_intp i = 0; i < n; ++i) o[i] = Op::f(a[i]);
            return;
        }
        for (vkl_intp i = 0; i < n; ++i) *at<Out>(op, i, os) = Op::f(*at<In>(ip, i, is));
    }
}

template <class Op>
void binary_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using In = typename Op::in;
    using Out = typename Op::out;
    constexpr vkl_intp isz = sizeof(In), osz = sizeof(Out);
    const vkl_intp n = dimensions[0];
    char *ap = args[0], *bp = args[1], *op = args[2];
    const vkl_intp as = steps[0], bs = steps[1], os = steps[2];
    if constexpr (has_scalar_rhs<Op>::value) {
        if (as == isz && bs == 0 && os == osz &&
            Op::scalar_rhs(reinterpret_cast<Out *>(op), n, reinterpret_cast<const In *>(ap),
                           *reinterpret_cast<const In *>(bp)))
            return;
    }
    if constexpr (has_block<Op>::value) {
        if (as == isz && bs == isz && os == osz) {
            Op::block(reinterpret_cast<Out *>(op), n, reinterpret_cast<const In *>(ap),
                      reinterpret_cast<const In *>(bp));
            return;
        }
        In a[gather_elements], b[gather_elements];
        Out o[gather_elements];
        for (vkl_intp start = 0; start < n; start += gather_elements) {
            const vkl_intp m = n - start < gather_elements ? n - start : gather_elements;
            for (vkl_intp i = 0; i < m; ++i) {
                a[i] = *at<In>(ap, start + i, as);
                b[i] = *at<In>(bp, start + i, bs);
            }
            Op::block(o, m, a, b);
            for (vkl_intp i = 0; i < m; ++i) *at<Out>(op, start + i, os) = o[i];
        }
    } else {
        Out *o = reinterpret_cast<Out *>(op);
        const In *a = reinterpret_cast<const In *>(ap);
        const In *b = reinterpret_cast<const In *>(bp);
        if (os == osz) {
            // The three shapes of a broadcast call, each a loop the compiler
            // vectorises; the scalar is read once, before any write.
            if (as == isz && bs == isz) {
                if (stream_wanted(n * osz))
                    return stream_results(o, n, [a, b](vkl_intp i) { return Op::f(a[i], b[i]); });
                for (vkl_intp i = 0; i < n; ++i) o[i] = Op::f(a[i], b[i]);
                return;
            }
            if (as == 0 && bs == isz) {
                const In s = *a;
                if (stream_wanted(n * osz))
                    return stream_results(o, n, [s, b](vkl_intp i) { return Op::f(s, b[i]); });
                for (vkl_intp i = 0; i < n; ++i) o[i] = Op::f(s, b[i]);
                return;
            }
            if (as == isz && bs == 0) {
                const In s = *b;
                if (stream_wanted(n * osz))
                    return stream_results(o, n, [a, s](vkl_intp i) { return Op::f(a[i], s); });
                for (vkl_intp i = 0; i < n; ++i) o[i] = Op::f(a[i], s);
                return;
            }
        }
        for (vkl_intp i = 0; i < n; ++i)
            *at<Out>(op, i, os) = Op::f(*at<In>(ap, i, as), *at<In>(bp, i, bs));
    }
}

template <class Op>
void ternary_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    using In = typename Op::in;
    using Out = typename Op::out;
    const vkl_intp n = dimensions[0];
    constexpr vkl_intp isz = sizeof(In), osz = sizeof(Out);
    if (steps[0] == isz && steps[1] == 0 && steps[2] == 0 && steps[3] == osz) {
        const In *a = reinterpret_cast<const In *>(args[0]);
        const In lo = *reinterpret_cast<const In *>(args[1]);
        const In hi = *reinterpret_cast<const In *>(args[2]);
        Out *o = reinterpret_cast<Out *>(args[3]);
        for (vkl_intp i = 0; i < n; ++i) o[i] = Op::f(a[i], lo, hi);
        return;
    }
    for (vkl_intp i = 0; i < n; ++i)
        *at<Out>(args[3], i, steps[3]) =
            Op::f(*at<In>(args[0], i, steps[0]), *at<In>(args[1], i, steps[1]),
                  *at<In>(args[2], i, steps[2]));
}

// The indexed loop of at(): target[k] = op(target[k](, value[i])) for the
// index k of every i in order, one element at a time, so a repeated index
// sees its earlier updates.  Steps as slot 44 gives them (vkl_host.h): the
// indices may be the caller's memory, which another thread may write after
// the core checked it, so the loop wraps a negative index once and skips an
// index still outside the target.
template <int NIN, class Op>
int indexed_loop(void *, char *const *args, const vkl_intp *dimensions, const vkl_intp *steps,
                 void *) {
    using T = typename Op::in;
    static_assert(std::is_same_v<T, typename Op::out> && !has_block<Op>::value,
                  "an indexed loop updates elements of one type one at a time");
    char *const target = args[0];
    const char *const idx = args[1];
    const char *const vp = NIN == 2 ? args[2] : nullptr;
    const vkl_intp n = dimensions[0], ts = steps[0], is = steps[1], vs = steps[2];
    const std::uint64_t len = std::uint64_t(steps[3]);
    // The everyday shapes (contiguous indices and target, one value or a
    // contiguous run of them) are loops of their own; `value(i)` is the
    // value for index i, `element(k)` the target's element k.
    auto run = [&](auto index, auto element, auto value) {
        for (vkl_intp i = 0; i < n; ++i) {
            std::uint64_t k = std::uint64_t(index(i));
            if (k >= len) {
                k += len;  // a negative index wraps once
                if (k >= len) continue;
            }
            T *t = element(vkl_intp(k));
            if constexpr (NIN == 1)
                *t = Op::f(*t);
            else
                *t = Op::f(*t, value(i));
        }
    };
    constexpr vkl_intp isz = sizeof(std::int64_t), tsz = sizeof(T);
    if (is == isz && ts == tsz) {
        const std::int64_t *ix = reinterpret_cast<const std::int64_t *>(idx);
        T *tt = reinterpret_cast<T *>(target);
        auto index = [ix](vkl_intp i) { return ix[i]; };
        auto element = [tt](vkl_intp k) { return tt + k; };
        if (NIN == 1 || vs == 0) {
            // One value for every index, read once (the core copied a value
            // that shares memory with the target).
            const T v = NIN == 2 ? *reinterpret_cast<const T *>(vp) : T{};
            run(index, element, [v](vkl_intp) { return v; });
        } else if (vs == tsz) {
            const T *vv = reinterpret_cast<const T *>(vp);
            run(index, element, [vv](vkl_intp i) { return vv[i]; });
        } else {
            run(index, element,
                [vp, vs](vkl_intp i) { return *reinterpret_cast<const T *>(vp + i * vs); });
        }
        return 0;
    }
    run([idx, is](vkl_intp i) { return *reinterpret_cast<const std::int64_t *>(idx + i * is); },
        [target, ts](vkl_intp k) { return reinterpret_cast<T *>(target + k * ts); },
        [vp, vs](vkl_intp i) { return *reinterpret_cast<const T *>(vp + i * vs); });
    return 0;
}

// The indexed loop of a row, or null when its result has another type.
template <int NIN, class Op>
constexpr HostMethodLoopFn indexed_of() {
    if constexpr (NIN <= 2 && std::is_same_v<typename Op::in, typename Op::out> &&
                  !has_block<Op>::value)
        return indexed_loop<NIN, Op>;
    else
        return nullptr;
}

template <int NIN, class Op>
constexpr HostLoopFn loop_of() {
    static_assert(NIN >= 1 && NIN <= 3, "elementwise loops take one to three inputs");
    if constexpr (NIN == 1)
        return unary_loop<Op>;
    else if constexpr (NIN == 2)
        return binary_loop<Op>;
    else
        return ternary_loop<Op>;
}

// The rows of one ufunc, one per operation, in registration order.  Every
// input of a row has the operation's `in` type.
template <int NIN, class... Ops>
struct Rows {
    static constexpr int nin = NIN;
    static constexpr int count = sizeof...(Ops);
    static constexpr std::array<char, (NIN + 1) * sizeof...(Ops)> make_types() {
        std::array<char, (NIN + 1) * sizeof...(Ops)> t{};
        const char ins[] = {type_num<typename Ops::in>...};
        const char outs[] = {type_num<typename Ops::out>...};
        for (std::size_t r = 0; r < sizeof...(Ops); ++r) {
            for (int k = 0; k < NIN; ++k) t[r * (NIN + 1) + std::size_t(k)] = ins[r];
            t[r * (NIN + 1) + NIN] = outs[r];
        }
        return t;
    }
    static constexpr std::array<char, (NIN + 1) * sizeof...(Ops)> types = make_types();
    static constexpr HostLoopFn funcs[] = {loop_of<NIN, Ops>()...};
    // Compiled only for the ufuncs that ask for them (define).
    static constexpr HostMethodLoopFn indexed[] = {indexed_of<NIN, Ops>()...};
};

// A storage float's row of an operation: the float32 operation on the
// widened elements, its float results rounded back (other results, such as
// bool, as they are).  Conversions are exact one way and round once the
// other, so the result is the float32 result correctly rounded.
template <class Op, class T>
struct WidenedTypes {
    using in = T;
    using out = std::conditional_t<std::is_same_v<typename Op::out, float>, T, typename Op::out>;
};
template <int NIN, class Op, class T, bool Block = has_block<Op>::value>
struct Widened : WidenedTypes<Op, T> {
    using out = typename WidenedTypes<Op, T>::out;
    template <class... A>
    static out f(A... a) {
        return out(Op::f(float(a)...));
    }
};
template <class Op, class T>
struct Widened<1, Op, T, true> : WidenedTypes<Op, T> {
    using out = typename WidenedTypes<Op, T>::out;
    static void block(out *o, vkl_intp n, const T *a) {
        float fa[gather_elements];
        typename Op::out fo[gather_elements];
        for (vkl_intp start = 0; start < n; start += gather_elements) {
            const vkl_intp m = n - start < gather_elements ? n - start : gather_elements;
            for (vkl_intp i = 0; i < m; ++i) fa[i] = a[start + i];
            Op::block(fo, m, fa);
            for (vkl_intp i = 0; i < m; ++i) o[start + i] = out(fo[i]);
        }
    }
};
template <class Op, class T>
struct Widened<2, Op, T, true> : WidenedTypes<Op, T> {
    using out = typename WidenedTypes<Op, T>::out;
    static void block(out *o, vkl_intp n, const T *a, const T *b) {
        float fa[gather_elements], fb[gather_elements];
        typename Op::out fo[gather_elements];
        for (vkl_intp start = 0; start < n; start += gather_elements) {
            const vkl_intp m = n - start < gather_elements ? n - start : gather_elements;
            for (vkl_intp i = 0; i < m; ++i) fa[i] = a[start + i], fb[i] = b[start + i];
            Op::block(fo, m, fa, fb);
            for (vkl_intp i = 0; i < m; ++i) o[start + i] = out(fo[i]);
        }
    }
};

// The operation a row of element type T runs: Op<T>, or for a storage float
// the widened float32 operation unless Op computes on it itself.
template <int NIN, template <class> class Op, class T>
using lifted = std::conditional_t<vkl_types::is_storage_float_v<T> && !computes_storage<Op>::value,
                                  Widened<NIN, Op<float>, T>, Op<T>>;

// The rows of one operation template over element type lists (of
// element_types.h), joined in order.
template <int NIN, template <class> class Op, class L>
struct RowsOf;
template <int NIN, template <class> class Op, class... Ts>
struct RowsOf<NIN, Op, List<Ts...>> {
    using type = Rows<NIN, lifted<NIN, Op, Ts>...>;
};
template <template <class> class Op, class... Ls>
using Unary = typename RowsOf<1, Op, vkl_types::join<Ls...>>::type;
template <template <class> class Op, class... Ls>
using Binary = typename RowsOf<2, Op, vkl_types::join<Ls...>>::type;
template <template <class> class Op, class... Ls>
using Ternary = typename RowsOf<3, Op, vkl_types::join<Ls...>>::type;

// What define gives a ufunc besides its rows.
enum class At {
    per_index,  // at() runs the strided loop once per index
    indexed,    // at() on a 1-d array runs each row's indexed loop, one call
};

template <class R, At at_loops = At::per_index>
constexpr UfuncDef define(const char *name, const char *doc, int identity = -1) {
    const HostMethodLoopFn *indexed = nullptr;
    if constexpr (at_loops == At::indexed) indexed = R::indexed;
    return UfuncDef{name, doc, R::nin, R::count, R::types.data(), R::funcs, identity, indexed};
}

}  // namespace
}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_LOOPS_H
