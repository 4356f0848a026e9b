/*
 * Turns decoded pictures into worlds, renders them through the plug-in host and runs whole
 * sequences over a set of threads. PictureToInput prepares a world, RenderFrame optionally scales
 * it down and renders it, and RenderPicture chains the two for a single still. RenderFrames moves
 * frames through read, render, write and commit: workers call RenderFrame, while a sequential
 * source or an ordered sink gets a thread of its own. The threads share two pools of reusable
 * frames and a few counters under one mutex, and the lowest failing frame index decides which
 * frames still count.
 */
#include "dotweaver/pipeline/Render.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "dotweaver/system/Errors.h"

namespace dwcli {

using runner::Depth;

// An explicit depth wins over the natural one. The workers call this again after the read, so the
// sink is asked about the same depth the source was told to use.
Depth RenderDepth(const RenderSettings &s, Sample input) {
    return s.depth ? *s.depth : NaturalDepth(input);
}

void PictureToInput(const RenderSettings &s, InputFrame *frame) {
    Rgba &pic = frame->picture;
    const Depth depth = RenderDepth(s, pic.sample);
    frame->sample = pic.sample;
    if (4 * SampleBytes(pic.sample) == runner::PixelBytes(depth)) {
        // The decoded picture becomes the world, converted in place.
        frame->world.Swap(pic.bytes);
        // Shape has to leave the swapped-in bytes alone here, because the loop below reads its
        // source pixels from them.
        frame->world.Shape(pic.width, pic.height, depth);
        const runner::WorldBuffer w = frame->world.View();
        for (int y = 0; y < w.height; ++y) {
            unsigned char *row = w.data + w.row_bytes * static_cast<size_t>(y);
            // Source and destination are the same row, so this relies on the world's row_bytes
            // matching the row spacing of the picture's buffer.
            RgbaRowToHost(row, pic.sample, static_cast<size_t>(w.width), depth, row);
        }
    } else {
        frame->world.Shape(pic.width, pic.height, depth);
        ToWorld(pic, frame->world.View());
    }
    pic = Rgba();  // no second copy of the frame stays
}

void RenderFrame(const RenderSettings &s, InputFrame &in, OutputFrame *out, Sample out_sample,
                 const std::string &what) {
    const runner::WorldBuffer full = in.world.View();
    // Checked ahead of the downsampling, so a refused frame costs no work and leaves `out`
    // untouched.
    if (s.legacy && full.depth == Depth::k32) {
        throw CliError(kExitFailure, what + ": the legacy render command renders 8 and 16 bits "
                                            "only, and this " +
                                         std::string(SampleName(in.sample)) +
                                         " picture renders in 32 bits (add --depth 16)");
    }
    runner::WorldBuffer world = full;
    if (s.downsample > 1) {
        const int f = s.downsample;
        // Rounds up so that a partial block at the right or bottom edge still gets a pixel: 1921
        // columns at 1/2 give (1921 + 1) / 2 = 961. The sum is done in 64 bits so that it cannot
        // overflow int.
        in.proxy.Shape(static_cast<int>((static_cast<int64_t>(full.width) + f - 1) / f),
                       static_cast<int>((static_cast<int64_t>(full.height) + f - 1) / f),
                       full.depth);
        world = in.proxy.View();
        DownsampleWorld(full, f, s.filter, world);
    }
    out->sample = out_sample;
    // The move leaves the pooled input without extras, so the next frame read into it does not
    // inherit them.
    out->extras = std::move(in.extras);
    out->world.Shape(world.width, world.height, world.depth);
    runner::RenderOptions o;
    o.path = s.legacy ? runner::RenderPath::kLegacy : runner::RenderPath::kSmart;
    // The scale is a fraction, 1/4 for a downsample of 4 and 1/1 for full size, so the host is
    // told the same reduction that the proxy was made with.
    o.downsample_x = PF_RationalScale{1, static_cast<A_u_long>(s.downsample)};
    o.downsample_y = o.downsample_x;
    o.values = &s.values;
    runner::RenderResult r;
    // A render can fail in two ways, by a HostError or by an error code in the result. Both become
    // a CliError that starts with `what`, so callers handle one type.
    try {
        r = s.host->RenderInto(world, out->world.View(), o);
    } catch (const runner::HostError &e) {
        throw CliError(kExitFailure, what + ": " + e.what());
    }
    if (r.err != PF_Err_NONE) {
        throw CliError(kExitFailure, what + ": the plug-in failed to render the frame (error " +
                                         std::to_string(r.err) + ")");
    }
}

// Runs on the calling thread with frames of its own, outside the pools of RenderFrames. The
// picture is taken by value and moved, so a caller that moves it in avoids a second copy.
Rgba RenderPicture(const RenderSettings &s, Rgba in, Sample out_sample, const std::string &what) {
    InputFrame frame;
    frame.picture = std::move(in);
    PictureToInput(s, &frame);
    frame.picture = Rgba();
    OutputFrame out;
    RenderFrame(s, frame, &out, out_sample, what);
    Rgba result;
    FromWorld(out.world.View(), out.sample, &result);
    return result;
}

int AutoInFlight(long frames, int width, int height, Depth depth, bool files) {
    if (!files && height >= 96) {
        // A second frame in flight lets the next frame be read while this
        // one renders; it costs two more worlds, spent only while the four
        // take at most 256 MB (up to 64 MB a frame: 1080p float, 4K 8-bit).
        const double world_bytes =
            static_cast<double>(width) * height * static_cast<double>(runner::PixelBytes(depth));
        return frames != 1 && world_bytes <= 64.0 * 1024 * 1024 ? 2 : 1;
    }
    // hardware_concurrency may return 0 when the number is unknown; two threads are assumed then.
    // A negative `frames` means the length is unknown and sets no limit.
    unsigned hw = std::thread::hardware_concurrency();
    long n = std::min<long>(hw == 0 ? 2 : hw, 8);
    if (frames >= 0) n = std::min(n, frames);
    // A frame in flight holds at most two copies of its picture; budget
    // three for the codecs' buffers.
    const double frame_bytes =
        3.0 * width * height * static_cast<double>(runner::PixelBytes(depth));
    const double budget = 2.0 * 1024 * 1024 * 1024;
    // Example: 3840 x 2160 at 16 bytes a pixel needs 3 * 132,710,400 = 398,131,200 bytes a frame,
    // and 2 GB holds 5 of those, so at most 5 run at once. A frame larger than the whole budget
    // still gets one.
    if (frame_bytes > 0) n = std::min<long>(n, std::max<long>(1, static_cast<long>(budget / frame_bytes)));
    return static_cast<int>(std::max<long>(1, n));
}

namespace {

using Clock = std::chrono::steady_clock;

// Rounds to the nearest second before splitting, so 59.6 prints as 1:00 and not 0:60; 3725 prints
// as 1:02:05.
std::string Clock2(double seconds) {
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
    // Without this, `filled` could exceed the bar's width and the time left would turn negative.
    if (total > 0 && done > total) total = done;  // an estimate that fell short
    const double fps = seconds > 0 ? done / seconds : 0;
    char line[160];
    if (total > 0) {
        const int width = 30;
        const int filled = static_cast<int>(width * done / total);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '-');
        // The rate is the average since the start: 50 of 200 frames in 10 s is 5 fps, so the
        // remaining 150 take 0:30. Until a frame is done there is no rate to divide by.
        std::string left = fps > 0 ? Clock2((total - done) / fps) : std::string("--:--");
        std::snprintf(line, sizeof line, "\r[%s] %ld/%ld frames  %.1f fps  %s left ", bar.c_str(),
                      done, total, fps, left.c_str());
    } else {
        std::snprintf(line, sizeof line, "\r%ld frames  %.1f fps  %s ", done, fps,
                      Clock2(seconds).c_str());
    }
    // The line starts with a carriage return and has no newline, so each call overwrites the last
    // one, and it needs the flush to show up at once.
    std::fputs(line, MessageStream());
    std::fflush(MessageStream());
}

}  // namespace

