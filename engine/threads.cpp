// engine/threads.cpp: thread-count settings, the process's pool, and the
// module functions that control them.
//
// The pool is created on the first run that splits and kept: its workers
// sleep between runs.  It is stopped (workers joined) before os.fork(), so
// the child and the parent each start a fresh one on their next split, and at
// interpreter exit, after which runs no longer split.  A pool stays in its
// slot until it is stopped, so the exit hook always finds a stop in progress
// (a fork on another thread) and waits for it.  A pool found in a child
// forked some other way is left alone: its threads did not come along.
#include "threads.h"

#include "core.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vkl_engine {
namespace threads {

namespace {

// Guarded by the interpreter lock.
int usable = 1;      // CPUs this process may use, found at load
int configured = 1;  // set_num_threads / VORKAL_NUM_THREADS / usable
// The thread Python runs signal handlers on, found at load (0: unknown); only
// there is a check for signals worth the lock it takes.
unsigned long main_thread = 0;
// Closed by the exit hook: no more splitting, and calling threads keep out of
// their own thread states (see thread_pool.h).  Constant-initialized, never
// destroyed (atomics only).
ExitGate exit_gate;

// Never destroyed: a static destructor at process exit could meet workers
// that were never stopped (a C-level exit without finalization).
std::shared_ptr<Pool> &pool_slot() {
    static auto *slot = new std::shared_ptr<Pool>();
    return *slot;
}

// A pool whose workers are not in this process (we are a forked child) can
// be neither used nor destroyed.
void abandon(std::shared_ptr<Pool> pool) {
    static_cast<void>(new std::shared_ptr<Pool>(std::move(pool)));
}

int affinity_cpus() {
    for (int n = 1024; n <= (1 << 20); n *= 2) {
        cpu_set_t *set = CPU_ALLOC(std::size_t(n));
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(std::size_t(n));
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        const int err = errno;
        CPU_FREE(set);
        if (rc == 0) return count;
        if (err != EINVAL) break;  // EINVAL: the mask needs more bits
    }
    return 0;
}

// ceil(quota / period) CPUs, or 0 for no limit.
int quota_cpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long n = (quota + period - 1) / period;
    return n > MAX_THREADS ? MAX_THREADS : int(n);
}

// The first line of a small file, or "" when it cannot be read.
std::string read_line(const std::string &path) {
    std::string line;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, f) != nullptr) line = buf;
        std::fclose(f);
    }
    return line;
}

// The smallest CPU quota of this process's cgroup and its ancestors (cgroup
// v2), or of the v1 cpu controller; 0 when there is none.
int cgroup_cpus() {
    int best = 0;
    auto take = [&best](int n) {
        if (n > 0 && (best == 0 || n < best)) best = n;
    };
    std::string rel;
    if (FILE *f = std::fopen("/proc/self/cgroup", "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, f) != nullptr) {
            if (std::strncmp(buf, "0::", 3) == 0) {
                rel = buf + 3;
                break;
            }
        }
        std::fclose(f);
    }
    while (!rel.empty() && (rel.back() == '\n' || rel.back() == '/')) rel.pop_back();
    if (!rel.empty() && rel.front() != '/') rel.clear();
    const std::string root = "/sys/fs/cgroup";
    for (std::string dir = root + rel; dir.size() >= root.size(); dir.resize(dir.rfind('/'))) {
        long long quota = 0, period = 0;
        char word[32] = {0};
        const std::string line = read_line(dir + "/cpu.max");
        if (std::sscanf(line.c_str(), "%31s %lld", word, &period) == 2 &&
            std::strcmp(word, "max") != 0) {
            quota = std::strtoll(word, nullptr, 10);
            take(quota_cpus(quota, period));
        }
        if (dir.size() == root.size()) break;
    }
    for (const char *v1 : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
        const std::string base = v1;
        const std::string q = read_line(base + "/cpu.cfs_quota_us");
        const std::string p = read_line(base + "/cpu.cfs_period_us");
        if (!q.empty() && !p.empty())
            take(quota_cpus(std::strtoll(q.c_str(), nullptr, 10),
                            std::strtoll(p.c_str(), nullptr, 10)));
    }
    return best;
}

