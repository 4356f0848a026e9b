// libFuzzer target: raw frames through the command's own code. The first
// byte picks what is fuzzed:
//
// - even: the names around raw frames (tools/dotweaver/pipeline/Frames.cpp): --size and
//   --pix-fmt text, frame ranges and frame-number patterns, and raw frame
//   samples turned into the machine's order and back. Accepted sizes must
//   give the frame byte count the layout states; every raw frame must come
//   back byte for byte.
// - odd: the framing of a raw stream (tools/dotweaver/pipeline/StreamSource.cpp), read frame by
//   frame as the render verb reads standard input, from a stdio stream
//   whose reads return short chunks and may fail. Small frames and small
//   bands, so that a frame takes many reads and many bands. Every frame
//   returned must be whole and hold the bytes at its place in the stream;
//   the number of frames must match the bytes; a stream that ends inside a
//   frame or fails must end with CliError (exit 1), one line of at most
//   kErrorLineMax characters naming the frame; the world may grow only with
//   the bytes that arrived.
//
// Stream inputs: byte 1 the layout (rgba, rgba64le, rgbaf32le), 2 the width
// (1..16), 3 the height (1..64), 4 the render depth (the layout's, 8, 16,
// 32), 5-6 the band size (1..4096 bytes), 7 the largest read (1..256
// bytes), 8 flags (1: unbuffered stdio, 2: a read fails at the offset in
// 9-10, 4: the world reserved whole, as where pages are mapped on first
// touch, instead of grown), then the stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzHost.h"
#include "dotweaver/verbs/Cli.h"
#include "dotweaver/pipeline/Frames.h"
#include "dotweaver/pipeline/Render.h"
#include "dotweaver/pipeline/StreamSource.h"