RunStats RenderFrames(const RenderSettings &s, FrameSource &source, FrameSink &sink,
                      const RunOptions &options, bool count_in_message) {
    const long count = source.Count();
    int workers = std::max(1, options.in_flight);
    // A known count caps the pools too: 3 frames with 8 in flight make 3 workers. An empty source
    // still gets one worker, which finds nothing to read and ends.
    if (count >= 0) workers = static_cast<int>(std::max<long>(1, std::min<long>(workers, count)));
    const bool reader_thread = source.Sequential();
    const bool writer_thread = sink.Ordered();

    // The pools: one input and one output world per frame in flight.
    std::vector<std::unique_ptr<InputFrame>> inputs;
    // These vectors own the frames; the free lists and queues below pass plain pointers around.
    // That holds because the threads are joined before this function returns or throws.
    std::vector<std::unique_ptr<OutputFrame>> outputs;
    for (int i = 0; i < workers; ++i) {
        inputs.push_back(std::make_unique<InputFrame>());
        outputs.push_back(std::make_unique<OutputFrame>());
    }

    std::mutex mu;
    // One condition variable serves waiters with different conditions, hence notify_all
    // throughout: notify_one could wake a thread that cannot proceed and leave the right one
    // asleep.
    std::condition_variable cv;
    std::vector<InputFrame *> free_in;
    std::vector<OutputFrame *> free_out;
    for (auto &f : inputs) free_in.push_back(f.get());
    for (auto &f : outputs) free_out.push_back(f.get());
    std::deque<std::pair<long, InputFrame *>> ready;  // read by the reader, in order
    std::map<long, OutputFrame *> rendered;           // waiting for the writer
    std::set<long> written;                           // written, not yet committed
    long next_index = 0;   // next frame to read
    long next_output = 0;  // outputs are handed out in frame order
    long next_commit = 0;  // frames before it are in their place
    bool exhausted = false;  // the source has no frame `next_index`
    int workers_running = 0;
    long error_index = LONG_MAX;  // frames from here on are never committed
    std::exception_ptr error;
    RunStats stats;
    bool have_size = false;

    // Keeps the failure of the lowest frame, whichever came first in time. If frame 7 fails and
    // then frame 5, the limit drops to 5 and frame 5's error is reported; a later failure of frame
    // 9 changes nothing.
    auto fail = [&](long i, std::exception_ptr e) {  // with mu held
        if (i < error_index) {
            error_index = i;
            error = e;
        }
        cv.notify_all();
    };
    auto more_to_read = [&] {  // with mu held
        return !exhausted && next_index < error_index && (count < 0 || next_index < count);
    };
    // With an unordered sink this is the first frame to finish writing, which need not be frame 0.
    auto note_size = [&](const OutputFrame &f) {  // with mu held
        if (!have_size) {
            have_size = true;
            stats.width = f.world.View().width, stats.height = f.world.View().height;
        }
    };
    // Commits every written frame that has all frames before it in place.
    auto commit = [&] {  // with mu held
        // Workers finish out of order: with 3 and 4 written and next_commit at 2, nothing happens
        // until 2 is written, and then 2, 3 and 4 are committed in one go.
        while (next_commit < error_index && written.count(next_commit)) {
            try {
                sink.Commit(next_commit);
            } catch (...) {
                // The frame stays in `written`, so it is discarded at the end along with those
                // after it.
                fail(next_commit, std::current_exception());
                return;
            }
            written.erase(next_commit);
            ++next_commit;
        }
    };

    auto read = [&] {
        for (;;) {
            InputFrame *f;
            long i;
            {
                std::unique_lock<std::mutex> lock(mu);
                cv.wait(lock, [&] { return !more_to_read() || !free_in.empty(); });
                if (!more_to_read()) break;
                f = free_in.back();
                free_in.pop_back();
                i = next_index++;
            }
            bool got = false;
            std::exception_ptr e;
            try {
                // Read runs without the lock, so workers keep rendering meanwhile. Only this
                // thread reads, which keeps `ready` in frame order.
                got = source.Read(i, s, f);
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mu);
            if (e) fail(i, e);
            if (!got) {
                exhausted = true;
                free_in.push_back(f);
                cv.notify_all();
                break;
            }
            ready.emplace_back(i, f);
            cv.notify_all();
        }
        std::lock_guard<std::mutex> lock(mu);
        // When the loop ends because the count was reached, Read never returned false, so this is
        // what tells workers waiting on an empty `ready` to leave.
        exhausted = true;
        cv.notify_all();
    };

    auto work = [&] {
        for (;;) {
            InputFrame *in = nullptr;
            long i = -1;
            {
                std::unique_lock<std::mutex> lock(mu);
                if (reader_thread) {
                    cv.wait(lock, [&] { return !ready.empty() || exhausted; });
                    // Frames read after the first failure are dropped.
                    while (!ready.empty() && ready.front().first >= error_index) {
                        free_in.push_back(ready.front().second);
                        ready.pop_front();
                    }
                    if (ready.empty()) {
                        if (exhausted) break;
                        continue;
                    }
                    i = ready.front().first, in = ready.front().second;
                    ready.pop_front();
                    cv.notify_all();
                } else {
                    cv.wait(lock, [&] { return !more_to_read() || !free_in.empty(); });
                    if (!more_to_read()) break;
                    in = free_in.back();
                    free_in.pop_back();
                    i = next_index++;
                }
            }
            OutputFrame *out = nullptr;
            try {
                // With a reader thread the frame is already filled, and the short circuit skips
                // the read.
                if (!reader_thread && !source.Read(i, s, in)) {
                    std::lock_guard<std::mutex> lock(mu);
                    exhausted = true;
                    free_in.push_back(in);
                    cv.notify_all();
                    continue;
                }
                {
                    // Outputs go to frames in frame order, so that the frame
                    // the writer waits for always gets one.
                    std::unique_lock<std::mutex> lock(mu);
                    // With two outputs, frames 1 and 2 could otherwise hold both while frame 0,
                    // which the writer needs next, had none, and nothing would move again.
                    cv.wait(lock, [&] {
                        return (next_output == i && !free_out.empty()) || i > error_index;
                    });
                    if (i > error_index) {  // after the first failure: dropped
                        free_in.push_back(in);
                        cv.notify_all();
                        continue;
                    }
                    out = free_out.back();
                    free_out.pop_back();
                    ++next_output;
                    cv.notify_all();
                }
                const Sample out_sample =
                    sink.SampleFor(RenderDepth(s, in->sample), in->sample);
                RenderFrame(s, *in, out, out_sample, source.Name(i));
                {
                    std::lock_guard<std::mutex> lock(mu);
                    // The input goes back before the write so that the next read can start. `in`
                    // is then cleared, or a throwing Write would make the handler below return the
                    // same frame twice.
                    free_in.push_back(in);
                    in = nullptr;
                    cv.notify_all();
                }
                if (writer_thread) {
                    std::lock_guard<std::mutex> lock(mu);
                    // After the first failure the writer may have stopped:
                    // a frame past it is dropped, never left waiting.
                    if (i < error_index) {
                        // The writer now holds the output and gives it back to the pool after
                        // writing.
                        rendered.emplace(i, out);
                    } else {
                        free_out.push_back(out);
                    }
                    cv.notify_all();
                    continue;
                }
                bool wanted;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    wanted = i < error_index;
                }
                // Write runs unlocked, so several workers may write different frames at once. An
                // earlier frame can fail meanwhile; this one then stays in `written` and is
                // discarded later.
                if (wanted) sink.Write(i, out);
                std::lock_guard<std::mutex> lock(mu);
                if (wanted) {
                    note_size(*out);
                    written.insert(i);
                    commit();
                }
                free_out.push_back(out);
                cv.notify_all();
            } catch (...) {
                // The locks taken above are scoped inside the try block, so unwinding has released
                // mu by the time it is locked here.
                std::lock_guard<std::mutex> lock(mu);
                fail(i, std::current_exception());
                if (in) free_in.push_back(in);
                if (out) free_out.push_back(out);
                // A frame that never took its output lets the next take one.
                if (!out && next_output == i) ++next_output;
                cv.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(mu);
        --workers_running;
        cv.notify_all();
    };

    auto write = [&] {
        for (;;) {
            OutputFrame *out;
            long i;
            {
                std::unique_lock<std::mutex> lock(mu);
                cv.wait(lock, [&] {
                    return rendered.count(next_commit) || workers_running == 0 ||
                           next_commit >= error_index;
                });
                auto it = rendered.find(next_commit);
                // Leaves when the run has failed at or before the next frame, or when all workers
                // are gone and have left nothing to write.
                if (it == rendered.end() || next_commit >= error_index) break;
                i = it->first, out = it->second;
                rendered.erase(it);
            }
            std::exception_ptr e;
            try {
                sink.Write(i, out);
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mu);
            if (e) {
                fail(i, e);
            } else {
                note_size(*out);
                // Commit is not called for an ordered sink: its Write is final, so the counter
                // advances directly and `written` stays empty.
                ++next_commit;
            }
            free_out.push_back(out);
            cv.notify_all();
        }
        // Frames after a failure are dropped.
        std::lock_guard<std::mutex> lock(mu);
        for (auto &r : rendered) free_out.push_back(r.second);
        // The main thread waits for `rendered` to be empty, so leftovers must be cleared for the
        // run to end.
        rendered.clear();
        cv.notify_all();
    };

    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    try {
        for (int t = 0; t < workers; ++t) {
            {
                std::lock_guard<std::mutex> lock(mu);
                // Counted before the thread exists; if the thread counted itself, the main thread
                // or the writer could see zero and take the run for finished.
                ++workers_running;
            }
            try {
                pool.emplace_back(work);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mu);
                --workers_running;  // go on with the workers already started
                if (pool.empty()) throw;
                break;
            }
        }
        if (reader_thread) pool.emplace_back(read);
        if (writer_thread) pool.emplace_back(write);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mu);
            // Index -1 lies below every frame, so the threads already started drop their work and
            // can be joined.
            fail(-1, std::current_exception());
            exhausted = true;
        }
        for (std::thread &t : pool) t.join();
        throw CliError(kExitFailure, "cannot start the threads that render the frames");
    }
    {
        std::unique_lock<std::mutex> lock(mu);
        auto finished = [&] {
            return workers_running == 0 && (!writer_thread || rendered.empty()) &&
                   (!reader_thread || exhausted);
        };
        while (!finished()) {
            // The timeout keeps the bar's clock moving while a slow frame gives no signal.
            // Expected is called here while another thread may be inside Read.
            cv.wait_for(lock, std::chrono::milliseconds(200));
            if (options.progress_bar) {
                const double t = std::chrono::duration<double>(Clock::now() - start).count();
                DrawBar(next_commit, source.Expected(), t);
            }
        }
    }
    for (std::thread &t : pool) t.join();
    // Frames written after a failure never take their place.
    for (long i : written) sink.Discard(i);
    stats.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Commits run without gaps from frame 0, so the next index to commit is also the number of
    // frames in place.
    stats.frames = next_commit;
    stats.in_flight = workers;
    if (options.progress_bar) {
        // A finished run ends its bar on the frames it made, whatever the
        // estimate said.
        const long expected = source.Expected();
        // An estimate of 100 that yields 97 frames ends on 97/97, while a failure after 40 leaves
        // the bar at 40/100.
        DrawBar(next_commit, expected < 0 ? -1 : error ? std::max(next_commit, expected) : next_commit,
                stats.seconds);
        std::fputc('\n', MessageStream());
    }
    if (error) {
        if (!count_in_message) std::rethrow_exception(error);
        // Rethrown to get at the exit code and text. An exception that is not a CliError passes
        // through unchanged.
        try {
            std::rethrow_exception(error);
        } catch (const CliError &e) {
            throw CliError(e.code(), std::string(e.what()) + " (" + std::to_string(next_commit) +
                                         (next_commit == 1 ? " frame" : " frames") +
                                         " written before it)");
        }
    }
    return stats;
}

}  // namespace dwcli
