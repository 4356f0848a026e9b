// Raw frames read one after another from a byte stream (standard input).
#pragma once

#include <cstdio>
#include <string>

#include "dotweaver/pipeline/Frames.h"
#include "dotweaver/system/PageMemory.h"
#include "dotweaver/pipeline/Render.h"

namespace dwcli {

// Frames of `fmt` at width x height, read whole from `in` in order and
// numbered from `first_number` in messages ("standard input, frame N").
// Read returns false at the end of the stream when it ends on a frame
// boundary (an empty stream gives no frame); a stream that ends inside a
// frame, or fails, is a CliError (exit 1) naming the frame. A frame is read
// a band at a time, straight into the input world's rows when a raw pixel
// and a world pixel have the same size, through `staging` otherwise.
// A stream that ends early never costs a whole frame of memory: where pages
// are mapped on first touch the world is reserved whole (only what is read
// is ever touched); elsewhere it grows as the bytes arrive.
struct StreamReading {
    // About this much per read (at least a row): small enough that a band
    // is still in the processor's cache when it is converted.
    size_t band_bytes = size_t(256) << 10;
    bool reserve_whole = kLazyPages;  // else grow the world as bytes arrive
};

class StreamSource : public FrameSource {
public:
    StreamSource(std::FILE *in, PixFmt fmt, int width, int height, long first_number, long limit,
                 StreamReading reading = StreamReading())
        : in_(in), fmt_(fmt), width_(width), height_(height), first_(first_number),
          limit_(limit), reading_(reading) {}
    bool Sequential() const override { return true; }
    long Count() const override { return limit_; }
    std::string Name(long i) const override;
    bool Read(long i, const RenderSettings &s, InputFrame *frame) override;

private:
    size_t ReadFully(unsigned char *to, size_t size);

    std::FILE *in_;
    PixFmt fmt_;
    int width_, height_;
    long first_, limit_;
    StreamReading reading_;
};

}  // namespace dwcli
