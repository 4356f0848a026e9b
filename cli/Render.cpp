/*
 * Renders one picture through the host, or a run of frames on several threads. RenderFrames starts
 * workers that each take the next index, read that frame from the source, pass it through
 * RenderPicture and hand the result to the sink. One mutex guards the counters, the pending map,
 * the stats and the stored error, and one condition variable wakes both the waiting workers and
 * the calling thread. Sequential reads and ordered writes happen with that mutex held, while
 * rendering runs outside it.
 */
#include "Render.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Cli.h"

namespace dwcli {

using simhost::Depth;

// RenderFrames asks here to choose the sink's sample type and RenderPicture asks again before
// converting, so the answer must depend on nothing but the settings and the sample type.
Depth RenderDepth(const RenderSettings &s, Sample input) {
    return s.depth ? *s.depth : NaturalDepth(input);
}

Rgba RenderPicture(const RenderSettings &s, Rgba in, Sample out_sample, const std::string &what) {
    const Depth depth = RenderDepth(s, in.sample);
    if (s.legacy && depth == Depth::k32) {
        throw CliError(kExitFailure, what + ": the legacy render command renders 8 and 16 bits "
                                            "only, and this " +
                                         std::string(SampleName(in.sample)) +
                                         " picture renders in 32 bits (add --depth 16)");
    }
    simhost::Image host_picture = ToHost(in, depth);
    in = Rgba();
    simhost::Image world = Downsample(std::move(host_picture), s.downsample, s.filter);
    simhost::FrameOptions o;
    o.path = s.legacy ? simhost::RenderPath::kLegacy : simhost::RenderPath::kSmart;
    // The picture has already been scaled down above, and this factor goes with it: a downsample
    // of 4 gives 1/4 on both axes. `values` points into `s`, which must stay alive through the
    // Render call.
    o.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(s.downsample)};
    o.downsample_y = o.downsample_x;
    o.values = &s.values;
    o.output_only = true;
    simhost::FrameResult r;
    try {
        r = s.host->Render(std::move(world), o);
    } catch (const simhost::HostError &e) {
        // Rethrown as CliError so that the message names the frame. An error code returned by the
        // plug-in does not throw and is tested separately below.
        throw CliError(kExitFailure, what + ": " + e.what());
    }
    if (r.err != PF_Err_NONE) {
        throw CliError(kExitFailure, what + ": the plug-in failed to render the frame (error " +
                                         std::to_string(r.err) + ")");
    }
    if (!r.padding_intact || !r.input_intact) {
        throw CliError(kExitFailure,
                       what + ": the plug-in wrote outside its output picture; result dropped");
    }
    return FromHost(r.output, out_sample);
}

int AutoInFlight(long frames, int width, int height, Depth depth, bool files) {
    if (!files && height >= 96) return 1;
    unsigned hw = std::thread::hardware_concurrency();
    // An unknown thread count (0) is taken as 2. A negative `frames` means the length is unknown
    // and sets no limit.
    long n = std::min<long>(hw == 0 ? 2 : hw, 8);
    if (frames >= 0) n = std::min(n, frames);
    // A frame in flight holds at most two copies of its picture; budget
    // three for the codecs' buffers.
    const double frame_bytes =
        3.0 * width * height * static_cast<double>(simhost::PixelBytes(depth));
    const double budget = 2.0 * 1024 * 1024 * 1024;
    // With 600 MiB budgeted per frame, 2048 / 600 truncates to 3 frames at once. A frame larger
    // than the whole budget still gets 1.
    if (frame_bytes > 0) n = std::min<long>(n, std::max<long>(1, static_cast<long>(budget / frame_bytes)));
    return static_cast<int>(std::max<long>(1, n));
}

namespace {

using Clock = std::chrono::steady_clock;

std::string Clock2(double seconds) {
    // Adding 0.5 rounds to the nearest second before splitting: 59.6 becomes 60 and prints "1:00",
    // and 3725 prints "1:02:05".
    long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

void DrawBar(long done, long total, double seconds) {
    const double fps = seconds > 0 ? done / seconds : 0;
    char line[160];
    if (total > 0) {
        const int width = 30;
        // Integer division rounds down, so the bar is full only when done equals total: 50 of 120
        // frames gives 30 * 50 / 120 = 12 marks.
        const int filled = static_cast<int>(width * done / total);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '-');
        std::string left = fps > 0 ? Clock2((total - done) / fps) : std::string("--:--");
        std::snprintf(line, sizeof line, "\r[%s] %ld/%ld frames  %.1f fps  %s left ", bar.c_str(),
                      done, total, fps, left.c_str());
    } else {
        std::snprintf(line, sizeof line, "\r%ld frames  %.1f fps  %s ", done, fps,
                      Clock2(seconds).c_str());
    }
    std::fputs(line, MessageStream());
    std::fflush(MessageStream());
}

}  // namespace

