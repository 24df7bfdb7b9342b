// engine/ufunc_run.cpp: running the chosen loop over a plan: in C order of the
// loop shape on the calling thread, or split over threads (ufunc_split.cpp).
//
// Choices made here (beyond the interface):
// - Loops run in C order of the loop shape; dimensions of extent 1 are
//   dropped and neighbours merged wherever every operand's strides allow.
//   Table loops whose runs stay short see them gathered into tiles
//   (ufunc_tile.cpp).
//   Errors set by a loop are seen after the whole walk (the walk runs without
//   the interpreter lock and cannot look at the error indicator); a loop from
//   a loop specification that returns non-zero stops the walk at once.
#include "ufunc_impl.h"

#include "threads.h"

namespace vkl_engine {
namespace uf {

int run_plan(UFuncObject *uf, const LoopChoice &choice, const LoopPlan &plan) {
    const UFuncState &st = *uf->state;
    const std::size_t nop = std::size_t(plan.nop);
    LoopTarget target;
    const SpecLoop *spec = nullptr;
    switch (choice.kind) {
    case LoopChoice::Legacy:
        target.loop = st.funcs[choice.index];
        target.data = st.data != nullptr ? st.data[choice.index] : nullptr;
        break;
    case LoopChoice::Record: {
        const RecordLoop &rl = st.record_loops[std::size_t(choice.index)];
        target.loop = rl.loop;
        target.data = rl.data;
        break;
    }
    case LoopChoice::Spec:
        spec = &st.spec_loops[std::size_t(choice.index)];
        target.method = spec->strided;
        break;
    }
    if (target.loop == nullptr && target.method == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "ufunc '%s' has no function for the selected loop",
                     st.name);
        return -1;
    }
    target.context = MethodContext{reinterpret_cast<PyObject *>(uf), spec, choice.descrs.data()};

    Walk walk(plan.nop, int(plan.shape.size()), plan.shape.data(), plan.strides.data(),
              plan.base.data());
    SmallVec<vkl_intp> dimensions(1, walk.inner());
    dimensions.append(plan.core_sizes.begin(), plan.core_sizes.end());
    SmallVec<vkl_intp, 16> steps(walk.steps(), walk.steps() + nop);
    steps.append(plan.core_steps.begin(), plan.core_steps.end());
    const std::size_t groups = plan.repeat_bases.empty() ? 1 : plan.repeat_bases.size() / nop;
    int status = 0;

    const int asked = plan.threads > 0 ? plan.threads : threads::configured_threads();
    // Loops learn whether the run has rows enough to be divided, whatever
    // the width and size, so that what they do never depends on either.
    const DivisibleRunScope scope(walk_divisible(walk));
    const TiledWalk tiles(walk, plan);
    // Tiled loops write into a buffer the core reads right after: never
    // streamed.
    const StreamRunScope streaming(plan_streams(plan) && !tiles.active());
    if (plan.may_split && plan.repeat_bases.empty() &&
        run_split(walk, tiles, target, dimensions, steps, asked, plan.row_bytes, &status))
        return loop_outcome(st, spec, status, "loop");

    PyThreadState *ts = PyEval_SaveThread();
    if (tiles.active()) {
        status = tiles.run(target, 0, tiles.rows());
        threads::reattach(ts);
        return loop_outcome(st, spec, status, "loop");
    }
    for (std::size_t g = 0; g < groups && status == 0; ++g) {
        if (!plan.repeat_bases.empty()) walk.rebase(plan.repeat_bases.data() + g * nop);
        status = walk.run([&](char **args, vkl_intp) {
            return target.call(args, dimensions.data(), steps.data());
        });
    }
    threads::reattach(ts);

    return loop_outcome(st, spec, status, "loop");
}

int loop_outcome(const UFuncState &st, const SpecLoop *spec, int status, const char *what) {
    if (PyErr_Occurred()) return -1;
    if (status != 0) {
        PyErr_Format(PyExc_RuntimeError, "%s '%s' of ufunc '%s' failed with status %d", what,
                     spec != nullptr ? spec->name.c_str() : "?", st.name, status);
        return -1;
    }
    return 0;
}
}  // namespace uf
}  // namespace vkl_engine
