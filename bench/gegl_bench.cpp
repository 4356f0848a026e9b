// The GEGL operation against GEGL's own halftone, gegl:newsprint, in one
// GEGL process: the same picture (1920x1080 and 3840x2160), black on white,
// round dots, the same cell size (12 pixels: newsprint's period), each
// rendered whole into R'G'B'A float memory by a fresh node every iteration
// (so no cache carries over). Both run on all of GEGL's threads (newsprint
// through GEGL's, the operation through the core's own).
//
//   GEGL_PATH=build/gegl-0.4:/usr/lib/x86_64-linux-gnu/gegl-0.4 build/bin/dotweaver_gegl_bench
//
// Counters: MP/s (megapixels per second) and cpu_ms, the CPU time of the
// whole process (every thread) per frame, which a machine shared with other
// work moves far less than the wall-clock time. scripts/bench-gegl.sh runs
// it and prints how many times faster than newsprint the operation is.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gegl.h>

namespace {

struct Size {
    const char *name;
    int width, height;
};
const Size kSizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
constexpr int kCellSize = 12;

// A picture with ramps, rings and noise, as R'G'B'A float.
GeglBuffer *Picture(const Size &s) {
    const GeglRectangle r = {0, 0, s.width, s.height};
    const Babl *format = babl_format("R'G'B'A float");
    GeglBuffer *b = gegl_buffer_new(&r, format);
    std::vector<float> row(size_t(s.width) * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float n = float(seed >> 8) / 16777216.0f;
            const float u = float(x) / float(s.width), v = float(y) / float(s.height);
            const float ring = 0.5f + 0.5f * std::sin(40.0f * std::hypot(u - 0.5f, v - 0.5f));
            row[size_t(x) * 4 + 0] = 0.6f * u + 0.3f * ring + 0.1f * n;
            row[size_t(x) * 4 + 1] = 0.6f * v + 0.3f * ring + 0.1f * n;
            row[size_t(x) * 4 + 2] = 0.5f * ring + 0.4f * (1.0f - u) + 0.1f * n;
            row[size_t(x) * 4 + 3] = 1.0f;
        }
        const GeglRectangle line = {0, y, s.width, 1};
        gegl_buffer_set(b, &line, 0, format, row.data(), GEGL_AUTO_ROWSTRIDE);
    }
    return b;
}

double ProcessCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// One frame of the picture through a fresh graph: a buffer source and the
// operation (or newsprint), blitted whole into `out`.
void RenderOnce(GeglBuffer *picture, const GeglRectangle &whole, bool dotweaver, float *out) {
    GeglNode *graph = gegl_node_new();
    GeglNode *src =
        gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", picture, nullptr);
    GeglNode *op;
    if (dotweaver) {
        op = gegl_node_new_child(graph, "operation", "dotweaver:halftone", "cell-size", kCellSize,
                                 "color-scheme", 1, "shape", 1, nullptr);
    } else {
        op = gegl_node_new_child(graph, "operation", "gegl:newsprint", "period",
                                 double(kCellSize), "color-model", 1, "pattern", 1, nullptr);
    }
    gegl_node_link(src, op);
    gegl_node_blit(op, 1.0, &whole, babl_format("R'G'B'A float"), out, GEGL_AUTO_ROWSTRIDE,
                   GEGL_BLIT_DEFAULT);
    benchmark::DoNotOptimize(out);
    g_object_unref(graph);
}

void Render(benchmark::State &state, const Size &size, bool dotweaver) {
    GeglBuffer *picture = Picture(size);
    const GeglRectangle whole = {0, 0, size.width, size.height};
    std::vector<float> out(size_t(size.width) * size.height * 4);
    // An untimed frame first: the process's one-time work (babl choosing its
    // conversions, GEGL's thread pool, the operation's class) is no frame's.
    RenderOnce(picture, whole, dotweaver, out.data());
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) RenderOnce(picture, whole, dotweaver, out.data());
    state.counters["cpu_ms"] = benchmark::Counter(
        (ProcessCpuSeconds() - cpu_start) * 1e3 / double(state.iterations()));
    state.counters["MP/s"] = benchmark::Counter(double(size.width) * size.height * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    g_object_unref(picture);
}

}  // namespace

int main(int argc, char **argv) {
    gegl_init(nullptr, nullptr);
    if (!gegl_has_operation("dotweaver:halftone")) {
        std::fprintf(stderr, "dotweaver_gegl_bench: no dotweaver:halftone (set GEGL_PATH to the "
                             "build's gegl-0.4 folder)\n");
        return 1;
    }
    for (const Size &s : kSizes) {
        benchmark::RegisterBenchmark((std::string("dotweaver/") + s.name).c_str(),
                                     [s](benchmark::State &st) { Render(st, s, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("newsprint/") + s.name).c_str(),
                                     [s](benchmark::State &st) { Render(st, s, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gegl_exit();
    return 0;
}
