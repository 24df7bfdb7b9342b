// engine/ufunc_split.cpp: splitting one loop run into chunks of rows that
// run on several threads (threads.h), and deciding whether a run may split.
//
// A run splits only when it is large and every row writes memory that no
// other row touches; a long one is cut into chunks on one thread too, so that
// Ctrl-C can stop it between them.  A failing chunk keeps later chunks from starting; the
// error of the lowest failing chunk is raised.
#include "ufunc_impl.h"

#include "array_internal.h"
#include "threads.h"
#include "vkl_run_info.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vkl_engine {
namespace uf {

namespace {

// Split runs only when they are at least this big, in bytes touched (rows
// times the bytes of every operand's core): 1 MiB is ~120 us of FFT work
// (32 rows of 1024 complex doubles) or ~40 us of an element-wise double
// loop on the 2-core machine this was measured on.  There a split run of
// that size took as long as the one-thread run (add 44000 rows: 42 us both
// ways; the FFT: 127 us both ways): waking a worker and joining it is
// covered from this size on.  Gains above it need a free second core.
constexpr vkl_intp SPLIT_MIN_BYTES = vkl_intp{1} << 20;
// Chunks per thread, each of at least SPLIT_MIN_BYTES / CHUNKS_PER_THREAD:
// threads claim chunks as they come free, so a thread that the system
// delays (other processes, a slow wake-up) leaves its share to the others.
constexpr vkl_intp CHUNKS_PER_THREAD = 4;
// Chunk starts fall on multiples of this many rows of a run, so that loops
// which batch rows (the FFT loops take them in vector-width groups from the
// start of a call) treat every row as a one-thread run does.
constexpr vkl_intp SPLIT_ROW_ALIGN = 8;
// Chunks carry at most this many bytes touched (about 0.4 ms of a
// memory-bound loop, tens of ms of the slowest special functions), so that a
// run on any number of threads, one included, stops soon after Ctrl-C
// (thread_pool.h): the caller checks for signals between its chunks.
constexpr vkl_intp CHUNK_MAX_BYTES = vkl_intp{4} << 20;
// Bounds the chunk table of a huge run; chunks of runs beyond 256 GiB touched
// grow past CHUNK_MAX_BYTES.
constexpr vkl_intp MAX_CHUNKS = vkl_intp{1} << 16;

// Whether this thread runs rows of a divisible run (run_info.h's question).
thread_local bool in_divisible_run = false;
// Whether this thread runs rows of a run that writes enough to stream.
thread_local bool in_stream_run = false;

// One walk's rows split into chunks.  Row r is item r % inner of run
// r / inner; chunk c covers rows [bounds[c], bounds[c + 1]).  Each chunk
// calls the loop with its own args, dimensions and steps.
struct SplitRun {
    const Walk *walk;
    const TiledWalk *tiles;
    const LoopTarget *target;
    const SmallVec<vkl_intp> *dimensions;  // of a whole run
    const SmallVec<vkl_intp, 16> *steps;
    bool stream;  // of the calling thread, passed on to every chunk
    std::vector<vkl_intp> bounds;
    std::vector<vkl_intp> scratch;  // per chunk: dimensions, then steps

    // Chunk boundaries for `width` threads; false when the walk is too
    // small to gain from splitting.
    bool plan_chunks(int width, vkl_intp row_bytes) {
        if (!walk_divisible(*walk)) return false;
        const vkl_intp inner = walk->inner();
        const vkl_intp total = walk->outer_count() * inner;
        vkl_intp bytes;
        if (__builtin_mul_overflow(total, row_bytes, &bytes))
            bytes = std::numeric_limits<vkl_intp>::max();
        if (bytes < SPLIT_MIN_BYTES) return false;
        const vkl_intp wanted = std::max(width > 1 ? vkl_intp(width) * CHUNKS_PER_THREAD : 1,
                                         std::min(bytes / CHUNK_MAX_BYTES + 1, MAX_CHUNKS));
        const vkl_intp n = std::min(
            {wanted, total / SPLIT_ROW_ALIGN, bytes / (SPLIT_MIN_BYTES / CHUNKS_PER_THREAD)});
        // The last start a chunk may have inside a run and still give that
        // run's piece SPLIT_ROW_ALIGN rows: a short piece at the end of a run
        // would take another path in a batching loop.
        const vkl_intp last_start =
            inner >= SPLIT_ROW_ALIGN ? (inner - SPLIT_ROW_ALIGN) / SPLIT_ROW_ALIGN * SPLIT_ROW_ALIGN
                                     : 0;
        bounds.assign(1, 0);
        for (vkl_intp i = 1; i < n; ++i) {
            // total * i / n without overflow (n is at most MAX_CHUNKS).
            const vkl_intp ideal = total / n * i + total % n * i / n;
            const vkl_intp j =
                std::min(ideal % inner / SPLIT_ROW_ALIGN * SPLIT_ROW_ALIGN, last_start);
            const vkl_intp b = ideal / inner * inner + j;
            if (b > bounds.back() && b < total) bounds.push_back(b);
        }
        bounds.push_back(total);
        if (bounds.size() < 3) return false;
        scratch.resize((bounds.size() - 1) * (dimensions->size() + steps->size()));
        return true;
    }

