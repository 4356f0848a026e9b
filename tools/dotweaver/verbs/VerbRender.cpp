// dotweaver render IN OUT: stills, numbered sequences and raw streams,
// rendered by the module through the runner.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include "dotweaver/verbs/Cli.h"
#include "dotweaver/verbs/Controls.h"
#include "dotweaver/verbs/PrintOutputs.h"
#include "dotweaver/verbs/RenderPlan.h"
#include "dotweaver/system/Files.h"
#include "dotweaver/pipeline/FrameCompleteness.h"
#include "dotweaver/pipeline/Frames.h"
#include "image-module/ImageIO.h"
#include "dotweaver/pipeline/Render.h"
#include "dotweaver/pipeline/Sequences.h"
#include "dotweaver/pipeline/StreamSource.h"
#include "video-module/VideoIO.h"

namespace dwcli {

namespace {

// On Windows, text mode would turn each 0x0A byte of pixel data into two bytes on output and take
// 0x1A as the end of the input, so this has to run before the first raw byte is read or written.
void BinaryStdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A reader that goes away is reported as a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Asks about the stream that messages go to, not standard output, so the progress bar and a
// still's summary are decided by where they would appear even while standard output carries raw
// frames.
bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(MessageStream())) != 0;
#else
    return isatty(fileno(MessageStream())) != 0;
#endif
}

// ------------------------------------------------------------ sources

class StillSource : public FrameSource {
public:
    // One picture file as a run of a single frame. The index passed to Name and Read is ignored,
    // and Read goes back to the file on each call, since no pixels are kept here.
    StillSource(std::string path, AlphaMode alpha) : path_(std::move(path)), alpha_(alpha) {}
    bool Sequential() const override { return false; }
    long Count() const override { return 1; }
    std::string Name(long) const override { return path_; }
    bool Read(long, const RenderSettings &s, InputFrame *frame) override {
        frame->world.Release();  // the decoded picture becomes the world
        frame->picture = ReadImage(path_, alpha_, &frame->extras);
        // Comes last because it builds the input from the picture just decoded, using the render
        // settings.
        PictureToInput(s, frame);
        return true;
    }

private:
    std::string path_;
    AlphaMode alpha_;
};

// Reads numbered files by index. The index i counts from 0 within the run, while numbers_.At(i) is
// the number in the file's name; for a run over frames 3, 7 and 8, index 1 is frame 7. Read
// changes no member, so frames can be asked for in any order.
class SequenceSource : public FrameSource {
public:
    // The header is read in the body because Name(0) needs pattern_ and numbers_ in place. There
    // must be at least one frame; FramesToRender and SkipPresentFrames both stop the run on an
    // empty list. A first file that cannot be read fails here, before anything is rendered.
    SequenceSource(const FramePattern &pattern, FrameNumbers numbers, long count, AlphaMode alpha)
        : pattern_(pattern), numbers_(std::move(numbers)), count_(count), alpha_(alpha) {
        // Every frame must have the size of the first.
        first_ = ReadImageHeader(Name(0));
    }
    bool Sequential() const override { return false; }
    long Count() const override { return count_; }
    std::string Name(long i) const override { return FramePath(pattern_, numbers_.At(i)); }
    bool Read(long i, const RenderSettings &s, InputFrame *frame) override {
        // A frame of another size is refused on its header, before its
        // pixels are decoded.
        const ImageHeader h = i == 0 ? first_ : ReadImageHeader(Name(i));
        // Compares the size only, so a frame with another sample type goes through.
        if (h.width != first_.width || h.height != first_.height) {
            throw CliError(kExitFailure,
                           Name(i) + ": frame " + std::to_string(numbers_.At(i)) + " is " +
                               std::to_string(h.width) + "x" + std::to_string(h.height) +
                               ", but the sequence's first frame " + Name(0) + " is " +
                               std::to_string(first_.width) + "x" +
                               std::to_string(first_.height));
        }
        frame->world.Release();  // the decoded picture becomes the world
        frame->picture = ReadImage(Name(i), alpha_, &frame->extras);
        // The header and the pixels come from two separate reads of the file, and for frame 0 the
        // header dates from the constructor. The decoded size is therefore compared again, in case
        // the file was replaced in between.
        if (frame->picture.width != first_.width || frame->picture.height != first_.height) {
            throw CliError(kExitFailure, Name(i) + ": the file changed while it was read");
        }
        PictureToInput(s, frame);
        return true;
    }
    // Lets OpenSource take the size and sample type without reading the header a second time.
    const ImageHeader &first() const { return first_; }

private:
    FramePattern pattern_;
    FrameNumbers numbers_;
    long count_;
    AlphaMode alpha_;
    ImageHeader first_;
};

