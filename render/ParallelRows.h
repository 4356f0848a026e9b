// Drives a row renderer over the output world in bands on several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "RenderContext.h"

typedef void (*RowFunction)(const RenderContext *ctx, int32_t first_row, int32_t end_row);

struct RowBand {
    int32_t start;
    int32_t end;
};

// The bands of a frame of `rows` rows on a machine reporting `hardware_threads`
// (0 when unknown). A single band means no thread is started.
std::vector<RowBand> PlanRowBands(int32_t rows, unsigned hardware_threads);

void RenderRowsParallel(const RenderContext *ctx, RowFunction fn);
void RenderWithContext(const RenderContext *ctx);