    static int chunk(void *self, std::size_t c) noexcept {
        return static_cast<SplitRun *>(self)->run_chunk(c);
    }

    int run_chunk(std::size_t c) noexcept {
        const DivisibleRunScope divisible(true);
        const StreamRunScope streaming(stream);
        const std::size_t nop = std::size_t(walk->nop());
        vkl_intp *dims = &scratch[c * (dimensions->size() + steps->size())];
        vkl_intp *st = dims + dimensions->size();
        std::copy(dimensions->begin(), dimensions->end(), dims);
        std::copy(steps->begin(), steps->end(), st);
        const vkl_intp inner = walk->inner(), begin = bounds[c], end = bounds[c + 1];
        if (tiles->active()) return tiles->run(*target, begin, end);
        const vkl_intp first = begin / inner, last = (end - 1) / inner;
        vkl_intp run = first;
        return walk->run(first, last + 1, [&](char **args, vkl_intp) noexcept {
            const vkl_intp from = run == first ? begin - first * inner : 0;
            const vkl_intp to = run == last ? end - last * inner : inner;
            ++run;
            for (std::size_t k = 0; k < nop; ++k) args[k] += from * st[k];
            dims[0] = to - from;
            return target->call(args, dims, st);
        });
    }
};

}  // namespace

DivisibleRunScope::DivisibleRunScope(bool divisible) noexcept : saved_(in_divisible_run) {
    in_divisible_run = divisible;
}
DivisibleRunScope::~DivisibleRunScope() { in_divisible_run = saved_; }

int divisible_run() noexcept { return in_divisible_run ? 1 : 0; }

StreamRunScope::StreamRunScope(bool stream) noexcept : saved_(in_stream_run) {
    in_stream_run = stream;
}
StreamRunScope::~StreamRunScope() { in_stream_run = saved_; }

int stream_results() noexcept { return in_stream_run ? 1 : 0; }

bool plan_streams(const LoopPlan &plan) noexcept {
    // at() runs one element per call; a plan without element sizes is not
    // an element-wise call's.
    if (!plan.repeat_bases.empty() || plan.elsizes.size() != std::size_t(plan.nop)) return false;
    vkl_intp bytes = 0;
    for (int k = plan.nin; k < plan.nop; ++k) bytes += plan.elsizes[std::size_t(k)];
    for (vkl_intp d : plan.shape)
        if (__builtin_mul_overflow(bytes, d, &bytes)) return true;
    return bytes >= VKL_STREAM_MIN_BYTES;
}

bool walk_divisible(const Walk &walk) noexcept {
    const vkl_intp inner = walk.inner();
    vkl_intp total;
    return inner > 0 && !__builtin_mul_overflow(walk.outer_count(), inner, &total) &&
           total >= 2 * SPLIT_ROW_ALIGN;
}

bool plan_may_split(const UFuncObject *uf, VklArrayObject *const *arrays, const LoopPlan &plan) {
    // Whether the run reaches the size from which it is split at all; the
    // checks below are skipped for the many small runs.
    vkl_intp bytes = plan.row_bytes;
    bool big = false;
    for (vkl_intp d : plan.shape)
        if (__builtin_mul_overflow(bytes, d, &bytes)) big = true;
    if (!big && bytes < SPLIT_MIN_BYTES) return false;
    return plan_rows_independent(uf, arrays, plan);
}

bool plan_rows_independent(const UFuncObject *uf, VklArrayObject *const *arrays,
                           const LoopPlan &plan) {
    // Every row must write memory that no other row touches.  Not so with an
    // accumulating operand (read and written, or written with stride 0 along
    // a loop dimension), nor with outputs that overlap each other or an input
    // they are not exactly (the one definition of overlap:
    // array_overlap.cpp).
    const int nin = uf->head.nin, nargs = uf->head.nargs;
    const std::size_t nop = std::size_t(nargs);
    for (int k = 0; k < nargs; ++k)
        if (is_rw(uf, k)) return false;
    for (int k = nin; k < nargs; ++k) {
        const VklArrayObject *out = arrays[k];
        if (array_size(out) == 0) continue;  // writes nothing
        for (std::size_t d = 0; d < plan.shape.size(); ++d)
            if (plan.shape[d] > 1 && plan.strides[d * nop + std::size_t(k)] == 0) return false;
        for (int i = 0; i < k; ++i)
            if (arrays_overlap(arrays[i], out) && (i >= nin || !arrays_identical(arrays[i], out)))
                return false;
    }
    return true;
}

bool run_split(const Walk &walk, const TiledWalk &tiles, const LoopTarget &target,
               const SmallVec<vkl_intp> &dimensions, const SmallVec<vkl_intp, 16> &steps, int width,
               vkl_intp row_bytes, int *status) {
    SplitRun split{&walk, &tiles, &target, &dimensions, &steps, in_stream_run != 0, {}, {}};
    if (!split.plan_chunks(width, row_bytes)) return false;
    *status = threads::run_chunks(&SplitRun::chunk, &split, split.bounds.size() - 1, width);
    return true;
}

}  // namespace uf
}  // namespace vkl_engine