// ------------------------------------------------------------ sinks

class FileSink : public FrameSink {
public:
    // A still (no pattern) or a numbered sequence with these numbers. A
    // sequence's frames are written under temporary names and take their
    // places in frame order, so that no frame after a failure appears.
    // What a format cannot keep of the input's extras is noted once per
    // run on standard error, unless `quiet`.
    FileSink(std::string path, const FramePattern *pattern, FrameNumbers numbers,
             WriteChoices choices, bool quiet)
        : path_(std::move(path)), numbers_(std::move(numbers)), choices_(std::move(choices)),
          quiet_(quiet) {
        // Copied, so the sink does not depend on the caller's pattern. From here on a null
        // pattern_ is what marks a still.
        if (pattern) pattern_ = std::make_unique<FramePattern>(*pattern);
    }
    // Frames still waiting are removed with their TempFile.
    ~FileSink() override = default;
    // Frames of a sequence may be written in any order, since each waits in temps_ under its own
    // index until Commit.
    bool Ordered() const override { return false; }
    Sample SampleFor(runner::Depth d, Sample input) const override {
        return OutputSample(d, input);
    }
    // Converts and encodes one frame. Both happen outside the lock, which is taken only to file
    // the finished temporary, so frames can be written side by side. The pixels are converted
    // within the world's own memory when the sizes allow it, and into the picture otherwise.
    void Write(long i, OutputFrame *frame) override {
        const runner::WorldBuffer w = frame->world.View();
        Rgba &pic = frame->picture;
        // A still is written in place; a sequence's frame waits as a
        // finished temporary file until its turn (Commit).
        std::unique_ptr<TempFile> staged;
        // Moved out of the frame, so the extras last until the end of this write and the frame
        // does not hold on to them.
        const std::shared_ptr<const FileExtras> extras = std::move(frame->extras);
        std::string lost;
        // Used by both branches below, and expects `pic` to hold the finished pixels. It fills
        // `staged` for a sequence and leaves it null for a still.
        auto write = [&] {
            if (pattern_) {
                staged = WriteImageStaged(FramePath(*pattern_, numbers_.At(i)), pic, choices_,
                                          extras.get(), &lost);
            } else {
                WriteImage(path_, pic, choices_, extras.get(), &lost);
            }
            // exchange returns the earlier value, so of several threads one alone sees false and
            // prints. It is tested last, so a frame that lost nothing does not use up the single
            // note.
            if (!lost.empty() && !quiet_ && !noted_.exchange(true)) {
                std::fprintf(MessageStream(), "dotweaver: note: %s\n",
                             ErrorLine((pattern_ ? FramePath(*pattern_, numbers_.At(i)) : path_) +
                                       ": " + lost)
                                 .c_str());
            }
        };
        // Compares the bytes of a four-channel pixel on both sides. A 16-bit world written as
        // 16-bit samples has 8 on each side and is converted in place; a float world written as
        // 16-bit samples has 16 against 8 and goes through FromWorld.
        if (4 * SampleBytes(frame->sample) == runner::PixelBytes(w.depth)) {
            // Converted in place, the world's memory is the picture written.
            for (int y = 0; y < w.height; ++y) {
                unsigned char *row = w.data + w.row_bytes * static_cast<size_t>(y);
                // Source and destination are the same row, which works because a converted pixel
                // takes exactly the room of the original.
                HostRowToRgba(row, w.depth, static_cast<size_t>(w.width), frame->sample, row);
            }
            // Lends the world's memory to the picture without copying pixels. The size and sample
            // type have to be set by hand, because the swap exchanges bytes alone.
            frame->world.Swap(pic.bytes);
            pic.width = w.width, pic.height = w.height, pic.sample = frame->sample;
            try {
                write();
            } catch (...) {
                // Exchanged back on failure as well, so the world has its own buffer again
                // whichever way the write ends.
                frame->world.Swap(pic.bytes);
                throw;
            }
            frame->world.Swap(pic.bytes);
        } else {
            FromWorld(w, frame->sample, &pic);
            write();
        }
        // A still is already under its final name, so nothing is left waiting for Commit.
        if (!pattern_) return;
        std::lock_guard<std::mutex> lock(mu_);
        // Filed under the index within the run, not the number in the file name; Commit and
        // Discard look it up by the same index.
        temps_[i] = std::move(staged);
    }
    // Takes the frame's file out of the map under the lock and puts it in place after the lock is
    // released, so threads filing other frames do not wait for the disk. An index with nothing
    // waiting is ignored.
    void Commit(long i) override {
        if (!pattern_) return;
        std::unique_ptr<TempFile> staged;
        {
            std::lock_guard<std::mutex> lock(mu_);
            auto it = temps_.find(i);
            if (it == temps_.end()) return;
            staged = std::move(it->second);
            temps_.erase(it);
        }
        staged->Commit();
    }
    // For a still, or an index with nothing waiting, the map has no such entry and nothing
    // happens.
    void Discard(long i) override {
        std::lock_guard<std::mutex> lock(mu_);
        temps_.erase(i);  // its TempFile removes the file
    }

private:
    std::string path_;
    std::unique_ptr<FramePattern> pattern_;
    FrameNumbers numbers_;
    WriteChoices choices_;
    bool quiet_;
    // Atomic because Write may run on several threads at once and reads this outside mu_.
    std::atomic<bool> noted_{false};
    // Guards temps_; the members set in the constructor are only read afterwards.
    std::mutex mu_;
    std::map<long, std::unique_ptr<TempFile>> temps_;  // written, not yet in place
};