int find_usable_cpus() {
    int n = affinity_cpus();
    if (n <= 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        n = online > 0 ? int(std::min<long>(online, MAX_THREADS)) : 1;
    }
    const int quota = cgroup_cpus();
    if (quota > 0 && quota < n) n = quota;
    return std::max(1, std::min(n, MAX_THREADS));
}

// VORKAL_NUM_THREADS, or `fallback` when it is unset or empty.  A value that
// is not a count in range warns (naming the variable) and is not used.  -1
// when the warning is an error.
int env_threads(int fallback) {
    const char *raw = std::getenv("VORKAL_NUM_THREADS");
    if (raw == nullptr) return fallback;
    const char *s = raw;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '\0') return fallback;
    char *end = nullptr;
    errno = 0;
    const long long n = std::strtoll(s, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
    // Digits past the range of long long (ERANGE, n saturated) still make a
    // number: a too-large one, or a negative one.
    const bool number =
        end != s && end != nullptr && *end == '\0' && (errno == 0 || errno == ERANGE);
    if (number && n >= 1 && n <= MAX_THREADS) return int(n);
    if (number && n > MAX_THREADS) {
        if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                             "VORKAL_NUM_THREADS=%.100s is above the limit of %d threads; "
                             "using %d",
                             raw, MAX_THREADS, MAX_THREADS) < 0)
            return -1;
        return MAX_THREADS;
    }
    if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                         "VORKAL_NUM_THREADS=%.100s is not a positive integer; using %d "
                         "thread(s), the CPUs this process may use",
                         raw, fallback) < 0)
        return -1;
    return fallback;
}

// With the lock held.  nullptr: no pool (exit has begun).
std::shared_ptr<Pool> acquire_pool() {
    if (exit_gate.closed() || Py_IsFinalizing()) return nullptr;
    std::shared_ptr<Pool> &slot = pool_slot();
    if (slot && slot->pid() != getpid()) abandon(std::move(slot));
    if (!slot) slot = std::make_shared<Pool>(PyInterpreterState_Get(), exit_gate);
    return slot;
}

// With the lock held; releases it while the workers finish.  The pool leaves
// its slot only once stopped: a concurrent stop (the exit hook while another
// thread forks) finds it there and waits for the same workers.
void stop_pool() {
    std::shared_ptr<Pool> &slot = pool_slot();
    if (!slot) return;
    if (slot->pid() != getpid()) {
        abandon(std::move(slot));
        return;
    }
    std::shared_ptr<Pool> pool = slot;
    PyThreadState *ts = PyEval_SaveThread();
    pool->stop();
    reattach(ts, exit_gate);
    if (slot == pool) slot.reset();
    // Runs that still hold the pool finish on their own threads.
}

}  // namespace

int parse_count(PyObject *arg, const char *what, bool from_cpus) {
    if (PyBool_Check(arg) || !PyIndex_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "%s: the thread count must be an integer, not %.100s", what,
                     Py_TYPE(arg)->tp_name);
        return -1;
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(arg, &overflow);
    if (n == -1 && PyErr_Occurred()) return -1;
    if (overflow == 0 && n >= 1 && n <= MAX_THREADS) return int(n);
    if (overflow == 0 && n < 0 && from_cpus) {
        if (usable + 1 + n >= 1) return int(usable + 1 + n);
        PyErr_Format(PyExc_ValueError, "%s=%S asks for fewer than one thread on %d usable CPU(s)",
                     what, arg, usable);
        return -1;
    }
    PyErr_Format(PyExc_ValueError, "%s: the thread count must be between 1 and %d%s, not %S", what,
                 MAX_THREADS, from_cpus ? " (or negative: counted back from the CPUs)" : "", arg);
    return -1;
}

