/*
 * Turns raw pixel bytes from a stream into input frames, one call to Read per frame and one band
 * of rows at a time. ReadFully fills a band, SwapRawSamples works on its samples where they lie,
 * and RgbaRowToHost writes its rows into the frame's world. The stream's position alone decides
 * which frame comes next, so calls must follow the stream's order; the index given to Read only
 * serves the messages.
 */
#include "dotweaver/pipeline/StreamSource.h"

#include <algorithm>

#include "dotweaver/system/Errors.h"
#include "dotweaver/system/Files.h"

namespace dwcli {

std::string StreamSource::Name(long i) const {
    return "standard input, frame " + std::to_string(first_ + i);
}

// Reads `size` bytes (less only at the end of the stream or on an error).
size_t StreamSource::ReadFully(unsigned char *to, size_t size) {
    // fread may give fewer bytes than asked for, so the loop goes on until the buffer is full or a
    // call gives nothing.
    size_t got = 0;
    while (got < size) {
        const size_t n = std::fread(to + got, 1, size - got, in_);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool StreamSource::Read(long i, const RenderSettings &s, InputFrame *frame) {
    const Sample sample = SampleOfPixFmt(fmt_);
    const runner::Depth depth = RenderDepth(s, sample);
    frame->sample = sample;
    frame->world.Shape(width_, height_, depth, reading_.reserve_whole);
    const size_t w = static_cast<size_t>(width_);
    const size_t raw_row = w * 4 * SampleBytes(sample);
    const size_t world_row = w * runner::PixelBytes(depth);
    const size_t total = raw_row * static_cast<size_t>(height_);
    const bool in_place = raw_row == world_row;
    // Whole rows, at least one and at most the frame's height. With raw rows of 7680 bytes and the
    // default band_bytes of 262144 this is 34 rows, so 1080 rows take 31 full bands and a last one
    // of 26.
    const int band = static_cast<int>(
        std::max<size_t>(1, std::min<size_t>(height_, reading_.band_bytes / raw_row)));
    // The world holds at least `rows` rows, growing by doubling up to its
    // whole size (pages of a world reserved whole are already there).
    const auto HoldRows = [&](int rows) {
        const size_t need = world_row * static_cast<size_t>(rows);
        if (need > frame->world.Capacity()) {
            frame->world.Reserve(
                std::max(need, std::min(frame->world.Bytes(), 2 * frame->world.Capacity())));
        }
    };
    size_t got = 0;
    for (int y = 0; y < height_; y += band) {
        const int rows = std::min(band, height_ - y);
        const size_t want = raw_row * static_cast<size_t>(rows);
        unsigned char *to;
        if (in_place) {
            // Before the pointer is taken, since the world may grow here.
            HoldRows(y + rows);
            to = frame->world.View().data + world_row * static_cast<size_t>(y);
        } else {
            frame->staging.resize(want);
            to = frame->staging.data();
        }
        const size_t n = ReadFully(to, want);
        got += n;
        if (n < want) {
            // `got` counts over all bands, so a stream that stops exactly between two bands of a
            // frame is still an error.
            if (got == 0 && !std::ferror(in_)) return false;  // the end of the stream
            if (std::ferror(in_)) {
                throw CliError(kExitFailure, Name(i) + ": cannot read (" + SystemErrorText() + ")");
            }
            throw CliError(kExitFailure,
                           Name(i) + ": the stream ended in the middle of the frame (" +
                               std::to_string(got) + " of " + std::to_string(total) +
                               " bytes of a " + std::to_string(width_) + "x" +
                               std::to_string(height_) + " " + PixFmtName(fmt_) + " frame)");
        }
        SwapRawSamples(fmt_, to, w * 4 * static_cast<size_t>(rows));
        if (!in_place) HoldRows(y + rows);
        unsigned char *world = frame->world.View().data + world_row * static_cast<size_t>(y);
        for (int r = 0; r < rows; ++r) {
            RgbaRowToHost(to + raw_row * static_cast<size_t>(r), sample, w, depth,
                          world + world_row * static_cast<size_t>(r));
        }
    }
    return true;
}

}  // namespace dwcli