// Raw frames on standard output, written straight from the output world's
// rows (converted in place, a band at a time) when a world pixel and a raw
// pixel have the same size, through a band of rows otherwise.
class StreamSink : public FrameSink {
public:
    explicit StreamSink(PixFmt fmt) : fmt_(fmt) {}
    // Raw frames carry no number, so their place in the stream is all that identifies them and
    // they must arrive in order.
    bool Ordered() const override { return true; }
    // The raw layout alone decides the sample type; the render depth and the input's samples play
    // no part.
    Sample SampleFor(runner::Depth, Sample) const override { return SampleOfPixFmt(fmt_); }
    void Write(long, OutputFrame *frame) override {
        const runner::WorldBuffer world = frame->world.View();
        const Sample sample = SampleOfPixFmt(fmt_);
        const size_t w = static_cast<size_t>(world.width);
        const size_t raw_row = w * 4 * SampleBytes(sample);
        // Compares whole rows and not just pixels, so it also rules out padding at the end of a
        // row: the converted rows of a band then form one block that a single fwrite can send.
        const bool in_place = raw_row == world.row_bytes;
        // Bands of about 256 KB, written while still in the processor's cache.
        const int band = static_cast<int>(std::max<size_t>(
            1, std::min<size_t>(world.height, (size_t(256) << 10) / std::max<size_t>(1, raw_row))));
        // For 1920x1080 in 8-bit RGBA, raw_row is 7680 bytes and 262144 / 7680 gives bands of 34
        // rows: 31 full bands and a last one of 26. A row wider than 256 KB still gives a band of
        // one row, and the inner maximum avoids dividing by zero for an empty row.
        for (int y = 0; y < world.height; y += band) {
            const int rows = std::min(band, world.height - y);
            unsigned char *from = world.data + world.row_bytes * static_cast<size_t>(y);
            unsigned char *to = from;
            if (!in_place) {
                // The buffer belongs to the frame and is reused from band to band; the shorter
                // last band only shrinks it.
                frame->staging.resize(raw_row * static_cast<size_t>(rows));
                to = frame->staging.data();
            }
            for (int r = 0; r < rows; ++r) {
                // In place, both pointers advance by the same number of bytes, so each row
                // overwrites itself and no other.
                HostRowToRgba(from + world.row_bytes * static_cast<size_t>(r), world.depth, w,
                              sample, to + raw_row * static_cast<size_t>(r));
            }
            const size_t bytes = raw_row * static_cast<size_t>(rows);
            // The count is in samples, four to a pixel: 1920 * 4 * 34 = 261120 for a full band of
            // the example above. It has to run on the converted rows, before they are written.
            SwapRawSamples(fmt_, to, w * 4 * static_cast<size_t>(rows));
            if (std::fwrite(to, 1, bytes, stdout) != bytes) Fail();
        }
        // fwrite may succeed by filling the buffer alone. Flushing after each frame makes a closed
        // pipe or a full disk fail at this frame and hands the reader whole frames as they are
        // done.
        if (std::fflush(stdout) != 0) Fail();
    }

private:
    // Called directly after the failed write or flush, so the system's error text still belongs to
    // that call.
    [[noreturn]] void Fail() {
        throw CliError(kExitFailure, "standard output: cannot write (" + SystemErrorText() + ")");
    }
    PixFmt fmt_;
};

// ------------------------------------------------------------ the verb

std::string Describe(const RunStats &st) {
    char buf[200];
    // A run too short for the clock to measure reports 0 frames/s, which avoids a division by
    // zero. 48 frames in 1.6 s give 30.00.
    const double fps = st.seconds > 0 ? st.frames / st.seconds : 0;
    std::snprintf(buf, sizeof buf, "rendered %ld frame%s of %dx%d in %.2f s (%.2f frames/s, %d at once)",
                  st.frames, st.frames == 1 ? "" : "s", st.width, st.height, st.seconds, fps,
                  st.in_flight);
    return buf;
}

