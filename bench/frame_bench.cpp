// Whole-frame render speed at 1920x1080 and 3840x2160.
//
// For every case three renders are timed: the plain per-pixel renderer on one
// thread (the oracle the fast one is checked against), the shipped renderer
// on one thread (a one-band plan through RunRowBands) and the shipped
// renderer through RenderWithContext on all threads. A plain pass that reads
// the input world and writes the output world (the memory floor) is timed
// first for each depth and size, on one thread and on all threads, so every
// result also shows how many times slower than that floor it is.
//
// Counters: MP/s (megapixels per second, mean), x_floor (frame time / floor
// time with the same thread count), x_oracle (oracle time / frame time). A
// table is printed at the end with the mean and the fastest frame of each
// benchmark over all its repetitions; its rates and ratios come from the
// fastest frames, which on a shared machine move far less from run to run
// than the means (another guest's load only ever slows a frame down).
// scripts/bench.sh runs three repetitions of each, interleaved in random
// order, so that a slow minute does not fall on one case alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frames/frame_fixture.h"
#include "rows/ReferenceRows.h"
#include "rows/RowRenderers.h"
#include "render/ParallelRows.h"

using namespace dwcore;

namespace {

struct Size {
    const char *name;
    int width;
    int height;
};
const Size kSizes[] = {{"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

struct Case {
    const char *name;
    int depth;  // 8, 16 or 32
    std::function<void(DotweaverInfo &)> setup;
};

std::vector<Case> Cases() {
    const auto star2_wave = [](DotweaverInfo &i) {
        i.shape = 5;
        i.wave_amount = 0.5f;
    };
    const auto heart_hardmix_textured = [](DotweaverInfo &i) {
        i.shape = 10;
        i.blend_style = 2;
        i.grain = 0.5f;
        i.gradient_amount = 0.8f;
        i.black_wear = 0.5f;
        i.paper_tint = 0.4f;
    };
    const auto circle = [](DotweaverInfo &) {};
    // Every ink control away from its default: half black generation, four
    // angles, a two-ink Risograph-like set and slipped plates.
    const auto inks_misregistration = [](DotweaverInfo &i) {
        i.black_generation = 0.5f;
        const float angles[4] = {20.0f, 65.0f, 5.0f, 30.0f};
        const float inks[4][3] = {{0.0f, 120 / 255.0f, 191 / 255.0f},
                                  {1.0f, 72 / 255.0f, 176 / 255.0f},
                                  {1.0f, 1.0f, 1.0f},
                                  {1.0f, 1.0f, 1.0f}};
        for (int k = 0; k < 4; ++k) {
            i.ink_angles[k] = angles[k];
            for (int c = 0; c < 3; ++c) i.inks[k][c] = inks[k][c];
        }
        i.misregistration = 4.0f;
    };
    // The same settings with RGB's three screens and with CMYK's four.
    const auto in_scheme = [](int scheme, std::function<void(DotweaverInfo &)> setup) {
        return [scheme, setup](DotweaverInfo &i) {
            i.color_scheme = scheme;
            setup(i);
        };
    };
    return {
        {"bw_circle_8", 8, circle},
        {"bw_line_8", 8, [](DotweaverInfo &i) { i.shape = 3; }},
        {"rgb_star2_wave_16", 16, in_scheme(2, star2_wave)},
        {"rgb_circle_float", 32, in_scheme(2, circle)},
        {"rgb_heart_hardmix_textured_float", 32, in_scheme(2, heart_hardmix_textured)},
        {"cmyk_star2_wave_16", 16, in_scheme(3, star2_wave)},
        {"cmyk_circle_float", 32, in_scheme(3, circle)},
        {"cmyk_heart_hardmix_textured_float", 32, in_scheme(3, heart_hardmix_textured)},
        {"cmyk_circle_8", 8, in_scheme(3, circle)},
        {"cmyk_inks_misregistration_8", 8, in_scheme(3, inks_misregistration)},
        {"cmyk_inks_misregistration_float", 32, in_scheme(3, inks_misregistration)},
        {"bw_circle_cell2_8", 8, [](DotweaverInfo &i) { i.cell_size = 2.0f; }},
        {"bw_circle_cell300_8", 8, [](DotweaverInfo &i) { i.cell_size = 300.0f; }},
    };
}

// A picture with the range of a real frame: soft gradients, large bright and
// dark shapes and fine texture, the same for every run.
float Tone(int x, int y, int w, int h, int channel) {
    const float fx = (float)x / (float)w, fy = (float)y / (float)h;
    float v = 0.35f + 0.3f * std::sin(6.0f * fx + 2.0f * (float)channel) * std::cos(4.0f * fy);
    const float dx = fx - 0.6f, dy = fy - 0.4f;
    if (dx * dx + dy * dy < 0.04f) v += 0.4f;
    if (fx > 0.1f && fx < 0.3f && fy > 0.6f && fy < 0.9f) v -= 0.3f;
    const unsigned hsh = (unsigned)(x * 73856093) ^ (unsigned)(y * 19349663) ^ (unsigned)channel;
    v += (float)((hsh >> 8) & 255) * (0.08f / 255.0f);
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

template <class Pixel>
Pixel Source(int x, int y, int w, int h);
template <>
PF_Pixel8 Source<PF_Pixel8>(int x, int y, int w, int h) {
    return PF_Pixel8{255, (A_u_char)(Tone(x, y, w, h, 0) * 255.0f),
                     (A_u_char)(Tone(x, y, w, h, 1) * 255.0f),
                     (A_u_char)(Tone(x, y, w, h, 2) * 255.0f)};
}
template <>
PF_Pixel16 Source<PF_Pixel16>(int x, int y, int w, int h) {
    return PF_Pixel16{32768, (A_u_short)(Tone(x, y, w, h, 0) * 32768.0f),
                      (A_u_short)(Tone(x, y, w, h, 1) * 32768.0f),
                      (A_u_short)(Tone(x, y, w, h, 2) * 32768.0f)};
}
template <>
PF_PixelFloat Source<PF_PixelFloat>(int x, int y, int w, int h) {
    return PF_PixelFloat{1.0f, Tone(x, y, w, h, 0), Tone(x, y, w, h, 1), Tone(x, y, w, h, 2)};
}

// Input and output worlds of one depth and size, made once and shared.
struct Worlds {
    std::vector<unsigned char> in_bytes, out_bytes;
    PF_EffectWorld in, out;
};

template <class Pixel>
Worlds *MakeWorlds(const Size &s) {
    Worlds *w = new Worlds;
    const int rowbytes = s.width * (int)sizeof(Pixel);
    w->in_bytes.resize((size_t)rowbytes * s.height);
    w->out_bytes.resize((size_t)rowbytes * s.height);
    for (PF_EffectWorld *world : {&w->in, &w->out}) {
        std::memset(world, 0, sizeof(*world));
        world->width = s.width;
        world->height = s.height;
        world->rowbytes = rowbytes;
        if (sizeof(Pixel) == 8) world->world_flags = PF_WorldFlag_DEEP;
    }
    w->in.data = reinterpret_cast<PF_PixelPtr>(w->in_bytes.data());
    w->out.data = reinterpret_cast<PF_PixelPtr>(w->out_bytes.data());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const Pixel p = Source<Pixel>(x, y, s.width, s.height);
            std::memcpy(w->in_bytes.data() + (size_t)y * rowbytes + (size_t)x * sizeof(Pixel), &p,
                        sizeof(Pixel));
        }
    return w;
}

Worlds *GetWorlds(int depth, const Size &s) {
    static std::map<std::string, Worlds *> cache;
    const std::string key = std::to_string(depth) + s.name;
    Worlds *&w = cache[key];
    if (!w) {
        if (depth == 16)
            w = MakeWorlds<PF_Pixel16>(s);
        else if (depth == 32)
            w = MakeWorlds<PF_PixelFloat>(s);
        else
            w = MakeWorlds<PF_Pixel8>(s);
    }
    return w;
}

PF_PixelFormat FormatOfDepth(int depth) {
    return depth == 16 ? PF_PixelFormat_ARGB64
                       : (depth == 32 ? PF_PixelFormat_ARGB128 : PF_PixelFormat_ARGB32);
}

// The memory floor: every row of the input copied to the output.
void CopyRows(const RenderContext *ctx, int32_t first_row, int32_t end_row) {
    const PF_EffectWorld *in = ctx->input_world;
    PF_EffectWorld *out = ctx->output_world;
    const size_t bytes = (size_t)out->rowbytes;
    for (int32_t y = first_row; y < end_row; ++y)
        std::memcpy((char *)out->data + (size_t)y * out->rowbytes,
                    (const char *)in->data + (size_t)y * in->rowbytes, bytes);
}

RowFunction FastRowFunction(int depth) {
    return depth == 16 ? RenderWorld16Rows : (depth == 32 ? RenderWorldFloatRows : RenderWorld8Rows);
}
RowFunction OracleRowFunction(int depth) {
    return depth == 16 ? RenderWorld16RowsReference
                       : (depth == 32 ? RenderWorldFloatRowsReference : RenderWorld8RowsReference);
}

enum class Mode { Floor1, FloorAll, Oracle1, Fast1, FastAll };

struct Result {
    double best = 0.0;   // the fastest frame
    double total = 0.0;  // seconds, over every repetition
    double frames = 0.0;
    double Mean() const { return total / frames; }
};
std::map<std::string, Result> g_results;  // key: case/size/mode
std::vector<std::string> g_order;         // as registered

const char *ModeName(Mode m) {
    switch (m) {
    case Mode::Floor1: return "floor_1t";
    case Mode::FloorAll: return "floor_all";
    case Mode::Oracle1: return "oracle_1t";
    case Mode::Fast1: return "fast_1t";
    default: return "fast_all";
    }
}

std::string Key(const std::string &c, const std::string &size, Mode m) {
    return c + "/" + size + "/" + ModeName(m);
}

void RunOneBand(const RenderContext *ctx, RowFunction fn) {
    const RowBandPlan plan = PlanRowBands(ctx->output_world->height, 1);
    RunRowBands(ctx, fn, plan, nullptr);
}

void BenchFrame(benchmark::State &state, const std::string &case_name, int depth,
                std::function<void(DotweaverInfo &)> setup, Size size, Mode mode) {
    Worlds *w = GetWorlds(depth, size);
    DotweaverInfo info = DefaultInfo();
    setup(info);
    const RenderContext ctx = MakeContext(info, &w->in, &w->out, FormatOfDepth(depth));
    double total = 0.0, best = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        switch (mode) {
        case Mode::Floor1: RunOneBand(&ctx, CopyRows); break;
        case Mode::FloorAll: RenderRowsParallel(&ctx, CopyRows); break;
        case Mode::Oracle1: RunOneBand(&ctx, OracleRowFunction(depth)); break;
        case Mode::Fast1: RunOneBand(&ctx, FastRowFunction(depth)); break;
        case Mode::FastAll: RenderWithContext(&ctx); break;
        }
        benchmark::ClobberMemory();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += t;
        best = best == 0.0 || t < best ? t : best;
    }
    const std::string key = Key(case_name, size.name, mode);
    // Repetitions add to the mean and may lower the fastest frame.
    Result &r = g_results[key];
    r.total += total;
    r.frames += (double)state.iterations();
    r.best = r.best == 0.0 || best < r.best ? best : r.best;
    const double fastest = r.best;

    const double mp = (double)size.width * size.height / 1e6;
    state.counters["MP/s"] = benchmark::Counter(mp, benchmark::Counter::kIsIterationInvariantRate);
    const bool all = mode == Mode::FloorAll || mode == Mode::FastAll;
    const std::string floor_case = std::string("floor_") + std::to_string(depth);
    auto floor = g_results.find(Key(floor_case, size.name, all ? Mode::FloorAll : Mode::Floor1));
    if (floor != g_results.end() && floor->second.best > 0.0)
        state.counters["x_floor"] = fastest / floor->second.best;
    auto oracle = g_results.find(Key(case_name, size.name, Mode::Oracle1));
    if (oracle != g_results.end() && mode != Mode::Oracle1)
        state.counters["x_oracle"] = oracle->second.best / fastest;
}

void Register() {
    for (const Size &size : kSizes) {
        for (int depth : {8, 16, 32}) {
            for (Mode m : {Mode::Floor1, Mode::FloorAll}) {
                const std::string name = std::string("floor_") + std::to_string(depth);
                g_order.push_back(Key(name, size.name, m));
                benchmark::RegisterBenchmark(Key(name, size.name, m).c_str(), BenchFrame, name, depth,
                                             [](DotweaverInfo &) {}, size, m)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
        for (const Case &c : Cases())
            for (Mode m : {Mode::Oracle1, Mode::Fast1, Mode::FastAll}) {
                g_order.push_back(Key(c.name, size.name, m));
                benchmark::RegisterBenchmark(Key(c.name, size.name, m).c_str(), BenchFrame,
                                             std::string(c.name), c.depth, c.setup, size, m)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
    }
}

void PrintTable() {
    std::printf("\n| case | size | render | ms/frame mean | ms/frame best | MP/s | x floor | "
                "x oracle |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|\n");
    for (const std::string &key : g_order) {
        if (!g_results.count(key)) continue;  // filtered out
        const size_t a = key.find('/'), b = key.rfind('/');
        const std::string c = key.substr(0, a), size = key.substr(a + 1, b - a - 1),
                          mode = key.substr(b + 1);
        const double mean = g_results[key].Mean();
        const double s = g_results[key].best;
        int w = 1920, h = 1080;
        if (size == "2160p") w = 3840, h = 2160;
        const double mps = (double)w * h / 1e6 / s;
        const bool all = mode.find("all") != std::string::npos;
        const std::string depth = c.substr(c.rfind('_') + 1);
        std::string floor_str = "", oracle_str = "";
        auto f = g_results.find(c.rfind("floor_", 0) == 0
                                    ? std::string()
                                    : Key("floor_" + (depth == "float" ? std::string("32") : depth),
                                          size, all ? Mode::FloorAll : Mode::Floor1));
        if (f != g_results.end()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f", s / f->second.best);
            floor_str = buf;
        }
        auto o = g_results.find(Key(c, size, Mode::Oracle1));
        if (o != g_results.end() && mode != "oracle_1t") {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.2f", o->second.best / s);
            oracle_str = buf;
        }
        std::printf("| %s | %s | %s | %.2f | %.2f | %.1f | %s | %s |\n", c.c_str(), size.c_str(),
                    mode.c_str(), mean * 1e3, s * 1e3, mps, floor_str.c_str(),
                    oracle_str.c_str());
    }
    std::printf("\nhardware threads: %u\n", std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char **argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
