// The simulated host itself: loading, and a frame rendered end to end.

#include <cstdio>
#include <cstring>
#include <vector>
#include <fstream>

#include "host/HostFixture.h"

namespace {

using simhost::Call;
using simhost::Depth;
using simhost::FrameOptions;
using simhost::FrameResult;
using simhost::Image;

// Checks the simulated host on real shared libraries: load failures, the setup commands, and whole
// frames sent through the built module. The frame tests render a synthetic picture by one route,
// then compare it with a second route that must agree, such as consumed against kept input,
// concurrent against single frames, or caller memory against the host's own images. Besides the
// pixels they check the guards around them: row padding, an unchanged input, and balanced
// checkouts and check-ins. Most frame tests start from a module that has already answered global
// and parameter setup, since the default control values come from there.
TEST(SimHost, UnloadableModuleIsAClearError) {
    try {
        simhost::Host host("/nonexistent/Dotweaver.so");
        FAIL() << "loaded a module that does not exist";
    } catch (const simhost::HostError &e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/Dotweaver.so"), std::string::npos)
            << e.what();
    }
}

TEST(SimHost, ModuleWithoutEntryPointIsAClearError) {
    // Any shared library that is not an effect will do.
#ifdef _WIN32
    const char *found = "kernel32.dll";
#else
    // The maths library sits in different places on different systems; the first path that can be
    // opened is used.
    const char *candidates[] = {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
                                "/lib64/libm.so.6", "/usr/lib/libm.so.6"};
    const char *found = nullptr;
    for (const char *c : candidates) {
        if (std::ifstream(c).good()) {
            found = c;
            break;
        }
    }
    // Without a library to load there is nothing to test, so the test is skipped, not failed.
    if (!found) GTEST_SKIP() << "no system library to load";
#endif
    try {
        simhost::Host host(found);
        FAIL() << "accepted a module without EffectMain";
    } catch (const simhost::HostError &e) {
        // The message has to name the missing entry point, so that this failure can be told from a
        // file that could not be loaded.
        EXPECT_NE(std::string(e.what()).find("EffectMain"), std::string::npos) << e.what();
    }
}

TEST(SimHost, SetupCommandsBalanceWhatTheyTake) {
    auto host = hosttest::LoadModule();
    EXPECT_TRUE(host->GlobalSetup().Balanced());
    EXPECT_TRUE(host->ParamsSetup().Balanced());
    simhost::CommandRecord about = host->About();
    EXPECT_TRUE(about.Balanced()) << about.BalanceReport();
}

// A small 8-bit frame of opaque mid-grey ramps.
Image TestInput(int w, int h, Depth depth) {
    Image img(w, h, depth);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Runs from 0 in the first column to 255 in the last. The width must be at least 2, or
            // this divides by zero.
            int v = (x * 255) / (w - 1);
            if (depth == Depth::k8) {
                img.Px8(x, y) = PF_Pixel8{255, (A_u_char)v, (A_u_char)(255 - v), (A_u_char)(y * 8)};
            } else if (depth == Depth::k16) {
                // 32768 is full alpha at 16 bits. The ramp tops out at 255 * 128 = 32640, just
                // below full scale.
                img.Px16(x, y) = PF_Pixel16{32768, (A_u_short)(v * 128), (A_u_short)(y * 1000), 0};
            } else {
                img.PxF(x, y) = PF_PixelFloat{1.0f, v / 255.0f, 0.5f, y / 16.0f};
            }
        }
    }
    return img;
}

// Full alpha is 255, 32768 or 1.0 depending on the depth. The float comparison is exact, so even a
// tiny rounding error in alpha counts as not opaque.
bool EveryPixelOpaque(const Image &img) {
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            bool opaque = img.depth == Depth::k8    ? img.Px8(x, y).alpha == 255
                          : img.depth == Depth::k16 ? img.Px16(x, y).alpha == 32768
                                                    : img.PxF(x, y).alpha == 1.0f;
            if (!opaque) return false;
        }
    }
    return true;
}