// The output name is appended to the finished text and not formatted into the buffer, so a long
// path cannot be cut off at the buffer's 120 characters.
std::string DescribeStill(const RunStats &st, runner::Depth depth, const std::string &out) {
    const char *bits = depth == runner::Depth::k8    ? "8 bits"
                       : depth == runner::Depth::k16 ? "16 bits"
                                                      : "32-bit float";
    char buf[120];
    std::snprintf(buf, sizeof buf, "rendered %dx%d at %s in %.2f s: ", st.width, st.height, bits,
                  st.seconds);
    return buf + out;
}

// The frames a run goes through, in order, and how many (-1: a still, or a
// stream read until it ends).
struct RunFrames {
    // `first` alone describes consecutive numbers; a filled `list` names the frame numbers one by
    // one, as needed for gaps on disk or for frames skipped as present.
    FrameNumbers numbers;
    long count = -1;
};

// The frames a sequence goes through: --frames, or every frame on disk.
RunFrames FramesToRender(const RenderArgs &a, const RenderPlan &plan) {
    RunFrames frames;
    // A range is taken as given, without a look at the disk: 10-20 gives first 10 and a count of
    // 11, and a file missing among them shows up when it is read. Without a range, only the
    // numbers found on disk are used, so gaps are passed over. A still or an unranged stream keeps
    // the count of -1.
    if (plan.ranged) {
        frames.numbers.first = plan.range.first;
        frames.count = plan.range.Count();
    } else if (plan.in_numbered) {
        frames.numbers.list = FramesOnDisk(plan.in_pattern, a.in);
        if (frames.numbers.list.empty()) {
            throw CliError(kExitFailure, a.in + ": no frames found (no file in its folder "
                                                "matches the pattern, e.g. " +
                                                FramePath(plan.in_pattern, 1) + ")");
        }
        frames.count = static_cast<long>(frames.numbers.list.size());
    }
    return frames;
}

// With --skip-existing, only the frames not in place yet (a re-run of a
// farm task that was stopped or lost its node): drops from `frames` those
// already present as complete pictures (FrameCompleteness.h) and returns
// how many it dropped, or -1 when none is left to render (said on standard
// error unless --quiet). A file at a frame's name that is not a complete
// picture is rendered again, and *again lists "NAME: WHY" for each.
long SkipPresentFrames(const RenderArgs &a, const RenderPlan &plan, RunFrames *frames,
                       std::vector<std::string> *again) {
    // A file that is absent is the ordinary case and gets no line in `again`; only one that exists
    // but is incomplete is listed.
    const auto present = [again](const std::string &path) {
        const FrameState st = CheckFrameFile(path);
        if (st.exists && !st.complete) again->push_back(path + ": " + st.why);
        return st.complete;
    };
    // Outside a sequence there is one output, OUT itself, so the answer is either nothing skipped
    // or nothing left to do.
    if (!plan.sequence) {
        if (!present(a.out)) return 0;
        if (!a.quiet) std::cerr << "dotweaver: " << a.out << " is already present\n";
        return -1;
    }
    const long count = frames->count;
    std::vector<long> missing;
    // Walks the indexes but collects frame numbers, since the index of each remaining frame
    // changes once the list is replaced below.
    for (long i = 0; i < count; ++i) {
        const long n = frames->numbers.At(i);
        if (!present(FramePath(plan.out_pattern, n))) missing.push_back(n);
    }
    if (missing.empty()) {
        if (!a.quiet) {
            std::cerr << "dotweaver: all " << count << " frame" << (count == 1 ? " is" : "s are")
                      << " already present (" << a.out << ")\n";
        }
        return -1;
    }
    // The list takes over from the range, while `count` keeps the old total for the return value.
    // With frames 1 to 5 and 1, 2 and 4 present, the list becomes 3, 5 and the result is 5 - 2 =
    // 3.
    frames->numbers.list = std::move(missing);
    frames->count = static_cast<long>(frames->numbers.list.size());
    return count - frames->count;
}

