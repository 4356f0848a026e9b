// Rendering pictures through the module, one or many frames at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Pixels.h"
#include "simhost/SimHost.h"

namespace dwcli {

struct RenderSettings {
    const simhost::Host *host = nullptr;
    simhost::ParamSet values;                // the controls of every frame
    std::optional<simhost::Depth> depth;     // --depth; else the input's
    int downsample = 1;                      // render a proxy at 1/N
    Filter filter = Filter::kBox;
    bool legacy = false;                     // the legacy render command
};

// The depth a picture renders in.
simhost::Depth RenderDepth(const RenderSettings &s, Sample input);

// Renders one picture through the host: converts it to the render depth,
// scales it down for a proxy, runs smart render (or legacy render) with
// downsample factors 1/N, and converts the result to `out_sample`. Each form
// of the picture is freed as soon as the next one is made, so no more than
// two copies of it are held at any time. CliError (exit 1) naming `what`
// when the module fails.
Rgba RenderPicture(const RenderSettings &s, Rgba in, Sample out_sample, const std::string &what);

// Where frames come from. Frames are numbered from 0 here.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // True when frames must be read one after another (a stream).
    virtual bool Sequential() const = 0;
    // Number of frames, or -1 until the end of a stream.
    virtual long Count() const = 0;
    // How messages name frame `index` (its file, or its place in a stream).
    virtual std::string Name(long index) const = 0;
    // Reads frame `index` into *out; false at the end of a stream. CliError
    // naming the frame on failure.
    virtual bool Read(long index, Rgba *out) = 0;
};

// Where rendered frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // True when frames must be written in order (a stream).
    virtual bool Ordered() const = 0;
    // The sample type to write a frame rendered in `depth` from `input`.
    virtual Sample SampleFor(simhost::Depth depth, Sample input) const = 0;
    virtual void Write(long index, const Rgba &frame) = 0;
};

struct RunOptions {
    int in_flight = 1;         // frames rendered at once
    bool progress_bar = false;  // draw a progress bar on stderr
};

struct RunStats {
    long frames = 0;
    double seconds = 0;
    int width = 0, height = 0;  // of the first frame read
    int in_flight = 1;
};

// Renders every frame from `source` into `sink`, up to `in_flight` frames at
// once (each frame read, rendered and written by one worker). Stops taking
// new frames at the first failure; frames already written stay. Throws the
// failure of the earliest failed frame.
RunStats RenderFrames(const RenderSettings &s, FrameSource &source, FrameSink &sink,
                      const RunOptions &options);

// How many frames to render at once when not told. The plug-in renders a
// frame of 96 rows or more on all hardware threads itself, so raw frames
// that tall render one at a time; frames below 96 rows, and frames decoded
// from or encoded to files (single-threaded codec work that can overlap
// the rendering), render on all hardware threads at once (at most 8),
// fewer when the frames are so large that memory would run short.
int AutoInFlight(long frames, int width, int height, simhost::Depth depth, bool files);

}  // namespace dwcli
