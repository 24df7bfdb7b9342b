// engine/ufunc_tile.cpp: short runs of an elementwise walk fed to the loop as
// long ones.
//
// Broadcast operands can leave runs of a few elements (shapes (N, 1, 2) and
// (1, 8, 2) give runs of 2), and one loop call per run costs more than the
// work.  Here the runs of several consecutive outer iterations make one tile
// of rows.  An operand whose rows lie one step apart over the whole walk (a
// contiguous output, a scalar) is passed as it is; the others are gathered
// into a small contiguous buffer (inputs), or computed into one and scattered
// back (outputs, gathered first so that the loop starts from their current
// values, as with an unbuffered call).  A tile reads its inputs before it
// writes its outputs; the call (ufunc_call.cpp) has already separated inputs
// that share memory with an output, and plan.may_tile excludes everything
// else whose result could depend on that order.
#include "ufunc_impl.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vkl_engine {
namespace uf {

namespace {

// Runs up to this many elements are tiled.  Measured on (N, 1, n) - (1, 8, n)
// doubles against a contiguous subtraction of the same size: runs of 32 took
// 1.5 times as long untiled and 1.2 tiled; runs of 64, 1.0 untiled and 1.2
// tiled (the gather then costs more than the calls it saves).
constexpr vkl_intp TILE_MAX_RUN = 32;
// Bytes of buffers per tile (all gathered operands together): they stay in
// the first-level cache with the loop's other operands.
constexpr std::size_t TILE_BYTES = 16384;
// Rows per tile at most: longer tiles gain nothing once a call's cost is
// spread over this many.
constexpr vkl_intp TILE_MAX_ROWS = 1024;

// Element copies between a strided operand and a contiguous buffer over one
// tile: blocks of runs of elements (TileShape).  Fixed-size copies of the
// common element sizes, and of whole contiguous runs of 8, 16 or 32 bytes
// (a broadcast pair of doubles is one 16-byte move).
template <std::size_t E, bool Scatter>
void copy_fixed(char *buf, char *op, const TileShape &t, std::size_t) noexcept {
    for (vkl_intp b = 0; b < t.blocks; ++b, op += t.block_stride) {
        char *r = op;
        for (vkl_intp j = 0; j < t.runs; ++j, r += t.run_stride) {
            char *p = r;
            for (vkl_intp i = 0; i < t.n; ++i, p += t.step, buf += E) {
                if (Scatter)
                    std::memcpy(p, buf, E);
                else
                    std::memcpy(buf, p, E);
            }
        }
    }
}

template <std::size_t B, bool Scatter>
void copy_runs(char *buf, char *op, const TileShape &t, std::size_t) noexcept {
    for (vkl_intp b = 0; b < t.blocks; ++b, op += t.block_stride) {
        char *r = op;
        for (vkl_intp j = 0; j < t.runs; ++j, r += t.run_stride, buf += B) {
            if (Scatter)
                std::memcpy(r, buf, B);
            else
                std::memcpy(buf, r, B);
        }
    }
}

template <bool Scatter>
void copy_any(char *buf, char *op, const TileShape &t, std::size_t e) noexcept {
    for (vkl_intp b = 0; b < t.blocks; ++b, op += t.block_stride) {
        char *r = op;
        for (vkl_intp j = 0; j < t.runs; ++j, r += t.run_stride) {
            char *p = r;
            for (vkl_intp i = 0; i < t.n; ++i, p += t.step, buf += e) {
                if (Scatter)
                    std::memcpy(p, buf, e);
                else
                    std::memcpy(buf, p, e);
            }
        }
    }
}

template <bool Scatter>
TileCopy copy_for(std::size_t e, vkl_intp step, vkl_intp n) noexcept {
    if (step == vkl_intp(e)) {
        switch (std::size_t(n) * e) {
        case 8:
            return copy_runs<8, Scatter>;
        case 16:
            return copy_runs<16, Scatter>;
        case 32:
            return copy_runs<32, Scatter>;
        default:
            break;
        }
    }
    switch (e) {
    case 1:
        return copy_fixed<1, Scatter>;
    case 2:
        return copy_fixed<2, Scatter>;
    case 4:
        return copy_fixed<4, Scatter>;
    case 8:
        return copy_fixed<8, Scatter>;
    case 16:
        return copy_fixed<16, Scatter>;
    case 32:
        return copy_fixed<32, Scatter>;
    default:
        return copy_any<Scatter>;
    }
}

// Whether operand k's rows lie `step` apart over the whole walk: every outer
// stride is the step times the rows below it.
bool flat_operand(const Walk &w, std::size_t k) noexcept {
    const std::size_t nop = std::size_t(w.nop());
    vkl_intp expect;
    if (__builtin_mul_overflow(w.steps()[k], w.inner(), &expect)) return false;
    for (int d = w.outer_nd() - 1; d >= 0; --d) {
        if (w.outer_strides()[std::size_t(d) * nop + k] != expect) return false;
        if (__builtin_mul_overflow(expect, w.outer_dims()[d], &expect)) return false;
    }
    return true;
}

// Whether no two elements of an operand share memory (a sufficient test:
// each stride, by size, clears the span of all smaller ones).
bool no_self_overlap(const Walk &w, std::size_t k, vkl_intp elsize) noexcept {
    const std::size_t nop = std::size_t(w.nop());
    SmallVec<std::pair<vkl_intp, vkl_intp>, 8> axes;  // (|stride|, extent)
    const vkl_intp step = w.steps()[k];
    axes.push_back({step < 0 ? -step : step, w.inner()});
    for (int d = 0; d < w.outer_nd(); ++d) {
        const vkl_intp s = w.outer_strides()[std::size_t(d) * nop + k];
        axes.push_back({s < 0 ? -s : s, w.outer_dims()[d]});
    }
    std::sort(axes.begin(), axes.end());
    vkl_intp span = elsize;  // bytes covered by the smaller axes
    for (const auto &[stride, extent] : axes) {
        if (extent <= 1) continue;
        if (stride < span) return false;
        vkl_intp more;
        if (__builtin_mul_overflow(stride, extent - 1, &more) ||
            __builtin_add_overflow(span, more, &span))
            return false;
    }
    return true;
}

}  // namespace

bool shape_may_tile(const vkl_intp *shape, int nd) noexcept {
    // A run is at least as long as the last axis longer than 1, and there
    // must be another such axis outside it.
    int d = nd - 1;
    while (d >= 0 && shape[d] == 1) --d;
    if (d < 1 || shape[d] > TILE_MAX_RUN) return false;
    for (int e = 0; e < d; ++e)
        if (shape[e] > 1) return true;
    return false;
}

TiledWalk::TiledWalk(const Walk &walk, const LoopPlan &plan) : walk_(walk) {
    const std::size_t nop = std::size_t(walk.nop());
    const vkl_intp inner = walk.inner();
    if (!plan.may_tile || plan.elsizes.size() != nop || inner <= 0 || inner > TILE_MAX_RUN ||
        walk.outer_count() < 2 || walk.outer_nd() < 1 ||
        __builtin_mul_overflow(walk.outer_count(), inner, &rows_))
        return;
    const int nin = plan.nin;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < nop; ++k) {
        Operand op;
        op.elsize = plan.elsizes[k];
        op.output = int(k) >= nin;
        op.buffered = !flat_operand(walk, k);
        if (op.buffered) {
            if (op.elsize <= 0) return;
            if (op.output && !no_self_overlap(walk, k, op.elsize)) return;
            op.gather = copy_for<false>(std::size_t(op.elsize), walk.steps()[k], inner);
            op.scatter = copy_for<true>(std::size_t(op.elsize), walk.steps()[k], inner);
            bytes += std::size_t(op.elsize);
        }
        ops_.push_back(op);
    }
    if (bytes == 0) return;
    const vkl_intp rows = std::min<vkl_intp>(TILE_MAX_ROWS, vkl_intp(TILE_BYTES / bytes));
    // Whole blocks (every run of the innermost outer axis) when two fit in a
    // tile, so that a tile's gather depends on its start alone; else runs.
    const int last = walk.outer_nd() - 1;
    const vkl_intp block = walk.outer_dims()[last] * inner;
    if (last >= 1 && block <= rows / 2) {
        by_blocks_ = true;
        per_tile_ = rows / block;
    } else {
        per_tile_ = rows / inner;
        if (per_tile_ < 2) return;
    }
    std::size_t at = 0;
    for (Operand &op : ops_) {
        if (!op.buffered) continue;
        op.offset = at;
        at += (std::size_t(rows * op.elsize) + 63) & ~std::size_t{63};
    }
    if (at > SCRATCH_BYTES) return;
    active_ = true;
}

