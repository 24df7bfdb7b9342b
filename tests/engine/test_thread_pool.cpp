// tests/engine/test_thread_pool.cpp: the worker pool inside an embedded
// interpreter: every chunk runs once, the lowest failure wins, errors set on
// workers arrive, stops from several threads, and the exit gate.  Built for
// the ThreadSanitizer run as well as the plain one.
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using vkl_engine::threads::ExitGate;
using vkl_engine::threads::Job;
using vkl_engine::threads::Pool;

// The embedded interpreter; the test thread holds its lock between tests.
class Interpreter : public ::testing::Environment {
public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};
const auto *const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// The pending error as "Type: message", cleared; "" when none is pending.
std::string take_error() {
    PyObject *exc = PyErr_GetRaisedException();
    if (exc == nullptr) return "";
    PyObject *text = PyObject_Str(exc);
    std::string out =
        std::string(Py_TYPE(exc)->tp_name) + ": " + (text ? PyUnicode_AsUTF8(text) : "?");
    Py_XDECREF(text);
    Py_DECREF(exc);
    return out;
}

// Chunks count their runs; those from `fail_from` on fail, every third of
// them with a Python error set the way loops set one (any thread, no lock).
struct Counting {
    std::vector<std::atomic<int>> runs;
    std::size_t fail_from;
    explicit Counting(std::size_t n, std::size_t fail = SIZE_MAX) : runs(n), fail_from(fail) {}

    static int chunk(void *self, std::size_t c) noexcept {
        auto *me = static_cast<Counting *>(self);
        me->runs[c].fetch_add(1);
        if (c < me->fail_from) return 0;
        if (c % 3 == 0) {
            const PyGILState_STATE s = PyGILState_Ensure();
            PyErr_Format(PyExc_ValueError, "chunk %zu", c);
            PyGILState_Release(s);
            return 0;
        }
        return int(c) + 1000;
    }
};

// Runs a job the way run_chunks does: the lock released, the caller working.
int run_job(Pool *pool, ExitGate &gate, Job &job) {
    PyThreadState *ts = PyEval_SaveThread();
    if (pool != nullptr)
        pool->run(job, ts);
    else
        job.work(ts, gate, true);
    vkl_engine::threads::reattach(ts, gate);
    return job.finish();
}

TEST(ThreadPool, EveryChunkRunsOnceOnAnyNumberOfHelpers) {
    ExitGate gate;
    Pool pool(PyInterpreterState_Get(), gate);
    for (int helpers : {0, 1, 3, 7}) {
        for (std::size_t n : {1u, 2u, 17u, 200u}) {
            Counting work(n);
            Job job(&Counting::chunk, &work, n, helpers);
            EXPECT_EQ(run_job(&pool, gate, job), 0);
            EXPECT_EQ(take_error(), "");
            for (std::size_t c = 0; c < n; ++c)
                ASSERT_EQ(work.runs[c].load(), 1) << "chunk " << c << ", helpers " << helpers;
        }
    }
    PyThreadState *ts = PyEval_SaveThread();
    pool.stop();
    PyEval_RestoreThread(ts);
}

TEST(ThreadPool, TheLowestFailingChunkWins) {
    ExitGate gate;
    Pool pool(PyInterpreterState_Get(), gate);
    // From chunk `first` on chunks fail, with a status or (every third) an
    // error; whichever thread ran them, the lowest failure is reported and
    // every chunk below it ran.  Chunks are dealt in four ranges of 100: the
    // first failure lies in the caller's range or in a helper's.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t first : {40u, 42u, 250u, 252u}) {
            Counting work(400, first);
            Job job(&Counting::chunk, &work, 400, 3);
            const int status = run_job(&pool, gate, job);
            if (first % 3 == 0) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(take_error(), "ValueError: chunk " + std::to_string(first));
            } else {
                EXPECT_EQ(status, int(first) + 1000);
                EXPECT_EQ(take_error(), "");
            }
            for (std::size_t c = 0; c <= first; ++c) ASSERT_EQ(work.runs[c].load(), 1);
        }
    }
    PyThreadState *ts = PyEval_SaveThread();
    pool.stop();
    PyEval_RestoreThread(ts);
}

TEST(ThreadPool, CallersOnSeveralThreadsShareThePool) {
    ExitGate gate;
    Pool pool(PyInterpreterState_Get(), gate);
    PyInterpreterState *interp = PyInterpreterState_Get();
    std::vector<int> statuses(4, -1);
    std::vector<std::thread> callers;
    PyThreadState *main_ts = PyEval_SaveThread();
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            PyThreadState *ts = PyThreadState_New(interp);
            Counting work(64);
            Job job(&Counting::chunk, &work, 64, 2);
            pool.run(job, ts);
            vkl_engine::threads::reattach(ts, gate);
            statuses[std::size_t(t)] = job.finish();
            for (auto &r : work.runs)
                if (r.load() != 1) statuses[std::size_t(t)] = -2;
            PyThreadState_Clear(ts);
            PyThreadState_DeleteCurrent();
        });
    }
    for (std::thread &t : callers) t.join();
    pool.stop();
    PyEval_RestoreThread(main_ts);
    EXPECT_EQ(statuses, std::vector<int>(4, 0));
}

TEST(ThreadPool, StopFromSeveralThreadsReturnsOnlyWhenAllAreJoined) {
    ExitGate gate;
    for (int round = 0; round < 10; ++round) {
        Pool pool(PyInterpreterState_Get(), gate);
        Counting warm(32);
        Job job(&Counting::chunk, &warm, 32, 4);
        ASSERT_EQ(run_job(&pool, gate, job), 0);
        PyThreadState *ts = PyEval_SaveThread();
        std::vector<std::thread> stoppers;
        for (int t = 0; t < 3; ++t) stoppers.emplace_back([&] { pool.stop(); });
        pool.stop();
        for (std::thread &t : stoppers) t.join();
        PyEval_RestoreThread(ts);
        // A stopped pool runs every chunk on the caller.
        Counting after(8);
        Job alone(&Counting::chunk, &after, 8, 4);
        EXPECT_EQ(run_job(&pool, gate, alone), 0);
        for (auto &r : after.runs) EXPECT_EQ(r.load(), 1);
    }
}

TEST(ExitGate, CloseWaitsForAReadInProgressAndShutsLaterOnesOut) {
    ExitGate gate;
    ASSERT_TRUE(gate.enter());
    std::atomic<bool> left{false};
    std::thread closer([&] {
        gate.close();
        // Nothing is inside once close() returns.
        EXPECT_TRUE(left.load());
        EXPECT_FALSE(gate.shut_out());  // the closer itself is let through
    });
    std::this_thread::yield();
    left.store(true);
    gate.leave();
    closer.join();
    EXPECT_TRUE(gate.closed());
    EXPECT_TRUE(gate.shut_out());
    EXPECT_FALSE(gate.enter());
}

TEST(ExitGate, ErrorsLeftAfterCloseAreTakenByFinish) {
    // Once the gate is closed the caller no longer looks at its own state
    // between chunks; the error its chunk left is still raised.
    ExitGate gate;
    PyThreadState *ts = PyEval_SaveThread();
    std::thread([&] { gate.close(); }).join();
    PyEval_RestoreThread(ts);
    Counting work(9, 6);
    Job job(&Counting::chunk, &work, 9, 0);
    EXPECT_EQ(run_job(nullptr, gate, job), 0);
    EXPECT_EQ(take_error(), "ValueError: chunk 6");
}

}  // namespace
