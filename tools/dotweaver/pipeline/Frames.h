// Frame-number patterns, frame ranges and raw stream pixel formats.
#pragma once

#include <string>
#include <vector>

#include "dotweaver/pipeline/Pixels.h"

namespace dwcli {

// A file name with one frame-number field: a run of "#" (zero-padded to the
// run's length: "shot.####.exr") or a printf field "%d" / "%0Nd"
// ("shot.%04d.exr").
struct FramePattern {
    std::string prefix, suffix;
    int width = 0;  // digits, zero-padded; 0 or 1 means no padding
};

// True and *out filled when `name` holds a frame-number field; CliError
// (exit 2) when it holds more than one or a malformed "%" field.
bool ParseFramePattern(const std::string &name, FramePattern *out);
std::string FramePath(const FramePattern &p, long frame);

struct FrameRange {
    long first = 1, last = 1;
    long Count() const { return last - first + 1; }
};
// "A-B" or "A" (0 <= A <= B); CliError (exit 2) otherwise.
FrameRange ParseFrameRange(const std::string &text);

// Raw frames: RGBA, little-endian samples.
enum class PixFmt { kRgba, kRgba64le, kRgbaf32le };
// CliError (exit 2) for an unknown name.
PixFmt ParsePixFmt(const std::string &name);
const char *PixFmtName(PixFmt f);
Sample SampleOfPixFmt(PixFmt f);
PixFmt PixFmtOfDepth(runner::Depth d);
size_t RawFrameBytes(PixFmt f, int width, int height);

// "WxH"; CliError (exit 2) otherwise.
void ParseSize(const std::string &text, int *width, int *height);

// Raw samples are little-endian, samples in memory the machine's own order:
// turns `samples` samples of format `f` from one into the other, in place
// (nothing to do on a little-endian machine).
void SwapRawSamples(PixFmt f, unsigned char *bytes, size_t samples);

}  // namespace dwcli
