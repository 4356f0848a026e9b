// Drives a row renderer over the output world in bands on several threads.
#pragma once

#include <cstdint>

#include "settings/RenderContext.h"

namespace dwcore {

typedef void (*RowFunction)(const RenderContext *ctx, int32_t first_row, int32_t end_row);

struct RowBand {
    int32_t start;
    int32_t end;
};

// At most eight contiguous bands covering rows 0..rows. One band means the
// calling thread renders everything and no thread is started.
struct RowBandPlan {
    int32_t count;
    RowBand bands[8];
};

// The bands of a frame of `rows` rows on a machine reporting
// `hardware_threads` hardware threads (0 when unknown).
RowBandPlan PlanRowBands(int32_t rows, unsigned hardware_threads);

// Starts a worker for one band; returns false when the thread could not start.
typedef bool (*StartWorkerFunction)(void *thread_slot, const RenderContext *ctx, RowFunction fn,
                                    RowBand band);

// Runs the plan: workers for every band but the last, the caller renders the
// last band, then joins the workers in start order. A band whose worker did
// not start is rendered by the caller after the joins.
void RunRowBands(const RenderContext *ctx, RowFunction fn, const RowBandPlan &plan,
                 StartWorkerFunction start_worker);

void RenderRowsParallel(const RenderContext *ctx, RowFunction fn);
void RenderWithContext(const RenderContext *ctx);

}  // namespace dwcore
