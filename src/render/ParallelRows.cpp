/*
 * Splits the frame's rows into bands that do not overlap and runs the row function chosen by pixel
 * format on each, on worker threads and on the caller's own. The bands share one const context.
 * RunRowBands joins its workers before it returns, so that context may live on the caller's stack.
 */
#include "render/ParallelRows.h"

#include <new>
#include <thread>

#include "rows/RowRenderers.h"

namespace dwcore {

RowBandPlan PlanRowBands(int32_t rows, unsigned hardware_threads) {
    RowBandPlan plan;
    if (rows < 96 || hardware_threads == 1) {
        plan.count = 1;
        plan.bands[0] = {0, rows};
        return plan;
    }
    // With at least 96 rows and at most 8 bands, no band is shorter than 12 rows. An unknown
    // thread count (0) gives 4 bands.
    const int32_t n = hardware_threads == 0 ? 4 : (hardware_threads < 8 ? (int32_t)hardware_threads : 8);
    plan.count = n;
    int32_t start = 0;
    for (int32_t k = 1; k <= n; ++k) {
        // For 100 rows and 8 bands the ends are 12, 25, 37, 50, 62, 75, 87 and 100. The 64-bit
        // product keeps large row counts from overflowing.
        const int32_t end = (int32_t)(((int64_t)rows * k) / n);
        plan.bands[k - 1] = {start, end};
        start = end;
    }
    return plan;
}

namespace {

bool StartStdThread(void *thread_slot, const RenderContext *ctx, RowFunction fn, RowBand band) {
    try {
        new (thread_slot) std::thread(fn, ctx, band.start, band.end);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void RunRowBands(const RenderContext *ctx, RowFunction fn, const RowBandPlan &plan,
                 StartWorkerFunction start_worker) {
    // Raw storage for up to seven workers: nothing here can fail to allocate.
    alignas(std::thread) unsigned char storage[7][sizeof(std::thread)];
    bool started[7] = {false, false, false, false, false, false, false};
    const int32_t workers = plan.count - 1;
    for (int32_t k = 0; k < workers; ++k)
        started[k] = start_worker(storage[k], ctx, fn, plan.bands[k]);

    const RowBand last = plan.bands[plan.count - 1];
    fn(ctx, last.start, last.end);

    for (int32_t k = 0; k < workers; ++k) {
        if (!started[k]) continue;
        std::thread *t = reinterpret_cast<std::thread *>(storage[k]);
        // Destroying a thread that is still joinable ends the process, so the join comes first.
        t->join();
        t->~thread();
    }
    for (int32_t k = 0; k < workers; ++k)
        if (!started[k]) fn(ctx, plan.bands[k].start, plan.bands[k].end);
}

void RenderRowsParallel(const RenderContext *ctx, RowFunction fn) {
    const int32_t rows = ctx->output_world->height;
    const RowBandPlan plan = PlanRowBands(rows, std::thread::hardware_concurrency());
    if (plan.count == 1) {
        fn(ctx, 0, rows);
        return;
    }
    RunRowBands(ctx, fn, plan, StartStdThread);
}

void RenderWithContext(const RenderContext *ctx) {
    RenderRowsParallel(ctx, RowRendererFor(ctx->pixel_format));
}

}  // namespace dwcore