// Smoke test of the whole path: smart pre-render then smart render of a
// small frame in each depth, with default controls (Mix 100, B&W Normal,
// so every output pixel carries the source's full alpha).
TEST(SimHostFrame, SmartRenderSmokeInEachDepth) {
    // One host serves all three depths, so a frame also shows that the one before it left nothing
    // behind that disturbs it.
    auto host = hosttest::StartedModule();
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        const Image input = TestInput(33, 17, depth);
        FrameOptions o;
        // Time 48 at scale 24 is two seconds in. Time, step and scale are all different numbers,
        // so swapped arguments would fail the checks on the recorded calls.
        o.current_time = 48;
        o.time_step = 2;
        o.time_scale = 24;
        FrameResult r = host->Render(input, o);
        const std::string where = "depth " + std::to_string(static_cast<int>(depth));
        ASSERT_EQ(r.err, PF_Err_NONE) << where;
        EXPECT_TRUE(r.render_sent) << where;
        EXPECT_TRUE(r.padding_intact) << where;
        EXPECT_TRUE(r.input_intact) << where;
        EXPECT_TRUE(EveryPixelOpaque(r.output)) << where << ": some pixel was not written";
        EXPECT_EQ(r.delete_pre_render_data_calls, 1) << where;
        EXPECT_NE(r.pre_render_output.pre_render_data, nullptr) << where;
        EXPECT_TRUE(r.pre_render.Balanced()) << r.pre_render.BalanceReport();
        EXPECT_TRUE(r.render.Balanced()) << r.render.BalanceReport();
        // Pre-render reads the 42 value-bearing controls at the frame's time.
        EXPECT_EQ(r.pre_render.CountOk(Call::kCheckoutParam), 42u) << where;
        for (const simhost::CallRecord &c : r.pre_render.calls) {
            if (c.call != Call::kCheckoutParam) continue;
            EXPECT_EQ(c.what_time, 48);
            EXPECT_EQ(c.time_step, 2);
            EXPECT_EQ(c.time_scale, 24u);
        }
        EXPECT_EQ(r.pre_render_output.result_rect.right, 33) << where;
        EXPECT_EQ(r.pre_render_output.result_rect.bottom, 17) << where;
        // The controls are read during pre-render only; the render command must not check any out
        // again.
        EXPECT_EQ(r.render.Count(Call::kCheckoutParam), 0u) << where;
    }
}

// A frame that takes its input over frees it and renders the same pixels,
// on both paths, with the same guards checked.
TEST(SimHostFrame, ConsumedInputRendersTheSameFrame) {
    auto host = hosttest::StartedModule();
    for (simhost::RenderPath path : {simhost::RenderPath::kSmart, simhost::RenderPath::kLegacy}) {
        for (Depth depth : {Depth::k8, Depth::k16}) {
            FrameOptions o;
            o.path = path;
            const Image kept_input = TestInput(29, 13, depth);
            // Passed as a named constant, so the host can only read it and the picture survives.
            const FrameResult kept = host->Render(kept_input, o);
            // The same size and depth give the same pixels again, in an object that can be given
            // away.
            Image input = TestInput(29, 13, depth);
            const FrameResult taken = host->Render(std::move(input), o);
            ASSERT_EQ(kept.err, PF_Err_NONE);
            ASSERT_EQ(taken.err, PF_Err_NONE);
            EXPECT_TRUE(taken.padding_intact);
            EXPECT_TRUE(taken.output == kept.output);
            // Looked at after the move on purpose: an empty byte buffer shows that the host really
            // took the picture over and released it.
            EXPECT_TRUE(input.bytes.empty()) << "the consumed input was not freed";
        }
    }
}

TEST(SimHostFrame, ConcurrentFramesMatchFramesRenderedAlone) {
    auto host = hosttest::StartedModule();
    const Image a = TestInput(40, 24, Depth::k8);
    const Image b = TestInput(24, 40, Depth::k16);
    // A copy of the defaults, changed here without touching the host's own set. The jobs keep only
    // pointers to it and to the pictures, so these must outlive the rendering.
    simhost::ParamSet other = host->params();
    other.SetValue("Cell Size", 7);
    other.SetValue("Shape", 6);

    std::vector<simhost::FrameJob> jobs;
    for (int i = 0; i < 6; ++i) {
        simhost::FrameJob job;
        // Odd frames use b and even ones a, while frames 0 and 3 take the changed settings. Frame
        // 0 is thus a with them, frame 3 is b with them, and the other four use the defaults.
        job.input = (i % 2) ? &b : &a;
        if (i % 3 == 0) job.options.values = &other;
        jobs.push_back(job);
    }
    std::vector<FrameResult> together = host->RenderConcurrently(jobs, 4);
    ASSERT_EQ(together.size(), jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The reference is rendered afterwards, one frame at a time, from the same job.
        FrameResult alone = host->Render(*jobs[i].input, jobs[i].options);
        ASSERT_EQ(alone.err, PF_Err_NONE);
        EXPECT_EQ(together[i].err, PF_Err_NONE) << "frame " << i;
        EXPECT_TRUE(together[i].output == alone.output) << "frame " << i;
        EXPECT_TRUE(together[i].pre_render.Balanced()) << together[i].pre_render.BalanceReport();
        EXPECT_TRUE(together[i].render.Balanced()) << together[i].render.BalanceReport();
    }
}