// How every frame renders: the loaded module and the render options.
RenderSettings SettingsFor(const Context &ctx, const RenderArgs &a) {
    RenderSettings s;
    runner::Host &host = PreloadedHost(ctx);
    s.host = &host;
    // Starts from the module's parameter set and applies the control options of the command line
    // to it.
    s.values = a.controls.Build(host.params());
    // 0 means that --depth was not given and leaves the default of RenderSettings. The cast relies
    // on the numbers 8, 16 and 32, the only ones the option accepts, being the values of
    // runner::Depth.
    if (a.depth) s.depth = static_cast<runner::Depth>(a.depth);
    s.downsample = a.downsample;
    s.filter = a.filter == "nearest" ? Filter::kNearest : Filter::kBox;
    s.legacy = a.legacy;
    return s;
}

// Where the frames come from, with the first frame's size and render depth.
struct OpenedSource {
    std::unique_ptr<FrameSource> source;
    int first_w = 0, first_h = 0;
    runner::Depth first_depth = runner::Depth::k8;
};

// A raw stream has no header, so its size and sample type come from the plan; a sequence or a
// still gives them through the header of its first file. RenderDepth then combines the sample type
// with the settings, and the result is needed by MakeSink and for the number of frames in flight.
OpenedSource OpenSource(const RenderArgs &a, const RenderPlan &plan, const RenderSettings &s,
                        const RunFrames &frames) {
    OpenedSource in;
    in.first_w = plan.width, in.first_h = plan.height;
    if (plan.in_stream) {
        // Reads from the C stream, so BinaryStdio must have been called by now.
        in.source = std::make_unique<StreamSource>(stdin, plan.fmt, plan.width, plan.height,
                                                   frames.numbers.first, frames.count);
        in.first_depth = RenderDepth(s, SampleOfPixFmt(plan.fmt));
    } else if (plan.in_numbered) {
        auto seq = std::make_unique<SequenceSource>(plan.in_pattern, frames.numbers, frames.count,
                                                    plan.alpha);
        // Taken from `seq` before it is moved into in.source, which leaves it null.
        in.first_w = seq->first().width, in.first_h = seq->first().height;
        in.first_depth = RenderDepth(s, seq->first().sample);
        in.source = std::move(seq);
    } else {
        const ImageHeader h = ReadImageHeader(a.in);
        in.first_w = h.width, in.first_h = h.height;
        in.first_depth = RenderDepth(s, h.sample);
        in.source = std::make_unique<StillSource>(a.in, plan.alpha);
    }
    return in;
}

// Where the frames go: raw frames (in --pix-fmt, else the render depth's
// layout) or image files.
std::unique_ptr<FrameSink> MakeSink(const RenderArgs &a, const RenderPlan &plan,
                                    const RunFrames &frames, runner::Depth first_depth) {
    if (plan.out_stream) {
        // Without --pix-fmt, the first frame's depth fixes the layout of the whole stream, as raw
        // frames have no header that could announce a change.
        return std::make_unique<StreamSink>(plan.have_fmt ? plan.fmt : PixFmtOfDepth(first_depth));
    }
    return std::make_unique<FileSink>(a.out, plan.out_numbered ? &plan.out_pattern : nullptr,
                                      frames.numbers, plan.choices, a.quiet);
}

// The run's outcome on standard error: an empty input stream is an error;
// a sequence or stream ends with a summary line, a still with one on a
// terminal; nothing with --quiet.
void ReportRun(const RenderArgs &a, const RenderPlan &plan, const RunStats &st, bool many,
               runner::Depth first_depth, long skipped, const std::vector<std::string> &again) {
    // Tested before anything that depends on --quiet, so an empty stream fails the run in quiet
    // mode too.
    if (plan.in_stream && st.frames == 0) {
        // An empty stream is almost always a broken pipe upstream.
        throw CliError(kExitFailure, "standard input: no frames (the stream is empty; expected " +
                                         std::to_string(plan.width) + "x" +
                                         std::to_string(plan.height) + " " +
                                         PixFmtName(plan.fmt) + " frames of " +
                                         std::to_string(RawFrameBytes(plan.fmt, plan.width,
                                                                      plan.height)) +
                                         " bytes)");
    }
    if (!a.quiet) {
        for (const std::string &line : again) std::cerr << line << ", rendered again\n";
    }
    if (many && !a.quiet) {
        std::cerr << "dotweaver: " << Describe(st);
        if (skipped > 0) std::cerr << "; " << skipped << " already present, skipped";
        std::cerr << '\n';
    } else if (!a.quiet && StderrIsTerminal()) {
        std::cerr << "dotweaver: " << DescribeStill(st, first_depth, a.out) << '\n';
    }
}

