// Rendering pictures through the module, one or many frames at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dotweaver/pipeline/Pixels.h"
#include "runner/Runner.h"

namespace dwcli {

// What a file holds beyond its RGBA pixels (ImageIO.h): carried from the
// frame read to the frame written, never looked into here.
struct FileExtras;

struct RenderSettings {
    const runner::Host *host = nullptr;
    runner::ParamSet values;                // the controls of every frame
    std::optional<runner::Depth> depth;     // --depth; else the input's
    int downsample = 1;                      // render a proxy at 1/N
    Filter filter = Filter::kBox;
    bool legacy = false;                     // the legacy render command
};

// The depth a picture renders in.
runner::Depth RenderDepth(const RenderSettings &s, Sample input);

// One frame's input on its way to the renderer, from a pool that lives as
// long as the run: a source fills `world` at the render depth (shaping it
// to the frame), using `picture` or `staging` for what it decodes first.
struct InputFrame {
    Sample sample = Sample::k8;  // how the source stores the frame
    WorldMemory world;           // the frame at the render depth
    WorldMemory proxy;           // the frame scaled down, with --downsample
    Rgba picture;                // a decoded file
    std::vector<unsigned char> staging;
    std::shared_ptr<const FileExtras> extras;  // of a decoded file
};

// One rendered frame on its way out, from the same kind of pool: the
// output world, and what a sink encodes it into.
struct OutputFrame {
    Sample sample = Sample::k8;  // the sample type to write
    WorldMemory world;
    Rgba picture;
    std::vector<unsigned char> staging;
    std::shared_ptr<const FileExtras> extras;  // of the file the frame was read from
};

// Shapes frame->world to `picture` at the render depth and converts it.
void PictureToInput(const RenderSettings &s, InputFrame *frame);

// Renders `in` (already read) into `out->world`, through a proxy with
// --downsample, sets out->sample to `out_sample` and hands the input's
// extras on to `out`. CliError (exit 1)
// naming `what` when the module fails.
void RenderFrame(const RenderSettings &s, InputFrame &in, OutputFrame *out, Sample out_sample,
                 const std::string &what);

// Renders one picture (a still held in memory); the same as above.
Rgba RenderPicture(const RenderSettings &s, Rgba in, Sample out_sample, const std::string &what);

// Where frames come from. Frames are numbered from 0 here.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // True when frames must be read one after another (a stream).
    virtual bool Sequential() const = 0;
    // Number of frames, or -1 until the end of a stream.
    virtual long Count() const = 0;
    // The number of frames the progress bar counts towards: Count(), or
    // an estimate where only that is known (a video's stated length).
    virtual long Expected() const { return Count(); }
    // How messages name frame `index` (its file, or its place in a stream).
    virtual std::string Name(long index) const = 0;
    // Reads frame `index` into *frame (sample and world at the render depth
    // of `s`); false at the end of a stream. CliError naming the frame on
    // failure.
    virtual bool Read(long index, const RenderSettings &s, InputFrame *frame) = 0;
};

// Where rendered frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // True when frames must be written in order (a stream).
    virtual bool Ordered() const = 0;
    // The sample type to write a frame rendered in `depth` from `input`.
    virtual Sample SampleFor(runner::Depth depth, Sample input) const = 0;
    // Writes frame `index`; the frame's memory may be used as scratch.
    virtual void Write(long index, OutputFrame *frame) = 0;
    // Puts written frame `index` in its place. Called in frame order, only
    // for frames before the first failure; a sink whose Write is final
    // (a stream) has nothing to do.
    virtual void Commit(long) {}
    // Drops written frame `index`, which will never be committed.
    virtual void Discard(long) {}
};

struct RunOptions {
    int in_flight = 1;         // frames in flight (and rendered at once)
    bool progress_bar = false;  // draw a progress bar on stderr
};

struct RunStats {
    long frames = 0;
    double seconds = 0;
    int width = 0, height = 0;  // of the first frame written
    int in_flight = 1;
};

// Renders every frame from `source` into `sink`, with up to `in_flight`
// frames in flight: each holds one input and one output world from pools
// of that size, reused from frame to frame. A sequential source is read
// by a thread of its own and an ordered sink written by another, so that
// reading the next frame and writing the last overlap with rendering;
// otherwise each worker reads, renders and writes its frame. The first
// failure stops the run: every frame before it is finished and committed,
// none after it is (frames already written after it are discarded), and
// the failure is thrown, with the number of frames written added when
// `count_in_message` is set.
RunStats RenderFrames(const RenderSettings &s, FrameSource &source, FrameSink &sink,
                      const RunOptions &options, bool count_in_message = false);

// How many frames to render at once when not told. The plug-in renders a
// frame of 96 rows or more on all hardware threads itself, so raw frames
// that tall render one at a time, with a second in flight (read while the
// first renders) when a frame takes at most 64 MB; frames below 96 rows, and frames decoded
// from or encoded to files (single-threaded codec work that can overlap
// the rendering), render on all hardware threads at once (at most 8),
// fewer when the frames are so large that memory would run short.
int AutoInFlight(long frames, int width, int height, runner::Depth depth, bool files);

}  // namespace dwcli