void TiledWalk::seek(Cursor &c, vkl_intp outer) const noexcept {
    const std::size_t nop = std::size_t(walk_.nop());
    std::copy(walk_.bases(), walk_.bases() + nop, c.at);
    for (int d = walk_.outer_nd() - 1; d >= 0; --d) {
        const vkl_intp n = walk_.outer_dims()[d];
        c.idx[d] = outer % n;
        outer /= n;
        const vkl_intp *sd = walk_.outer_strides() + std::size_t(d) * nop;
        for (std::size_t k = 0; k < nop; ++k) c.at[k] += c.idx[d] * sd[k];
    }
}

// `count` steps ahead along outer axis `d` (never past its end), carrying
// into the axes above.
void TiledWalk::advance(Cursor &c, int d, vkl_intp count) const noexcept {
    const std::size_t nop = std::size_t(walk_.nop());
    const vkl_intp *sd = walk_.outer_strides() + std::size_t(d) * nop;
    for (std::size_t k = 0; k < nop; ++k) c.at[k] += count * sd[k];
    c.idx[d] += count;
    if (c.idx[d] < walk_.outer_dims()[d]) return;
    for (std::size_t k = 0; k < nop; ++k) c.at[k] -= c.idx[d] * sd[k];
    c.idx[d] = 0;
    for (--d; d >= 0; --d) {
        sd = walk_.outer_strides() + std::size_t(d) * nop;
        if (++c.idx[d] < walk_.outer_dims()[d]) {
            for (std::size_t k = 0; k < nop; ++k) c.at[k] += sd[k];
            return;
        }
        for (std::size_t k = 0; k < nop; ++k) c.at[k] -= (c.idx[d] - 1) * sd[k];
        c.idx[d] = 0;
    }
}