namespace {

PyObject *engine_set_num_threads(PyObject *, PyObject *arg) {
    const int n = parse_count(arg, "set_num_threads", false);
    if (n < 0) return nullptr;
    configured = n;
    Py_RETURN_NONE;
}

PyObject *engine_get_num_threads(PyObject *, PyObject *) { return PyLong_FromLong(configured); }

PyObject *engine_usable_cpus(PyObject *, PyObject *) { return PyLong_FromLong(usable); }

PyObject *engine_stop_threads(PyObject *, PyObject *) {
    stop_pool();
    Py_RETURN_NONE;
}

PyObject *engine_close_threads(PyObject *, PyObject *) {
    exit_gate.close();
    stop_pool();
    Py_RETURN_NONE;
}

PyMethodDef threads_functions[] = {
    {"set_num_threads", engine_set_num_threads, METH_O,
     PyDoc_STR("set_num_threads(n, /)\n--\n\n"
               "Let large ufunc calls split their work over n threads (1 to 256), the "
               "calling thread included. Results do not depend on n.")},
    {"get_num_threads", engine_get_num_threads, METH_NOARGS,
     PyDoc_STR("get_num_threads()\n--\n\n"
               "The number of threads a large ufunc call may use: set_num_threads, else "
               "VORKAL_NUM_THREADS, else the CPUs this process may use (affinity mask and "
               "cgroup quota).")},
    {"_usable_cpus", engine_usable_cpus, METH_NOARGS,
     PyDoc_STR("_usable_cpus()\n--\n\nThe CPUs this process may use (affinity mask and cgroup "
               "quota), as found when the core was loaded.")},
    {"_stop_threads", engine_stop_threads, METH_NOARGS,
     PyDoc_STR("_stop_threads()\n--\n\nJoin the pool's workers; the next large call "
               "starts new ones (run before os.fork).")},
    {"_close_threads", engine_close_threads, METH_NOARGS,
     PyDoc_STR("_close_threads()\n--\n\nJoin the pool's workers for good (run at exit).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// Calls module.attr(*args, **kwargs-from-(key, value)) for the hooks.  0 / -1.
int register_hook(const char *module, const char *attr, PyObject *fn, const char *keyword) {
    Ref mod = Ref::steal(PyImport_ImportModule(module));
    if (!mod) return -1;
    Ref reg = Ref::steal(PyObject_GetAttrString(mod.get(), attr));
    if (!reg) return -1;
    Ref result;
    if (keyword == nullptr) {
        result = Ref::steal(PyObject_CallOneArg(reg.get(), fn));
    } else {
        Ref kwargs = Ref::steal(Py_BuildValue("{sO}", keyword, fn));
        Ref empty = Ref::steal(PyTuple_New(0));
        if (!kwargs || !empty) return -1;
        result = Ref::steal(PyObject_Call(reg.get(), empty.get(), kwargs.get()));
    }
    return result ? 0 : -1;
}

}  // namespace

void reattach(PyThreadState *ts) noexcept { reattach(ts, exit_gate); }

int configured_threads() noexcept { return configured; }

int run_chunks(ChunkFn fn, void *context, std::size_t nchunks, int width) {
    std::shared_ptr<Pool> pool = width > 1 ? acquire_pool() : nullptr;
    const bool poll = main_thread == 0 || PyThread_get_thread_ident() == main_thread;
    Job job(fn, context, nchunks, pool ? std::min(width, MAX_THREADS) - 1 : 0, poll);
    PyThreadState *ts = PyEval_SaveThread();
    if (pool)
        pool->run(job, ts);
    else
        job.work(ts, exit_gate, true);
    pool.reset();
    reattach(ts, exit_gate);
    return job.finish();
}

int threads_module_init(PyObject *module) {
    usable = find_usable_cpus();
    const int n = env_threads(usable);
    if (n < 0) return -1;
    configured = n;
    // Private but stable since 3.12; without it every thread checks.
    if (Ref thread = Ref::steal(PyImport_ImportModule("_thread"))) {
        Ref ident =
            Ref::steal(PyObject_CallMethod(thread.get(), "_get_main_thread_ident", nullptr));
        main_thread = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        main_thread = 0;
    }
    if (PyModule_AddFunctions(module, threads_functions) < 0) return -1;
    Ref stop = Ref::steal(PyObject_GetAttrString(module, "_stop_threads"));
    Ref close = Ref::steal(PyObject_GetAttrString(module, "_close_threads"));
    if (!stop || !close || register_hook("os", "register_at_fork", stop.get(), "before") < 0 ||
        register_hook("atexit", "register", close.get(), nullptr) < 0)
        return -1;
    return 0;
}

}  // namespace threads
}  // namespace vkl_engine
