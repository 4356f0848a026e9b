// libFuzzer target: raw frames and the names around them, through the
// command's own code (cli/Frames.cpp): --size and --pix-fmt text, frame
// ranges and frame-number patterns, and raw frame samples turned into the
// machine's order and back. Accepted sizes must give the frame byte count
// the layout states; every raw frame must come back byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "cli/Cli.h"
#include "cli/Frames.h"

namespace {

const char *const kTarget = "cli_raw_fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Names: ranges and patterns.
    const std::string range_text = in.ConsumeRandomLengthString(24);
    try {
        const dwcli::FrameRange r = dwcli::ParseFrameRange(range_text);
        if (r.first < 0 || r.last < r.first) fuzzhost::Fail(kTarget, "an accepted range is inverted");
    } catch (const dwcli::CliError &) {
    }
    const std::string pattern_text = in.ConsumeRandomLengthString(64);
    try {
        dwcli::FramePattern p;
        if (dwcli::ParseFramePattern(pattern_text, &p)) {
            const long frame = in.ConsumeIntegralInRange<long>(0, 99999999);
            const std::string name = dwcli::FramePath(p, frame);
            if (name.compare(0, p.prefix.size(), p.prefix) != 0 ||
                name.size() < p.prefix.size() + p.suffix.size() ||
                name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0) {
                fuzzhost::Fail(kTarget, "a frame's name lost its prefix or suffix");
            }
        }
    } catch (const dwcli::CliError &) {
    }

    // Frames: the size as typed, a layout, and the bytes.
    const std::string size_text = in.ConsumeRandomLengthString(24);
    const std::string fmt_names[] = {"rgba", "rgba64le", "rgbaf32le",
                                     in.ConsumeRandomLengthString(12)};
    const std::string &fmt_text = fmt_names[in.ConsumeIntegralInRange<int>(0, 3)];
    int w = 0, h = 0;
    dwcli::PixFmt fmt;
    try {
        dwcli::ParseSize(size_text, &w, &h);
        fmt = dwcli::ParsePixFmt(fmt_text);
    } catch (const dwcli::CliError &e) {
        if (e.code() != dwcli::kExitUsage) fuzzhost::Fail(kTarget, "bad frame options are not usage errors");
        return 0;
    }
    if (w <= 0 || h <= 0) fuzzhost::Fail(kTarget, "an accepted size is empty");
    const size_t sample = dwcli::SampleBytes(dwcli::SampleOfPixFmt(fmt));
    const size_t bytes = dwcli::RawFrameBytes(fmt, w, h);
    if (bytes / 4 / sample / static_cast<size_t>(w) != static_cast<size_t>(h)) {
        fuzzhost::Fail(kTarget, "the frame byte count does not match the size");
    }
    if (bytes > (1u << 20)) return 0;  // large frames: only the arithmetic above
    // Raw samples to the machine's order and back: the same bytes.
    std::vector<unsigned char> raw = in.ConsumeBytes<unsigned char>(bytes);
    raw.resize(bytes, 0x5A);
    std::vector<unsigned char> back = raw;
    dwcli::SwapRawSamples(fmt, back.data(), bytes / sample);
    dwcli::SwapRawSamples(fmt, back.data(), bytes / sample);
    if (back != raw) fuzzhost::Fail(kTarget, "a raw frame does not come back byte for byte");
    return 0;
}