// Runs a render as planned: the frames found, the source and sink made,
// the frames rendered, the outcome reported.
void RunPlan(const Context &ctx, const RenderArgs &a, const RenderPlan &plan) {
    // The frames are settled first, so a run with nothing left to render returns before the module
    // is asked for and before standard input or output is touched.
    RunFrames frames = FramesToRender(a, plan);
    long skipped = 0;
    std::vector<std::string> again;
    if (a.skip_existing) {
        skipped = SkipPresentFrames(a, plan, &frames, &again);
        // A negative count means that no frame is left, which SkipPresentFrames has already
        // reported; the run ends as a success.
        if (skipped < 0) return;
    }

    RenderSettings s = SettingsFor(ctx, a);
    // Follows SettingsFor because it works on the finished values: with --dpi 300 and --lpi 50,
    // Cell Size becomes 300 / 50 = 6.
    ApplyRuling(a, &s);
    if (plan.in_stream || plan.out_stream) BinaryStdio();
    const OpenedSource in = OpenSource(a, plan, s, frames);
    // Made after the source, because a raw output without --pix-fmt takes its layout from the
    // first frame's depth.
    const std::unique_ptr<FrameSink> sink = MakeSink(a, plan, frames, in.first_depth);

    RunOptions run;
    // A --jobs value above 0 is used as it stands; 0 leaves the choice to AutoInFlight, which is
    // given the frame count, the first frame's size and its depth.
    run.in_flight = a.jobs > 0 ? a.jobs
                               : AutoInFlight(in.source->Count(), in.first_w, in.first_h,
                                              in.first_depth, !plan.in_stream || !plan.out_stream);
    // False for a single picture file as input, whether it goes to a file or to a raw stream. This
    // decides the progress bar and which summary ReportRun prints.
    const bool many = plan.sequence || plan.in_stream;
    run.progress_bar = many && !a.quiet && StderrIsTerminal();
    const RunStats st = RenderFrames(s, *in.source, *sink, run, many);
    // Reached only when the main render has returned normally, so a run that throws writes no
    // plates.
    if (a.separations) WriteRasterPlates(a, s, plan.alpha);
    ReportRun(a, plan, st, many, in.first_depth, skipped, again);
}

// A video file rendered into another: read, rendered and written by the
// video module (VideoIO.h), through the same frame pipeline.
void RunVideo(const Context &ctx, const RenderArgs &a) {
    // One video name is enough to get here, but both have to be videos; the message names the one
    // that is not.
    if (!IsVideoName(a.in) || !IsVideoName(a.out)) {
        throw CliError(kExitUsage, (IsVideoName(a.in) ? a.out : a.in) +
                                       ": a video file renders into a video file (.mp4, .mov, "
                                       ".mkv, .webm, ...); for frames, name the sequence with "
                                       "ffmpeg or render the video and extract them");
    }
    // Options meant for image files or raw frames stop the run with a usage error, so they are not
    // silently ignored.
    auto refuse = [](bool given, const char *option) {
        if (given) {
            throw CliError(kExitUsage, std::string(option) + " does not apply to video files");
        }
    };
    refuse(!a.size.empty(), "--size");
    refuse(!a.compression.empty(), "--compression");
    // Compared with INT_MIN, the value for "not given", so any number typed by the user is
    // refused, 0 included.
    refuse(a.quality != INT_MIN, "--quality (use --crf)");
    refuse(!a.tone.tone.empty() || !a.tone.file.empty() || !a.tone.config.empty(),
           "--tone-space");
    refuse(a.alpha != "auto", "--alpha");
    refuse(a.dpi != 0, "--dpi");
    refuse(a.lpi != 0, "--lpi");
    refuse(a.separations, "--separations");
    VideoChoices c;
    c.codec = a.codec;
    c.crf = a.crf;
    // Passed on as text: for a video it names the encoder's pixel format, not one of the raw frame
    // layouts.
    c.pix_fmt = a.pix_fmt;
    c.keep_fields = a.keep_fields;
    c.hdr_to_sdr = a.hdr_to_sdr;
    c.quiet = a.quiet;
    if (!a.frames.empty()) {
        const FrameRange r = ParseFrameRange(a.frames);
        // Both ends belong to the range and frames count from 0, so 0-23 selects the first 24
        // frames.
        c.ranged = true, c.first = r.first, c.last = r.last;
    }
    // Comes before the --skip-existing test, so a mistyped IN is reported even when OUT is already
    // there.
    if (!FileExists(a.in)) throw CliError(kExitFailure, a.in + ": no such file");
    if (a.skip_existing) {
        // A video on disk cannot be told complete without decoding it all,
        // so one already there is rendered again, with the reason.
        const FrameState st = CheckFrameFile(a.out);
        if (st.complete) {
            if (!a.quiet) std::cerr << "dotweaver: " << a.out << " is already present\n";
            return;
        }
        if (st.exists && !a.quiet)
            std::cerr << "dotweaver: " << a.out << ": " << st.why << ", rendered again\n";
    }
    // Built before OpenVideo, so a control value that is refused stops the run before either video
    // is opened.
    const RenderSettings s = SettingsFor(ctx, a);
    VideoRun run = OpenVideo(a.in, a.out, c);
    RunOptions o;
    // The frame count is passed as -1, the same value RunFrames uses for a length not known
    // beforehand.
    o.in_flight = a.jobs > 0 ? a.jobs
                             : AutoInFlight(-1, run.width, run.height, RenderDepth(s, run.sample),
                                            true);
    o.progress_bar = !a.quiet && StderrIsTerminal();
    const RunStats st = RenderFrames(s, *run.source, *run.sink, o, true);
    // Called only after all frames have gone through, with the number rendered; if RenderFrames
    // throws, this is not reached. It precedes the summary, so that line is not printed when
    // finishing fails.
    run.sink->Finish(st.frames);
    if (!a.quiet) std::cerr << "dotweaver: " << Describe(st) << ": " << a.out << '\n';
}