int TiledWalk::run_part(const LoopTarget &target, const Cursor &c, vkl_intp from,
                        vkl_intp to) const noexcept {
    const std::size_t nop = std::size_t(walk_.nop());
    char *args[WALK_MAX_OPERANDS];
    const vkl_intp *step = walk_.steps();
    for (std::size_t k = 0; k < nop; ++k) args[k] = c.at[k] + from * step[k];
    const vkl_intp dims[1] = {to - from};
    return target.call(args, dims, step);
}

int TiledWalk::run(const LoopTarget &target, vkl_intp begin, vkl_intp end) const noexcept {
    const std::size_t nop = std::size_t(walk_.nop());
    const vkl_intp inner = walk_.inner();
    const int last = walk_.outer_nd() - 1;
    const vkl_intp n1 = walk_.outer_dims()[last];
    const vkl_intp *step = walk_.steps();
    const vkl_intp *s1 = walk_.outer_strides() + std::size_t(last) * nop;
    const vkl_intp *s2 = by_blocks_ ? s1 - nop : s1;
    Scratch scratch;
    vkl_intp steps[WALK_MAX_OPERANDS];
    char *args[WALK_MAX_OPERANDS];
    // What each input's buffer holds: a tile's gather depends on its start
    // and shape alone, so a broadcast input repeats it only when they change.
    char *held_at[WALK_MAX_OPERANDS];
    vkl_intp held_count[WALK_MAX_OPERANDS];
    for (std::size_t k = 0; k < nop; ++k) {
        steps[k] = ops_[k].buffered ? ops_[k].elsize : step[k];
        held_at[k] = nullptr;
        held_count[k] = 0;
    }
    Cursor c;
    vkl_intp row = begin;
    seek(c, row / inner);
    while (row < end) {
        const vkl_intp item = row % inner;
        vkl_intp count = 0;  // blocks or runs in this tile; 0: one run alone
        if (item == 0) {
            if (by_blocks_) {
                if (c.idx[last] == 0)
                    count = std::min({per_tile_, walk_.outer_dims()[last - 1] - c.idx[last - 1],
                                      (end - row) / (n1 * inner)});
            } else {
                count = std::min({per_tile_, n1 - c.idx[last], (end - row) / inner});
            }
        }
        if (count < (by_blocks_ ? 1 : 2)) {
            const vkl_intp to = std::min(inner, item + (end - row));
            if (int rc = run_part(target, c, item, to)) return rc;
            row += to - item;
            if (to == inner) advance(c, last, 1);
            continue;
        }
        TileShape t;
        t.n = inner;
        t.blocks = by_blocks_ ? count : 1;
        t.runs = by_blocks_ ? n1 : count;
        for (std::size_t k = 0; k < nop; ++k) {
            const Operand &op = ops_[k];
            if (!op.buffered) {
                args[k] = c.at[k];
                continue;
            }
            args[k] = scratch.bytes + op.offset;
            if (!op.output && held_at[k] == c.at[k] && held_count[k] == count) continue;
            t.step = step[k];
            t.run_stride = s1[k];
            t.block_stride = s2[k];
            op.gather(args[k], c.at[k], t, std::size_t(op.elsize));
            held_at[k] = c.at[k];
            held_count[k] = count;
        }
        const vkl_intp rows = t.blocks * t.runs * inner;
        const vkl_intp dims[1] = {rows};
        if (int rc = target.call(args, dims, steps)) return rc;
        for (std::size_t k = 0; k < nop; ++k) {
            const Operand &op = ops_[k];
            if (!op.buffered || !op.output) continue;
            t.step = step[k];
            t.run_stride = s1[k];
            t.block_stride = s2[k];
            op.scatter(args[k], c.at[k], t, std::size_t(op.elsize));
        }
        row += rows;
        advance(c, by_blocks_ ? last - 1 : last, count);
    }
    return 0;
}

}  // namespace uf
}  // namespace vkl_engine