namespace {

const char *const kTarget = "cli_raw_fuzz";

// A stream over the fuzz bytes: each read returns at most `max_chunk`
// bytes (varying from read to read), and fails with EIO at `fail_at`.
struct Chunks {
    const uint8_t *data;
    size_t size, pos;
    size_t fail_at;  // SIZE_MAX: never
    size_t max_chunk;
    uint32_t rng;
};

ssize_t ReadChunk(void *cookie, char *buf, size_t n) {
    Chunks *c = static_cast<Chunks *>(cookie);
    if (c->pos >= c->fail_at) {
        errno = EIO;
        return -1;
    }
    c->rng = c->rng * 1664525u + 1013904223u;
    size_t chunk = 1 + (c->rng >> 16) % c->max_chunk;
    chunk = std::min({chunk, n, c->size - c->pos, c->fail_at - c->pos});
    std::memcpy(buf, c->data + c->pos, chunk);
    c->pos += chunk;
    return static_cast<ssize_t>(chunk);
}

void CheckError(const dwcli::CliError &e, const std::string &frame_name) {
    const std::string m = e.what();
    if (e.code() != dwcli::kExitFailure) fuzzhost::Fail(kTarget, "a stream failure is not exit 1");
    if (m.size() > dwcli::kErrorLineMax || m.find_first_of("\r\n\t") != std::string::npos) {
        fuzzhost::Fail(kTarget, "a stream failure is not one short line");
    }
    if (m.compare(0, frame_name.size() + 2, frame_name + ": ") != 0) {
        fuzzhost::Fail(kTarget, "a stream failure does not name its frame");
    }
}

void FuzzStream(const uint8_t *data, size_t size) {
    if (size < 11) return;
    const dwcli::PixFmt fmts[] = {dwcli::PixFmt::kRgba, dwcli::PixFmt::kRgba64le,
                                  dwcli::PixFmt::kRgbaf32le};
    const dwcli::PixFmt fmt = fmts[data[1] % 3];
    const int width = 1 + data[2] % 16, height = 1 + data[3] % 64;
    dwcli::RenderSettings s;
    const simhost::Depth depths[] = {simhost::Depth::k8, simhost::Depth::k16, simhost::Depth::k32};
    if (data[4] % 4) s.depth = depths[data[4] % 4 - 1];
    const size_t band_bytes = 1 + ((size_t(data[5]) << 8) | data[6]) % 4096;
    const bool unbuffered = data[8] & 1, failing = data[8] & 2, reserve_whole = data[8] & 4;
    const uint8_t *stream = data + 11;
    const size_t stream_size = size - 11;
    Chunks chunks{stream, stream_size, 0, SIZE_MAX, size_t(1) + data[7],
                  uint32_t(data[2]) << 8 | data[7]};
    if (failing) chunks.fail_at = std::min(stream_size, (size_t(data[9]) << 8) | data[10]);
    // What the reader may see: the bytes before the failure or the end.
    const size_t readable = std::min(stream_size, chunks.fail_at);

    std::FILE *in = fopencookie(&chunks, "rb", cookie_io_functions_t{ReadChunk, nullptr, nullptr,
                                                                     nullptr});
    if (!in) fuzzhost::Fail(kTarget, "cannot open the stream");
    if (unbuffered) std::setvbuf(in, nullptr, _IONBF, 0);

    const long first = data[9];
    dwcli::StreamReading reading;
    reading.band_bytes = band_bytes;
    reading.reserve_whole = reserve_whole;
    dwcli::StreamSource source(in, fmt, width, height, first, -1, reading);
    const dwcli::Sample sample = dwcli::SampleOfPixFmt(fmt);
    const simhost::Depth depth = dwcli::RenderDepth(s, sample);
    const size_t frame_bytes = dwcli::RawFrameBytes(fmt, width, height);
    const size_t raw_row = frame_bytes / static_cast<size_t>(height);
    const size_t world_row = static_cast<size_t>(width) * simhost::PixelBytes(depth);
    const size_t whole = readable / frame_bytes;  // frames the stream holds

    dwcli::InputFrame frame;  // reused from frame to frame, as from the pool
    std::vector<unsigned char> raw(frame_bytes), expect(world_row * height);
    long i = 0;
    for (;; ++i) {
        bool got;
        try {
            got = source.Read(i, s, &frame);
        } catch (const dwcli::CliError &e) {
            CheckError(e, source.Name(i));
            if (static_cast<size_t>(i) != whole) fuzzhost::Fail(kTarget, "a failure at the wrong frame");
            const size_t tail = readable - whole * frame_bytes;
            const std::string m = e.what();
            if (failing) {
                if (m.find(": cannot read (") == std::string::npos) {
                    fuzzhost::Fail(kTarget, "a failed read is not reported as one");
                }
            } else if (tail == 0 ||
                       m.find("(" + std::to_string(tail) + " of " + std::to_string(frame_bytes) +
                              " bytes") == std::string::npos) {
                fuzzhost::Fail(kTarget, "a short frame's message miscounts its bytes");
            }
            if (i == 0) {
                // A grown world holds memory for the bytes that arrived
                // (and the band being read), not for the whole frame; one
                // reserved whole is never more than the frame.
                const size_t band_rows = std::max<size_t>(1, band_bytes / raw_row);
                const size_t rows = tail / raw_row + band_rows;
                const size_t world_bound =
                    reserve_whole ? frame.world.Bytes() : 2 * world_row * rows;
                if (frame.world.Capacity() > world_bound ||
                    frame.staging.capacity() > band_rows * raw_row) {
                    fuzzhost::Fail(kTarget, "a short stream grew memory beyond its bytes");
                }
            }
            break;
        }
        if (!got) {
            // A clean end only after whole frames, and never over a failure.
            if (failing || static_cast<size_t>(i) != whole || readable != whole * frame_bytes) {
                fuzzhost::Fail(kTarget, "the stream ended cleanly at the wrong place");
            }
            break;
        }
        if (static_cast<size_t>(i) >= whole) fuzzhost::Fail(kTarget, "a frame beyond the bytes");
        const simhost::WorldBuffer w = frame.world.View();
        if (frame.sample != sample || w.width != width || w.height != height || w.depth != depth ||
            w.row_bytes != world_row || frame.world.Capacity() < frame.world.Bytes()) {
            fuzzhost::Fail(kTarget, "a frame is not whole");
        }
        // The frame holds the bytes at its place in the stream.
        std::memcpy(raw.data(), stream + frame_bytes * static_cast<size_t>(i), frame_bytes);
        dwcli::SwapRawSamples(fmt, raw.data(), frame_bytes / dwcli::SampleBytes(sample));
        for (int y = 0; y < height; ++y) {
            dwcli::RgbaRowToHost(raw.data() + raw_row * y, sample, width, depth,
                                 expect.data() + world_row * y);
        }
        if (std::memcmp(expect.data(), w.data, expect.size()) != 0) {
            fuzzhost::Fail(kTarget, "a frame does not hold its bytes");
        }
    }
    std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        FuzzStream(data, size);
        return 0;
    }
    FuzzedDataProvider in(data + 1, size - 1);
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