// Picks one of three routes: video files to RunVideo, SVG or PDF output to RunVectorRender, and
// everything else through a RenderPlan to RunPlan. The video test comes first, because the checks
// after it concern pictures and raw streams.
void RunRender(const Context &ctx, const RenderArgs &a) {
    if (IsVideoName(a.in) || IsVideoName(a.out)) {
        RunVideo(ctx, a);
        return;
    }
    // ---- everything a usage error can be found in, before any work
    SetImageLimits(a.limits);
    const bool vector = IsVectorOutput(a.out);
    CheckPrintOptions(a, vector);
    if (vector) {
        // The vector route needs no plan, but builds its settings in the same order as RunPlan:
        // the controls first, then the ruling on top of them.
        RenderSettings s = SettingsFor(ctx, a);
        ApplyRuling(a, &s);
        RunVectorRender(a, s);
        return;
    }
    // Evaluated from left to right, so the disk is not looked at for a stream or when --frames is
    // given.
    const bool in_is_file = !IsStream(a.in) && a.frames.empty() && FileExists(a.in);
    const RenderPlan plan = PlanRender(a, in_is_file);
    // Waits until the plan has been accepted, so a usage error is reported without the cost of
    // opening the library.
    if (plan.tone_spaces) SetToneSpaces(a.tone);  // opens the image library
    RunPlan(ctx, a, plan);
}

}  // namespace