// The command's frames: the same protocol between worlds in the caller's
// memory (here with rows wider than the pixels) renders exactly what the
// checked host renders, on both paths and at every depth, leaves the input
// and the bytes beyond each row alone, keeps no call records, and reports a
// fault as the checked host does.
TEST(SimHostFrame, RenderIntoCallerMemoryMatchesTheCheckedHost) {
    auto host = hosttest::StartedModule();
    simhost::ParamSet values = host->params();
    values.SetValue("Cell Size", 6);
    values.SetValue("Color Scheme", 2);
    struct Case {
        simhost::RenderPath path;
        Depth depth;
        int downsample;
    };
    // Covers the smart path at three depths and the legacy path at the two it is used with here,
    // with some frames at a half or a third of full resolution.
    for (const Case c : {Case{simhost::RenderPath::kSmart, Depth::k8, 1},
                         Case{simhost::RenderPath::kSmart, Depth::k16, 2},
                         Case{simhost::RenderPath::kSmart, Depth::k32, 1},
                         Case{simhost::RenderPath::kLegacy, Depth::k8, 3},
                         Case{simhost::RenderPath::kLegacy, Depth::k16, 1}}) {
        const std::string where = std::string(c.path == simhost::RenderPath::kLegacy ? "legacy" : "smart") +
                                  " depth " + std::to_string(static_cast<int>(c.depth));
        FrameOptions o;
        o.path = c.path;
        o.values = &values;
        o.downsample_x = o.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(c.downsample)};
        const Image input = TestInput(37, 19, c.depth);
        const FrameResult checked = host->Render(input, o);
        ASSERT_EQ(checked.err, PF_Err_NONE) << where;

        // Leaves 24 spare bytes after the pixels in a row, which the loop further down inspects.
        const size_t used = input.RowBytes(), row_bytes = used + 24;
        // Different fills for input and output, so bytes copied from the input's spare area would
        // not pass for untouched output bytes.
        std::vector<unsigned char> in_mem(row_bytes * 19, 0x5A), out_mem(row_bytes * 19, 0xA5);
        // Copied row by row because the target rows are longer than those of the image.
        for (int y = 0; y < 19; ++y) std::memcpy(&in_mem[row_bytes * y], input.Row(y), used);
        const std::vector<unsigned char> in_before = in_mem;
        simhost::WorldBuffer in{in_mem.data(), row_bytes, 37, 19, c.depth};
        simhost::WorldBuffer out{out_mem.data(), row_bytes, 37, 19, c.depth};
        const FrameResult plain = host->RenderInto(in, out, o);
        ASSERT_EQ(plain.err, PF_Err_NONE) << where;
        EXPECT_TRUE(plain.render_sent) << where;
        EXPECT_TRUE(in_mem == in_before) << where << ": the input was written";
        for (int y = 0; y < 19; ++y) {
            // Compares only the pixel part of a row; the bytes after it are checked separately
            // against the fill.
            EXPECT_EQ(std::memcmp(&out_mem[row_bytes * y], checked.output.Row(y), used), 0)
                << where << " row " << y;
            for (size_t b = used; b < row_bytes; ++b) {
                // Stops at the first changed byte, which avoids a flood of repeated failures.
                ASSERT_EQ(out_mem[row_bytes * y + b], 0xA5) << where << " row " << y;
            }
        }
        EXPECT_TRUE(plain.render.calls.empty()) << where;
        EXPECT_TRUE(plain.pre_render.calls.empty()) << where;
        // The pixels went to the caller's memory, so the result carries no image of its own.
        EXPECT_TRUE(plain.output.bytes.empty()) << where;
        // The legacy path has no pre-render step, so there is no data to dispose of.
        if (c.path == simhost::RenderPath::kSmart) {
            EXPECT_EQ(plain.delete_pre_render_data_calls, 1) << where;
        }
    }

    // Faults reach the module the same way.
    const Image input = TestInput(16, 8, Depth::k8);
    // Here the rows have no spare bytes, so the image's bytes can be taken over in one piece.
    std::vector<unsigned char> in_mem(input.bytes.begin(), input.bytes.end()), out_mem(in_mem.size());
    simhost::WorldBuffer in{in_mem.data(), input.RowBytes(), 16, 8, Depth::k8};
    simhost::WorldBuffer out{out_mem.data(), input.RowBytes(), 16, 8, Depth::k8};
    FrameOptions faulty;
    faulty.faults.checkout_output = PF_Err_OUT_OF_MEMORY;
    EXPECT_EQ(host->RenderInto(in, out, faulty).err, host->Render(input, faulty).err);
    // Equal errors alone would also hold if both routes missed the fault; this rules that out.
    EXPECT_NE(host->RenderInto(in, out, faulty).err, PF_Err_NONE);

    // Bad requests are the host's errors, not the module's.
    simhost::WorldBuffer other_size = out;
    // The input is 16 wide, so the two worlds no longer match in size.
    other_size.width = 15;
    EXPECT_THROW(host->RenderInto(in, other_size), simhost::HostError);
    simhost::WorldBuffer short_rows = out;
    // 16 pixels of 4 bytes need 64 bytes, so 60 is too short for a row.
    short_rows.row_bytes = 60;
    EXPECT_THROW(host->RenderInto(in, short_rows), simhost::HostError);
    simhost::WorldBuffer no_memory = out;
    // The size and row length stay valid, which leaves the null pointer as the only reason to
    // refuse.
    no_memory.data = nullptr;
    EXPECT_THROW(host->RenderInto(in, no_memory), simhost::HostError);
}

}  // namespace
