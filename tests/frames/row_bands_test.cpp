/*
 * Checks how PlanRowBands cuts rows into half-open bands and how RunRowBands copes when a worker
 * cannot start. The second test passes it RecordRows as the row function and FailSecondStart as
 * the starter; the threads then append to one Recorder under its lock. RecordRows gets no pointer
 * to the test's data, so g_recorder and g_starts must be set before the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "render/ParallelRows.h"

using namespace dwcore;

namespace {

std::vector<std::pair<int, int>> Bands(int rows, unsigned threads) {
    const RowBandPlan plan = PlanRowBands(rows, threads);
    std::vector<std::pair<int, int>> out;
    for (int k = 0; k < plan.count; ++k) out.push_back({plan.bands[k].start, plan.bands[k].end});
    return out;
}

typedef std::vector<std::pair<int, int>> BandList;

TEST(RowBands, Plans) {
    // 95 rows stay whole while 96 split, and 32 threads are held to 8 bands.
    EXPECT_EQ(Bands(95, 8), (BandList{{0, 95}}));
    EXPECT_EQ(Bands(96, 0), (BandList{{0, 24}, {24, 48}, {48, 72}, {72, 96}}));
    EXPECT_EQ(Bands(5000, 1), (BandList{{0, 5000}}));
    EXPECT_EQ(Bands(0, 8), (BandList{{0, 0}}));
    EXPECT_EQ(Bands(100, 32).size(), 8u);
    // Edges round down: the third is 3 * 100 / 8 = 37.5, so 37.
    EXPECT_EQ(Bands(100, 8), (BandList{{0, 12}, {12, 25}, {25, 37}, {37, 50}, {50, 62},
                                        {62, 75}, {75, 87}, {87, 100}}));
    EXPECT_EQ(Bands(1080, 6),
              (BandList{{0, 180}, {180, 360}, {360, 540}, {540, 720}, {720, 900}, {900, 1080}}));
}

// Records which rows were rendered, by which thread.
struct Recorder {
    std::mutex lock;
    std::vector<std::pair<int, int>> calls;
    std::vector<std::thread::id> threads;
};
Recorder *g_recorder = nullptr;

void RecordRows(const RenderContext *, int32_t first, int32_t end) {
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    g_recorder->calls.push_back({first, end});
    g_recorder->threads.push_back(std::this_thread::get_id());
}

std::atomic<int> g_starts{0};
bool FailSecondStart(void *slot, const RenderContext *ctx, RowFunction fn, RowBand band) {
    // The old count is compared, so the second call fails and leaves its slot without a thread.
    if (g_starts++ == 1) return false;
    new (slot) std::thread(fn, ctx, band.start, band.end);
    return true;
}

TEST(RowBands, WorkerThatCannotStartIsRenderedByTheCallerAfterTheOthers) {
    Recorder rec;
    g_recorder = &rec;
    g_starts = 0;
    // A null context will do because RecordRows ignores it.
    RunRowBands(nullptr, RecordRows, PlanRowBands(96, 0), FailSecondStart);
    ASSERT_EQ(rec.calls.size(), 4u);
    // Every band exactly once.
    std::vector<std::pair<int, int>> sorted = rec.calls;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (BandList{{0, 24}, {24, 48}, {48, 72}, {72, 96}}));
    // The band of the failed worker comes last, on the calling thread.
    EXPECT_EQ(rec.calls.back(), (std::pair<int, int>{24, 48}));
    EXPECT_EQ(rec.threads.back(), std::this_thread::get_id());
    g_recorder = nullptr;
}

}  // namespace