void AddRenderVerb(CLI::App &app, const Context &ctx) {
    CLI::App *verb = app.add_subcommand(
        "render",
        "Render an image, a numbered sequence or raw frames through the plug-in.\n"
        "IN and OUT are image files (PNG, TIFF, OpenEXR, JPEG, ...; OUT may also be an SVG or "
        "PDF vector file), video files (.mov, .mp4, .mkv, .webm, ...), frame-number patterns "
        "with --frames (shot.####.exr, shot.%04d.exr), or - for raw RGBA frames on "
        "standard input / output.");
    // The options below write into this object while parsing, after this function has returned;
    // the callback's copy of the pointer keeps it alive until then.
    auto a = std::make_shared<RenderArgs>();
    verb->add_option("IN", a->in, "Input image, pattern, or - for raw frames on stdin")
        ->required();
    verb->add_option("OUT", a->out, "Output image, pattern, or - for raw frames on stdout")
        ->required();
    AddPluginOption(verb, &a->plugin);
    // The accepted values have to stay in step with runner::Depth, to which SettingsFor casts the
    // number.
    verb->add_option("--depth", a->depth,
                     "Render depth: 8, 16 or 32 (float); default: the input's")
        ->check(CLI::IsMember({8, 16, 32}));
    verb->add_option("--downsample", a->downsample,
                     "Render a proxy at 1/N resolution, as a host does at reduced resolution");
    verb->add_option("--downsample-filter", a->filter,
                     "How the input is scaled down for a proxy: box (default) or nearest")
        ->check(CLI::IsMember({"box", "nearest"}));
    verb->add_flag("--legacy", a->legacy,
                   "Use the legacy render command instead of smart render (8 and 16 bits)");
    verb->add_option("--frames", a->frames,
                     "Frame range FIRST-LAST of a numbered sequence, e.g. 1-240; of a video, "
                     "counted from 0");
    verb->add_option("--jobs", a->jobs,
                     "Frames rendered at once (default 0: automatic)")
        ->check(CLI::Range(0, 64));
    verb->add_option("--size", a->size, "Size of raw input frames, WIDTHxHEIGHT");
    verb->add_option("--pix-fmt", a->pix_fmt,
                     "Raw frame layout: rgba (8-bit), rgba64le (16-bit), rgbaf32le (float); for "
                     "a video output, the encoder's pixel format (e.g. yuv444p)");
    // RunVideo takes any value other than "auto" as a sign that the option was given, so the
    // default in RenderArgs and that test must change together.
    verb->add_option("--alpha", a->alpha,
                     "How the input's colour relates to its alpha: auto (each file's own: "
                     "OpenEXR premultiplied, TIFF as marked, others straight), straight (as "
                     "stored; OpenEXR is then also written straight) or premultiplied")
        ->check(CLI::IsMember({"auto", "straight", "premultiplied"}));
    verb->add_option("--compression", a->compression,
                     "Output compression, as OpenImageIO names it for the format (OpenEXR: "
                     "none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab, zip:1-9, "
                     "dwaa:LEVEL; TIFF: none, lzw, zip, packbits; PNG: zip:0-9, none); "
                     "default: the input's when the formats match");
    verb->add_option("--quality", a->quality,
                     "Quality of lossy outputs (JPEG, WebP, HEIF), 1..100");
    verb->add_option("--tone-space", a->tone.tone,
                     "Halftone in this display space (e.g. sRGB): the input is converted to "
                     "it before the effect and the output back after; default: values as "
                     "stored");
    verb->add_option("--file-space", a->tone.file,
                     "The colour space of the files' values, with --tone-space (default: the "
                     "config's scene_linear role; linear in the built-in config)");
    verb->add_option("--color-config", a->tone.config,
                     "OpenColorIO config for --tone-space (default: $OCIO, else OpenImageIO's "
                     "built-in linear, sRGB and Rec709)");
    verb->add_flag("--skip-existing", a->skip_existing,
                   "Leave output frames that are already in place as complete pictures and "
                   "render the others (a re-run of a stopped task); an empty, truncated or "
                   "foreign file at a frame's name is rendered again and named");
    verb->add_option("--dpi", a->dpi,
                     "Print resolution in pixels per inch: written in PNG, TIFF and JPEG "
                     "resolution tags, and the page size of SVG and PDF (default: none; a "
                     "vector file's unit is then one source pixel)");
    verb->add_option("--lpi", a->lpi,
                     "Screen ruling in lines per inch, with --dpi: sets Cell Size to the "
                     "nearest whole number of pixels of dpi / lpi");
    verb->add_flag("--separations", a->separations,
                   "Also write one file per ink beside OUT (NAME.cyan.EXT, ...): a grey film "
                   "positive per screen, black where it inks (with SVG or PDF, one vector "
                   "file per ink)");
    verb->add_option("--separation-bits", a->separation_bits,
                     "Bits of the raster plates: 16 (default), 8, or 1 (thresholded at half "
                     "coverage; TIFF or PNG)");
    verb->add_flag("-q,--quiet", a->quiet, "No progress bar, summary or notes");
    verb->add_option("--codec", a->codec,
                     "Video output: the FFmpeg encoder (default by extension: .mp4 and .mkv "
                     "libx264, .mov prores_ks, .webm libvpx-vp9)");
    // The -1 in RenderArgs lies outside the accepted 0..63, so "not given" cannot be confused with
    // a real setting.
    verb->add_option("--crf", a->crf,
                     "Video output: constant quality of libx264 / libx265 / libvpx-vp9 (default "
                     "17 for H.264, 24 for VP9; lower is better)")
        ->check(CLI::Range(0, 63));
    verb->add_flag("--keep-fields", a->keep_fields,
                   "Video input: render interlaced frames as they are (default: deinterlaced "
                   "with bwdif first)");
    verb->add_flag("--hdr-to-sdr", a->hdr_to_sdr,
                   "Video input: map PQ / HLG video to BT.709 (paper white, 203 cd/m2, at "
                   "white) instead of refusing it");
    // The shift is done in 64 bits because 2^31 does not fit a 32-bit int.
    verb->add_option("--max-side", a->limits.max_side,
                     "Largest image side read, in pixels (default 32768)")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 31));
    // The default follows from four float channels of 4 bytes: 536870912 * 16 bytes is 8 GB.
    verb->add_option("--max-pixels", a->limits.max_pixels,
                     "Largest image read, in pixels (default 536870912: 8 GB as float RGBA)")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 40));
    // Null when the context has no host at registration; Register is called either way.
    const runner::ParamSet *declared = ctx.host ? &ctx.host->params() : nullptr;
    a->controls.Register(verb, declared);
    // `ctx` is captured by reference, so it has to outlive the parsing that runs this callback.
    verb->callback([&ctx, a] { RunRender(ctx, *a); });
}

}  // namespace dwcli