RunStats RenderFrames(const RenderSettings &s, FrameSource &source, FrameSink &sink,
                      const RunOptions &options) {
    const long count = source.Count();
    int workers = std::max(1, options.in_flight);
    // A known count of 0 still leaves one worker, which finds nothing to take and ends. A count of
    // -1 leaves the requested number as it is.
    if (count >= 0) workers = static_cast<int>(std::max<long>(1, std::min<long>(workers, count)));
    // An ordered sink holds finished frames until the ones before them are
    // written; this bounds how far ahead the workers may go.
    const long window = 2L * workers;

    std::mutex mu;
    std::condition_variable cv;
    long next_index = 0;     // next frame to take
    long next_write = 0;     // ordered sink: next frame to write
    long done = 0;
    int running = 0;
    bool stop = false, exhausted = false;
    long error_index = LONG_MAX;
    std::exception_ptr error;
    std::map<long, Rgba> pending;
    RunStats stats;
    bool have_size = false;

    auto fail = [&](long i, std::exception_ptr e) {  // with mu held
        // Workers can fail in any order, so a later call with a lower index replaces the stored
        // error.
        if (i < error_index) {
            error_index = i;
            error = e;
        }
        stop = true;
        cv.notify_all();
    };

    auto work = [&] {
        for (;;) {
            long i;
            Rgba in;
            {
                std::unique_lock<std::mutex> lock(mu);
                if (sink.Ordered()) {
                    cv.wait(lock, [&] { return stop || exhausted || next_index < next_write + window; });
                }
                if (stop || exhausted || (count >= 0 && next_index >= count)) break;
                i = next_index++;
                // A stream is read with mu still held, so the index taken and the read that
                // belongs to it cannot be separated by another worker. Other sources are read
                // after the lock is released, so their reads can overlap.
                if (source.Sequential()) {
                    bool got = false;
                    try {
                        got = source.Read(i, &in);
                    } catch (...) {
                        fail(i, std::current_exception());
                        break;
                    }
                    if (!got) {
                        exhausted = true;
                        cv.notify_all();
                        break;
                    }
                }
            }
            try {
                if (!source.Sequential() && !source.Read(i, &in)) {
                    std::lock_guard<std::mutex> lock(mu);
                    exhausted = true;
                    cv.notify_all();
                    break;
                }
                // This needs its own statement, because the next one moves `in` away.
                const Sample out_sample = sink.SampleFor(RenderDepth(s, in.sample), in.sample);
                Rgba out = RenderPicture(s, std::move(in), out_sample, source.Name(i));
                if (sink.Ordered()) {
                    std::lock_guard<std::mutex> lock(mu);
                    // After a failure, frames before the failed one are still written and later
                    // ones are dropped: if frame 5 fails while 4 and 6 are rendering, 4 goes out
                    // and 6 does not.
                    if (stop && i > error_index) break;
                    pending.emplace(i, std::move(out));
                    // Writes the unbroken run that starts at next_write. If 4 and 5 are pending
                    // when 3 arrives, this worker writes all three, and the notify afterwards lets
                    // workers held back by the window go on.
                    while (!pending.empty() && pending.begin()->first == next_write) {
                        auto first = pending.begin();
                        if (!have_size) {
                            have_size = true;
                            stats.width = first->second.width, stats.height = first->second.height;
                        }
                        sink.Write(first->first, first->second);
                        pending.erase(first);
                        ++next_write;
                        ++done;
                    }
                    cv.notify_all();
                } else {
                    sink.Write(i, out);
                    std::lock_guard<std::mutex> lock(mu);
                    // Frames may finish in any order here, so the first one done supplies the size
                    // until frame 0 replaces it.
                    if (!have_size || i == 0) {
                        have_size = true;
                        stats.width = out.width, stats.height = out.height;
                    }
                    ++done;
                    cv.notify_all();
                }
            } catch (...) {
                // Unwinding has already released any lock taken inside the try block, so mu can be
                // locked again here.
                std::lock_guard<std::mutex> lock(mu);
                fail(i, std::current_exception());
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mu);
        --running;
        cv.notify_all();
    };

    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t) {
        std::lock_guard<std::mutex> lock(mu);
        ++running;
        try {
            pool.emplace_back(work);
        } catch (...) {
            --running;  // go on with the workers already started
            break;
        }
    }
    if (pool.empty()) {
        // work() lowers this count when it ends, which brings it to 0 and lets the wait loop below
        // be skipped.
        running = 1;
        work();  // no thread could be started: render here
    }
    {
        std::unique_lock<std::mutex> lock(mu);
        while (running > 0) {
            // Returns on a notify or after 200 ms, so the bar keeps moving during slow frames. The
            // loop tests `running` again after each wake-up.
            cv.wait_for(lock, std::chrono::milliseconds(200));
            if (options.progress_bar) {
                const double t = std::chrono::duration<double>(Clock::now() - start).count();
                DrawBar(done, count, t);
            }
        }
    }
    // Joining comes before the rethrow, because destroying a thread that is still joinable ends
    // the program. After it, the shared values can be read without the mutex.
    for (std::thread &t : pool) t.join();
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stats.frames = done;
    stats.in_flight = std::max(1, static_cast<int>(pool.size()));
    if (options.progress_bar) {
        DrawBar(done, count, stats.seconds);
        std::fputc('\n', MessageStream());
    }
    if (error) std::rethrow_exception(error);
    return stats;
}

}  // namespace dwcli
